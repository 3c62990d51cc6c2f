// The window's widgets offscreen: the behaviours users rely on.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <set>

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "editor/EditorFixture.h"
#include "views/MainWindow.h"
#include "views/Tokens.h"
#include "views/WidgetUserInterface.h"
#include "views/about/AboutWindow.h"
#include "views/home/HomeView.h"
#include "views/menus/MenuCommands.h"
#include "views/home/HomeWidgets.h"
#include "views/toolbar/Toolbar.h"
#include "views/widgets/EditableNumber.h"
#include "views/widgets/InlineNameField.h"
#include "views/widgets/ResizeHandle.h"
#include "views/window/ContentView.h"

#include "FocusChain.h"
#include "ShellFixture.h"

using namespace brim;
using namespace brim::views;
using namespace brim::views::shelltest;

// A request raised while the home screen is shown opens nothing, neither
// then nor when the editor is shown later; raised in the editor it opens its
// panel or sheet, and a second export request while the sheet is up does
// nothing.
TEST_F(ShellTest, RequestCountersActOnlyInTheEditor) {
    ContentView view(editor, &library, nullptr);
    int exportSheets = 0;
    std::function<void()> dismissExport;
    view.setExportSheetPresenter([&](QWidget*, std::function<void()> dismissed) {
        ++exportSheets;
        dismissExport = std::move(dismissed);
    });
    editor.exportRequestToken.set(1);
    editor.inspectorRequestToken.set(1);
    view.refresh();
    EXPECT_EQ(exportSheets, 0);
    openEditor();
    view.refresh();
    settle();
    EXPECT_EQ(exportSheets, 0);
    EXPECT_EQ(view.rightPanel(), RightPanel::none);

    editor.exportRequestToken.set(2);
    editor.captionsRequestToken.set(1);  // opens the panel even without cues
    view.refresh();
    EXPECT_EQ(exportSheets, 1);
    EXPECT_EQ(view.rightPanel(), RightPanel::captions);
    editor.exportRequestToken.set(3);
    view.refresh();
    EXPECT_EQ(exportSheets, 1);
    dismissExport();
    EXPECT_FALSE(view.sheetShown(Sheet::exportVideo));
    editor.exportRequestToken.set(4);
    view.refresh();
    EXPECT_EQ(exportSheets, 2);
}

TEST_F(ShellTest, ASheetWithoutAPresenterIsNotMarkedShown) {
    ContentView view(editor, &library, nullptr);
    openEditor();
    view.refresh();
    editor.showFilterLibraryRequestToken.set(1);
    view.refresh();
    EXPECT_FALSE(view.sheetShown(Sheet::filterLibrary));
}

TEST_F(ShellTest, TheErrorAlertShowsOverTheHomeScreenAndOkClearsIt) {
    QWidget window;
    auto* view = new ContentView(editor, &library, nullptr, &window);
    window.show();
    editor.errorMessage.set("Could not open project: broken");
    view->refresh();
    ASSERT_NE(view->errorAlert(), nullptr);
    EXPECT_TRUE(view->home());
    EXPECT_EQ(view->errorAlert()->windowTitle(), "BrimLoft");
    // The title over the message.
    EXPECT_EQ(view->errorAlert()->text(), "BrimLoft");
    EXPECT_EQ(view->errorAlert()->informativeText(), "Could not open project: broken");
    auto buttons = view->errorAlert()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    EXPECT_EQ(view->errorAlert()->defaultButton(), buttons[0]);
    buttons[0]->click();
    settle();
    EXPECT_FALSE(editor.errorMessage.get().has_value());
    EXPECT_EQ(view->errorAlert(), nullptr);

    // Return answers it, from the button that holds the focus.
    editor.errorMessage.set("Could not open project: broken");
    view->refresh();
    settle();
    ASSERT_NE(view->errorAlert(), nullptr);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), view->errorAlert()->defaultButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(editor.errorMessage.get().has_value());
}

