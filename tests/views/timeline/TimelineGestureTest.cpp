// The timeline's mouse cycle on a real headless editor: scripted presses,
// drags and releases, checked against the rows, lanes, selection and undo
// history they leave; and one offscreen body driven by Qt mouse events.
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/EditorFixture.h"
#include "views/timeline/TimelineBody.h"
#include "views/timeline/TimelineHitTest.h"
#include "views/timeline/TimelineInteraction.h"
#include "views/timeline/TimelineMouse.h"

namespace brim::views::timeline {
namespace {

using editor::testing::EditorTest;
using editor::testing::FakePlayer;
using editor::testing::footage;
using editor::testing::image;
using editor::testing::row;
using editor::testing::sound;
using models::TrackKind;
using models::Uuid;

constexpr auto none = Qt::NoModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr double pps = 60;
constexpr double videoStep = Metrics::videoRow + Metrics::rowGap;  // 72
constexpr double laneStep = Metrics::textRow + Metrics::rowGap;    // 32

class GestureTest : public EditorTest {
protected:
    TimelineDrag drag;
    std::unique_ptr<TimelineInteraction> gestures;
    int scrollUpdates = 0, scrollStops = 0;

    void SetUp() override {
        EditorTest::SetUp();
        gestures = std::make_unique<TimelineInteraction>(*editor, drag);
        gestures->setAutoScroll({[this](QPointF) { ++scrollUpdates; }, [this] { ++scrollStops; }});
    }
    void TearDown() override {
        gestures.reset();
        EditorTest::TearDown();
    }

    void openRows(std::vector<models::Track> rows) {
        open(std::move(rows));
        editor->pixelsPerSecond.set(pps);
        editor->clock.time.set(0);
    }
    TimelineGeometry g() const { return TimelineGeometry::of(*editor); }
    // A point at `seconds` in row k, `down` points below the row's top
    // (the middle of the row by default).
    QPointF inRow(int k, double seconds, double down = -1) const {
        const Band b = g().row(k);
        return {seconds * pps, b.top + (down < 0 ? b.height / 2 : down)};
    }
    QPointF inText(int lane, double seconds) const { return {seconds * pps, g().textLane(lane).top + 13}; }
    QPointF inCaptions(double seconds) const { return {seconds * pps, g().captionLane()->top + 13}; }
    QPointF inGrades(int lane, double seconds) const { return {seconds * pps, g().filterLane(lane).top + 13}; }

    // Press at `from`, drag in `steps` equal steps by `by`, release there.
    void gesture(QPointF from, QPointF by, Qt::KeyboardModifiers release = none, int steps = 3,
                 Qt::KeyboardModifiers during = none) {
        gestures->press(from, during);
        for (int i = 1; i <= steps; ++i) gestures->drag(from + by * (double(i) / steps), during);
        gestures->release(from + by, release);
    }
    std::size_t steps() const { return editor->undoStack().size(); }

    const models::Clip& clipOn(std::size_t k, std::size_t i = 0) const { return rowAt(k).clips.at(i); }
    const models::Clip* find(const Uuid& id) const { return clip(editor.get(), id); }
    int rowOf(const Uuid& id) const {
        const auto& rows = editor->tracks.get();
        for (std::size_t k = 0; k < rows.size(); ++k)
            for (const auto& c : rows[k].clips)
                if (c.id == id) return static_cast<int>(k);
        return -1;
    }
    const models::TextOverlay& overlay(const Uuid& id) const {
        for (const auto& o : editor->textOverlays.get())
            if (o.id == id) return o;
        throw std::runtime_error("no overlay");
    }
    const models::Caption& cue(const Uuid& id) const {
        for (const auto& c : editor->captions.get())
            if (c.id == id) return c;
        throw std::runtime_error("no cue");
    }
    static models::TextOverlay text(double start, double end, int lane) {
        models::TextOverlay o;
        o.start = start, o.end = end, o.lane = lane;
        return o;
    }
    static models::Caption caption(double start, double end) {
        models::Caption c;
        c.start = start, c.end = end;
        c.textOverride = "words";
        return c;
    }
    static models::FilterClip grade(double start, double length, int lane = 0) {
        models::FilterClip f;
        f.presetID = "mono";
        f.timelineStart = start, f.duration = length, f.lane = lane;
        return f;
    }
};

// ---- The cycle

TEST_F(GestureTest, PressPicksDiamondsFirstAndTheEarliestOne) {
    auto c = footage(1, 4);
    models::TransformKeyframe first, second;
    first.time = 0;  // on the fade-in handle's x, in its band
    second.time = 0.05;
    c.keyframes = {first, second};
    openRows({row(TrackKind::video, {c})});
    ASSERT_EQ(hit(inRow(0, 1, 5), g(), editor.get()).mode, TLMode::fadeIn);
    gestures->press(inRow(0, 1.02, 8), none);
    ASSERT_TRUE(gestures->op());
    EXPECT_EQ(gestures->op()->mode, TLMode::keyframe);
    EXPECT_EQ(gestures->op()->keyframeID, first.id);
    EXPECT_EQ(editor->selectedKeyframeID.get(), first.id);
    EXPECT_EQ(editor->selectedClipID.get(), c.id);
    gestures->release(inRow(0, 1.02, 8), none);
    EXPECT_FALSE(gestures->active());
    // A press elsewhere drops the keyframe selection.
    gestures->press(inRow(0, 3), none);
    EXPECT_FALSE(editor->selectedKeyframeID.get());
}

TEST_F(GestureTest, TheThresholdDecidesBetweenClickAndDrag) {
    const auto a = footage(1, 2), b = footage(5, 2);
    openRows({row(TrackKind::video, {a, b})});
    // A wiggle of 3 points that returns: a click, which selects.
    const QPointF from = inRow(0, 2);
    gestures->press(from, none);
    gestures->drag(from + QPointF(3, 3), none);
    EXPECT_EQ(drag.mode, TLMode::move);  // previews do not wait for the threshold
    gestures->drag(from, none);
    gestures->release(from, none);
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{a.id});
    EXPECT_FALSE(drag.previewing());
    // Five points out and back: a drag, committed with an offset of 0.
    gestures->press(from, none);
    gestures->drag(from + QPointF(0, 5), none);
    gestures->drag(from, none);
    gestures->release(from, none);
    EXPECT_EQ(steps(), 1u);
    EXPECT_DOUBLE_EQ(clipOn(0).timelineStart, 1);
}

TEST_F(GestureTest, LocksRefuseTheDragAndTheReleaseSelects) {
    auto locked = row(TrackKind::video, {footage(1, 2)});
    locked.locked = true;
    const auto other = footage(1, 2);
    openRows({locked, row(TrackKind::video, {other})});
    change([&](editor::EditorDocument& d) {
        d.filters = {grade(0, 3)};
        d.filtersLocked = true;
    });
    const Uuid lockedClip = clipOn(0).id;
    editor->select(other.id, false);

    for (const QPointF at : {inRow(0, 2), inRow(0, 1.02)}) {  // body, then the lead edge
        gestures->press(at, none);
        gestures->drag(at + QPointF(120, 80), none);
        EXPECT_FALSE(drag.previewing());
        gestures->release(at + QPointF(120, 80), ctrl);
    }
    EXPECT_EQ(scrollUpdates, 0);
    EXPECT_DOUBLE_EQ(clipOn(0).timelineStart, 1);
    EXPECT_DOUBLE_EQ(clipOn(0).duration, 2);
    EXPECT_EQ(steps(), 0u);
    // The body release added the clip (Ctrl), the press on the edge selected
    // it alone and its Ctrl release toggled it off again.
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{});
    gesture(inRow(0, 2), {120, 0});
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{lockedClip});

    // Locked grade lanes: nothing moves, the release selects the segment.
    const Uuid segment = editor->filters.get().front().id;
    gesture(inGrades(0, 1.5), {120, 0});
    EXPECT_DOUBLE_EQ(editor->filters.get().front().timelineStart, 0);
    EXPECT_EQ(editor->selectedFilterID.get(), segment);
    EXPECT_EQ(steps(), 0u);
}

