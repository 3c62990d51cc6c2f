/*
 * Tests how the editor selects clips, captions, text overlays, the filter segment, keyframes and
 * media. They cover how a plain or additive selection of one kind clears or keeps the others, the
 * clear, deselect and select-all commands, queries that resolve selected ids to items, and the
 * item count. The fixture opens a video row holding clips a and b and an audio row, then moves
 * clip c onto the audio row. Separate change calls add two cues, two overlays and one segment, and
 * clip a carries a keyframe whose id is kept. Each kind keeps an id set plus a primary id, and the
 * tests read and set both directly through get and set.
 */
#include "EditorFixture.h"
#include "media/MediaItem.h"

namespace brim::editor::testing {
namespace {

class SelectionTest : public EditorTest {
protected:
    // footage takes a start and a length, so a runs 0–1 and b 1–2 on the video row. c also starts
    // at 0 but goes onto the audio row, so in row order it comes after a and b.
    Clip a = footage(0, 1, "a"), b = footage(1, 1, "b"), c = footage(0, 1, "c");
    models::Caption cue1, cue2;
    models::TextOverlay text1, text2;
    models::FilterClip segment;
    // The keyframe's id is kept so selectOthers can select it and tests can check which commands
    // drop it.
    Uuid keyframe = Uuid::random();

    void SetUp() override {
        EditorTest::SetUp();
        models::TransformKeyframe onA;
        onA.id = keyframe;
        a.keyframes = {onA};
        open({row(TrackKind::video, {a, b}), row(TrackKind::audio, {})});
        // c is given the audio kind before it is appended to tracks[1], the audio row opened just
        // above.
        change([&](EditorDocument& d) {
            c.kind = TrackKind::audio;
            d.tracks[1].clips.push_back(c);
        });
        change([&](EditorDocument& d) { d.captions = {cue1, cue2}; });
        text2.start = 3;  // after text1 on their lane
        text2.end = 6;
        change([&](EditorDocument& d) { d.textOverlays = {text1, text2}; });
        change([&](EditorDocument& d) { d.filters = {segment}; });
    }

    // Everything but the clips selected.
    void selectOthers() {
        // Setting the stored ids directly selects every kind at once, together with the keyframe.
        // Going through the select methods would not give this, because a plain selection drops
        // the other kinds and an additive one drops the keyframe.
        editor->selectedCaptionIDs.set({cue1.id});
        editor->selectedCaptionID.set(cue1.id);
        editor->selectedTextIDs.set({text1.id});
        editor->selectedTextID.set(text1.id);
        editor->selectedFilterID.set(segment.id);
        editor->selectedKeyframeID.set(keyframe);
    }
    // This leaves out the keyframe on purpose: clearSelection clears it, and the same check is
    // used after that call. The why text names the step when an expectation fails.
    void expectOthersSelected(const char* why) {
        EXPECT_EQ(editor->selectedCaptionIDs.get(), std::set<Uuid>{cue1.id}) << why;
        EXPECT_EQ(editor->selectedCaptionID.get(), cue1.id) << why;
        EXPECT_EQ(editor->selectedTextIDs.get(), std::set<Uuid>{text1.id}) << why;
        EXPECT_EQ(editor->selectedTextID.get(), text1.id) << why;
        EXPECT_EQ(editor->selectedFilterID.get(), segment.id) << why;
    }
};

// Trace: a plain selection of a gives {a}. Adding b gives {a, b} with primary b. Adding b again
// toggles it out and the primary falls back to a. Toggling a leaves an empty set and no primary.
// An additive click on the empty set adds a, and a plain click on b replaces everything with {b}.
TEST_F(SelectionTest, AdditiveClicksToggleMembersAndThePrimaryFollows) {
    editor->select(a.id, false);
    editor->select(b.id, true);
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, b.id}));
    EXPECT_EQ(editor->selectedClipID.get(), b.id);
    editor->select(b.id, true);
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{a.id});
    EXPECT_EQ(editor->selectedClipID.get(), a.id);
    editor->select(a.id, true);
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_FALSE(editor->selectedClipID.get());
    editor->select(a.id, true);
    editor->select(b.id, false);
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{b.id});
}

