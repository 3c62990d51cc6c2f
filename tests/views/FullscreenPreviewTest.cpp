// The full-screen preview: its chrome's show-and-hide on a virtual clock,
// its arithmetic, and the view over a fake player and a real editor.
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "playback/FakePlayer.h"
#include "views/preview/ChromeVisibility.h"
#include "views/preview/FullscreenPreview.h"
#include "views/preview/PreviewPane.h"
#include "views/preview/TextLayer.h"
#include "views/Style.h"
#include "views/window/ContentView.h"

namespace brim::views::preview {
namespace {

// Several passes, because handling one event can post more.
void settleEvents() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Collects Qt's painter warnings while it lives.
class PainterWarnings {
public:
    // Keeps the previous handler so the destructor can restore it.
    PainterWarnings() { previous_ = qInstallMessageHandler(&PainterWarnings::handle); }
    ~PainterWarnings() { qInstallMessageHandler(previous_); }
    // A function-local static, because the static handler has no instance to write to; messages
    // outlive each collector, so tests clear them first.
    static std::vector<std::string>& seen() {
        static std::vector<std::string> messages;
        return messages;
    }

private:
    // Keeps only messages that mention a painter or a paint device.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QStringLiteral("QPainter")) || message.contains(QStringLiteral("paint device")))
            seen().push_back(message.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

// The trace: activity at 0 arms a hide for 2.5; at 2.4 new activity rearms it for 4.9; 4.8 is
// still shown and 5.0 is hidden. Only real changes are reported, hence false then true.
TEST(ChromeVisibility, HidesAfterTwoAndAHalfSecondsOfQuietActivityRestartsAndAHoldBlocks) {
    platform::VirtualScheduler clock;
    ChromeVisibility chrome(clock);
    std::vector<bool> changes;
    chrome.onChange = [&](bool shown) { changes.push_back(shown); };
    EXPECT_TRUE(chrome.shown());
    chrome.activity();  // the overlay comes up
    clock.advance(2.4);
    EXPECT_TRUE(chrome.shown());
    chrome.activity();  // the pointer moves: 2.5 s from now
    clock.advance(2.4);
    EXPECT_TRUE(chrome.shown());
    clock.advance(0.2);
    EXPECT_FALSE(chrome.shown());
    chrome.activity();
    EXPECT_TRUE(chrome.shown());
    EXPECT_EQ(changes, (std::vector<bool>{false, true})) << "no change is told when nothing changes";

    // While held, activity arms nothing and even 60 seconds leave the chrome shown with no hide
    // pending.
    chrome.hold();  // a slider drag
    chrome.activity();
    clock.advance(60);
    EXPECT_TRUE(chrome.shown()) << "held for the whole drag, pointer moves or not";
    EXPECT_FALSE(chrome.hidePending());
    chrome.release();
    // Release rearms the 2.5-second delay: shown at 2.49, hidden at 2.51.
    clock.advance(2.49);
    EXPECT_TRUE(chrome.shown());
    clock.advance(0.02);
    EXPECT_FALSE(chrome.shown()) << "hidden 2.5 s after the release";

    // Taking a hold while hidden brings the chrome back at once.
    chrome.hold();  // a hold shows hidden chrome
    EXPECT_TRUE(chrome.shown());
}

// In 1440×900 the canvas is height-bound: 128 pixels are kept free, so the scale is (900 − 128) /
// 1920 ≈ 0.402, and the rect is centred on (720, 450).
TEST(FullscreenArithmetic, TheScaleStaysPositiveInTinyWindowsAndTheSliderHasRoomOnAnEmptyTimeline) {
    const QSizeF canvas(1080, 1920);
    const CanvasFit big = fullscreenFit({1440, 900}, canvas);
    EXPECT_DOUBLE_EQ(big.scale, (900.0 - 128) / 1920);
    EXPECT_DOUBLE_EQ(big.rect.center().x(), 720);
    EXPECT_DOUBLE_EQ(big.rect.center().y(), 450);
    // Areas too small for the reserve, such as 32 wide, exactly 128 tall, or zero, must still give
    // a positive scale and a non-empty rect.
    for (QSizeF area : {QSizeF(32, 900), QSizeF(1440, 128), QSizeF(0, 0)}) {
        const CanvasFit f = fullscreenFit(area, canvas);
        EXPECT_GT(f.scale, 0) << area.width() << "x" << area.height();
        EXPECT_FALSE(f.empty());
    }
    // The slider's end has a floor of 0.1 so an empty timeline still has a range; 12 passes
    // through.
    EXPECT_DOUBLE_EQ(fullscreenSliderEnd(0), 0.1);
    EXPECT_DOUBLE_EQ(fullscreenSliderEnd(12), 12);
}

// A clip at the timeline's start whose source length equals its timeline length.
models::Clip footage(double length) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath("/media/clip.mov");
    c.name = "clip";
    c.timelineStart = 0;
    c.duration = length;
    c.sourceDuration = length;
    return c;
}

// A player item built from a composition that carries only a duration.
playback::PlayerItem itemLasting(double seconds) {
    auto built = std::make_shared<composition::BuiltComposition>();
    built->duration = seconds;
    return built;
}

// A 54×96 opaque mid-grey frame with four bytes per pixel, hence the x * 4 offset into each row.
playback::FramePtr greyFrame() {
    auto frame = std::make_shared<playback::VideoFrame>();
    frame->image.resize(54, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 54; ++x) {
            std::uint8_t* p = frame->image.row(y) + x * 4;
            p[0] = p[1] = p[2] = 128;
            p[3] = 255;
        }
    return frame;
}

class FullscreenTest : public ::testing::Test {
protected:
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    playback::FakePlayer player;
    // Declared after the scheduler and settings so that both exist when the editor is built over
    // them.
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};

