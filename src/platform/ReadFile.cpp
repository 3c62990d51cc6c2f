/*
 * fileKind() stats the path with links followed, and reports ENOENT or ENOTDIR as missing and any
 * other failure as unreadable. readRegularFile() turns the missing, folder and other kinds into a
 * user sentence and then opens the file without blocking. It checks the kind and size again on the
 * open descriptor, then reads in 64 KiB chunks until end of file, checking the limit as the bytes
 * arrive.
 */
#include "platform/ReadFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brim::platform {

namespace fs = std::filesystem;

namespace {

std::string quotedName(const fs::path& path) {
    // A path ending in a slash has an empty filename, so "/a/b/" is shown whole as “/a/b/”.
    const std::string name = path.filename().empty() ? path.string() : path.filename().string();
    return "\u201c" + name + "\u201d";
}

FileKind kindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::folder;
    return FileKind::other;
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

FileKind fileKind(const fs::path& path) {
    struct stat st {};
    // ENOTDIR means that a component before the last is not a folder, as in "notes.txt/x", which
    // counts as missing.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? FileKind::missing
                                                                                    : FileKind::unreadable;
    return kindOf(st);
}

std::optional<std::string> readRegularFile(const fs::path& path, std::string* error, std::size_t limit) {
    const std::string name = quotedName(path);
    switch (fileKind(path)) {
    case FileKind::missing:
        setError(error, "The file " + name + " couldn\u2019t be opened because there is no such file.");
        return std::nullopt;
    case FileKind::folder:
        setError(error, "The file " + name + " couldn\u2019t be opened because it is a folder.");
        return std::nullopt;
    case FileKind::other:
        setError(error, "The file " + name + " couldn\u2019t be opened because it is not a regular file.");
        return std::nullopt;
    // Unreadable paths still try open(), so the sentence carries the system's own reason, such as
    // a denied permission.
    case FileKind::unreadable:
    case FileKind::regular:
        break;
    }
    // Non-blocking open: should the path have become a pipe since the test
    // above, open() returns at once instead of waiting for a writer, and the
    // test on the open descriptor refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        setError(error, "The file " + name + " couldn\u2019t be opened: " + std::strerror(errno));
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // This checks the file actually opened, which may differ from the one stat() saw before.
    if (::fstat(fd, &st) != 0 || kindOf(st) != FileKind::regular) {
        setError(error, "The file " + name + " couldn\u2019t be opened because it is not a regular file.");
        return std::nullopt;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        setError(error, "The file " + name + " couldn\u2019t be opened because it is too large.");
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // read() returns 0 only at end of file.
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            setError(error, "The file " + name + " couldn\u2019t be read: " + std::strerror(errno));
            return std::nullopt;
        }
        // The file can grow after fstat(), so the limit is enforced on the bytes read. With a
        // limit of 100, a size of 90 at fstat() and reads of 90 then 20, the total of 110 is
        // refused.
        if (bytes.size() + static_cast<std::size_t>(got) > limit) {
            setError(error, "The file " + name + " couldn\u2019t be opened because it is too large.");
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace brim::platform
