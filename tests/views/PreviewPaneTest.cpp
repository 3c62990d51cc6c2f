// The preview pane, its strip, the player surface and the project title,
// offscreen over a fake player and an editor on a virtual main thread.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QPaintEvent>
#include <QToolButton>
#include <gtest/gtest.h>

#include "composition/GradePlan.h"
#include "editor/EditorViewModel.h"
#include "filters/BakedGrade.h"
#include "platform/Settings.h"
#include "playback/FakePlayer.h"
#include "support/Sync.h"
#include "views/kit/SegmentedPicker.h"
#include "views/preview/PlayerSurface.h"
#include "views/preview/PreviewPane.h"
#include "views/toolbar/ProjectTitleView.h"
#include "views/widgets/InlineNameField.h"
#include "PreviewFrames.h"

namespace brim::views::preview {
namespace {

using models::AspectRatio;
using models::PlatformOverlay;

// Drives the preview pane, its control strip, PlayerSurface and ProjectTitleView offscreen against
// a FakePlayer and an EditorViewModel whose background work runs on a WatchedScheduler. Each test
// builds its document with the fixture's rows helper outside the undo stack, shows a widget, and
// calls settle before checking pixels, labels or editor state. Frames enter through
// player.showFrame and player.advance, and the playhead through editor.clock. Background grading
// is awaited with scheduler.runUntil. settle pumps the event loop three times, so events posted
// while handling an earlier pass are handled too.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Builds a clip whose timeline length equals its source length, starting at start. The image flag
// switches the source path, the name and isImage for the stills-only case.
models::Clip clip(double start, double length, bool image = false) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath(image ? "/media/still.png" : "/media/clip.mov");
    c.name = image ? "still" : "clip";
    c.isImage = image;
    c.timelineStart = start;
    c.duration = length;
    c.sourceDuration = length;
    return c;
}

using testing::solidFrame;

// Wraps a BuiltComposition with only its duration set and returns the shared pointer as a
// PlayerItem.
playback::PlayerItem itemOf(double seconds) {
    auto built = std::make_shared<composition::BuiltComposition>();
    built->duration = seconds;
    return built;
}

// Each test gets a fresh scheduler, in-memory settings, fake player and editor. Declaration order
// matters because editor is initialised from the scheduler and settings declared before it.
class PreviewPaneTest : public ::testing::Test {
protected:
    brim::testing::WatchedScheduler scheduler;
    platform::InMemorySettings settings;
    playback::FakePlayer player;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};

    void SetUp() override {
        // The player is installed and onHome cleared before any test body runs, so every pane and
        // surface is built over an editor that already holds the player.
        editor.installPlayer(&player);
        editor.onHome.set(false);
    }
    void rows(std::vector<models::Clip> clips, std::vector<models::FilterClip> grades = {}) {
        // noUndo keeps this setup off the undo stack, so tests that count steps start from the
        // document as built. The whole track list and filter list are replaced, not appended to.
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
            models::Track row;
            row.kind = models::TrackKind::video;
            row.name = "Video";
            row.clips = std::move(clips);
            d.tracks = {row};
            d.filters = std::move(grades);
        });
    }
    // A grade segment of the mono preset covering length seconds from start.
    static models::FilterClip mono(double start, double length) {
        models::FilterClip f;
        f.presetID = "mono";
        f.timelineStart = start;
        f.duration = length;
        return f;
    }
};

// Samples the middle pixel, which lies inside the centred canvas for the pane sizes used here.
QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// A vertical canvas in a 700 × 600 pane is narrower than the pane, so x = 4 lands in the black
// beside it. showFrame(nullptr) must bring the centre back to black.
TEST_F(PreviewPaneTest, WithoutAFrameTheCanvasIsBlackAndAFrameIsDrawnOnIt) {
    PreviewPane pane(editor, player);
    pane.resize(700, 600);
    pane.show();
    settle();
    EXPECT_TRUE(pane.surface().isActive());
    EXPECT_EQ(centre(pane.canvas()->grab().toImage()), QColor(Qt::black));
    player.showFrame(solidFrame(QColor(200, 40, 30)));
    const QImage drawn = pane.canvas()->grab().toImage();
    EXPECT_EQ(centre(drawn), QColor(200, 40, 30));
    // Outside the canvas rectangle the area stays black.
    EXPECT_EQ(drawn.pixelColor(4, drawn.height() / 2), QColor(Qt::black));
    player.showFrame(nullptr);
    EXPECT_EQ(centre(pane.canvas()->grab().toImage()), QColor(Qt::black)) << "a removed frame draws black again";
}

