// Saving onto a disk that is full or read-only: the message says which, and
// the document on disk stays as it was. The library lives on a small disk
// of its own (a tmpfs; skipped where one cannot be mounted).
#include <gtest/gtest.h>

#include "DocumentsFixture.h"
#include "support/SmallDisk.h"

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

TEST_F(DiskFailureTest, AFullDiskSaysTheDiskIsFullAndKeepsTheDocument) {
    brim::testing::SmallDisk disk(256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk here";
    libraryOn(disk);
    editor->newProject();
    const fs::path document = editor->currentProjectURL.get()->filePath().value();
    const std::string before = brim::testing::readFile(document);
    ASSERT_FALSE(before.empty());
    // Everything else on the disk is taken.
    brim::testing::writeFile(disk.path() / "filler", std::string(256 * 1024, 'x'));
    editTarget(-20);
    scheduler.advance(0.6);
    EXPECT_EQ(editor->saveState.get(), SaveState::error);
    EXPECT_EQ(editor->errorMessage.get(), "Could not save project: The disk is full, so \u201c" +
                                              document.filename().string() +
                                              "\u201d could not be written; the file on disk is unchanged.");
    EXPECT_EQ(brim::testing::readFile(document), before);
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
