// The application's own file panel, offscreen: it lists every file the
// panel's type offers, by byte-exact names in one order on every machine,
// hands back what was picked in that order, walks folders, and the save
// panel settles the name with its suffix before it asks about replacing.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "export/ExportSettings.h"
#include "media/MediaLoader.h"
#include "support/TempDir.h"
#include "views/WidgetUserInterface.h"
#include "views/files/FileListing.h"

#include "ShellFixture.h"

namespace brim::views {
namespace {

namespace fs = std::filesystem;
using shelltest::settle;

// "café.mov" written in Latin-1: the byte 0xE9 alone is not UTF-8.
const std::string latin1Name = std::string("caf\xE9") + ".mov";

QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (auto* b : box->buttons())
        if (b->text() == title) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// Waits until the folder is read and all its rows are in the list.
void listed(FilePanelDialog& panel) { ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isListing(); }, 10000)); }

QStringList names(FilePanelDialog& panel) {
    listed(panel);
    return panel.listedNames();
}

void showPanel(FilePanelDialog& panel) {
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.activateWindow();
    settle();
    listed(panel);
}

int rowOf(FilePanelDialog& panel, const QString& name) { return static_cast<int>(names(panel).indexOf(name)); }

void clickRow(FilePanelDialog& panel, const QString& name, Qt::KeyboardModifiers keys = {}) {
    const int row = rowOf(panel, name);
    ASSERT_GE(row, 0) << name.toStdString();
    QTreeView* list = panel.list();
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, keys, list->visualRect(index).center());
}

void doubleClickRow(FilePanelDialog& panel, const QString& name) {
    const int row = rowOf(panel, name);
    ASSERT_GE(row, 0) << name.toStdString();
    QTreeView* list = panel.list();
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Types into the name field as a user does.
void type(FilePanelDialog& panel, const QString& text) {
    QLineEdit* edit = panel.nameField();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text);
}

// A folder as phones and cameras leave them: mixed letter case, numbered
// names, a name that is not UTF-8, a file of another kind, a hidden file
// and a folder.
struct MediaFolder {
    brim::testing::TempDir dir;
    MediaFolder() {
        for (const char* name : {"IMG_0001.MOV", "b.png", "clip 10.mp4", "clip 2.mp4", "notes.txt", ".hidden.mov"})
            brim::testing::writeFile(dir / name, "x");
        brim::testing::writeFile(dir.path() / latin1Name, "latin");
        fs::create_directories(dir / "Sub");
        brim::testing::writeFile(dir / "Sub" / "inner.mov", "i");
    }
};

// The import panel lists folders first, then the files it can import in
// name order: letter case folded and numbers by value, whatever the
// machine's collation (this order once depended on it); other kinds and
// hidden files are left out; the name that is not UTF-8 is listed too.
// Several files picked in any order come back in the list's order, each
// exactly as named on disk.
TEST(OpenPanel, ListsAndChoosesSeveralMediaFilesInOneOrderOnEveryMachine) {
    MediaFolder folder;
    FilePanelDialog panel(media::MediaLoader::importPanel(), FilePanelDialog::Mode::openMany, folder.dir.path());
    EXPECT_EQ(panel.windowTitle(), "Import Media");
    EXPECT_EQ(names(panel), (QStringList{"Sub", "b.png", QString::fromUtf8("caf\uFFFD.mov"), "clip 2.mp4",
                                                "clip 10.mp4", "IMG_0001.MOV"}));
    showPanel(panel);
    EXPECT_FALSE(panel.acceptButton()->isEnabled());  // nothing picked yet
    clickRow(panel, "IMG_0001.MOV");
    clickRow(panel, "b.png", Qt::ControlModifier);
    clickRow(panel, QString::fromUtf8("caf\uFFFD.mov"), Qt::ControlModifier);
    ASSERT_TRUE(panel.acceptButton()->isEnabled());
    panel.acceptButton()->click();
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.chosen(),
              (std::vector<fs::path>{folder.dir / "b.png", folder.dir.path() / latin1Name, folder.dir / "IMG_0001.MOV"}));
    EXPECT_EQ(brim::testing::readFile(panel.chosen()[1]), "latin");
}

