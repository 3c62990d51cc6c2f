// The service behind the editor: one rebuild per burst of edits, the player
// item replaced, sought and resumed, stale builds dropped, the live mix swap
// and the meter forward.
#include "PlaybackFixture.h"

#include "editor/EditorFixture.h"

#include "models/Caption.h"
#include "models/TextOverlay.h"
#include "platform/Log.h"

namespace brim::playback::testing {
namespace {

// Drives the playback engine through the fixture's headless editor. Edits made with change() go
// through the editor, and the virtual main thread is advanced past the 120 ms quiet period so that
// one rebuild runs. holdNextBuild keeps a build on its worker, so its completion can race a newer
// request or a project being opened. Assertions read the engine's previewRevision, the fake
// player's items, seeks and rate, and the fake factory's build count. Several tests check what
// must never reach the player: an item for a timeline without clips, a stale build, and a rebuild
// for a mute or volume change.
TEST_F(PlaybackTest, FiveEditsThirtyMillisecondsApartGiveOneRebuildAHundredAndTwentyAfterTheLast) {
    open({row(TrackKind::video, {footage(0, 10)})});
    // Baselines are taken after open() has let the first rebuild land, so every later count is a
    // change caused only by the edits below.
    const int builds = compositions.builds;
    const int revision = engine->previewRevision.get();
    const int stills = editor->stillRevision;
    // Each pass sets the duration to 10 + i and then moves 30 ms, so the edits land at 0, 30, 60,
    // 90 and 120 ms and the clock stands at 150 ms after the loop.
    for (int i = 0; i < 5; ++i) {
        change([&](editor::EditorDocument& d) { d.tracks[0].clips[0].duration = 10 + i; });
        mainThread.advance(0.03);
    }
    // This moves the clock to 239 ms, which is 119 ms after the last edit; runPending runs only
    // work already due, and no build may be among it.
    mainThread.advance(0.119 - 0.03);
    mainThread.runPending();
    EXPECT_EQ(compositions.builds, builds) << "nothing before 120 ms after the last edit";
    // Two more milliseconds reach 121 ms after the last edit, so exactly one build starts, and it
    // lands only once the main thread runs its completion.
    mainThread.advance(0.002);
    ASSERT_TRUE(mainThread.runUntil([&] { return engine->previewRevision.get() > revision; }));
    EXPECT_EQ(compositions.builds, builds + 1);
    EXPECT_EQ(engine->previewRevision.get(), revision + 1);
    // Each edit bumps the still revision at once, so five edits add five while giving a single
    // rebuild.
    EXPECT_EQ(editor->stillRevision, stills + 5);
    ASSERT_TRUE(player.currentItem());
    // The one build saw only the last edit, where i was 4: 10 + 4 = 14.
    EXPECT_EQ(player.currentItem()->duration, 14);
}

TEST_F(PlaybackTest, ATimelineWithoutClipsLeavesThePlayerWithoutAnItemEvenWhenCaptionsGiveItLength) {
    open({row(TrackKind::video, {footage(0, 10)})});
    ASSERT_TRUE(player.currentItem());
    const int revision = engine->previewRevision.get();
    // With every track removed and a caption from 0 to 20 added, the editor has a 20 s timeline
    // but no clip for the player to show.
    change([&](editor::EditorDocument& d) {
        d.tracks = {};
        models::Caption cue;
        cue.start = 0;
        cue.end = 20;
        d.captions = {cue};
    });
    EXPECT_EQ(editor->duration.get(), 20);
    mainThread.advance(0.2);
    ASSERT_TRUE(mainThread.runUntil([&] { return engine->previewRevision.get() > revision; }));
    // The rebuild still lands and bumps the revision once, but it leaves the player with no item
    // at all.
    EXPECT_FALSE(player.currentItem());
    EXPECT_EQ(engine->previewRevision.get(), revision + 1);
    const auto seeks = player.seeks.size();
    editor->seek(4);
    EXPECT_EQ(player.seeks.size(), seeks) << "no seek without an item";
}

TEST_F(PlaybackTest, ARebuildWhilePlayingResumesAtTheSmallerOfThePlayheadAndTheNewDuration) {
    // Each case gives the playhead before the edit, the clip's new length, the time the rebuild
    // must seek to, and whether playback is still running afterwards.
    struct Case {
        double playhead, newLength, expected;
        bool resumes;
    };
    // Shortened under the playhead, the playhead lands on the end, where
    // the editor's observer stops playback before the rebuild notes it.
    for (const Case& c : {Case{3, 12, 3, true}, Case{8, 5, 5, false}}) {
        SCOPED_TRACE(c.playhead);
        open({row(TrackKind::video, {footage(0, 10)})});
        editor->seek(c.playhead);
        // completeSeek finishes one pending seek and reports whether there was one; the empty loop
        // drains them all, so the last recorded seek is the rebuild's.
        while (player.completeSeek()) {
        }
        editor->play();
        ASSERT_TRUE(editor->isPlaying.get());
        const int revision = engine->previewRevision.get();
        change([&](editor::EditorDocument& d) { d.tracks[0].clips[0].duration = c.newLength; });
        mainThread.advance(0.121);
        ASSERT_TRUE(mainThread.runUntil([&] { return engine->previewRevision.get() > revision; }));
        // The rebuild seeks to the smaller of playhead and new length: min(3, 12) = 3 in the first
        // case, min(8, 5) = 5 in the second.
        EXPECT_EQ(player.currentItem()->duration, c.newLength);
        EXPECT_EQ(player.seeks.back().time, c.expected);
        EXPECT_EQ(player.seeks.back().before, 0) << "exact";
        EXPECT_EQ(player.rate(), c.resumes ? 1 : 0);
        EXPECT_EQ(editor->clock.time.get(), c.expected);
        // Pausing and draining the seeks leaves nothing in flight to spill into the next case's
        // open().
        editor->pause();
        while (player.completeSeek()) {
        }
    }
}

TEST_F(PlaybackTest, ABuildThatFinishesAfterANewerRequestIsDropped) {
    open({row(TrackKind::video, {footage(0, 10)})});
    // first is the number the held build will get, because the factory counts builds as they
    // start; the newer request's build is first + 1.
    const int first = compositions.builds + 1;
    brim::testing::Signal release, started;
    holdNextBuild(started, release);
    const int revision = engine->previewRevision.get();
    change([&](editor::EditorDocument& d) { d.tracks[0].clips[0].duration = 4; });
    mainThread.advance(0.121);
    // The older build is now blocked inside the factory, so the second edit is made while it is
    // still in flight.
    ASSERT_TRUE(started.wait());
    change([&](editor::EditorDocument& d) { d.tracks[0].clips[0].duration = 6; });
    mainThread.advance(0.121);
    // The newer build is not held and lands first; its 6 s item is what the player must keep.
    ASSERT_TRUE(mainThread.runUntil([&] { return engine->previewRevision.get() > revision; }));
    EXPECT_EQ(player.currentItem()->duration, 6);
    const auto items = player.items.size();
    release.set();
    // The older build ends now; nothing more reaches the player.
    ASSERT_TRUE(mainThread.runUntil([&] { return compositions.builds == first + 1; }));
    engine.reset();  // drains: the older build's completion has run or is dropped
    mainThread.runPending();
    EXPECT_EQ(player.items.size(), items);
    EXPECT_EQ(player.currentItem()->duration, 6);
    EXPECT_EQ(engine, nullptr);
    // A new engine is made and installed so that the editor has a live playback service for
    // TearDown, as SetUp arranged it.
    engine = std::make_unique<PlaybackEngine>(mainThread, player, hostFor(*editor), &compositions);
    editor->installPlaybackService(engine.get());
}

// Opening a project empties the player at once (the canvas's empty look
// until the opened project's first frame), and a build of the document
// before that ends meanwhile never reaches the player: neither one of
// another project nor one of the same project opened again (its playhead
// back at the start, its document as read).
TEST_F(PlaybackTest, AnOpenedProjectShowsNothingOfTheDocumentBefore) {
    // The same steps run for a different project and for the same project id opened again, and
    // both passes must drop the stale build.
    for (const bool sameProject : {false, true}) {
        SCOPED_TRACE(sameProject ? "the same project opened again" : "another project");
        editor::testing::FakeDocuments documents;
        editor->installDocumentService(&documents);
        // A random current id lets the same-project pass give the opened project exactly this id.
        editor->currentProjectID = models::Uuid::random();
        open({row(TrackKind::video, {footage(0, 10)})});
        editor->seek(5);
        while (player.completeSeek()) {
        }
        brim::testing::Signal release, started;
        holdNextBuild(started, release);
        // This edit's build is held on the worker, so it is still running when the project is
        // opened.
        change([&](editor::EditorDocument& d) { d.tracks[0].clips[0].duration = 6; });
        mainThread.advance(0.121);
        ASSERT_TRUE(started.wait());

        editor::OpenedProject opened;
        opened.project.name = "Other";
        if (sameProject) opened.project.id = *editor->currentProjectID;
        models::Track other = row(TrackKind::video, {footage(0, 7, "other")});
        opened.project.tracks = {other};
        // The opened project's clip lasts 7 s and its url map resolves its media, so its own
        // rebuild can be told apart from the held 6 s build.
        opened.urlMap = {{"/media/other.mov", models::Url::fromFilePath("/media/other.mov")}};
        documents.nextOpen = opened;
        editor->openProject(models::Url::fromFilePath("/projects/Other/o.brimloft"));
        EXPECT_FALSE(player.currentItem()) << "the picture of the project before is gone";
        EXPECT_FALSE(player.latestFrame());
        EXPECT_EQ(editor->clock.time.get(), 0);

        // The edit's build ends before the opened project's rebuild is asked for.
        const std::size_t posts = mainThread.posts();
        release.set();
        ASSERT_TRUE(mainThread.waitForPosts(posts + 1));
        mainThread.runPending();
        EXPECT_FALSE(player.currentItem()) << "a build of the document before is dropped";
        EXPECT_EQ(editor->clock.time.get(), 0);

        const int revision = engine->previewRevision.get();
        mainThread.advance(0.121);
        ASSERT_TRUE(mainThread.runUntil([&] { return engine->previewRevision.get() > revision; }));
        ASSERT_TRUE(player.currentItem());
        EXPECT_EQ(player.currentItem()->duration, 7);
        // The opened project's item starts at 0, where opening put the playhead.
        EXPECT_EQ(player.seeks.back().time, 0);
        while (player.completeSeek()) {
        }
        editor->installDocumentService(nullptr);
    }
}

// A rebuild that lands while the playhead is dragged (one scrub seek in
// flight on the item before, the latest target waiting for it) seeks the
// new item to the playhead; that seek is newer than the waiting target, so
// the player ends where the playhead stands, not at the target.
TEST_F(PlaybackTest, ARebuildLandingDuringADragLeavesThePlayerAtThePlayhead) {
    open({row(TrackKind::video, {footage(0, 10)})});
    editor->seek(2);
    while (player.completeSeek()) {
    }
    brim::testing::Signal release, started;
    holdNextBuild(started, release);
    const int revision = engine->previewRevision.get();
    change([&](editor::EditorDocument& d) { d.tracks[0].clips[0].duration = 9; });
    mainThread.advance(0.121);
    ASSERT_TRUE(started.wait());
    // Two scrubs while the 9 s build is held: the first starts a seek on the old item and the
    // second waits behind it, as the in-flight count of 1 shows.
    editor->scrub(3);
    editor->scrub(4);
    ASSERT_EQ(player.seeksInFlight(), 1u);
    release.set();
    ASSERT_TRUE(mainThread.runUntil([&] { return engine->previewRevision.get() > revision; }));
    // Finishing every seek, the waiting scrub target included, must leave the player at the
    // playhead, because the rebuild's seek is the newer one.
    while (player.completeSeek()) {
    }
    EXPECT_EQ(player.currentItem()->duration, 9);
    EXPECT_EQ(player.currentTime(), editor->clock.time.get());
    EXPECT_EQ(player.seeks.back().time, editor->clock.time.get());
    EXPECT_FALSE(editor->seekBusy);
}

TEST_F(PlaybackTest, RowMuteAndVolumeSwapTheMixOfThePlayingItemWithoutARebuild) {
    // Both rows hold a clip with sound, so the fake recipe and the mix each get two inputs.
    open({row(TrackKind::video, {footage(0, 10)}), row(TrackKind::audio, {[] {
                                                            auto c = footage(0, 10, "song");
                                                            c.kind = TrackKind::audio;
                                                            return c;
                                                        }()})});
    const int builds = compositions.builds;
    const auto audioRow = editor->tracks.get()[1].id;
    editor->toggleTrackMute(audioRow);
    ASSERT_EQ(player.setAudioMixCalls, 1);
    ASSERT_TRUE(player.lastMix);
    ASSERT_EQ(player.lastMix->inputs.size(), 2u);
    // valueAt(5) reads each input halfway through the 10 s clips: 1 for the video row and 0 for
    // the muted audio row.
    EXPECT_EQ(player.lastMix->inputs[0].volume.valueAt(5), 1);
    EXPECT_EQ(player.lastMix->inputs[1].volume.valueAt(5), 0) << "the muted row";
    editor->toggleTrackMute(audioRow);
    editor->setTrackVolume(audioRow, 0.5f);
    EXPECT_FLOAT_EQ(player.lastMix->inputs[1].volume.valueAt(5), 0.5f);
    // A full second is past the rebuild delay, so any rebuild these calls had asked for would have
    // run by now.
    mainThread.advance(1);
    mainThread.runPending();
    EXPECT_EQ(compositions.builds, builds) << "mute and volume rebuild nothing";
    // The engine's recipe keeps the row gain computed at build time, 1, because swapping the mix
    // does not rebuild it.
    EXPECT_EQ(engine->lastAudioRecipe()[1].trackVolume, 1) << "the recipe stays the build's";
}

TEST_F(PlaybackTest, TheMeterRefreshGoesToWhatWasInstalledAndIsLoggedOnceWithoutIt) {
    open({row(TrackKind::video, {footage(0, 10)})});
    platform::LogCapture log;
    // No refresh callback is installed yet, so both calls are skipped and only the first one logs.
    engine->refreshLoudnessMeter(editor->document());
    engine->refreshLoudnessMeter(editor->document());
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("loudness meter refresh skipped"));
    std::vector<double> seen;
    engine->setLoudnessMeterRefresh([&](const models::Document& d) { seen.push_back(d.tracks[0].clips[0].duration); });
    change([&](editor::EditorDocument& d) { d.tracks[0].clips[0].duration = 7; });
    // Half a second is past the rebuild delay; the callback has run once, with the edited 7 s.
    mainThread.advance(0.5);
    ASSERT_EQ(seen, std::vector<double>{7});
}

TEST_F(PlaybackTest, TheFullCompositionLastsToTheLastTextAndLeavesThePlayerAlone) {
    open({row(TrackKind::video, {footage(0, 10)})});
    models::TextOverlay text;
    text.start = 0;
    text.end = 20;
    change([&](editor::EditorDocument& d) { d.textOverlays = {text}; });
    const auto items = player.items.size();
    PlayerItem full, played;
    // The fake factory's duration is the request's minimum duration whenever there is a clip, so
    // both expected 20s show that the minimum asked for reaches the text's end.
    engine->buildComposition(editor->document(), {}, [&](PlayerItem item) { full = item; });
    engine->playerComposition(editor->document(), [&](PlayerItem item) { played = item; });
    ASSERT_TRUE(mainThread.runUntil([&] { return full && played; }));
    EXPECT_EQ(full->duration, 20);
    EXPECT_EQ(played->duration, 20) << "the player's lasts the timeline, which counts the text";
    // Neither call gives its item to the player.
    EXPECT_EQ(player.items.size(), items);
}

}  // namespace
}  // namespace brim::playback::testing