TEST_F(GestureTest, AltPressedMidDragCopiesAndALostReleaseCommitsNothing) {
    const auto a = footage(1, 2);
    openRows({row(TrackKind::video, {a})});
    const QPointF from = inRow(0, 2);
    gestures->press(from, none);
    gestures->drag(from + QPointF(120, 0), none);
    ASSERT_TRUE(drag.landing);
    EXPECT_TRUE(drag.landing->created.empty());
    // With Alt held the picture shows the copy the release would make.
    gestures->drag(from + QPointF(180, 0), alt);
    ASSERT_TRUE(drag.landing);
    EXPECT_EQ(drag.landing->created.size(), 1u);
    gestures->release(from + QPointF(180, 0), alt);
    ASSERT_EQ(rowAt(0).clips.size(), 2u);
    EXPECT_DOUBLE_EQ(clipOn(0).timelineStart, 1);
    EXPECT_DOUBLE_EQ(clipOn(0, 1).timelineStart, 4);
    EXPECT_EQ(steps(), 1u);

    // The release never comes: nothing committed, the preview gone.
    const int stops = scrollStops;
    gestures->press(from, none);
    gestures->drag(from + QPointF(300, 0), none);
    EXPECT_GT(scrollUpdates, 0);
    gestures->cancel();
    EXPECT_FALSE(gestures->active());
    EXPECT_FALSE(drag.previewing());
    EXPECT_EQ(scrollStops, stops + 1);
    EXPECT_EQ(steps(), 1u);
    EXPECT_DOUBLE_EQ(clipOn(0).timelineStart, 1);
    // A move arriving without the button held cancels the same way.
    gestures->press(from, none);
    gestures->drag(from + QPointF(300, 0), none);
    QMouseEvent stray(QEvent::MouseMove, from, from, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(forwardMouseEvent(*gestures, stray, {}));
    EXPECT_FALSE(gestures->active());
    EXPECT_EQ(steps(), 1u);
}

TEST_F(GestureTest, ScrollingUnderAStillPointerReplaysTheDrag) {
    auto a = footage(1, 2);
    a.sourceDuration = 10;
    const auto b = footage(6, 2);
    openRows({row(TrackKind::video, {a, b})});
    const QPointF from = inRow(0, 2.95);  // the trail edge
    gestures->press(from, none);
    gestures->drag(from + QPointF(30, 0), none);
    EXPECT_TRUE(gestures->scrolls());
    EXPECT_DOUBLE_EQ(drag.dx, 30);
    gestures->scrolled({60, 0});
    EXPECT_DOUBLE_EQ(drag.dx, 90);
    EXPECT_EQ(*gestures->lastPoint(), from + QPointF(90, 0));
    gestures->release(*gestures->lastPoint(), none);
    EXPECT_DOUBLE_EQ(clipOn(0).duration, 3.5);
    // Marquees and scrubs never auto-scroll.
    gestures->press(inRow(0, 12), none);
    gestures->drag(inRow(0, 14), none);
    EXPECT_FALSE(gestures->scrolls());
    gestures->release(inRow(0, 14), none);
}

// ---- Clip moves

TEST_F(GestureTest, MovesStopAtZeroAndCarryGroupsAndSelections) {
    auto a = footage(1, 2), b = footage(4, 2), c = sound(6, 2);
    const Uuid group = Uuid::random();
    a.groupID = group, c.groupID = group;
    openRows({row(TrackKind::video, {a, b}), row(TrackKind::audio, {c})});

    // Dragged left past 0, an unselected grouped clip stops at 0 and the
    // preview shows it alone ...
    gestures->press(inRow(0, 2), none);
    gestures->drag(inRow(0, 2) + QPointF(-600, 0), none);
    EXPECT_DOUBLE_EQ(drag.dx, -60);
    EXPECT_EQ(drag.movingIDs, std::set<Uuid>{a.id});
    EXPECT_EQ(drag.movingGroupID, group);
    gestures->release(inRow(0, 2) + QPointF(-600, 0), none);
    // ... and the release moves the whole group by that offset.
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, c.id}));
    EXPECT_DOUBLE_EQ(find(a.id)->timelineStart, 0);
    EXPECT_DOUBLE_EQ(find(c.id)->timelineStart, 5);
    scheduler.advance(1);  // separate undo steps

    // Two selected clips move by the group delta, even with Alt.
    editor->select(b.id, false);
    editor->select(c.id, true);
    const double bStart = find(b.id)->timelineStart, cStart = find(c.id)->timelineStart;
    const std::size_t before = steps();
    gesture(inRow(0, bStart + 1), {61, 0}, alt, 3, alt);
    EXPECT_EQ(rowAt(0).clips.size(), 2u);
    EXPECT_EQ(rowAt(1).clips.size(), 1u);
    EXPECT_NEAR(find(b.id)->timelineStart - bStart, find(c.id)->timelineStart - cStart, 1e-9);
    EXPECT_GT(find(b.id)->timelineStart, bStart);
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(GestureTest, RowStepsRoundHalfAwayFromZero) {
    struct Case {
        double step;  // row steps of vertical movement
        int row;      // where the clip from the middle row lands
    };
    for (const Case k : {Case{0.49, 1}, Case{0.5, 2}, Case{-0.5, 0}, Case{-0.49, 1}}) {
        SCOPED_TRACE(k.step);
        makeEditor();
        gestures = std::make_unique<TimelineInteraction>(*editor, drag);
        const auto c = footage(1, 2);
        openRows({row(TrackKind::video, {footage(5, 1)}), row(TrackKind::video, {c}),
                  row(TrackKind::video, {footage(5, 1)})});
        gesture(inRow(1, 2), {0, k.step * videoStep});
        EXPECT_EQ(rowOf(c.id), k.row);
        EXPECT_EQ(editor->tracks.get().size(), 3u);
        EXPECT_DOUBLE_EQ(find(c.id)->timelineStart, 1);
    }
}

