// Grade segments on their lanes: adding, moving, trimming, copying,
// splitting and removing them, and the lane machinery they share with text
// overlays (LaneRules.h).
#include "EditorFixture.h"
#include "editor/LaneRules.h"
#include "platform/Log.h"

namespace brim::editor::testing {
namespace {

using models::FilterClip;
using Edge = EditorViewModel::Edge;

// Builds a segment from a start, a length, a lane and a preset, and leaves strength and id at the
// FilterClip defaults. The strength test expects undo to bring back 1.0, so it relies on the
// default strength being 1.
FilterClip gradeSegment(double start, double length, int lane = 0, const std::string& preset = "vivid") {
    FilterClip s;
    s.presetID = preset;
    s.timelineStart = start;
    s.duration = length;
    s.lane = lane;
    return s;
}

class GradeLanesTest : public EditorTest {
protected:
    // An open project whose clips end at `length` seconds (none for 0).
    void openTimeline(double length) {
        // A length of 0 or less opens a project with no rows at all. Any positive length, even 0.5
        // s, gets one video clip of exactly that length.
        if (length > 0)
            open({row(TrackKind::video, {footage(0, length)})});
        else
            open({});
    }
    // The whole list is replaced inside one change() call. The tests expect this setup to leave
    // the undo stack untouched, so the undo counts that follow only count editor operations.
    void setSegments(std::vector<FilterClip> segments) {
        change([&](EditorDocument& d) { d.filters = std::move(segments); });
    }
    const FilterClip& segment(const Uuid& id) const {
        // A missing id is reported through EXPECT_TRUE with the id's string. The lookup then reads
        // index 0 instead.
        const auto i = indexOf(editor->filters.get(), id);
        EXPECT_TRUE(i.has_value()) << "no segment " << id.string();
        return editor->filters.get()[i.value_or(0)];
    }
    // start, end and lane of a segment.
    std::tuple<double, double, int> placeOf(const Uuid& id) const {
        const auto& s = segment(id);
        return {s.timelineStart, s.end(), s.lane};
    }
};

// Each case starts from a fresh editor, so undo steps and lanes never carry over between cases.
// The two overlap cases are traced the same way. A 12 s segment added beside 0-12 on lane 0
// collides there and goes to lane 1. A 25 s segment collides with 0-12 on lane 0 and with 20-25 on
// lane 1, so it opens lane 2. A 0.5 s timeline is treated like an empty one and gets the 4 s
// default.
TEST_F(GradeLanesTest, AddingCoversTheTimelineOnTheFirstFreeLaneAndSelectsTheSegment) {
    struct Case {
        const char* name;
        double timeline;
        std::vector<FilterClip> before;
        double start, end;
        int lane;
    };
    const std::vector<Case> cases = {
        {"empty timeline: a 4 s segment", 0, {}, 0, 4, 0},
        {"a 0.5 s timeline still counts as empty", 0.5, {}, 0, 4, 0},
        {"a 12 s timeline: the whole of it", 12, {}, 0, 12, 0},
        {"a second one while the first spans the timeline", 12, {gradeSegment(0, 12)}, 0, 12, 1},
        {"colliding with both lanes opens a third", 25, {gradeSegment(0, 12, 0), gradeSegment(20, 5, 1)}, 0, 25, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        openTimeline(c.timeline);
        // The setup segments go straight into the document, so they are neither selected nor
        // recorded as an undo step.
        setSegments(c.before);
        editor->addFilter("golden", 1.4);
        const auto& added = editor->filters.get().back();
        EXPECT_EQ(editor->selectedFilterID.get(), added.id);
        EXPECT_EQ(added.presetID, "golden");
        EXPECT_EQ(added.strength, 1.4) << "stored as given";
        EXPECT_EQ(std::make_tuple(added.timelineStart, added.end(), added.lane), std::make_tuple(c.start, c.end, c.lane));
        // The expected lane count is the larger of the added segment's lane plus one and the lanes
        // already used by the setup list. laneCount gets that second number from a CowList copy of
        // that list.
        EXPECT_EQ(editor->filterLaneCount(), std::max(c.lane + 1, laneCount(models::CowList<FilterClip>(c.before))));
        EXPECT_EQ(editor->undoStack().size(), 1u);
    }
}

TEST_F(GradeLanesTest, AddingWhileGradesAreHiddenKeepsThemHiddenAndRefusesAStrengthThatIsNotANumber) {
    // The document is built by hand with grades hidden. This checks that adding does not switch
    // visibility back on.
    openTimeline(6);
    change([](EditorDocument& d) { d.filtersVisible = false; });
    editor->addFilter("vivid", 1);
    EXPECT_FALSE(editor->filtersVisible.get());
    EXPECT_EQ(editor->filters.get().size(), 1u);

    // Captures log output only from here on. Each of the two refused NaN edits below is expected
    // to log one line, two in all.
    platform::LogCapture log;
    editor->addFilter("vivid", std::nan(""));
    editor->setFilterStrength(editor->filters.get()[0].id, std::nan(""));
    EXPECT_EQ(editor->filters.get().size(), 1u);
    // The strength is still the 1 given to the accepted add, so the NaN passed to
    // setFilterStrength was dropped rather than clamped.
    EXPECT_EQ(editor->filters.get()[0].strength, 1);
    EXPECT_EQ(editor->undoStack().size(), 1u) << "a refused edit records nothing";
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(GradeLanesTest, StrengthIsClampedAndADragOfItIsOneStep) {
    openTimeline(6);
    setSegments({gradeSegment(0, 6)});
    const Uuid id = editor->filters.get()[0].id;
    // 1.7 is clamped to 1 and -0.2 to 0. The fake clock moves 0.2 s between the two calls, and
    // they are still expected to merge into one undo step, as the steps of a drag would.
    editor->setFilterStrength(id, 1.7);
    EXPECT_EQ(segment(id).strength, 1);
    scheduler.advance(0.2);
    editor->setFilterStrength(id, -0.2);
    EXPECT_EQ(segment(id).strength, 0);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    editor->undo();
    EXPECT_EQ(segment(id).strength, 1.0) << "the state before the drag";
}

TEST_F(GradeLanesTest, MovingSlotsTheSegmentByItsCentreAndPushesTheLaneRight) {
    struct Case {
        const char* name;
        double bLength, bStartBefore, delta;
        std::tuple<double, double, int> a, b;
        int lanes;
    };
    // Lane 0 holds A 0-4 s; B comes from lane 1 and is dropped on lane 0.
    const std::vector<Case> cases = {
        {"centre right of A's: after A, pushed to its end", 2, 1.0, 2.5, {0, 4, 0}, {4, 6, 0}, 1},
        {"start before A's centre: first, A pushed", 6, 3.0, -2.0, {7, 11, 0}, {1, 7, 0}, 1},
    };
    // Both cases are traced here; the third argument 0 turns off snapping. Case one: B (2 s) moves
    // from 1 to 3.5-5.5; its centre, 4.5, lies right of A's centre, 2, so B is placed after A at
    // 4-6. Case two: B (6 s) moves from 3 to 1-7; its start, 1, lies before A's centre, so B comes
    // first and A is pushed to B's end, giving 7-11.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        openTimeline(20);
        FilterClip a = gradeSegment(0, 4, 0), b = gradeSegment(c.bStartBefore, c.bLength, 1);
        setSegments({a, b});
        editor->moveFilter(b.id, c.delta, 0, 0);
        EXPECT_EQ(placeOf(a.id), c.a);
        EXPECT_EQ(placeOf(b.id), c.b);
        EXPECT_EQ(editor->filterLaneCount(), c.lanes) << "B's lane was emptied and compacted away";
    }
}

TEST_F(GradeLanesTest, MovingToLaneMinusOneOrBeyondTheLastOpensANewLane) {
    openTimeline(20);
    // A and B overlap at 0-4 on different lanes, and C sits at 5-9 on lane 1. This keeps lanes 0
    // and 1 in use throughout the test.
    FilterClip a = gradeSegment(0, 4, 0), b = gradeSegment(0, 4, 1), c = gradeSegment(5, 4, 1);
    setSegments({a, b, c});

    // Lane -1 puts a new lane in front and shifts every existing lane down by one. That is why A
    // moves from lane 0 to 1 and B from 1 to 2.
    editor->moveFilter(c.id, 0, 0, -1);
    EXPECT_EQ(segment(c.id).lane, 0) << "alone on a new first lane";
    EXPECT_EQ(segment(a.id).lane, 1);
    EXPECT_EQ(segment(b.id).lane, 2);

    // 99 is placed one past the last lane, at lane 3. A's old lane 1 is then empty and is
    // compacted away, which leaves C on 0, B on 1 and A on 2.
    editor->moveFilter(a.id, 0, 0, 99);
    EXPECT_EQ(segment(a.id).lane, 2) << "one new lane after the last, then compacted";
    EXPECT_EQ(segment(b.id).lane, 1);
    EXPECT_EQ(segment(c.id).lane, 0);
    EXPECT_EQ(editor->filterLaneCount(), 3);

    // Asking for lane 3, the current count, opens a new lane as before. Compacting then drops A's
    // emptied lane 2, so A ends back on lane 2.
    editor->moveFilter(a.id, 0, 0, editor->filterLaneCount());
    EXPECT_EQ(segment(a.id).lane, 2) << "the only segment of the last lane stays last";
    EXPECT_EQ(editor->filterLaneCount(), 3);
}

TEST_F(GradeLanesTest, MovingSnapsOnlyTheStartAndNeverBelowZero) {
    openTimeline(20);
    FilterClip a = gradeSegment(0, 3, 0), b = gradeSegment(6, 2, 1);
    setSegments({a, b});
    // With a snap distance of 0.2 the proposed start is 6.1. The nearest candidate other than B's
    // own start of 6 is too far away, so 6.1 stands.
    editor->moveFilter(b.id, 0.1, 0.2, std::nullopt);  // its own start is no candidate
    EXPECT_DOUBLE_EQ(segment(b.id).timelineStart, 6.1);
    editor->moveFilter(b.id, -3.05, 0.2, std::nullopt);  // proposed 3.05; A ends at 3
    EXPECT_EQ(placeOf(b.id), std::make_tuple(3.0, 5.0, 1));
    // A proposed start of -4 is clamped to 0, and the duration is carried along unchanged.
    editor->moveFilter(b.id, -10, 0, std::nullopt);
    EXPECT_EQ(segment(b.id).timelineStart, 0);
    EXPECT_EQ(segment(b.id).duration, 2) << "the length stays";

    const auto steps = editor->undoStack().size();
    // The clock moves a full second so that the next call starts a new undo step instead of
    // merging with the earlier moves.
    scheduler.advance(1);
    editor->moveFilter(Uuid::random(), 1, 0, std::nullopt);
    EXPECT_EQ(editor->undoStack().size(), steps + 1) << "an unknown id still records its step";
}

TEST_F(GradeLanesTest, TrimmingKeepsThreeTenthsAndPushesTheLane) {
    struct Case {
        const char* name;
        Edge edge;
        double delta;
        std::tuple<double, double, int> a;
        std::tuple<double, double, int> b;
    };
    // Lane 0: A 2-6 s and B 7-10 s.
    const std::vector<Case> cases = {
        {"end before start + 0.3", Edge::trailing, -10, {2, 2.3, 0}, {7, 10, 0}},
        {"end past B's start pushes B", Edge::trailing, 2, {2, 8, 0}, {8, 11, 0}},
        {"start past end - 0.3 stops there", Edge::leading, 10, {5.7, 6, 0}, {7, 10, 0}},
        {"start before 0 stops at 0", Edge::leading, -5, {0, 6, 0}, {7, 10, 0}},
    };
    // All four trims of A (2-6) are traced here. Trimming the end by -10 is stopped at start +
    // 0.3, which is 2.3. Extending the end by 2 reaches 8, past B's start of 7, so B is pushed to
    // 8-11. Moving the start by +10 is stopped at end - 0.3, which is 5.7. Moving it by -5 is
    // stopped at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        openTimeline(20);
        FilterClip a = gradeSegment(2, 4), b = gradeSegment(7, 3);
        setSegments({a, b});
        editor->trimFilter(a.id, c.edge, c.delta, 0);
        const auto [start, end, lane] = placeOf(a.id);
        // EXPECT_DOUBLE_EQ is used because values like 2 + 0.3 and 6 - 0.3 are not exact in
        // binary.
        EXPECT_DOUBLE_EQ(start, std::get<0>(c.a));
        EXPECT_DOUBLE_EQ(end, std::get<1>(c.a));
        EXPECT_EQ(placeOf(b.id), c.b);
    }
}

TEST_F(GradeLanesTest, TrimmingSnapsToOtherSegmentsOnAnyLaneButNotToItsOwnEdges) {
    openTimeline(20);
    FilterClip a = gradeSegment(1, 3, 0), b = gradeSegment(6, 2, 0), c = gradeSegment(0, 4.6, 1);
    setSegments({a, b, c});
    // Each delta applies to the edge's current position. The second trim therefore starts from the
    // snapped 4.6, and 4.6 + 1.35 = 5.95 lies within 0.1 of B's start of 6.
    editor->trimFilter(a.id, Edge::trailing, 0.55, 0.1);  // 4.55: C's end on another lane
    EXPECT_DOUBLE_EQ(segment(a.id).end(), 4.6);
    editor->trimFilter(a.id, Edge::trailing, 1.35, 0.1);  // 5.95: B's start on its own lane
    EXPECT_DOUBLE_EQ(segment(a.id).end(), 6);
    editor->trimFilter(a.id, Edge::leading, 0.05, 0.1);  // 1.05: its own start is no candidate
    EXPECT_DOUBLE_EQ(segment(a.id).timelineStart, 1.05);
    EXPECT_DOUBLE_EQ(segment(a.id).end(), 6) << "the end stays";
}

TEST_F(GradeLanesTest, DuplicatesLandOnTheSourceLaneAtLeastAStepAwayAndAreSelected) {
    struct Case {
        const char* name;
        double offset;
        std::pair<double, double> copy, source;
    };
    const std::vector<Case> cases = {
        {"a tiny offset puts the copy first and pushes the source", 0.01, {0.05, 4.05}, {4.05, 8.05}},
        {"beyond the source nothing moves", 5, {5, 9}, {0, 4}},
        {"into the source's second half: pushed to its end", 2, {4, 8}, {0, 4}},
    };
    // All three duplicate cases start from A (0-4). An offset of 0.01 is raised to 0.05. That copy
    // starts before A's centre of 2, so it goes first and A is pushed to 4.05-8.05. At offset 5
    // nothing overlaps. At offset 2 the copy starts exactly at A's centre, which is not before it,
    // so the copy goes after A at 4-8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        openTimeline(20);
        FilterClip a = gradeSegment(0, 4, 0);
        // The group id lets the test check that the copy takes the source's group.
        a.groupID = Uuid::random();
        setSegments({a});
        editor->duplicateFilter(a.id, c.offset);
        ASSERT_EQ(editor->filters.get().size(), 2u);
        const auto copyID = editor->selectedFilterID.get().value();
        EXPECT_NE(copyID, a.id);
        EXPECT_DOUBLE_EQ(segment(copyID).timelineStart, c.copy.first);
        EXPECT_DOUBLE_EQ(segment(copyID).end(), c.copy.second);
        EXPECT_DOUBLE_EQ(segment(a.id).timelineStart, c.source.first);
        EXPECT_DOUBLE_EQ(segment(a.id).end(), c.source.second);
        EXPECT_EQ(segment(copyID).groupID, a.groupID) << "the copy joins the source's group";
        EXPECT_EQ(segment(copyID).lane, 0);
        EXPECT_EQ(editor->lastPush()->key, "duplicate");
    }
}

TEST_F(GradeLanesTest, SplittingAtThePlayheadNeedsItWellInside) {
    // 0.05 from either end of the 0-4 segment is still too close. Each of these splits must leave
    // the list unchanged and record no undo step.
    for (double at : {0.05, 3.95}) {
        makeEditor();
        openTimeline(6);
        FilterClip a = gradeSegment(0, 4);
        setSegments({a});
        editor->selectedFilterID.set(a.id);
        editor->seek(at);
        editor->splitSelectedFilterAtPlayhead();
        EXPECT_EQ(editor->filters.get().size(), 1u) << at;
        EXPECT_TRUE(editor->undoStack().empty()) << at;
    }

    makeEditor();
    openTimeline(6);
    FilterClip a = gradeSegment(0, 4, 0, "mono");
    a.strength = 0.4;
    // A second segment at 5-6 shows that the new piece goes straight after the original in the
    // list, not at the end.
    setSegments({a, gradeSegment(5, 1)});
    editor->selectedFilterID.set(a.id);
    editor->seek(2);
    editor->splitSelectedFilterAtPlayhead();
    const auto& list = editor->filters.get();
    ASSERT_EQ(list.size(), 3u);
    // The original keeps its id and becomes the left half. The new right half is selected and
    // copies the preset, strength and lane.
    EXPECT_EQ(list[0].id, a.id);
    EXPECT_EQ(std::make_pair(list[0].timelineStart, list[0].end()), std::make_pair(0.0, 2.0));
    EXPECT_EQ(std::make_pair(list[1].timelineStart, list[1].end()), std::make_pair(2.0, 4.0)) << "right after it";
    EXPECT_EQ(editor->selectedFilterID.get(), list[1].id);
    EXPECT_EQ(std::make_tuple(list[1].presetID, list[1].strength, list[1].lane), std::make_tuple(a.presetID, 0.4, 0));
}

TEST_F(GradeLanesTest, RemovingSegmentsCompactsTheLanesRecomputesTheDurationAndDropsTheSelection) {
    openTimeline(6);
    // B (0-10) outlasts the 6 s clip, so the editor's duration comes from B until B is deleted.
    FilterClip a = gradeSegment(0, 3, 0), b = gradeSegment(0, 10, 1), c = gradeSegment(4, 2, 2);
    setSegments({a, b, c});
    EXPECT_EQ(editor->duration.get(), 10);

    editor->selectedFilterID.set(b.id);
    editor->deleteFilter(b.id);
    EXPECT_FALSE(editor->selectedFilterID.get());
    EXPECT_EQ(editor->duration.get(), 6) << "the segment that ended last is gone";

    editor->clearFilterLane(0);
    ASSERT_EQ(editor->filters.get().size(), 1u);
    EXPECT_EQ(segment(c.id).lane, 0) << "the lanes after it moved up";

    const auto steps = editor->undoStack().size();
    // Lane 5 does not exist, yet an undo step is still expected and the list is unchanged.
    editor->clearFilterLane(5);
    EXPECT_EQ(editor->undoStack().size(), steps + 1) << "an empty lane still records a step";
    EXPECT_EQ(editor->filters.get().size(), 1u);

    // The segment is set straight on the document. The extra 12 s it adds is expected to vanish
    // from the duration once all grades are cleared.
    change([&](EditorDocument& d) { d.filters = {gradeSegment(0, 12)}; });
    editor->selectedFilterID.set(editor->filters.get()[0].id);
    editor->clearAllFilters();
    EXPECT_TRUE(editor->filters.get().empty());
    EXPECT_FALSE(editor->selectedFilterID.get());
    EXPECT_EQ(editor->duration.get(), 6);
}

TEST_F(GradeLanesTest, LaneEditsAskForNoPreviewRebuildButUndoingThemDoes) {
    openTimeline(6);
    // The sequence covers the lane edits: adding, moving and trimming a grade, adding and editing
    // a text overlay, and moving a caption. The clock then moves a second so any delayed rebuild
    // would already have run.
    editor->addFilter("vivid", 1);
    const Uuid id = editor->filters.get()[0].id;
    editor->moveFilter(id, 1, 0, std::nullopt);
    editor->trimFilter(id, Edge::trailing, 1, 0);
    editor->addTextOverlay(1.0);
    editor->withTextOverlay(editor->textOverlays.get()[0].id, "", [](models::TextOverlay& o) { o.text = "Hi"; });
    change([](EditorDocument& d) { d.captions = {models::Caption{}}; });
    editor->moveCaption(editor->captions.get()[0].id, 1);
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 0);
    // Undoing is the only operation here expected to ask for a preview rebuild, and exactly one.
    editor->undo();
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 1);
}

