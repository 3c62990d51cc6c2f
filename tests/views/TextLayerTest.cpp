// Titles on the canvas: the gesture arithmetic, the controller over a fake
// editor, the layer and its inline editor offscreen, and that the preview
// draws the export's pixels.
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/EditorViewModel.h"
#include "export/Exporter.h"
#include "media/FrameConverter.h"
#include "media/VideoDecoder.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "support/Sync.h"
#include "render/BurnIn.h"
#include "support/TempDir.h"
#include "render/TextRaster.h"
#include "views/preview/PreviewCanvas.h"
#include "views/preview/TextGestureMath.h"
#include "views/preview/TextLayer.h"
#include "views/preview/TextLayerController.h"

namespace brim::views::preview {
namespace {

namespace tg = text_gesture;
using models::TextOverlay;

// ---- The arithmetic

TEST(TextGestureMath, AMoveSnapsEachAxisToTheCentreLineWithinEightPointsAndStopsAtTheEdges) {
    // A 540 × 960 point rectangle, so the start (0.25, 0.25) sits at (135, 240) and the centre
    // lines at x = 270 and y = 480.
    const QSizeF rect(540, 960);
    // `translation` is in points; `x` and `y` are the expected normalised position and
    // `snapX`/`snapY` whether each axis reports a snap.
    struct Case {
        QPointF translation;
        double x, y;
        bool snapX, snapY;
    };
    // From (0.25, 0.25): the centre lines lie 135 and 240 points away.
    const Case cases[] = {
        {{135 - 7.9, 0}, 0.5, 0.25, true, false},                  // within 8: exactly 0.5
        {{135 + 7.9, 240 - 3}, 0.5, 0.5, true, true},              // each axis on its own
        {{135 + 8.1, 0}, (135 + 135 + 8.1) / 540, 0.25, false, false},  // beyond 8: released
        {{-5000, 9000}, 0, 1, false, false},                       // far past the edges
    };
    // Every case starts afresh from (0.25, 0.25). In the third, 135 + 143.1 = 278.1 points is 8.1
    // past the centre line, so x stays 278.1 / 540 instead of 0.5; the fourth lands far outside
    // and is held at 0 and 1.
    for (const Case& c : cases) {
        const tg::Move m = tg::moved({0.25, 0.25}, c.translation, rect);
        EXPECT_DOUBLE_EQ(m.x, c.x) << c.translation.x();
        EXPECT_DOUBLE_EQ(m.y, c.y) << c.translation.y();
        EXPECT_EQ(m.snapX, c.snapX) << c.translation.x();
        EXPECT_EQ(m.snapY, c.snapY) << c.translation.y();
    }
}

// The arguments read as the starting scale, the pointer's starting distance from the centre and
// its current one: 103 / 100 lies close enough to 1 to snap there, while 95 and 105 keep their
// 0.95 and 1.05.
TEST(TextGestureMath, ScaleSnapsToOneAndStaysInRangeRotationSnapsToFifteenDegrees) {
    EXPECT_EQ(tg::scaled(1, 100, 103), 1.0);
    EXPECT_DOUBLE_EQ(tg::scaled(1, 100, 95), 0.95);
    EXPECT_DOUBLE_EQ(tg::scaled(1, 100, 105), 1.05);
    // A huge distance is held at 12 and a zero one at 0.05, the scale's two bounds.
    EXPECT_EQ(tg::scaled(1, 100, 1e6), 12.0);
    EXPECT_EQ(tg::scaled(1, 100, 0), 0.05);
    // A start 0.2 points from the centre is counted as 1, so 2 × 1 / 1 stays 2 rather than growing
    // fivefold.
    EXPECT_DOUBLE_EQ(tg::scaled(2, 0.2, 1), 2.0) << "a start on the centre counts as 1 point away";

    // Rotation snaps to multiples of 15 degrees only when close: 43 and −3, 2 and 3 degrees off,
    // move to 45 and 0, while 41 (4 off) and 7.5 (halfway) are kept.
    const std::pair<double, double> turns[] = {{41, 41}, {43, 45}, {7.5, 7.5}, {-3, 0}, {-43, -45}, {359, 360}};
    for (auto [turn, expected] : turns) EXPECT_DOUBLE_EQ(tg::rotated(0, turn), expected) << turn;
    // The start is added first: 30 + 12 = 42, which snaps to 45.
    EXPECT_DOUBLE_EQ(tg::rotated(30, 12), 45) << "the snap applies to the total";
}

// 0.1 × 96 and 1 × 96 land on 12 and 28, the bounds the size is held between, while 0.5 × 80 gives
// 20 between them.
TEST(TextGestureMath, TheEditorFontAndFrameFollowTheCanvasWithinTheirBounds) {
    EXPECT_DOUBLE_EQ(tg::editorFontPoints(0.5, 96, 0.5), 12);
    EXPECT_DOUBLE_EQ(tg::editorFontPoints(0.5, 80, 1), 20);
    EXPECT_DOUBLE_EQ(tg::editorFontPoints(0.1, 96, 1), 12);
    EXPECT_DOUBLE_EQ(tg::editorFontPoints(1, 96, 1), 28);
    // A 400 × 700 canvas gives a 240 × 112 editor, but a 100 × 100 one still gets 160 × 44, larger
    // than in proportion, so these act as a floor.
    EXPECT_EQ(tg::editorTextSize({400, 700}), QSizeF(240, 112));
    EXPECT_EQ(tg::editorTextSize({100, 100}), QSizeF(160, 44));
}

// A 140 × 80 bitmap less 20 of padding on each side gives 100 × 40 at scale 1, centred on (200,
// 200).
TEST(TextGestureMath, AFrameTakesHitsToItsEdgeAlsoTurned) {
    const QRectF frame = tg::markFrame({140, 80}, 20, 1, {200, 200});  // 100 × 40 about (200, 200)
    EXPECT_EQ(frame, QRectF(150, 180, 100, 40));
    // Unturned, the right edge at x = 250 still hits and half a point beyond misses; y = 249 is 49
    // below the centre, outside the 20-point half height.
    EXPECT_TRUE(tg::hitsTurned({250, 200}, frame, 0));
    EXPECT_FALSE(tg::hitsTurned({250.5, 200}, frame, 0));
    EXPECT_FALSE(tg::hitsTurned({200, 249}, frame, 0));
    // Turned 90 degrees the 100-point side stands upright, so 49 below the centre now hits, and
    // across the half width is 20: 220 hits, 221 misses.
    EXPECT_TRUE(tg::hitsTurned({200, 249}, frame, 90));
    EXPECT_TRUE(tg::hitsTurned({220, 200}, frame, 90));
    EXPECT_FALSE(tg::hitsTurned({221, 200}, frame, 90));
}

// ---- The controller over a fake editor

struct FakeEditor : TextEditorPort {
    std::vector<TextOverlay> overlays;
    std::set<models::Uuid> selected;
    bool hidden = false;
    double t = 1;
    double length = 10;
    models::AspectRatio shape = models::AspectRatio::vertical;
    std::vector<std::pair<std::string, TextOverlay>> calls;
    int selections = 0;

