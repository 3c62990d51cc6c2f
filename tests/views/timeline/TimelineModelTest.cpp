// The timeline's shared model: band geometry and zoom, the drag state and
// the hit test, on plain inputs and on a real editor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "editor/EditorFixture.h"
#include "views/timeline/TimelineDrag.h"
#include "views/timeline/TimelineGeometry.h"
#include "views/timeline/TimelineHitTest.h"

namespace brim::views::timeline {
namespace {

using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::image;
using editor::testing::row;
using editor::testing::sound;
using models::TrackKind;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TimelineGeometry geometry(std::vector<TrackKind> rows, int text = 0, bool captions = false, int filters = 0,
                          double duration = 0, double pps = 60, double width = 800, double liveMaxX = 0) {
    TimelineGeometry::Input in;
    in.rows = std::move(rows);
    in.textLanes = text;
    in.hasCaptions = captions;
    in.filterLanes = filters;
    in.duration = duration;
    in.pps = pps;
    in.viewportWidth = width;
    in.liveMaxX = liveMaxX;
    return TimelineGeometry(std::move(in));
}

// ---- Geometry

TEST(TimelineGeometryTest, BandsAndContentSize) {
    const auto empty = geometry({});
    EXPECT_DOUBLE_EQ(empty.contentWidth(), 840);
    EXPECT_DOUBLE_EQ(empty.contentHeight(), 22);
    EXPECT_FALSE(empty.rowAt(22).has_value());

    // One overlay lane, a video row and an audio row.
    const auto g = geometry({TrackKind::video, TrackKind::audio}, 1);
    EXPECT_EQ(g.textLane(0), (Band{28, 26}));
    EXPECT_EQ(g.row(0), (Band{60, 66}));
    EXPECT_EQ(g.row(1), (Band{132, 46}));
    EXPECT_DOUBLE_EQ(g.contentHeight(), 178);
    EXPECT_DOUBLE_EQ(g.newRowTop(), 184);

    // Every kind of band: text lanes at 28 + 32 i, then captions, grades, rows.
    const auto all = geometry({TrackKind::audio}, 2, true, 2);
    EXPECT_EQ(all.textLane(1), (Band{60, 26}));
    EXPECT_EQ(*all.captionLane(), (Band{92, 26}));
    EXPECT_DOUBLE_EQ(all.filterTop(), 124);
    EXPECT_EQ(all.filterLane(1), (Band{156, 26}));
    EXPECT_DOUBLE_EQ(all.rowsTop(), 188);
    EXPECT_DOUBLE_EQ(all.contentHeight(), 188 + 46);
    EXPECT_FALSE(geometry({}).captionLane().has_value());

    // The frame is never smaller than what is visible.
    EXPECT_DOUBLE_EQ(empty.frameWidth(1200), 1200);
    EXPECT_DOUBLE_EQ(empty.frameHeight(10), 22);
}

TEST(TimelineGeometryTest, WhatLiesAtAY) {
    const auto g = geometry({TrackKind::video, TrackKind::audio}, 2, true, 2);
    // text 28 / 60, captions 92, grades 124 / 156, rows 188 (66) and 260 (46).
    struct Case {
        double y;
        std::optional<int> text;
        bool caption;
        std::optional<int> filter;
        std::optional<int> row;
    };
    const std::vector<Case> cases{
        {0, {}, false, {}, {}},      {27.9, {}, false, {}, {}},   {28, 0, false, {}, {}},
        {53.9, 0, false, {}, {}},    {54, {}, false, {}, {}},     {60, 1, false, {}, {}},
        {86, {}, false, {}, {}},     {92, {}, true, {}, {}},      {118, {}, false, {}, {}},
        {124, {}, false, 0, {}},     {150, {}, false, {}, {}},    {181.9, {}, false, 1, {}},
        {188, {}, false, {}, 0},     {253.9, {}, false, {}, 0},   {254, {}, false, {}, {}},
        {260, {}, false, {}, 1},     {306, {}, false, {}, {}},    {1e12, {}, false, {}, {}},
        {nan, {}, false, {}, {}},    {-1e300, {}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(g.textLaneAt(c.y), c.text);
        EXPECT_EQ(g.inCaptionLane(c.y), c.caption);
        EXPECT_EQ(g.filterLaneAt(c.y), c.filter);
        EXPECT_EQ(g.rowAt(c.y), c.row);
    }
}

TEST(TimelineGeometryTest, ZoomRules) {
    // Fit: the visible width less 20 over the duration, never under 80 points
    // of width nor 1 second of time.
    EXPECT_NEAR(geometry({}, 0, false, 0, 1000, 60, 800).fitPPS(), 0.78, 1e-12);
    EXPECT_DOUBLE_EQ(geometry({}, 0, false, 0, 10, 60, 90).fitPPS(), 8);
    EXPECT_DOUBLE_EQ(geometry({}, 0, false, 0, 0.5, 60, 800).fitPPS(), 780);
    EXPECT_DOUBLE_EQ(geometry({}, 0, false, 0, 0.5, 60, 800).fit(), 320);

    // Stepping in stops at exactly 320; out stops at the floor, which Fit
    // lowers below 3 for a long timeline.
    auto pps = 60.0;
    for (int i = 0; i < 20; ++i) pps = geometry({}, 0, false, 0, 30, pps).stepZoom(1 / 0.7);
    EXPECT_EQ(pps, 320);
    for (int i = 0; i < 40; ++i) pps = geometry({}, 0, false, 0, 30, pps).stepZoom(0.7);
    EXPECT_EQ(pps, 3);
    for (int i = 0; i < 40; ++i) pps = geometry({}, 0, false, 0, 1000, pps).stepZoom(0.7);
    EXPECT_NEAR(pps, 0.78, 1e-12);
    EXPECT_DOUBLE_EQ(geometry({}).stepZoom(nan), 60);
    EXPECT_DOUBLE_EQ(geometry({}).stepZoom(0), 60);

    // The slider shows the zoom inside its range; the range follows the floor.
    const auto wide = geometry({}, 0, false, 0, 1000, 0.5);
    EXPECT_NEAR(wide.sliderValue(), 0.78, 1e-12);
    EXPECT_NEAR(wide.sliderRange().lo, 0.78, 1e-12);
    EXPECT_EQ(wide.sliderRange().hi, 320);
    EXPECT_DOUBLE_EQ(geometry({}, 0, false, 0, 10, 400).sliderValue(), 320);
}

TEST(TimelineGeometryTest, PinchStartsFromTheZoomAtItsFirstChange) {
    PinchZoom pinch;
    EXPECT_DOUBLE_EQ(pinch.apply(1.5, geometry({}, 0, false, 0, 10, 60)), 90);
    // Whatever the zoom became meanwhile, scale 2 is twice the start.
    EXPECT_DOUBLE_EQ(pinch.apply(2, geometry({}, 0, false, 0, 10, 90)), 120);
    EXPECT_DOUBLE_EQ(pinch.apply(100, geometry({}, 0, false, 0, 10, 120)), 320);
    EXPECT_DOUBLE_EQ(pinch.apply(2, geometry({}, 0, false, 0, 10, 320)), 120);
    pinch.end();
    EXPECT_FALSE(pinch.active());
    // The next pinch starts from 120.
    EXPECT_DOUBLE_EQ(pinch.apply(0.5, geometry({}, 0, false, 0, 10, 120)), 60);
    EXPECT_DOUBLE_EQ(pinch.apply(0.001, geometry({}, 0, false, 0, 10, 60)), 3);
    EXPECT_DOUBLE_EQ(pinch.apply(nan, geometry({}, 0, false, 0, 10, 3)), 3);
}

TEST(TimelineGeometryTest, LiveDragWidensTheContentUntilCleared) {
    TimelineDrag drag;
    drag.liveMaxX = 2000;
    EXPECT_DOUBLE_EQ(geometry({}, 0, false, 0, 10, 60, 800, drag.liveMaxX).contentWidth(), 2240);
    // A preview short of the end keeps the usual width.
    EXPECT_DOUBLE_EQ(geometry({}, 0, false, 0, 10, 60, 800, 100).contentWidth(), 840);
    drag.clear();
    EXPECT_DOUBLE_EQ(geometry({}, 0, false, 0, 10, 60, 800, drag.liveMaxX).contentWidth(), 840);
    // Ten million seconds at the highest zoom stays exact in double.
    EXPECT_DOUBLE_EQ(geometry({}, 0, false, 0, 1e7, 320).contentWidth(), 3.2e9 + 240);
}

class TimelineEditorTest : public EditorTest {};

TEST_F(TimelineEditorTest, GeometryOfTheEditorCountsHiddenCaptions) {
    open({row(TrackKind::video, {footage(0, 5)}), row(TrackKind::audio, {sound(0, 5)})});
    change([](editor::EditorDocument& d) {
        models::Caption cue;
        cue.start = 0;
        cue.end = 1;
        cue.textOverride = "Hi";
        d.captions = {cue};
        models::TextOverlay text;
        d.textOverlays = {text};
    });
    editor->setCaptionsVisible(false);
    editor->pixelsPerSecond.set(30);
    const auto g = TimelineGeometry::of(*editor, 500);
    EXPECT_EQ(g.textLanes(), 1);
    EXPECT_TRUE(g.hasCaptions());
    EXPECT_EQ(*g.captionLane(), (Band{60, 26}));
    EXPECT_EQ(g.row(0), (Band{92, 66}));
    EXPECT_EQ(g.row(1), (Band{164, 46}));
    EXPECT_DOUBLE_EQ(g.pps(), 30);
    EXPECT_DOUBLE_EQ(g.duration(), 5);
    EXPECT_DOUBLE_EQ(g.fitPPS(), 480.0 / 5);
}

// ---- Hit test, on one fixture with every band kind at 10 points a second:
// ruler 0-22, text lane 28-54, captions 60-86, grades 92-118, a video row
// 124-190 and an audio row 196-242.
class TimelineHitTest : public EditorTest {
protected:
    models::Uuid a, b, still, tone, wide, narrow, cue, grade, key;

    void SetUp() override {
        EditorTest::SetUp();
        auto clipA = footage(0, 10, "a");      // x 0 ... 100, sound at unity
        auto clipB = footage(10, 1, "b");      // x 100 ... 110, touches a
        auto photo = image(20, 10, "photo");   // x 200 ... 300
        photo.fadeIn = 1;
        auto audio = sound(0, 10, "tone");
        models::TransformKeyframe k;
        k.time = 2;
        clipA.keyframes = {k};
        a = clipA.id, b = clipB.id, still = photo.id, tone = audio.id, key = k.id;
        open({row(TrackKind::video, {clipA, clipB, photo}), row(TrackKind::audio, {audio})});
        change([&](editor::EditorDocument& d) {
            models::TextOverlay t1;
            t1.start = 0;
            t1.end = 10;
            models::TextOverlay t2;  // 5 points wide
            t2.start = 20;
            t2.end = 20.5;
            wide = t1.id, narrow = t2.id;
            d.textOverlays = {t1, t2};
            models::Caption c;
            c.start = 0;
            c.end = 10;
            c.textOverride = "Hello";
            cue = c.id;
            d.captions = {c};
            models::FilterClip f;
            f.presetID = "mono";
            f.timelineStart = 0;
            f.duration = 10;
            grade = f.id;
            d.filters = {f};
        });
        editor->pixelsPerSecond.set(10);
    }

    Hit at(double x, double y) const { return hit({x, y}, TimelineGeometry::of(*editor), editor.get()); }

    void setVolume(const models::Uuid& id, float gain) {
        change([&](editor::EditorDocument& d) {
            for (auto& r : d.tracks)
                for (auto& c : r.clips)
                    if (c.id == id) c.volume = gain;
        });
    }
};

TEST_F(TimelineHitTest, ZonesOfEveryBand) {
    struct Case {
        double x, y;
        TLMode mode;
        std::optional<models::Uuid> id;  // of the item named
        int track = -1;
    };
    const std::vector<Case> cases{
        {50, 10, TLMode::scrub, {}},
        {50, 22, TLMode::none, {}},  // y = 22 is no longer the ruler
        // Text lane: 3 points of slack, edge zone 9 on a wide item.
        {50, 40, TLMode::text, wide},
        {-3, 40, TLMode::textTrimLead, wide},
        {-3.5, 40, TLMode::none, {}},
        {9, 40, TLMode::textTrimLead, wide},
        {91, 40, TLMode::textTrimTrail, wide},
        {103, 40, TLMode::textTrimTrail, wide},
        {150, 40, TLMode::none, {}},  // empty lane: no marquee
        {50, 54, TLMode::none, {}},   // the lane's bottom edge is the gap's
        // A 5-point item: both edge zones overlap and the lead wins.
        {203, 40, TLMode::textTrimLead, narrow},
        {204.5, 40, TLMode::textTrimTrail, narrow},
        {50, 70, TLMode::caption, cue},
        {1, 70, TLMode::captionTrimLead, cue},
        {99, 70, TLMode::captionTrimTrail, cue},
        {50, 100, TLMode::filter, grade},
        {1, 100, TLMode::filterTrimLead, grade},
        {91, 100, TLMode::filterTrimTrail, grade},
        {120, 100, TLMode::none, {}},
        {50, 120, TLMode::none, {}},  // gap above the rows
        // Fades in the row's top 15 points, trims lower down.
        {3, 124, TLMode::fadeIn, a, 0},
        {3, 139, TLMode::fadeIn, a, 0},
        {3, 140, TLMode::trimLead, a, 0},
        {92, 130, TLMode::fadeOut, a, 0},
        // Edge zones: 11 on the 100-point clip, 4 on the 10-point one; the
        // earlier of two touching clips wins the shared x.
        {11, 170, TLMode::trimLead, a, 0},
        {11.5, 170, TLMode::move, a, 0},
        {100, 170, TLMode::trimTrail, a, 0},
        {104, 170, TLMode::trimLead, b, 0},
        {105, 170, TLMode::move, b, 0},
        {106, 170, TLMode::trimTrail, b, 0},
        // The volume line at unity: 0.375 of 66 below the row's top.
        {50, 124 + 24.75 + 7, TLMode::volume, a, 0},
        {50, 124 + 24.75 + 7.5, TLMode::move, a, 0},
        // An image clip: its fade handles (fade-in at 1 s) but no volume line.
        {203, 126, TLMode::fadeIn, still, 0},
        {215, 126, TLMode::fadeIn, still, 0},
        {225, 126, TLMode::move, still, 0},
        {295, 126, TLMode::fadeOut, still, 0},
        {203, 150, TLMode::trimLead, still, 0},
        {250, 148.75, TLMode::move, still, 0},
        // Empty row space, a row gap, below the rows.
        {150, 170, TLMode::marquee, {}, 0},
        {150, 190, TLMode::marquee, {}, -1},
        {50, 193, TLMode::marquee, {}, -1},
        {50, 400, TLMode::marquee, {}, -1},
        {nan, 170, TLMode::none, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
        const Hit h = at(c.x, c.y);
        EXPECT_EQ(h.mode, c.mode);
        EXPECT_EQ(h.trackIndex, c.track);
        const auto named = h.clipID ? h.clipID : h.textID ? h.textID : h.captionID ? h.captionID : h.filterID;
        EXPECT_EQ(named, c.id);
    }
    EXPECT_EQ(hit({50, 10}, TimelineGeometry::of(*editor), nullptr).mode, TLMode::none);
}

TEST_F(TimelineHitTest, VolumeLineFollowsTheGain) {
    // The audio row spans 196 ... 242; away from the fade handles at 0 and 100.
    struct Case {
        float gain;
        double lineY;
    };
    for (const auto& c : std::vector<Case>{{0.0f, 242}, {1.0f, 196 + 46 * 0.375}, {15.8489f, 196}}) {
        SCOPED_TRACE(c.gain);
        setVolume(tone, c.gain);
        const double y = std::min(c.lineY, 241.9);
        EXPECT_EQ(at(50, y).mode, TLMode::volume);
        EXPECT_EQ(at(50, y).clipID, tone);
        EXPECT_EQ(at(50, y).trackIndex, 1);
    }
    EXPECT_FLOAT_EQ(volumeLevel(1), 0.625f);
    EXPECT_FLOAT_EQ(volumeLevel(0.0001f), 0);
    EXPECT_FLOAT_EQ(volumeLevel(100), 1);
    EXPECT_FLOAT_EQ(volumeLevel(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST_F(TimelineHitTest, KeyframeDiamondsAndLookups) {
    // The keyframe at clip time 2 s lies at x 20, 11 below the row's top.
    const auto g = TimelineGeometry::of(*editor);
    const auto found = keyframeAt({27, 124 + 11 + 9}, g, editor.get());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->clipID, a);
    EXPECT_EQ(found->keyframeID, key);
    EXPECT_EQ(found->trackIndex, 0);
    EXPECT_FALSE(keyframeAt({29, 135}, g, editor.get()).has_value());
    EXPECT_FALSE(keyframeAt({20, 147}, g, editor.get()).has_value());
    EXPECT_FALSE(keyframeAt({20, 135}, g, nullptr).has_value());

    ASSERT_NE(clip(editor.get(), tone), nullptr);
    EXPECT_EQ(clip(editor.get(), tone)->name, "tone");
    EXPECT_EQ(clip(editor.get(), std::nullopt), nullptr);
    EXPECT_EQ(clip(nullptr, tone), nullptr);
    ASSERT_NE(filterClip(editor.get(), grade), nullptr);
    EXPECT_EQ(filterClip(editor.get(), a), nullptr);
    EXPECT_FALSE(trackLocked(editor.get(), tone));
    editor->toggleTrackLock(rowAt(1).id);
    EXPECT_TRUE(trackLocked(editor.get(), tone));
    EXPECT_FALSE(trackLocked(editor.get(), a));
    EXPECT_FALSE(trackLocked(editor.get(), models::Uuid::random()));
}

// ---- Edge snapping

TEST(TimelineSnapEdgeTest, ClampsAndShowsTheLineOnlyForASnapThatSurvives) {
    TimelineDrag drag;
    // Without a snap function: the raw offset, unclamped.
    EXPECT_DOUBLE_EQ(snapEdge(1, 50, 0, 10, {}, 10, nullptr, drag), 50);
    EXPECT_FALSE(drag.snapX.has_value());

    double askedTime = 0, askedThreshold = 0;
    SnapExclusions asked;
    const auto snapTo = [&](double candidate) {
        return SnapFunction([&, candidate](double t, double threshold, const SnapExclusions& ex) {
            askedTime = t, askedThreshold = threshold, asked = ex;
            return std::abs(candidate - t) < threshold ? editor::SnapResult{candidate, true}
                                                       : editor::SnapResult{t, false};
        });
    };
    const auto excluded = models::Uuid::random();
    // Edge at 1 s, dragged 5 points at 10 pps: a candidate at 1.8 s is taken.
    EXPECT_NEAR(snapEdge(1, 5, -100, 100, {excluded, {}, {}}, 10, snapTo(1.8), drag), 8, 1e-9);
    EXPECT_DOUBLE_EQ(askedTime, 1.5);
    EXPECT_DOUBLE_EQ(askedThreshold, 0.9);
    EXPECT_EQ(asked.clip, excluded);
    ASSERT_TRUE(drag.snapX.has_value());
    EXPECT_NEAR(*drag.snapX, 18, 1e-9);
    // A candidate beyond the limit is clamped back and shows no line.
    EXPECT_NEAR(snapEdge(1, 5, -100, 6, {}, 10, snapTo(1.8), drag), 6, 1e-9);
    EXPECT_FALSE(drag.snapX.has_value());
    // The raw offset is clamped before the snap is asked.
    EXPECT_NEAR(snapEdge(1, 500, -100, 6, {}, 10, snapTo(50), drag), 6, 1e-9);
    EXPECT_DOUBLE_EQ(askedTime, 1.6);
    // The threshold is never under 0.04 s.
    snapEdge(1, 0, -10, 10, {}, 320, snapTo(5), drag);
    EXPECT_DOUBLE_EQ(askedThreshold, 0.04);
    // Infinite limits are no limits; a NaN places nothing.
    EXPECT_NEAR(snapEdge(1, 5, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                         {}, 10, snapTo(1.8), drag),
                8, 1e-9);
    EXPECT_DOUBLE_EQ(snapEdge(1, nan, 0, 10, {}, 10, snapTo(1.8), drag), 0);
    EXPECT_FALSE(drag.snapX.has_value());
    EXPECT_DOUBLE_EQ(snapEdge(1, 5, 0, 10, {}, 0, snapTo(1.8), drag), 0);
}

TEST_F(TimelineEditorTest, SnapEdgeOverTheEditorSnapsToANeighbour) {
    open({row(TrackKind::video, {footage(0, 2), footage(5, 2)})});
    TimelineDrag drag;
    // The first clip's end (2 s) dragged 29 points at 10 pps lands near 5 s.
    const double dx = snapEdge(2, 29, -20, 1000, {rowAt(0).clips[0].id, {}, {}}, 10, editorSnap(*editor), drag);
    EXPECT_NEAR(dx, 30, 1e-9);
    ASSERT_TRUE(drag.snapX.has_value());
    EXPECT_NEAR(*drag.snapX, 50, 1e-9);
}

// ---- Drag state

TEST(TimelineDragTest, ClearKeepsTheLiveValuesAndTheGhost) {
    TimelineDrag drag;
    const auto id = models::Uuid::random();
    drag.clipID = id;
    drag.movingIDs = {id};
    drag.mode = TLMode::volume;
    drag.dx = 4, drag.dy = 5;
    drag.movingGroupID = id, drag.captionID = id, drag.captionDX = 2, drag.textID = id, drag.textDX = 2;
    drag.filterID = id, drag.marqueeRect = QRectF(1, 2, 3, 4), drag.snapX = 9, drag.shiftX = {{id, 12}};
    drag.liveMaxX = 400;
    drag.volumeLive = 0.5f, drag.fadeLive = 1.5;
    drag.dropX = 30, drag.dropWidth = 40, drag.dropTop = 50, drag.dropHeight = 60;
    drag.clear();
    EXPECT_FALSE(drag.clipID || drag.movingGroupID || drag.captionID || drag.textID || drag.filterID);
    EXPECT_TRUE(drag.movingIDs.empty());
    EXPECT_EQ(drag.mode, TLMode::none);
    EXPECT_EQ(drag.dx + drag.dy + drag.captionDX + drag.textDX + drag.liveMaxX, 0);
    EXPECT_FALSE(drag.marqueeRect || drag.snapX);
    EXPECT_TRUE(drag.shiftX.empty());
    // Kept: the last live values and the drop ghost.
    EXPECT_FLOAT_EQ(drag.volumeLive, 0.5f);
    EXPECT_DOUBLE_EQ(drag.fadeLive, 1.5);
    EXPECT_EQ(drag.dropX, 30);
    EXPECT_EQ(drag.dropWidth + drag.dropTop + drag.dropHeight, 150);
    EXPECT_TRUE(drag.previewing());  // the ghost is still up
    drag.dropX.reset();
    EXPECT_FALSE(drag.previewing());
}

TEST(TimelineDragTest, PublishTellsWhetherTheShiftMapChanged) {
    TimelineDrag drag;
    std::vector<bool> told;
    auto sub = drag.changed.connect([&](bool shift) { told.push_back(shift); });
    const auto id = models::Uuid::random();
    drag.dx = 3;
    drag.publish();                 // nothing shifted
    drag.shiftX = {{id, 10}};
    drag.publish();                 // shifted
    drag.shiftX = {{id, 10}};
    drag.dx = 4;
    drag.publish();                 // the same map again
    drag.clear();
    drag.publish();                 // back to none
    drag.clear();
    drag.publish();                 // already empty
    EXPECT_EQ(told, (std::vector<bool>{false, true, false, true, false}));
}

TEST(TimelineDragTest, ModeValuesSetsAndCursors) {
    EXPECT_EQ(static_cast<int>(TLMode::marquee), 7);
    EXPECT_EQ(static_cast<int>(TLMode::keyframe), 15);
    EXPECT_EQ(static_cast<int>(TLMode::textTrimTrail), 18);
    int trims = 0, scrolls = 0;
    for (int m = 0; m < tlModeCount; ++m) {
        const auto mode = static_cast<TLMode>(m);
        SCOPED_TRACE(m);
        trims += trimHoverModes.contains(mode);
        scrolls += scrollModes.contains(mode);
        const Qt::CursorShape expected = trimHoverModes.contains(mode)                          ? Qt::SizeHorCursor
                                         : mode == TLMode::fadeIn || mode == TLMode::fadeOut ? Qt::PointingHandCursor
                                         : mode == TLMode::volume                              ? Qt::SizeVerCursor
                                                                                                : Qt::ArrowCursor;
        EXPECT_EQ(hoverCursor(mode), expected);
    }
    EXPECT_EQ(trims, 8);
    EXPECT_EQ(scrolls, 15);
    EXPECT_FALSE(scrollModes.contains(TLMode::keyframe));
    EXPECT_TRUE(scrollModes.contains(TLMode::textTrimTrail));
    EXPECT_TRUE(editModes.contains(TLMode::fadeOut));
    EXPECT_FALSE(editModes.contains(TLMode::keyframe));
    EXPECT_TRUE(filterModes.contains(TLMode::filterTrimLead));
    EXPECT_FALSE(filterModes.contains(TLMode::text));
    EXPECT_EQ(hoverCursor(TLMode::move), Qt::ArrowCursor);
}

}  // namespace
}  // namespace brim::views::timeline