// Notes what a widget repaints.
class PaintWatch : public QObject {
public:
    // Parented to the watched widget, so it is destroyed with it.
    explicit PaintWatch(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;
    void clear() {
        painted = {};
        paints = 0;
    }

protected:
    // Returning false lets every event through unchanged. Each Paint event adds its region and
    // counts one paint.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// A title runs from 0 to 2.2 s over a 10 s clip. The loudness meter is found by object name so
// that its paints can be counted apart from the canvas.
TEST_F(PreviewPaneTest, PlayingRepaintsOnlyTheCanvasStackUnlessASelectedTitleMayDrawBeyondIt) {
    rows({clip(0, 10)});
    models::TextOverlay title;
    title.text = "Title";
    title.start = 0;
    title.end = 2.2;
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.textOverlays.push_back(title); });
    PreviewPane pane(editor, player);
    pane.resize(900, 600);
    pane.show();
    settle();
    QWidget* meter = pane.canvas()->findChild<QWidget*>("LoudnessMeter");
    ASSERT_NE(meter, nullptr);
    PaintWatch canvas(pane.canvas()), corner(meter);
    const QRect stack = pane.canvas()->stackRect();
    ASSERT_FALSE(stack.isEmpty());
    // stackRect is the picture's rectangle within the 900 × 600 area and is narrow for a vertical
    // aspect. A paint confined to it is therefore clearly smaller than the whole canvas.
    EXPECT_LT(stack.width(), pane.canvas()->width() / 2) << "a vertical canvas in a wide area";

    // New frames and playhead moves: the stack alone; the meter, whose bar
    // stays, is left alone.
    for (double t : {0.5, 1.0, 1.5}) {
        player.showFrame(solidFrame(QColor(200, 40, 30)));
        editor.clock.time.set(t);
        settle();
    }
    // Every playback paint must fall inside the stack and none may reach the meter. The last
    // frame's colour must still show 20 pixels above the stack's bottom.
    EXPECT_GT(canvas.paints, 0);
    EXPECT_TRUE(stack.contains(canvas.painted.boundingRect())) << "painted " << canvas.painted.boundingRect().width();
    EXPECT_EQ(corner.paints, 0);
    EXPECT_EQ(pane.canvas()->grab().toImage().pixelColor(stack.center().x(), stack.bottom() - 20),
              QColor(200, 40, 30));

    // A selected title's box may reach beyond the canvas: the whole area,
    // and once more when the title's time is over, so its box goes.
    editor.selectText(title.id, false);
    // With the title selected, times 2.0 and 2.5 repaint the whole area. 2.5 is already past the
    // title's end at 2.2, so that repaint removes its box, and by 3.0 only the stack repaints.
    settle();
    for (auto [t, whole] : std::vector<std::pair<double, bool>>{{2.0, true}, {2.5, true}, {3.0, false}}) {
        canvas.clear();
        editor.clock.time.set(t);
        settle();
        if (whole)
            EXPECT_EQ(canvas.painted.boundingRect(), pane.canvas()->rect()) << t;
        else
            EXPECT_TRUE(stack.contains(canvas.painted.boundingRect())) << t;
    }
}

