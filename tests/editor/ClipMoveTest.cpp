// Moving and duplicating single clips, under both placement regimes, and
// the live previews of a drag.
#include <set>

#include "EditorFixture.h"
#include "platform/Log.h"

namespace brim::editor::testing {
namespace {

using Spans = std::vector<std::pair<double, double>>;

class ClipMoveTest : public EditorTest {
protected:
    // Names of a row's clips in list order.
    std::vector<std::string> namesOnRow(std::size_t r) const {
        std::vector<std::string> out;
        for (const auto& c : rowAt(r).clips) out.push_back(c.name);
        return out;
    }
    // Searches every row in order and returns the first clip with that name; throwing makes a
    // missing name fail the test loudly.
    const Clip& clipNamed(const std::string& name) const {
        for (const auto& row : editor->tracks.get())
            for (const auto& c : row.clips)
                if (c.name == name) return c;
        throw std::runtime_error("no clip " + name);
    }
};

TEST_F(ClipMoveTest, WithRippleADraggedClipPassesANeighbourWhenItsCentrePassesTheNeighboursCentre) {
    struct Case {
        const char* name;
        int dragged;  // index of A, B, C
        double toStart;
        std::vector<std::string> order;
        Spans spans;
    } cases[] = {
        {"A to 3.6 passes B", 0, 3.6, {"B", "A", "C"}, {{0, 3}, {3, 5}, {5, 6}}},
        {"A to 3.1 starts left of B's centre: stays first", 0, 3.1, {"A", "B", "C"}, {{0, 2}, {2, 5}, {5, 6}}},
        {"C to 2.8 goes before B", 2, 2.8, {"A", "C", "B"}, {{0, 2}, {2, 3}, {3, 6}}},
    };
    // The row holds A 0–2, B 2–5 (centre 3.5) and C 5–6. The order follows where the dropped start
    // falls against B's centre: A at 3.6 lands past 3.5 and goes after B, while A at 3.1 and C at
    // 2.8 fall before it. With ripple the row is then relaid without gaps from its first start 0,
    // so the first case gives B 0–3, A 3–5, C 5–6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        editor->rippleEnabled.set(true);
        // The clips are built before each open so the table can name the dragged one by index.
        Clip clips[] = {footage(0, 2, "A"), footage(2, 3, "B"), footage(5, 1, "C")};
        open({row(TrackKind::video, {clips[0], clips[1], clips[2]})});
        editor->moveClipSwappingIfNeeded(clips[c.dragged].id, c.toStart);
        EXPECT_EQ(namesOnRow(0), c.order);
        EXPECT_EQ(spans(rowAt(0)), c.spans);
        EXPECT_EQ(editor->undoStack().size(), 1u);
        EXPECT_EQ(editor->lastPush()->key, "move");
        // The dragged clip ends up as the only selected clip.
        EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{clips[c.dragged].id});
    }
}

TEST_F(ClipMoveTest, WithRippleARowIsRelaidFromAnEarlierDropAndAnImageIsNotRippled) {
    editor->rippleEnabled.set(true);
    Clip first = footage(4, 2, "first");
    Clip stillA = image(0, 2, "stillA"), stillB = image(3, 2, "stillB");
    open({row(TrackKind::video, {stillA, stillB}), row(TrackKind::video, {first, footage(6, 1, "second")})});
    // first (4–6) dropped at 1 moves the row's start, so the row is repacked from 1 and second
    // follows at 3–4 instead of keeping its gap.
    editor->moveClipSwappingIfNeeded(first.id, 1);
    EXPECT_EQ(spans(rowAt(1)), (Spans{{1, 3}, {3, 4}})) << "the row begins at the earlier drop";

    // An image in its row is placed as without ripple: it keeps the drop time
    // and pushes what it overlaps.
    editor->moveClipSwappingIfNeeded(stillA.id, 2.5);
    // stillA dropped at 2.5 ends at 4.5 and overlaps stillB at 3–5, which is pushed to 4.5–6.5.
    EXPECT_EQ(namesOnRow(0), (std::vector<std::string>{"stillA", "stillB"}));
    EXPECT_EQ(spans(rowAt(0)), (Spans{{2.5, 4.5}, {4.5, 6.5}}));
}

