#pragma once
// One running editor per user. Linux has no dock to bring a hidden editor
// back, and two editors on one library would overwrite each other's saves, so
// a second launch hands its request to the running editor and exits: the
// project it was asked to open, or just "show".
//
// Race-free whatever the timing: the editor holds an exclusive lock on a
// file in the user's runtime folder for as long as it runs (the system lets
// go of it when the process ends, however it ends). A launch that gets the
// lock is the editor; one that does not appends its request, marked with a
// token of its own, to a queue file beside the lock (under a lock of its
// own) and rings the running editor's socket. The editor takes the queue
// when it starts listening and whenever the bell rings, so a request made
// while it was starting, or while it was busy (a modal alert, a long open),
// is served as soon as it gets to it. The launch waits until its request
// has left the queue.
//
// A quitting editor takes no more requests: from the moment its quit is
// decided it keeps the queue's lock until its process ends, so launches
// wait; a launch whose request is still queued once the editor's lock is
// free takes that lock, withdraws its request and is the editor itself. No
// launch is lost between the quit and the end of the process.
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

    // How long a launch waits for a running editor that neither takes its
    // request nor ends (its main thread stuck in long work); the request
    // then stays queued for it.
    static constexpr int kHandOverWaitMs = 30000;

    // Takes the editor's lock when nobody holds it (this launch is the
    // editor: call listen() once it can serve requests). Else queues
    // `request` for the running editor, rings it and waits: handedOver once
    // the editor has taken the request; editor when that editor ended
    // without taking it (the request is withdrawn: this launch serves it).
    Role claimOrHandOver(const LaunchRequest& request);

    // Serves requests on the main thread: those already queued at once, later
    // ones when their launch rings. False when the socket cannot be made
    // (requests are then still read at the next ring that gets through, and
    // at the next listen).
    bool listen(std::function<void(const LaunchRequest&)> onRequest);

    // While a quit is being decided (the user may still cancel it), requests
    // stay queued and their launches wait; resume() serves them.
    void hold();
    void resume();
    // The quit is decided: no request is taken any more. Launches waiting
    // and those made from now on start an editor of their own once this
    // process has ended.
    void refuse();
    bool refusing() const { return refusing_; }

    // The requests waiting in the queue file, oldest first; the file is
    // emptied.
    static std::vector<LaunchRequest> takeQueued(const std::filesystem::path& queue);
    // Appends one request to the queue file under `token` (16 characters);
    // false when it cannot be written.
    static bool enqueue(const std::filesystem::path& queue, const LaunchRequest& request, const std::string& token);
    // Whether the request queued under `token` is still waiting.
    static bool isQueued(const std::filesystem::path& queue, const std::string& token);
    // Takes the request queued under `token` out of the queue; false when it
    // is no longer there.
    static bool withdraw(const std::filesystem::path& queue, const std::string& token);

private:
    void serveQueued();

    Places places_;
    int lockFd_ = -1;
    int queueHoldFd_ = -1;  // the queue's lock, held while requests wait
    bool refusing_ = false;
    QLocalServer* server_ = nullptr;
    std::function<void(const LaunchRequest&)> onRequest_;
};

}  // namespace brim::app