// A plain selection holds the one item alone; an additive one adds it to
// its own kind and leaves the others as they were, but not the keyframe: it
// is selected only with its clip alone.
TEST_F(SelectionTest, APlainSelectionDropsEveryOtherKindAnAdditiveOneOnlyTheKeyframe) {
    // Each case pairs one way of selecting an item with a check that the item is held, so one loop
    // covers all four kinds.
    struct Case {
        const char* what;
        std::function<void(EditorViewModel&, bool)> select;
        std::function<bool(const EditorViewModel&)> holds;  // the item is selected
    };
    const std::vector<Case> cases{
        {"clip", [&](EditorViewModel& e, bool add) { e.select(b.id, add); },
         [&](const EditorViewModel& e) { return e.selectedClipIDs.get().contains(b.id) && e.selectedClipID.get() == b.id; }},
        {"cue", [&](EditorViewModel& e, bool add) { e.selectCaption(cue2.id, add); },
         [&](const EditorViewModel& e) { return e.selectedCaptionIDs.get().contains(cue2.id); }},
        {"text", [&](EditorViewModel& e, bool add) { e.selectText(text2.id, add); },
         [&](const EditorViewModel& e) { return e.selectedTextIDs.get().contains(text2.id); }},
        {"grade", [&](EditorViewModel& e, bool add) { e.selectFilter(segment.id, add); },
         [&](const EditorViewModel& e) { return e.selectedFilterID.get() == segment.id; }},
    };
    // Each case starts with clip a plus every other kind selected. The additive step must keep a,
    // drop the keyframe and not lower the count. The count can stay equal: in the grade case the
    // segment is already selected, so adding it leaves the count at 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor->deselectAll();
        editor->select(a.id, false);
        selectOthers();
        // The count covers clips, cues, texts and the segment but not the keyframe, so here it is
        // 1 + 1 + 1 + 1 = 4.
        const int before = editor->selectedItemCount();
        c.select(*editor, true);
        EXPECT_TRUE(c.holds(*editor));
        EXPECT_TRUE(editor->selectedClipIDs.get().contains(a.id));
        EXPECT_FALSE(editor->selectedKeyframeID.get());
        EXPECT_GE(editor->selectedItemCount(), before);

        c.select(*editor, false);
        EXPECT_TRUE(c.holds(*editor));
        // A count of 1 after a plain selection shows that every other kind, and clip a, were
        // dropped.
        EXPECT_EQ(editor->selectedItemCount(), 1) << "the item alone";
        EXPECT_FALSE(editor->selectedKeyframeID.get());
    }
}

// An additive text selection adds text2 to {text1} and makes it the primary. It keeps the cue,
// segment and clip selections and drops only the keyframe.
TEST_F(SelectionTest, SelectingTextExclusivelyClearsTheOthersAdditivelyOnlyTheKeyframe) {
    editor->select(a.id, false);
    selectOthers();
    editor->selectText(text2.id, true);
    EXPECT_EQ(editor->selectedCaptionIDs.get(), std::set<Uuid>{cue1.id});
    EXPECT_EQ(editor->selectedCaptionID.get(), cue1.id);
    EXPECT_EQ(editor->selectedFilterID.get(), segment.id);
    EXPECT_FALSE(editor->selectedKeyframeID.get());
    EXPECT_EQ(editor->selectedTextIDs.get(), (std::set<Uuid>{text1.id, text2.id}));
    EXPECT_EQ(editor->selectedTextID.get(), text2.id);
    EXPECT_EQ(editor->selectedClipID.get(), a.id);

    // A plain text selection keeps text2 alone and clears every other kind.
    editor->selectText(text2.id, false);
    EXPECT_EQ(editor->selectedTextIDs.get(), std::set<Uuid>{text2.id});
    EXPECT_EQ(editor->selectedTextID.get(), text2.id);
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_FALSE(editor->selectedClipID.get());
    EXPECT_TRUE(editor->selectedCaptionIDs.get().empty());
    EXPECT_FALSE(editor->selectedCaptionID.get());
    EXPECT_FALSE(editor->selectedFilterID.get());
    EXPECT_FALSE(editor->selectedKeyframeID.get());

    // An additive click on the only selected overlay toggles it out, leaving no primary.
    editor->selectText(text2.id, true);
    EXPECT_TRUE(editor->selectedTextIDs.get().empty());
    EXPECT_FALSE(editor->selectedTextID.get());
}

// clearSelection is narrower than deselectAll: it clears clips and the keyframe and leaves cues,
// texts and the segment selected.
TEST_F(SelectionTest, ClearSelectionClearsClipsAndKeyframeOnly) {
    editor->select(a.id, false);
    selectOthers();
    editor->clearSelection();
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_FALSE(editor->selectedClipID.get());
    EXPECT_FALSE(editor->selectedKeyframeID.get());
    expectOthersSelected("clearSelection");
}

