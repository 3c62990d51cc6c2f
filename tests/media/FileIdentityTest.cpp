// What makes a file the same file: a file replaced on disk is another file
// even when its size and modification time are what they were, and a file
// whose identity moved on with its bytes as they were is the same file.
#include "media/FileIdentity.h"
#include "support/ReplacedFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace brim::media {
namespace {

namespace fs = std::filesystem;
using brim::testing::Replacement;

TEST(FileIdentity, AFileReplacedOnDiskIsAnotherFileWhateverItsSizeAndTimeSay) {
    brim::testing::TempDir dir("brimloft-identity-");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        bool same;
        bool replaced = false;  // new bytes of the same size, its time put back
    };
    const Case cases[] = {
        {"left alone", [](const fs::path&) {}, true},
        {"read", [](const fs::path& f) { (void)brim::testing::readFile(f); }, true},
        {"written over in place",
         [](const fs::path& f) { brim::testing::replaceKeepingTime(f, "portrait", Replacement::inPlace); }, false, true},
        {"a new file renamed over it",
         [](const fs::path& f) { brim::testing::replaceKeepingTime(f, "portrait", Replacement::renamedOver); }, false,
         true},
        {"grown", [](const fs::path& f) { std::ofstream(f, std::ios::app) << "!"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "take.mov";
        brim::testing::writeFile(file, "landscap");
        const auto before = FileIdentity::of(file);
        ASSERT_TRUE(before);
        c.change(file);
        const auto after = FileIdentity::of(file);
        ASSERT_TRUE(after);
        EXPECT_EQ(*after == *before, c.same);
        EXPECT_EQ(FileVersion::now(file) == (FileVersion{file, before, std::nullopt}), c.same);
        if (c.replaced) {
            EXPECT_EQ(after->size, before->size);
            EXPECT_EQ(after->modifiedNanoseconds, before->modifiedNanoseconds) << "the time alone cannot tell";
        }
        fs::remove(file);
    }

    EXPECT_FALSE(FileIdentity::of(dir / "missing.mov"));
    EXPECT_EQ(FileVersion::now(dir / "missing.mov"), (FileVersion{dir / "missing.mov", std::nullopt, std::nullopt}));
    // A link is the file it leads to.
    brim::testing::writeFile(dir / "real.mov", "bytes");
    fs::create_symlink(dir / "real.mov", dir / "link.mov");
    EXPECT_EQ(FileIdentity::of(dir / "link.mov"), FileIdentity::of(dir / "real.mov"));
}

// The same bytes are the same file, whatever happened to its identity; other
// bytes are another file, whatever its size and time say. A reader asking
// whether the file it read is still there gets the answer by the bytes.
TEST(FileIdentity, AFileIsTheSameWhileItsBytesAreTheSame) {
    brim::testing::TempDir dir("brimloft-identity-");
    // Larger than the part digested whole, so that the samples decide.
    std::string take(3 << 20, '\0');
    for (std::size_t i = 0; i < take.size(); ++i) take[i] = static_cast<char>((i * 2654435761u) >> 13);
    const fs::path file = dir / "take.mov";

    for (const auto& c : brim::testing::harmlessChanges()) {
        SCOPED_TRACE(c.what);
        brim::testing::writeFile(file, take);
        const FileVersion read = FileVersion::checked(file);
        ASSERT_TRUE(read.identity && read.bytes);
        if (!c.change(file)) {
            GTEST_LOG_(INFO) << "not possible on this file system: " << c.what;
            continue;
        }
        const FileVersion now = FileVersion::checked(file);
        EXPECT_NE(now.identity, read.identity) << "the change is seen";
        EXPECT_TRUE(read.isCurrent());
        EXPECT_TRUE(read.sameBytes(now));
        EXPECT_FALSE((FileVersion{file, read.identity, std::nullopt}.isCurrent())) << "without a print, only the identity";
        fs::remove(file);
        fs::remove(file.string() + ".link");
    }

    const struct {
        const char* what;
        std::function<void(const fs::path&)> change;
    } others[] = {
        {"another take of the same size renamed over it, its time put back",
         [&](const fs::path& f) {
             std::string other = take;
             other[take.size() / 2] ^= 1;
             other.replace(0, 8, "otherhdr");
             brim::testing::replaceKeepingTime(f, other, Replacement::renamedOver);
         }},
        {"written over in place at its start, its time put back",
         [&](const fs::path& f) {
             std::string other = take;
             other[3] ^= 1;
             brim::testing::replaceKeepingTime(f, other, Replacement::inPlace);
         }},
        {"written over in place at its end, its time put back",
         [&](const fs::path& f) {
             std::string other = take;
             other[take.size() - 2] ^= 1;
             brim::testing::replaceKeepingTime(f, other, Replacement::inPlace);
         }},
        {"cut short", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
        {"removed", [](const fs::path& f) { fs::remove(f); }},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.what);
        brim::testing::writeFile(file, take);
        const FileVersion read = FileVersion::checked(file);
        c.change(file);
        EXPECT_FALSE(read.isCurrent());
        EXPECT_FALSE(read.sameBytes(FileVersion::checked(file)));
    }

    // A print of a small file covers every byte; one of something that is
    // not a regular file is never taken (a named pipe is not waited on).
    brim::testing::writeFile(file, "landscape");
    const FileVersion small = FileVersion::checked(file);
    brim::testing::replaceKeepingTime(file, "landscapf", Replacement::inPlace);
    EXPECT_FALSE(small.isCurrent());
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    EXPECT_FALSE(FileVersion::checked(dir / "pipe.mov").bytes);
    EXPECT_FALSE(FileVersion::checked(dir / "missing.mov").bytes);

    // A print reads back from its text, and nothing else does.
    ASSERT_TRUE(small.bytes);
    EXPECT_EQ(ContentPrint::fromText(small.bytes->text()), small.bytes);
    for (const char* bad : {"", "9", "9:", "x:00", "-1:0000000000000000000000000000000000000000000000000000000000000000",
                            "9:000000000000000000000000000000000000000000000000000000000000000g"})
        EXPECT_FALSE(ContentPrint::fromText(bad)) << bad;
}

}  // namespace
}  // namespace brim::media