TEST_F(ClipMoveTest, WithoutRippleAMovedClipKeepsItsDropAndPushesWhatItOverlaps) {
    Clip a = footage(0, 2, "A"), b = footage(2, 3, "B");
    open({row(TrackKind::video, {a, b})});
    editor->moveClipSwappingIfNeeded(a.id, 3);  // slotted first: its start lies left of B's centre
    EXPECT_EQ(namesOnRow(0), (std::vector<std::string>{"A", "B"}));
    // A at 3 ends at 5, so B is pushed from 2 to 5 and keeps its length of 3.
    EXPECT_EQ(spans(rowAt(0)), (Spans{{3, 5}, {5, 8}}));

    open({row(TrackKind::video, {a, b})});
    editor->moveClipSwappingIfNeeded(a.id, 4);  // after B: pushed to B's end
    EXPECT_EQ(namesOnRow(0), (std::vector<std::string>{"B", "A"}));
    // B keeps 2–5; without ripple the gap A left at 0 stays open.
    EXPECT_EQ(spans(rowAt(0)), (Spans{{2, 5}, {5, 7}}));

    open({row(TrackKind::video, {a, b})});
    editor->moveClipSwappingIfNeeded(a.id, -3);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 2}, {2, 5}})) << "never before 0";
}

TEST_F(ClipMoveTest, TwoMovesWithinTheMergeWindowAreOneUndoStepAndAnUnknownIdRecordsNothing) {
    Clip a = footage(0, 2, "A");
    open({row(TrackKind::video, {a, footage(5, 1, "B")})});
    editor->moveClipSwappingIfNeeded(a.id, 1);
    // Half a second later still falls inside the merge window, so the second move joins the first
    // move's step.
    scheduler.advance(0.5);
    editor->moveClipSwappingIfNeeded(a.id, 2);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    editor->moveClipSwappingIfNeeded(Uuid::random(), 2);
    editor->rippleReorder(a.id, 7, 2);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    // Undoing that single step returns A to 0, undoing both moves at once.
    editor->undo();
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 2}, {5, 6}}));

    platform::LogCapture log;
    // A NaN start is refused with a log line and leaves the row as it was.
    editor->moveClipSwappingIfNeeded(a.id, std::nan(""));
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 2}, {5, 6}}));
}

TEST_F(ClipMoveTest, MovingToAnotherRowWithRippleClosesTheOldRowAndSlotsTheClipByCentres) {
    editor->rippleEnabled.set(true);
    Clip x = footage(1, 2, "X");
    open({row(TrackKind::video, {x, footage(3, 2, "Y")}),
          row(TrackKind::video, {footage(2, 2, "P"), footage(4, 2, "Q")})});
    // X (1–3) is dropped at 3.5 on the second row: 3.5 is past P's centre 3 and before Q's centre
    // 5, so X slots between them. The row is relaid from its first start 2, giving P 2–4, X 4–6, Q
    // 6–8.
    editor->moveClip(x.id, 3.5, rowAt(1).id);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{1, 3}})) << "Y closes the gap from the old row's first start";
    EXPECT_EQ(namesOnRow(1), (std::vector<std::string>{"P", "X", "Q"}));
    EXPECT_EQ(spans(rowAt(1)), (Spans{{2, 4}, {4, 6}, {6, 8}}));
    EXPECT_EQ(editor->selectedClipID.get(), x.id);
    // The step of a move to another row carries an empty key.
    EXPECT_EQ(editor->lastPush()->key, "");

    // Dropped before the target row's beginning: the row is laid from the drop.
    const Uuid y = clipNamed("Y").id;
    // Y at 0.5 comes before P's start at 2, so it goes first and the whole row is laid from 0.5.
    editor->moveClip(y, 0.5, rowAt(1).id);
    EXPECT_EQ(namesOnRow(1), (std::vector<std::string>{"Y", "P", "X", "Q"}));
    EXPECT_EQ(spans(rowAt(1)), (Spans{{0.5, 2.5}, {2.5, 4.5}, {4.5, 6.5}, {6.5, 8.5}}));
    EXPECT_TRUE(rowAt(0).clips.empty()) << "the emptied row stays";
}

