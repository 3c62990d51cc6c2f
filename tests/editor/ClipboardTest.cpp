// Copy and paste, delete, duplicate and split of the selection, and the
// Delete key.
#include "EditorFixture.h"
#include "platform/Log.h"

namespace brim::editor::testing {
namespace {

using Spans = std::vector<std::pair<double, double>>;
using models::TransformKeyframe;
using models::TransformValues;

class ClipboardTest : public EditorTest {
protected:
    // The c-th clip of row r; both lookups use at(), so an index past the end throws and fails the
    // test instead of reading past the end.
    const Clip& onRow(std::size_t r, std::size_t c) const { return rowAt(r).clips.at(c); }
};

// Builds a transform keyframe at a time measured from the clip's start, with a scale, a horizontal
// offset and the two remaining fields zero; each call draws a fresh random id, which the tests
// compare against the ids of copies.
TransformKeyframe keyAt(double time, double scale, double offsetX) {
    return TransformKeyframe{Uuid::random(), time, scale, offsetX, 0, 0};
}

// Selection order is b then a, yet the clipboard lists a first: entries follow their rows from the
// top, and each keeps the index of the row it came from (a on row 0, b on row 2, the empty row 1
// skipped). Copying pushes no undo step.
TEST_F(ClipboardTest, CopyTakesTheSelectedClipsRowsFromTheTopAndNothingSelectedKeepsTheClipboard) {
    Clip a = footage(4, 1, "a"), b = sound(6, 1, "b"), c = footage(8, 1, "c");
    open({row(TrackKind::video, {a, c}), row(TrackKind::video, {}), row(TrackKind::audio, {b})});
    editor->select(b.id, false);
    editor->select(a.id, true);
    editor->copySelectedClips();
    ASSERT_EQ(editor->clipboard.size(), 2u);
    EXPECT_EQ(editor->clipboard[0].clip.id, a.id);
    EXPECT_EQ(editor->clipboard[0].trackIndex, 0);
    EXPECT_EQ(editor->clipboard[1].clip.id, b.id);
    EXPECT_EQ(editor->clipboard[1].trackIndex, 2);
    EXPECT_TRUE(editor->undoStack().empty());

    // Cut with nothing selected: the clipboard stays, one step that changes nothing.
    editor->clearSelection();
    editor->copySelectedClips();
    EXPECT_FALSE(editor->deleteSelectedClip());
    EXPECT_EQ(editor->clipboard.size(), 2u);
    // The copy pushed nothing, so the delete alone accounts for this entry, and row 0 still holds
    // both its clips.
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(rowAt(0).clips.size(), 2u);
}

// a carries a group, a keyframe and a level, so the test can check what a paste renews (clip and
// keyframe ids), drops (the group) and carries to the new id (the level); row 1 sits between the
// two copied rows and must receive nothing.
TEST_F(ClipboardTest, PasteKeepsTheCopiedLayoutWithTheEarliestClipAtTheAnchor) {
    Clip a = footage(4, 1, "a"), b = sound(6, 1, "b");
    a.groupID = Uuid::random();
    a.keyframes = {keyAt(0.2, 2, 0)};
    open({row(TrackKind::video, {a}), row(TrackKind::video, {footage(0, 1)}), row(TrackKind::audio, {b})});
    change([&](EditorDocument& d) { d.clipLevelDB[a.id] = -3; });
    editor->select(a.id, false);
    editor->select(b.id, true);
    editor->copySelectedClips();

    models::Caption cue;
    cue.end = 1;
    models::TextOverlay overlay;
    change([&](EditorDocument& d) {
        d.captions = {cue};
        d.textOverlays = {overlay};
    });
    // A cue and an overlay are selected before pasting so the assertions below can show that a
    // paste leaves only its own clips selected.
    editor->selectedCaptionIDs.set({cue.id});
    editor->selectedCaptionID.set(cue.id);
    editor->selectText(overlay.id, false);  // clears the cue selection: select it again
    editor->selectedCaptionIDs.set({cue.id});
    editor->selectedCaptionID.set(cue.id);

    // Anchor 10 goes to the earliest copied clip, a at 4, so every copy moves by 10 - 4 = 6: a to
    // [10, 11] on row 0 and b from 6 to [12, 13] on row 2, the rows they were copied from.
    editor->pasteClips(10);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{4, 5}, {10, 11}}));
    EXPECT_EQ(spans(rowAt(2)), (Spans{{6, 7}, {12, 13}}));
    const Clip& pasted = onRow(0, 1);
    EXPECT_NE(pasted.id, a.id);
    EXPECT_FALSE(pasted.groupID.has_value()) << "pasted clips belong to no group";
    EXPECT_NE(pasted.keyframes.at(0).id, a.keyframes[0].id);
    EXPECT_EQ(editor->clipLevelDB.get().at(pasted.id), -3);
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{pasted.id, onRow(2, 1).id}));
    EXPECT_EQ(editor->selectedClipID.get(), onRow(2, 1).id) << "the last pasted";
    EXPECT_TRUE(editor->selectedCaptionIDs.get().empty());
    EXPECT_TRUE(editor->selectedTextIDs.get().empty()) << "the pasted clips alone";
    EXPECT_EQ(editor->lastPush()->key, "paste");

    // Again at the same place: pushed behind the first copies.
    editor->pasteClips(10);
    // With [10, 11] and [12, 13] taken, each new copy lands right after the earlier one, a at 11
    // and b at 13, keeping the 2 s between them.
    EXPECT_EQ(spans(rowAt(0)), (Spans{{4, 5}, {10, 11}, {11, 12}}));
    EXPECT_EQ(spans(rowAt(2)), (Spans{{6, 7}, {12, 13}, {13, 14}}));

    // A negative time counts as 0; no time means the playhead.
    editor->pasteClips(-5);
    // With the anchor clamped to 0, the a copy starts at 0 and, rows being listed by start,
    // becomes the first clip of row 0.
    EXPECT_EQ(onRow(0, 0).timelineStart, 0);
    editor->seek(13);
    editor->pasteClips();
    // The seek puts the playhead at 13, past row 0's last clip ending at 12, so the copy lands
    // there unmoved and becomes the row's last.
    EXPECT_EQ(rowAt(0).clips.back().timelineStart, 13);
}

