// Snapping a time to the edges of what is on the timeline: the candidate
// list, its order (which decides ties) and the strict comparisons; and the
// lane-layer edits that snap through it.
#include "EditorFixture.h"
#include "editor/Snapping.h"

namespace brim::editor::testing {
namespace {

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

    SnapSources lanes;  // what a lane edit of the cue leaves out
    lanes.excludedCaption = cue.id;
    EXPECT_EQ(snapCandidates(d, 7, lanes), (std::vector<double>{0, 7, 1, 3, 4, 5, 0.5, 1.5, 20, 21, 30, 31}));

    SnapSources clipEdge;  // a clip edge drag: no text, the clip itself left out
    clipEdge.textOverlays = false;
    clipEdge.excludedClips = {d.tracks[0].clips[0].id};
    clipEdge.excludedFilter = segment.id;
    EXPECT_EQ(snapCandidates(d, 7, clipEdge), (std::vector<double>{0, 7, 4, 5, 0.5, 1.5, 10, 11}));
}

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
