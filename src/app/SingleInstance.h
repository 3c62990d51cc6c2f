#pragma once
// One running editor per user. Linux has no dock to bring a hidden editor
// back, and two editors on one library would overwrite each other's saves, so
// a second launch hands its request to the running editor and exits: the
// project it was asked to open, or just "show".
//
// Race-free whatever the timing: the editor holds an exclusive lock on a
// file in the user's runtime folder for as long as it runs (the system lets
// go of it when the process ends, however it ends). A launch that gets the
// lock is the editor; one that does not appends its request to a queue file
// beside the lock (under a lock of its own) and rings the running editor's
// socket. The editor reads the queue when it starts listening and whenever
// the bell rings, so a request made while it was starting, or while it was
// busy (a modal alert, a long open), is served as soon as it gets to it.
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;

namespace brim::app {

// What a later launch asks of the running editor: open this project (an
// absolute path, the platform's bytes), or only show the window.
struct LaunchRequest {
    std::optional<std::string> open;
    bool operator==(const LaunchRequest&) const = default;
};

// The request of a launch with `arguments` (program name excluded) made in
// the folder `workingFolder`: the file of "--open", else the first argument
// naming a ".brimloft" file, made absolute here, since the running editor has
// a working folder of its own.
LaunchRequest launchRequest(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);

class SingleInstance : public QObject {
public:
    struct Places {
        QString server;               // the editor's socket
        std::filesystem::path lock;   // held by the running editor
        std::filesystem::path queue;  // requests waiting for it
    };
    // Per user and per home, in the user's runtime folder (not readable by
    // others), else the temporary folder.
    static Places defaultPlaces();

    enum class Role { editor, handedOver };

    explicit SingleInstance(Places places);
    ~SingleInstance() override;

    // Takes the editor's lock when nobody holds it (this launch is the
    // editor: call listen() once it can serve requests), else queues
    // `request` for the running editor, rings it and answers handedOver.
    Role claimOrHandOver(const LaunchRequest& request);

    // Serves requests on the main thread: those already queued at once, later
    // ones when their launch rings. False when the socket cannot be made
    // (requests are then still read at the next ring that gets through, and
    // at the next listen).
    bool listen(std::function<void(const LaunchRequest&)> onRequest);

    // The requests waiting in the queue file, oldest first; the file is
    // emptied.
    static std::vector<LaunchRequest> takeQueued(const std::filesystem::path& queue);
    // Appends one request to the queue file; false when it cannot be written.
    static bool enqueue(const std::filesystem::path& queue, const LaunchRequest& request);

private:
    void serveQueued();

    Places places_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void(const LaunchRequest&)> onRequest_;
};

}  // namespace brim::app