// Row 0, the only video row, is locked, so the video copy gets a new row at index 1, between the
// locked row and the audio row, while the audio copy still goes to its unlocked source row.
TEST_F(ClipboardTest, PasteFindsARowThatTakesTheClipAndAddsOneAboveTheAudioBlockWhenNoneDoes) {
    Clip a = footage(0, 1, "a"), b = sound(0, 1, "b");
    open({row(TrackKind::video, {a}, "Video 1"), row(TrackKind::audio, {b}, "Audio 1")});
    editor->select(a.id, false);
    editor->select(b.id, true);
    editor->copySelectedClips();
    change([&](EditorDocument& d) { d.tracks[0].locked = true; });

    editor->pasteClips(5);
    ASSERT_EQ(editor->tracks.get().size(), 3u);
    EXPECT_EQ(rowAt(1).name, "Video 2") << "every video row locked: a new one above the audio block";
    EXPECT_EQ(spans(rowAt(1)), (Spans{{5, 6}}));
    EXPECT_EQ(spans(rowAt(2)), (Spans{{0, 1}, {5, 6}})) << "the audio clip still reaches its own row";

    // Images and footage never share a row: a copied image finds an image
    // row, footage a footage row.
    Clip still = image(0, 1, "still"), f = footage(0, 1, "f");
    open({row(TrackKind::video, {still}), row(TrackKind::video, {f})});
    editor->select(still.id, false);
    editor->select(f.id, true);
    editor->copySelectedClips();
    change([&](EditorDocument& d) { d.tracks = {d.tracks[1], d.tracks[0]}; });  // footage row now first
    // Each copy's recorded row index now names the row of the other kind, so each copy reaching
    // the row of its own kind shows the choice follows the kind, not the index alone.
    editor->pasteClips(3);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 1}, {3, 4}}));
    EXPECT_TRUE(rowAt(0).clips[1].isImage == false);
    EXPECT_EQ(spans(rowAt(1)), (Spans{{0, 1}, {3, 4}}));
    EXPECT_TRUE(rowAt(1).clips[1].isImage);
}