// Two surfaces share one player and clock. The one activated last takes the player's frame
// handler, and deactivating the other afterwards must not take it away.
TEST_F(PreviewPaneTest, GoingInactiveReleasesTheHandlerAndObserverAndAnotherSurfaceKeepsTheHandler) {
    PlayerSurface a(player, &editor.clock, scheduler);
    PlayerSurface b(player, &editor.clock, scheduler);
    int drawsA = 0, drawsB = 0;
    a.onRedraw = [&] { ++drawsA; };
    b.onRedraw = [&] { ++drawsB; };
    player.replaceCurrentItem(itemOf(10));
    player.setRate(1);

    // Active and playing at rate 1, advancing the player by 0.5 s writes 0.5 into the clock.
    a.setActive(true);
    player.advance(0.5);
    EXPECT_DOUBLE_EQ(editor.clock.time.get(), 0.5) << "while playing the surface moves the playhead";
    b.setActive(true);
    a.setActive(false);
    drawsA = drawsB = 0;
    player.showFrame(solidFrame(Qt::red));
    EXPECT_EQ(drawsA, 0);
    EXPECT_EQ(drawsB, 1) << "the surface that took the handler over keeps it";

    // With neither surface active, the player moving on to 1.0 s and a new frame reach nothing.
    b.setActive(false);
    player.advance(0.5);
    EXPECT_DOUBLE_EQ(editor.clock.time.get(), 0.5) << "no active surface: nothing writes the playhead";
    player.showFrame(solidFrame(Qt::blue));
    EXPECT_EQ(drawsB, 1);

    // Reactivating a redraws the pending frame once and writes the player's 1.0 s into the clock.
    a.setActive(true);
    EXPECT_EQ(drawsA, 1) << "reactivation redraws once";
    EXPECT_DOUBLE_EQ(editor.clock.time.get(), 1.0) << "and catches the playhead up";
    // At rate 0 a playhead set by hand to 0.2 survives further player advances.
    player.setRate(0);
    editor.clock.time.set(0.2);
    player.advance(0.5);
    EXPECT_DOUBLE_EQ(editor.clock.time.get(), 0.2) << "paused, the playhead is never written";
}

// An empty timeline has duration 0 and a disabled full-screen button, so a click does nothing.
// Later, 3.45 shows as 03.4, so tenths are not rounded up.
TEST_F(PreviewPaneTest, AnEmptyTimelineReadsZeroAndCannotGoFullScreen) {
    PreviewPane pane(editor, player);
    pane.resize(800, 600);
    pane.show();
    settle();
    EXPECT_EQ(pane.strip()->timecodeLabel()->text(), "00:00.0 / 00:00.0");
    QToolButton* full = pane.strip()->transport()->fullScreen();
    EXPECT_FALSE(full->isEnabled());
    full->click();
    EXPECT_FALSE(editor.isPreviewFullscreen.get());

    rows({clip(0, 12)});
    settle();
    editor.clock.time.set(3.45);
    EXPECT_EQ(pane.strip()->timecodeLabel()->text(), "00:03.4 / 00:12.0") << "the timecode follows the playhead";
    EXPECT_TRUE(full->isEnabled());
    full->click();
    EXPECT_TRUE(editor.isPreviewFullscreen.get());
    settle();
    // Entering full screen deactivates the pane's own surface.
    EXPECT_FALSE(pane.surface().isActive()) << "the full-screen preview drives the playhead meanwhile";
}

// The item's 4 s matches the clip. The play button's text changes only after settle.
TEST_F(PreviewPaneTest, TheTransportPlaysPausesAndSteps) {
    rows({clip(0, 4)});
    player.replaceCurrentItem(itemOf(4));
    PreviewPane pane(editor, player);
    pane.show();
    settle();
    TransportControls* transport = pane.strip()->transport();
    transport->playPause()->click();
    EXPECT_TRUE(editor.isPlaying.get());
    EXPECT_EQ(player.rate(), 1);
    settle();
    EXPECT_EQ(transport->playPause()->text(), "Pause");
    // A step pauses and moves by 1/30 s. Two steps back from 1/30 stop at 0 instead of going
    // negative.
    transport->nextFrame()->click();
    EXPECT_FALSE(editor.isPlaying.get()) << "a step pauses first";
    EXPECT_NEAR(editor.clock.time.get(), 1.0 / 30, 1e-9);
    transport->previousFrame()->click();
    transport->previousFrame()->click();
    EXPECT_EQ(editor.clock.time.get(), 0);
    settle();
    EXPECT_EQ(transport->playPause()->text(), "Play");
}