TEST_F(GestureTest, RowsThatRefuseTheClipMakeNewRows) {
    const auto v = footage(1, 2), s = sound(0, 4);
    openRows({row(TrackKind::video, {v}), row(TrackKind::audio, {s})});
    // Video onto the audio row: a new video row, above the audio block.
    gesture(inRow(0, 2), {0, videoStep});
    ASSERT_EQ(editor->tracks.get().size(), 3u);
    EXPECT_EQ(rowAt(rowOf(v.id)).kind, TrackKind::video);
    EXPECT_EQ(rowOf(v.id), 1);
    scheduler.advance(1);  // separate undo steps
    // Above the first row, with Alt: a copy on a new top row.
    gesture(inRow(1, 2), {0, -2 * videoStep}, alt);
    ASSERT_EQ(editor->tracks.get().size(), 4u);
    ASSERT_EQ(rowAt(0).clips.size(), 1u);
    EXPECT_NE(clipOn(0).id, v.id);
    EXPECT_EQ(rowOf(v.id), 2);
    scheduler.advance(1);
    // Alt on the same row duplicates there.
    gesture(inRow(2, 2), {240, 0}, alt);
    ASSERT_EQ(rowAt(2).clips.size(), 2u);
    EXPECT_DOUBLE_EQ(clipOn(2, 1).timelineStart, 5);
    EXPECT_EQ(steps(), 3u);
}

TEST_F(GestureTest, NeighboursSpringToWhereTheReleaseLeavesThem) {
    // Footage with ripple on re-packs its row; an image, even in ripple
    // mode, pushes its neighbours; an Alt copy moves none. Each neighbour's
    // spring target is where the release leaves it.
    struct Case {
        const char* what;
        int row;
        double at, by;
        Qt::KeyboardModifiers keys;
        bool pushes;
    };
    for (const Case k : {Case{"ripple", 0, 1, 200, none, true}, Case{"image push", 1, 1, 150, none, true},
                         Case{"Alt copy", 1, 1, 150, alt, false}}) {
        SCOPED_TRACE(k.what);
        makeEditor();
        gestures = std::make_unique<TimelineInteraction>(*editor, drag);
        const auto a = footage(0, 2), b = footage(2, 2), c = footage(4, 2);
        openRows({row(TrackKind::video, {a, b, c}), row(TrackKind::video, {image(0, 2), image(3, 2)})});
        editor->rippleEnabled.set(true);
        const QPointF from = inRow(k.row, k.at);
        gestures->press(from, k.keys);
        gestures->drag(from + QPointF(k.by, 0), k.keys);
        const auto springs = drag.shiftX;
        EXPECT_EQ(springs.empty(), !k.pushes);
        EXPECT_DOUBLE_EQ(drag.liveMaxX, 2 * pps + drag.dx);
        std::map<Uuid, double> rested;
        for (const auto& [id, offset] : springs) rested[id] = find(id)->timelineStart;
        gestures->release(from + QPointF(k.by, 0), k.keys);
        for (const auto& [id, offset] : springs)
            EXPECT_NEAR(find(id)->timelineStart, rested.at(id) + offset / pps, 1e-9);
    }
}

