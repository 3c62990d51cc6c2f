// What the timeline draws: the visual models' numbers (clips, chips,
// waveform bars, ruler) and one offscreen render of the canvas checked
// against the geometry and the hit test.
#include <QApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "editor/EditorFixture.h"
#include "filters/FilterPreset.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/timeline/TimelineBody.h"
#include "views/timeline/TimelineCanvas.h"
#include "views/timeline/TimelineHitTest.h"
#include "views/timeline/TimelineLanding.h"
#include "views/timeline/TimelineStamps.h"
#include "views/timeline/TimelineVisuals.h"

namespace brim::views::timeline {
namespace {

using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::image;
using editor::testing::row;
using editor::testing::sound;
using models::TrackKind;

ClipContext at(double pps, double height = 66, bool selected = false) {
    ClipContext c;
    c.pps = pps;
    c.height = height;
    c.selected = selected;
    c.hasEnvelope = true;
    return c;
}

// ---- Clips

TEST(ClipVisualTest, EdgesWidthsAndTheLandingsCopies) {
    TimelineDrag drag;
    const auto track = row(TrackKind::video, {});
    // 0.1 s at 20 pps is drawn 6 wide, not 2.
    EXPECT_DOUBLE_EQ(clipVisual(footage(1, 0.1), track, drag, at(20)).w, 6);

    // A clip is drawn from its own values (the landed clip while a drag
    // has a landing): the drag's offsets move nothing by themselves.
    auto clip = footage(0.5, 2);
    clip.sourceStart = 1;
    clip.speed = 2;
    drag.clipID = clip.id;
    drag.mode = TLMode::move;
    drag.movingIDs = {clip.id};
    drag.dx = -30;
    drag.dy = 40;
    auto v = clipVisual(clip, track, drag, at(20));
    EXPECT_DOUBLE_EQ(v.x, 10);
    EXPECT_DOUBLE_EQ(v.w, 40);
    EXPECT_EQ(v.z, 20);  // held by the gesture: drawn over its neighbours
    EXPECT_FALSE(v.copy);
    // The waveform shows the part of the source the clip plays.
    EXPECT_DOUBLE_EQ(v.waveSourceStart, 1);
    EXPECT_DOUBLE_EQ(v.waveDuration, 2 * 2);
    // Never left of 0.
    EXPECT_DOUBLE_EQ(clipVisual(footage(-1, 2), track, drag, at(20)).x, 0);

    // A clip the release would make is drawn as a copy.
    auto landing = std::make_shared<DragLanding>();
    const auto copy = footage(3, 1);
    landing->created = {copy.id};
    drag.landing = landing;
    EXPECT_TRUE(clipVisual(copy, track, drag, at(20)).copy);
    EXPECT_EQ(clipVisual(copy, track, drag, at(20)).z, 0);
}

TEST(ClipVisualTest, SpeedLabelsAndBadges) {
    struct Case {
        double speed;
        std::optional<double> progress;
        const char* badge;
    };
    for (const auto& c : std::vector<Case>{{2, {}, "2×"},
                                           {0.5, {}, "0.5×"},
                                           {0.1, {}, "0.1×"},
                                           {1.05, {}, "1.05×"},
                                           {10.5, {}, "10.5×"},
                                           {0.25, {}, "0.25×"},
                                           {1.999, {}, "2×"},
                                           {1.5, 0.426, "1.5× 42%"}}) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(speedBadgeText(c.speed, c.progress), QString::fromUtf8(c.badge));
    }
    EXPECT_EQ(speedTooltip(2, false), QStringLiteral("Plays at 2×"));
    EXPECT_EQ(speedTooltip(1.5, true), QStringLiteral("Plays at 1.5× — rendering a smooth preview"));