TEST_F(ClipMoveTest, MovingToARowThatRefusesOrToItsOwnRowTakesTheNearestFreeStartAndKeepsTheSelection) {
    Clip a = footage(0, 2, "A"), b = footage(3, 2, "B");
    // Row 1 holds an image and row 2 is audio, so neither takes footage; row 0 is A's own row.
    open({row(TrackKind::video, {a, b}), row(TrackKind::video, {image(0, 1)}), row(TrackKind::audio, {sound(0, 1)})});
    editor->select(b.id, false);
    // Every target here, including none, A's own row, the two refusing rows and an unknown id,
    // leaves A on its row at the nearest free start. A is 2 long and B starts at 3, so 1 is the
    // latest start before B; at distance 1.5 from 2.5 it beats B's end at 5, and nothing is
    // pushed.
    for (auto target : {std::optional<Uuid>(), std::optional<Uuid>(rowAt(0).id), std::optional<Uuid>(rowAt(1).id),
                        std::optional<Uuid>(rowAt(2).id), std::optional<Uuid>(Uuid::random())}) {
        editor->moveClip(a.id, 2.5, target);
        EXPECT_EQ(spans(rowAt(0)), (Spans{{1, 3}, {3, 5}})) << "nearest free start to 2.5, nothing pushed";
        EXPECT_EQ(editor->selectedClipID.get(), b.id);
    }
    const auto steps = editor->undoStack().size();
    editor->moveClip(Uuid::random(), 1, std::nullopt);
    EXPECT_EQ(editor->undoStack().size(), steps + 1) << "recorded before the look-up";
}

TEST_F(ClipMoveTest, ANewRowGoesTowardsTheAimInsideItsKindsRows) {
    struct Case {
        const char* name;
        int clip;  // 0: footage of V2, 1: audio of A1, 2: image of V1
        std::optional<int> aimed;
        int expectedRow;
    } cases[] = {
        {"footage aimed above the top", 0, -1, 0},
        {"footage aimed onto the audio row", 0, 2, 2},
        {"footage aimed far below", 0, 5, 2},
        {"audio aimed at the top", 1, 0, 2},
        {"image without an aim goes to the top", 2, std::nullopt, 0},
        {"footage without an aim goes above the audio block", 0, std::nullopt, 2},
    };
    // Rows are V1 (image), V2 (footage f) and A1 (sound). The new row goes inside the block of its
    // clip's kind: footage lands at index 0 to 2 whatever the aim, and audio at index 2, ahead of
    // A1. Without an aim an image goes to the top and footage goes just above the audio.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        Clip clips[] = {footage(1, 2, "f"), sound(0, 2, "s"), image(0, 1, "i")};
        open({row(TrackKind::video, {clips[2]}, "V1"), row(TrackKind::video, {clips[0]}, "V2"),
              row(TrackKind::audio, {clips[1]}, "A1")});
        // The drop at 3 becomes the clip's start on the new row, and the clip becomes the
        // selection.
        editor->moveClipToNewRow(clips[c.clip].id, 3, c.aimed);
        ASSERT_EQ(editor->tracks.get().size(), 4u);
        EXPECT_EQ(rowAt(static_cast<std::size_t>(c.expectedRow)).clips.size(), 1u);
        EXPECT_EQ(rowAt(static_cast<std::size_t>(c.expectedRow)).clips[0].id, clips[c.clip].id);
        EXPECT_EQ(rowAt(static_cast<std::size_t>(c.expectedRow)).clips[0].timelineStart, 3);
        EXPECT_EQ(editor->selectedClipID.get(), clips[c.clip].id);
    }
    // The row left behind stays, empty; the new row is named after the rows
    // that remain.
    EXPECT_EQ(rowAt(1).name, "V2");
    EXPECT_TRUE(rowAt(1).clips.empty());
    EXPECT_EQ(rowAt(2).name, "Video 2");
}