// The types menu lists the panel's types by name and narrows the list; a
// panel with one type shows no menu.
TEST(OpenPanel, TheTypesMenuNarrowsTheList) {
    MediaFolder folder;
    FilePanelDialog panel(media::MediaLoader::importPanel(), FilePanelDialog::Mode::openMany, folder.dir.path());
    QComboBox* types = panel.typeMenu();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->itemText(0), "Movies, sound and pictures");
    types->setCurrentIndex(types->findText("Pictures"));
    EXPECT_EQ(names(panel), (QStringList{"Sub", "b.png"}));
    FilePanelDialog projects({"Open Project", {{"BrimLoft project", {"brimloft"}}}, folder.dir.path(), "", "", ""},
                             FilePanelDialog::Mode::openOne, folder.dir.path());
    EXPECT_EQ(projects.typeMenu(), nullptr);
    EXPECT_EQ(names(projects), QStringList{"Sub"});
}

// Walking folders: a double click or Open on a folder goes in; the
// enclosing-folder button or Backspace goes back with that folder picked;
// a path typed with Return goes there and does not open anything; Return
// in the list presses Open.
TEST(OpenPanel, WalksFoldersByMouseAndKeyboard) {
    MediaFolder folder;
    FilePanelDialog panel(media::MediaLoader::importPanel(), FilePanelDialog::Mode::openOne, folder.dir.path());
    showPanel(panel);
    EXPECT_TRUE(panel.acceptButton()->isDefault());
    doubleClickRow(panel, "Sub");
    EXPECT_EQ(panel.folder(), folder.dir / "Sub");
    EXPECT_EQ(names(panel), QStringList{"inner.mov"});
    panel.list()->setFocus();
    QTest::keyClick(panel.list(), Qt::Key_Backspace);
    EXPECT_EQ(panel.folder(), folder.dir.path());
    listed(panel);
    ASSERT_EQ(panel.list()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(panel.list()->selectionModel()->selectedRows().front().row(), rowOf(panel, "Sub"));
    QTest::keyClick(panel.list(), Qt::Key_Return);  // Open on a folder goes in
    EXPECT_EQ(panel.folder(), folder.dir / "Sub");
    EXPECT_TRUE(panel.isVisible());

    QLineEdit* path = panel.pathField();
    path->setFocus();
    path->selectAll();
    QTest::keyClicks(path, QString::fromStdString(folder.dir.path().string()));
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(panel.folder(), folder.dir.path());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_NE(panel.result(), QDialog::Accepted);

    clickRow(panel, "clip 2.mp4");
    QTest::keyClick(panel.list(), Qt::Key_Return);
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.chosen(), std::vector<fs::path>{folder.dir / "clip 2.mp4"});
}

// A file's whole path typed with Return opens it, however the path is
// written: ".." and "." are resolved as the folder shown resolves them.
TEST(OpenPanel, AFileTypedWholeOpensWhateverDotsItsPathHas) {
    MediaFolder folder;
    const std::string dir = folder.dir.path().string();
    for (const std::string& typed : {dir + "/clip 2.mp4", dir + "/Sub/../clip 2.mp4", dir + "/./clip 2.mp4"}) {
        SCOPED_TRACE(typed);
        FilePanelDialog panel(media::MediaLoader::importPanel(), FilePanelDialog::Mode::openOne, folder.dir / "Sub");
        showPanel(panel);
        QLineEdit* path = panel.pathField();
        path->setFocus();
        path->selectAll();
        QTest::keyClicks(path, QString::fromStdString(typed));
        QTest::keyClick(path, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.result() == QDialog::Accepted; }, 5000));
        EXPECT_EQ(panel.chosen(), std::vector<fs::path>{folder.dir / "clip 2.mp4"});
    }
}

