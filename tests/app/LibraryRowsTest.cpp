// The home screen over the real library and the editor's real document
// operations: what a row's action reaches, and what the user is told when
// it cannot be done.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

#include "app/LibraryBridge.h"
#include "documents/ProjectDocuments.h"
#include "documents/ProjectLibrary.h"
#include "editor/EditorViewModel.h"
#include "models/ProjectFile.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/VirtualScheduler.h"
#include "support/PinnedFile.h"
#include "support/TempDir.h"
#include "views/home/HomeView.h"
#include "views/home/HomeWidgets.h"

namespace brim::app {
namespace {

namespace fs = std::filesystem;
using documents::ProjectLibrary;

// A library, a Trash and an editor of their own, and the home screen over
// them in a window.
class LibraryRowsTest : public ::testing::Test {
protected:
    brim::testing::TempDir temp_;
    platform::StandardFolders savedFolders_ = platform::standardFolders();
    std::optional<std::string> savedDataHome_;
    platform::LogCapture log_;
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    platform::ScriptedUserInterface ui;
    std::unique_ptr<documents::ProjectDocuments> documents;
    std::unique_ptr<editor::EditorViewModel> editor;
    std::unique_ptr<LibraryBridge> bridge;
    QWidget window;
    views::HomeView* home = nullptr;

    LibraryRowsTest() {
        platform::setStandardFolders({temp_ / "Documents", temp_ / "Caches"});
        if (const char* data = std::getenv("XDG_DATA_HOME")) savedDataHome_ = data;
        ::setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
        documents = std::make_unique<documents::ProjectDocuments>(scheduler, ui);
        editor = std::make_unique<editor::EditorViewModel>(editor::EditorEnvironment{scheduler, settings});
        editor->installDocumentService(documents.get());
        bridge = std::make_unique<LibraryBridge>(*editor);
    }
    ~LibraryRowsTest() override {
        delete home;
        bridge.reset();
        editor.reset();
        documents.reset();
        savedDataHome_ ? ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
        platform::setStandardFolders(savedFolders_);
    }

    static fs::path library() { return ProjectLibrary::folder(); }

    static fs::path write(const fs::path& document, const std::string& name) {
        models::ProjectFile project;
        project.name = name;
        fs::create_directories(document.parent_path());
        brim::testing::writeFile(document, models::ProjectStore::encode(project));
        return document;
    }
    static models::ProjectFile stored(const fs::path& document) {
        return models::ProjectStore::decode(brim::testing::readFile(document));
    }

