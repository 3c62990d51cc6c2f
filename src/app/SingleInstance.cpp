#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <cstdint>
#include <cstring>
#include <random>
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

constexpr std::size_t kTokenLength = 16;

// Takes an exclusive lock on an open file descriptor, waiting for it.
void lockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Takes it only when it is free.
bool tryLockFile(int fd) {
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return locked == 0;
}

// Holds an exclusive lock on an open file descriptor for a short while.
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd) { lockFile(fd_); }
    ~FileLock() { ::flock(fd_, LOCK_UN); }

private:
    int fd_;
};

// Records in the queue file: the launch's token, the request's path bytes
// (none for "show") followed by a NUL, then a second NUL. A path never holds
// a NUL.
std::string encode(const LaunchRequest& request, const std::string& token) {
    std::string record = token;
    if (request.open) record += *request.open;
    record += '\0';
    record += '\0';
    return record;
}

struct Record {
    std::string token;
    LaunchRequest request;
    std::size_t begin = 0, end = 0;  // its bytes in the file
};

// The whole records of the file's bytes, in order; a torn one at the end is
// left out.
std::vector<Record> decode(const std::string& bytes) {
    std::vector<Record> records;
    std::size_t at = 0;
    while (at + kTokenLength < bytes.size()) {
        const std::size_t end = bytes.find('\0', at + kTokenLength);
        if (end == std::string::npos || end + 1 >= bytes.size() || bytes[end + 1] != '\0') break;
        Record record;
        record.token = bytes.substr(at, kTokenLength);
        const std::size_t path = at + kTokenLength;
        if (end > path) record.request.open = bytes.substr(path, end - path);
        record.begin = at;
        record.end = end + 2;
        records.push_back(std::move(record));
        at = end + 2;
    }
    return records;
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

std::string readAll(int fd) {
    std::string bytes;
    char buffer[4096];
    if (::lseek(fd, 0, SEEK_SET) != 0) return bytes;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Runs `work` on the queue file's descriptor and bytes under the queue's
// lock; false when the file cannot be opened.
bool withQueue(const fs::path& queue, const std::function<void(int fd, const std::string& bytes)>& work) {
    const int fd = ::open(queue.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    {
        FileLock lock(fd);
        work(fd, readAll(fd));
    }
    ::close(fd);
    return true;
}

// Replaces the queue file's bytes.
void rewrite(int fd, const fs::path& queue, const std::string& bytes) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, bytes))
        platform::log("cannot rewrite the launch queue " + queue.string());
}

std::string newToken() {
    std::random_device random;
    std::mt19937_64 generator((static_cast<std::uint64_t>(random()) << 32) ^ random() ^
                              static_cast<std::uint64_t>(::getpid()));
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (std::size_t i = 0; i < kTokenLength; ++i) token += digits[generator() % 16];
    return token;
}

// The bell: an editor that is starting up reads the queue once it listens,
// so a ring that finds nobody is no loss.
void ring(const QString& server) {
    QLocalSocket bell;
    bell.connectToServer(server);
    if (bell.waitForConnected(500)) {
        bell.write("ring", 4);
        bell.waitForBytesWritten(500);
        bell.disconnectFromServer();
    }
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
    if (queueHoldFd_ >= 0) ::close(queueHoldFd_);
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
    if (tryLockFile(fd)) {
        lockFd_ = fd;  // held for the life of the process
        return Role::editor;
    }
    // A quitting editor holds the queue's lock to its end: this waits for it.
    const std::string token = newToken();
    if (!enqueue(places_.queue, request, token)) {
        ::close(fd);
        platform::log("cannot hand the request to the running editor: " + places_.queue.string());
        return Role::handedOver;  // an editor runs; a second one would still be wrong
    }
    ring(places_.server);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!isQueued(places_.queue, token)) break;  // the editor took it
        if (tryLockFile(fd)) {
            // The editor ended without taking it: this launch is the editor
            // and serves its own request. Gone meanwhile, it was taken just
            // before that editor ended.
            if (withdraw(places_.queue, token)) {
                lockFd_ = fd;
                return Role::editor;
            }
            break;
        }
        if (waited.elapsed() > kHandOverWaitMs) {
            platform::log("the running editor has not taken the request yet; it waits in " + places_.queue.string());
            break;
        }
        QThread::msleep(20);
    }
    ::close(fd);
    return Role::handedOver;
}

bool SingleInstance::enqueue(const fs::path& queue, const LaunchRequest& request, const std::string& token) {
    const int fd = ::open(queue.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok;
    {
        FileLock lock(fd);
        ok = writeAll(fd, encode(request, token));
    }
    ::close(fd);
    return ok;
}

std::vector<LaunchRequest> SingleInstance::takeQueued(const fs::path& queue) {
    std::vector<LaunchRequest> requests;
    withQueue(queue, [&](int fd, const std::string& bytes) {
        for (auto& record : decode(bytes)) requests.push_back(std::move(record.request));
        if (!bytes.empty()) rewrite(fd, queue, {});
    });
    return requests;
}

bool SingleInstance::isQueued(const fs::path& queue, const std::string& token) {
    bool queued = false;
    withQueue(queue, [&](int, const std::string& bytes) {
        for (const auto& record : decode(bytes)) queued = queued || record.token == token;
    });
    return queued;
}

bool SingleInstance::withdraw(const fs::path& queue, const std::string& token) {
    bool withdrawn = false;
    withQueue(queue, [&](int fd, const std::string& bytes) {
        for (const auto& record : decode(bytes)) {
            if (record.token != token) continue;
            rewrite(fd, queue, bytes.substr(0, record.begin) + bytes.substr(record.end));
            withdrawn = true;
            return;
        }
    });
    return withdrawn;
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

void SingleInstance::hold() {
    if (queueHoldFd_ >= 0) return;
    const int fd = ::open(places_.queue.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        platform::log("cannot hold the launch queue " + places_.queue.string() + ": " + std::strerror(errno));
        return;
    }
    // A launch holds it only while it appends or looks.
    lockFile(fd);
    queueHoldFd_ = fd;
}

void SingleInstance::resume() {
    if (refusing_ || queueHoldFd_ < 0) return;
    ::close(queueHoldFd_);  // lets go of the lock
    queueHoldFd_ = -1;
    serveQueued();
}

void SingleInstance::refuse() {
    if (refusing_) return;
    hold();  // kept until the process ends, when the system lets go of it
    refusing_ = true;
    if (server_) server_->close();
}

void SingleInstance::serveQueued() {
    // While held this process has the queue's lock on a descriptor of its
    // own: taking the queue now would wait for itself.
    if (queueHoldFd_ >= 0 || refusing_) return;
    for (const auto& request : takeQueued(places_.queue))
        if (onRequest_) onRequest_(request);
}

}  // namespace brim::app