TEST_F(GestureTest, ClicksSelectAndDragsMoveOnlyWhatTheyShow) {
    auto a = footage(1, 2), b = footage(4, 2);
    const Uuid group = Uuid::random();
    a.groupID = group, b.groupID = group;
    const auto loose = footage(8, 2);
    openRows({row(TrackKind::video, {a, b, loose})});
    change([&](editor::EditorDocument& d) { d.captions = {caption(0.5, 1.5)}; });
    // A plain click widens to the group; Ctrl toggles without widening.
    gesture(inRow(0, 2), {});
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, b.id}));
    editor->deselectAll();
    gesture(inRow(0, 2), {}, ctrl);
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{a.id});
    gesture(inRow(0, 2), {}, shift);
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());

    // A cue is selected; dragging the unselected loose clip moves the clip
    // alone and leaves the cue where it was.
    const Uuid cueID = editor->captions.get().front().id;
    editor->selectCaption(cueID, false);
    gesture(inRow(0, 9), {60, 0});
    EXPECT_DOUBLE_EQ(find(loose.id)->timelineStart, 9);
    EXPECT_DOUBLE_EQ(cue(cueID).start, 0.5);
    EXPECT_TRUE(editor->selectedCaptionIDs.get().empty());
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{loose.id});
    EXPECT_EQ(steps(), 1u);

    // A clip selected together with a cue (Ctrl): the cue follows by the
    // clip's offset in the picture and moves with it.
    editor->selectCaption(cueID, true);
    gestures->press(inRow(0, 10), none);
    gestures->drag(inRow(0, 10) + QPointF(63, 0), none);
    const double dx = drag.dx;
    ASSERT_TRUE(drag.landing);
    ASSERT_EQ(drag.landing->captions.size(), 1u);
    EXPECT_NEAR(drag.landing->captions.front().start, 0.5 + dx / pps, 1e-9);
    gestures->release(inRow(0, 10) + QPointF(63, 0), none);
    EXPECT_NEAR(cue(cueID).start, 0.5 + dx / pps, 1e-9);
}

// ---- Clip trims

TEST_F(GestureTest, TrimLimitsFollowTheSourceAndTheSpeed) {
    auto fast = footage(5, 2);
    fast.sourceStart = 2, fast.sourceDuration = 10, fast.speed = 2;  // source 2 … 6 used, 4 s left
    openRows({row(TrackKind::video, {fast})});
    // In-point 2 s at speed 2: the lead edge goes at most 1 s left.
    gestures->press(inRow(0, 5.02), none);
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{fast.id});  // the press selects
    gestures->drag(inRow(0, 5.02) + QPointF(-600, 0), none);
    EXPECT_DOUBLE_EQ(drag.dx, -60);
    EXPECT_EQ(drag.mode, TLMode::trimLead);
    gestures->drag(inRow(0, 5.02) + QPointF(600, 0), none);
    EXPECT_NEAR(drag.dx, 1.9 * pps, 1e-9);  // 0.1 s stays
    gestures->release(inRow(0, 5.02) + QPointF(600, 0), none);
    EXPECT_NEAR(clipOn(0).duration, 0.1, 1e-9);
    editor->undo();
    // The trail edge: the rest of the source (4 s of source at 2×) is 2 s.
    gesture(inRow(0, 6.98), {900, 0});
    EXPECT_NEAR(clipOn(0).duration, 4, 1e-9);
    EXPECT_EQ(steps(), 1u);
}

TEST_F(GestureTest, ALeadTrimBeforeZeroShiftsEverythingElse) {
    const auto still = image(0.5, 2), other = footage(1, 2), more = footage(3, 1);
    openRows({row(TrackKind::video, {still}), row(TrackKind::video, {other, more})});
    gestures->press(inRow(0, 0.52), none);
    gestures->drag(inRow(0, 0.52) + QPointF(-120, 0), none);
    EXPECT_DOUBLE_EQ(drag.dx, -120);
    // 2 s to the left from 0.5: everything else moves 1.5 s right.
    EXPECT_DOUBLE_EQ(drag.shiftX.at(other.id), 1.5 * pps);
    EXPECT_DOUBLE_EQ(drag.shiftX.at(more.id), 1.5 * pps);
    EXPECT_FALSE(drag.shiftX.contains(still.id));
    EXPECT_DOUBLE_EQ(drag.liveMaxX, (0.5 + 2 + 1.5) * pps);
    gestures->release(inRow(0, 0.52) + QPointF(-120, 0), none);
    EXPECT_DOUBLE_EQ(find(still.id)->timelineStart, 0);
    EXPECT_DOUBLE_EQ(find(still.id)->duration, 4);
    EXPECT_DOUBLE_EQ(find(other.id)->timelineStart, 2.5);
}