TEST_F(ClipboardTest, APasteThatAddsARowStillPutsEveryClipOnTheRowItChose) {
    // Rows as an old project may store them, audio above video: the audio
    // entry's row is chosen first, then the video entry adds a row above the
    // audio block; the audio clip must still land on the audio row.
    Clip b = sound(0, 1, "b"), a = footage(0, 1, "a");
    open({row(TrackKind::audio, {b}, "Audio 1"), row(TrackKind::video, {a}, "Video 1")});
    editor->select(a.id, false);
    editor->select(b.id, true);
    editor->copySelectedClips();
    // Locking the video row, at index 1, leaves the video copy no row and forces a new one at
    // index 0, which shifts the audio row to index 1 after the audio copy's row was chosen.
    change([&](EditorDocument& d) { d.tracks[1].locked = true; });
    editor->pasteClips(5);
    // Every clip must match its row's kind, which catches a clip placed by an index that the
    // inserted row made stale.
    for (const auto& r : editor->tracks.get())
        for (const auto& c : r.clips) EXPECT_EQ(c.kind, r.kind) << r.name << " holds " << c.name;
    ASSERT_EQ(editor->tracks.get().size(), 3u);
    EXPECT_EQ(rowAt(0).kind, TrackKind::video);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{5, 6}}));
    EXPECT_EQ(spans(rowAt(1)), (Spans{{0, 1}, {5, 6}}));
    // Resetting the editor makes TearDown skip its invariant check, which runs only while an
    // editor exists.
    editor.reset();  // the stored row order breaks the rows' invariant on purpose
}

TEST_F(ClipboardTest, PasteWithRippleRepacksEachTouchedRowFromItsEarliestStart) {
    editor->rippleEnabled.set(true);
    Clip a = footage(2, 2, "a");
    open({row(TrackKind::video, {a, footage(4, 3, "b")})});
    editor->select(a.id, false);
    editor->copySelectedClips();
    // The row holds a [2, 4] and b [4, 7]; the 2 s copy of a is pasted at 0 and the row is packed
    // back to back from its earliest start, 0: copy [0, 2], a [2, 4], b [4, 7].
    editor->pasteClips(0);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 2}, {2, 4}, {4, 7}}));
}

// Row 0 holds [2, 3], [3, 5] and [5, 6]; deleting first and lone empties the audio row, so only
// row 0 survives, and ripple closes it up from 2, the start of the deleted first clip: [2, 4] and
// [4, 5].
TEST_F(ClipboardTest, DeleteRemovesTheSelectionAndEveryEmptyRowAndClosesUpWithRipple) {
    editor->rippleEnabled.set(true);
    Clip first = footage(2, 1, "first");
    Clip lone = sound(0, 1, "lone");
    open({row(TrackKind::video, {first, footage(3, 2), footage(5, 1)}), row(TrackKind::video, {}),
          row(TrackKind::audio, {lone})});
    editor->select(first.id, false);
    editor->select(lone.id, true);
    EXPECT_TRUE(editor->deleteSelectedClip());
    ASSERT_EQ(editor->tracks.get().size(), 1u) << "the emptied row and the one empty before are gone";
    EXPECT_EQ(spans(rowAt(0)), (Spans{{2, 4}, {4, 5}})) << "packed from where the row began, not from 0";
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_EQ(editor->lastPush()->key, "");

    // Only a primary id: that clip is deleted.
    const Uuid target = rowAt(0).clips[0].id;
    // Setting only the primary id, with the id set empty after the delete, still names the clip to
    // delete: [2, 4] goes and ripple pulls [4, 5] back to [2, 3].
    editor->selectedClipID.set(target);
    EXPECT_TRUE(editor->deleteSelectedClip());
    EXPECT_EQ(spans(rowAt(0)), (Spans{{2, 3}}));
    EXPECT_FALSE(editor->selectedClipID.get());
}