    const auto kinds = [](const ClipVisual& v) {
        std::vector<ClipBadge::Kind> out;
        for (const auto& b : v.badges) out.push_back(b.kind);
        return out;
    };
    using K = ClipBadge::Kind;
    TimelineDrag drag;
    auto plain = footage(0, 2);
    EXPECT_EQ(kinds(clipVisual(plain, row(TrackKind::video, {}), drag, at(60))), std::vector<K>{K::name});
    auto busy = image(0, 2);
    busy.speed = 2;
    busy.groupID = models::Uuid::random();
    auto mutedRow = row(TrackKind::video, {});
    mutedRow.isMuted = true;
    auto ctx = at(60);
    ctx.levelGainDB = 3.2;
    const auto v = clipVisual(busy, mutedRow, drag, ctx);
    EXPECT_EQ(kinds(v), (std::vector<K>{K::image, K::level, K::group, K::muted, K::speed, K::name}));
    EXPECT_EQ(v.badges[1].tooltip, QStringLiteral("Evened out (+3.2 dB)"));
    EXPECT_EQ(v.badges[4].tooltip, QStringLiteral("Plays at 2×"));
}

TEST(ClipVisualTest, VolumeLineFadesDiamondsAndGrips) {
    TimelineDrag drag;
    const auto track = row(TrackKind::video, {});
    auto clip = footage(0, 4);
    auto v = clipVisual(clip, track, drag, at(50));
    EXPECT_TRUE(v.volumeLine);
    EXPECT_DOUBLE_EQ(v.volumeY, 66 * 0.375);
    EXPECT_FALSE(v.adjusting);
    // A volume drag on this clip shows the live gain and its read-out.
    drag.clipID = clip.id;
    drag.mode = TLMode::volume;
    drag.volumeLive = 0.0005f;
    v = clipVisual(clip, track, drag, at(50));
    EXPECT_TRUE(v.adjusting);
    EXPECT_DOUBLE_EQ(v.volumeY, 66);
    EXPECT_EQ(volumeReadout(v.volume), QStringLiteral("-∞"));
    EXPECT_EQ(volumeReadout(1), QStringLiteral("+0 dB"));
    EXPECT_EQ(volumeReadout(0.5f), QStringLiteral("-6 dB"));
    drag.clear();

    // A keyframe at clip time 2 s at 50 pps lies 100 from the drawn left edge.
    models::TransformKeyframe key;
    key.time = 2;
    clip.keyframes = {key};
    auto ctx = at(50);
    ctx.selectedKeyframe = key.id;
    v = clipVisual(clip, track, drag, ctx);
    ASSERT_EQ(v.diamonds.size(), 1u);
    EXPECT_EQ(v.diamonds[0].centre, QPointF(100, 11));
    EXPECT_TRUE(v.diamonds[0].selected);

    // An 8-point clip without fades: the handles at 5 and 3.
    v = clipVisual(footage(0, 1), track, drag, at(8));
    EXPECT_TRUE(v.dots);
    EXPECT_DOUBLE_EQ(v.fadeInDot.x(), 5);
    EXPECT_DOUBLE_EQ(v.fadeOutDot.x(), 3);
    EXPECT_EQ(v.leadGrip, QRectF(3, 22, 3, 22));
    EXPECT_EQ(v.trailGrip, QRectF(2, 22, 3, 22));

    // Fades in points, never longer than the clip.
    clip.fadeIn = 1, clip.fadeOut = 10;
    v = clipVisual(clip, track, drag, at(50));
    EXPECT_DOUBLE_EQ(v.fi, 50);
    EXPECT_DOUBLE_EQ(v.fo, 200);

    // An image clip has ramps and their handles (they drag its fades), no
    // volume line and no waveform; silent footage has none of these.
    auto still = image(0, 4);
    still.fadeIn = 1;
    v = clipVisual(still, track, drag, at(50));
    EXPECT_TRUE(v.ramps);
    EXPECT_TRUE(v.dots);
    EXPECT_DOUBLE_EQ(v.fadeInDot.x(), 50);
    EXPECT_DOUBLE_EQ(v.fadeOutDot.x(), 195);
    EXPECT_FALSE(v.volumeLine);
    EXPECT_FALSE(v.waveform);
    auto silent = footage(0, 4);
    silent.hasAudio = false;
    v = clipVisual(silent, track, drag, at(50));
    EXPECT_FALSE(v.ramps || v.dots || v.volumeLine || v.waveform);

    // The waveform's rect and gain: audio rows lift it 6, video rows 2; the
    // row's volume, the live volume and the level gain multiply.
    auto audioRow = row(TrackKind::audio, {});
    audioRow.volume = 0.5f;
    auto tone = sound(0, 4);
    tone.volume = 2;
    auto audioCtx = at(50, 46);
    audioCtx.levelGainDB = 20 * std::log10(3.0);
    v = clipVisual(tone, audioRow, drag, audioCtx);
    EXPECT_EQ(v.waveRect, QRectF(0, 10, 200, 30));
    EXPECT_NEAR(v.waveVolume, 3.0, 1e-5);
    v = clipVisual(clip, track, drag, at(50));
    EXPECT_EQ(v.waveRect, QRectF(0, 31, 200, 33));
    audioRow.isMuted = true;
    EXPECT_TRUE(clipVisual(tone, audioRow, drag, audioCtx).muted);
}

// ---- Chips

TEST(ChipVisualTest, WidthsLabelsAndCopies) {
    TimelineDrag drag;
    models::TextOverlay text;
    text.start = 1, text.end = 1.05;
    models::Caption cue;
    cue.start = 1, cue.end = 1.05;
    models::FilterClip grade;
    grade.timelineStart = 1, grade.duration = 0.05;
    grade.presetID = "no such preset";
    EXPECT_DOUBLE_EQ(textChip(text, drag, false, 20).w, 8);
    EXPECT_DOUBLE_EQ(captionChip(cue, drag, false, 20).w, 8);
    EXPECT_DOUBLE_EQ(gradeChip(grade, drag, false, 20).w, 10);
    text.end = 0.5, cue.end = 0.5;
    EXPECT_DOUBLE_EQ(textChip(text, drag, false, 20).w, 8);
    EXPECT_DOUBLE_EQ(captionChip(cue, drag, false, 20).w, 8);

    EXPECT_EQ(textChipLabel(" \n\t  \n "), QStringLiteral("Text"));
    EXPECT_EQ(textChipLabel("Big\nsale\r\ntoday "), QStringLiteral("Big sale today"));
    EXPECT_EQ(gradeChip(grade, drag, false, 20).label, QStringLiteral("no such preset"));
    const auto& preset = filters::FilterLibrary::presets().front();
    grade.presetID = preset.id;
    EXPECT_EQ(gradeChip(grade, drag, false, 20).label, QString::fromStdString(preset.name));

    // The chip the gesture holds is drawn over the others of its lane; a
    // chip the release would make is drawn as a copy. Places come from the
    // items themselves (the landed ones while a drag has a landing).
    text.end = 3;
    text.locked = true;
    drag.textID = text.id;
    drag.mode = TLMode::text;
    drag.textDX = 40;
    drag.dy = 32;
    auto c = textChip(text, drag, true, 20);
    EXPECT_DOUBLE_EQ(c.x, 20);
    EXPECT_DOUBLE_EQ(c.y, 3);
    EXPECT_EQ(c.z, 40);
    EXPECT_TRUE(c.locked);
    EXPECT_FALSE(c.copy);
    auto landing = std::make_shared<DragLanding>();
    landing->created = {cue.id};
    drag.landing = landing;
    EXPECT_TRUE(captionChip(cue, drag, false, 20).copy);
    // A cue ending before its start is drawn 8 wide, from its start.
    cue.start = 1, cue.end = 0.5;
    c = captionChip(cue, drag, false, 20);
    EXPECT_DOUBLE_EQ(c.x, 20);
    EXPECT_DOUBLE_EQ(c.w, 8);

    // A selected chip's label starts past its grip.
    c.selected = false;
    EXPECT_DOUBLE_EQ(chipLabelInset(c, 4), 4);
    c.selected = true;
    EXPECT_DOUBLE_EQ(chipLabelInset(c, 4), 8);
    EXPECT_DOUBLE_EQ(chipLabelInset(c, 9), 9);
}

TEST(ChipVisualTest, OverlappingCuesKeepRoomForEveryLabel) {
    struct Case {
        const char* name;
        std::vector<Span> chips;  // in drawing order
        std::vector<Span> rooms;
    };
    const std::vector<Case> cases{
        {"apart", {{0, 100}, {120, 200}}, {{0, 100}, {120, 200}}},
        {"the later over the earlier", {{0, 100}, {50, 150}}, {{0, 50}, {50, 150}}},
        {"a shorter one over the start", {{0, 100}, {0, 40}}, {{40, 100}, {0, 40}}},
        {"inside: the wider side", {{0, 100}, {20, 40}}, {{40, 100}, {20, 40}}},
        {"two over one", {{0, 100}, {30, 60}, {80, 120}}, {{0, 30}, {30, 60}, {80, 120}}},
        {"covered whole", {{0, 100}, {0, 100}}, {{0, 0}, {0, 100}}},
        {"a chain", {{0, 50}, {40, 90}, {80, 130}}, {{0, 40}, {40, 80}, {80, 130}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rooms = labelSpans(c.chips);
        ASSERT_EQ(rooms.size(), c.rooms.size());
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            EXPECT_DOUBLE_EQ(rooms[i].left, c.rooms[i].left) << i;
            EXPECT_DOUBLE_EQ(rooms[i].right, c.rooms[i].right) << i;
        }
    }
}

// ---- Waveform bars

TEST(WaveformBarsTest, SlicesAndBars) {
    std::vector<WaveBar> bars;
    // Nothing for an empty envelope or a source without length.
    EXPECT_EQ(waveformSlice(0, 0, 1, 1).count(), 0u);
    EXPECT_EQ(waveformSlice(10, 0, 1, 0).count(), 0u);
    waveformBars({}, waveformSlice(0, 0, 1, 1), 30, 30, 1, 0, 100, bars);
    EXPECT_TRUE(bars.empty());

    // A start past the end of the file gives the last bucket.
    const auto last = waveformSlice(10, 50, 5, 10);
    EXPECT_EQ(last.lo, 9u);
    EXPECT_EQ(last.hi, 10u);
    const auto middle = waveformSlice(100, 2.5, 5, 10);
    EXPECT_EQ(middle.lo, 25u);
    EXPECT_EQ(middle.hi, 75u);

    // More bars than buckets: neighbours repeat a bucket, each covers one.
    const std::vector<float> two{0.2f, 0.6f};
    waveformBars(two, waveformSlice(2, 0, 1, 1), 30, 30, 1, 0, 100, bars);
    ASSERT_EQ(bars.size(), 10u);
    EXPECT_NEAR(bars[0].half, 14 * 0.2, 1e-5);
    EXPECT_NEAR(bars[4].half, 14 * 0.2, 1e-5);
    EXPECT_NEAR(bars[5].half, 14 * 0.6, 1e-5);
    EXPECT_DOUBLE_EQ(bars[9].x, 27.5);
    // Only the bars asked for (the visible ones).
    waveformBars(two, waveformSlice(2, 0, 1, 1), 30, 30, 1, 8, 20, bars);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_DOUBLE_EQ(bars[0].x, 24.5);

    // Under 6 points: one bar at 0.5.
    waveformBars(two, waveformSlice(2, 0, 1, 1), 5, 30, 1, 0, 100, bars);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_DOUBLE_EQ(bars[0].x, 0.5);
    EXPECT_NEAR(bars[0].half, 14 * 0.6, 1e-5);

    // Silence draws 2-point bars; volume 2 on 0.5 is hot and full height;
    // the bands split at 0.72 and 0.98.
    const std::vector<float> levels{0, 0.5f, 0.75f, 0.98f};
    waveformBars(levels, waveformSlice(4, 0, 1, 1), 12, 30, 1, 0, 100, bars);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_DOUBLE_EQ(bars[0].half, 1);
    EXPECT_EQ(bars[1].band, BarBand::normal);
    EXPECT_EQ(bars[2].band, BarBand::warm);
    EXPECT_EQ(bars[3].band, BarBand::hot);
    waveformBars(levels, waveformSlice(4, 0, 1, 1), 12, 30, 2, 0, 100, bars);
    EXPECT_EQ(bars[1].band, BarBand::hot);
    EXPECT_DOUBLE_EQ(bars[1].half, 14);
}

// ---- Ruler

TEST(RulerTest, StepsAndTicks) {
    struct Case {
        double pps, step;
    };
    for (const auto& c : std::vector<Case>{{60, 2}, {140, 0.5}, {320, 0.5}, {3, 30}, {1, 60}, {0.5, 60}}) {
        SCOPED_TRACE(c.pps);
        EXPECT_DOUBLE_EQ(rulerStep(c.pps), c.step);
    }
    EXPECT_EQ(rulerTicks(60, 10, 0, 1e9), (std::vector<double>{0, 2, 4, 6, 8, 10}));
    // Only the ticks in view, however long the timeline.
    EXPECT_EQ(rulerTicks(320, 1e7, 1e9, 1e9 + 200), (std::vector<double>{3125000, 3125000.5}));
    EXPECT_TRUE(rulerTicks(60, 10, 2000, 3000).empty());
}

// ---- The canvas, offscreen

class TimelineCanvasTest : public EditorTest {
protected:
    models::Uuid selected, keyed, tone, key;

    // Text, caption and grade lanes over a video and an audio row, at 60 pps.
    void build() {
        auto a = footage(0, 2, "selected");
        auto b = footage(3, 2, "keyed");
        b.speed = 2;
        models::TransformKeyframe k;
        k.time = 1;
        b.keyframes = {k};
        auto t = sound(0, 4, "tone");
        selected = a.id, keyed = b.id, tone = t.id, key = k.id;
        open({row(TrackKind::video, {a, b}), row(TrackKind::audio, {t})});
        change([](editor::EditorDocument& d) {
            models::TextOverlay text;
            text.start = 0, text.end = 2;
            d.textOverlays = {text};
            models::Caption cue;
            cue.start = 2, cue.end = 4;
            cue.textOverride = "Hello";
            d.captions = {cue};
            models::FilterClip grade;
            grade.presetID = "mono";
            grade.timelineStart = 4, grade.duration = 2;
            d.filters = {grade};
        });
        editor->selectedClipIDs.set({selected});
        editor->selectedClipID.set(selected);
        editor->pixelsPerSecond.set(60);
        editor->clock.time.set(2.5);
    }

    static QColor over(const QColor& colour) {
        const QColor base = Theme::surface();
        const double a = colour.alphaF();
        return QColor::fromRgbF(static_cast<float>(base.redF() * (1 - a) + colour.redF() * a),
                                static_cast<float>(base.greenF() * (1 - a) + colour.greenF() * a),
                                static_cast<float>(base.blueF() * (1 - a) + colour.blueF() * a));
    }
    static void expectNear(const QColor& got, const QColor& want, int tolerance = 3) {
        EXPECT_NEAR(got.red(), want.red(), tolerance) << "got " << got.name().toStdString() << " want "
                                                      << want.name().toStdString();
        EXPECT_NEAR(got.green(), want.green(), tolerance);
        EXPECT_NEAR(got.blue(), want.blue(), tolerance);
    }
};

TEST_F(TimelineCanvasTest, DrawsEachBandWhereTheGeometryPutsIt) {
    build();
    TimelineBody body(*editor, nullptr);
    body.resize(900, 400);
    body.canvas()->setSpringEnabled(false);
    QApplication::processEvents();
    const QImage picture = body.canvas()->grab().toImage();
    const auto g = body.canvas()->geometry();
    ASSERT_EQ(g.textLanes(), 1);
    ASSERT_EQ(g.rowCount(), 2);
    const auto pixel = [&](double x, double y) { return picture.pixelColor(static_cast<int>(x), static_cast<int>(y)); };

    // Empty stretches of each lane show the lane's own fill, gaps the surface.
    namespace T = Tokens::Timeline;
    expectNear(pixel(700, g.textLane(0).top + 13), over(T::textLane()));
    expectNear(pixel(700, g.captionLane()->top + 13), over(T::captionLane()));
    expectNear(pixel(700, g.filterLane(0).top + 13), over(T::gradeLane()));
    expectNear(pixel(700, g.row(0).top + 33), over(T::rowLane()));
    expectNear(pixel(700, g.row(1).top + 23), over(T::rowLane()));
    expectNear(pixel(700, g.row(0).top - 3), Theme::surface());
    // A chip sits 3 below its lane's top, 20 high.
    expectNear(pixel(60, g.textLane(0).top + 10), over(T::textChip(false)), 12);

    // The selected clip is outlined in the accent; the other is not.
    expectNear(pixel(1, g.row(0).top + 40), Theme::accent(), 10);
    const QColor unselectedEdge = pixel(3 * 60 + 1, g.row(0).top + 40);
    EXPECT_GT(std::abs(unselectedEdge.red() - Theme::accent().red()) +
                  std::abs(unselectedEdge.blue() - Theme::accent().blue()),
              60);

    // The keyframe diamond lies where the hit test finds it.
    const QPointF centre((3 + 1) * 60, g.row(0).top + 11);
    const auto found = keyframeAt(centre, g, editor.get());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->keyframeID, key);
    expectNear(pixel(centre.x(), centre.y()), Theme::accent(), 25);

    // The playhead at 2.5 s: its left edge at x 150, over every band.
    expectNear(pixel(150, 10), Theme::accent(), 10);
    expectNear(pixel(151, g.row(1).top + 40), Theme::accent(), 10);
}

TEST_F(TimelineCanvasTest, StillsShowFadeHandlesAndRetimedClipsTheirSpeed) {
    auto still = image(1, 3, "still");
    still.fadeIn = 1;
    auto fast = footage(5, 3, "fast");
    fast.speed = 2;
    open({row(TrackKind::video, {still, fast})});
    change([](editor::EditorDocument& d) {
        for (auto [start, selectedText] : {std::pair{0.0, "Hello"}, {1.0, "World"}}) {
            models::Caption cue;
            cue.start = start, cue.end = start + 3;
            cue.textOverride = selectedText;
            d.captions.push_back(cue);
        }
    });
    const auto firstCue = editor->captions.get()[0].id;
    editor->selectedCaptionIDs.set({firstCue});
    editor->pixelsPerSecond.set(60);
    editor->clock.time.set(7.9);
    TimelineBody body(*editor, nullptr);
    body.resize(900, 300);
    body.canvas()->setSpringEnabled(false);
    QApplication::processEvents();
    const QImage picture = body.canvas()->grab().toImage();
    const auto g = body.canvas()->geometry();
    const double top = g.row(0).top;
    const auto count = [&](QRectF area, const std::function<bool(const QColor&)>& test) {
        int n = 0;
        for (int y = static_cast<int>(area.top()); y < area.bottom(); ++y)
            for (int x = static_cast<int>(area.left()); x < area.right(); ++x) n += test(picture.pixelColor(x, y));
        return n;
    };
    const auto light = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    const auto dark = [](const QColor& c) { return c.lightness() < 70; };

    // The still's fade-in handle: a white dot where the ramp ends (1 s in,
    // 5 below the top), which the mouse can grab.
    expectNear(picture.pixelColor(2 * 60, static_cast<int>(top + 5)), Qt::white, 40);
    EXPECT_EQ(hit({2 * 60, top + 5}, body.canvas()->editorGeometry(), editor.get()).mode, TLMode::fadeIn);

    // The 2× clip's badge: a dark plate with light text, at the start of its
    // label row.
    const QColor bodyFill = picture.pixelColor(5 * 60 + 60, static_cast<int>(top + 45));
    const QRectF badge(5 * 60 + 5, top + 3, 16, 11);
    EXPECT_GT(count(badge, [&](const QColor& c) { return c.lightness() < bodyFill.lightness() - 15; }), 20);
    EXPECT_GT(count(badge, light), 3);

    // Two overlapping cues: the selected one is drawn over the other, its
    // label in ink on the cream chip, clear of its grip; the other's label
    // shows in the part it keeps.
    const double lane = g.captionLane()->top;
    EXPECT_GT(count(QRectF(8, lane + 6, 40, 14), dark), 10);
    EXPECT_EQ(count(QRectF(6, lane + 6, 2, 14), dark), 0);  // between the grip and the first letter
    EXPECT_GT(count(QRectF(3 * 60 + 4, lane + 6, 40, 14), light), 10);
}

TEST_F(TimelineCanvasTest, DrawsLivePreviewsFromTheDragState) {
    build();
    TimelineBody body(*editor, nullptr);
    body.resize(900, 400);
    body.canvas()->setSpringEnabled(false);
    auto& drag = body.drag();
    const auto g = body.canvas()->geometry();
    // A drop ghost, a snap line and a marquee.
    drag.dropX = 600;
    drag.dropWidth = 80;
    drag.dropTop = g.newRowTop();
    drag.dropHeight = 66;
    drag.snapX = 700;
    drag.marqueeRect = QRectF(750, 30, 60, 200);
    drag.publish();
    QApplication::processEvents();
    const QImage picture = body.canvas()->grab().toImage();
    namespace T = Tokens::Timeline;
    expectNear(picture.pixelColor(640, static_cast<int>(g.newRowTop() + 30)), over(T::ghostFill()), 4);
    expectNear(picture.pixelColor(700, 5), T::snapLine(), 30);
    EXPECT_NE(picture.pixelColor(780, 100), picture.pixelColor(880, 100));
    // A snap to the playhead (2.5 s, x 150) shows its line over it.
    drag.snapX = 150;
    drag.publish();
    QApplication::processEvents();
    expectNear(body.canvas()->grab().toImage().pixelColor(150, static_cast<int>(g.row(1).top + 40)), T::snapLine(), 30);
    // The content widens while a dragged clip reaches beyond the end.
    drag.liveMaxX = 5000;
    drag.publish();
    EXPECT_DOUBLE_EQ(body.canvas()->geometry().contentWidth(), 5240);
    drag.clear();
    drag.publish();
    EXPECT_DOUBLE_EQ(body.canvas()->geometry().contentWidth(), 840);
}

TEST_F(TimelineCanvasTest, HoverCursorAndBadgeTooltip) {
    build();
    TimelineBody body(*editor, nullptr);
    body.resize(900, 400);
    auto* canvas = body.canvas();
    const auto g = canvas->geometry();
    const auto move = [&](QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        return canvas->cursor().shape();
    };
    EXPECT_EQ(move({3 * 60 + 2, g.row(0).top + 50}), Qt::SizeHorCursor);
    EXPECT_EQ(move({3 * 60 + 60, g.row(0).top + 50}), Qt::ArrowCursor);
    EXPECT_EQ(move({2 * 60, g.row(1).top + 46 * 0.375}), Qt::SizeVerCursor);
    EXPECT_EQ(move({2, g.row(1).top + 3}), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);

    // The speed badge of the 2× clip explains itself; its name does not.
    EXPECT_EQ(canvas->tooltipAt({3 * 60 + 10, g.row(0).top + 9}), QStringLiteral("Plays at 2×"));
    EXPECT_TRUE(canvas->tooltipAt({3 * 60 + 100, g.row(0).top + 9}).isEmpty());
}

TEST_F(TimelineCanvasTest, ScrollRangesFollowTheGeometry) {
    build();
    TimelineBody body(*editor, nullptr);
    body.resize(400, 150);
    body.show();
    QApplication::processEvents();
    const auto* canvas = body.canvas();
    const auto g = canvas->geometry();
    EXPECT_EQ(body.horizontalScrollBar()->maximum(),
              static_cast<int>(std::ceil(g.contentWidth() - canvas->width())));
    EXPECT_EQ(body.verticalScrollBar()->maximum(),
              static_cast<int>(std::ceil(g.contentHeight() - canvas->height())));
    // A zoom change reaches the ranges after the editor's batch.
    editor->pixelsPerSecond.set(120);
    QApplication::processEvents();
    EXPECT_EQ(body.horizontalScrollBar()->maximum(),
              static_cast<int>(std::ceil(canvas->geometry().contentWidth() - canvas->width())));
    body.horizontalScrollBar()->setValue(300);
    EXPECT_DOUBLE_EQ(canvas->scroll().x(), 300);
}

TEST_F(TimelineCanvasTest, ALongClipFillsTheViewFarFromTimeZero) {
    // A clip of a million seconds at the highest zoom, looked at near its
    // middle (3.2e8 points in): still filled, outlined only at its real ends.
    auto longClip = footage(0, 1e6, "long");
    longClip.hasAudio = false;
    open({row(TrackKind::video, {longClip})});
    editor->pixelsPerSecond.set(320);
    TimelineBody body(*editor, nullptr);
    body.resize(600, 200);
    body.show();
    QApplication::processEvents();
    auto* canvas = body.canvas();
    const auto g = canvas->geometry();
    canvas->setScroll(QPointF(1.6e8, 0));
    const QImage picture = canvas->grab().toImage();
    namespace T = Tokens::Timeline;
    expectNear(picture.pixelColor(300, static_cast<int>(g.row(0).top + 50)), over(T::footageClip()), 4);
    expectNear(picture.pixelColor(0, static_cast<int>(g.row(0).top + 50)), over(T::footageClip()), 4);
    // The ruler labels the time there.
    EXPECT_EQ(rulerTicks(320, g.duration(), 1.6e8, 1.6e8 + 600).front(), 500000);
}

// The largest difference of any colour channel between two pictures of one
// size (pixels painted in strips may differ by a rounding step).
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

TEST_F(TimelineCanvasTest, TheKeptPictureMatchesAFreshPaintAfterEveryChange) {
    build();
    // Long enough to scroll: a third row far out, and a chip crossing the view's edge.
    change([](editor::EditorDocument& d) {
        d.tracks[1].clips[0].duration = 30;
        d.captions[0].end = 14;
    });
    RetimeProgress progress(nullptr);
    // One canvas keeps its still layer, the other paints everything every time.
    TimelineDrag keptDrag, freshDrag;
    TimelineCanvas kept(*editor, keptDrag, &progress), fresh(*editor, freshDrag, &progress);
    fresh.setLayerEnabled(false);
    for (auto* canvas : {&kept, &fresh}) {
        canvas->resize(700, 360);
        canvas->setSpringEnabled(false);
    }
    QApplication::processEvents();
    const auto dragBoth = [&](const std::function<void(TimelineDrag&)>& set) {
        for (auto* drag : {&keptDrag, &freshDrag}) {
            set(*drag);
            drag->publish();
        }
    };
    const auto scrollBoth = [&](QPointF to) {
        kept.setScroll(to);
        fresh.setScroll(to);
    };
    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Step> steps{
        {"first paint", [] {}},
        {"a clip renamed", [&] { change([](editor::EditorDocument& d) { d.tracks[0].clips[1].name = "renamed"; }); }},
        {"another selection", [&] { editor->selectedClipIDs.set({keyed}); }},
        {"a row hidden", [&] { change([](editor::EditorDocument& d) { d.tracks[1].isVisible = false; }); }},
        {"a new waveform", [&] {
             change([](editor::EditorDocument& d) {
                 d.tracks[1].clips[0].waveform = std::make_shared<const std::vector<float>>(400, 0.9f);
             });
         }},
        {"zoomed in", [&] { editor->pixelsPerSecond.set(90); }},
        {"scrolled by 37", [&] { scrollBoth({37, 0}); }},
        {"scrolled by 250 and down", [&] { scrollBoth({287, 20}); }},
        {"scrolled back", [&] { scrollBoth({120, 0}); }},
        {"retime progress", [&] { progress.set({{keyed, 0.42}}); }},
        {"a neighbour pushed", [&] { dragBoth([&](TimelineDrag& d) { d.shiftX[keyed] = 140; }); }},
        {"a clip moved over the rows", [&] {
             dragBoth([&](TimelineDrag& d) {
                 d.mode = TLMode::move;
                 d.clipID = selected;
                 d.movingIDs = {selected};
                 d.dx = 200, d.dy = 70;
                 d.snapX = 330;
             });
         }},
        {"a chip moved", [&] {
             dragBoth([&](TimelineDrag& d) {
                 d.clear();
                 d.mode = TLMode::caption;
                 d.captionID = editor->captions.get()[0].id;
                 d.captionDX = 30;
             });
         }},
        {"the drag ended", [&] { dragBoth([](TimelineDrag& d) { d.clear(); }); }},
        {"the playhead moved", [&] { editor->clock.time.set(4.2); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        QApplication::processEvents();
        const QImage want = fresh.grab().toImage();
        EXPECT_LE(largestDifference(kept.grab().toImage(), want), 3);
    }

    // Painting an unchanged view again copies the picture, painting nothing afresh.
    const int paints = kept.layerPaints();
    EXPECT_GT(paints, 0);
    (void)kept.grab();
    editor->clock.time.set(1.5);
    (void)kept.grab();
    EXPECT_EQ(kept.layerPaints(), paints);
}

TEST_F(TimelineCanvasTest, APartRepaintedAloneMatchesTheWholePaint) {
    // While playing, only thin strips where the playhead was and is are
    // repainted. Labels crossing such a strip must be drawn where a whole
    // paint puts them, not against the strip (which left slivers of other
    // letters in the chips: dots, colons and boxes).
    build();
    change([](editor::EditorDocument& d) {
        d.textOverlays[0].text = "a title over the opening";
        d.captions[0].textOverride = "my new case is here";
        d.captions[0].end = 6;
        d.tracks[0].clips[0].name = "the opening shot";
    });
    for (const bool layer : {false, true}) {
        SCOPED_TRACE(layer ? "with the still layer" : "painting everything");
        TimelineDrag drag;
        TimelineCanvas canvas(*editor, drag, nullptr);
        canvas.setLayerEnabled(layer);
        canvas.resize(700, 360);
        canvas.setSpringEnabled(false);
        const QImage whole = canvas.grab().toImage();
        // Strips through the text chip, the caption chip and a clip's name,
        // a few pixels wide like the playhead's, at several places along them.
        for (const int x : {20, 47, 133, 161, 178, 205, 290, 331}) {
            SCOPED_TRACE(x);
            const QRect strip(x, 0, 4, canvas.height());
            QImage part(canvas.size(), QImage::Format_ARGB32);
            part.fill(Qt::magenta);
            canvas.render(&part, strip.topLeft(), QRegion(strip));
            EXPECT_LE(largestDifference(part.copy(strip), whole.copy(strip)), 3);
        }
    }
}

// ---- Stamps: small pictures of repeated shapes, copied pixel for pixel

// An image of `size` points at `ratio`, filled with an opaque surface.
QImage surfaceImage(QSize size, qreal ratio) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(40, 40, 44));
    return image;
}

TEST(StampCacheTest, ACopyLooksLikeTheShapeDrawnInPlace) {
    // The shapes the timeline keeps as stamps: a filled rounded body, a
    // stroked outline, a translucent ellipse with a thin edge, a dashed line.
    struct Shape {
        const char* name;
        QRectF bounds;
        std::function<void(QPainter&)> paint;
    };
    const std::vector<Shape> shapes{
        {"body", QRectF(0, 0, 7.3, 66), [](QPainter& p) {
             QPainterPath path;
             path.addRoundedRect(QRectF(0, 0, 7.3, 66), 5, 5);
             p.fillPath(path, QColor(70, 110, 190));
         }},
        {"outline", QRectF(0, 0, 40, 46), [](QPainter& p) {
             p.setPen(QPen(QColor(255, 255, 255, 38), 1));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(0.5, 0.5, 39, 45), 4.5, 4.5);
         }},
        {"dot", QRectF(-5, -5, 10, 10), [](QPainter& p) {
             p.setPen(QPen(QColor(0, 0, 0, 89), 0.5));
             p.setBrush(QColor(255, 255, 255, 200));
             p.drawEllipse(QPointF(), 3.5, 3.5);
         }},
        {"dashes", QRectF(-1, -2, 30, 4), [](QPainter& p) {
             QPen pen(QColor(250, 200, 60), 2, Qt::CustomDashLine, Qt::FlatCap);
             pen.setDashPattern({2.5, 1.5});
             p.setPen(pen);
             p.drawLine(QPointF(0, 0), QPointF(28, 0));
         }},
    };
    for (const qreal ratio : {1.0, 2.0})
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + " at ratio " + std::to_string(ratio));
            StampCache cache;
            QImage direct = surfaceImage(QSize(160, 90), ratio), stamped = direct;
            // Origins at many fractions of a pixel, some repeated.
            const std::vector<QPointF> origins{{10, 10}, {20.25, 12}, {31.5, 11.5}, {42.7, 10.13}, {53.25, 12},
                                               {64.9, 10}, {75.25, 12}, {86.01, 10.99}, {97.5, 11.5}};
            for (const QPointF origin : origins) {
                QPainter d(&direct);
                d.setRenderHint(QPainter::Antialiasing);
                d.translate(origin);
                shape.paint(d);
            }
            for (const QPointF origin : origins) {
                QPainter s(&stamped);
                s.setRenderHint(QPainter::Antialiasing);
                ASSERT_TRUE(cache.draw(s, {1, 0, {}}, origin, shape.bounds, shape.paint));
            }
            EXPECT_LE(largestDifference(direct, stamped), 6);
            // One picture per phase: the repeated phases were copied, not painted again.
            EXPECT_LT(cache.renders(), static_cast<int>(origins.size()));
            EXPECT_EQ(cache.renders(), cache.count());
        }
}