// A folder whose own name is not UTF-8 opens, lists and returns its files
// by their bytes; the path shows the name as well as it can be read.
TEST(OpenPanel, AFolderNamedInAnotherEncodingOpens) {
    brim::testing::TempDir dir;
    const fs::path odd = dir.path() / std::string("Vid\xE9os");
    fs::create_directories(odd);
    brim::testing::writeFile(odd / "a.mov", "a");
    FilePanelDialog panel(media::MediaLoader::importPanel(), FilePanelDialog::Mode::openOne, odd);
    EXPECT_EQ(panel.folder(), odd);
    EXPECT_TRUE(panel.pathField()->text().endsWith(QString::fromUtf8("Vid\uFFFDos")));
    showPanel(panel);
    clickRow(panel, "a.mov");
    panel.accept();
    EXPECT_EQ(panel.chosen(), std::vector<fs::path>{odd / "a.mov"});
}

// Choosing a folder: the one picked in the list, else the one shown.
TEST(FolderPanel, ChoosesThePickedFolderOrTheOneShown) {
    MediaFolder folder;
    for (bool pick : {true, false}) {
        FilePanelDialog panel({}, FilePanelDialog::Mode::folder, folder.dir.path());
        EXPECT_EQ(panel.windowTitle(), "Choose a Folder");
        EXPECT_EQ(names(panel), QStringList{"Sub"});
        showPanel(panel);
        if (pick) clickRow(panel, "Sub");
        panel.acceptButton()->click();
        EXPECT_EQ(panel.chosen(), std::vector<fs::path>{pick ? folder.dir / "Sub" : folder.dir.path()});
    }
}

// Typing "film" over an existing "film.mp4" used to replace it without a
// word (the suffix was added after the panel had closed). With or without
// the suffix typed, the panel asks; Return keeps the old file and the panel
// open; only "Replace" gives the file.
TEST(SavePanel, AsksBeforeReplacingWithOrWithoutTheSuffixTyped) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "film.mp4", "the old film");
    platform::FilePanel spec = exporting::savePanel("film");
    for (const char* typed : {"film", "film.mp4"}) {
        SCOPED_TRACE(typed);
        FilePanelDialog panel(spec, FilePanelDialog::Mode::save, dir.path());
        showPanel(panel);
        type(panel, typed);
        EXPECT_EQ(panel.target(), dir / "film.mp4");
        QTest::keyClick(panel.nameField(), Qt::Key_Return);  // Save is the default button
        QMessageBox* question = panel.replaceQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text(), QString::fromUtf8("\u201Cfilm.mp4\u201D already exists. Do you want to replace it?"));
        ASSERT_NE(question->defaultButton(), nullptr);
        EXPECT_EQ(question->defaultButton()->text(), "Cancel");
        QTest::keyClick(question, Qt::Key_Return);
        settle();
        EXPECT_TRUE(panel.isVisible());
        EXPECT_NE(panel.result(), QDialog::Accepted);
        EXPECT_TRUE(panel.chosen().empty());

        panel.accept();  // asked again
        ASSERT_NE(panel.replaceQuestion(), nullptr);
        buttonTitled(panel.replaceQuestion(), "Replace")->click();
        settle();
        EXPECT_EQ(panel.result(), QDialog::Accepted);
        EXPECT_EQ(panel.chosen(), std::vector<fs::path>{dir / "film.mp4"});
    }
    EXPECT_EQ(brim::testing::readFile(dir / "film.mp4"), "the old film");  // the panel itself writes nothing
}

