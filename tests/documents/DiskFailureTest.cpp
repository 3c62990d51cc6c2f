// Saving onto a disk that is full or read-only: the message says which, and
// the document on disk stays as it was. The library lives on a small disk
// of its own (a tmpfs; skipped where one cannot be mounted).
#include <gtest/gtest.h>

#include "DocumentsFixture.h"
#include "support/SmallDisk.h"

#include <cerrno>

namespace brim::documents::testing {
namespace {

namespace fs = std::filesystem;
using SaveState = editor::EditorViewModel::SaveState;

class DiskFailureTest : public DocumentsTest {
protected:
    void libraryOn(const brim::testing::SmallDisk& disk) {
        platform::setStandardFolders({disk.path() / "Documents", temp_.path() / "Caches"});
        fs::create_directories(library());
    }
};

// The project is named by its title, never by its document's file name
// (the project's id).
TEST_F(DiskFailureTest, AFullDiskSaysTheDiskIsFullAndKeepsTheDocument) {
    brim::testing::SmallDisk disk(256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here";
    libraryOn(disk);
    editor->newProject();
    editor->renameProject("Beach Day");
    const fs::path document = editor->currentProjectURL.get()->filePath().value();
    const std::string before = brim::testing::readFile(document);
    ASSERT_FALSE(before.empty());
    // Everything else on the disk is taken.
    brim::testing::writeFile(disk.path() / "filler", std::string(256 * 1024, 'x'));
    editTarget(-20);
    scheduler.advance(0.6);
    EXPECT_EQ(editor->saveState.get(), SaveState::error);
    EXPECT_EQ(editor->errorMessage.get(), "Could not save project: The disk is full, so \u201cBeach Day\u201d could "
                                          "not be written; the file on disk is unchanged.");
    EXPECT_EQ(brim::testing::readFile(document), before);
}

// The same where no disk can be mounted (and whoever runs it): the write
// fails as a full disk's does.
TEST_F(DiskFailureTest, EveryFailedSaveNamesTheProjectByItsTitle) {
    std::vector<std::string> shown;
    documents->setWriter(
        [&](const fs::path& path, const std::string&, const std::string& shownName, std::string* error) {
            shown.push_back(shownName);
            if (error) *error = platform::describeWriteFailure(ENOSPC, path, path.parent_path(), shownName);
            return false;
        });
    const auto document = writeDocument("Trip", project("  Trip to the Coast\t"));
    openAndSettle(document);
    editTarget(-20);
    scheduler.advance(0.6);
    EXPECT_EQ(editor->errorMessage.get(), "Could not save project: The disk is full, so \u201cTrip to the Coast\u201d "
                                          "could not be written; the file on disk is unchanged.");
    // Unnamed, the project is known by its document's name, as it is shown.
    auto unnamed = project("");
    const auto plain = library() / "Plain" / "Plain.brimloft";
    fs::create_directories(plain.parent_path());
    brim::testing::writeFile(plain, models::ProjectStore::encode(unnamed));
    openAndSettle(plain);
    editTarget(-18);
    scheduler.advance(0.6);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Plain");
}

TEST_F(DiskFailureTest, AReadOnlyLibraryNamesTheFolderThatCannotBeWritten) {
    brim::testing::SmallDisk disk(256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here";
    libraryOn(disk);
    ASSERT_TRUE(disk.makeReadOnly());
    editor->newProject();
    EXPECT_EQ(editor->saveState.get(), SaveState::error);
    EXPECT_EQ(editor->errorMessage.get(), "Could not save project: The folder \u201c" + library().string() +
                                              "\u201d cannot be written (the disk is read-only).");
}

}  // namespace
}  // namespace brim::documents::testing