// The window's alerts (the timeline's confirmations, the missing-media
// question): the first button is the default one, which Return presses; a
// "Cancel" button answers Escape wherever it stands.
TEST(WindowAlerts, ReturnPressesTheFirstButtonAndEscapeCancel) {
    struct Case {
        std::vector<std::string> buttons;
        Qt::Key key;
        int answer;
    };
    const Case cases[] = {
        {{"Cancel", "Delete Text"}, Qt::Key_Return, 0},
        {{"Locate Folder\u2026", "Skip"}, Qt::Key_Return, 0},
        {{"Delete", "Cancel"}, Qt::Key_Escape, 1},
        {{"Cancel", "Delete"}, Qt::Key_Escape, 0},
    };
    QWidget window;
    window.show();
    WidgetUserInterface ui(&window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons.front() + " " + std::to_string(c.key));
        QString shownDefault;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            if (box->defaultButton()) shownDefault = box->defaultButton()->text();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, c.key);
        });
        EXPECT_EQ(ui.alert("Delete 2 titles?", "", c.buttons), c.answer);
        EXPECT_EQ(shownDefault, QString::fromStdString(c.buttons.front()));
    }
}

// Edit ▸ Undo (Ctrl+Z) and Redo (Ctrl+Shift+Z) come first in the menu and
// are enabled as the editor can undo and redo: on the home screen Undo takes
// back the latest library rename; with a text field focused they follow the
// field's own history and act on it.
TEST_F(ShellTest, TheEditMenuStartsWithUndoAndRedoEnabledAsTheEditorCanUndoAndRedo) {
    QMainWindow window;
    auto* central = new QWidget(&window);
    central->setFocusPolicy(Qt::StrongFocus);
    auto* field = new QLineEdit(central);
    window.setCentralWidget(central);
    MenuCommands menus(window, editor, &library, [] {}, [] {});
    window.show();
    QApplication::setActiveWindow(&window);
    central->setFocus();
    settle();

    auto* edit = window.menuBar()->findChild<QMenu*>("EditMenu");
    ASSERT_NE(edit, nullptr);
    const auto items = edit->actions();
    ASSERT_GE(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Undo");
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(items[1]->text(), "Redo");
    EXPECT_EQ(items[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), "Cut");
    QAction* undo = items[0];
    QAction* redo = items[1];

    openEditor();
    settle();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    editor.edit(std::string(""), [](editor::EditorDocument& d) { d.projectName = "Changed"; });
    settle();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    settle();
    EXPECT_EQ(editor.projectName.get(), "Untitled");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    // The keys reach them through the window, as a user presses them.
    QTest::keyClick(window.windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(editor.projectName.get(), "Changed");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    // A text field with an edit of its own to take back, as the menu shows
    // when it opens.
    field->setFocus();
    QTest::keyClicks(field, "abc");
    emit edit->aboutToShow();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(editor.projectName.get(), "Changed");  // the project is left alone
    emit edit->aboutToShow();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());

    // The home screen: Undo while a library rename can be taken back.
    central->setFocus();
    editor::testing::FakeDocuments documents;
    editor.installDocumentService(&documents);
    editor.onHome.set(true);
    settle();
    EXPECT_FALSE(undo->isEnabled());
    documents.libraryUndoable = true;
    editor.libraryVersion.set(editor.libraryVersion.get() + 1);  // as a rename does
    settle();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    EXPECT_EQ(documents.libraryUndos, 1);
    editor.installDocumentService(nullptr);
}

TEST_F(ShellTest, TheEditorLayoutAndItsSidePanel) {
    ContentView view(editor, &library, nullptr);
    view.resize(1300, 800);
    openEditor();
    view.refresh();
    EditorLayout* layout = view.editorLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->paneRow().size(), 3u);  // media, handle, preview
    EXPECT_EQ(layout->pane(Pane::preview)->objectName(), "Preview");

    QToolButton* adjust = layout->toolbar()->button("Adjust");
    adjust->click();
    EXPECT_EQ(view.rightPanel(), RightPanel::inspector);
    EXPECT_EQ(layout->paneRow().size(), 5u);
    EXPECT_EQ(layout->paneRow().back()->objectName(), "Adjust");
    layout->toolbar()->button("Captions")->setEnabled(true);
    layout->toolbar()->button("Captions")->click();
    EXPECT_EQ(view.rightPanel(), RightPanel::captions);
    // Without cues the button is disabled, yet the open panel stays open.
    EXPECT_FALSE(layout->toolbar()->button("Captions")->isEnabled());
    EXPECT_EQ(view.rightPanel(), RightPanel::captions);
    layout->toolbar()->button("Captions")->setEnabled(true);
    layout->toolbar()->button("Captions")->click();
    EXPECT_EQ(view.rightPanel(), RightPanel::none);
    EXPECT_EQ(layout->paneRow().size(), 3u);

    // The side panel and the pane sizes carry over to the next project.
    view.setRightPanel(RightPanel::inspector);
    view.setMediaWidth(300);
    editor.goHome();
    view.refresh();
    EXPECT_EQ(view.editorLayout(), nullptr);
    openEditor();
    view.refresh();
    ASSERT_NE(view.editorLayout(), nullptr);
    EXPECT_EQ(view.editorLayout()->paneRow().size(), 5u);
    EXPECT_EQ(view.editorLayout()->pane(Pane::mediaLibrary)->width(), 300);
}

