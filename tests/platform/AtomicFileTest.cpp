#include "platform/qt/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using brim::platform::writeFileAtomically;
using brim::testing::readFile;
using brim::testing::TempDir;

TEST(AtomicFile, WritesWholeFileAndCreatesFolders) {
    TempDir dir;
    const auto path = dir / "Lib/Project/a.brimloft";
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ASSERT_TRUE(writeFileAtomically(path, "second, longer"));
    EXPECT_EQ(readFile(path), "second, longer");
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileIntact) {
    if (geteuid() == 0) {
        // Root ignores folder permissions; make the target a folder-backed
        // failure instead: a path whose parent is a regular file.
        TempDir dir;
        const auto old = dir / "a.brimloft";
        brim::testing::writeFile(old, "old content");
        std::string error;
        EXPECT_FALSE(writeFileAtomically(old / "child", "new", &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(readFile(old), "old content");
        return;
    }
    TempDir dir;
    const auto path = dir / "a.brimloft";
    brim::testing::writeFile(path, "old content");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(writeFileAtomically(path, "new content", &error));
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(path), "old content");
}