// steps holds the undo stack size, so the platform and aspect changes can be counted against it.
TEST_F(PreviewPaneTest, AnAspectOtherThanVerticalDropsThePlatformInOneStep) {
    rows({clip(0, 4)});
    PreviewPane pane(editor, player);
    pane.resize(800, 600);
    pane.show();
    settle();
    ControlStrip* strip = pane.strip();
    const std::size_t steps = editor.undoStack().size();
    QComboBox* platform = strip->platformPicker();
    emit platform->activated(platform->findText("TikTok"));
    EXPECT_EQ(editor.platform.get(), PlatformOverlay::tiktok);
    EXPECT_EQ(editor.undoStack().size(), steps) << "a platform choice records no step";

    // Picking landscape sets the aspect and resets the platform to none in a single undo step. The
    // platform picker then shows None, is disabled at 0.4 opacity, and the canvas becomes 1920 ×
    // 1080.
    strip->aspectPicker()->pick(static_cast<int>(AspectRatio::landscape));
    settle();
    EXPECT_EQ(editor.aspect.get(), AspectRatio::landscape);
    EXPECT_EQ(editor.platform.get(), PlatformOverlay::none);
    EXPECT_EQ(editor.undoStack().size(), steps + 1);
    EXPECT_EQ(platform->currentText(), "None");
    EXPECT_FALSE(platform->isEnabled());
    EXPECT_DOUBLE_EQ(strip->platformOpacity(), 0.4);
    EXPECT_EQ(pane.canvas()->canvasPixels(), QSizeF(1920, 1080));

    // One undo restores both the vertical aspect and the earlier platform, and the picker is
    // enabled at full opacity again.
    editor.undo();
    settle();
    EXPECT_EQ(editor.aspect.get(), AspectRatio::vertical);
    EXPECT_EQ(editor.platform.get(), PlatformOverlay::tiktok);
    EXPECT_EQ(platform->currentText(), "TikTok");
    EXPECT_TRUE(platform->isEnabled());
    EXPECT_DOUBLE_EQ(strip->platformOpacity(), 1.0);
    EXPECT_EQ(strip->aspectPicker()->current(), static_cast<int>(AspectRatio::vertical));
}

// At 800 wide the strip keeps one row. Twenty extra zoom-in clicks clamp the label at 400%, and
// reset returns the zoom to 1.
TEST_F(PreviewPaneTest, TheZoomButtonsStepAndTheStripFoldsBelow640) {
    PreviewPane pane(editor, player);
    pane.resize(800, 600);
    pane.show();
    settle();
    ControlStrip* strip = pane.strip();
    EXPECT_TRUE(strip->oneRow());
    EXPECT_EQ(strip->zoomReset()->text(), "100%");
    strip->zoomIn()->click();
    EXPECT_DOUBLE_EQ(pane.zoom().settled, 1.25);
    EXPECT_EQ(strip->zoomReset()->text(), "125%");
    for (int i = 0; i < 20; ++i) strip->zoomIn()->click();
    EXPECT_EQ(strip->zoomReset()->text(), "400%");
    strip->zoomReset()->click();
    EXPECT_EQ(pane.zoom().settled, 1);

    const int oneRowHeight = strip->sizeHint().height();
    // At 639 wide the strip folds into two taller rows, and 640 brings back one row, matching
    // stripUsesOneRow.
    pane.resize(639, 600);
    settle();
    EXPECT_FALSE(strip->oneRow());
    EXPECT_GT(strip->sizeHint().height(), oneRowHeight) << "two rows";
    EXPECT_EQ(strip->rows(), 2);
    pane.resize(640, 600);
    settle();
    EXPECT_TRUE(strip->oneRow());

    // Squeezed by the window below the second row's width, the pickers
    // move to a third row instead of being cut off.
    QWidget holder;
    // A strip squeezed to 420 × 110 in its own holder lays out three rows, and its aspect picker
    // must stay within the strip's width.
    auto* narrow = new ControlStrip(editor, &holder);
    narrow->setGeometry(0, 0, 420, 110);
    holder.resize(420, 110);
    holder.show();
    settle();
    EXPECT_EQ(narrow->rows(), 3);
    const QRect aspect(narrow->aspectPicker()->mapTo(narrow, QPoint(0, 0)), narrow->aspectPicker()->size());
    EXPECT_LE(aspect.right(), narrow->width());
    EXPECT_GE(aspect.left(), 0);
}