TEST_F(ShellTest, ToolbarEnablesFromTheEditorAndTextAddsAnOverlayOnce) {
    ContentView view(editor, &library, nullptr);
    openEditor();
    view.refresh();
    Toolbar* bar = view.editorLayout()->toolbar();
    EXPECT_FALSE(bar->button("Undo")->isEnabled());
    EXPECT_FALSE(bar->button("Redo")->isEnabled());
    EXPECT_FALSE(bar->button("Export")->isEnabled());
    EXPECT_FALSE(bar->button("Thumbnail")->isEnabled());
    EXPECT_TRUE(bar->button("Filters")->isEnabled());

    bar->button("Text")->click();  // no overlays, no text panel: adds one
    EXPECT_EQ(editor.textOverlays.get().size(), 1u);
    view.refresh();
    EXPECT_EQ(view.rightPanel(), RightPanel::text);  // through the overlay's own request
    bar->refresh();
    EXPECT_TRUE(bar->button("Undo")->isEnabled());
    EXPECT_TRUE(bar->button("Export")->isEnabled());
    bar->button("Text")->click();  // closes the panel, adds nothing
    EXPECT_EQ(view.rightPanel(), RightPanel::none);
    EXPECT_EQ(editor.textOverlays.get().size(), 1u);

    editor.saveState.set(editor::EditorViewModel::SaveState::error);
    bar->refresh();
    EXPECT_EQ(bar->saveStatusText()->text(), "Not saved");
    editor.saveState.set(editor::EditorViewModel::SaveState::saved);
    bar->refresh();
    EXPECT_EQ(bar->saveStatusText()->text(), "Saved");
}

