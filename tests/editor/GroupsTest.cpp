// Groups: grouping and ungrouping the selection, widening a click to whole
// groups, and moving the selection with rows and lanes repaired.
#include "EditorFixture.h"

namespace brim::editor::testing {
namespace {

using Spans = std::vector<std::pair<double, double>>;

class GroupsTest : public EditorTest {
protected:
    // The cue's single word runs from its start to its midpoint. For example, a 1.5-3 cue gets a
    // word at 1.5-2.25.
    models::Caption cueAt(double start, double end) {
        models::Caption cue;
        cue.start = start;
        cue.end = end;
        cue.words = {models::CaptionWord{Uuid::random(), "w", start, start + (end - start) / 2}};
        return cue;
    }
    models::FilterClip segmentAt(double start, double length, int lane = 0) {
        models::FilterClip f;
        f.presetID = "mono";
        f.timelineStart = start;
        f.duration = length;
        f.lane = lane;
        return f;
    }
    models::TextOverlay overlayAt(double start, double end, int lane = 0) {
        models::TextOverlay o;
        o.start = start;
        o.end = end;
        o.lane = lane;
        return o;
    }
};

TEST_F(GroupsTest, GroupingNeedsTwoItemsAndLeavesTextOverlaysAndThePreviewAlone) {
    Clip clip = footage(0, 2);
    open({row(TrackKind::video, {clip})});
    auto overlay = overlayAt(0, 1);
    change([&](EditorDocument& d) { d.textOverlays = {overlay}; });
    // The clock is advanced and playback is replaced, so rebuilds caused by the setup are not
    // counted.
    scheduler.advance(1);
    playback = FakePlayback{};
    editor->select(clip.id, false);
    editor->groupSelection();
    EXPECT_TRUE(editor->undoStack().empty()) << "one item: no group";

    // With the overlay selected there are two items, so a group is made. Only the clip receives
    // the group id, and the overlay stays ungrouped.
    editor->selectedTextIDs.set({overlay.id});
    editor->selectedTextID.set(overlay.id);
    editor->groupSelection();
    EXPECT_TRUE(rowAt(0).clips[0].groupID.has_value());
    EXPECT_FALSE(editor->textOverlays.get()[0].groupID.has_value());
    EXPECT_EQ(editor->lastPush()->key, "group");
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 0) << "no timing changed";
}

TEST_F(GroupsTest, AClickOnOneMemberSelectsTheWholeGroup) {
    const Uuid g = Uuid::random();
    Clip a = footage(0, 2, "A"), b = footage(1, 2, "B"), loner = footage(3, 1, "loner");
    // A and B sit on different rows, and the cue and both segments share the same group. The loner
    // has no group and must stay unselected.
    a.groupID = b.groupID = g;
    open({row(TrackKind::video, {a, loner}), row(TrackKind::video, {b})});
    auto cue = cueAt(0, 1);
    cue.groupID = g;
    auto first = segmentAt(0, 1), second = segmentAt(2, 1);
    first.groupID = second.groupID = g;
    change([&](EditorDocument& d) {
        d.captions = {cue};
        d.filters = {first, second};
    });
    editor->select(b.id, false);
    editor->expandSelectionToGroups();
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, b.id}));
    EXPECT_EQ(editor->selectedClipID.get(), b.id) << "the clicked clip stays primary";
    EXPECT_EQ(editor->selectedCaptionIDs.get(), std::set<Uuid>{cue.id});
    EXPECT_EQ(editor->selectedCaptionID.get(), cue.id);
    // Only one grade segment can be selected, so the first group member in list order wins.
    EXPECT_EQ(editor->selectedFilterID.get(), first.id) << "only the first segment of the group";
    EXPECT_EQ(editor->selectedGroupIDs(), std::set<Uuid>{g});
    EXPECT_TRUE(editor->undoStack().empty());
}

