// Trimming clips: the leading-edge plan with its limits in order, the
// trailing edge inside the source, the shift of the whole timeline when the
// earliest clip's edge is pulled before 0, and the push of overlaps.
#include "EditorFixture.h"
#include "editor/RowRules.h"

namespace brim::editor::testing {
namespace {

using Spans = std::vector<std::pair<double, double>>;
using Edge = EditorViewModel::Edge;
using Plan = EditorViewModel::TrimPlan;

// Adds nothing to EditorTest; tests call makeEditor where they need a fresh editor, and otherwise
// reuse the one they already have.
class TrimTest : public EditorTest {};

// Builds footage with the in-point sourceStart, played at the given speed, so one timeline second
// uses speed source seconds. sourceLength caps the trailing edge: sourced(0, 3, 2, 2, 10) can
// reach (10 - 2) / 2 = 4 s.
Clip sourced(double start, double length, double sourceStart, double speed, double sourceLength = 100) {
    Clip c = footage(start, length);
    c.sourceStart = sourceStart;
    c.speed = speed;
    c.sourceDuration = sourceLength;
    return c;
}

// Each case checks the clamped delta and the world shift. In-point 1 at speed 2 can go back only 1
// / 2 = 0.5 s. A 4 s clip pulled +9 keeps 0.1 s, so the delta is 3.9. A clip at 2 with in-point
// 2.5 moves -2.5, starts at -0.5, and gives a shift of 0.5.
TEST_F(TrimTest, TheLeadingPlanAppliesItsLimitsInOrder) {
    struct Case {
        const char* name;
        bool ripple;
        std::vector<Clip> row;   // the trimmed clip is the last
        std::vector<Clip> other; // another row
        double delta;
        Plan expected;
    } cases[] = {
        {"the source's beginning: in-point 1 at speed 2", false, {sourced(10, 4, 1, 2)}, {footage(0, 1)}, -3, {-0.5, 0}},
        {"an image has no source limit", false, {image(10, 4)}, {footage(0, 1)}, -3, {-3, 0}},
        {"at least 0.1 s stays", false, {sourced(10, 4, 1, 1)}, {}, 9, {3.9, 0}},
        {"the neighbour in front, ripple off", false, {footage(0, 4), sourced(5, 3, 10, 1)}, {}, -3, {-1, 0}},
        {"touching the neighbour: nothing to gain", false, {footage(0, 4), sourced(4, 3, 10, 1)}, {}, -3, {0, 0}},
        {"ripple lets the edge pass the neighbour", true, {footage(0, 4), sourced(4, 3, 10, 1)}, {}, -3, {-3, 0}},
        {"the earliest clip of the timeline shifts the world", false, {sourced(2, 4, 5, 1)}, {}, -3, {-3, 1}},
        {"an earlier clip on another row stops the edge at 0", false, {sourced(2, 4, 5, 1)}, {footage(1.5, 1)}, -3, {-2, 0}},
        {"a clip at the same start does not block the shift", false, {sourced(2, 4, 5, 1)}, {footage(2, 1)}, -3, {-3, 1}},
        {"the source limit comes before the shift", false, {sourced(2, 4, 2.5, 1)}, {}, -3, {-2.5, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        editor->rippleEnabled.set(c.ripple);
        std::vector<Track> rows{row(TrackKind::video, c.row)};
        if (!c.other.empty()) rows.push_back(row(TrackKind::video, c.other));
        open(rows);
        // The plan is asked for the row's last clip, the one whose leading edge moves.
        const auto plan = editor->leadingTrimPlan(c.row.back().id, c.delta);
        ASSERT_TRUE(plan.has_value());
        EXPECT_NEAR(plan->delta, c.expected.delta, 1e-12);
        EXPECT_NEAR(plan->worldShift, c.expected.worldShift, 1e-12);
    }
    // An id that matches no clip yields no plan at all, not a zero plan.
    EXPECT_FALSE(editor->leadingTrimPlan(Uuid::random(), 1).has_value());
}

TEST_F(TrimTest, ALeadingTrimMovesStartAndInPointTogetherAndRipplesOrPushesTheRow) {
    Clip a = footage(0, 4, "A");
    Clip b = sourced(5, 3, 10, 2);
    open({row(TrackKind::video, {a, b, footage(8, 1, "C")})});
    // Ripple is off, so A's end at 4 stops B's edge. The -3 request becomes -1, and B spans [4,
    // 8]. Its in-point moves 1 s × 2 = 2 source seconds, from 10 to 8.
    editor->trimClip(b.id, Edge::leading, -3);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 4}, {4, 8}, {8, 9}}));
    EXPECT_EQ(rowAt(0).clips[1].sourceStart, 8) << "one second earlier at speed 2";
    EXPECT_EQ(editor->undoStack().size(), 1u);