TEST_F(ClipMoveTest, ANewRowNeverTakesTheNameOfARowThatStays) {
    // The still leaves "Images 2", which stays behind empty: the new row
    // above the first is not named "Images 2" again.
    Clip first = image(0, 1, "first"), second = image(0, 1, "second");
    open({row(TrackKind::video, {first}, "Images"), row(TrackKind::video, {second}, "Images 2")});
    // Aim -1 puts the new row above row 0, and its expected name skips both "Images" and the empty
    // "Images 2" that stays, giving "Images 3".
    editor->moveClipToNewRow(second.id, 0, -1);
    ASSERT_EQ(editor->tracks.get().size(), 3u);
    EXPECT_EQ(rowAt(0).name, "Images 3");
    EXPECT_EQ(rowAt(2).name, "Images 2");
    // The copy's new row also goes on top and takes the next free number, 4.
    editor->duplicateClipToNewRow(first.id, 2, -1);
    EXPECT_EQ(rowAt(0).name, "Images 4");
    std::set<std::string> names;
    // Every row name must be distinct; std::set::insert reports a repeat as false.
    for (const auto& r : editor->tracks.get()) EXPECT_TRUE(names.insert(r.name).second) << r.name;
}

TEST_F(ClipMoveTest, WithRippleAFootageClipStartsANewRowAtZeroAndAnImageKeepsItsDropTime) {
    editor->rippleEnabled.set(true);
    Clip f = footage(0, 2, "f"), g = footage(2, 2, "g"), still = image(1, 1, "still");
    open({row(TrackKind::video, {still}), row(TrackKind::video, {f, g})});
    // With ripple, footage on a new row starts at 0 and ignores the drop at 5, while the image
    // moved next keeps 5.
    editor->moveClipToNewRow(g.id, 5, std::nullopt);
    EXPECT_EQ(clipNamed("g").timelineStart, 0);
    editor->moveClipToNewRow(still.id, 5, std::nullopt);
    EXPECT_EQ(clipNamed("still").timelineStart, 5);
    editor->duplicateClipToNewRow(f.id, 7, std::nullopt);
    EXPECT_EQ(editor->selectedClip()->timelineStart, 7) << "a copy on a new row keeps its drop time";
}

TEST_F(ClipMoveTest, ACopyGetsNewIdsKeepsEverythingElseAndTakesTheNearestFreeStart) {
    editor->rippleEnabled.set(true);
    Clip a = footage(0, 2, "A");
    a.groupID = Uuid::random();
    // The keyframe and fade are set so the copy can be checked for a fresh keyframe id with the
    // keyframe's time, group and fade kept.
    a.keyframes = {models::TransformKeyframe{Uuid::random(), 0.5, 2, 0, 0, 0}};
    a.fadeIn = 0.3;
    Clip still = image(0, 1, "still");
    open({row(TrackKind::video, {a, footage(2, 3, "B"), footage(6, 1, "C")}), row(TrackKind::video, {still})});

    // Dropped at 2.5 on A's row, the 2 s copy cannot fit before A, over B, or in the 1 s gap 5–6,
    // so it goes after C at 7.
    editor->duplicateClip(a.id, 2.5, rowAt(0).id);
    const Clip copy = *editor->selectedClip();
    EXPECT_NE(copy.id, a.id);
    EXPECT_NE(copy.keyframes.at(0).id, a.keyframes[0].id) << "keyframe ids stay unique";
    EXPECT_EQ(copy.keyframes[0].time, 0.5);
    EXPECT_EQ(copy.groupID, a.groupID);
    EXPECT_EQ(copy.fadeIn, 0.3);
    EXPECT_EQ(copy.timelineStart, 7) << "the nearest free start: after C, the gap [5, 6) is too short";
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 2}, {2, 5}, {6, 7}, {7, 9}})) << "nothing packed, even with ripple";
    EXPECT_EQ(editor->lastPush()->key, "duplicate");

    // A row that refuses the clip (images only) sends the copy to its own row.
    editor->duplicateClip(a.id, 20, rowAt(1).id);
    EXPECT_EQ(rowAt(1).clips.size(), 1u);
    EXPECT_EQ(editor->selectedClip()->timelineStart, 20);
    EXPECT_EQ(rowAt(0).clips.size(), 5u);
}

}  // namespace
}  // namespace brim::editor::testing
