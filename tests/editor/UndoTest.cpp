/*
 * Tests the editor's undo stack. pushUndo records a snapshot of the document before an edit. A
 * push merges into the previous step when its key is non-empty, equals the last key, and comes
 * less than 0.7 s after the previous push. The stack keeps at most 80 steps. The tests drive time
 * through the fixture's scheduler and edit through change, so each push comes before the change it
 * guards. Undo restores only the snapshot's fields, prunes selections to what still exists, and
 * recomputes the duration and the playhead.
 */
#include "EditorFixture.h"

namespace brim::editor::testing {
namespace {

class UndoTest : public EditorTest {
protected:
    // Pushes `key` after waiting `gap` seconds, then marks the state so that
    // each recorded step can be told apart: the project name counts pushes.
    int pushes = 0;
    void push(const std::string& key, double gap) {
        // Advancing first makes gap the time since the previous push, which is what the merge
        // window is measured against.
        scheduler.advance(gap);
        editor->pushUndo(key);
        // Because the name changes after the push, the snapshot taken by push k holds "after k -
        // 1", or the starting name for k = 1.
        change([&](EditorDocument& d) { d.projectName = "after " + std::to_string(++pushes); });
    }
};

TEST_F(UndoTest, CoalescingOfKeysWithinTheMergeWindow) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> pushes;  // key, seconds since the previous push
        std::size_t steps;
    };
    // In the last case, 17 gaps of 0.3 s span 5.1 s yet merge into one step, so the window counts
    // from the previous push, not from the step's first push.
    const std::vector<Case> cases = {
        {"same key 0.5 s apart merges", {{"move", 0}, {"move", 0.5}}, 1},
        {"same key 0.8 s apart does not", {{"move", 0}, {"move", 0.8}}, 2},
        {"exactly 0.7 s apart does not", {{"move", 0}, {"move", 0.7}}, 2},
        {"empty key never merges", {{"", 0}, {"", 0.1}}, 2},
        {"another key in between", {{"move", 0}, {"xform", 0.1}, {"move", 0.1}}, 3},
        {"a long gesture in 0.3 s steps is one step",
         {{"xform", 0}, {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3},
          {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3},
          {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3}, {"xform", 0.3}},
         1},
    };
    for (const auto& c : cases) {
        // A fresh editor per case starts with empty stacks.
        makeEditor();
        for (const auto& [key, gap] : c.pushes) push(key, gap);
        EXPECT_EQ(editor->undoStack().size(), c.steps) << c.name;
    }
}

TEST_F(UndoTest, AMergedGestureUndoesToTheStateBeforeItsFirstPush) {
    change([&](EditorDocument& d) { d.projectName = "before"; });
    // The first push records "before" and the 16 that follow merge into it, so one undo goes back
    // past all 17 changes.
    for (int i = 0; i < 17; ++i) push("xform", 0.3);
    editor->undo();
    EXPECT_EQ(editor->projectName.get(), "before");
}

TEST_F(UndoTest, TheStackKeepsTheLatest80Steps) {
    change([&](EditorDocument& d) { d.projectName = "first state"; });
    // The 81 unmerged pushes record "first state", then "after 1" to "after 80". The cap drops the
    // oldest, so the front holds "after 1".
    for (int i = 0; i < 81; ++i) push("", 0);
    ASSERT_EQ(editor->undoStack().size(), 80u);
    EXPECT_EQ(editor->undoStack().front().projectName, "after 1");
    while (!editor->undoStack().empty()) editor->undo();
    EXPECT_EQ(editor->projectName.get(), "after 1") << "the first recorded state is gone";
    // Each undo moves one step onto redo, so emptying the undo stack fills redo with all 80.
    EXPECT_EQ(editor->redoStack().size(), 80u);
}

TEST_F(UndoTest, RedoIsClearedByANewStepAndKeptByAMergedOne) {
    push("move", 0);
    push("vol", 1);
    ASSERT_EQ(editor->undoStack().size(), 2u);
    editor->undo();
    ASSERT_EQ(editor->redoStack().size(), 1u);

    // Undo forgets the last key: the same key right after it is a new step,
    // which clears redo.
    push("move", 0.1);
    EXPECT_EQ(editor->undoStack().size(), 2u);
    EXPECT_TRUE(editor->redoStack().empty());

    // A merged push records nothing and leaves the stacks alone.
    const auto before = editor->undoStack().back().projectName;
    push("move", 0.1);
    EXPECT_EQ(editor->undoStack().size(), 2u);
    EXPECT_EQ(editor->undoStack().back().projectName, before);
    EXPECT_TRUE(editor->redoStack().empty());
}