    makeEditor();
    editor->rippleEnabled.set(true);
    Clip b2 = sourced(4, 3, 10, 1);
    open({row(TrackKind::video, {a, b2, footage(7, 1, "C")})});
    editor->trimClip(b2.id, Edge::leading, -3);
    // B starts at 1, then the repack from 0 lays A [0, 4], B [4, 10]: B keeps
    // the 3 s it gained and the rest of the row follows.
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 4}, {4, 10}, {10, 11}}));
    // The in-point follows the full 3 s gained at speed 1: 10 - 3 = 7.
    EXPECT_EQ(rowAt(0).clips[1].sourceStart, 7);

    Clip still = image(2, 3, "still");
    still.sourceStart = 4;
    open({row(TrackKind::video, {still})});
    // Trimming inward by 1 moves the start from 2 to 3 and leaves 2 s; the stored in-point 4 is
    // not kept.
    editor->trimClip(still.id, Edge::leading, 1);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{3, 5}}));
    EXPECT_EQ(rowAt(0).clips[0].sourceStart, 0) << "an image's in-point is always 0";
}

TEST_F(TrimTest, ATrailingTrimStaysInsideTheSourceAndBelowATenthDoesNothing) {
    Clip c = sourced(0, 3, 2, 2, 10);
    open({row(TrackKind::video, {c, footage(5, 2, "next")})});
    // The request of 5 would make the clip 8 s long, but only 4 s of source remain after in-point
    // 2 at speed 2.
    editor->trimClip(c.id, Edge::trailing, 5);
    EXPECT_EQ(rowAt(0).clips[0].duration, 4) << "(10 - 2) / 2";
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 4}, {5, 7}})) << "the gap absorbs the push";
    editor->trimClip(c.id, Edge::trailing, 2);  // already at the end of its source
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 4}, {5, 7}}));
    const auto steps = editor->undoStack().size();

    // Shortening by 3.95 would leave 0.05 s, below the 0.1 s minimum. The trim is dropped whole
    // rather than clamped, and no undo step is added.
    editor->trimClip(c.id, Edge::trailing, -3.95);
    EXPECT_EQ(editor->undoStack().size(), steps) << "0.05 s would be left: nothing at all";
    EXPECT_EQ(rowAt(0).clips[0].duration, 4);

    // The advance and the fresh fake make sure only rebuilds asked for by the next trim are
    // counted.
    scheduler.advance(1);
    playback = FakePlayback{};
    editor->trimClip(c.id, Edge::trailing, 0);
    EXPECT_EQ(editor->undoStack().size(), steps + 1) << "a trim by 0 is still a step";
    scheduler.advance(0.2);
    EXPECT_EQ(playback.rebuilds, 1);

    // Pulled over the next clip: it is pushed right.
    Clip d = footage(0, 3, "d");
    d.sourceDuration = 20;
    open({row(TrackKind::video, {d, footage(5, 2, "e"), footage(7, 1, "f")})});
    // d grows from 3 to 6. e at [5, 7] is pushed to start at 6, and f at [7, 8] is pushed in turn
    // to 8; each keeps its length.
    editor->trimClip(d.id, Edge::trailing, 3);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 6}, {6, 8}, {8, 9}}));
    // Neither an unknown id nor a NaN delta changes the row, as the next check shows.
    editor->trimClip(Uuid::random(), Edge::trailing, 3);
    editor->trimClip(d.id, Edge::trailing, std::nan(""));
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 6}, {6, 8}, {8, 9}}));
}

TEST_F(TrimTest, WithRippleImagesOnTheirOwnRowArePushedNotLeftOverlapping) {
    editor->rippleEnabled.set(true);
    Clip a = image(0, 2, "a");
    open({row(TrackKind::video, {a, image(3, 2, "b")})});
    // a grows to [0, 4] and overlaps b at [3, 5], so b is pushed to a's end.
    editor->trimClip(a.id, Edge::trailing, 2);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 4}, {4, 6}}));
}