TEST_F(ShellTest, HomeListsOpensAndShowsTheEmptyState) {
    {
        HomeView empty(editor, library);
        EXPECT_TRUE(empty.showsEmptyState());
    }
    library.projects = {project("Newest"), project("Older")};
    HomeView home(editor, library);
    home.resize(1000, 700);
    home.show();
    ASSERT_EQ(home.rows().size(), 2u);
    EXPECT_FALSE(home.showsEmptyState());
    EXPECT_EQ(home.rows()[0]->project().name, "Newest");
    QTest::mouseClick(home.rows()[1], Qt::LeftButton, {}, QPoint(60, 20));
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(library.calls[0], "open " + library.projects[1].url.absoluteString());

    // A row is reached by the keyboard too: focused, Return opens it.
    EXPECT_EQ(home.rows()[0]->focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(home.rows()[0], Qt::Key_Return);
    ASSERT_EQ(library.calls.size(), 2u);
    EXPECT_EQ(library.calls[1], "open " + library.projects[0].url.absoluteString());

    home.newProjectButton()->click();
    EXPECT_EQ(library.calls.back(), "new");
}

TEST_F(ShellTest, ATrashConfirmationsCancelTouchesNothingAndMoveToTrashRemovesTheRow) {
    library.projects = {project("Keep"), project("Gone")};
    QWidget window;
    auto* home = new HomeView(editor, library, &window);
    window.show();
    home->rows()[1]->actionButton("Delete project")->click();
    ASSERT_NE(home->trashConfirmation(), nullptr);
    EXPECT_EQ(home->trashConfirmation()->text(), "Delete this project?");
    EXPECT_EQ(home->trashConfirmation()->informativeText(),
              "\u201CGone\u201D will be moved to the Trash. You can restore it from there.");
    QPushButton* cancel = nullptr;
    QPushButton* trash = nullptr;
    for (auto* b : home->trashConfirmation()->buttons()) {
        if (b->text() == "Cancel") cancel = qobject_cast<QPushButton*>(b);
        if (b->text() == "Move to Trash") trash = qobject_cast<QPushButton*>(b);
    }
    ASSERT_TRUE(cancel && trash);
    cancel->click();
    settle();
    EXPECT_TRUE(library.calls.empty());
    EXPECT_EQ(home->rows().size(), 2u);

    home->rows()[1]->actionButton("Delete project")->click();
    for (auto* b : home->trashConfirmation()->buttons())
        if (b->text() == "Move to Trash") b->click();
    settle();
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(library.calls[0], "trash " + models::Url::fromFilePath("/library/Gone/Gone.brimloft").absoluteString());
    EXPECT_EQ(home->rows().size(), 1u);
}

TEST_F(ShellTest, RenamingARowCommitsThroughTheLibraryAndAClickWhileRenamingOpensNothing) {
    library.projects = {project("Trip")};
    QWidget window;
    auto* home = new HomeView(editor, library, &window);
    window.resize(1000, 600);
    window.show();
    settle();
    ProjectRow* row = home->rows()[0];
    row->actionButton("Rename project")->click();
    EXPECT_EQ(home->renamingProject(), library.projects[0].url);
    ASSERT_NE(row->nameField(), nullptr);
    EXPECT_TRUE(row->actionsVisible());
    EXPECT_TRUE(row->toolTip().isEmpty());
    settle();
    InlineNameField* field = row->nameField();
    EXPECT_EQ(field->selectedText(), "Trip");  // opens with everything selected
    QTest::keyClicks(field, "Road Trip");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_FALSE(home->renamingProject());
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(library.calls[0], "rename " + library.projects[0].url.absoluteString() + " Trip -> Road Trip");
}

// Two documents may carry one stored id (a copy saved into the library, a
// project's document written over another's, a folder copied in by hand):
// each row is still its own project, and its actions reach it alone.
TEST_F(ShellTest, RowsOfDocumentsCarryingOneIdAreEachTheirOwnProject) {
    library.projects = {project("Trip"), project("Trip")};
    library.projects[1].id = library.projects[0].id;
    library.projects[1].url = models::Url::fromFilePath("/library/Trip.brimloft");
    QWidget window;
    auto* home = new HomeView(editor, library, &window);
    window.resize(1000, 600);
    window.show();
    settle();
    ASSERT_EQ(home->rows().size(), 2u);

    home->rows()[1]->actionButton("Rename project")->click();
    settle();
    EXPECT_EQ(home->renamingProject(), library.projects[1].url);
    EXPECT_EQ(home->rows()[0]->nameField(), nullptr);
    ASSERT_NE(home->rows()[1]->nameField(), nullptr);
    // The list read again (a rename undone elsewhere) keeps the field where
    // it was.
    home->reload();
    settle();
    EXPECT_EQ(home->rows()[0]->nameField(), nullptr);
    ASSERT_NE(home->rows()[1]->nameField(), nullptr);
    QTest::keyClicks(home->rows()[1]->nameField(), "Copy");
    QTest::keyClick(home->rows()[1]->nameField(), Qt::Key_Return);
    settle();
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(library.calls[0], "rename " + library.projects[1].url.absoluteString() + " Trip -> Copy");

    // The other row's field, opened and cancelled, leaves this one closed.
    home->rows()[0]->actionButton("Rename project")->click();
    settle();
    EXPECT_EQ(home->rows()[1]->nameField(), nullptr);
    ASSERT_NE(home->rows()[0]->nameField(), nullptr);
    QTest::keyClick(home->rows()[0]->nameField(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(home->renamingProject());
    EXPECT_EQ(home->rows()[0]->nameField(), nullptr);

    home->rows()[1]->actionButton("Delete project")->click();
    for (auto* b : home->trashConfirmation()->buttons())
        if (b->text() == "Move to Trash") b->click();
    settle();
    EXPECT_EQ(library.calls.back(), "trash " + models::Url::fromFilePath("/library/Trip.brimloft").absoluteString());
    ASSERT_EQ(home->rows().size(), 1u);
    EXPECT_EQ(home->rows()[0]->project().url, models::Url::fromFilePath("/library/Trip/Trip.brimloft"));
}

// A long project name is cut short in its row: the row fits the window and
// its actions stay within reach (the name's full width pushed them out).
TEST_F(ShellTest, ALongProjectNameLeavesTheRowsActionsInReach) {
    library.projects = {project(std::string(120, 'W'))};
    QWidget window;
    auto* home = new HomeView(editor, library, &window);
    window.resize(1000, 600);
    window.show();
    settle();
    ProjectRow* row = home->rows()[0];
    row->setHovering(true);
    settle();
    EXPECT_LE(row->geometry().right(), window.width());
    QToolButton* last = row->actionButton("Delete project");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisible());
    EXPECT_LE(last->mapTo(&window, QPoint(last->width(), 0)).x(), window.width());
    EXPECT_EQ(row->nameLabel()->text().toStdString(), std::string(120, 'W'));
}

// Every action of a project is reached from the keyboard: Tab goes from a
// row to its Reveal, Duplicate, Rename and Delete (shown while the focus is
// on the row or one of them) and on to the next row; Space acts. The list's
// scroller is no stop of its own.
TEST_F(ShellTest, TheKeyboardReachesEveryActionOfEveryProject) {
    library.projects = {project("First"), project("Second")};
    QWidget window;
    auto* home = new HomeView(editor, library, &window);
    window.resize(1000, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    const auto stops = brim::views::testing::tabStops(home->newProjectButton(), home);
    const std::vector<QString> actions{"Show in Finder", "Duplicate project", "Rename project", "Delete project"};
    std::vector<QWidget*> expected{home->newProjectButton(), home->openOtherButton()};
    for (ProjectRow* row : home->rows()) {
        expected.push_back(row);
        for (const QString& action : actions) expected.push_back(row->actionButton(action));
    }
    EXPECT_EQ(stops, expected);
    for (QWidget* stop : stops)
        EXPECT_FALSE(brim::views::testing::deadStop(stop)) << brim::views::testing::describe(stop).toStdString();

    // Away from a row its actions hide again; on one of them they show.
    home->newProjectButton()->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_FALSE(home->rows()[1]->actionsVisible());
    QToolButton* duplicate = home->rows()[1]->actionButton("Duplicate project");
    home->rows()[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(home->rows()[1], Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), duplicate);
    EXPECT_TRUE(home->rows()[1]->actionsVisible());
    QTest::keyClick(duplicate, Qt::Key_Space);
    settle();
    ASSERT_FALSE(library.calls.empty());
    EXPECT_EQ(library.calls.back(), "duplicate " + library.projects[1].url.absoluteString());
}

// The home screen's text is set in the pixel sizes of the type scale, and
// on a wide window the list keeps a readable width, centred, rather than
// stretching its rows to the far edge.
TEST_F(ShellTest, TheHomeScreenUsesTheTypeScaleAndBoundsItsRows) {
    library.projects = {project("Trip")};
    HomeView home(editor, library);
    home.resize(1920, 1050);
    home.show();
    settle();
    const std::set<int> scale{Tokens::Type::caption2, Tokens::Type::caption, Tokens::Type::body,
                              Tokens::Type::headline, Tokens::Type::rowTitle, Tokens::Type::brand};
    for (QLabel* label : home.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;  // icons
        EXPECT_TRUE(scale.contains(label->font().pixelSize()))
            << label->text().toStdString() << " at " << label->font().pixelSize() << " px";
    }
    ProjectRow* row = home.rows()[0];
    const QRect placed(row->mapTo(&home, QPoint(0, 0)), row->size());
    EXPECT_LE(row->width(), HomeView::projectListWidth);
    const QWidget* column = home.findChild<QWidget*>("ProjectsColumn");
    ASSERT_NE(column, nullptr);
    const int left = placed.left() - column->mapTo(&home, QPoint(0, 0)).x();
    const int right = column->width() - (left + placed.width());
    EXPECT_LE(std::abs(left - right), 12) << left << " " << right;  // the scroll bar's side aside
    home.resize(900, 700);
    settle();
    EXPECT_GE(row->width(), 900 - 328 - 1 - 2 * 12 - Tokens::Size::scrollBar);  // narrow: the rows fill it
}

// The window opens at its usual size only where the screen's free area
// holds it; on a smaller screen it fits the area, never below its minimum.
TEST(MainWindowSize, OpensWithinTheScreensFreeArea) {
    MainWindow window;
    ASSERT_NE(window.screen(), nullptr);
    const QSize room = window.screen()->availableGeometry().size();
    const QSize expected = QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight)
                               .boundedTo(room)
                               .expandedTo(QSize(MainWindow::kMinimumWidth, MainWindow::kMinimumHeight));
    EXPECT_EQ(window.size(), expected);
    // The test screen is smaller than the usual size, so this is the case
    // that used to open the window past the screen's edge.
    EXPECT_TRUE(room.width() < MainWindow::kDefaultWidth || room.height() < MainWindow::kDefaultHeight);
}

TEST(InlineNameField, FinishesExactlyOnce) {
    int commits = 0;
    int cancels = 0;
    QString committed;
    QWidget window;
    auto* other = new QPushButton("other", &window);
    other->setGeometry(200, 0, 80, 30);
    auto* field = new InlineNameField(
        "Name", [&](const QString& t) { ++commits, committed = t; }, [&] { ++cancels; }, &window);
    field->setGeometry(0, 0, 150, 20);
    window.resize(300, 100);
    window.show();
    settle();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(committed, "Name");

    // A press outside commits and still reaches its target; a press inside
    // does not commit.
    commits = 0;
    auto* second = new InlineNameField("B", [&](const QString&) { ++commits; }, [&] { ++cancels; }, &window);
    second->setGeometry(0, 40, 150, 20);
    second->show();
    settle();
    QSignalSpy clicked(other, &QPushButton::clicked);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(commits, 0);
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(clicked.count(), 1);

    // Escape cancels; destroyed before finishing calls nothing.
    auto* third = new InlineNameField("C", [&](const QString&) { ++commits; }, [&] { ++cancels; }, &window);
    third->show();
    settle();
    QTest::keyClick(third, Qt::Key_Escape);
    QTest::keyClick(third, Qt::Key_Return);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(commits, 1);
    auto* fourth = new InlineNameField("D", [&](const QString&) { ++commits; }, [&] { ++cancels; }, &window);
    fourth->show();
    settle();
    delete fourth;
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(cancels, 1);
}

TEST(EditableNumber, ClickEditsAndReturnCommitsOnlyANumberOnce) {
    std::vector<double> sets;
    QWidget window;
    auto* number = new EditableNumber([&](double v) { sets.push_back(v); }, 2, 48, &window);
    number->setValue(1.5);
    window.show();
    EXPECT_EQ(number->readOut(), QLocale().toString(1.5, 'f', 1));
    QTest::mouseClick(number, Qt::LeftButton);
    ASSERT_TRUE(number->editing());
    number->field()->setText(" 12.5 ");
    QTest::keyClick(number->field(), Qt::Key_Return);
    EXPECT_FALSE(number->editing());
    ASSERT_EQ(sets, std::vector<double>{12.5});
    for (const char* typed : {"nan", "inf", "", "abc"}) {
        number->beginEditing();
        number->field()->setText(typed);
        QTest::keyClick(number->field(), Qt::Key_Return);
    }
    EXPECT_EQ(sets.size(), 1u);
    // Leaving the field commits as Return does.
    number->beginEditing();
    number->field()->setText("7");
    number->commit();
    EXPECT_EQ(sets.back(), 7);
    EXPECT_EQ(sets.size(), 2u);
}

TEST(ResizeHandle, DragsChangeTheBoundSizeOnlyPastTheThreshold) {
    double width = 240;
    QWidget window;
    auto* handle = new ResizeHandle(
        ResizeHandle::Axis::horizontal, [&] { return width; }, [&](double v) { width = v; }, {170, 460}, false,
        &window);
    handle->setGeometry(100, 0, 6, 300);
    window.resize(600, 300);
    window.show();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 100));
    QTest::mouseMove(handle, QPoint(9, 100));
    EXPECT_EQ(width, 240);
    QTest::mouseMove(handle, QPoint(53, 100));
    EXPECT_EQ(width, 290);
    QTest::mouseMove(handle, QPoint(3, 100));
    EXPECT_EQ(width, 240);  // back to where it went down
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(3, 100));
    EXPECT_FALSE(handle->dragging());
}

