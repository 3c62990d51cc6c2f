/*
 * Tests how addClip and addClipAtCursor turn a media item into a clip and choose its row and start
 * time. Covered: values taken from the item, ripple against non-ripple placement, rows that refuse
 * a clip and the new rows made instead, locked rows, the 0.02 s fit at the playhead, reuse of the
 * waveform cache, and rejection of non-finite input. Each add is one undo step and selects only
 * the new clip, which placed() reads back and rowOf() locates in the rows.
 */
#include <cmath>

#include "EditorFixture.h"
#include "platform/Log.h"

namespace brim::editor::testing {
namespace {

using models::MediaKind;
using Spans = std::vector<std::pair<double, double>>;

class PlacementTest : public EditorTest {
protected:
    // The clip selected after an add: the one just placed.
    Clip placed() const {
        // Records a failure when nothing is selected, but returns a default Clip so the test can
        // carry on.
        auto clip = editor->selectedClip();
        EXPECT_TRUE(clip.has_value());
        return clip.value_or(Clip{});
    }
    // Index of the row holding the clip, or -1 if no row has it.
    int rowOf(const Uuid& clipID) const {
        const auto& rows = editor->tracks.get();
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (const auto& c : rows[r].clips)
                if (c.id == clipID) return static_cast<int>(r);
        return -1;
    }
};

// The name drops only the last extension: "Holiday Clip.final.mov" gives "Holiday Clip.final". A
// video's sourceDuration equals the item's 4.5 s length.
TEST_F(PlacementTest, ANewClipCarriesTheItemsValues) {
    open({});
    editor->addClip(mediaSource(MediaKind::video, 4.5, true, "/media/Holiday Clip.final.mov"), std::nullopt, 2);
    Clip clip = placed();
    EXPECT_EQ(clip.sourceURL, models::Url::fromFilePath("/media/Holiday Clip.final.mov"));
    EXPECT_EQ(clip.name, "Holiday Clip.final");
    EXPECT_EQ(clip.kind, TrackKind::video);
    EXPECT_EQ(clip.timelineStart, 2);
    EXPECT_EQ(clip.sourceStart, 0);
    EXPECT_EQ(clip.duration, 4.5);
    EXPECT_EQ(clip.sourceDuration, 4.5);
    EXPECT_FALSE(clip.isImage);
    EXPECT_TRUE(clip.hasAudio);
    EXPECT_EQ(clip.volume, 1);
    EXPECT_EQ(clip.speed, 1);
    EXPECT_TRUE(clip.preservesPitch);
    EXPECT_TRUE(clip.keyframes.empty());

    // Passing true for sound has no effect on an image: hasAudio stays false. sourceDuration is a
    // fixed value rather than the 3 s given as duration.
    editor->addClip(mediaSource(MediaKind::image, 3, true, "/media/Poster.png"), std::nullopt, 0);
    clip = placed();
    EXPECT_TRUE(clip.isImage);
    EXPECT_FALSE(clip.hasAudio);
    EXPECT_EQ(clip.sourceDuration, 86400);
    EXPECT_EQ(clip.duration, 3);

    // An audio item gets hasAudio true even though false was passed.
    editor->addClip(mediaSource(MediaKind::audio, 6, false, "/media/Song.m4a"), std::nullopt, 0);
    clip = placed();
    EXPECT_EQ(clip.kind, TrackKind::audio);
    EXPECT_TRUE(clip.hasAudio);
}

TEST_F(PlacementTest, EachAddIsOneStepSelectsOnlyTheClipAndRebuilds) {
    Clip other = footage(0, 2);
    open({row(TrackKind::video, {other})});
    editor->select(other.id, false);
    int published = 0;
    // Counts publishes of tracks, to show that adding a clip rewrites the row in a single publish.
    auto s = editor->tracks.subscribe([&](const models::Rows&) { ++published; });

    editor->addClip(mediaSource(MediaKind::video, 3), rowAt(0).id, 10);
    EXPECT_EQ(published, 1) << "the row is rewritten in one publish";
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(editor->selectedClipIDs.get().size(), 1u);
    EXPECT_EQ(placed().timelineStart, 10);
    // The project duration is now the end of the new clip: 10 + 3 = 13.
    EXPECT_EQ(editor->duration.get(), 13);
    EXPECT_TRUE(editor->hasUnsavedChanges.get());
    // The playback rebuild is counted after the fake scheduler advances 0.2 s.
    scheduler.advance(0.2);
    EXPECT_EQ(playback.rebuilds, 1);

    // Undoing the add removes the clip and leaves nothing selected.
    editor->undo();
    EXPECT_EQ(rowAt(0).clips.size(), 1u);
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
}

// Row [3,6],[6,8] with a 2 s clip. Dropped at 5, it goes right after the clip it lands in, at 6,
// and pushes [6,8] to [8,10]. Dropped at 4, it stays at 4 and pushes both clips right by 3, to
// [6,9] and [9,11].
TEST_F(PlacementTest, WithoutRippleADropPushesOverlappedClipsRight) {
    struct Case {
        double at;
        Spans expected;  // the row in order, the new clip included
    };
    for (const Case& c : {Case{5, {{3, 6}, {6, 8}, {8, 10}}}, Case{4, {{4, 6}, {6, 9}, {9, 11}}}}) {
        makeEditor();
        open({row(TrackKind::video, {footage(3, 3), footage(6, 2)})});
        editor->addClip(mediaSource(MediaKind::video, 2), rowAt(0).id, c.at);
        EXPECT_EQ(spans(rowAt(0)), c.expected) << c.at;
        EXPECT_EQ(placed().timelineStart, c.at == 5 ? 6 : 4);
    }
}

// At 7.3 the new 1.5 s clip sorts after the clips starting at 0 and 5. Packing from 0 then places
// it at the end of the last clip: [9, 10.5].
TEST_F(PlacementTest, WithRippleADropIsSortedInByStartAndTheRowPackedFrom0) {
    settings.setBoolean(platform::settings_keys::rippleEnabled, true);
    makeEditor();
    open({row(TrackKind::video, {footage(0, 5), footage(5, 4)})});
    editor->addClip(mediaSource(MediaKind::video, 1.5), rowAt(0).id, 7.3);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 5}, {5, 9}, {9, 10.5}}));
}