TEST_F(UndoTest, EveryPushMarksUnsavedAndUndoLeavesTheFlag) {
    editor->undo();
    EXPECT_FALSE(editor->hasUnsavedChanges.get()) << "empty undo changes nothing";
    push("vol", 0);
    // Cleared by hand so that the merged push below has to set the flag again on its own.
    editor->hasUnsavedChanges.set(false);
    push("vol", 0.1);  // merged
    EXPECT_TRUE(editor->hasUnsavedChanges.get());
    editor->hasUnsavedChanges.set(false);
    // Undo restores the document but leaves the flag as it is.
    editor->undo();
    EXPECT_FALSE(editor->hasUnsavedChanges.get());
}

TEST_F(UndoTest, UndoWithNothingToUndoNotifiesNoObserver) {
    int notified = 0;
    auto s = editor->objectWillChange.connect([&] { ++notified; });
    // Both stacks are empty, so neither call may send a change notification.
    editor->undo();
    editor->redo();
    EXPECT_EQ(notified, 0);
}

TEST_F(UndoTest, TheSnapshotHoldsTheDocumentAndNothingElse) {
    FakePlayer player;
    editor->installPlayer(&player);
    const Uuid clipID = Uuid::random();
    Clip clip = footage(0, 5);
    clip.id = clipID;
    open({row(TrackKind::video, {clip})});
    change([&](EditorDocument& d) { d.captions = {models::Caption{}}; });
    change([&](EditorDocument& d) { d.textOverlays = {models::TextOverlay{}}; });
    change([&](EditorDocument& d) { d.captionWords = {models::CaptionWord{}}; });
    change([&](EditorDocument& d) { d.filters = {models::FilterClip{}}; });
    change([&](EditorDocument& d) { d.textVisible = false; });
    change([&](EditorDocument& d) { d.captionsVisible = false; });
    change([&](EditorDocument& d) { d.aspect = models::AspectRatio::square; });
    change([&](EditorDocument& d) { d.platform = models::PlatformOverlay::reels; });
    change([&](EditorDocument& d) { d.loudnessTargetLUFS = -16; });
    change([&](EditorDocument& d) { d.clipLevelDB = {{clipID, -3.0}}; });
    // item is kept so the restored ref can be compared by owner with a new ref built from it.
    auto item = std::make_shared<int>(1);
    change([&](EditorDocument& d) { d.mediaItems = {MediaItemRef(item, nullptr)}; });
    models::CaptionStyle style;
    style.fontSize = 40;
    change([&](EditorDocument& d) { d.style = style; });

    // The snapshot is taken here, while every field holds a value that differs from what is set
    // next.
    editor->pushUndo("");
    // Change every snapshot field...
    change([&](EditorDocument& d) { d.tracks = {}; });
    change([&](EditorDocument& d) { d.captions = {}; });
    change([&](EditorDocument& d) { d.textOverlays = {}; });
    change([&](EditorDocument& d) { d.captionWords = {}; });
    change([&](EditorDocument& d) { d.filters = {}; });
    change([&](EditorDocument& d) { d.textVisible = true; });
    change([&](EditorDocument& d) { d.captionsVisible = true; });
    change([&](EditorDocument& d) { d.aspect = models::AspectRatio::landscape; });
    change([&](EditorDocument& d) { d.platform = models::PlatformOverlay::none; });
    change([&](EditorDocument& d) { d.loudnessTargetLUFS = -20; });
    change([&](EditorDocument& d) { d.clipLevelDB = {}; });
    change([&](EditorDocument& d) { d.mediaItems = {}; });
    change([&](EditorDocument& d) { d.style = models::CaptionStyle{}; });
    change([&](EditorDocument& d) { d.projectName = "Renamed"; });
    // ...and some that are not in it.
    change([&](EditorDocument& d) { d.filtersVisible = false; });
    change([&](EditorDocument& d) { d.filtersLocked = true; });
    models::ThumbnailSpec thumb;
    thumb.enabled = true;
    change([&](EditorDocument& d) { d.thumbnail = thumb; });
    editor->previewFilterID.set("warm");
    editor->pixelsPerSecond.set(120);
    editor->rippleEnabled.set(true);
    editor->inspectorRequestToken.set(4);

    editor->undo();
    EXPECT_EQ(spans(rowAt(0)), (std::vector<std::pair<double, double>>{{0, 5}}));
    EXPECT_EQ(editor->captions.get().size(), 1u);
    EXPECT_EQ(editor->textOverlays.get().size(), 1u);
    EXPECT_EQ(editor->captionWords.get().size(), 1u);
    EXPECT_EQ(editor->filters.get().size(), 1u);
    EXPECT_FALSE(editor->textVisible.get());
    EXPECT_FALSE(editor->captionsVisible.get());
    EXPECT_EQ(editor->aspect.get(), models::AspectRatio::square);
    EXPECT_EQ(editor->platform.get(), models::PlatformOverlay::reels);
    EXPECT_EQ(editor->loudnessTargetLUFS.get(), -16);
    EXPECT_EQ(editor->clipLevelDB.get().at(clipID), -3.0);
    ASSERT_EQ(editor->mediaItems.get().size(), 1u);
    // owner_before being false in both directions means the two refs share one owner, so undo
    // brought back the same shared item.
    EXPECT_FALSE(editor->mediaItems.get()[0].owner_before(MediaItemRef(item, nullptr)) ||
                 MediaItemRef(item, nullptr).owner_before(editor->mediaItems.get()[0]))
        << "the same shared item comes back";
    EXPECT_EQ(editor->style.get().fontSize, 40);
    EXPECT_EQ(models::CaptionStyle::savedDefault(settings).fontSize, 40) << "restored style becomes the default";
    EXPECT_EQ(editor->projectName.get(), "Untitled");
    EXPECT_EQ(documents.reconciles, 1) << "a restored name renames the folder back";

    // The filter visibility and lock, the thumbnail, the preview filter, pixels per second, ripple
    // and the inspector token are outside the snapshot. They keep the values set after the push.
    EXPECT_FALSE(editor->filtersVisible.get());
    EXPECT_TRUE(editor->filtersLocked.get());
    EXPECT_TRUE(editor->thumbnail.get().enabled);
    EXPECT_EQ(editor->previewFilterID.get(), "warm");
    EXPECT_EQ(editor->pixelsPerSecond.get(), 120);
    EXPECT_TRUE(editor->rippleEnabled.get());
    EXPECT_EQ(editor->inspectorRequestToken.get(), 4);
}

