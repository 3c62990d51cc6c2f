#include "platform/qt/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace brim::platform {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) { return "\u201c" + text + "\u201d"; }

// The nearest folder of `path` that exists: the one a creation failed in.
fs::path existingAncestor(fs::path path) {
    std::error_code ec;
    while (!path.empty() && !fs::exists(path, ec)) {
        if (path == path.parent_path()) break;
        path = path.parent_path();
    }
    return path;
}

constexpr std::string_view kTemporaryPrefix = ".brimloft-save-";
constexpr std::size_t kTemporaryDigits = 12;

std::string temporaryName() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string name(kTemporaryPrefix);
    for (std::size_t i = 0; i < kTemporaryDigits; ++i) name += digits[generator() % 16];
    return name;
}

bool fail(std::string* error, int errorNumber, const fs::path& file, const fs::path& folder,
          const std::string& shownName) {
    if (error) *error = describeWriteFailure(errorNumber, file, folder, shownName);
    return false;
}

}  // namespace

bool isSaveLeftoverName(const std::string& name) {
    if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits || !name.starts_with(kTemporaryPrefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kTemporaryPrefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string describeWriteFailure(int errorNumber, const fs::path& file, const fs::path& folder,
                                 const std::string& shownName) {
    const std::string name = quoted(shownName.empty() ? file.filename().string() : shownName);
    switch (errorNumber) {
    case ENOSPC:
        return "The disk is full, so " + name + " could not be written; the file on disk is unchanged.";
    case EDQUOT:
        return "Your disk quota is used up, so " + name + " could not be written; the file on disk is unchanged.";
    case EROFS:
    case EACCES:
    case EPERM:
        return "The folder " + quoted(folder.string()) + " cannot be written" +
               (errorNumber == EROFS ? " (the disk is read-only)." : ".");
    case ENAMETOOLONG:
        // Here the file's own name is what the disk refused.
        return "The name " + quoted(file.filename().string()) + " is too long for the disk.";
    default:
        return name + " could not be written: " + std::strerror(errorNumber);
    }
}

bool writeFileAtomically(const fs::path& requested, const QByteArray& bytes, std::string* error,
                         const std::string& shownName) {
    // A symbolic link is written through: the file it names is replaced, and
    // the link stays.
    fs::path path = requested;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(requested, ec))) {
        const fs::path target = fs::weakly_canonical(requested, ec);
        if (!ec) path = target;
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        const int number = ec ? ec.value() : ENOTDIR;
        return fail(error, number, path, existingAncestor(folder), shownName);
    }

    // The new content goes to a hidden file of a short fixed-length name in
    // the same folder (the document's own name may already be as long as a
    // name can be), then replaces the document in one rename.
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder / temporaryName();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail(error, errno, path, folder, shownName);
    }
    if (fd < 0) return fail(error, EEXIST, path, folder, shownName);
    auto abandon = [&](int number) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(error, number, path, folder, shownName);
    };
    // The document keeps its permissions.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);

    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Space a file system only claims when the data reaches the disk (and a
    // network file system's refusal) shows up here, before the old file goes.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return abandon(errno);
    if (::close(fd) != 0) {
        const int number = errno;
        ::unlink(temporary.c_str());
        return fail(error, number, path, folder, shownName);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int number = errno;
        ::unlink(temporary.c_str());
        return fail(error, number, path, folder, shownName);
    }
    return true;
}

}  // namespace brim::platform
