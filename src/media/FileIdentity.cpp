/*
 * Takes a file's identity from one stat and its content print from a SHA-256 of sampled blocks,
 * and lets a FileVersion tell whether a file still holds the bytes it was read with.
 * ContentPrint::of looks in a process-wide memo keyed by path and identity, and only on a miss
 * opens the file, checks that the open file has the asked identity, digests its blocks with pread
 * and checks the identity again on both the descriptor and the path. FileVersion::isCurrent
 * compares identities first and takes a fresh print only when the size still matches. Prints also
 * go to and from text.
 */
#include "media/FileIdentity.h"

#include "models/Hex.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace brim::media {

namespace fs = std::filesystem;

namespace {

// Seconds and nanoseconds in one count: {2 s, 500 ns} gives 2,000,000,500.
std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

FileIdentity identityOf(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modifiedNanoseconds = nanoseconds(st.st_mtim);
    id.changedNanoseconds = nanoseconds(st.st_ctim);
    return id;
}

// Files up to this size are digested whole.
constexpr std::int64_t kWholeUpTo = 1 << 20;
constexpr std::int64_t kEndBlock = 64 * 1024;  // at the start and at the end
constexpr std::int64_t kInnerBlock = 4 * 1024;
// A file above 1 MiB thus has 2 × 64 KiB + 62 × 4 KiB = 385,024 bytes read, whatever its size.
constexpr int kInnerBlocks = 62;

class OpenFile {
public:
    // O_NONBLOCK keeps the open from waiting on a FIFO at the path; such a file is then turned
    // away by the S_ISREG check.
    explicit OpenFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::optional<FileIdentity> identityOfOpen(int fd) {
    struct stat st {};
    // Anything but a regular file (a directory, a device, a FIFO) has no identity here, so it
    // never gets a print.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

// Adds `length` bytes from `offset` (fewer where the file ends) to the hash.
bool digestRange(int fd, std::int64_t offset, std::int64_t length, QCryptographicHash& hash,
                 std::vector<char>& buffer) {
    // The buffer is shared by every block of one print, so it grows to 64 KiB once rather than
    // once per block.
    buffer.resize(static_cast<std::size_t>(length));
    std::int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer.data() + done, static_cast<std::size_t>(length - done),
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            // A read cut short by a signal is tried again; any other error fails the whole print.
            if (errno == EINTR) continue;
            return false;
        }
        // The end of the file came early (it shrank): what was read is hashed, and the identity
        // check after the reads turns the print down.
        if (n == 0) break;
        done += n;
    }
    hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(done)));
    return true;
}

std::optional<ContentPrint> readPrint(const fs::path& path, const FileIdentity& identity) {
    OpenFile file(path);
    if (file.fd() < 0) return std::nullopt;
    // A nullopt from fstat also compares unequal, so a file that became something else after the
    // path was stat'ed is refused before reading.
    if (identityOfOpen(file.fd()) != identity) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer;
    const std::int64_t size = identity.size;
    bool read = true;
    if (size <= kWholeUpTo) {
        read = digestRange(file.fd(), 0, size, hash, buffer);
    } else {
        read = digestRange(file.fd(), 0, kEndBlock, hash, buffer);
        // The room left for the inner blocks: for 2,097,152 bytes it is 1,961,984, putting the
        // first at 65,536 + 31,142 = 96,678 and the last at 1,996,377, ending before the last 64
        // KiB at 2,031,616.
        const std::int64_t inner = size - 2 * kEndBlock - kInnerBlock;
        for (int i = 0; read && i < kInnerBlocks; ++i) {
            const std::int64_t at = kEndBlock + inner * (i + 1) / (kInnerBlocks + 1);
            read = digestRange(file.fd(), at, kInnerBlock, hash, buffer);
        }
        if (read) read = digestRange(file.fd(), size - kEndBlock, kEndBlock, hash, buffer);
    }
    // Changed while it was read: the bytes read may be of neither version.
    if (!read || identityOfOpen(file.fd()) != identity || FileIdentity::of(path) != identity) return std::nullopt;
    ContentPrint print;
    print.size = size;
    const QByteArray digest = hash.result();
    // SHA-256 gives 32 bytes, matching the digest array.
    for (std::size_t i = 0; i < print.digest.size(); ++i) print.digest[i] = static_cast<std::uint8_t>(digest[static_cast<qsizetype>(i)]);
    return print;
}