    // One four-second video clip, written without undo, and a player item of the same length, so
    // the slider spans four seconds.
    void SetUp() override {
        editor.installPlayer(&player);
        editor.onHome.set(false);
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
            models::Track row;
            row.kind = models::TrackKind::video;
            row.name = "Video";
            row.clips = {footage(4)};
            d.tracks = {row};
        });
        player.replaceCurrentItem(itemLasting(4));
        editor.isPreviewFullscreen.set(true);
    }

    // A window's content with a project open, the preview not full screen,
    // and the full-screen view made as the window makes it.
    void withFullscreenPane(ContentView& content) {
        editor.currentProjectURL.set(models::Url::fromFilePath("/library/P/P.brimloft"));
        editor.isPreviewFullscreen.set(false);
        content.resize(1200, 800);
        // The content view decides when to call this factory; each call makes a new full-screen
        // view parented to the given widget.
        content.setPaneFactory(Pane::fullscreenPreview, [&](QWidget* parent) -> QWidget* {
            return new FullscreenPreview(editor, player, {}, parent);
        });
    }
};

TEST_F(FullscreenTest, AClickPlaysOrPausesFrameButtonsPauseFirstAndTheSliderScrubsWithoutResuming) {
    FullscreenPreview view(editor, player);
    view.resize(1000, 800);
    view.show();
    settleEvents();
    const QPoint middle(500, 400);
    // A click anywhere on the canvas toggles play, including on the black around the picture.
    QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, middle);
    EXPECT_TRUE(editor.isPlaying.get());
    QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, QPoint(10, 10));  // on the black too
    EXPECT_FALSE(editor.isPlaying.get());

    editor.togglePlay();
    ASSERT_TRUE(editor.isPlaying.get());
    // Stepping a frame first pauses, then moves from 0 by one thirtieth of a second.
    view.controls()->nextFrame()->click();
    EXPECT_FALSE(editor.isPlaying.get());
    EXPECT_NEAR(editor.clock.time.get(), 1.0 / 30, 1e-9);

    editor.togglePlay();
    QSlider* slider = view.controls()->slider();
    // The slider counts milliseconds: 4000 for four seconds, so 2000 scrubs to 2.0.
    EXPECT_EQ(slider->maximum(), 4000);
    // Pressing pauses playback and holds the chrome visible for the whole drag; releasing drops
    // the hold but never resumes play.
    emit slider->sliderPressed();
    EXPECT_FALSE(editor.isPlaying.get());
    EXPECT_TRUE(view.chrome().held());
    slider->setValue(2000);
    EXPECT_NEAR(editor.clock.time.get(), 2.0, 1e-9);
    emit slider->sliderReleased();
    EXPECT_FALSE(view.chrome().held());
    EXPECT_FALSE(editor.isPlaying.get()) << "the slider never resumes";
    EXPECT_EQ(view.controls()->timeLabel()->text(), "00:02.0");
}