// The menus: Select All edits the focused text field and leaves the timeline
// alone, else selects the clips; Export raises the counter; Open Recent
// lists the recent projects by their library folder and Clear Menu empties
// it and the stored list.
TEST_F(ShellTest, MenusEditTextWhenItHasFocusAndKeepTheRecentList) {
    QMainWindow window;
    auto* field = new QLineEdit("a name", &window);
    window.setCentralWidget(field);
    MenuCommands menus(window, editor, &library, [] {}, [] {});
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    settle();
    models::Rows rows;
    models::Track row;
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath("/m/a.mov");
    clip.duration = 2;
    row.clips.push_back(clip);
    rows.push_back(row);
    editor.currentProjectURL.set(models::Url::fromFilePath("/library/P/P.brimloft"));
    editor.onHome.set(false);
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.tracks = rows; });

    ASSERT_TRUE(textHasFocus());
    menus.action("Select All")->trigger();
    EXPECT_EQ(field->selectedText(), "a name");
    EXPECT_TRUE(editor.selectedClipIDs.get().empty());
    field->clearFocus();
    window.setFocus();
    settle();
    ASSERT_FALSE(textHasFocus());
    menus.action("Select All")->trigger();
    EXPECT_EQ(editor.selectedClipIDs.get().size(), 1u);

    menus.action("Export…")->trigger();
    EXPECT_EQ(editor.exportRequestToken.get(), 1);

    EXPECT_FALSE(menus.openRecentMenu()->isEnabled());
    settings.setStringList(platform::settings_keys::recentProjects, {"/library/Trip 2/T.brimloft"});
    editor.recentProjects.set({models::Url::fromFilePath("/library/Trip 2/T.brimloft"),
                               models::Url::fromFilePath("/elsewhere/Old Cut.brimloft")});
    menus.refreshRecent();
    ASSERT_TRUE(menus.openRecentMenu()->isEnabled());
    const auto items = menus.openRecentMenu()->actions();
    ASSERT_EQ(items.size(), 4);  // two projects, a divider, Clear Menu
    EXPECT_EQ(items[0]->text(), "Trip 2");
    EXPECT_EQ(items[1]->text(), "Old Cut");
    items[0]->trigger();
    EXPECT_EQ(library.calls.back(), "open " + models::Url::fromFilePath("/library/Trip 2/T.brimloft").absoluteString());
    items[3]->trigger();
    menus.refreshRecent();
    EXPECT_TRUE(editor.recentProjects.get().empty());
    EXPECT_FALSE(settings.stringList(platform::settings_keys::recentProjects));
    EXPECT_FALSE(menus.openRecentMenu()->isEnabled());
    EXPECT_TRUE(menus.openRecentMenu()->actions().isEmpty());
}