// On an image row with ripple, a still keeps its drop time (8 gives [8,9]) instead of being packed
// from 0.
TEST_F(PlacementTest, WithRippleAnImageDroppedOnAnImageRowKeepsItsTime) {
    settings.setBoolean(platform::settings_keys::rippleEnabled, true);
    makeEditor();
    open({row(TrackKind::video, {image(3, 2)})});
    editor->addClip(mediaSource(MediaKind::image, 1), rowAt(0).id, 8);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{3, 5}, {8, 9}}));

    // Earlier than the stills there, or over one of them: placed as without
    // ripple, sorted in and never on top of another still (packing only lays
    // out footage, so it used to leave the still out of order or overlapping).
    editor->addClip(mediaSource(MediaKind::image, 1), rowAt(0).id, 0.5);
    // The 2 s still dropped at 7.5 would overlap [8,9], so it is placed after it at [9,11]; the
    // still at 0.5 sorts in before [3,5].
    editor->addClip(mediaSource(MediaKind::image, 2), rowAt(0).id, 7.5);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0.5, 1.5}, {3, 5}, {8, 9}, {9, 11}}));
}

// The footage add on the mixed row makes a new footage row, appended because there is no audio
// row. The image dropped on that row makes an image row at the top, so three rows remain and the
// mixed one ends at index 1.
TEST_F(PlacementTest, ARowMixingFootageAndImagesRefusesBoth) {
    open({row(TrackKind::video, {footage(0, 2), image(3, 2)})});
    editor->addClip(mediaSource(MediaKind::video, 1), rowAt(0).id, 6);
    editor->addClip(mediaSource(MediaKind::image, 1), rowAt(editor->tracks.get().size() - 1).id, 6);
    EXPECT_EQ(rowAt(1).clips.size(), 2u) << "the mixed row, pushed down by the new image row";
    EXPECT_EQ(editor->tracks.get().size(), 3u);
}