    double time() const override { return t; }
    // Titles show over the half-open span [start, end), so a title is gone exactly at its end.
    std::vector<TextOverlay> overlaysAt(double at) const override {
        std::vector<TextOverlay> out;
        if (hidden) return out;
        for (const auto& o : overlays)
            if (o.start <= at && at < o.end) out.push_back(o);
        return out;
    }
    std::optional<TextOverlay> overlay(const models::Uuid& id) const override {
        for (const auto& o : overlays)
            if (o.id == id) return o;
        return std::nullopt;
    }
    bool isSelected(const models::Uuid& id) const override { return selected.contains(id); }
    // A selection replaces whatever was selected with the one title.
    void selectText(const models::Uuid& id) override {
        selected = {id};
        ++selections;
    }
    // A change that records no undo step of its own: it belongs to the step
    // its gesture's first change opened.
    static constexpr const char* sameStep = "(same step)";
    // A null key is recorded as `sameStep`, so the tests can tell a change that opens an undo step
    // from one joining the open step.
    void withTextOverlay(const models::Uuid& id, const std::optional<std::string>& key,
                         const std::function<void(TextOverlay&)>& change) override {
        for (auto& o : overlays)
            if (o.id == id) {
                change(o);
                calls.emplace_back(key.value_or(sameStep), o);
            }
    }
    models::AspectRatio aspect() const override { return shape; }
    double movieLength() const override { return length; }

