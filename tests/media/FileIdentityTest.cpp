// What makes a file the same file: a file replaced on disk is another file
// even when its size and modification time are what they were.
#include "media/FileIdentity.h"
#include "support/ReplacedFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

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
        EXPECT_EQ(FileVersion::now(file) == (FileVersion{file, before}), c.same);
        if (c.replaced) {
            EXPECT_EQ(after->size, before->size);
            EXPECT_EQ(after->modifiedNanoseconds, before->modifiedNanoseconds) << "the time alone cannot tell";
        }
        fs::remove(file);
    }

    EXPECT_FALSE(FileIdentity::of(dir / "missing.mov"));
    EXPECT_EQ(FileVersion::now(dir / "missing.mov"), (FileVersion{dir / "missing.mov", std::nullopt}));
    // A link is the file it leads to.
    brim::testing::writeFile(dir / "real.mov", "bytes");
    fs::create_symlink(dir / "real.mov", dir / "link.mov");
    EXPECT_EQ(FileIdentity::of(dir / "link.mov"), FileIdentity::of(dir / "real.mov"));
}

}  // namespace
}  // namespace brim::media