TEST_F(PlacementTest, RowsThatRefuseTheClipGetANewRowInItsPlace) {
    open({row(TrackKind::video, {image(0, 2)}, "Images"), row(TrackKind::video, {footage(0, 2)}, "Video 1"),
          row(TrackKind::audio, {sound(0, 2)}, "Audio 1")});
    // Footage on the image row: a new footage row just above the audio block.
    editor->addClip(mediaSource(MediaKind::video, 2), rowAt(0).id, 1);
    // The rows are now Images, Video 1, the new row and Audio 1, so the new row sits at index 2,
    // just above the audio.
    ASSERT_EQ(editor->tracks.get().size(), 4u);
    EXPECT_EQ(rowOf(placed().id), 2);
    // Named "Video 2" because "Video 1" already exists.
    EXPECT_EQ(rowAt(2).name, "Video 2");
    EXPECT_EQ(rowAt(2).kind, TrackKind::video);
    EXPECT_EQ(placed().timelineStart, 1);

    // An image on a footage row: a new image row at the top.
    editor->addClip(mediaSource(MediaKind::image, 2), rowAt(1).id, 4);
    EXPECT_EQ(rowOf(placed().id), 0);
    // Named "Images 2" because "Images" already exists; inserting at the top shifts every other
    // row down by one.
    EXPECT_EQ(rowAt(0).name, "Images 2");
    EXPECT_EQ(placed().timelineStart, 4);
    EXPECT_EQ(editor->tracks.get().size(), 5u);
}

// With no audio row below, the new footage row is appended at the end and named "Video 1".
TEST_F(PlacementTest, FootageGetsAppendedRowWhenThereIsNoAudioBlock) {
    open({row(TrackKind::video, {image(0, 2)})});
    editor->addClip(mediaSource(MediaKind::video, 2), std::nullopt, 0);
    EXPECT_EQ(rowOf(placed().id), 1);
    EXPECT_EQ(rowAt(1).name, "Video 1");
}

// Audio dropped on a video row goes to the first unlocked audio row, skipping the locked "Audio 1"
// and keeping the drop time 3. In the second editor the only audio row is locked, so a new row is
// made at the bottom.
TEST_F(PlacementTest, AudioGoesToTheFirstUnlockedAudioRowElseANewRowAtTheBottomFrom0) {
    Track lockedAudio = row(TrackKind::audio, {}, "Audio 1");
    lockedAudio.locked = true;
    open({row(TrackKind::video, {footage(0, 2)}), lockedAudio, row(TrackKind::audio, {sound(0, 1)}, "Audio 2")});
    editor->addClip(mediaSource(MediaKind::audio, 2), rowAt(0).id, 3);
    EXPECT_EQ(rowOf(placed().id), 2);
    EXPECT_EQ(placed().timelineStart, 3);

    makeEditor();
    open({row(TrackKind::video, {footage(0, 2)}), lockedAudio});
    editor->addClip(mediaSource(MediaKind::audio, 2), std::nullopt, 7);
    EXPECT_EQ(rowOf(placed().id), 2);
    EXPECT_EQ(rowAt(2).name, "Audio 2");
    EXPECT_EQ(placed().timelineStart, 0) << "a new audio row starts at 0 whatever the drop time";
}

// Unlike the locked audio row skipped above, a locked row that is itself the drop target and
// accepts the kind takes the clip.
TEST_F(PlacementTest, ALockedRowThatAcceptsTheClipTakesItWhenDroppedOn) {
    Track locked = row(TrackKind::video, {footage(0, 2)});
    locked.locked = true;
    open({locked});
    editor->addClip(mediaSource(MediaKind::video, 1), rowAt(0).id, 5);
    EXPECT_EQ(rowOf(placed().id), 0);
}