    // Each added title spans 0 to 5 seconds; the returned reference points into the vector and
    // stays valid only until a later add grows it.
    TextOverlay& add(std::string text = "Title") {
        TextOverlay o;
        o.text = std::move(text);
        o.start = 0;
        o.end = 5;
        overlays.push_back(o);
        return overlays.back();
    }
    // The undo keys of the recorded changes, in the order they were applied.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.first);
        return out;
    }
};

// The title sits at its default centre, (270, 480) in this rectangle, and the press lands right on
// it.
TEST(TextLayerController, ADragIsOneStepItsReleaseIncludedAClickOnlySelects) {
    FakeEditor fake;
    const models::Uuid id = fake.add().id;
    TextLayerController c(fake);
    const QSizeF rect(540, 960);
    c.pressMark(id, {270, 480});
    // One point of travel is under the 2-point threshold, so nothing is applied yet.
    c.drag({271, 480}, rect);  // under 2 points: not yet a move
    EXPECT_TRUE(fake.calls.empty());
    // Now 5 points right and 5 down: within 8 of both centre lines, so both axes snap and y stays
    // exactly 0.5.
    c.drag({275, 485}, rect);
    EXPECT_TRUE(c.moving());
    EXPECT_TRUE(c.snapX() && c.snapY()) << "within 8 points of both centre lines";
    EXPECT_EQ(fake.overlays[0].positionY, 0.5);
    // Drags to (310, 500), (330, 510) and (350, 520), each more than 8 points off both centre
    // lines.
    for (int i = 2; i <= 4; ++i) c.drag({270 + 20.0 * i, 480 + 10.0 * i}, rect);
    EXPECT_FALSE(c.snapX() || c.snapY()) << "released beyond 8 points";
    c.release({350, 520}, rect);
    const std::string same = FakeEditor::sameStep;
    // The first applied change opens the "textdrag" step; the three later drags and the release
    // join it, five changes in all.
    EXPECT_EQ(fake.keys(), (std::vector<std::string>{"textdrag", same, same, same, same}));
    // The release at (350, 520) leaves the title 80 and 40 points from where it started.
    EXPECT_DOUBLE_EQ(fake.overlays[0].positionX, 0.5 + 80.0 / 540);
    EXPECT_DOUBLE_EQ(fake.overlays[0].positionY, 0.5 + 40.0 / 960);
    EXPECT_FALSE(c.snapX() || c.snapY() || c.moving()) << "the guides go with the release";
    EXPECT_TRUE(fake.selected.contains(id));

    fake.calls.clear();
    fake.selected.clear();
    // A 1.5-point travel stays under the threshold, so the press-and-release is only a click.
    c.pressMark(id, {300, 500});
    c.drag({301.5, 500}, rect);
    c.release({301.5, 500}, rect);
    EXPECT_TRUE(fake.calls.empty()) << "a click under 2 points does not move";
    EXPECT_TRUE(fake.selected.contains(id));
}

// The title is centred in a 400 × 400 rectangle, so its centre is (200, 200) and the scale handle
// is pressed 100 points right of it.
TEST(TextLayerController, HandlesScaleAndTurnUnderTheirKeysAndATurnPastTheLeftGoesOnSmoothly) {
    FakeEditor fake;
    TextOverlay& o = fake.add();
    o.positionX = 0.5;
    o.positionY = 0.5;
    const models::Uuid id = o.id;
    TextLayerController c(fake);
    const QSizeF rect(400, 400);
    const QPointF centre(200, 200);
    c.pressHandle(id, TextLayerController::Handle::scale, centre + QPointF(100, 0));
    // 150 / 100 makes the scale 1.5; coming back to 103 / 100 snaps it to exactly 1.0.
    c.drag(centre + QPointF(150, 0), rect);
    c.drag(centre + QPointF(103, 0), rect);
    c.release(centre + QPointF(103, 0), rect);
    // Only the two drags are recorded here; the release at the last drag's point adds no change of
    // its own.
    EXPECT_EQ(fake.keys(), (std::vector<std::string>{"textscale", FakeEditor::sameStep}));
    EXPECT_DOUBLE_EQ(fake.calls[0].second.scale, 1.5);
    EXPECT_EQ(fake.overlays[0].scale, 1.0);
    EXPECT_EQ(fake.overlays[0].positionX, 0.5) << "a handle never moves the title";
    EXPECT_EQ(fake.selections, 0) << "nor selects it again";

    // From 165° about the centre (just above the left horizontal on screen)
    // round to 195°: +30°, not −330°.
    fake.calls.clear();
    // A point 100 from the centre at the given screen angle; with y pointing down, larger angles
    // turn clockwise.
    const auto at = [&](double degrees) {
        const double r = degrees * std::numbers::pi / 180;
        return centre + QPointF(100 * std::cos(r), 100 * std::sin(r));
    };
    c.pressHandle(id, TextLayerController::Handle::rotation, at(165));
    for (double d : {175.0, 185.0, 195.0}) c.drag(at(d), rect);
    c.release(at(195), rect);
    // Three drags give three changes, and the total stays +30 degrees because each step is 10
    // degrees, never a wrap across 180.
    ASSERT_EQ(fake.calls.size(), 3u);
    EXPECT_EQ(fake.keys(), (std::vector<std::string>{"textrotate", FakeEditor::sameStep, FakeEditor::sameStep}));
    EXPECT_NEAR(fake.overlays[0].rotation, 30, 1e-9);
}

// Over the real editor on a virtual clock: a gesture is one undo step
// however long the main thread takes between two pointer moves (a loaded
// machine holds it up for a second or more).
TEST(TextLayerController, OneUndoReturnsAGestureToWhereItStartedWhateverItsPace) {
    using Handle = TextLayerController::Handle;
    // `pause` is the virtual time, in seconds, that passes before each pointer event.
    struct Case {
        const char* what;
        std::optional<Handle> handle;  // none: a move
        double pause;                  // seconds between the pointer's moves
    };
    const Case cases[] = {
        {"a quick turn", Handle::rotation, 0.016},
        {"a turn with the main thread held up between moves", Handle::rotation, 0.9},
        {"a quick move", std::nullopt, 0.016},
        {"a slow move", std::nullopt, 2.0},
        {"a slow scale", Handle::scale, 1.0},
    };
    for (const Case& k : cases) {
        // A fresh editor per case on a virtual clock, so the pauses cost no real time.
        brim::testing::WatchedScheduler scheduler;
        platform::InMemorySettings settings;
        editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
        editor.onHome.set(false);
        const models::Uuid id = *editor.addTextOverlay(0.0, std::string("Title"));
        // Moving the clock on closes the add's undo step, so the gesture cannot fall into it.
        scheduler.advance(5);  // the add is a step of its own
        EditorTextPort port(editor);
        TextLayerController c(port);
        const TextOverlay before = *port.overlay(id);
        const QSizeF rect(400, 400);
        // The title's centre in points, from its normalised position.
        const QPointF centre(rect.width() * before.positionX, rect.height() * before.positionY);
        // Five moves: a turn from straight up to 45° clockwise, a scale to
        // 1.5 times the distance, a move by (60, 30).
        const auto pointer = [&](double f) {
            if (k.handle == Handle::rotation) {
                // From −90 degrees (straight up on screen) to −45 over the five moves.
                const double r = (-90 + 45 * f) * std::numbers::pi / 180;
                return centre + QPointF(100 * std::cos(r), 100 * std::sin(r));
            }
            if (k.handle == Handle::scale) return centre + QPointF(100 + 50 * f, 0);
            return centre + QPointF(60 * f, 30 * f);
        };
        // Undo steps before the gesture, to count what it adds.
        const std::size_t steps = editor.undoStack().size();
        if (k.handle)
            c.pressHandle(id, *k.handle, pointer(0));
        else
            c.pressMark(id, pointer(0));
        for (int i = 1; i <= 5; ++i) {
            scheduler.advance(k.pause);
            c.drag(pointer(i / 5.0), rect);
        }
        // The release also comes after a pause, so a step that closed on time alone would split
        // here too.
        scheduler.advance(k.pause);
        c.release(pointer(1), rect);
        const TextOverlay after = *port.overlay(id);
        EXPECT_TRUE(after.rotation != before.rotation || after.scale != before.scale ||
                    after.positionX != before.positionX)
            << k.what << ": the gesture changed the title";
        // Whatever the pace, the whole gesture adds exactly one step.
        EXPECT_EQ(editor.undoStack().size(), steps + 1) << k.what;
        // That one undo puts back every field a gesture may touch.
        editor.undo();
        const TextOverlay undone = *port.overlay(id);
        EXPECT_EQ(undone.rotation, before.rotation) << k.what;
        EXPECT_EQ(undone.scale, before.scale) << k.what;
        EXPECT_EQ(undone.positionX, before.positionX) << k.what;
        EXPECT_EQ(undone.positionY, before.positionY) << k.what;
    }
}

// Every gesture on a locked title below is tried, and only the selection may change.
TEST(TextLayerController, ALockedTitleIsSelectedButNeverMovedTurnedOrEdited) {
    FakeEditor fake;
    TextOverlay& o = fake.add();
    o.locked = true;
    const models::Uuid id = o.id;
    TextLayerController c(fake);
    c.pressMark(id, {100, 100});
    c.drag({200, 200}, {540, 960});
    c.release({200, 200}, {540, 960});
    EXPECT_TRUE(fake.selected.contains(id));
    // A handle gesture on a locked title applies nothing and opens no edit.
    c.pressHandle(id, TextLayerController::Handle::scale, {100, 100});
    c.drag({300, 300}, {540, 960});
    c.release({300, 300}, {540, 960});
    c.beginEditing(id);
    EXPECT_FALSE(c.editingID());
    EXPECT_TRUE(fake.calls.empty());
}

TEST(TextLayerController, EditsCancelWithoutACallCommitWithOneAndKeepTheEditedTitleShown) {
    FakeEditor fake;
    const models::Uuid id = fake.add("Old").id;
    // A second title from 0.5 seconds, so more than one is on screen at the playhead (t = 1) while
    // nothing is being edited.
    fake.add("Other").start = 0.5;
    TextLayerController c(fake);
    c.beginEditing(id);
    ASSERT_EQ(c.editingID(), id);
    EXPECT_EQ(c.draft(), "Old");
    c.setDraft("New");
    // Cancelling drops the draft without touching the store.
    c.cancelEdit();
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(fake.overlays[0].text, "Old");

    c.beginEditing(id);
    // 7 seconds is past both titles' end at 5, and with text hidden neither would otherwise show.
    fake.t = 7;       // the playhead leaves its time
    fake.hidden = true;  // and text is hidden
    const auto shown = c.visible();
    ASSERT_EQ(shown.size(), 1u) << "only the title being edited";
    EXPECT_EQ(shown[0].id, id);
    c.commitEdit();
    // A commit always records one change, even when the text is unchanged.
    ASSERT_EQ(fake.calls.size(), 1u) << "an unchanged commit is still one step";
    // The edit records an empty key, not a null one, so it opens a step of its own.
    EXPECT_EQ(fake.calls[0].first, "");
    // With the edit over, the hidden text and the playhead past the end show nothing.
    EXPECT_TRUE(c.visible().empty());
}

// ---- The layer, offscreen

// A canvas whose fitted rectangle is exactly `rect` points: the area is
// 24 points larger each way.
struct LayerFixture {
    // Points at the editor the layer owns once the port is moved into it.
    FakeEditor* fake;
    PreviewCanvas canvas;
    TextLayer* layer;
    // The default area is 564 × 984, 24 points more each way than the 540 × 960 fitted rectangle;
    // with 1080 × 1920 canvas pixels that is half a point per pixel.
    explicit LayerFixture(bool interactive = true, QSize area = QSize(564, 984)) {
        auto port = std::make_unique<FakeEditor>();
        fake = port.get();
        canvas.resize(area);
        canvas.setCanvasPixels({1080, 1920});
        // `addLayer` returns the base layer, so it is cast back to reach the text layer's own
        // calls.
        layer = static_cast<TextLayer*>(canvas.addLayer(
            LayerOrder::textOverlays, std::make_unique<TextLayer>(std::move(port), canvas, interactive)));
        canvas.show();
    }
    // Maps a canvas point to the widget and rounds it to whole pixels, the form mouse events take.
    QPoint toWidget(QPointF canvasPoint) const { return canvas.mapFromCanvas(canvasPoint).toPoint(); }
};

TEST(TextLayer, AMarkIsItsBitmapLessThePaddingAndTakesClicksToItsEdge) {
    LayerFixture f;
    TextOverlay& o = f.fake->add("Hello");
    o.background = models::TextBackground::box;
    o.strokeWidth = 4;
    const auto g = f.canvas.geometryNow();
    ASSERT_DOUBLE_EQ(g.rect().width(), 540);
    auto marks = f.layer->marks(g);
    ASSERT_EQ(marks.size(), 1u);
    // The padding at a 1080-pixel canvas; the mark's frame is the bitmap less this padding on each
    // side, times the 0.5 points per pixel.
    const int P = render::overlayMetrics(o, 1080, 1080).outerPadding;
    EXPECT_DOUBLE_EQ(marks[0].frame.width(), (marks[0].layer.image.width() - 2 * P) * 0.5);
    EXPECT_DOUBLE_EQ(marks[0].frame.height(), (marks[0].layer.image.height() - 2 * P) * 0.5);
    // The default position 0.5, 0.5 puts the centre at (270, 480).
    EXPECT_EQ(marks[0].frame.center(), QPointF(270, 480));

    const QRectF fr = marks[0].frame;
    // 3 points beyond the right edge misses; half a point inside hits.
    QTest::mouseClick(&f.canvas, Qt::LeftButton, {}, f.toWidget({fr.right() + 3, fr.center().y()}));
    EXPECT_TRUE(f.fake->selected.empty()) << "just outside";
    QTest::mouseClick(&f.canvas, Qt::LeftButton, {}, f.toWidget({fr.right() - 0.5, fr.center().y()}));
    EXPECT_TRUE(f.fake->selected.contains(o.id)) << "at the edge";

    // Turned a quarter: the frame's long side stands upright.
    f.fake->selected.clear();
    f.fake->overlays[0].rotation = 90;
    // Once turned a quarter the frame's short side lies across, so 1 point inside the old right
    // edge is now outside it.
    QTest::mouseClick(&f.canvas, Qt::LeftButton, {}, f.toWidget({fr.right() - 1, fr.center().y()}));
    EXPECT_TRUE(f.fake->selected.empty());
    // 1 point inside the top of the now-upright long side hits.
    QTest::mouseClick(&f.canvas, Qt::LeftButton, {}, f.toWidget({270, 480 - fr.width() / 2 + 1}));
    EXPECT_TRUE(f.fake->selected.contains(o.id));
}

TEST(TextLayer, LineBreaksGiveLineBoxesAndTrailingLinesShareTheirRightEdge) {
    LayerFixture f;
    // Replaces every title with a single one of the given text and returns its frame height.
    const auto heightOf = [&](const std::string& text) {
        f.fake->overlays.clear();
        f.fake->add(text);
        return f.layer->marks(f.canvas.geometryNow()).at(0).frame.height();
    };
    const double one = heightOf("a");
    // Three lines, the empty middle one included, make three line heights.
    EXPECT_NEAR(heightOf("a\n\nb"), 3 * one, 1e-9) << "the empty middle line keeps its box";
    EXPECT_NEAR(heightOf("a\r\nb"), 2 * one, 1e-9) << "CR LF is one break";

    TextOverlay o;
    o.text = "i\nWIDE";
    o.alignment = models::TextAlign::trailing;
    o.background = models::TextBackground::box;
    o.backgroundColor = {1, 0, 0, 1};
    o.shadowEnabled = false;
    render::QtTextRaster raster;
    const auto bitmap = raster.overlay(o, 1080, 1080);
    ASSERT_TRUE(bitmap);
    const QImage& image = bitmap->image;
    // The rightmost pixel in a row whose alpha is over 128, or −1 if none.
    const auto rightEdge = [&](int y) {
        for (int x = image.width() - 1; x >= 0; --x)
            if (qAlpha(image.pixel(x, y)) > 128) return x;
        return -1;
    };
    const int P = render::overlayMetrics(o, 1080, 1080).outerPadding;
    // The bitmap less its padding, split between the two lines of equal height.
    const int lineHeight = (image.height() - 2 * P) / 2;
    const int first = rightEdge(P + lineHeight / 2);
    EXPECT_GT(first, 0);
    // Sampled at the middle of each line, the short line's box ends at the same x as the wide
    // line's.
    EXPECT_EQ(first, rightEdge(P + lineHeight + lineHeight / 2));
}

TEST(TextLayer, SelectionShowsHandlesThatScaleAndTurnALockedTitleShowsNone) {
    LayerFixture f;
    TextOverlay& o = f.fake->add("Handles");
    f.fake->selected = {o.id};
    auto marks = f.layer->marks(f.canvas.geometryNow());
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_TRUE(marks[0].selected);
    const QRectF fr = marks[0].frame;
    // The scale handle's point, offset from the frame's centre by an amount that depends on the
    // frame's size.
    const QPointF corner = fr.center() + tg::scaleHandle(fr.size());
    QTest::mousePress(&f.canvas, Qt::LeftButton, {}, f.toWidget(corner));
    QTest::mouseMove(&f.canvas, f.toWidget(corner + QPointF(30, 30)));
    QTest::mouseRelease(&f.canvas, Qt::LeftButton, {}, f.toWidget(corner + QPointF(30, 30)));
    ASSERT_FALSE(f.fake->calls.empty());
    EXPECT_EQ(f.fake->calls.back().first, "textscale");
    EXPECT_GT(f.fake->overlays[0].scale, 1.0);
    // A scale never shifts the title's position.
    EXPECT_EQ(f.fake->overlays[0].positionX, 0.5);

    f.fake->calls.clear();
    f.fake->overlays[0].locked = true;
    marks = f.layer->marks(f.canvas.geometryNow());
    const QPointF lockedCorner = marks[0].frame.center() + tg::scaleHandle(marks[0].frame.size());
    QTest::mousePress(&f.canvas, Qt::LeftButton, {}, f.toWidget(lockedCorner));
    QTest::mouseMove(&f.canvas, f.toWidget(lockedCorner + QPointF(40, 40)));
    QTest::mouseRelease(&f.canvas, Qt::LeftButton, {}, f.toWidget(lockedCorner + QPointF(40, 40)));
    EXPECT_TRUE(f.fake->calls.empty()) << "no handles on a locked title";
    // Only that the canvas still paints with a locked title; no pixel is checked.
    const QImage drawn = f.canvas.grab().toImage();
    EXPECT_FALSE(drawn.isNull());
}

TEST(TextLayer, TheInlineEditorBreaksLinesOnReturnCommitsOnCtrlReturnAndOnAClickElsewhere) {
    LayerFixture f;
    const models::Uuid id = f.fake->add("Hi").id;
    const QPointF centre = f.layer->marks(f.canvas.geometryNow()).at(0).frame.center();
    // A double click on the mark opens the inline editor on that title.
    QTest::mouseDClick(&f.canvas, Qt::LeftButton, {}, f.toWidget(centre));
    InlineTextEditor* editor = f.layer->inlineEditor();
    ASSERT_NE(editor, nullptr) << "a double click opens the editor";
    EXPECT_EQ(editor->text()->toPlainText(), "Hi");
    EXPECT_TRUE(f.layer->marks(f.canvas.geometryNow()).empty()) << "the editor stands in for the mark";
    editor->text()->setFocus();
    editor->text()->moveCursor(QTextCursor::End);
    // Plain Return inserts a line break and applies nothing.
    QTest::keyClick(editor->text(), Qt::Key_Return);
    QTest::keyClicks(editor->text(), "there");
    EXPECT_TRUE(f.fake->calls.empty());
    // Ctrl+Return commits once with the empty edit key.
    QTest::keyClick(editor->text(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(f.fake->calls.size(), 1u);
    EXPECT_EQ(f.fake->calls[0].first, "");
    EXPECT_EQ(f.fake->overlays[0].text, "Hi\nthere");
    EXPECT_FALSE(f.layer->controller().editingID());
    // The editor goes away only once pending events have run.
    QApplication::processEvents();
    EXPECT_EQ(f.layer->inlineEditor(), nullptr);

    // Escape: no call.
    f.layer->beginEditing(id);
    ASSERT_NE(f.layer->inlineEditor(), nullptr);
    QTest::keyClick(f.layer->inlineEditor()->text(), Qt::Key_Escape);
    // The count stays at the one earlier commit: Escape applies nothing.
    EXPECT_EQ(f.fake->calls.size(), 1u);
    EXPECT_FALSE(f.layer->controller().editingID());

    // A click anywhere else on the canvas commits.
    f.layer->beginEditing(id);
    // While editing, a catcher covers the rest of the canvas; a click on it commits.
    ASSERT_NE(f.layer->clickCatcher(), nullptr);
    QTest::mouseClick(f.layer->clickCatcher(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.fake->calls.size(), 2u);
    EXPECT_FALSE(f.layer->controller().editingID());

    // The Done button commits too.
    f.layer->beginEditing(id);
    f.layer->inlineEditor()->done()->click();
    EXPECT_EQ(f.fake->calls.size(), 3u);
}

TEST(TextLayer, HiddenTextDrawsNothingButTheTitleBeingEdited) {
    LayerFixture f;
    const models::Uuid id = f.fake->add("One").id;
    f.fake->add("Two");
    f.fake->hidden = true;
    EXPECT_TRUE(f.layer->marks(f.canvas.geometryNow()).empty());
    const QImage before = f.canvas.grab().toImage();
    // Every seventh pixel each way; a channel sum under 300 means nothing bright, such as a drawn
    // title, sits there.
    for (int y = 0; y < before.height(); y += 7)
        for (int x = 0; x < before.width(); x += 7) {
            const QColor c = before.pixelColor(x, y);
            ASSERT_LT(c.red() + c.green() + c.blue(), 3 * 100) << "no title drawn at " << x << "," << y;
        }
    f.layer->beginEditing(id);
    ASSERT_NE(f.layer->inlineEditor(), nullptr);
    // While editing, the hidden text still yields the one title being edited.
    const auto shown = f.layer->controller().visible();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, id);
}

TEST(TextLayer, WithoutInteractionTheLayerOnlyDraws) {
    LayerFixture f(false);
    const models::Uuid id = f.fake->add("Look").id;
    f.fake->selected = {id};
    auto marks = f.layer->marks(f.canvas.geometryNow());
    ASSERT_EQ(marks.size(), 1u);
    // Without interaction a selected title gets no selection chrome.
    EXPECT_FALSE(marks[0].selected) << "no chrome";
    QTest::mouseDClick(&f.canvas, Qt::LeftButton, {}, f.toWidget(marks[0].frame.center()));
    QTest::mouseClick(&f.canvas, Qt::LeftButton, {}, f.toWidget(marks[0].frame.center()));
    EXPECT_EQ(f.layer->inlineEditor(), nullptr);
    // Neither the double click nor the click selects or opens an editor.
    EXPECT_EQ(f.fake->selections, 0);
}

TEST(TextLayer, MovingATitleDrawsNoTextAgain) {
    LayerFixture f;
    f.fake->add("Cached");
    f.layer->marks(f.canvas.geometryNow());
    // `misses` counts rasterisations; after the first draw it is the baseline.
    const int first = f.layer->raster().misses();
    // Position, rotation and fade change only how the cached bitmap is placed and blended, so no
    // new rasterisation is needed.
    f.fake->overlays[0].positionX = 0.2;
    f.fake->overlays[0].rotation = 20;
    f.fake->overlays[0].fadeIn = 1;
    f.layer->marks(f.canvas.geometryNow());
    EXPECT_EQ(f.layer->raster().misses(), first);
    f.fake->overlays[0].text = "Changed";
    f.layer->marks(f.canvas.geometryNow());
    // A text change needs exactly one new rasterisation.
    EXPECT_EQ(f.layer->raster().misses(), first + 1);
}

// ---- The preview draws the export's pixels

TEST(TextLayerParity, ABoxedTurnedFadingTitleOverBlackEqualsTheExportsScene) {
    LayerFixture f(false);
    TextOverlay& o = f.fake->add("Parity\nCheck");
    o.background = models::TextBackground::box;
    o.backgroundColor = {0.1, 0.4, 0.9, 0.8};
    o.strokeWidth = 5;
    o.rotation = 17;
    o.fadeIn = 1;
    o.positionX = 0.4;
    o.positionY = 0.3;
    // With a one-second fade-in, 0.5 seconds is halfway in.
    f.fake->t = 0.5;  // halfway into the fade
    f.fake->length = 6;
    const TextOverlay title = o;

    // The preview at scale 1: a 1080 × 1920 canvas rectangle, no transform.
    CanvasGeometry g;
    // At scale 1 with the fitted rectangle at the origin, a point is a pixel, so both images can
    // be compared byte for byte.
    g.area = QSizeF(1080, 1920);
    g.fit.scale = 1;
    g.fit.rect = QRectF(0, 0, 1080, 1920);
    g.canvasPixels = QSizeF(1080, 1920);
    QImage preview(1080, 1920, QImage::Format_RGBA8888_Premultiplied);
    preview.fill(Qt::black);
    {
        // The painter is scoped so it ends before the image is read.
        QPainter p(&preview);
        f.layer->paint(p, g);
    }

    media::RgbaImage frame;
    frame.resize(1080, 1920);
    for (int y = 0; y < 1920; ++y)
        for (int x = 0; x < 1080; ++x) {
            // The export frame starts as opaque black, as the preview does.
            std::uint8_t* px = frame.row(y) + x * 4;
            px[0] = px[1] = px[2] = 0;
            px[3] = 255;
        }
    render::QtTextRaster raster;
    // A scene with only the title, a 1080 × 1920 vertical frame and a 6-second length, drawn at
    // the same 0.5 seconds.
    auto scene = render::BurnInScene::build({}, {}, {title}, 1080, 1920, models::AspectRatio::vertical, 6, raster);
    scene.draw(0.5, frame);

    int worst = 0;
    long lit = 0;
    for (int y = 0; y < 1920; ++y) {
        const uchar* a = preview.constScanLine(y);
        const std::uint8_t* b = frame.row(y);
        for (int x = 0; x < 1080 * 4; ++x) {
            // The fourth byte of each pixel, alpha, is skipped; only colour is compared.
            if ((x & 3) == 3) continue;
            worst = std::max(worst, std::abs(int(a[x]) - int(b[x])));
            // Counts colour bytes above 20 in the export, to show the title was drawn at all.
            lit += b[x] > 20;
        }
    }
    EXPECT_GT(lit, 10000) << "the title is drawn at all";
    // At most one step in any channel, the room left for rounding between the two paths.
    EXPECT_LE(worst, 1);
}

// One exported frame, decoded: the title's plate lies where the preview
// frames the title, within 2 pixels.
TEST(TextLayerParity, InAnExportedFrameThePlateLiesWhereThePreviewFramesTheTitle) {
    brim::testing::TempDir dir{"brimloft-textparity-"};
    // Folders go inside the temporary directory, so the export writes nowhere else.
    platform::setStandardFolders({dir / "Documents", dir / "Caches"});
    QImage black(1080, 1080, QImage::Format_RGBA8888);
    black.fill(Qt::black);
    const auto still = dir / "black.png";
    ASSERT_TRUE(black.save(QString::fromStdString(still.string())));

    // White text on a white box with no shadow: the whole plate reads as one bright block.
    TextOverlay o;
    o.text = "BOX";
    o.start = 0;
    o.end = 1;
    o.positionX = 0.35;
    o.positionY = 0.6;
    o.background = models::TextBackground::box;
    o.backgroundColor = {1, 1, 1, 1};
    o.color = {1, 1, 1, 1};
    o.shadowEnabled = false;

    exporting::ExportRequest request;
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath(still);
    clip.duration = clip.sourceDuration = 1;
    clip.isImage = true;
    models::Track row;
    row.kind = models::TrackKind::video;
    row.name = "Row";
    row.clips = {clip};
    request.tracks.push_back(row);
    request.textOverlays = {o};
    // A 270-pixel short edge, which the check below requires as the frame width.
    request.settings.shortEdge = 270;
    request.settings.fps = 30;
    request.settings.outputURL = dir / "title.mp4";
    exporting::exportMovie(request, {});

    media::VideoDecoder decoder(request.settings.outputURL);
    media::FrameConverter converter;
    media::RgbaImage picture;
    // Each decoded frame overwrites `picture`; the fifteenth, at 30 fps, is the one at 0.5
    // seconds.
    for (int i = 0; i < 15; ++i) {
        auto f = decoder.next();
        ASSERT_TRUE(f);
        converter.toRgba(f->frame.get(), 0, picture);
    }
    ASSERT_EQ(picture.width, 270);
    // The bounding box of pixels whose green byte is over 128: the plate on the black still.
    int left = picture.width, right = -1, top = picture.height, bottom = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.at(x, y)[1] > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "the plate is in the picture";

    // The preview of the same title with a 270-point canvas rectangle: one
    // point per exported pixel.
    LayerFixture f(false, QSize(270 + 24, 480 + 24));
    f.fake->overlays = {o};
    f.fake->t = 0.5;
    f.fake->length = 1;
    const auto marks = f.layer->marks(f.canvas.geometryNow());
    ASSERT_EQ(marks.size(), 1u);
    const QRectF frame = marks[0].frame;
    EXPECT_NEAR(left, frame.left(), 2);
    // `right` and `bottom` are the last lit pixels, so one is added to compare with the frame's
    // far edges.
    EXPECT_NEAR(right + 1, frame.right(), 2);
    EXPECT_NEAR(top, frame.top(), 2);
    EXPECT_NEAR(bottom + 1, frame.bottom(), 2);
}

}  // namespace
}  // namespace brim::views::preview