TEST_F(GroupsTest, UngroupingClearsTheGroupFromEveryMemberSelectedOrNot) {
    const Uuid g = Uuid::random(), other = Uuid::random();
    Clip a = footage(0, 2, "A"), b = footage(2, 2, "B"), c = footage(4, 1, "C");
    a.groupID = b.groupID = g;
    c.groupID = other;
    open({row(TrackKind::video, {a, b, c})});
    auto cue = cueAt(0, 1);
    cue.groupID = g;
    auto segment = segmentAt(0, 1);
    segment.groupID = g;
    change([&](EditorDocument& d) {
        d.captions = {cue};
        d.filters = {segment};
    });
    // Only A is selected. B, the cue and the segment lose the group too because they share it,
    // while C keeps its other group.
    editor->select(a.id, false);
    editor->ungroupSelection();
    EXPECT_FALSE(rowAt(0).clips[0].groupID || rowAt(0).clips[1].groupID);
    EXPECT_EQ(rowAt(0).clips[2].groupID, other);
    EXPECT_FALSE(editor->captions.get()[0].groupID);
    EXPECT_FALSE(editor->filters.get()[0].groupID);
    EXPECT_EQ(editor->lastPush()->key, "ungroup");
    // A no longer has a group, so there is nothing to ungroup and no second step.
    editor->ungroupSelection();
    EXPECT_EQ(editor->undoStack().size(), 1u) << "no group selected: nothing";
}

TEST_F(GroupsTest, AMoveShiftsEverySelectedKindButNeverTheEarliestBeforeZero) {
    Clip clip = footage(2, 2);
    open({row(TrackKind::video, {clip}), row(TrackKind::audio, {sound(0, 1)})});
    auto cue = cueAt(1.5, 3);
    auto overlay = overlayAt(4, 5);
    auto segment = segmentAt(3, 1);
    change([&](EditorDocument& d) {
        d.captions = {cue};
        d.textOverlays = {overlay};
        d.filters = {segment};
    });
    editor->select(clip.id, false);
    editor->selectedCaptionIDs.set({cue.id});
    editor->selectedCaptionID.set(cue.id);
    editor->selectedTextIDs.set({overlay.id});
    editor->selectedTextID.set(overlay.id);
    editor->selectedFilterID.set(segment.id);

    // The shift is limited to -1.5 so the cue at 1.5 lands on 0. Every selected item moves by the
    // same amount: the clip to 0.5, the overlay to 2.5, the segment to 1.5 and the word's start to
    // 0.
    editor->moveGroupedSelection(-4);  // the cue at 1.5 is the earliest
    EXPECT_EQ(rowAt(0).clips[0].timelineStart, 0.5);
    EXPECT_EQ(editor->captions.get()[0].start, 0);
    EXPECT_EQ(editor->captions.get()[0].words[0].start, 0);
    EXPECT_EQ(editor->textOverlays.get()[0].start, 2.5);
    EXPECT_EQ(editor->filters.get()[0].timelineStart, 1.5);
    EXPECT_EQ(rowAt(1).clips[0].timelineStart, 0) << "unselected clips stay";
    EXPECT_EQ(editor->lastPush()->key, "groupmove");

    scheduler.advance(0.3);
    // This move comes 0.3 s after the last one and must merge into the same undo step. The cue's
    // end goes 3 → 1.5 → 3.5, and its word's end goes 2.25 → 0.75 → 2.75.
    editor->moveGroupedSelection(2);
    EXPECT_EQ(editor->captions.get()[0].end, 3.5);
    EXPECT_EQ(editor->captions.get()[0].words[0].end, 2.75) << "words keep their timing inside the cue";
    EXPECT_EQ(editor->undoStack().size(), 1u) << "repeated moves are one step";
    scheduler.advance(0.2);
    EXPECT_GE(playback.rebuilds, 1);
}

