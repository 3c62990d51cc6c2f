// Faults of the shell a user saw, each pinned by what they saw: colours and
// sizes off the design, a title cut mid-letter, a confirmation whose Return
// deleted, alerts in the wrong place and with the wrong sign, a preview row
// crushed by the timeline, a preview frame of the wrong shape.
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/home/HomeView.h"
#include "views/home/HomeWidgets.h"
#include "views/toolbar/Toolbar.h"
#include "views/window/ContentView.h"
#include "views/window/Placeholder.h"
#include "views/preview/PreviewCanvas.h"
#include "views/preview/PreviewPane.h"
#include "playback/FakePlayer.h"

#include "ShellFixture.h"

namespace brim::views {
namespace {

using shelltest::project;
using shelltest::settle;

class ShellFaults : public shelltest::ShellTest {};

// The projects column is surface from its header to its bottom, with rows
// or without, as the empty state is.
TEST_F(ShellFaults, TheProjectsColumnIsSurfaceWithProjectsToo) {
    for (const bool withProjects : {false, true}) {
        SCOPED_TRACE(withProjects);
        library.projects.clear();
        if (withProjects) library.projects = {project("One"), project("Two")};
        HomeView home(editor, library);
        home.resize(1100, 720);
        home.show();
        settle();
        const QImage shot = home.grab().toImage();
        // Below the rows, and between them, right of the brand column.
        for (const QPoint at : {QPoint(700, 690), QPoint(1090, 400), QPoint(700, 300)})
            EXPECT_EQ(shot.pixelColor(at).name(), Theme::surface().name()) << at.x() << "," << at.y();
    }
}

TEST_F(ShellFaults, TheBrandTitleIsTwentyNinePixelsAtWeightEightHundred) {
    HomeView home(editor, library);
    auto* title = home.findChild<QLabel*>("BrandTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().pixelSize(), 29);
    EXPECT_EQ(title->font().weight(), QFont::ExtraBold);
    EXPECT_EQ(QFontInfo(title->font()).pixelSize(), 29);
}

TEST_F(ShellFaults, ALongTitleEndsInAnEllipsisWithTheWholeNameInItsTooltip) {
    ContentView view(editor, &library, nullptr);
    openEditor();
    const std::string longName = "A very long project name that keeps going well past the title slot";
    editor.edit(std::nullopt, [&](editor::EditorDocument& d) { d.projectName = longName; });
    view.refresh();
    QLabel* title = view.editorLayout()->toolbar()->titleLabel();
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
    EXPECT_EQ(title->toolTip(), QString::fromStdString(longName));

    editor.edit(std::nullopt, [](editor::EditorDocument& d) { d.projectName = "Trip"; });
    view.editorLayout()->toolbar()->refresh();
    EXPECT_EQ(title->text(), "Trip");
    EXPECT_TRUE(title->toolTip().isEmpty());
}

// Return and Escape answer Cancel: moving a project to the Trash takes a
// click on the button itself. A move that fails says so and keeps the row.
TEST_F(ShellFaults, TheTrashQuestionDefaultsToCancelAndAFailureIsReported) {
    library.projects = {project("Keep")};
    QWidget window;
    auto* home = new HomeView(editor, library, &window);
    window.show();
    home->rows()[0]->actionButton("Delete project")->click();
    QMessageBox* question = home->trashConfirmation();
    ASSERT_NE(question, nullptr);
    ASSERT_NE(question->defaultButton(), nullptr);
    EXPECT_EQ(question->defaultButton()->text(), "Cancel");
    QTest::keyClick(question, Qt::Key_Return);
    settle();
    EXPECT_TRUE(library.calls.empty());
    EXPECT_EQ(home->rows().size(), 1u);

    library.trashFailure = "the disk is read-only";
    home->rows()[0]->actionButton("Delete project")->click();
    for (auto* b : home->trashConfirmation()->buttons())
        if (b->text() == "Move to Trash") b->click();
    settle();
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(home->rows().size(), 1u);
    EXPECT_EQ(editor.errorMessage.get(),
              std::optional<std::string>("Could not move \u201CKeep\u201D to the Trash: the disk is read-only."));
}

// An alert raised before the window is in place (as at launch) shows in the
// middle of the window once it is, with a warning sign, not the
// application's icon.
TEST_F(ShellFaults, AnErrorAlertIsCentredOverItsWindowWithAWarningSign) {
    QMainWindow window;
    auto* view = new ContentView(editor, &library, nullptr);
    window.setCentralWidget(view);
    editor.errorMessage.set("Could not open project: broken");
    view->refresh();
    QMessageBox* alert = view->errorAlert();
    ASSERT_NE(alert, nullptr);
    // Within the offscreen screen (800 × 600), which the alert is kept on.
    window.setGeometry(40, 30, 720, 520);
    window.show();
    settle();
    ASSERT_TRUE(alert->isVisible());
    const QPoint off = alert->frameGeometry().center() - window.frameGeometry().center();
    EXPECT_LE(std::abs(off.x()), 2) << off.x();
    EXPECT_LE(std::abs(off.y()), 2) << off.y();
    window.move(20, 50);  // the window placed again: the alert follows
    settle();
    const QPoint moved = alert->frameGeometry().center() - window.frameGeometry().center();
    EXPECT_LE(std::abs(moved.x()) + std::abs(moved.y()), 4);

    const qreal dpr = alert->devicePixelRatioF();
    const QImage glyph = alert->iconPixmap().toImage();
    EXPECT_EQ(glyph, Icons::pixmap("exclamationmark.triangle.fill", 44, Tokens::Named::orange(), dpr).toImage());
    EXPECT_NE(glyph, Icons::applicationIcon(48, dpr).toImage());
}

// At the window's smallest size a timeline asked to be 620 high gives way:
// the media and preview row keeps 200; in a tall window it gets its 620.
TEST_F(ShellFaults, TheTimelineNeverCrushesThePaneRow) {
    ContentView view(editor, &library, nullptr);
    view.setTimelineHeight(620);
    openEditor();
    view.refresh();
    view.resize(1100, 720);
    view.show();
    settle();
    QWidget* preview = view.editorLayout()->pane(Pane::preview);
    QWidget* timeline = view.editorLayout()->pane(Pane::timeline);
    EXPECT_GE(preview->height(), 200);
    EXPECT_GE(timeline->height(), 150);
    EXPECT_EQ(view.timelineHeight(), 620);  // what the handle asked for is kept
    view.resize(1100, 1400);
    settle();
    EXPECT_EQ(timeline->height(), 620);
    EXPECT_GE(preview->height(), 200);

    EXPECT_EQ(shownTimelineHeight(620, 477 + 200), 477);
    EXPECT_EQ(shownTimelineHeight(300, 900), 300);
    EXPECT_EQ(shownTimelineHeight(300, 150), 0);
}

// At 1280 × 720, the smallest common window, the preview's picture keeps at
// least 45 % of the window's height with the side panel open: the timeline
// gives way from its first 300 points (the pane row keeps its default share)
// down to no less than its handle's lower bound. A window with room keeps
// the 300, and a height the user set with the handle holds.
TEST_F(ShellFaults, AShortWindowKeepsThePreviewLarge) {
    playback::FakePlayer player;
    editor.installPlayer(&player);
    const std::shared_ptr<void> uninstall(nullptr, [&](void*) { editor.installPlayer(nullptr); });
    QMainWindow window;
    auto* view = new ContentView(editor, &library, nullptr);
    view->setPaneFactory(Pane::preview, [&](QWidget* parent) -> QWidget* {
        return new preview::PreviewPane(editor, player, {}, parent);
    });
    window.setCentralWidget(view);
    openEditor();
    view->refresh();
    view->setRightPanel(RightPanel::inspector);
    window.resize(1280, 720);
    window.show();
    settle();
    auto* pane = dynamic_cast<preview::PreviewPane*>(view->editorLayout()->pane(Pane::preview));
    ASSERT_NE(pane, nullptr);
    QWidget* timeline = view->editorLayout()->pane(Pane::timeline);
    const auto pictureHeight = [&] { return pane->canvas()->geometryNow().rect().height(); };
    EXPECT_GE(pictureHeight(), 0.45 * window.height()) << pictureHeight();
    EXPECT_LT(timeline->height(), 300);
    EXPECT_GE(timeline->height(), timelineHeightRange.lower);
    EXPECT_EQ(view->timelineHeight(), 300);  // what the handle starts from is unchanged

    window.resize(1600, 1000);
    settle();
    EXPECT_EQ(timeline->height(), 300);

    window.resize(1280, 720);
    view->setTimelineHeight(300);  // as the handle sets it
    settle();
    EXPECT_EQ(timeline->height(), 300);
}

TEST(ShellLayout, TheTimelineGivesWayToThePaneRowsShareOnlyUntilItsHandleIsUsed) {
    struct Case {
        double wanted, room;
        bool setByHandle;
        double shown;
    };
    const Case cases[] = {
        {300, 652, false, 652 * 0.4},  // a short window: the row keeps 60 %
        {300, 1000, false, 300},       // room enough: the height asked for
        {300, 300, false, 100},        // tiny: the row's 200 first, as always
        {300, 360, false, 150},        // the share would go below the handle's lower bound
        {120, 420, false, 120},        // never more than asked
        {300, 652, true, 300},         // set by the handle: only the 200 minimum
        {620, 677, true, 477},
        {300, 150, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(shownTimelineHeight(c.wanted, c.room, c.setByHandle), c.shown)
            << c.wanted << " in " << c.room << (c.setByHandle ? " by handle" : "");
}

TEST_F(ShellFaults, ThePreviewFrameFollowsTheProjectsAspect) {
    ContentView view(editor, &library, nullptr);
    openEditor();
    view.refresh();
    auto* preview = dynamic_cast<Placeholder*>(view.editorLayout()->pane(Pane::preview));
    ASSERT_NE(preview, nullptr);
    EXPECT_DOUBLE_EQ(preview->canvasAspect(), 9.0 / 16.0);
    for (const auto& [aspect, ratio] : {std::pair{models::AspectRatio::landscape, 16.0 / 9.0},
                                        std::pair{models::AspectRatio::square, 1.0},
                                        std::pair{models::AspectRatio::vertical, 9.0 / 16.0}}) {
        editor.edit(std::nullopt, [aspect = aspect](editor::EditorDocument& d) { d.aspect = aspect; });
        view.refresh();
        EXPECT_DOUBLE_EQ(preview->canvasAspect(), ratio);
    }
}

}  // namespace
}  // namespace brim::views
