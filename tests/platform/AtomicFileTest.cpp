/*
 * Tests writeFileAtomically, which replaces a file's whole contents and creates missing folders on
 * the way. After a success only the target is left in the folder, and after any failure the old
 * contents are unchanged. Writing through a symlink updates the link's target and keeps the
 * target's permissions. Real failures come from a folder without write permission, a path under a
 * regular file when run as root, and a small mounted disk that is filled or made read-only.
 * describeWriteFailure is also checked directly, with one errno per case, for the exact sentence
 * shown to the user.
 */
#include "platform/qt/AtomicFile.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using brim::platform::writeFileAtomically;
using brim::testing::readFile;
using brim::testing::TempDir;

TEST(AtomicFile, WritesWholeFileAndCreatesFolders) {
    TempDir dir;
    // Neither Lib nor Project exists yet, so the first write has to create both folders.
    const auto path = dir / "Lib/Project/a.brimloft";
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ASSERT_TRUE(writeFileAtomically(path, "second, longer"));
    EXPECT_EQ(readFile(path), "second, longer");
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    // A single entry after two writes shows that no temporary or backup file remains.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileIntact) {
    // Running as root, a regular file used as the parent makes creation fail whatever the
    // permissions are.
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
    // With read and execute only, no new file can be made in the folder. Write permission is
    // restored right after the call, before any check.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(writeFileAtomically(path, "new content", &error));
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(path), "old content");
}

TEST(AtomicFile, AFullDiskSaysSoAndKeepsTheOldFile) {
    // On a 64 KiB disk, the 200 KiB write below cannot fit.
    brim::testing::SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here";
    const auto path = disk.path() / "a.brimloft";
    ASSERT_TRUE(writeFileAtomically(path, "old content"));
    std::string error;
    EXPECT_FALSE(writeFileAtomically(path, QByteArray(200 * 1024, 'x'), &error));
    EXPECT_NE(error.find("The disk is full"), std::string::npos) << error;
    EXPECT_NE(error.find("a.brimloft"), std::string::npos) << error;
    EXPECT_EQ(readFile(path), "old content");
    int entries = 0;
    // Counting entries shows the partly written data was removed.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(disk.path())) ++entries;
    EXPECT_EQ(entries, 1) << "the partial write was left behind";
    // Named as the caller knows it (a project by its title).
    EXPECT_FALSE(writeFileAtomically(path, QByteArray(200 * 1024, 'x'), &error, "Beach Day"));
    EXPECT_EQ(error, "The disk is full, so \u201cBeach Day\u201d could not be written; the file on disk is unchanged.");
}

// A name to show stands for the file wherever the sentence names what could
// not be written; a name the disk refused is the file's own.
TEST(AtomicFile, FailuresNameTheFileAsTheCallerKnowsIt) {
    // The shown name replaces the file name in the disk-full and quota sentences, and an empty one
    // falls back to the file's own name. The name-too-long sentence always uses the file's name,
    // the read-only one names the folder, and EIO adds the strerror text.
    const std::filesystem::path file = "/lib/Trip/12C3CB50-0000-4000-8000-000000000000.brimloft";
    const struct {
        int error;
        std::string shown, sentence;
    } cases[] = {
        {ENOSPC, "Trip", "The disk is full, so \u201cTrip\u201d could not be written; the file on disk is unchanged."},
        {ENOSPC, "", "The disk is full, so \u201c12C3CB50-0000-4000-8000-000000000000.brimloft\u201d could not be "
                     "written; the file on disk is unchanged."},
        {EDQUOT, "Trip", "Your disk quota is used up, so \u201cTrip\u201d could not be written; the file on disk is "
                         "unchanged."},
        {EIO, "Trip", "\u201cTrip\u201d could not be written: " + std::string(std::strerror(EIO))},
        {ENAMETOOLONG, "Trip",
         "The name \u201c12C3CB50-0000-4000-8000-000000000000.brimloft\u201d is too long for the disk."},
        {EROFS, "Trip", "The folder \u201c/lib/Trip\u201d cannot be written (the disk is read-only)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brim::platform::describeWriteFailure(c.error, file, file.parent_path(), c.shown), c.sentence)
            << c.error << " " << c.shown;
}

TEST(AtomicFile, AReadOnlyFolderIsNamedAndTheOldFileKept) {
    brim::testing::SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here";
    const auto path = disk.path() / "Lib" / "a.brimloft";
    ASSERT_TRUE(writeFileAtomically(path, "old content"));
    ASSERT_TRUE(disk.makeReadOnly());
    std::string error;
    EXPECT_FALSE(writeFileAtomically(path, "new", &error));
    // The folder named is Lib, the parent of the file that was refused.
    EXPECT_EQ(error, "The folder \u201c" + (disk.path() / "Lib").string() + "\u201d cannot be written (the disk is read-only).");
    // A folder that would have to be made names the folder it would go in.
    EXPECT_FALSE(writeFileAtomically(disk.path() / "Lib" / "New" / "b.brimloft", "new", &error));
    EXPECT_EQ(error, "The folder \u201c" + (disk.path() / "Lib").string() + "\u201d cannot be written (the disk is read-only).");
    EXPECT_EQ(readFile(path), "old content");
}

TEST(AtomicFile, NamesThatAreNotUtf8OrAsLongAsANameCanBeAreWrittenAsGiven) {
    TempDir dir;
    const std::string latin1 = "caf\xE9.brimloft";
    // A 255-byte name is the longest a single path component may be on common filesystems.
    const std::string longest(255, 'n');
    for (const std::string& name : {latin1, longest}) {
        const auto path = dir / name;
        ASSERT_TRUE(writeFileAtomically(path, "first"));
        ASSERT_TRUE(writeFileAtomically(path, "second"));
        EXPECT_EQ(readFile(path), "second");
    }
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // The two entries are the two documents, with nothing else left behind.
    EXPECT_EQ(entries, 2);
}

TEST(AtomicFile, KeepsTheDocumentsPermissionsAndWritesThroughALink) {
    TempDir dir;
    const auto path = dir / "a.brimloft";
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    // The file is set to owner read and write only, and the rewrite below must keep exactly these
    // bits.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The link target is relative, so it resolves within dir.
    std::filesystem::create_symlink("a.brimloft", dir / "link.brimloft");
    ASSERT_TRUE(writeFileAtomically(dir / "link.brimloft", "through"));
    // The link is still a link, so the write went to its target instead of replacing the link with
    // a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.brimloft"));
    EXPECT_EQ(readFile(path), "through");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