// A new name is taken at once with its suffix; a folder's name goes into
// the folder; a name picked in the list is used byte for byte.
TEST(SavePanel, TakesANewNameWithItsSuffixAndAPickedNameAsItIs) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "film.mp4", "x");
    fs::create_directories(dir / "Exports");
    const std::vector<std::pair<QString, fs::path>> cases = {
        {"fresh", dir / "fresh.mp4"},
        {"film.v2", dir / "film.v2.mp4"},  // not "film.v2", which nothing would ask about later
        {"film.mov", dir / "film.mov.mp4"},
        {"Exports/cut", dir / "Exports" / "cut.mp4"},
    };
    for (const auto& [typed, settled] : cases) {
        SCOPED_TRACE(typed.toStdString());
        FilePanelDialog panel(exporting::savePanel("film"), FilePanelDialog::Mode::save, dir.path());
        showPanel(panel);
        type(panel, typed);
        panel.accept();
        EXPECT_EQ(panel.replaceQuestion(), nullptr);
        EXPECT_EQ(panel.result(), QDialog::Accepted);
        EXPECT_EQ(panel.chosen(), std::vector<fs::path>{settled});
    }

    FilePanelDialog into(exporting::savePanel("film"), FilePanelDialog::Mode::save, dir.path());
    showPanel(into);
    type(into, "Exports");
    into.accept();
    EXPECT_EQ(into.folder(), dir / "Exports");
    EXPECT_TRUE(into.isVisible());

    brim::testing::writeFile(dir.path() / (std::string("vieux\xE9") + ".mp4"), "old");
    FilePanelDialog picked(exporting::savePanel("film"), FilePanelDialog::Mode::save, dir.path());
    showPanel(picked);
    clickRow(picked, QString::fromUtf8("vieux\uFFFD.mp4"));
    EXPECT_EQ(picked.nameField()->text(), QString::fromUtf8("vieux\uFFFD.mp4"));
    EXPECT_EQ(picked.target(), dir.path() / (std::string("vieux\xE9") + ".mp4"));
}

// The export panel: its title, MPEG-4 only (no menu for one type), opening
// in the folder given with the project's name filled in and the part before
// the extension selected, ready to be typed over.
TEST(SavePanel, OpensWithTheSuggestedNameInTheFolderGiven) {
    brim::testing::TempDir dir;
    FilePanelDialog panel(exporting::savePanel("Trip"), FilePanelDialog::Mode::save, dir.path());
    EXPECT_EQ(panel.windowTitle(), "Export Video");
    EXPECT_EQ(panel.folder(), dir.path());
    EXPECT_EQ(panel.typeMenu(), nullptr);
    EXPECT_EQ(panel.nameField()->text(), "Trip.mp4");
    EXPECT_EQ(panel.nameField()->selectedText(), "Trip");
    EXPECT_EQ(panel.acceptButton()->text(), "Save");
    EXPECT_TRUE(panel.acceptButton()->isDefault());
}

// Whole names: a name longer than its column wraps onto another line, and
// the size, kind and date beside it are never cut.
TEST(OpenPanel, ShowsWholeNamesAndWholeDetails) {
    brim::testing::TempDir dir;
    const QString longName = QStringLiteral("A very long name of a phone clip recorded at the seaside in August.mov");
    brim::testing::writeFile(dir.path() / longName.toStdString(), std::string(1234567, 'x'));
    brim::testing::writeFile(dir / "short.mov", "x");
    FilePanelDialog panel(media::MediaLoader::importPanel(), FilePanelDialog::Mode::openOne, dir.path());
    panel.resize(700, 400);
    showPanel(panel);
    QTreeView* list = panel.list();
    const QFontMetrics metrics(list->font());
    const int row = rowOf(panel, longName);
    EXPECT_LT(list->header()->sectionSize(0), metrics.horizontalAdvance(longName));
    EXPECT_GE(list->visualRect(list->model()->index(row, 0)).height(), 2 * metrics.height());
    EXPECT_LT(list->visualRect(list->model()->index(rowOf(panel, "short.mov"), 0)).height(), 2 * metrics.height());
    int total = 0;
    for (int column = 0; column < 4; ++column) {
        const QString text = list->model()->index(row, column).data().toString();
        if (column > 0) {
            EXPECT_GE(list->header()->sectionSize(column), metrics.horizontalAdvance(text)) << text.toStdString();
        }
        total += list->header()->sectionSize(column);
    }
    EXPECT_LE(total, list->viewport()->width());  // all in view, nothing to scroll to
    EXPECT_EQ(list->model()->index(row, 1).data().toString(), "Movie");
    EXPECT_EQ(list->model()->index(row, 3).data().toString(), "1.2 MB");
}