TEST(About, OneWindowShownAgainWhereItWas) {
    AboutWindow::show();
    QWidget* first = AboutWindow::window();
    ASSERT_NE(first, nullptr);
    first->move(40, 50);
    first->close();
    EXPECT_FALSE(first->isVisible());
    AboutWindow::show();
    EXPECT_EQ(AboutWindow::window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), QPoint(40, 50));
    EXPECT_EQ(first->size(), QSize(300, 260));
    first->close();
}

// The full-screen preview lies over the editor while it is asked for, and
// never over the home screen.
TEST_F(ShellTest, TheFullScreenPreviewCoversTheEditorOnly) {
    ContentView view(editor, &library, nullptr);
    view.resize(1200, 800);
    int made = 0;
    view.setPaneFactory(Pane::fullscreenPreview, [&](QWidget* parent) {
        ++made;
        return new QWidget(parent);
    });
    editor.isPreviewFullscreen.set(true);
    view.refresh();
    EXPECT_EQ(view.fullscreenPreview(), nullptr);  // home screen
    openEditor();
    view.refresh();
    ASSERT_NE(view.fullscreenPreview(), nullptr);
    EXPECT_EQ(view.fullscreenPreview()->geometry(), view.rect());
    view.refresh();
    EXPECT_EQ(made, 1);
    editor.isPreviewFullscreen.set(false);
    view.refresh();
    EXPECT_EQ(view.fullscreenPreview(), nullptr);
}