TEST_F(GestureTest, TrimSnapsShowTheirLineOnlyInsideTheLimitAndClicksCommitNothing) {
    auto a = footage(0, 2);
    a.sourceDuration = 3;  // the trail edge reaches 3 s at most
    openRows({row(TrackKind::video, {a}), row(TrackKind::video, {footage(2.5, 0.3)}),
              row(TrackKind::video, {footage(3.1, 1)})});
    const QPointF edge = inRow(0, 1.98);
    gestures->press(edge, none);
    gestures->drag(edge + QPointF(29, 0), none);  // 2.5 s lies 1.2 points away
    EXPECT_DOUBLE_EQ(drag.dx, 30);
    ASSERT_TRUE(drag.snapX);
    EXPECT_DOUBLE_EQ(*drag.snapX, 2.5 * pps);
    gestures->drag(edge + QPointF(66, 0), none);  // 3.1 s snaps, beyond the source
    EXPECT_DOUBLE_EQ(drag.dx, 60);
    EXPECT_FALSE(drag.snapX);
    gestures->cancel();

    // An edge click, or a wiggle under the threshold, commits nothing.
    gesture(edge, {});
    gesture(edge, {3, -3});
    EXPECT_EQ(steps(), 0u);
    EXPECT_DOUBLE_EQ(clipOn(0).duration, 2);
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{a.id});
}

// ---- Volume, fades, keyframes

TEST_F(GestureTest, VolumeDragsSpanTheRowHeight) {
    auto v = footage(1, 4), s = sound(1, 4);
    openRows({row(TrackKind::video, {v}), row(TrackKind::audio, {s})});
    const double unityDown = 66 * (1 - 0.625);
    const QPointF line = inRow(0, 3, unityDown);
    ASSERT_EQ(hit(line, g(), editor.get()).mode, TLMode::volume);
    // Up by a row height from unity: +24 dB.
    gestures->press(line, none);
    gestures->drag(line + QPointF(0, -66), none);
    EXPECT_NEAR(drag.volumeLive, 15.8489, 1e-3);
    gestures->release(line + QPointF(0, -66), none);
    EXPECT_NEAR(find(v.id)->volume, 15.848932, 1e-4);
    EXPECT_EQ(steps(), 1u);
    // On the audio row 0.625 of its 46 points down from unity: silent.
    scheduler.advance(1);  // separate undo steps
    const QPointF audioLine = inRow(1, 3, 46 * (1 - 0.625));
    gesture(audioLine, {0, 46 * 0.625});
    EXPECT_EQ(find(s.id)->volume, 0.0f);
    // A press and release without movement keeps the gain (the line is at
    // the row's top now).
    ASSERT_EQ(hit(inRow(0, 3, 2), g(), editor.get()).mode, TLMode::volume);
    gesture(inRow(0, 3, 2), {});
    EXPECT_NEAR(find(v.id)->volume, 15.848932, 1e-4);
    EXPECT_EQ(steps(), 2u);
}

TEST_F(GestureTest, FadesStayInsideTheClip) {
    auto c = footage(1, 4);
    c.fadeOut = 1;
    openRows({row(TrackKind::video, {c})});
    // The fade-in handle at the clip's start, dragged far right: up to
    // length − fade-out.
    gestures->press(inRow(0, 1, 5), none);
    gestures->drag(inRow(0, 1, 5) + QPointF(600, 0), none);
    EXPECT_DOUBLE_EQ(drag.fadeLive, 3);
    gestures->drag(inRow(0, 1, 5) + QPointF(-600, 0), none);
    EXPECT_DOUBLE_EQ(drag.fadeLive, 0);
    gestures->drag(inRow(0, 1, 5) + QPointF(120, 0), none);
    gestures->release(inRow(0, 1, 5) + QPointF(120, 0), none);
    EXPECT_DOUBLE_EQ(clipOn(0).fadeIn, 2);
    scheduler.advance(1);  // separate undo steps
    // The fade-out handle dragged right shortens it, to 0 and no further.
    ASSERT_EQ(hit(inRow(0, 4, 5), g(), editor.get()).mode, TLMode::fadeOut);
    gesture(inRow(0, 4, 5), {300, 0});
    EXPECT_DOUBLE_EQ(clipOn(0).fadeOut, 0);
    EXPECT_DOUBLE_EQ(clipOn(0).fadeIn, 2);
    EXPECT_EQ(steps(), 2u);
}

TEST_F(GestureTest, AStillsFadeHandlesDragItsFades) {
    // The handles drawn on a still are grabbed as a clip's with sound are;
    // a still has no volume line.
    openRows({row(TrackKind::video, {image(1, 4)})});
    ASSERT_EQ(hit(inRow(0, 1, 5), g(), editor.get()).mode, TLMode::fadeIn);
    EXPECT_EQ(hit(inRow(0, 3, 66 * 0.375), g(), editor.get()).mode, TLMode::move);
    gesture(inRow(0, 1, 5), {90, 0});
    EXPECT_DOUBLE_EQ(clipOn(0).fadeIn, 1.5);
    scheduler.advance(1);
    ASSERT_EQ(hit(inRow(0, 5, 5), g(), editor.get()).mode, TLMode::fadeOut);
    gesture(inRow(0, 5, 5), {-60, 0});
    EXPECT_DOUBLE_EQ(clipOn(0).fadeOut, 1);
    EXPECT_EQ(steps(), 2u);
}

