// Snapping a time to the edges of what is on the timeline: the candidate
// list, its order (which decides ties), the strict comparisons and the floor
// at 0; the clip drags (one clip, a selection, a dragged edge) and the
// lane-layer edits that snap through it.
#include "EditorFixture.h"
#include "editor/Snapping.h"

namespace brim::editor::testing {
namespace {

// Trace: 0 and the passed 7 come first. Then the clip edges by row: 1 and 3, 4 and 5, then the
// audio clip's 0.5 and 1.5. The cue, overlay and segment follow, each start before its end.
TEST(Snapping, CandidatesComeInLayerAndListOrderStartBeforeEnd) {
    models::Document d;
    d.tracks = {row(TrackKind::video, {footage(1, 2), footage(4, 1)}), row(TrackKind::audio, {sound(0.5, 1)})};
    models::Caption cue;
    cue.start = 10, cue.end = 11;
    models::TextOverlay overlay;
    overlay.start = 20, overlay.end = 21;
    models::FilterClip segment;
    segment.timelineStart = 30, segment.duration = 1;
    d.captions = {cue};
    d.textOverlays = {overlay};
    d.filters = {segment};

    EXPECT_EQ(snapCandidates(d, 7, {}),
              (std::vector<double>{0, 7, 1, 3, 4, 5, 0.5, 1.5, 10, 11, 20, 21, 30, 31}));

    // Leaving out the cue removes only 10 and 11.
    SnapSources lanes;  // what a lane edit of the cue leaves out
    lanes.excludedCaption = cue.id;
    EXPECT_EQ(snapCandidates(d, 7, lanes), (std::vector<double>{0, 7, 1, 3, 4, 5, 0.5, 1.5, 20, 21, 30, 31}));

    // This drops the first clip's 1 and 3, the overlay's 20 and 21, and the segment's 30 and 31.
    SnapSources clipEdge;  // a clip edge drag: no text, the clip itself left out
    clipEdge.textOverlays = false;
    clipEdge.excludedClips = {d.tracks[0].clips[0].id};
    clipEdge.excludedFilter = segment.id;
    EXPECT_EQ(snapCandidates(d, 7, clipEdge), (std::vector<double>{0, 7, 4, 5, 0.5, 1.5, 10, 11}));
}

// Trace of the tie case: 5.25 is 0.25 from both 5.5 and 5.0, and 5.5 wins because it is listed
// first. In the nearest case, 5.05 is 0.05 from 5.0 but 0.03 from 5.02.
TEST(Snapping, OnlyAStrictlyNearerCandidateWinsAndTheResultIsNeverNegative) {
    struct Case {
        const char* name;
        double proposed, threshold;
        std::vector<double> candidates;
        SnapResult result;
    };
    const std::vector<Case> cases = {
        {"a threshold of 0 never snaps", 3, 0, {0, 3, 3}, {3, false}},
        {"nor does a negative one", 3, -1, {3}, {3, false}},
        {"a negative time is raised to 0 without snapping", -0.3, 0.1, {0, 5}, {0, false}},
        {"exactly the threshold away does not snap", 2.5, 0.5, {0, 2}, {2.5, false}},
        {"the nearest inside the threshold", 5.05, 0.1, {0, 0, 5.0, 5.02}, {5.02, true}},
        {"an equal distance keeps the earlier candidate", 5.25, 0.5, {0, 5.5, 5.0}, {5.5, true}},
        {"no candidates", 1, 1, {}, {1, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(snapToNearest(c.proposed, c.threshold, c.candidates), c.result) << c.name;
}

class ClipSnappingTest : public EditorTest {
protected:
    // Setting the clock's time directly places the playhead, which is itself a snap candidate.
    void playheadAt(double t) { editor->clock.time.set(t); }
};

TEST_F(ClipSnappingTest, ASingleClipSnapsByItsStartOrItsEndToTheNearestCandidate) {
    Clip dragged = footage(0, 0.5, "dragged");
    Clip other = footage(5, 2, "other");  // edges 5 and 7
    Clip sameRow = footage(10, 1, "sameRow");
    open({row(TrackKind::video, {dragged, sameRow}), row(TrackKind::video, {other})});
    playheadAt(12.5);
    struct Case {
        const char* name;
        double proposed, length, threshold, expected;
    } cases[] = {
        {"start and end tie at one candidate: the start wins", 4.75, 0.5, 0.5, 5.0},
        {"the end snaps: result is the candidate minus the length", 4.48, 0.5, 0.1, 4.5},
        {"a candidate exactly threshold away does not snap", 4.75, 0.5, 0.25, 4.75},
        {"a threshold of 0 never snaps", 5.01, 0.5, 0, 5.01},
        {"a negative proposal is raised to 0", -0.3, 0.5, 0.1, 0},
        {"the dragged clip's own edges are no candidates", 0.55, 0.5, 0.1, 0.55},
        {"edges of other clips on its own row are", 10.95, 0.5, 0.1, 11},
        {"the playhead is one", 12.45, 0.5, 0.1, 12.5},
        {"the nearer of two edges wins", 6.9, 0.5, 0.5, 7.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(editor->snappedStart(dragged.id, c.proposed, c.length, c.threshold), c.expected, 1e-12) << c.name;

    // The end within 0.02 of a clip's start beats the start 0.05 from the
    // playhead.
    playheadAt(3.0);
    // The end, 3.05 + 1.93 = 4.98, is 0.02 from 5, so the start becomes 5 − 1.93 = 3.07.
    EXPECT_NEAR(editor->snappedStart(dragged.id, 3.05, 2.0 - 0.07, 0.1), 5 - (2.0 - 0.07), 1e-12);
}

// a runs 1–2 and b 4–5; c covers 8–10 and grouped 0–0.5. A delta of −3 would start a at −2, so it
// is limited to −1. A delta of −0.45 puts a's start at 0.55, 0.05 from 0.5, which gives −0.5. A
// delta of 2.95 puts b's end at 7.95, 0.05 from 8, which gives 3.
TEST_F(ClipSnappingTest, ASelectionIsShiftedByTheNearestEdgePairAndNeverBeforeZero) {
    Clip a = footage(1, 1, "a"), b = footage(4, 1, "b");  // selected
    Clip c = footage(8, 2, "c");
    Clip grouped = footage(0, 0.5, "grouped");  // same group, not selected: still a candidate
    a.groupID = grouped.groupID = Uuid::random();
    open({row(TrackKind::video, {grouped, a, b}), row(TrackKind::video, {c})});
    playheadAt(9.5);

    EXPECT_EQ(editor->snappedGroupDelta(-3, 0.1), -3) << "nothing selected: the raw delta";
    editor->select(a.id, false);
    editor->select(b.id, true);
    EXPECT_EQ(editor->snappedGroupDelta(-3, 0), -1) << "the earliest selected clip stops at 0";
    EXPECT_NEAR(editor->snappedGroupDelta(-0.45, 0.1), -0.5, 1e-12) << "a's start meets grouped's end";
    EXPECT_NEAR(editor->snappedGroupDelta(2.95, 0.1), 3, 1e-12) << "b's end meets c's start";
    EXPECT_EQ(editor->snappedGroupDelta(2.75, 0.25), 2.75) << "exactly threshold away: no snap";
    EXPECT_EQ(editor->snappedGroupDelta(-5, 0.2), -1) << "clamped; a's start then lies on 0 itself";

    // Selected ids that name no clip: the delta is only kept from going below 0.
    editor->selectedClipIDs.set({Uuid::random()});
    // With no clip to measure, −2 is raised to 0 while 2 passes unchanged.
    EXPECT_EQ(editor->snappedGroupDelta(-2, 0.1), 0);
    EXPECT_EQ(editor->snappedGroupDelta(2, 0.1), 2);
    editor->clearSelection();
}

// The candidates are the clip's 0 and 5, the playhead at 5.5, the cue's 7 and 8, and the segment's
// 8.1 and 10.1. The overlay's 11 and 12 are not candidates.
TEST_F(ClipSnappingTest, ATimeSnapsToClipCueAndSegmentEdgesInCandidateOrder) {
    Clip clip = footage(0, 5, "clip");
    open({row(TrackKind::video, {clip})});
    models::Caption cue;
    cue.start = 7;
    cue.end = 8;
    models::FilterClip segment;
    segment.presetID = "mono";
    segment.timelineStart = 8.1;
    segment.duration = 2;
    models::TextOverlay overlay;  // never a candidate
    overlay.start = 11;
    overlay.end = 12;
    change([&](EditorDocument& d) {
        d.captions = {cue};
        d.filters = {segment};
        d.textOverlays = {overlay};
    });
    playheadAt(5.5);
    using Snap = EditorViewModel::SnapResult;
    EXPECT_EQ(editor->snapTime(5.25, 0.5), (Snap{5.5, true})) << "clip end and playhead tie: the playhead comes first";
    EXPECT_EQ(editor->snapTime(-0.3, 0.1), (Snap{0, false})) << "raised to 0 without snapping";
    EXPECT_EQ(editor->snapTime(8.04, 0.1), (Snap{8, true})) << "the cue's end is nearer than the segment's start";
    // The fourth argument leaves out the cue, so 8 is gone and 8.1, 0.06 away, is taken.
    EXPECT_EQ(editor->snapTime(8.04, 0.1, std::nullopt, cue.id), (Snap{8.1, true}));
    EXPECT_EQ(editor->snapTime(4.97, 0.1, clip.id), (Snap{4.97, false})) << "the excluded clip's edges";
    // The fifth argument leaves out the segment, so its end at 10.1 is not offered and 10.05
    // stays.
    EXPECT_EQ(editor->snapTime(10.05, 0.1, std::nullopt, std::nullopt, segment.id), (Snap{10.05, false}));
    EXPECT_EQ(editor->snapTime(10.05, 0.1), (Snap{10.1, true}));
    EXPECT_EQ(editor->snapTime(11.02, 0.1), (Snap{11.02, false})) << "text overlays are no candidates";
    EXPECT_EQ(editor->snapTime(7.25, 0.25), (Snap{7.25, false})) << "exactly threshold away";
    EXPECT_EQ(editor->snapTime(7.05, -1), (Snap{7.05, false}));
}

class LaneSnappingTest : public EditorTest {};

// The playhead comes before clip edges; text overlay edges count for lane
// edits (they do not for clip drags).
TEST_F(LaneSnappingTest, LaneEditsSnapToThePlayheadFirstAndToTextEdges) {
    open({row(TrackKind::video, {footage(0, 5)})});
    models::Caption cue;
    cue.start = 1, cue.end = 2;
    models::TextOverlay overlay;
    overlay.start = 7, overlay.end = 8;
    change([&](EditorDocument& d) {
        d.captions = {cue};
        d.textOverlays = {overlay};
    });
    // seek puts the playhead at 5.5. Each trim adds its delta to the cue's current end, so the
    // first gives 2 + 3.25, the second 5.5 + 1.4 and the third 7 + 0.05.
    editor->seek(5.5);
    editor->trimCaption(cue.id, EditorViewModel::Edge::trailing, 3.25, 0.5);  // 5.25: clip end and playhead tie
    EXPECT_EQ(editor->captions.get()[0].end, 5.5);
    editor->trimCaption(cue.id, EditorViewModel::Edge::trailing, 1.4, 0.2);  // 6.9: the overlay's start
    EXPECT_EQ(editor->captions.get()[0].end, 7);
    editor->trimCaption(cue.id, EditorViewModel::Edge::trailing, 0.05, 0);  // no threshold, no snap
    EXPECT_DOUBLE_EQ(editor->captions.get()[0].end, 7.05);
}

}  // namespace
}  // namespace brim::editor::testing
