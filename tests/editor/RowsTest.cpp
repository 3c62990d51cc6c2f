// Whole rows: mute, visibility and lock with what each asks of the preview,
// the fader, moving rows inside their kind's slots, and deleting a row.
#include "EditorFixture.h"
#include "platform/Log.h"

namespace brim::editor::testing {
namespace {

class RowsTest : public EditorTest {
protected:
    // Names of the rows in their current order, used to check moves and deletes.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& r : editor->tracks.get()) names.push_back(r.name);
        return names;
    }
    Uuid rowID(const std::string& name) const {
        for (const auto& r : editor->tracks.get())
            if (r.name == name) return r.id;
        // Throwing makes a missing row fail the test at once instead of giving a default id.
        throw std::runtime_error("no row " + name);
    }
    void openThreeRows() {
        open({row(TrackKind::video, {footage(0, 2, "v1")}, "V1"), row(TrackKind::video, {footage(0, 3, "v2")}, "V2"),
              row(TrackKind::audio, {sound(0, 4, "a1")}, "A1")});
    }
    using Names = std::vector<std::string>;
};

TEST_F(RowsTest, RowsMoveOnlyInsideTheirKindsSlots) {
    struct Case {
        const char* name;
        const char* row;
        int delta;
        bool moves;
        std::vector<std::string> after;
    } cases[] = {
        {"V1 down", "V1", 1, true, {"V2", "V1", "A1"}},
        {"V2 down stops at the audio block", "V2", 1, false, {"V1", "V2", "A1"}},
        {"A1 cannot rise above V2", "A1", -1, false, {"V1", "V2", "A1"}},
        {"the top row has nowhere to go up", "V1", -1, false, {"V1", "V2", "A1"}},
        {"V2 up", "V2", -1, true, {"V2", "V1", "A1"}},
    };
    // Each case starts a new editor with the same three rows, so the moves don't add up from case
    // to case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        openThreeRows();
        const Uuid id = rowID(c.row);
        EXPECT_EQ(editor->canMoveTrack(id, c.delta), c.moves);
        editor->moveTrackBy(id, c.delta);
        EXPECT_EQ(rowNames(), c.after);
        // A move that happens records one undo step; a refused move records none.
        EXPECT_EQ(editor->undoStack().size(), c.moves ? 1u : 0u);
    }
    EXPECT_FALSE(editor->canMoveTrack(Uuid::random(), 1));
    // An unknown row gets its asked-for index back unchanged.
    EXPECT_EQ(editor->rowDropIndex(Uuid::random(), 7), 7);
    // Audio rows are clamped into the audio block: -5 becomes 2, its only slot; V1 asked for 9
    // becomes 1, the last video index.
    EXPECT_EQ(editor->rowDropIndex(rowID("A1"), -5), 2);
    EXPECT_EQ(editor->rowDropIndex(rowID("V1"), 9), 1) << "the last place above the audio block";
    scheduler.advance(0.2);
    EXPECT_EQ(playback.rebuilds, 1) << "the stacking order changed";
}

TEST_F(RowsTest, ALiveRowDragIsOneUndoStepAndNoRebuildUntilItEnds) {
    open({row(TrackKind::video, {footage(0, 1)}, "V1"), row(TrackKind::video, {}, "V2"),
          row(TrackKind::video, {}, "V3"), row(TrackKind::audio, {sound(0, 1)}, "A1")});
    const Uuid v3 = rowID("V3");
    // Clearing this flag marks the start of a drag; the first live move records the undo step and
    // sets it, and later moves record nothing.
    editor->rowReorderPushedUndo = false;  // a drag begins
    editor->reorderRowLive(v3, 1);
    editor->reorderRowLive(v3, 0);
    editor->reorderRowLive(v3, 1);
    // Asked for 9, V3 is clamped to index 2, the last video slot, which puts the rows back to
    // their starting order.
    editor->reorderRowLive(v3, 9);  // a video row stops at the audio block
    EXPECT_EQ(rowNames(), (Names{"V1", "V2", "V3", "A1"}));
    editor->reorderRowLive(v3, 0);
    EXPECT_EQ(rowNames(), (Names{"V3", "V1", "V2", "A1"}));
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_TRUE(editor->rowReorderPushedUndo);
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 0);

    editor->undo();
    // The single step from the drag's first move brings back the order from before the whole drag.
    EXPECT_EQ(rowNames(), (Names{"V1", "V2", "V3", "A1"})) << "the order from before the drag";
}