TEST_F(GestureTest, KeyframesMoveLiveOncePastTheThreshold) {
    auto c = footage(2, 4);
    models::TransformKeyframe k;
    k.time = 1;
    c.keyframes = {k};
    auto lockedRow = row(TrackKind::video, {c});
    lockedRow.locked = true;  // keyframes are not refused by the row's lock
    openRows({lockedRow});
    const QPointF diamond = inRow(0, 3, 11);
    // A jittery click moves nothing.
    gesture(diamond, {3, 2});
    EXPECT_DOUBLE_EQ(clipOn(0).keyframes.front().time, 1);
    EXPECT_EQ(steps(), 0u);
    // Dragged before the clip's start: clamped to clip time 0; the steps of
    // one continuous drag merge.
    gestures->press(diamond, none);
    gestures->drag(diamond + QPointF(-30, 0), none);
    EXPECT_DOUBLE_EQ(clipOn(0).keyframes.front().time, 0.5);
    gestures->drag(diamond + QPointF(-300, 0), none);
    EXPECT_DOUBLE_EQ(clipOn(0).keyframes.front().time, 0);
    EXPECT_FALSE(drag.previewing());
    EXPECT_EQ(steps(), 1u);
    // A pause of more than 0.7 s makes a second step.
    scheduler.advance(0.8);
    gestures->drag(diamond + QPointF(60, 0), none);
    gestures->release(diamond + QPointF(60, 0), none);
    EXPECT_DOUBLE_EQ(clipOn(0).keyframes.front().time, 2);
    EXPECT_EQ(steps(), 2u);
}

// ---- Lane items

TEST_F(GestureTest, CueMovesSnapEitherEdgeTheStartWinningATie) {
    openRows({row(TrackKind::video, {footage(0, 3.05)})});
    change([&](editor::EditorDocument& d) { d.captions = {caption(1, 2)}; });
    const Uuid id = editor->captions.get().front().id;
    // Dragged 1 s: its end meets the clip's end at 3.05.
    gestures->press(inCaptions(1.5), none);
    gestures->drag(inCaptions(1.5) + QPointF(60, 0), none);
    EXPECT_NEAR(drag.captionDX, 1.05 * pps, 1e-9);
    EXPECT_NEAR(*drag.snapX, 3.05 * pps, 1e-9);
    // Past time 0 it stops at 0.
    gestures->drag(inCaptions(1.5) + QPointF(-300, 0), none);
    EXPECT_DOUBLE_EQ(drag.captionDX, -60);
    gestures->release(inCaptions(1.5) + QPointF(-300, 0), none);
    EXPECT_DOUBLE_EQ(cue(id).start, 0);

    // Start and end both 0.125 s from a candidate: the start wins.
    makeEditor();
    gestures = std::make_unique<TimelineInteraction>(*editor, drag);
    openRows({row(TrackKind::video, {footage(0, 1.875)}), row(TrackKind::video, {footage(3.125, 1)})});
    change([&](editor::EditorDocument& d) { d.captions = {caption(1, 2)}; });
    gestures->press(inCaptions(1.5), none);
    gestures->drag(inCaptions(1.5) + QPointF(60, 0), none);
    EXPECT_DOUBLE_EQ(drag.captionDX, 0.875 * pps);
    EXPECT_DOUBLE_EQ(*drag.snapX, 1.875 * pps);
    gestures->cancel();
}

TEST_F(GestureTest, LockedCuesAndOverlaysSelectButNeverMove) {
    openRows({});
    auto locked = text(1, 3, 0);
    locked.locked = true;
    change([&](editor::EditorDocument& d) {
        d.captions = {caption(1, 3)};
        d.style.locked = true;
        d.textOverlays = {locked};
    });
    const Uuid cueID = editor->captions.get().front().id;
    // A cue under the style's lock: a click selects; a drag or a trim moves
    // nothing and previews nothing.
    gesture(inCaptions(2), {});
    EXPECT_EQ(editor->selectedCaptionIDs.get(), std::set<Uuid>{cueID});
    gestures->press(inCaptions(2), none);
    gestures->drag(inCaptions(2) + QPointF(120, 0), none);
    EXPECT_FALSE(drag.previewing());
    gestures->release(inCaptions(2) + QPointF(120, 0), none);
    gesture(inCaptions(2.98), {120, 0});
    EXPECT_DOUBLE_EQ(cue(cueID).start, 1);
    EXPECT_DOUBLE_EQ(cue(cueID).end, 3);
    // A locked overlay: no preview, no auto-scroll, no trim.
    gestures->press(inText(0, 2), none);
    gestures->drag(inText(0, 2) + QPointF(120, 40), none);
    EXPECT_FALSE(drag.previewing());
    gestures->release(inText(0, 2) + QPointF(120, 40), none);
    gesture(inText(0, 1.02), {-60, 0});
    EXPECT_EQ(scrollUpdates, 0);
    EXPECT_DOUBLE_EQ(overlay(locked.id).start, 1);
    EXPECT_DOUBLE_EQ(overlay(locked.id).end, 3);
    EXPECT_EQ(steps(), 0u);
}