// A [0, 2] and B [2, 4] are copied just after the selection's end, 4, to [4, 6] and [6, 8]. Unlike
// a paste, the copy keeps A's group, while its keyframes get new ids; the selected cue is not
// copied because clips come first, and the selection moves to the two copies.
TEST_F(ClipboardTest, DuplicateCopiesSelectedClipsBehindThemselvesAndOnlyTheFirstSelectedKind) {
    Clip a = footage(0, 2, "A"), b = footage(2, 2, "B");
    a.groupID = Uuid::random();
    a.keyframes = {keyAt(1, 2, 0)};
    open({row(TrackKind::video, {a, b})});
    models::Caption cue;
    cue.end = 1;
    change([&](EditorDocument& d) { d.captions = {cue}; });
    editor->select(a.id, false);
    editor->select(b.id, true);
    editor->selectedCaptionIDs.set({cue.id});
    editor->selectedCaptionID.set(cue.id);

    editor->duplicateSelection();
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 2}, {2, 4}, {4, 6}, {6, 8}}));
    EXPECT_EQ(rowAt(0).clips[2].groupID, a.groupID) << "a duplicate keeps its group";
    EXPECT_NE(rowAt(0).clips[2].keyframes.at(0).id, a.keyframes[0].id);
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{rowAt(0).clips[2].id, rowAt(0).clips[3].id}));
    EXPECT_EQ(editor->captions.get().size(), 1u) << "only the clips are copied";
    EXPECT_EQ(editor->lastPush()->key, "duplicate");
}

// Cues come before text overlays and the grade segment; each copy is
// shifted by its own length.
TEST_F(ClipboardTest, DuplicateCopiesSelectedCuesWithTheirWordsElseTheSelectedSegment) {
    open({row(TrackKind::video, {footage(0, 2)})});
    models::Caption first, second, left;
    first.start = 1, first.end = 2;
    first.words = {models::CaptionWord{Uuid::random(), "one", 1.2, 1.5}};
    first.groupID = Uuid::random();
    second.start = 4, second.end = 4.5;
    left.start = 6, left.end = 7;  // not selected
    models::TextOverlay overlay;  // a kind after the cues: not copied
    overlay.start = 0, overlay.end = 1;
    models::FilterClip segment, below;
    segment.timelineStart = 1, segment.duration = 2;
    below.timelineStart = 4, below.duration = 2;  // overlapped by the segment's copy: pushed on
    change([&](EditorDocument& d) {
        d.captions = {first, second, left};
        d.textOverlays = {overlay};
        d.filters = {segment, below};
    });
    editor->selectedCaptionIDs.set({first.id, second.id});
    editor->selectedCaptionID.set(first.id);
    editor->selectText(overlay.id, true);
    editor->selectedFilterID.set(segment.id);

    // Each selected cue is copied right after itself, shifted by its own length: first [1, 2] by 1
    // to [2, 3], its word at 1.2 to 2.2; second [4, 4.5] by 0.5 to [4.5, 5]. The unselected cue at
    // [6, 7] stays.
    editor->duplicateSelection();
    const auto& cues = editor->captions.get();
    ASSERT_EQ(cues.size(), 5u);
    std::vector<std::pair<double, double>> cueSpans;
    for (const auto& cue : cues) cueSpans.emplace_back(cue.start, cue.end);
    EXPECT_EQ(cueSpans, (Spans{{1, 2}, {2, 3}, {4, 4.5}, {4.5, 5}, {6, 7}})) << "sorted by start";
    // The copies sit at indexes 1 and 3 of the sorted list, and the primary cue id is one of them.
    EXPECT_EQ(editor->selectedCaptionIDs.get(), (std::set<Uuid>{cues[1].id, cues[3].id}));
    EXPECT_TRUE(editor->selectedCaptionIDs.get().contains(*editor->selectedCaptionID.get()));
    ASSERT_EQ(cues[1].words.size(), 1u);
    EXPECT_NE(cues[1].words[0].id, first.words[0].id);
    EXPECT_DOUBLE_EQ(cues[1].words[0].start, 2.2) << "the words move with the copy";
    EXPECT_EQ(cues[1].groupID, first.groupID);
    EXPECT_EQ(editor->textOverlays.get().size(), 1u);
    EXPECT_EQ(editor->filters.get().size(), 2u);
    EXPECT_EQ(editor->lastPush()->key, "duplicate");

    EXPECT_TRUE(editor->selectedTextIDs.get().empty()) << "the copies alone";
    EXPECT_FALSE(editor->selectedFilterID.get());

    // With the segment alone selected, its copy lands right after it at [3, 5]; below, at [4, 6],
    // starts inside that span, so it moves to the copy's end, 5.
    editor->selectFilter(segment.id, false);
    editor->duplicateSelection();
    const auto& segments = editor->filters.get();
    ASSERT_EQ(segments.size(), 3u);
    // The copy is found through the selected segment id, since a duplicate selects its copy.
    const auto copy = std::find_if(segments.begin(), segments.end(),
                                   [&](const auto& s) { return s.id == editor->selectedFilterID.get(); });
    ASSERT_NE(copy, segments.end());
    EXPECT_NE(copy->id, segment.id);
    EXPECT_EQ(copy->timelineStart, 3) << "right after the segment";
    EXPECT_EQ(copy->duration, 2);
    for (const auto& s : segments) {
        if (s.id == below.id) {
            EXPECT_EQ(s.timelineStart, 5) << "the lane is re-packed around the copy";
        }
    }

    const auto steps = editor->undoStack().size();
    editor->selectedFilterID.set(Uuid::random());  // names no segment: nothing, no step
    editor->duplicateSelection();
    EXPECT_EQ(editor->undoStack().size(), steps);
    editor->selectedFilterID.set(std::nullopt);
}