TEST_F(RowsTest, TheFaderMapsItsPositionToAGainInSinglePrecision) {
    struct Case {
        double position;
        float gain;
    } cases[] = {
        {0, 0},           {-0.2, 0},       {0.0004, 0},  // q = 0.9992: silence
        {0.25, 0.0630957f}, {0.49, 1},     {0.5, 1},     {0.51, 1},
        {0.75, 3.9810717f}, {1, 15.848932f}, {1.5, 15.848932f}, {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(EditorViewModel::trackVolumeFromFader(c.position), c.gain) << c.position;
    // Unlike the cases above, this checks for exactly 1.0f, with no float tolerance.
    EXPECT_EQ(EditorViewModel::trackVolumeFromFader(0.5), 1.0f) << "exactly 0 dB in the dead zone";
    // Just below the dead zone the gain is already less than unity.
    EXPECT_LT(EditorViewModel::trackVolumeFromFader(0.47), 1.0f);
}

TEST_F(RowsTest, MuteAndVolumeSwapTheMixLiveVisibilityRebuildsAndALockDoesNeither) {
    FakePlayer player;
    editor->installPlayer(&player);
    openThreeRows();
    const Uuid a1 = rowID("A1");
    editor->play();

    // Muting while playing hands the player one new mix that already has the row muted, plays on
    // and rebuilds nothing.
    editor->toggleTrackMute(a1);
    EXPECT_TRUE(rowAt(2).isMuted);
    ASSERT_EQ(playback.liveMixes.size(), 1u);
    EXPECT_TRUE(playback.liveMixes[0].tracks[2].isMuted) << "the swap hears the new state";
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 0);
    EXPECT_GE(playback.meterRefreshes, 1);
    EXPECT_TRUE(editor->isPlaying.get());

    // Locking sends no mix and causes no rebuild, but it still records an undo step.
    editor->toggleTrackLock(a1);
    EXPECT_TRUE(rowAt(2).locked);
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 0);
    EXPECT_EQ(playback.liveMixes.size(), 1u);

    editor->toggleTrackVisible(rowID("V1"));
    EXPECT_FALSE(rowAt(0).isVisible);
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 1);
    // Visibility needs a rebuild; each of the three toggles recorded its own undo step.
    EXPECT_EQ(editor->undoStack().size(), 3u);

    // The step is pushed even though no row has this id, and no mix is sent.
    editor->toggleTrackMute(Uuid::random());
    EXPECT_EQ(editor->undoStack().size(), 4u) << "recorded before the look-up";
    EXPECT_EQ(playback.liveMixes.size(), 1u);
}

TEST_F(RowsTest, TheRowVolumeIsClampedAndAnUnchangedValuePublishesNothing) {
    openThreeRows();
    const Uuid a1 = rowID("A1");
    // The step is pushed first, so the changes below are undone together.
    editor->pushUndo("track-volume");  // as the fader does when a drag begins
    editor->setTrackVolume(a1, 20);
    // 20 is clamped to the fader's top gain, and -1 to 0; each change sends a live mix.
    EXPECT_EQ(rowAt(2).volume, 15.848932f);
    editor->setTrackVolume(a1, -1);
    EXPECT_EQ(rowAt(2).volume, 0);
    EXPECT_EQ(playback.liveMixes.size(), 2u);
    EXPECT_EQ(editor->undoStack().size(), 1u) << "no step of its own";

    int published = 0;
    auto s = editor->objectWillChange.connect([&] { ++published; });
    // 0 equals the stored volume, the id matches no row and NaN is refused with a log line, so
    // none of the three publishes or sends a mix.
    editor->setTrackVolume(a1, 0);
    editor->setTrackVolume(Uuid::random(), 2);
    platform::LogCapture log;
    editor->setTrackVolume(a1, std::nanf(""));
    EXPECT_EQ(published, 0);
    EXPECT_EQ(playback.liveMixes.size(), 2u);
    EXPECT_TRUE(log.contains("refused"));
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 0);

    editor->undo();
    // Undo brings back the volume from before the pushed step, 1.
    EXPECT_EQ(rowAt(2).volume, 1);
}

TEST_F(RowsTest, DeletingARowTakesItsClipsOutOfTheSelectionAndTheTimeline) {
    openThreeRows();
    const Clip v1 = rowAt(0).clips[0], a1 = rowAt(2).clips[0];
    editor->select(v1.id, false);
    editor->select(a1.id, true);
    // A1's clip is made the primary selection, so deleting its row must choose a new primary.
    editor->selectedClipID.set(a1.id);
    models::Caption cue;
    cue.end = 1;
    change([&](EditorDocument& d) { d.captions = {cue}; });

    editor->deleteTrack(rowID("A1"));
    EXPECT_EQ(rowNames(), (Names{"V1", "V2"}));
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{v1.id});
    EXPECT_EQ(editor->selectedClipID.get(), v1.id) << "another selected clip becomes primary";
    // The 4-second sound went with its row, so V2's clip, ending at 3, sets the duration.
    EXPECT_EQ(editor->duration.get(), 3) << "the row held the last clip";
    // Deleting a row leaves captions alone.
    EXPECT_EQ(editor->captions.get().size(), 1u);

    editor->deleteTrack(Uuid::random());
    EXPECT_EQ(editor->undoStack().size(), 2u);
    // An id that matches no row leaves the rows as they were.
    EXPECT_EQ(rowNames(), (Names{"V1", "V2"}));
}

}  // namespace
}  // namespace brim::editor::testing