TEST_F(TrimTest, PullingTheEarliestClipBeforeZeroShiftsEverythingElseRight) {
    Clip clip = sourced(2, 4, 5, 1);
    Clip later = footage(3, 1, "later");
    open({row(TrackKind::video, {clip}), row(TrackKind::video, {later})});
    models::Caption cue;
    cue.start = 1;
    cue.end = 2;
    cue.words = {models::CaptionWord{Uuid::random(), "hi", 1, 1.5}};
    models::TextOverlay overlay;
    overlay.start = 0;
    overlay.end = 3;
    models::FilterClip segment;
    segment.presetID = "mono";
    segment.timelineStart = 0.5;
    change([&](EditorDocument& d) {
        d.captions = {cue};
        d.captionWords = {models::CaptionWord{Uuid::random(), "hi", 1, 1.5}};
        d.textOverlays = {overlay};
        d.filters = {segment};
        d.thumbnail.enabled = true;
        d.thumbnail.frameTime = 2;
    });
    const auto before = editor->document();

    // The plan is -3 with a shift of 1, because the clip would start at -1. Everything moves right
    // by 1: the clip lands at 0 with in-point 5 - 3 = 2 and length 4 + 3 = 7. later moves from 3
    // to 4, and every caption, word, overlay, segment and the cover frame gains 1.
    editor->trimClip(clip.id, Edge::leading, -3);
    const Clip& trimmed = rowAt(0).clips[0];
    EXPECT_EQ(trimmed.timelineStart, 0);
    EXPECT_EQ(trimmed.sourceStart, 2);
    EXPECT_EQ(trimmed.duration, 7);
    EXPECT_EQ(rowAt(1).clips[0].timelineStart, 4);
    const auto& cues = editor->captions.get();
    EXPECT_EQ(cues[0].start, 2);
    EXPECT_EQ(cues[0].end, 3);
    EXPECT_EQ(cues[0].words[0].start, 2);
    EXPECT_EQ(cues[0].words[0].end, 2.5);
    EXPECT_EQ(editor->captionWords.get()[0].start, 2);
    EXPECT_EQ(editor->textOverlays.get()[0].start, 1);
    EXPECT_EQ(editor->textOverlays.get()[0].end, 4);
    EXPECT_EQ(editor->filters.get()[0].timelineStart, 1.5);
    EXPECT_EQ(editor->thumbnail.get().frameTime, 3);

    // Undo restores everything but the cover's frame time, which no undo
    // step holds.
    editor->undo();
    EXPECT_EQ(editor->captions.get()[0].start, 1);
    EXPECT_EQ(editor->textOverlays.get()[0].start, 0);
    EXPECT_EQ(editor->filters.get()[0].timelineStart, 0.5);
    EXPECT_EQ(rowAt(0).clips[0], before.tracks[0].clips[0]);
    EXPECT_EQ(editor->thumbnail.get().frameTime, 3);
}

// Each case turns spans into clips, resolves the overlaps and compares the result; pushed clips
// keep their length. In the chain case, [1, 2] is pushed to [4, 5], which then pushes [3, 4] to
// [5, 6].
TEST(ResolveOverlapsPushingRight, SortsThenPushesEachOverlapToItsPredecessorsEnd) {
    struct Case {
        const char* name;
        Spans in, out;
    } cases[] = {
        {"an overlap is pushed", {{0, 3}, {2, 4}}, {{0, 3}, {3, 5}}},
        {"stored out of order: sorted, nothing moved", {{5, 6}, {0, 2}}, {{0, 2}, {5, 6}}},
        {"touching clips stay", {{0, 2}, {2, 3}}, {{0, 2}, {2, 3}}},
        {"a chain of pushes", {{0, 4}, {1, 2}, {3, 4}}, {{0, 4}, {4, 5}, {5, 6}}},
        {"a clip before 0 moves to 0", {{-1, 1}}, {{0, 2}}},
    };
    for (const auto& c : cases) {
        Track t;
        // Each span becomes footage with its start and a length of end - start.
        for (const auto& [start, end] : c.in) t.clips.push_back(footage(start, end - start));
        resolveOverlapsPushingRight(t);
        EXPECT_EQ(spans(t), c.out) << c.name;
    }
}

}  // namespace
}  // namespace brim::editor::testing