// selected [1, 3] and other [3, 5] share lane 0, far [20, 21] is on lane 1. The copy of selected,
// shifted by its length 2, lands at [3, 5], which other fills on lane 0, while lane 1 is free
// there, so the copy takes lane 1.
TEST_F(ClipboardTest, DuplicatedTextOverlaysNeverOverlapAnotherOnTheirLane) {
    open({});
    models::TextOverlay selected, other, far;
    selected.start = 1;
    selected.end = 3;
    other.start = 3;
    other.end = 5;  // where the copy lands, on lane 0
    far.start = 20;
    far.end = 21;
    far.lane = 1;
    change([&](EditorDocument& d) { d.textOverlays = {selected, other, far}; });
    editor->selectText(selected.id, false);
    editor->duplicateSelection();

    const auto& overlays = editor->textOverlays.get();
    ASSERT_EQ(overlays.size(), 4u);
    const auto copy = *editor->selectedText();
    EXPECT_NE(copy.id, selected.id);
    EXPECT_EQ(copy.start, 3);
    EXPECT_EQ(copy.end, 5);
    EXPECT_EQ(copy.lane, 1) << "the lowest lane free over [3, 5)";
    // Every two overlays on one lane are checked for half-open overlap, so spans that only touch,
    // such as [1, 3] and [3, 5], pass.
    for (std::size_t i = 0; i < overlays.size(); ++i)
        for (std::size_t j = i + 1; j < overlays.size(); ++j)
            if (overlays[i].lane == overlays[j].lane) {
                EXPECT_FALSE(overlays[i].start < overlays[j].end && overlays[j].start < overlays[i].end)
                    << i << " and " << j << " overlap";
            }
    EXPECT_TRUE(std::is_sorted(overlays.begin(), overlays.end(),
                               [](const auto& x, const auto& y) { return x.start < y.start; }));
}

// Clip [1, 4]: playheads 1.06 and 3.94, 0.06 s inside either end, split it, while 1.05 and 3.95,
// 0.05 s inside, and 0.5, before the clip, do not; 2.5 splits mid-clip.
TEST_F(ClipboardTest, ASplitNeedsMoreThanAFiftiethOfASecondOnEitherSide) {
    struct Case {
        double playhead;
        bool splits;
    } cases[] = {{1.05, false}, {1.06, true}, {3.94, true}, {3.95, false}, {0.5, false}, {2.5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playhead);
        // Each case builds a fresh editor, so the undo stack starts empty and its size after the
        // split tells whether a step was pushed.
        makeEditor();
        Clip clip = footage(1, 3);
        open({row(TrackKind::video, {clip})});
        editor->select(clip.id, false);
        editor->seek(c.playhead);
        editor->splitSelectedAtPlayhead();
        EXPECT_EQ(rowAt(0).clips.size(), c.splits ? 2u : 1u);
        EXPECT_EQ(editor->undoStack().size(), c.splits ? 1u : 0u);
    }
}