TEST_F(FullscreenTest, TheChromeHidesOnTheClockAndHiddenChromeLetsClicksThrough) {
    FullscreenPreview view(editor, player);
    view.resize(1000, 800);
    view.show();
    settleEvents();
    EXPECT_TRUE(view.chrome().shown()) << "shown on entry";
    // 2.6 seconds passes the 2.5-second delay; hidden controls turn transparent to the mouse so
    // clicks reach the canvas.
    scheduler.advance(2.6);
    EXPECT_FALSE(view.chrome().shown());
    EXPECT_TRUE(view.exitButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A move over the picture brings it back.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 300), view.canvas()->mapToGlobal(QPointF(300, 300)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // A pointer move on the canvas counts as activity and makes the controls clickable again.
    QApplication::sendEvent(view.canvas(), &move);
    EXPECT_TRUE(view.chrome().shown());
    EXPECT_FALSE(view.exitButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(FullscreenTest, TheViewTakesTheFocusForItsKeysWithoutARing) {
    // Laid over the window's content, as the window does; a ring around it
    // would show as a line along the window's edge.
    QWidget content;
    content.resize(1000, 800);
    auto* view = new FullscreenPreview(editor, player, {}, &content);
    view->setGeometry(content.rect());
    content.show();
    settleEvents();
    // Strong focus lets the view take its keys, while having no ring target keeps an outline off
    // the window's edge.
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(Style::focusRingTarget(view), nullptr);
}

TEST_F(FullscreenTest, EscapeAndTheExitButtonLeaveAndTitlesCannotBeSelected) {
    // A title at time 0, with any selection cleared so that a later selection would show.
    const auto id = editor.addTextOverlay(0.0, std::string("Title"));
    ASSERT_TRUE(id);
    editor.clearSelection();
    editor.selectedTextIDs.set({});
    FullscreenPreview view(editor, player);
    view.resize(1000, 800);
    view.show();
    settleEvents();
    ASSERT_NE(view.textLayer(), nullptr);
    EXPECT_FALSE(view.textLayer()->interactive());
    const auto marks = view.textLayer()->marks(view.canvas()->geometryNow());
    ASSERT_EQ(marks.size(), 1u) << "titles are drawn";
    // Maps the title's centre from canvas space to widget pixels; neither a double-click nor a
    // click there may select it or open its inline editor.
    const QPoint onTitle = view.canvas()->mapFromCanvas(marks[0].frame.center()).toPoint();
    QTest::mouseDClick(view.canvas(), Qt::LeftButton, {}, onTitle);
    QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, onTitle);
    EXPECT_TRUE(editor.selectedTextIDs.get().empty());
    EXPECT_EQ(view.textLayer()->inlineEditor(), nullptr);

    // Escape leaves full screen; the flag is then set again to test the exit button on its own.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(editor.isPreviewFullscreen.get());
    editor.isPreviewFullscreen.set(true);
    view.exitButton()->click();
    EXPECT_FALSE(editor.isPreviewFullscreen.get());
}

TEST_F(FullscreenTest, ThePaneHandsTheFramesOverAndGetsThemBack) {
    editor.isPreviewFullscreen.set(false);
    PreviewPane pane(editor, player);
    pane.resize(600, 700);
    pane.show();
    settleEvents();
    // The pane draws frames while the preview is not full screen.
    ASSERT_TRUE(pane.surface().isActive());
    editor.isPreviewFullscreen.set(true);
    auto* view = new FullscreenPreview(editor, player);
    view->resize(800, 600);
    view->show();
    settleEvents();
    // Showing the full-screen view takes the frame surface away from the pane.
    EXPECT_FALSE(pane.surface().isActive());
    player.showFrame(greyFrame());
    EXPECT_FALSE(view->surface().shownImage().isNull()) << "the full screen draws the frames";
    // The flag is cleared before the view is deleted so the pane takes the frames back.
    editor.isPreviewFullscreen.set(false);
    delete view;
    settleEvents();
    EXPECT_TRUE(pane.surface().isActive());
    player.showFrame(greyFrame());
    settleEvents();
    EXPECT_FALSE(pane.surface().shownImage().isNull()) << "and the pane has them again";
}

TEST_F(FullscreenTest, LeavingFadesForAFifthOfASecondThenTheViewIsGoneAndReenteringMakesANewOne) {
    shelltest::FakeLibrary library;
    ContentView content(editor, &library, nullptr);
    withFullscreenPane(content);
    // Refreshing with full screen off and then on makes the view in response to the change.
    content.refresh();
    editor.isPreviewFullscreen.set(true);
    content.refresh();
    // A QPointer turns null once the widget is deleted, which the fade checks rely on.
    QPointer<QWidget> first = content.fullscreenPreview();
    ASSERT_TRUE(first);
    auto* firstView = static_cast<FullscreenPreview*>(first.data());
    EXPECT_TRUE(firstView->surface().isActive());

    editor.isPreviewFullscreen.set(false);
    content.refresh();
    // The content view stops reporting the view at once, yet the widget lives on while fading,
    // takes no input, and has given up its surface.
    EXPECT_EQ(content.fullscreenPreview(), nullptr);
    ASSERT_TRUE(first) << "still fading";
    EXPECT_TRUE(first->testAttribute(Qt::WA_TransparentForMouseEvents)) << "a fading view takes no input";
    EXPECT_FALSE(firstView->surface().isActive());

    editor.isPreviewFullscreen.set(true);
    content.refresh();
    ASSERT_NE(content.fullscreenPreview(), nullptr);
    // Re-entering during the fade builds a fresh view instead of reviving the fading one.
    EXPECT_NE(content.fullscreenPreview(), first.data()) << "a new view while the old one fades";

    // 0.21 passes the 0.2-second fade; the deferred-delete events are then posted and flushed by
    // hand so deleteLater takes effect.
    scheduler.advance(0.21);
    settleEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "gone after the fade";
    EXPECT_NE(content.fullscreenPreview(), nullptr);
}

TEST_F(FullscreenTest, FadingInAndOutDrawsTheChromeWithoutASecondPainter) {
    shelltest::FakeLibrary library;
    ContentView content(editor, &library, nullptr);
    withFullscreenPane(content);
    content.show();
    content.refresh();
    settleEvents();
    // The message store is static and shared, so it is cleared after this collector is installed.
    PainterWarnings warnings;
    PainterWarnings::seen().clear();
    // Each fade drawn at its opaque end (Qt then draws the view straight
    // onto the window) and half way, the chrome plates on it.
    const auto drawFading = [&](QWidget* view) {
        ASSERT_NE(view, nullptr);
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        ASSERT_NE(fade, nullptr);
        // Opaque and half-transparent steps, so both ways Qt can draw the fading view are
        // exercised.
        for (double opacity : {1.0, 0.5}) {
            fade->setOpacity(opacity);
            content.repaint();
            settleEvents();
        }
    };
    editor.isPreviewFullscreen.set(true);
    content.refresh();
    QPointer<QWidget> view = content.fullscreenPreview();
    drawFading(view);
    editor.isPreviewFullscreen.set(false);
    content.refresh();
    // The same view, still alive while fading out, is drawn through its fade as well.
    drawFading(view);
    // gtest evaluates the streamed message only on failure, so front() is reached only when the
    // store is non-empty.
    EXPECT_TRUE(PainterWarnings::seen().empty()) << PainterWarnings::seen().front();

    // After a fade-in the plates have their own fades back.
    editor.isPreviewFullscreen.set(true);
    content.refresh();
    auto* entered = static_cast<FullscreenPreview*>(content.fullscreenPreview());
    ASSERT_NE(entered, nullptr);
    // Polls events for up to two seconds until the fade-in effect is removed from the view.
    QTRY_VERIFY_WITH_TIMEOUT(entered->graphicsEffect() == nullptr, 2000);
    // Once the view's fade is gone, every plate effect must be enabled again.
    for (QWidget* plate : entered->findChildren<QWidget*>()) {
        if (QGraphicsEffect* own = plate->graphicsEffect()) {
            EXPECT_TRUE(own->isEnabled()) << plate->objectName().toStdString();
        }
    }
}

}  // namespace
}  // namespace brim::views::preview