TEST(StampCacheTest, KeysPhasesAndRatiosEachHaveTheirOwnPicture) {
    StampCache cache;
    QImage target = surfaceImage(QSize(100, 40), 1);
    QPainter p(&target);
    int painted = 0;
    const auto paint = [&](QPainter& sp) {
        ++painted;
        sp.fillRect(QRectF(0, 0, 4, 4), Qt::white);
    };
    const QRectF bounds(0, 0, 4, 4);
    const StampKey white{7, QColor(Qt::white).rgba(), {stampValue(4)}};
    ASSERT_TRUE(cache.draw(p, white, {10, 10}, bounds, paint));
    ASSERT_TRUE(cache.draw(p, white, {30, 10}, bounds, paint));  // the same phase: copied
    EXPECT_EQ(painted, 1);
    ASSERT_TRUE(cache.draw(p, white, {50.5, 10}, bounds, paint));  // another phase
    EXPECT_EQ(painted, 2);
    StampKey other = white;
    other.colour = QColor(Qt::red).rgba();  // a new colour (another style) is a new key
    ASSERT_TRUE(cache.draw(p, other, {10, 10}, bounds, paint));
    EXPECT_EQ(painted, 3);
    other = white;
    other.values[0] = stampValue(4.5);  // a new size (another zoom or edit)
    ASSERT_TRUE(cache.draw(p, other, {10, 10}, bounds, paint));
    EXPECT_EQ(painted, 4);
    p.end();
    // Another pixel ratio has its own picture.
    QImage sharp = surfaceImage(QSize(100, 40), 2);
    QPainter q(&sharp);
    ASSERT_TRUE(cache.draw(q, white, {10, 10}, bounds, paint));
    EXPECT_EQ(painted, 5);
    EXPECT_EQ(cache.count(), 5);
}