TEST_F(SelectionTest, DeselectAllClearsTheTimelineButNotTheMediaLibrary) {
    const auto item = std::make_shared<media::MediaItem>("/media/take.mov", models::MediaKind::video, 5,
                                                         media::PixelSize{64, 112}, 30.f, true);
    // The item is added to the document so that selectMedia names a real media item.
    change([&](EditorDocument& d) { d.mediaItems.push_back(item); });
    const Uuid media = item->id();
    editor->selectMedia(media);
    editor->select(a.id, false);
    selectOthers();
    editor->deselectAll();
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_FALSE(editor->selectedClipID.get());
    EXPECT_TRUE(editor->selectedCaptionIDs.get().empty());
    EXPECT_FALSE(editor->selectedCaptionID.get());
    EXPECT_TRUE(editor->selectedTextIDs.get().empty());
    EXPECT_FALSE(editor->selectedTextID.get());
    EXPECT_FALSE(editor->selectedFilterID.get());
    EXPECT_FALSE(editor->selectedKeyframeID.get());
    EXPECT_EQ(editor->selectedMediaID.get(), media);
}

// With no clip selected, select-all takes every cue and makes the first one primary. Once a clip
// is selected it takes every clip on every row (a, b and c) and leaves the cue selection as it
// was, {cue2}.
TEST_F(SelectionTest, SelectAllPrefersCuesUntilAClipIsSelected) {
    editor->selectAllOnTimeline();
    EXPECT_EQ(editor->selectedCaptionIDs.get(), (std::set<Uuid>{cue1.id, cue2.id}));
    EXPECT_EQ(editor->selectedCaptionID.get(), cue1.id);
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());

    editor->selectedCaptionIDs.set({cue2.id});
    editor->selectedCaptionID.set(cue2.id);
    editor->select(b.id, true);
    editor->selectAllOnTimeline();
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{a.id, b.id, c.id}));
    // Only membership is checked for the primary, not which clip it is.
    EXPECT_TRUE(editor->selectedClipIDs.get().contains(*editor->selectedClipID.get()));
    EXPECT_EQ(editor->selectedCaptionIDs.get(), std::set<Uuid>{cue2.id});
    EXPECT_TRUE(editor->selectedTextIDs.get().empty());
    EXPECT_FALSE(editor->selectedFilterID.get());
}

// With no tracks and no captions, select-all leaves every set empty and no primary.
TEST_F(SelectionTest, SelectAllOnAnEmptyTimelineSelectsNothing) {
    change([&](EditorDocument& d) { d.captions = {}; });
    change([&](EditorDocument& d) { d.tracks = {}; });
    editor->selectAllOnTimeline();
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_FALSE(editor->selectedClipID.get());
    EXPECT_TRUE(editor->selectedCaptionIDs.get().empty());
}

// The clips are selected in the order c, b, a, but selectedClips returns them by row and then by
// position in the row, giving a, b, c.
TEST_F(SelectionTest, QueriesResolveToItemsInRowOrder) {
    editor->select(c.id, false);
    editor->select(b.id, true);
    editor->select(a.id, true);
    const auto clips = editor->selectedClips();
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].id, a.id);
    EXPECT_EQ(clips[1].id, b.id);
    EXPECT_EQ(clips[2].id, c.id) << "the second row's clip comes last";
    EXPECT_EQ(editor->selectedClip()->id, a.id);

    // An id with no clip is ignored by selectedClips and still yields three results.
    editor->selectedClipIDs.mutate([&](std::set<Uuid>& ids) { ids.insert(Uuid::random()); });
    EXPECT_EQ(editor->selectedClips().size(), 3u) << "ids without a clip contribute nothing";

    // Erasing a from row 0 through a document change prunes the selection down to {b, c}; the
    // random id is gone too, and selectedClip still resolves to a remaining member.
    change([&](EditorDocument& d) { auto& rows = d.tracks; rows[0].clips.erase(rows[0].clips.begin()); });
    ASSERT_TRUE(editor->selectedClip()) << "the edit pruned the selection";
    EXPECT_EQ(editor->selectedClipIDs.get(), (std::set<Uuid>{b.id, c.id}));
    EXPECT_TRUE(editor->selectedClipIDs.get().contains(editor->selectedClip()->id));

    editor->selectText(text2.id, false);
    EXPECT_EQ(editor->selectedText()->id, text2.id);
    // Replacing the overlays with text1 alone prunes text2 from the selection, so selectedText
    // finds nothing.
    change([&](EditorDocument& d) { d.textOverlays = {text1}; });
    EXPECT_FALSE(editor->selectedText());
    EXPECT_TRUE(editor->selectedTextIDs.get().empty());
}

// Two clips, one cue and the segment make 4. The selected keyframe adds nothing.
TEST_F(SelectionTest, SelectedItemCountAddsClipsCuesTextsAndTheSegment) {
    editor->select(a.id, false);
    editor->select(b.id, true);
    editor->selectedCaptionIDs.set({cue1.id});
    editor->selectedFilterID.set(segment.id);
    editor->selectedKeyframeID.set(keyframe);
    EXPECT_EQ(editor->selectedItemCount(), 4);
}

}  // namespace
}  // namespace brim::editor::testing