// Prints already taken, by path and identity: a file is sampled once while
// it stays the same, however many readers ask.
struct PrintMemo {
    std::mutex mutex;
    std::map<std::pair<fs::path, FileIdentity>, ContentPrint> prints;
    static constexpr std::size_t kMost = 4096;  // forgotten all at once past it
};

PrintMemo& printMemo() {
    static PrintMemo memo;
    return memo;
}

}  // namespace

std::optional<FileIdentity> FileIdentity::of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identityOf(st);
}

std::optional<ContentPrint> ContentPrint::of(const fs::path& path, const FileIdentity& identity) {
    PrintMemo& memo = printMemo();
    // The lock is not held while the file is read, so other lookups go on; two threads asking for
    // the same file may both read it, and the later insert replaces an equal print.
    auto key = std::pair{path, identity};
    {
        std::lock_guard lock(memo.mutex);
        if (auto it = memo.prints.find(key); it != memo.prints.end()) return it->second;
    }
    auto print = readPrint(path, identity);
    if (print) {
        std::lock_guard lock(memo.mutex);
        // Past kMost entries the whole memo is dropped rather than any one entry chosen to go.
        if (memo.prints.size() >= PrintMemo::kMost) memo.prints.clear();
        memo.prints.insert_or_assign(std::move(key), *print);
    }
    return print;
}

std::string ContentPrint::text() const {
    std::string out = std::to_string(size) + ":";
    for (std::uint8_t b : digest) models::hex::appendByte(out, b, models::hex::kLowerDigits);
    return out;
}

std::optional<ContentPrint> ContentPrint::fromText(const std::string& text) {
    const auto colon = text.find(':');
    // Exactly 64 characters must follow the first colon, two hex digits for each of the 32 digest
    // bytes.
    if (colon == std::string::npos || text.size() - colon - 1 != 64) return std::nullopt;
    ContentPrint print;
    const auto [end, error] = std::from_chars(text.data(), text.data() + colon, print.size);
    // The size must fill everything before the colon and not be negative: "12a:…" and "-1:…" are
    // refused.
    if (error != std::errc() || end != text.data() + colon || print.size < 0) return std::nullopt;
    for (std::size_t i = 0; i < print.digest.size(); ++i) {
        unsigned value = 0;
        const char* at = text.data() + colon + 1 + 2 * i;
        // Each pair must be two hex digits, in either letter case.
        const auto [last, bad] = std::from_chars(at, at + 2, value, 16);
        if (bad != std::errc() || last != at + 2) return std::nullopt;
        print.digest[i] = static_cast<std::uint8_t>(value);
    }
    return print;
}

FileVersion FileVersion::checked(const fs::path& path) {
    FileVersion version{path, FileIdentity::of(path), std::nullopt};
    // A file with no identity gets no print, so isCurrent later answers true for it without
    // reading.
    if (version.identity) version.bytes = ContentPrint::of(path, *version.identity);
    return version;
}

bool FileVersion::isCurrent() const {
    if (!identity) return true;
    const auto now = FileIdentity::of(path);
    if (!now) return false;
    if (*now == *identity) return true;
    // Only a file of the same size can hold the same bytes, so another size is answered without
    // reading it.
    if (!bytes || now->size != bytes->size) return false;
    // The new print is taken under the new identity; after a touch, for instance, the bytes and
    // the size are unchanged and the prints match.
    return ContentPrint::of(path, *now) == bytes;
}

bool FileVersion::sameBytes(const FileVersion& other) const {
    // Two missing identities are not taken as the same file; only the prints can then decide.
    if (identity && identity == other.identity) return true;
    return bytes && other.bytes && *bytes == *other.bytes;
}

}  // namespace brim::media