// A big folder is read away from the window's thread and its rows go in at
// most a thousand at a time, in the listing's order, the event loop turning in
// between.
TEST(OpenPanel, ABigFolderArrivesInBatches) {
    brim::testing::TempDir dir;
    for (int i = 0; i < 2500; ++i) brim::testing::writeFile(dir / ("clip " + std::to_string(i) + ".mov"), "");
    FilePanelDialog panel({}, FilePanelDialog::Mode::openOne, dir.path());
    EXPECT_TRUE(panel.isListing());
    EXPECT_TRUE(panel.listedNames().isEmpty());  // nothing read on the window's thread
    std::vector<int> batches;
    QObject::connect(panel.list()->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { batches.push_back(last - first + 1); });
    const QStringList shown = names(panel);
    EXPECT_GE(batches.size(), 3u);
    for (int rows : batches) EXPECT_LE(rows, 1000);
    QStringList expected;
    for (const auto& e : files::listFolder(dir.path(), {})) expected << e.name;
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shown.front(), "clip 0.mov");
    EXPECT_EQ(shown.back(), "clip 2499.mov");
}

// A file appearing in the folder shown, or one going, changes only its own
// row: the list is not read anew on the window's thread, and the file
// picked and the rows in view stay where they were.
TEST(OpenPanel, AChangeInTheFolderKeepsThePickAndTheView) {
    brim::testing::TempDir dir;
    for (int i = 10; i < 210; ++i) brim::testing::writeFile(dir / ("clip " + std::to_string(i) + ".mov"), "");
    FilePanelDialog panel({}, FilePanelDialog::Mode::openOne, dir.path());
    panel.resize(700, 400);
    showPanel(panel);
    QTreeView* list = panel.list();
    clickRow(panel, "clip 150.mov");
    list->scrollTo(list->model()->index(rowOf(panel, "clip 100.mov"), 0), QAbstractItemView::PositionAtTop);
    settle();
    const QString top = list->indexAt(QPoint(0, 0)).data().toString();
    ASSERT_EQ(top, "clip 100.mov");
    int resets = 0, inserted = 0, removed = 0;
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    QObject::connect(list->model(), &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });

    brim::testing::writeFile(dir / "clip 1.mov", "new");  // above the rows in view
    fs::remove(dir / "clip 20.mov");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isListing() && names(panel).contains("clip 1.mov") &&
                                             !names(panel).contains("clip 20.mov"); }, 10000));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(names(panel).front(), "clip 1.mov");
    const auto picked = list->selectionModel()->selectedRows();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.front().data().toString(), "clip 150.mov");
    EXPECT_EQ(list->indexAt(QPoint(0, 0)).data().toString(), top);
}

// The window's panels: a save panel opens where the last file chosen under
// its key went, else in its own folder (the nearest that exists).
TEST(WidgetPanels, OpenWhereTheLastExportWent) {
    brim::testing::TempDir dir;
    fs::create_directories(dir / "Videos");
    fs::create_directories(dir / "Elsewhere");
    platform::FilePanel spec = exporting::savePanel("film");
    spec.folder = dir / "Videos" / "missing";
    WidgetUserInterface ui(nullptr);
    EXPECT_EQ(ui.startFolder(spec), dir / "Videos");

    QTimer::singleShot(0, [&] {
        auto* panel = dynamic_cast<FilePanelDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->folder(), dir / "Videos");
        type(*panel, QString::fromStdString((dir / "Elsewhere" / "cut").string()));
        panel->accept();
    });
    EXPECT_EQ(ui.chooseFileToSave(spec), dir / "Elsewhere" / "cut.mp4");
    EXPECT_EQ(ui.startFolder(spec), dir / "Elsewhere");

    QTimer::singleShot(0, [] {
        if (auto* panel = QApplication::activeModalWidget()) panel->close();
    });
    EXPECT_EQ(ui.chooseFileToSave(spec), std::nullopt);  // cancelled
}

}  // namespace
}  // namespace brim::views