    void settle() {
        for (int i = 0; i < 2000 && (editor->isLoadingProject() || editor->suppressAutosave); ++i) {
            scheduler.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        scheduler.runPending();
        QApplication::processEvents();
    }

    // Opens `document`, saves it as each of `copies` in turn through the
    // panel, and goes home.
    void saveAsCopies(const fs::path& document, const std::vector<fs::path>& copies) {
        editor->openProject(models::Url::fromFilePath(document));
        settle();
        for (const fs::path& copy : copies) {
            ui.panelAnswers.push_back(copy);
            bridge->saveProjectAs();
        }
        ASSERT_EQ(editor->errorMessage.get(), std::nullopt);
        editor->goHome();
        settle();
    }
    // Renames the row as a user does: its pencil, the name typed, Return.
    static void renameRow(views::ProjectRow* row, const char* name) {
        row->actionButton("Rename project")->click();
        QApplication::processEvents();
        ASSERT_NE(row->nameField(), nullptr);
        row->nameField()->selectAll();
        QTest::keyClicks(row->nameField(), name);
        QTest::keyClick(row->nameField(), Qt::Key_Return);
        QApplication::processEvents();
    }

    void showHome() {
        home = new views::HomeView(*editor, *bridge, &window);
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();
    }
    views::ProjectRow* rowOf(const fs::path& document) const {
        for (views::ProjectRow* row : home->rows())
            if (row->project().url == models::Url::fromFilePath(document)) return row;
        return nullptr;
    }
};

// Save As into the library, as a flat file and over another project's
// document, gives three documents of one stored id (the copy keeps the id
// of the project it copies). Each row is its own project all the same:
// renaming the copy opens its name field alone and moves it alone.
TEST_F(LibraryRowsTest, CopiesSavedIntoTheLibraryAreEachTheirOwnRow) {
    const fs::path trip = write(library() / "Trip" / "Trip.brimloft", "Trip");
    const fs::path other = write(library() / "Other" / "Other.brimloft", "Other");
    const fs::path flat = library() / "Trip.brimloft";
    ASSERT_NO_FATAL_FAILURE(saveAsCopies(trip, {flat, other}));

    showHome();
    ASSERT_EQ(home->rows().size(), 3u);
    for (const auto& project : home->projects()) {
        EXPECT_EQ(project.name, "Trip");
        EXPECT_EQ(project.id, home->projects()[0].id);
    }
    views::ProjectRow* copy = rowOf(flat);
    ASSERT_NE(copy, nullptr);
    copy->actionButton("Rename project")->click();
    QApplication::processEvents();
    for (views::ProjectRow* row : home->rows())
        EXPECT_EQ(row->nameField() != nullptr, row == copy) << row->project().url.absoluteString();
    ASSERT_NE(copy->nameField(), nullptr);
    copy->nameField()->selectAll();
    QTest::keyClicks(copy->nameField(), "Copy");
    QTest::keyClick(copy->nameField(), Qt::Key_Return);
    QApplication::processEvents();

    EXPECT_FALSE(fs::exists(flat));
    EXPECT_EQ(stored(library() / "Copy" / "Trip.brimloft").name, "Copy");
    EXPECT_EQ(stored(trip).name, "Trip");
    EXPECT_EQ(stored(other).name, "Trip");
    EXPECT_EQ(editor->currentProjectURL.get(), models::Url::fromFilePath(trip));
    ASSERT_EQ(home->rows().size(), 3u);
    EXPECT_FALSE(home->renamingProject());
}

// A project folder holding more than one document: the open project's copy
// saved into its own folder, and a document put there by hand. Each is a
// row of its own; renaming one moves it alone into a folder of its own, and
// Move to Trash of one takes it alone, after a confirmation that names it.
TEST_F(LibraryRowsTest, ProjectsSharingAFolderAreEachRenamedAndTrashedAlone) {
    const fs::path trip = write(library() / "Trip" / "Trip-id.brimloft", "Trip");
    const fs::path road = write(library() / "Trip" / "Road.brimloft", "Road");
    const fs::path copy = library() / "Trip" / "Trip.brimloft";
    ASSERT_NO_FATAL_FAILURE(saveAsCopies(trip, {copy}));

    showHome();
    ASSERT_EQ(home->rows().size(), 3u);
    ASSERT_TRUE(rowOf(trip) && rowOf(copy) && rowOf(road));

    // The row of the project last open is renamed: it moves out alone, and
    // the editor follows it.
    ASSERT_NO_FATAL_FAILURE(renameRow(rowOf(trip), "Holiday"));
    const fs::path moved = library() / "Holiday" / trip.filename();
    EXPECT_EQ(stored(moved).name, "Holiday");
    EXPECT_EQ(editor->currentProjectURL.get(), models::Url::fromFilePath(moved));
    EXPECT_EQ(brim::testing::namesIn(library() / "Trip"),
              (std::vector<std::string>{"Road.brimloft", "Trip.brimloft"}));
    ASSERT_EQ(home->rows().size(), 3u);

    // Move to Trash of the copy's row: the confirmation names it, and it
    // alone goes.
    ASSERT_NE(rowOf(copy), nullptr);
    rowOf(copy)->actionButton("Delete project")->click();
    ASSERT_NE(home->trashConfirmation(), nullptr);
    EXPECT_EQ(home->trashConfirmation()->informativeText().toStdString(),
              "\u201cTrip\u201d will be moved to the Trash. You can restore it from there.");
    for (auto* button : home->trashConfirmation()->buttons())
        if (button->text() == "Move to Trash") button->click();
    QApplication::processEvents();

    EXPECT_EQ(editor->errorMessage.get(), std::nullopt);
    EXPECT_EQ(brim::testing::namesIn(temp_ / "data" / "Trash" / "files"), std::vector<std::string>{"Trip.brimloft"});
    EXPECT_EQ(brim::testing::namesIn(library() / "Trip"), std::vector<std::string>{"Road.brimloft"});
    ASSERT_EQ(home->rows().size(), 2u);
    EXPECT_NE(rowOf(road), nullptr);
    EXPECT_NE(rowOf(moved), nullptr);
}

// A flat project whose backup cannot be moved (another owner's, in a sticky
// folder) is not moved to the Trash, and the user is told why, as of any
// other project that cannot go; the project stays listed with its backup.
TEST_F(LibraryRowsTest, AFlatProjectWhoseBackupCannotGoIsSaidAndStays) {
    const fs::path flat = write(library() / "F.brimloft", "Flat");
    const fs::path backup = library() / "F.brimloft.before-relink";
    brim::testing::writeFile(backup, "the project as it was");
    brim::testing::PinnedFile stuck(backup);
    if (!stuck.pinned()) GTEST_SKIP() << "cannot pin a file here";

    showHome();
    ASSERT_EQ(home->rows().size(), 1u);
    home->rows()[0]->actionButton("Delete project")->click();
    ASSERT_NE(home->trashConfirmation(), nullptr);
    for (auto* button : home->trashConfirmation()->buttons())
        if (button->text() == "Move to Trash") button->click();
    QApplication::processEvents();

    const auto said = editor->errorMessage.get();
    ASSERT_TRUE(said.has_value());
    EXPECT_TRUE(said->starts_with("Could not move \u201cFlat\u201d to the Trash: its backup "
                                  "\u201cF.brimloft.before-relink\u201d could not go with it ("))
        << *said;
    EXPECT_TRUE(fs::exists(flat));
    EXPECT_EQ(brim::testing::readFile(backup), "the project as it was");
    ASSERT_EQ(home->rows().size(), 1u);
    EXPECT_EQ(home->rows()[0]->project().name, "Flat");
}

}  // namespace
}  // namespace brim::app