TEST_F(GestureTest, OverlaysChangeLanesByRoundedSteps) {
    struct Case {
        const char* name;
        double steps;
        Qt::KeyboardModifiers keys;
        int lane;       // of the dragged overlay afterwards
        int laneCount;  // afterwards
        int copies;     // overlays added
    };
    const std::vector<Case> cases{
        {"1.5 steps down: two lanes", 1.5, none, 2, 3, 0},
        {"below the last lane: a new bottom lane", 3.4, none, 3, 4, 0},
        {"half a step above lane 0: a new top lane", -0.5, none, 0, 4, 0},
        {"a copy stays on its lane", 1.5, alt, 0, 3, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        makeEditor();
        gestures = std::make_unique<TimelineInteraction>(*editor, drag);
        openRows({});
        const auto moving = text(0, 1, 0);
        change([&](editor::EditorDocument& d) {
            d.textOverlays = {moving, text(5, 6, 0), text(0, 1, 1), text(5, 6, 2)};
        });
        gesture(inText(0, 0.5), {120, k.steps * laneStep}, k.keys);
        EXPECT_EQ(editor->textOverlays.get().size(), 4u + k.copies);
        EXPECT_EQ(overlay(moving.id).lane, k.lane);
        EXPECT_EQ(editor->textLaneCount(), k.laneCount);
        EXPECT_DOUBLE_EQ(overlay(moving.id).start, k.copies ? 0 : 2);
        EXPECT_EQ(steps(), 1u);
    }
    // A click selects alone and asks for the text panel.
    const int token = editor->textRequestToken.get();
    const Uuid first = editor->textOverlays.get().front().id;
    gesture(inText(editor->textOverlays.get().front().lane, editor->textOverlays.get().front().start + 0.5), {});
    EXPECT_EQ(editor->selectedTextIDs.get(), std::set<Uuid>{first});
    EXPECT_EQ(editor->textRequestToken.get(), token + 1);
}

TEST_F(GestureTest, GradeSegmentsAskForTheInspectorAndMoveAcrossLanes) {
    openRows({});
    change([&](editor::EditorDocument& d) { d.filters = {grade(1, 2, 0), grade(5, 1, 0), grade(0, 4, 1)}; });
    const Uuid id = editor->filters.get().front().id;
    const int token = editor->inspectorRequestToken.get();
    gesture(inGrades(0, 2), {});
    gesture(inGrades(0, 2), {}, ctrl);
    EXPECT_EQ(editor->selectedFilterID.get(), id);
    EXPECT_EQ(editor->inspectorRequestToken.get(), token + 2);
    EXPECT_EQ(steps(), 0u);
    // Half a lane step above lane 0: a new top lane; only the start snaps.
    gesture(inGrades(0, 2), {61, -0.5 * laneStep});
    const auto& moved = *filterClip(editor.get(), id);
    EXPECT_EQ(moved.lane, 0);
    EXPECT_EQ(editor->filterLaneCount(), 3);
    EXPECT_NEAR(moved.timelineStart, 2 + 1.0 / 60, 1e-9);
    EXPECT_EQ(steps(), 1u);
}

TEST_F(GestureTest, LaneTrimsKeepTheirMinimumLengths) {
    openRows({});
    change([&](editor::EditorDocument& d) {
        d.captions = {caption(0.02, 0.12), caption(1, 3)};
        d.textOverlays = {text(1, 3, 0)};
        d.filters = {grade(1, 2)};
    });
    const Uuid shortCue = editor->captions.get().front().id, cueID = editor->captions.get().back().id;
    const Uuid textID = editor->textOverlays.get().front().id, gradeID = editor->filters.get().front().id;
    gesture(inCaptions(2.98), {-600, 0});
    EXPECT_NEAR(cue(cueID).end, 1.2, 1e-9);
    // The trim press selected the cue alone.
    EXPECT_EQ(editor->selectedCaptionIDs.get(), std::set<Uuid>{cueID});
    gesture(inText(0, 1.02), {600, 0});
    EXPECT_NEAR(overlay(textID).start, 2.8, 1e-9);
    gesture(inGrades(0, 2.98), {-600, 0});
    EXPECT_NEAR(filterClip(editor.get(), gradeID)->duration, 0.3, 1e-9);
    EXPECT_EQ(steps(), 3u);

    // A cue shorter than the minimum (from a file): its lead edge never
    // previews before 0, however it is dragged.
    gestures->press(inCaptions(0.03), none);
    EXPECT_EQ(gestures->op()->mode, TLMode::captionTrimLead);
    for (const double dx : {1.0, 30.0, -600.0}) {
        gestures->drag(inCaptions(0.03) + QPointF(dx, 0), none);
        EXPECT_GE(0.02 + drag.dx / pps, -1e-12) << dx;
    }
    gestures->release(inCaptions(0.03) + QPointF(-600, 0), none);
    EXPECT_NEAR(cue(shortCue).start, 0, 1e-9);
}

// ---- Marquee, scrub and empty clicks

TEST_F(GestureTest, MarqueesSelectWhatTheyTouch) {
    const auto a = footage(1, 2), b = footage(1, 2), c = footage(6, 1);
    openRows({row(TrackKind::video, {a, c}), row(TrackKind::video, {b})});
    change([&](editor::EditorDocument& d) {
        d.textOverlays = {text(8, 9, 0)};
        d.captions = {caption(8, 9)};
    });
    // Up and to the left, across both rows from below the second.
    gestures->press(inRow(1, 4, 60), none);
    gestures->drag(inRow(0, 2, 10), none);
    ASSERT_TRUE(drag.marqueeRect);
    EXPECT_EQ(drag.marqueeRect->topLeft(), inRow(0, 2, 10));
    EXPECT_GT(drag.marqueeRect->width(), 0);
    gestures->release(inRow(0, 2, 10), none);
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, b.id}));
    EXPECT_EQ(editor->selectedClipID.get(), a.id);  // the first in row order
    EXPECT_FALSE(drag.marqueeRect);

    // Shift unites, keeping what is touched again.
    gesture(inRow(0, 4, 30), {150, 60}, shift);
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, b.id, c.id}));
    gesture(inRow(0, 4, 30), {-150, 60}, shift);
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, b.id, c.id}));

    // A miss clears the clips but keeps overlays and cues.
    const Uuid textID = editor->textOverlays.get().front().id;
    editor->selectText(textID, false);
    editor->selectCaption(editor->captions.get().front().id, true);
    editor->select(a.id, true);
    gesture(inRow(0, 10), {60, 20});
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_EQ(editor->selectedTextIDs.get(), std::set<Uuid>{textID});
    EXPECT_EQ(editor->selectedCaptionIDs.get().size(), 1u);
    // A marquee reaching up into the lanes selects what it touches there.
    editor->deselectAll();
    gesture(inRow(0, 7.5), {pps, -(inRow(0, 7.5).y() - g().textLane(0).top - 5)});
    EXPECT_EQ(editor->selectedTextIDs.get(), std::set<Uuid>{textID});
    EXPECT_EQ(editor->selectedCaptionIDs.get().size(), 1u);

    // A 3-point wiggle is an empty click: it clears everything; with Ctrl
    // nothing.
    editor->select(a.id, false);
    gesture(inRow(0, 10), {3, 3}, ctrl);
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{a.id});
    gesture(inRow(0, 10), {3, 3});
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_TRUE(editor->selectedTextIDs.get().empty());
    EXPECT_TRUE(editor->selectedCaptionIDs.get().empty());
    EXPECT_EQ(steps(), 0u);
}