// The clip [2, 6] plays from source 1 at speed 2; cutting at 3.5 leaves 1.5 s of timeline before
// the cut, using 1.5 × 2 = 3 s of source, so the second half starts at source 4. Outer fades stay
// on their halves, group, speed and level pass to the new half, and the duration 9 is the end of
// the clip after.
TEST_F(ClipboardTest, ASplitPlaysExactlyWhatTheClipPlayed) {
    Clip clip = footage(2, 4, "clip");
    clip.sourceStart = 1;
    clip.sourceDuration = 20;
    clip.speed = 2;
    clip.fadeIn = 0.5;
    clip.fadeOut = 0.7;
    clip.groupID = Uuid::random();
    clip.keyframes = {keyAt(1, 1, 0), keyAt(3, 3, 0.4)};
    open({row(TrackKind::video, {clip, footage(8, 1, "after")})});
    change([&](EditorDocument& d) { d.clipLevelDB[clip.id] = -2; });
    editor->select(clip.id, false);
    editor->seek(3.5);
    editor->splitSelectedAtPlayhead();

    ASSERT_EQ(rowAt(0).clips.size(), 3u);
    const Clip first = onRow(0, 0), second = onRow(0, 1);
    EXPECT_EQ(first.id, clip.id);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{2, 3.5}, {3.5, 6}, {8, 9}}));
    EXPECT_EQ(second.sourceStart, 1 + 1.5 * 2);
    EXPECT_EQ(first.fadeIn, 0.5);
    EXPECT_EQ(first.fadeOut, 0) << "no dip at the cut";
    EXPECT_EQ(second.fadeIn, 0);
    EXPECT_EQ(second.fadeOut, 0.7);
    EXPECT_EQ(second.groupID, clip.groupID);
    EXPECT_EQ(second.speed, 2);
    EXPECT_EQ(editor->clipLevelDB.get().at(second.id), -2);
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{second.id});
    EXPECT_EQ(editor->duration.get(), 9);

    // The transform at every timeline moment is the one the clip showed, so
    // the animation goes on across the cut.
    for (double t = 2; t <= 6; t += 0.125) {
        const Clip& half = t < 3.5 ? first : second;
        const TransformValues shown = half.transformValues(t - half.timelineStart);
        const TransformValues expected = clip.transformValues(t - clip.timelineStart);
        EXPECT_NEAR(shown.scale, expected.scale, 1e-12) << "at " << t;
        EXPECT_NEAR(shown.ox, expected.ox, 1e-12) << "at " << t;
    }
    // Keyframe ids must be unique across both halves: insert() reports false for a repeat.
    std::set<Uuid> keyframeIDs;
    for (const auto& half : {first, second})
        for (const auto& k : half.keyframes) EXPECT_TRUE(keyframeIDs.insert(k.id).second);
    EXPECT_EQ(second.keyframes.front().time, 0);
}