// A new footage row is packed from 0, so a drop at 6 starts at 0; an image keeps its 6.
TEST_F(PlacementTest, WithRippleANewFootageRowStartsAt0AndAnImageKeepsItsTime) {
    settings.setBoolean(platform::settings_keys::rippleEnabled, true);
    makeEditor();
    open({});
    editor->addClip(mediaSource(MediaKind::video, 2), std::nullopt, 6);
    EXPECT_EQ(placed().timelineStart, 0);
    editor->addClip(mediaSource(MediaKind::image, 2), std::nullopt, 6);
    EXPECT_EQ(placed().timelineStart, 6);
}

// With no row given, the audio goes to the existing audio row. The clip already at 0 stays first,
// the new 1 s clip takes [2,3], and the old [2,5] is pushed to [3,6].
TEST_F(PlacementTest, WithRippleAudioOnAnExistingRowGoesToTheFront) {
    settings.setBoolean(platform::settings_keys::rippleEnabled, true);
    makeEditor();
    Clip first = sound(0, 2), second = sound(2, 3);
    open({row(TrackKind::audio, {first, second})});
    editor->addClip(mediaSource(MediaKind::audio, 1), std::nullopt, 4);
    const auto& clips = rowAt(0).clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].id, first.id) << "a clip already at 0 stays first";
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 2}, {2, 3}, {3, 6}}));
    EXPECT_EQ(clips[1].id, placed().id);
}

TEST_F(PlacementTest, AddAtCursorTakesTheFirstRowWhereTheItemFitsAtThePlayhead) {
    struct Case {
        const char* name;
        Spans existing;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"fits exactly", {{0, 3}}, true},
        {"nearest fit 2 s away", {{2, 6}}, false},
        {"within 0.02 s", {{0, 3.019}}, true},
        {"exactly 0.02 s away", {{0, 3.02}}, false},
    };
    for (const auto& c : cases) {
        makeEditor();
        std::vector<Clip> clips;
        for (auto [start, end] : c.existing) clips.push_back(footage(start, end - start));
        open({row(TrackKind::video, clips)});
        editor->recomputeDuration();
        editor->seek(3);
        editor->addClipAtCursor(mediaSource(MediaKind::video, 1));
        EXPECT_EQ(rowOf(placed().id) == 0, c.taken) << c.name;
    }
}

// The playhead stays at 0. Footage skips the image row and the locked footage row; the image fits
// at [0,1] before the still at 2; audio goes to the empty audio row.
TEST_F(PlacementTest, AddAtCursorMatchesFootageToFootageRowsAndImagesToImageRows) {
    Track lockedFootage = row(TrackKind::video, {}, "Locked");
    lockedFootage.locked = true;
    open({row(TrackKind::video, {image(2, 1)}), lockedFootage, row(TrackKind::video, {footage(2, 1)}),
          row(TrackKind::audio, {})});
    editor->addClipAtCursor(mediaSource(MediaKind::video, 1));
    EXPECT_EQ(rowOf(placed().id), 2) << "skips the image row and the locked row";
    editor->addClipAtCursor(mediaSource(MediaKind::image, 1));
    EXPECT_EQ(rowOf(placed().id), 0);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 1}, {2, 3}}));
    editor->addClipAtCursor(mediaSource(MediaKind::audio, 1));
    EXPECT_EQ(rowOf(placed().id), 3);
}