// Full screen covers the whole screen: the window takes it, its menu bar
// hidden (the menus' shortcuts still work), and gets back its place and its
// menu bar afterwards.
TEST_F(ShellTest, TheFullScreenPreviewCoversTheWholeScreenAndGivesTheWindowBack) {
    QMainWindow window;
    MenuCommands menus(window, editor, &library, [] {}, [] {});
    auto* view = new ContentView(editor, &library, nullptr);
    window.setCentralWidget(view);
    view->setPaneFactory(Pane::fullscreenPreview, [](QWidget* parent) { return new QWidget(parent); });
    window.setGeometry(60, 40, 640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    openEditor();
    view->refresh();
    settle();
    const QRect normal = window.geometry();
    ASSERT_TRUE(window.menuBar()->isVisible());

    editor.isPreviewFullscreen.set(true);
    view->refresh();
    settle();
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(window.menuBar()->isVisible());
    QWidget* cover = view->fullscreenPreview();
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(QRect(cover->mapToGlobal(QPoint(0, 0)), cover->size()), window.screen()->geometry());
    QTest::keyClick(window.windowHandle(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(editor.exportRequestToken.get(), 1);

    editor.isPreviewFullscreen.set(false);
    view->refresh();
    settle();
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(window.menuBar()->isVisible());
    EXPECT_EQ(window.geometry(), normal);
}