TEST_F(GestureTest, TheRulerScrubsAndStopsPlayback) {
    FakePlayer player;
    editor->installPlayer(&player);
    openRows({row(TrackKind::video, {footage(0, 10)})});
    editor->isPlaying.set(true);
    gestures->press({2 * pps, 10}, none);
    EXPECT_FALSE(editor->isPlaying.get());
    EXPECT_GE(player.pauses, 1);
    EXPECT_DOUBLE_EQ(editor->clock.time.get(), 2);
    gestures->drag({4 * pps, 300}, none);
    EXPECT_DOUBLE_EQ(editor->clock.time.get(), 4);
    gestures->drag({40 * pps, 10}, none);
    EXPECT_DOUBLE_EQ(editor->clock.time.get(), 10);  // the editor clamps
    gestures->release({5 * pps, 10}, none);
    EXPECT_DOUBLE_EQ(editor->clock.time.get(), 5);
    EXPECT_FALSE(editor->isPlaying.get());
    editor->installPlayer(nullptr);
}

// ---- The body, through Qt's events

class GestureBodyTest : public EditorTest {};

TEST_F(GestureBodyTest, QtEventsOnTheScrolledCanvasDriveTheCycle) {
    const auto a = footage(20, 2), b = footage(24, 2), c = footage(30, 2);
    open({row(TrackKind::video, {a, b, c})});
    editor->pixelsPerSecond.set(pps);
    TimelineBody body(*editor, nullptr);
    body.resize(1100, 300);
    body.show();
    QApplication::processEvents();
    body.horizontalScrollBar()->setValue(1000);
    QApplication::processEvents();
    auto* canvas = body.canvas();
    ASSERT_DOUBLE_EQ(canvas->scroll().x(), 1000);
    const double y = canvas->geometry().row(0).top + 33;
    // Viewport point of a time.
    const auto at = [&](double seconds) { return QPointF(seconds * pps - 1000, y); };
    const auto send = [&](QEvent::Type type, QPointF where, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, where, canvas->mapToGlobal(where), button, buttons, keys);
        QApplication::sendEvent(canvas, &event);
    };
    const auto click = [&](QPointF where, Qt::KeyboardModifiers keys) {
        send(QEvent::MouseButtonPress, where, Qt::LeftButton, keys);
        send(QEvent::MouseButtonRelease, where, Qt::NoButton, keys);
    };

    // Ctrl makes clicks additive.
    click(at(21), none);
    click(at(25), ctrl);
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, b.id}));
    // Alt copies the clip under the pointer (the other is deselected first:
    // one selected clip drags alone).
    click(at(21), none);
    send(QEvent::MouseButtonPress, at(21), Qt::LeftButton, none);
    send(QEvent::MouseMove, at(23), Qt::LeftButton, alt);
    ASSERT_TRUE(body.drag().landing);
    EXPECT_EQ(body.drag().landing->created.size(), 1u);
    send(QEvent::MouseMove, at(27.5), Qt::LeftButton, alt);
    send(QEvent::MouseButtonRelease, at(27.5), Qt::NoButton, alt);
    ASSERT_EQ(rowAt(0).clips.size(), 4u);
    EXPECT_DOUBLE_EQ(clip(editor.get(), a.id)->timelineStart, 20);
    // Shift marquee from empty space past the last clip unites.
    editor->select(c.id, false);
    send(QEvent::MouseButtonPress, at(34), Qt::LeftButton, none);
    send(QEvent::MouseMove, QPointF(at(23.5).x(), y + 10), Qt::LeftButton, none);
    EXPECT_TRUE(body.drag().marqueeRect);
    send(QEvent::MouseButtonRelease, QPointF(at(23.5).x(), y + 10), Qt::NoButton, shift);
    EXPECT_EQ(editor->selectedClipIDs.get().size(), 3u);  // c, b and the copy
    EXPECT_FALSE(editor->selectedClipIDs.get().contains(a.id));
    EXPECT_FALSE(body.drag().previewing());
    // Hiding the body ends a gesture without a commit.
    send(QEvent::MouseButtonPress, at(21), Qt::LeftButton, none);
    send(QEvent::MouseMove, at(24), Qt::LeftButton, none);
    const auto before = editor->undoStack().size();
    body.hide();
    EXPECT_FALSE(body.interaction().active());
    EXPECT_EQ(editor->undoStack().size(), before);
}

}  // namespace
}  // namespace brim::views::timeline
