// A disk that fills up, or refuses, while the movie is written: the export
// fails with the platform's reason in words, and the user's old file and the
// folder are left as they were.
//
// The disk is simulated in this test executable only: its `write` stands in
// for the C library's (the executable's own definition comes first in the
// dynamic symbol lookup, so FFmpeg's file writes reach it) and fails every
// write into the armed folder with the armed error once `budget` bytes have
// gone through.
#include "ExportSupport.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::mutex armedMutex;
std::string armedFolder;  // guarded by armedMutex; empty: every write passes
std::atomic<int> armedError{0};
std::atomic<long long> budget{0};

bool inArmedFolder(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    std::lock_guard lock(armedMutex);
    return !armedFolder.empty() && std::strncmp(target, armedFolder.c_str(), armedFolder.size()) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    if (armedError.load() != 0 && inArmedFolder(fd)) {
        if (budget.fetch_sub(static_cast<long long>(size)) < static_cast<long long>(size)) {
            errno = armedError.load();
            return -1;
        }
    }
    return real(fd, data, size);
}

namespace brim::exporting {
namespace {

using namespace testing;

// Writes into `folder` fail with `error` after `bytes` bytes, while it lives.
class FailingDisk {
public:
    FailingDisk(const std::filesystem::path& folder, int error, long long bytes) {
        {
            std::lock_guard lock(armedMutex);
            armedFolder = folder.string() + "/";
        }
        budget = bytes;
        armedError = error;
    }
    ~FailingDisk() {
        armedError = 0;
        std::lock_guard lock(armedMutex);
        armedFolder.clear();
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;
};

ExportRequest twoSeconds(const std::filesystem::path& out) {
    ExportRequest r;
    r.tracks.push_back(rowOf({clipOf(ExportMedia::get().bars, 0, 2)}));
    r.aspect = models::AspectRatio::vertical;
    r.settings.shortEdge = 64;
    r.settings.outputURL = out;
    return r;
}

TEST(FullDiskTest, TheExportSaysWhyTheDiskRefusedTheMovie) {
    const struct {
        int error;
        long long bytes;  // written before the disk refuses
        const char* message;
    } cases[] = {
        {ENOSPC, 0, "The movie could not be written: the disk is full."},
        {ENOSPC, 20000, "The movie could not be written: the disk is full."},
        {EDQUOT, 20000, "The movie could not be written: the disk is full."},
        {EIO, 20000, "The movie could not be written: the disk reported an input/output error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + std::string(" after ") + std::to_string(c.bytes) + " bytes");
        brim::testing::TempDir dir;
        const auto out = dir / "old.mp4";
        brim::testing::writeFile(out, "the user's old movie");
        std::optional<std::string> message;
        {
            FailingDisk full(dir.path(), c.error, c.bytes);
            try {
                exportMovie(twoSeconds(out), {});
            } catch (const ExportError& e) {
                message = e.what();
            }
        }
        ASSERT_TRUE(message) << "the export succeeded on a refusing disk";
        EXPECT_EQ(*message, c.message);
        EXPECT_EQ(brim::testing::readFile(out), "the user's old movie");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"old.mp4"});
    }
    // The same export on a disk with room succeeds.
    brim::testing::TempDir dir;
    exportMovie(twoSeconds(dir / "fine.mp4"), {});
    EXPECT_TRUE(std::filesystem::exists(dir / "fine.mp4"));
}

TEST(FullDiskTest, OnlyRefusalsAboutTheDiskAreWordedAsSuch) {
    EXPECT_EQ(writeFailureReason(AVERROR(ENOSPC)), "the disk is full");
    EXPECT_EQ(writeFailureReason(AVERROR(EROFS)), "the disk is read-only");
    EXPECT_EQ(writeFailureReason(AVERROR(EFBIG)), "the file is larger than the disk allows");
    EXPECT_EQ(writeFailureReason(AVERROR(ETIMEDOUT)), "connection timed out");  // the system's words
    for (int code : {0, AVERROR(ENOMEM), AVERROR(EINVAL), AVERROR_INVALIDDATA, AVERROR_EOF, AVERROR_EXTERNAL})
        EXPECT_FALSE(writeFailureReason(code)) << code;
    EXPECT_STREQ(ExportError::notWritten("the disk is full").what(),
                 "The movie could not be written: the disk is full.");
}

}  // namespace
}  // namespace brim::exporting