// The clip [0, 4] is cut at 2. With every key before the cut, the last scale (3) must hold in the
// second half; with every key after, the first (2) must hold in the first half; the third case
// puts a key on the cut itself. The count check allows at most two keyframes added across the
// halves.
TEST_F(ClipboardTest, ASplitOfAHeldAnimationHoldsItInBothHalves) {
    struct Case {
        const char* name;
        std::vector<TransformKeyframe> keyframes;
    } cases[] = {
        {"every keyframe before the cut", {keyAt(0.2, 2, 0.1), keyAt(0.5, 3, 0.2)}},
        {"every keyframe after the cut", {keyAt(2.5, 2, 0.1), keyAt(3, 3, 0.2)}},
        {"a keyframe exactly at the cut", {keyAt(1, 1, 0), keyAt(2, 2, 0.3), keyAt(3, 4, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        Clip clip = footage(0, 4);
        clip.scale = 0.5;  // the static transform must not show through
        clip.keyframes = c.keyframes;
        open({row(TrackKind::video, {clip})});
        editor->select(clip.id, false);
        editor->seek(2);
        editor->splitSelectedAtPlayhead();
        const Clip first = onRow(0, 0), second = onRow(0, 1);
        for (double t = 0; t <= 4; t += 0.25) {
            const Clip& half = t < 2 ? first : second;
            EXPECT_NEAR(half.transformValues(t - half.timelineStart).scale, clip.transformValues(t).scale, 1e-12)
                << "at " << t;
        }
        EXPECT_LE(first.keyframes.size() + second.keyframes.size(), c.keyframes.size() + 2);
    }
}

// The 4 s segment cut at 1.5 gives a first half 1.5 long and a second starting at 1.5, leaving the
// clip row untouched; afterwards a selected clip takes precedence and the segment count stays 2.
TEST_F(ClipboardTest, ASplitWithOnlyAGradeSegmentSelectedSplitsTheSegmentAndLeavesTheClips) {
    Clip clip = footage(0, 4);
    open({row(TrackKind::video, {clip})});
    models::FilterClip segment;
    segment.presetID = "mono";
    segment.duration = 4;
    change([&](EditorDocument& d) { d.filters = {segment}; });
    editor->selectedFilterID.set(segment.id);
    editor->seek(1.5);
    editor->splitSelectedAtPlayhead();
    EXPECT_EQ(rowAt(0).clips.size(), 1u);
    ASSERT_EQ(editor->filters.get().size(), 2u);
    EXPECT_EQ(editor->filters.get()[0].duration, 1.5);
    EXPECT_EQ(editor->filters.get()[1].timelineStart, 1.5);
    EXPECT_EQ(editor->selectedFilterID.get(), editor->filters.get()[1].id) << "the second half";

    editor->select(clip.id, false);  // with a clip selected too, the clip is split
    editor->seek(2);
    editor->splitSelectedAtPlayhead();
    EXPECT_EQ(rowAt(0).clips.size(), 2u);
    EXPECT_EQ(editor->filters.get().size(), 2u);
}

// The selected keyframe goes first and the key reports handled; the next key, with the clip still
// selected, deletes the clip and its emptied row; with nothing selected the key returns false.
TEST_F(ClipboardTest, TheDeleteKeyDeletesAKeyframeFirstThenTheClipsAndPassesOnWhenNothingWasDeleted) {
    Clip clip = footage(0, 4);
    clip.keyframes = {keyAt(1, 2, 0), keyAt(2, 1, 0)};
    Clip other = footage(0, 4, "other");
    other.keyframes = {keyAt(1, 2, 0)};
    open({row(TrackKind::video, {clip}), row(TrackKind::video, {other})});
    editor->select(clip.id, false);
    editor->selectedKeyframeID.set(clip.keyframes[1].id);

    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Delete, Qt::NoModifier, false));
    EXPECT_EQ(rowAt(0).clips.size(), 1u) << "the keyframe only";
    EXPECT_EQ(rowAt(0).clips[0].keyframes.size(), 1u);
    EXPECT_EQ(rowAt(0).clips[0].keyframes[0].id, clip.keyframes[0].id);
    EXPECT_FALSE(editor->selectedKeyframeID.get());
    EXPECT_EQ(editor->lastPush()->key, "keyframe");

    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Backspace, Qt::NoModifier, false));
    ASSERT_EQ(editor->tracks.get().size(), 1u) << "the clip and its emptied row";
    EXPECT_EQ(rowAt(0).clips[0].id, other.id);

    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_Delete, Qt::NoModifier, false)) << "nothing selected";

    // A selected keyframe id that no clip holds is cleared; the key passes.
    editor->select(other.id, false);
    // other holds a keyframe of its own, so the random id misses by id rather than for want of
    // keyframes.
    editor->selectedKeyframeID.set(Uuid::random());
    const auto steps = editor->undoStack().size();
    EXPECT_FALSE(editor->deleteSelectedKeyframe());
    EXPECT_FALSE(editor->selectedKeyframeID.get());
    EXPECT_EQ(editor->undoStack().size(), steps);
}

// One Delete removes the overlay and the clip selected together, leaves other and kept, and clears
// every selection.
TEST_F(ClipboardTest, TheDeleteKeyRemovesLaneItemsAndClipsSelectedTogether) {
    Clip clip = footage(0, 2), kept = footage(2, 2, "kept");
    open({row(TrackKind::video, {clip, kept})});
    models::TextOverlay overlay, other;
    other.start = 3, other.end = 4;
    change([&](EditorDocument& d) { d.textOverlays = {overlay, other}; });
    editor->selectText(overlay.id, false);
    editor->select(clip.id, true);
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Delete, Qt::NoModifier, false));
    ASSERT_EQ(editor->textOverlays.get().size(), 1u);
    EXPECT_EQ(editor->textOverlays.get().front().id, other.id);
    ASSERT_EQ(rowAt(0).clips.size(), 1u);
    EXPECT_EQ(rowAt(0).clips[0].id, kept.id);
    EXPECT_EQ(editor->selectedItemCount(), 0);
    EXPECT_EQ(editor->undoStack().size(), 1u) << "one step for both kinds";
}

}  // namespace
}  // namespace brim::editor::testing