TEST_F(UndoTest, ApplyAssignsTheLevelsOnlyWhenTheyDiffer) {
    editor->pushUndo("");
    int targetAssignments = 0, levelAssignments = 0;
    auto a = editor->loudnessTargetLUFS.subscribe([&](const double&) { ++targetAssignments; });
    auto b = editor->clipLevelDB.subscribe([&](const std::map<Uuid, double>&) { ++levelAssignments; });
    // The snapshot equals the current state, so undo finds the target, the levels and the name
    // unchanged and assigns none of them.
    editor->undo();
    EXPECT_EQ(targetAssignments, 0);
    EXPECT_EQ(levelAssignments, 0);
    EXPECT_EQ(documents.reconciles, 0) << "the name did not change";
}

TEST_F(UndoTest, UndoPrunesTheClipSelectionToExistingClips) {
    Clip a = footage(0, 1), b = footage(1, 1), c = footage(2, 1);
    open({row(TrackKind::video, {a, b})});
    editor->pushUndo("");
    // c is added after the snapshot, so undo removes it.
    change([&](EditorDocument& d) { auto& rows = d.tracks; rows[0].clips.push_back(c); });
    editor->select(a.id, false);
    editor->select(b.id, true);
    editor->select(c.id, true);
    // The last additive select, of c, made it the primary.
    ASSERT_EQ(editor->selectedClipID.get(), c.id);

    editor->undo();
    // c is dropped from the set, and the primary, which pointed at c, is taken from the remaining
    // set.
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, b.id}));
    ASSERT_TRUE(editor->selectedClipID.get());
    EXPECT_TRUE(editor->selectedClipIDs.get().contains(*editor->selectedClipID.get()));

    // The primary is reassigned from the set even when it still exists.
    editor->pushUndo("");
    editor->select(b.id, false);
    editor->select(a.id, true);  // primary a
    editor->undo();  // same clips: the set's first member becomes primary
    // std::set orders by Uuid, so whether a or b comes first is not fixed; the check compares with
    // begin() instead of naming one.
    EXPECT_EQ(editor->selectedClipID.get(), *editor->selectedClipIDs.get().begin());

    // The tracks are emptied before the push, so the snapshot has no clips and every selected clip
    // id is pruned.
    change([&](EditorDocument& d) { d.tracks = {}; });
    editor->pushUndo("");
    editor->undo();
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_FALSE(editor->selectedClipID.get());
}