// The meter is visible only when its height hint plus 20 fits the canvas area. Pane heights of
// 600, 200 and 600 hide it and then restore it.
TEST_F(PreviewPaneTest, TheMeterShowsWholeOrNotAtAll) {
    // A tall timeline squeezes the pane: a card cut at the area's bottom
    // would hide its Even out button, so it goes until it fits again.
    PreviewPane pane(editor, player);
    pane.resize(900, 600);
    pane.show();
    settle();
    QWidget* meter = pane.canvas()->findChild<QWidget*>("LoudnessMeter");
    ASSERT_NE(meter, nullptr);
    for (int height : {600, 200, 600}) {
        pane.resize(900, height);
        settle();
        const QRect area = pane.canvas()->rect();
        const bool fits = meter->sizeHint().height() + 20 <= area.height();
        EXPECT_EQ(meter->isVisible(), fits) << height;
        if (meter->isVisible()) {
            EXPECT_TRUE(area.contains(meter->geometry())) << height;
        }
    }
    EXPECT_TRUE(meter->isVisible()) << "back once the pane is tall again";
}

// Point (5, 5) is black area beside the vertical canvas. A single click clears the clip selection
// but keeps zoom 2, and a double click resets both the zoom and its label.
TEST_F(PreviewPaneTest, AClickOnTheBlackDeselectsAndADoubleClickResetsTheZoom) {
    rows({clip(0, 4)});
    PreviewPane pane(editor, player);
    pane.resize(800, 600);
    pane.show();
    settle();
    editor.selectedClipIDs.set({editor.tracks.get()[0].clips[0].id});
    pane.setZoom(Zoom{2, 1});
    QTest::mouseClick(pane.canvas(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(editor.selectedClipIDs.get().empty());
    EXPECT_EQ(pane.zoom().settled, 2) << "a single click keeps the zoom";
    QTest::mouseDClick(pane.canvas(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(pane.zoom().settled, 1);
    EXPECT_EQ(pane.strip()->zoomReset()->text(), "100%");
}

// A clip is graded by mono over 0–4 s, so at time 0 the surface has a grade key. runUntil steps
// the scheduler until grading starts, and then until the shown frame's channels become equal.
TEST_F(PreviewPaneTest, FootageIsGradedOffTheMainThreadAndAnImagesOnlyTimelineIsNot) {
    rows({clip(0, 4)}, {mono(0, 4)});
    PlayerSurface surface(player, &editor.clock, scheduler, editorGrade(editor));
    surface.setActive(true);
    EXPECT_TRUE(surface.gradeKey());
    ASSERT_TRUE(scheduler.runUntil([&] { return surface.grading(); }));
    player.showFrame(solidFrame(QColor(220, 30, 30)));
    ASSERT_TRUE(scheduler.runUntil([&] {
        const QImage shown = surface.shownImage();
        return !shown.isNull() && centre(shown).red() == centre(shown).green();
    }));
    EXPECT_EQ(centre(surface.shownImage()).green(), centre(surface.shownImage()).blue()) << "mono greys the frame";

    // Past the segment the key turns absent: the frame shows as it is.
    editor.clock.time.set(5);
    // Time 5 is past the mono segment, so the key and the grading go at once and the raw red frame
    // shows.
    EXPECT_FALSE(surface.gradeKey());
    EXPECT_FALSE(surface.grading());
    EXPECT_EQ(centre(surface.shownImage()), QColor(220, 30, 30));

    // Stills only: the export grades nothing, nor does the preview.
    editor.clock.time.set(1);
    // With only a still on the track, the editor still reports a preview key at 1 s, but
    // editorGrade reports none. After a tick the surface shows the frame ungraded.
    rows({clip(0, 4, true)}, {mono(0, 4)});
    EXPECT_TRUE(editor.previewFilterKey(1)) << "the editor has a grade there";
    EXPECT_FALSE(editorGrade(editor).key(1));
    surface.tick();
    EXPECT_FALSE(surface.grading());
    EXPECT_EQ(centre(surface.shownImage()), QColor(220, 30, 30));
}

// Paused, every change of the grade at the playhead shows at once (no frame
// step, no tick), as the export grades that frame: adding a preset, its
// strength, a trim or move off the playhead and back, removing it, undo and
// redo, and a preset tried from the library.
TEST_F(PreviewPaneTest, ThePausedPictureFollowsEveryGradeEditAsTheExportGradesIt) {
    // One fixed frame is shown paused at 2 s, so each edit can appear only through regrading that
    // frame.
    rows({clip(0, 8)});
    player.replaceCurrentItem(itemOf(8));
    const playback::FramePtr frame = solidFrame(QColor(200, 120, 60));
    player.showFrame(frame);
    editor.clock.time.set(2);
    PlayerSurface surface(player, &editor.clock, scheduler, editorGrade(editor));
    surface.setActive(true);
    // The export's grade of that frame, from the document as it is (or with
    // `trial` as a segment of its own over the playhead).
    auto exported = [&](std::optional<models::FilterClip> trial = std::nullopt) {
        // The expected colour grades a copy of the frame in place with GradePlan's stack at 2 s. A
        // trial replaces every filter segment with itself.
        models::Document document = editor.document();
        if (trial) document.filters = models::CowList<models::FilterClip>{*trial};
        const auto stack = composition::GradePlan::of(document).stackAt(2);
        QImage out = frameImage(*frame).copy();
        if (!stack.empty())
            filters::BakedGrade::fromStack(stack).apply(out.constBits(), static_cast<std::size_t>(out.bytesPerLine()),
                                                        out.bits(), static_cast<std::size_t>(out.bytesPerLine()),
                                                        out.width(), out.height());
        return centre(out);
    };
    const QColor plain(200, 120, 60);
    // Steps the scheduler until the surface holds its latest frame with the wanted centre colour.
    auto shows = [&](QColor want) {
        return scheduler.runUntil(
            [&] { return surface.showsLatestFrame() && centre(surface.shownImage()) == want; });
    };
    ASSERT_TRUE(shows(plain));

    // addFilter selects the new segment, whose id the later edits use. Each expected colour is
    // checked to differ from the previous one, so a picture left over from the last edit cannot
    // pass.
    editor.addFilter("vivid", 1.0);
    const auto id = *editor.selectedFilterID.get();
    const QColor full = exported();
    ASSERT_NE(full, plain);
    EXPECT_TRUE(shows(full)) << "added";
    editor.setFilterStrength(id, 0.3);
    const QColor weak = exported();
    ASSERT_NE(weak, full);
    EXPECT_TRUE(shows(weak)) << "strength";
    editor.undo();
    EXPECT_TRUE(shows(full)) << "strength undone";
    editor.redo();
    EXPECT_TRUE(shows(weak)) << "strength redone";
    // A leading trim to 3 s or a move to 5 s leaves the playhead at 2 s outside the segment, so
    // the plain frame must show.
    editor.trimFilter(id, editor::EditorViewModel::Edge::leading, 3, 0);
    EXPECT_TRUE(shows(plain)) << "trimmed off the playhead";
    editor.undo();
    EXPECT_TRUE(shows(weak)) << "trim undone";
    editor.moveFilter(id, 5, 0);
    EXPECT_TRUE(shows(plain)) << "moved off the playhead";
    editor.undo();
    EXPECT_TRUE(shows(weak)) << "move undone";
    editor.deleteFilter(id);
    EXPECT_TRUE(shows(plain)) << "removed";
    editor.undo();
    EXPECT_TRUE(shows(weak)) << "removal undone";

    // A preset tried from the library replaces the segments while it lasts.
    editor.previewFilterStrength.set(0.6);
    // The strength is set before the preset id, so the trial begins at 0.6. It is expected to
    // match an 8 s mono segment at 0.6, and clearing the id brings back the weak grade.
    editor.previewFilterID.set(std::string("mono"));
    models::FilterClip tried;
    tried.presetID = "mono";
    tried.duration = 8;
    tried.strength = 0.6;
    EXPECT_TRUE(shows(exported(tried))) << "tried";
    editor.previewFilterID.set(std::nullopt);
    EXPECT_TRUE(shows(weak)) << "trial over";
}

// Gives every title test a project named Trip, set without an undo step.
class ProjectTitleTest : public PreviewPaneTest {
protected:
    void SetUp() override {
        PreviewPaneTest::SetUp();
        editor.edit(editor::EditorViewModel::noUndo, [](editor::EditorDocument& d) { d.projectName = "Trip"; });
    }
};

// A blank entry confirmed with Return ends editing and keeps Trip, and Escape drops typed text.
// Padded text confirmed with Return is stored trimmed as one undo step, and the label follows
// after settle.
TEST_F(ProjectTitleTest, ReturnRenamesBlanksAndEscapeKeepTheName) {
    QWidget window;
    auto* title = new ProjectTitleView(editor, 220, 18, &window);
    window.show();
    settle();
    EXPECT_EQ(title->nameLabel()->text(), "Trip");

    QTest::mouseClick(title, Qt::LeftButton);
    ASSERT_TRUE(title->editing());
    settle();
    title->field()->setText("   ");
    QTest::keyClick(title->field(), Qt::Key_Return);
    EXPECT_FALSE(title->editing());
    EXPECT_EQ(editor.projectName.get(), "Trip") << "a blank name is refused";

    title->startEditing();
    settle();
    title->field()->setText("Beach day");
    QTest::keyClick(title->field(), Qt::Key_Escape);
    EXPECT_FALSE(title->editing());
    EXPECT_EQ(editor.projectName.get(), "Trip") << "Escape drops the typed text";

    const std::size_t steps = editor.undoStack().size();
    title->startEditing();
    settle();
    title->field()->setText("  Beach day ");
    QTest::keyClick(title->field(), Qt::Key_Return);
    EXPECT_EQ(editor.projectName.get(), "Beach day");
    EXPECT_EQ(editor.undoStack().size(), steps + 1);
    settle();
    EXPECT_EQ(title->nameLabel()->text(), "Beach day");
}

// While playing, a click on the title starts editing without pausing. A click on another widget
// ends editing and commits the typed name.
TEST_F(ProjectTitleTest, ClickingTheTitleNeverPausesAndAClickElsewhereCommits) {
    rows({clip(0, 4)});
    player.replaceCurrentItem(itemOf(4));
    QWidget window;
    window.resize(400, 100);
    auto* title = new ProjectTitleView(editor, 220, 18, &window);
    auto* elsewhere = new QWidget(&window);
    elsewhere->setGeometry(0, 50, 400, 50);
    window.show();
    settle();
    editor.togglePlay();
    ASSERT_TRUE(editor.isPlaying.get());
    QTest::mouseClick(title, Qt::LeftButton);
    settle();
    EXPECT_TRUE(editor.isPlaying.get());
    EXPECT_EQ(player.rate(), 1);
    ASSERT_TRUE(title->editing());
    title->field()->setText("Dunes");
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(title->editing());
    EXPECT_EQ(editor.projectName.get(), "Dunes");
}

}  // namespace
}  // namespace brim::views::preview
