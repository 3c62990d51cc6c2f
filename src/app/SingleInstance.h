#pragma once
// One running editor per user. Linux has no dock to bring a hidden editor
// back, and two editors on one library would overwrite each other's saves, so
// a second launch hands its request to the running editor and exits: the
// ".brimloft" files it was given, or "show".
#include <QObject>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace brim::app {

class SingleInstance : public QObject {
public:
    // The per-user name of the running editor's socket.
    static QString defaultServerName();

    // Sends `message` to the editor listening under `serverName`; true when
    // one took it.
    static bool forward(const QString& serverName, const QStringList& message, int timeoutMs = 1000);

    // Listens for later launches; each message arrives on the main thread.
    // False when the name cannot be taken.
    bool listen(const QString& serverName, std::function<void(const QStringList&)> onMessage);

private:
    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> onMessage_;
};

}  // namespace brim::app