TEST_F(UndoTest, UndoPrunesCueTextSegmentAndKeyframeSelections) {
    models::Caption cue1, cue2;
    models::TextOverlay text1, text2;
    models::FilterClip segment;
    models::TransformKeyframe keyframe;
    Clip clip = footage(0, 2);
    clip.keyframes = {keyframe};
    open({row(TrackKind::video, {clip})});
    change([&](EditorDocument& d) { d.captions = {cue1}; });
    change([&](EditorDocument& d) { d.textOverlays = {text1}; });
    editor->pushUndo("");
    change([&](EditorDocument& d) { d.captions = {cue1, cue2}; });
    change([&](EditorDocument& d) { d.textOverlays = {text1, text2}; });
    change([&](EditorDocument& d) { d.filters = {segment}; });
    editor->selectedCaptionIDs.set({cue1.id, cue2.id});
    editor->selectedCaptionID.set(cue1.id);  // survives: stays primary
    editor->selectedTextIDs.set({text1.id, text2.id});
    editor->selectedTextID.set(text2.id);  // removed: the remaining one takes over
    editor->selectedFilterID.set(segment.id);
    editor->selectedKeyframeID.set(keyframe.id);

    // cue2, text2 and the segment exist only after the snapshot. The keyframe's clip, holding the
    // keyframe, is in the snapshot.
    editor->undo();
    EXPECT_EQ(editor->selectedCaptionIDs.get(), std::set<Uuid>{cue1.id});
    EXPECT_EQ(editor->selectedCaptionID.get(), cue1.id);
    EXPECT_EQ(editor->selectedTextIDs.get(), std::set<Uuid>{text1.id});
    EXPECT_EQ(editor->selectedTextID.get(), text1.id);
    EXPECT_FALSE(editor->selectedFilterID.get());
    EXPECT_EQ(editor->selectedKeyframeID.get(), keyframe.id) << "the keyframe's clip still exists";

}

TEST_F(UndoTest, UndoDropsAKeyframeSelectionWhoseKeyframeIsGone) {
    models::TransformKeyframe keyframe;
    Clip clip = footage(0, 2);
    open({row(TrackKind::video, {clip})});
    editor->pushUndo("");
    // The keyframe is added after the snapshot, so undo restores a clip without it and the
    // selection has nothing left to point to.
    change([&](EditorDocument& d) { auto& rows = d.tracks; rows[0].clips[0].keyframes = {keyframe}; });
    editor->selectedKeyframeID.set(keyframe.id);
    editor->undo();
    EXPECT_FALSE(editor->selectedKeyframeID.get());
}

TEST_F(UndoTest, UndoRecomputesTheDurationAndPullsThePlayheadBack) {
    open({row(TrackKind::video, {footage(0, 8)})});
    editor->pushUndo("");
    change([&](EditorDocument& d) { d.tracks = {row(TrackKind::video, {footage(0, 12)})}; });
    // The duration is recomputed by hand after change so that the seek to 12 lands inside a 12 s
    // timeline.
    editor->recomputeDuration();
    editor->seek(12);
    // Undo restores the 8 s row, so the duration falls back to 8 and the playhead at 12 is clamped
    // to it.
    editor->undo();
    EXPECT_EQ(editor->duration.get(), 8);
    EXPECT_EQ(editor->clock.time.get(), 8);

    // The advance lets the rebuild that undo scheduled reach the fake playback.
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 1) << "undo asks for a preview rebuild";

    // Back to an empty project: nothing left, playhead at 0.
    makeEditor();
    editor->pushUndo("");
    change([&](EditorDocument& d) { d.tracks = {row(TrackKind::video, {footage(0, 12)})}; });
    editor->recomputeDuration();
    editor->seek(6);
    editor->undo();
    EXPECT_EQ(editor->duration.get(), 0);
    EXPECT_EQ(editor->clock.time.get(), 0);
}

TEST_F(UndoTest, DurationIsTheEndOfTheLastItemOfAnyKind) {
    open({row(TrackKind::video, {footage(0, 15)})});
    models::Caption cue;
    cue.start = 18;
    cue.end = 20;
    change([&](EditorDocument& d) { d.captions = {cue}; });
    editor->recomputeDuration();
    EXPECT_EQ(editor->duration.get(), 20);

    models::TextOverlay text;
    text.start = 1;
    text.end = 22;
    change([&](EditorDocument& d) { d.textOverlays = {text}; });
    models::FilterClip segment;
    segment.timelineStart = 21;
    segment.duration = 3;
    change([&](EditorDocument& d) { d.filters = {segment}; });
    // The duration is the latest end over clips (15), captions (20), text overlays (22) and filter
    // segments. A segment ends at timelineStart + duration, here 21 + 3 = 24.
    editor->recomputeDuration();
    EXPECT_EQ(editor->duration.get(), 24);

    // With everything removed, recomputeDuration alone sets the duration to 0 and pulls the
    // playhead from 24 back to 0, with no undo involved.
    editor->seek(24);
    change([&](EditorDocument& d) { d.tracks = {}; });
    change([&](EditorDocument& d) { d.captions = {}; });
    change([&](EditorDocument& d) { d.textOverlays = {}; });
    change([&](EditorDocument& d) { d.filters = {}; });
    editor->recomputeDuration();
    EXPECT_EQ(editor->duration.get(), 0);
    EXPECT_EQ(editor->clock.time.get(), 0);
}

}  // namespace
}  // namespace brim::editor::testing