TEST(StampCacheTest, RefusesPaintersItCannotCopyToAndHugePictures) {
    StampCache cache;
    QImage target = surfaceImage(QSize(100, 100), 1);
    const QImage before = target;
    int painted = 0;
    const auto paint = [&](QPainter& sp) {
        ++painted;
        sp.fillRect(QRectF(0, 0, 4, 4), Qt::white);
    };
    const QRectF bounds(0, 0, 4, 4);
    struct Case {
        const char* what;
        std::function<void(QPainter&)> set;
        QRectF bounds;
    };
    const std::vector<Case> cases{
        {"rotated", [](QPainter& p) { p.rotate(10); }, bounds},
        {"unequal scales", [](QPainter& p) { p.scale(1, 2); }, bounds},
        {"translucent", [](QPainter& p) { p.setOpacity(0.4); }, bounds},
        {"another composition", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Source); }, bounds},
        {"too wide", [](QPainter&) {}, QRectF(0, 0, StampCache::largestSide + 10, 4)},
        {"too large", [](QPainter&) {}, QRectF(0, 0, 1000, 1000)},
        {"empty", [](QPainter&) {}, QRectF()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QPainter p(&target);
        c.set(p);
        EXPECT_FALSE(cache.draw(p, {1, 0, {}}, {10, 10}, c.bounds, paint));
    }
    EXPECT_EQ(painted, 0);
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(largestDifference(target, before), 0);
}