// The machinery itself, where the editor's operations do not reach every
// case.
TEST(LaneRules, CompactionResolutionFreeLaneAndAssignment) {
    // Lanes 1, 3, 3 and 5 have gaps. Normalizing renumbers them densely as 0, 1, 1, 2 and keeps
    // the list order.
    models::CowList<FilterClip> lanes = {gradeSegment(0, 1, 1), gradeSegment(0, 1, 3), gradeSegment(2, 1, 3),
                                         gradeSegment(0, 1, 5)};
    normalizeLanes(lanes);
    std::vector<int> numbers;
    for (const auto& s : lanes) numbers.push_back(s.lane);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 1, 2}));
    // The copy is taken after the first normalization. The second pass finds nothing to renumber,
    // and the list is expected to be identical to the copy.
    const auto compacted = lanes;
    normalizeLanes(lanes);
    EXPECT_TRUE(identical(lanes, compacted)) << "compact lanes are not written";

    // Without an anchor: sorted and swept; a lane of one item is left alone.
    models::CowList<FilterClip> tidy = {gradeSegment(3, 5, 0), gradeSegment(9, 1, 1), gradeSegment(0, 5, 0)};
    // Lane 1 holds only the 9-10 segment, so nothing is sorted or pushed. The 3-8 segment stays
    // first in the list.
    resolveLane(tidy, 1, std::nullopt);
    EXPECT_EQ(tidy[0].timelineStart, 3) << "not even sorted";
    // On lane 0, 0-5 and 3-8 overlap. After sorting by start, the later one is pushed to 5, which
    // gives starts of 0, 5 and 9 across the list.
    resolveLane(tidy, 0, Uuid::random());  // an anchor not on the lane counts as none
    EXPECT_EQ(std::make_pair(tidy[0].timelineStart, tidy[1].timelineStart), std::make_pair(0.0, 5.0));
    EXPECT_EQ(tidy[2].timelineStart, 9) << "the other lane is untouched, the list sorted by start";

    // The calls below take a start, a length and an id to ignore. 2-3 only touches lane 0's end at
    // 2, so lane 0 is free. 1.5-2.5 collides with both lanes, so the answer is lane 2.
    models::CowList<FilterClip> free = {gradeSegment(0, 2, 0), gradeSegment(1, 3, 1)};
    EXPECT_EQ(freeLane(free, 2, 1, std::nullopt), 0) << "touching is no collision";
    EXPECT_EQ(freeLane(free, 1.5, 1, std::nullopt), 2);
    EXPECT_EQ(freeLane(free, 1.5, 1, free[0].id), 0) << "the ignored item does not collide";
    EXPECT_EQ(freeLane(models::CowList<FilterClip>{}, 0, 1, std::nullopt), 0);

    // 7 is clamped to 2, one past the two lanes in use. Lane 1 is left empty and is not compacted.
    setLane(free, free[1].id, 7);
    EXPECT_EQ(free[1].lane, 2) << "one past the count";
    // -3 adds a front lane. The moved item takes lane 0 and every other lane shifts down by one,
    // so free[1] goes from 2 to 3.
    setLane(free, free[0].id, -3);
    EXPECT_EQ(std::make_pair(free[0].lane, free[1].lane), std::make_pair(0, 3));
    setLane(free, Uuid::random(), 0);
    EXPECT_EQ(std::make_pair(free[0].lane, free[1].lane), std::make_pair(0, 3));
}

TEST(LaneRules, OverlaysKeepTheirLengthWhenPushedAndCountFromTheirEnd) {
    models::TextOverlay a, b;
    a.start = 0;
    a.end = 3;
    b.start = 2;
    b.end = 3.5;
    models::CowList<models::TextOverlay> overlays = {a, b};
    // Overlays default to lane 0. B starts at 2, after A's centre of 1.5, so it is pushed to A's
    // end of 3. It keeps its 1.5 s length, which gives 3-4.5.
    resolveLane(overlays, 0, b.id);
    EXPECT_EQ(std::make_pair(overlays[1].start, overlays[1].end), std::make_pair(3.0, 4.5));
    // Overlays are measured by their end field. A start of 4.5 only touches B's end and fits on
    // lane 0, while 4.4 overlaps B and needs lane 1.
    EXPECT_EQ(freeLane(overlays, 4.5, 1, std::nullopt), 0);
    EXPECT_EQ(freeLane(overlays, 4.4, 1, std::nullopt), 1);
}

}  // namespace
}  // namespace brim::editor::testing