// With ripple, the first footage row is taken even though the playhead at 3 is inside [0,6], and
// the clip is appended at [6,7].
TEST_F(PlacementTest, AddAtCursorWithRippleTakesTheFirstFootageRowAtOnce) {
    settings.setBoolean(platform::settings_keys::rippleEnabled, true);
    makeEditor();
    open({row(TrackKind::video, {footage(0, 6)}), row(TrackKind::video, {})});
    editor->seek(3);
    editor->addClipAtCursor(mediaSource(MediaKind::video, 1));
    EXPECT_EQ(rowOf(placed().id), 0);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 6}, {6, 7}}));
}

// The playhead at 2 is inside [0,5], yet no new row is made: audio still goes to the first audio
// row.
TEST_F(PlacementTest, AudioAtCursorWithoutAFitStillGoesToTheFirstAudioRow) {
    open({row(TrackKind::audio, {sound(0, 5)})});
    editor->seek(2);
    editor->addClipAtCursor(mediaSource(MediaKind::audio, 1));
    EXPECT_EQ(rowOf(placed().id), 0);
    EXPECT_EQ(editor->tracks.get().size(), 1u);
}

// A cached waveform is attached and shared with the cache without a new request. Uncached footage
// with sound starts with no waveform and makes one request; silent footage and stills make none.
TEST_F(PlacementTest, TheWaveformIsTakenFromTheCacheWhenThereIsOne) {
    FakeWaveforms waveforms;
    editor->installWaveformSource(&waveforms);
    open({});
    const auto cachedSource = mediaSource(MediaKind::audio, 2, true, "/media/cached.wav");
    editor->waveformCache[cachedSource.url] = std::make_shared<const std::vector<float>>(1, 0.25f);
    editor->addClip(cachedSource, std::nullopt, 0);
    ASSERT_TRUE(placed().waveform);
    EXPECT_EQ(*placed().waveform, std::vector<float>{0.25f});
    EXPECT_EQ(placed().waveform, editor->waveformCache.at(cachedSource.url)) << "shared, not copied";
    EXPECT_TRUE(waveforms.requests.empty());

    editor->addClip(mediaSource(MediaKind::video, 2, true, "/media/new.mov"), std::nullopt, 0);
    EXPECT_FALSE(placed().waveform);
    EXPECT_EQ(waveforms.requests.size(), 1u);

    editor->addClip(mediaSource(MediaKind::video, 2, false, "/media/silent.mov"), std::nullopt, 0);
    editor->addClip(mediaSource(MediaKind::image, 2, true, "/media/still.png"), std::nullopt, 0);
    EXPECT_EQ(waveforms.requests.size(), 1u) << "nothing to extract from silent footage or a still";
}

TEST_F(PlacementTest, NonFiniteArgumentsNeverReachTheProject) {
    open({});
    // Non-finite or negative drop times are clamped to 0, so the clip is still added.
    editor->addClip(mediaSource(MediaKind::video, 2), std::nullopt, std::nan(""));
    EXPECT_EQ(placed().timelineStart, 0);
    editor->addClip(mediaSource(MediaKind::image, 2), std::nullopt, INFINITY);
    EXPECT_EQ(placed().timelineStart, 0);
    editor->addClip(mediaSource(MediaKind::image, 2), std::nullopt, -5);
    EXPECT_EQ(placed().timelineStart, 0);

    const auto steps = editor->undoStack().size();
    // Exactly two log lines are expected, one for each refused add below; neither refusal pushes
    // an undo step.
    platform::LogCapture log;
    editor->addClip(mediaSource(MediaKind::video, std::nan("")), std::nullopt, 1);
    editor->addClip(mediaSource(MediaKind::video, INFINITY), std::nullopt, 1);
    EXPECT_EQ(editor->undoStack().size(), steps) << "refused before any undo step";
    EXPECT_EQ(log.lines().size(), 2u);
    // Checks every clip in every row, so a refused item cannot have left a non-finite start or
    // duration behind.
    for (const auto& r : editor->tracks.get())
        for (const auto& c : r.clips) EXPECT_TRUE(std::isfinite(c.timelineStart) && std::isfinite(c.duration));
}

}  // namespace
}  // namespace brim::editor::testing