TEST(StampCacheTest, StaysWithinItsCapacityAndLetsGoOfWhatItKept) {
    StampCache cache(64 * 1024);
    QImage target = surfaceImage(QSize(200, 100), 1);
    QPainter p(&target);
    auto envelope = std::make_shared<const std::vector<float>>(100, 0.5f);
    const std::weak_ptr<const std::vector<float>> watch = envelope;
    ASSERT_TRUE(cache.draw(
        p, {1, 0, {1}}, {5, 5}, QRectF(0, 0, 40, 40), [](QPainter& sp) { sp.fillRect(QRectF(0, 0, 40, 40), Qt::red); },
        envelope));
    envelope.reset();
    EXPECT_FALSE(watch.expired());  // held with its picture
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(cache.draw(p, {2, 0, {i}}, {5, 5}, QRectF(0, 0, 40, 40),
                               [](QPainter& sp) { sp.fillRect(QRectF(0, 0, 40, 40), Qt::blue); }));
        EXPECT_LE(cache.bytes(), cache.capacity());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_LT(cache.count(), 200);
    cache.clear();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.bytes(), 0);
}

TEST_F(TimelineCanvasTest, StampedShapesMatchShapesFilledInPlace) {
    build();
    // Narrow clips as at Fit (bodies at their 6-point least, overlapping),
    // fades and handles, a muted and a hidden row, and a long clip cut by the
    // view's edge.
    change([](editor::EditorDocument& d) {
        auto envelope = std::make_shared<const std::vector<float>>(std::vector<float>{0.2f, 0.9f, 0.5f, 1.0f, 0.75f});
        for (auto& clip : d.tracks[1].clips) clip.waveform = envelope, clip.fadeIn = 0.5, clip.fadeOut = 0.5;
        std::vector<models::Clip> narrow;
        for (int i = 0; i < 40; ++i) {
            auto c = sound(10 + i * 0.07, 0.07, "tick");
            c.kind = TrackKind::video;
            c.waveform = envelope;
            c.fadeIn = 0.02;
            narrow.push_back(c);
        }
        // Three rows of them: plain, muted and hidden, each clip its own.
        for (int k = 0; k < 3; ++k) {
            auto quiet = row(TrackKind::video, narrow, "narrow");
            quiet.id = models::Uuid::random();
            for (auto& c : quiet.clips) c.id = models::Uuid::random();
            quiet.isMuted = k == 1;
            quiet.isVisible = k != 2;
            d.tracks.insert(d.tracks.begin() + 1 + k, quiet);
        }
        d.tracks[0].clips[1].duration = 40;
    });
    TimelineDrag stampedDrag, plainDrag;
    TimelineCanvas stamped(*editor, stampedDrag, nullptr), plain(*editor, plainDrag, nullptr);
    plain.setStampsEnabled(false);
    for (auto* canvas : {&stamped, &plain}) {
        canvas->resize(900, 420);
        canvas->setSpringEnabled(false);
        canvas->setLayerEnabled(false);
    }
    const auto render = [](TimelineCanvas& canvas, qreal ratio) {
        QImage image(canvas.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        canvas.render(&image);
        return image;
    };
    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Step> steps{
        {"first paint", [] {}},
        {"another selection", [&] { editor->selectedClipIDs.set({tone}); }},
        {"new envelopes of the same length", [&] {
             // Only the envelopes' identity tells them from the old ones.
             for (auto& [url, peaks] : editor->waveformCache)
                 if (peaks) peaks = std::make_shared<const std::vector<float>>(peaks->size(), 0.95f);
             change([](editor::EditorDocument& d) {
                 for (auto& r : d.tracks)
                     for (auto& c : r.clips)
                         if (c.waveform) c.waveform = std::make_shared<const std::vector<float>>(c.waveform->size(), 0.95f);
             });
         }},
        {"a louder clip", [&] { change([](editor::EditorDocument& d) { d.tracks.back().clips[0].volume = 0.3f; }); }},
        {"zoomed in", [&] { editor->pixelsPerSecond.set(83.7); }},
        {"zoomed out", [&] { editor->pixelsPerSecond.set(11.3); }},
        {"scrolled by a fraction", [&] {
             stamped.setScroll({3, 0});
             plain.setScroll({3, 0});
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(ratio);
            // Shapes seen for the first time are painted in place; the
            // second paint copies their pictures.
            const QImage first = render(stamped, ratio);
            EXPECT_LE(largestDifference(render(stamped, ratio), render(plain, ratio)), 8);
            EXPECT_LE(largestDifference(first, render(plain, ratio)), 8);
        }
    }
    EXPECT_GT(stamped.stamps().count(), 0);
    EXPECT_EQ(plain.stamps().count(), 0);

    // Painting the same view again copies every picture it needs.
    const int renders = stamped.stamps().renders();
    (void)render(stamped, 1);
    EXPECT_EQ(stamped.stamps().renders(), renders);
    // Hidden, the canvas lets its pictures go.
    stamped.show();
    stamped.hide();
    EXPECT_EQ(stamped.stamps().count(), 0);
}

TEST_F(TimelineCanvasTest, ADragRepaintsWhereItsItemsWereAndAre) {
    build();
    TimelineDrag drag;
    TimelineCanvas canvas(*editor, drag, nullptr);
    canvas.resize(900, 400);
    canvas.setSpringEnabled(false);
    const auto g = canvas.geometry();
    const double row0 = g.row(0).top + 33, row1 = g.row(1).top + 23;
    drag.publish();  // the first publication repaints everything
    EXPECT_FALSE(canvas.lastDragDamage().has_value());

    struct Case {
        const char* what;
        std::function<void(TimelineDrag&)> set;
        std::vector<QPointF> covered;  // where the items were and are
        QPointF untouched;             // far from anything the drag draws
    };
    // The landing of an edit of the project (as a release would make it).
    const auto landed = [&](const std::function<void(editor::EditorDocument&)>& edit) {
        auto d = editor->document();
        edit(d);
        return describeLanding(*editor, d);
    };
    const auto startOf = [](editor::EditorDocument& d, std::size_t row, std::size_t i) -> models::Clip& {
        return d.tracks[row].clips[i];
    };
    const std::vector<Case> cases{
        {"a clip moved right", [&](TimelineDrag& d) {
             d.mode = TLMode::move, d.clipID = selected, d.movingIDs = {selected};
             d.landing = landed([&](editor::EditorDocument& doc) { startOf(doc, 0, 0).timelineStart += 5; });
         }, {{5, row0}, {115, row0}, {305, row0}, {415, row0}}, {700, row1}},
        {"a clip moved to the row below", [&](TimelineDrag& d) {
             d.mode = TLMode::move, d.clipID = selected, d.movingIDs = {selected};
             d.landing = landed([&](editor::EditorDocument& doc) {
                 auto moved = doc.tracks[0].clips[0];
                 moved.timelineStart = 500.0 / 60;
                 doc.tracks[0].clips.erase(doc.tracks[0].clips.cbegin());
                 doc.tracks[1].clips.push_back(moved);
             });
         }, {{60, row0}, {560, row1}}, {700, row0}},
        {"a neighbour pushed", [&](TimelineDrag& d) {
             d.landing = landed([&](editor::EditorDocument& doc) { startOf(doc, 0, 1).timelineStart += 200.0 / 60; });
             d.shiftX[keyed] = 200;
         }, {{185, row0}, {295, row0}, {385, row0}, {495, row0}}, {700, row1}},
        {"a lead trim", [&](TimelineDrag& d) {
             d.mode = TLMode::trimLead, d.clipID = keyed;
             d.landing = landed([&](editor::EditorDocument& doc) {
                 auto& c = startOf(doc, 0, 1);
                 c.timelineStart += 0.5, c.duration -= 0.5, c.sourceStart += 1;
             });
         }, {{182, row0}, {290, row0}}, {700, row1}},
        {"the snap line and a drop ghost", [&](TimelineDrag& d) {
             d.snapX = 700;
             d.dropX = 500, d.dropWidth = 80, d.dropTop = g.newRowTop(), d.dropHeight = 66;
         }, {{700, 10}, {701, row1}, {540, g.newRowTop() + 30}}, {300, row1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(drag);
        drag.publish();
        ASSERT_TRUE(canvas.lastDragDamage().has_value());
        for (const QPointF at : c.covered) EXPECT_TRUE(canvas.lastDragDamage()->contains(at.toPoint())) << at.x();
        EXPECT_FALSE(canvas.lastDragDamage()->contains(c.untouched.toPoint()));
        // Ending the drag repaints the same places again.
        drag.clear();
        drag.publish();
        ASSERT_TRUE(canvas.lastDragDamage().has_value());
        for (const QPointF at : c.covered) EXPECT_TRUE(canvas.lastDragDamage()->contains(at.toPoint())) << at.x();
    }

    // A chip drag repaints the whole view, as does a landing that adds a row.
    drag.mode = TLMode::caption;
    drag.captionID = editor->captions.get()[0].id;
    drag.captionDX = 30;
    drag.publish();
    EXPECT_FALSE(canvas.lastDragDamage().has_value());
    drag.clear();
    drag.publish();
    drag.landing = landed([](editor::EditorDocument& doc) {
        doc.tracks.insert(doc.tracks.cbegin(), row(TrackKind::video, {footage(0, 1)}, "Video 2"));
    });
    drag.publish();
    EXPECT_FALSE(canvas.lastDragDamage().has_value());
}

}  // namespace
}  // namespace brim::views::timeline
