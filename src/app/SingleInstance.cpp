#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <cstring>
#include <unistd.h>

#include "app/LaunchFlags.h"
#include "platform/Log.h"

namespace brim::app {

namespace fs = std::filesystem;

LaunchRequest launchRequest(const std::vector<std::string>& arguments, const fs::path& workingFolder) {
    std::optional<std::string> chosen = parseLaunchFlags(arguments).open;
    if (!chosen) chosen = pickProjectToOpen(fileArguments(arguments));
    LaunchRequest request;
    if (chosen && !chosen->empty()) {
        fs::path path(*chosen);
        if (path.is_relative()) path = workingFolder / path;
        request.open = path.lexically_normal().native();
    }
    return request;
}

namespace {

// Holds an exclusive lock on an open file descriptor for a short while.
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { ::flock(fd_, LOCK_UN); }

private:
    int fd_;
};

// Records in the queue file: the request's path bytes (none for "show")
// followed by a NUL, then a second NUL. A path never holds a NUL.
std::string encode(const LaunchRequest& request) {
    std::string record;
    if (request.open) record += *request.open;
    record += '\0';
    record += '\0';
    return record;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

SingleInstance::Places SingleInstance::defaultPlaces() {
    // Per user and per home: the library lives in the home's Documents, and
    // an editor started with another home (a test run) is another user's.
    const QByteArray home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toUtf8();
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(12));
    const QString name = QStringLiteral("brimloft-%1-%2").arg(static_cast<qulonglong>(::getuid())).arg(tag);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const fs::path base = fs::path(folder.toStdString()) / name.toStdString();
    return {QString::fromStdString(base.string()), fs::path(base.string() + ".lock"), fs::path(base.string() + ".queue")};
}

SingleInstance::SingleInstance(Places places) : places_(std::move(places)) {}

SingleInstance::~SingleInstance() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Role SingleInstance::claimOrHandOver(const LaunchRequest& request) {
    std::error_code ec;
    fs::create_directories(places_.lock.parent_path(), ec);
    const int fd = ::open(places_.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Without a lock file this launch cannot tell; it runs rather than
        // leave the user without an editor.
        platform::log("cannot take the editor's lock " + places_.lock.string() + ": " + std::strerror(errno));
        return Role::editor;
    }
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0) {
        lockFd_ = fd;  // held for the life of the process
        return Role::editor;
    }
    ::close(fd);
    if (!enqueue(places_.queue, request)) {
        platform::log("cannot hand the request to the running editor: " + places_.queue.string());
        return Role::handedOver;  // an editor runs; a second one would still be wrong
    }
    // The bell: an editor that is starting up reads the queue once it
    // listens, so a ring that finds nobody is no loss.
    QLocalSocket bell;
    bell.connectToServer(places_.server);
    if (bell.waitForConnected(500)) {
        bell.write("ring", 4);
        bell.waitForBytesWritten(500);
        bell.disconnectFromServer();
    }
    return Role::handedOver;
}

bool SingleInstance::enqueue(const fs::path& queue, const LaunchRequest& request) {
    const int fd = ::open(queue.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok;
    {
        FileLock lock(fd);
        ok = writeAll(fd, encode(request));
    }
    ::close(fd);
    return ok;
}

std::vector<LaunchRequest> SingleInstance::takeQueued(const fs::path& queue) {
    std::vector<LaunchRequest> requests;
    const int fd = ::open(queue.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return requests;
    std::string bytes;
    {
        FileLock lock(fd);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        if (::ftruncate(fd, 0) != 0) platform::log("cannot empty the launch queue " + queue.string());
    }
    ::close(fd);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos || end + 1 >= bytes.size() || bytes[end + 1] != '\0') break;
        LaunchRequest request;
        if (end > at) request.open = bytes.substr(at, end - at);
        requests.push_back(std::move(request));
        at = end + 2;
    }
    return requests;
}

bool SingleInstance::listen(std::function<void(const LaunchRequest&)> onRequest) {
    onRequest_ = std::move(onRequest);
    bool listening = false;
    if (lockFd_ >= 0) {
        // This process holds the lock, so no other editor can be listening:
        // a socket left at the name is a dead editor's.
        QLocalServer::removeServer(places_.server);
        server_ = new QLocalServer(this);
        // Only this user may ring this editor.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        listening = server_->listen(places_.server);
        if (!listening) platform::log("cannot listen for later launches: " + server_->errorString().toStdString());
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server_->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                socket->disconnectFromServer();
            }
            serveQueued();
        });
    }
    serveQueued();
    return listening;
}

void SingleInstance::serveQueued() {
    for (const auto& request : takeQueued(places_.queue))
        if (onRequest_) onRequest_(request);
}

}  // namespace brim::app