TEST_F(GroupsTest, AfterAMoveTheTouchedRowsArePushedOrRepacked) {
    struct Case {
        const char* name;
        bool ripple;
        std::vector<Clip> row;
        int moved;
        double by;
        Spans expected;
    } cases[] = {
        {"pushed right in start order", false, {footage(0, 2), footage(2, 2), footage(4, 2)}, 0, 3, {{2, 4}, {4, 6}, {6, 8}}},
        {"a gap stays without ripple", false, {footage(0, 2), footage(2, 2), footage(4, 2)}, 2, 3, {{0, 2}, {2, 4}, {7, 9}}},
        {"ripple repacks from the earliest start", true, {footage(0, 2), footage(2, 2), footage(4, 2)}, 2, 3, {{0, 2}, {2, 4}, {4, 6}}},
        {"the gap before the earliest start stays", true, {footage(0, 2), footage(2, 2)}, 0, 5, {{2, 4}, {4, 6}}},
        {"images are pushed, even with ripple", true, {image(0, 2), image(3, 2)}, 0, 2, {{2, 4}, {4, 6}}},
    };
    // Each case moves one clip in a row of 2 s clips and compares the row's spans; the two case
    // kinds are traced here. Pushing: moving the first of 0-2, 2-4, 4-6 by 3 gives 3-5. Sorted by
    // start that is 2-4, 3-5, 4-6, which the push turns into 2-4, 4-6, 6-8. Ripple repacks from
    // the earliest start: moving the first of two clips by 5 leaves 2-4 earliest, so the gap
    // before 2 stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        editor->rippleEnabled.set(c.ripple);
        open({row(TrackKind::video, c.row)});
        // The index is an int in the table, so it is cast to size_t before indexing the row.
        editor->select(c.row[static_cast<std::size_t>(c.moved)].id, false);
        editor->moveGroupedSelection(c.by);
        EXPECT_EQ(spans(rowAt(0)), c.expected);
    }
}

TEST_F(GroupsTest, AfterAMoveEveryTextAndGradeLaneIsSweptFreeOfOverlaps) {
    open({});
    auto moving = overlayAt(6, 8), still = overlayAt(1, 4), elsewhere = overlayAt(1, 4, 1);
    auto segMoving = segmentAt(5, 2), segStill = segmentAt(0, 3);
    change([&](EditorDocument& d) {
        d.textOverlays = {still, moving, elsewhere};
        d.filters = {segStill, segMoving};
    });
    editor->selectedTextIDs.set({moving.id});
    editor->selectedTextID.set(moving.id);
    editor->selectedFilterID.set(segMoving.id);
    // The moving overlay goes to 1.5-3.5, which starts after still's 1, so it is pushed to still's
    // end at 4 and becomes 4-6. The moving segment goes to 0.5-2.5, after segStill's start of 0,
    // so it is pushed to 3.
    editor->moveGroupedSelection(-4.5);  // moving to 1.5: starts after `still`, which is pushed

    const auto& overlays = editor->textOverlays.get();
    ASSERT_EQ(overlays.size(), 3u);
    auto find = [&](const Uuid& id) {
        return *std::find_if(overlays.begin(), overlays.end(), [&](const auto& o) { return o.id == id; });
    };
    EXPECT_EQ(find(still.id).start, 1);
    EXPECT_EQ(find(moving.id).start, 4) << "the later start is pushed to the earlier one's end";
    EXPECT_EQ(find(moving.id).end, 6) << "its length kept";
    EXPECT_EQ(find(elsewhere.id).start, 1) << "other lanes are left alone";
    EXPECT_EQ(editor->filters.get()[0].id, segStill.id);
    EXPECT_EQ(editor->filters.get()[1].timelineStart, 3) << "the moved segment lands after the one on its lane";
}

TEST_F(GroupsTest, MovingAnEmptySelectionLeavesOnlyItsStep) {
    open({row(TrackKind::video, {footage(0, 1)})});
    // Nothing is selected, yet a "groupmove" step is still expected, and the clip stays at 0.
    editor->moveGroupedSelection(2);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(editor->lastPush()->key, "groupmove");
    EXPECT_EQ(rowAt(0).clips[0].timelineStart, 0);
}

}  // namespace
}  // namespace brim::editor::testing
