/*
 * Tests the editor view model's state outside of editing: its start-up defaults, the settings it
 * reads and writes, autosave timing, player control (play, seek, scrub, frame steps), preview
 * rebuilds, waveform extraction, media preview, and leaving a project whose save has failed. Each
 * test runs on the EditorTest fixture, where `editor`, `settings`, `scheduler`, `documents` and
 * `playback` are test doubles. Time moves only through scheduler.advance, so debounce delays are
 * checked to the hundredth of a second. `change` and `open` put content into the document, and
 * makeEditor() builds a fresh editor over whatever the settings hold at that moment.
 */
#include <cmath>
#include <deque>
#include <functional>

#include "EditorFixture.h"
#include "models/JsonWriter.h"
#include "platform/Log.h"
#include "platform/UserInterface.h"

namespace brim::editor::testing {
namespace {

using models::AspectRatio;
using models::Url;

// A fresh fixture editor must match the stated defaults, and the last check makes sure that
// reading the settings at construction writes nothing back.
TEST_F(EditorTest, FirstLaunchStartsFromTheDocumentedDefaults) {
    EXPECT_FALSE(editor->rippleEnabled.get());
    EXPECT_TRUE(editor->recentProjects.get().empty());
    EXPECT_EQ(editor->style.get(), models::CaptionStyle{});
    EXPECT_TRUE(editor->onHome.get());
    EXPECT_EQ(editor->projectName.get(), "Untitled");
    EXPECT_EQ(editor->pixelsPerSecond.get(), 60);
    EXPECT_EQ(editor->loudnessTargetLUFS.get(), -14);
    EXPECT_EQ(editor->aspect.get(), AspectRatio::vertical);
    EXPECT_EQ(editor->platform.get(), models::PlatformOverlay::none);
    EXPECT_EQ(editor->saveState.get(), EditorViewModel::SaveState::saved);
    EXPECT_EQ(editor->thumbnail.get(), models::ThumbnailSpec{});
    EXPECT_EQ(editor->clock.time.get(), 0);
    EXPECT_EQ(settings.writeCount(), 0) << "construction writes no setting";
}

// The settings are seeded before makeEditor(), so these values can only reach the new editor by
// being read from the settings.
TEST_F(EditorTest, ConstructionReadsRippleRecentProjectsAndTheDefaultStyleWithoutWritingThem) {
    models::CaptionStyle saved;
    saved.fontSize = 50;
    models::CaptionStyle::saveAsDefault(saved, settings);
    settings.setBoolean(platform::settings_keys::rippleEnabled, true);
    settings.setStringList(platform::settings_keys::recentProjects, {"/a/One.brimloft", "/b/Two.brimloft"});
    // The write count is taken after seeding, so any write made by construction would show up as a
    // difference at the end.
    const int writes = settings.writeCount();

    makeEditor();
    EXPECT_TRUE(editor->rippleEnabled.get());
    EXPECT_EQ(editor->style.get().fontSize, 50);
    ASSERT_EQ(editor->recentProjects.get().size(), 2u);
    EXPECT_EQ(editor->recentProjects.get()[0], Url::fromFilePath("/a/One.brimloft"));
    EXPECT_EQ(editor->recentProjects.get()[1], Url::fromFilePath("/b/Two.brimloft"));
    EXPECT_EQ(settings.writeCount(), writes);
    // Ripple read as on at start-up must not act on the document, or it would leave an undo entry.
    EXPECT_TRUE(editor->undoStack().empty()) << "ripple on at start-up closes no gaps";
}

// The lone byte \xE9 makes this path invalid UTF-8, so it cannot be stored as plain text and must
// still come back byte for byte.
TEST_F(EditorTest, RecentProjectsKeepPathsThatAreNotUtf8ByteForByte) {
    const Url latin1 = Url::fromFilePath(std::string("/p/caf\xE9 cut.brimloft"));
    const Url plain = Url::fromFilePath("/p/Plain.brimloft");
    editor->noteRecent(plain);
    // Noted last, so it is listed first: the newest recent project is at index 0.
    editor->noteRecent(latin1);
    const auto stored = settings.stringList(platform::settings_keys::recentProjects);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    // Only text a settings file keeps as it is; UTF-8 paths stay plain paths.
    EXPECT_TRUE(models::coding::isValidUtf8((*stored)[0])) << (*stored)[0];
    EXPECT_EQ((*stored)[1], "/p/Plain.brimloft");

    makeEditor();
    ASSERT_EQ(editor->recentProjects.get().size(), 2u);
    // The stored form is some UTF-8 text, but reading it back must give the exact original bytes
    // as a file path.
    EXPECT_EQ(editor->recentProjects.get()[0].filePath(), std::filesystem::path(std::string("/p/caf\xE9 cut.brimloft")));
    EXPECT_EQ(editor->recentProjects.get()[1], plain);
}

TEST_F(EditorTest, RecentProjectsOfTheWrongTypeReadAsEmpty) {
    // A string where a list is expected must give an empty list, not a failure.
    settings.setString(platform::settings_keys::recentProjects, "/not/a/list");
    makeEditor();
    EXPECT_TRUE(editor->recentProjects.get().empty());
}

// The style is assigned through the document, and the default is read back straight from the
// settings.
TEST_F(EditorTest, EveryStyleAssignmentBecomesTheDefaultCaptionStyle) {
    models::CaptionStyle style;
    style.uppercase = true;
    change([&](EditorDocument& d) { d.style = style; });
    EXPECT_TRUE(models::CaptionStyle::savedDefault(settings).uppercase);
}

TEST_F(EditorTest, AutosaveRunsOnce0Point6SecondsAfterABurstOfPublishedChanges) {
    open({});
    // The changes are 0.05 s apart, shorter than the delay, so each one restarts it. By the check
    // at 264, 1.04 s have passed since the first change, so a delay that did not restart would
    // already have saved.
    for (int i = 0; i < 10; ++i) {
        editor->pixelsPerSecond.set(60 + i);
        scheduler.advance(0.05);
    }
    scheduler.advance(0.54);  // 0.59 s after the last change
    EXPECT_EQ(documents.autosaves, 0);
    // This makes 0.61 s since the last change, just past 0.6 s, so exactly one save runs.
    scheduler.advance(0.02);
    EXPECT_EQ(documents.autosaves, 1);
    scheduler.advance(5);
    EXPECT_EQ(documents.autosaves, 1);
}

TEST_F(EditorTest, UnpublishedChangesAndThePlayheadStartNoAutosave) {
    open({row(TrackKind::video, {footage(0, 5)})});
    // The waveform cache, clipboard, flag and playhead are all touched. None of them is a
    // published document change, so 2 s later there is still no save.
    editor->waveformCache[Url::fromFilePath("/x.wav")] = std::make_shared<const std::vector<float>>(1, 0.5f);
    editor->clipboard.push_back({footage(0, 1), 0});
    editor->suppressAutosave = false;
    editor->clock.time.set(3);
    scheduler.advance(2);
    EXPECT_EQ(documents.autosaves, 0);
}

TEST_F(EditorTest, AutosaveIsSkippedOnTheHomeScreenWithoutAFileOrWhileSuppressed) {
    // Each of the three skipped cases is tried in turn, each followed by a full second, which is
    // longer than the 0.6 s delay.
    editor->pixelsPerSecond.set(80);  // on the home screen
    scheduler.advance(1);
    open({});
    editor->suppressAutosave = true;
    editor->pixelsPerSecond.set(90);
    scheduler.advance(1);
    editor->suppressAutosave = false;
    // With the project URL cleared, there is no file to save to.
    editor->currentProjectURL.set(std::nullopt);
    scheduler.advance(1);
    EXPECT_EQ(documents.autosaves, 0);
}

TEST_F(EditorTest, WithoutADocumentServiceAutosaveLogsOnceAndPretendsNothing) {
    editor->installDocumentService(nullptr);
    platform::LogCapture log;
    open({});
    // Two separate bursts, each given time to fire, still produce a single log line. The save
    // state must stay as it was and not claim an error or unsaved changes.
    editor->pixelsPerSecond.set(70);
    scheduler.advance(1);
    editor->pixelsPerSecond.set(71);
    scheduler.advance(1);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(editor->hasUnsavedChanges.get() == false && editor->saveState.get() == EditorViewModel::SaveState::saved);
}

TEST_F(EditorTest, HasContentCountsClipsCuesSegmentsAndOverlaysButNotMediaOrWords) {
    EXPECT_FALSE(editor->hasContent());
    // A row with no clips, a null media item and a transcript word must each leave the project
    // counted as empty.
    change([&](EditorDocument& d) { d.tracks = {row(TrackKind::video, {})}; });
    change([&](EditorDocument& d) { d.mediaItems = {nullptr}; });
    change([&](EditorDocument& d) { d.captionWords = {models::CaptionWord{}}; });
    EXPECT_FALSE(editor->hasContent());
    // Each kind of content is set alone and cleared before the next, so every check here shows
    // that one kind by itself counts.
    change([&](EditorDocument& d) { d.captions = {models::Caption{}}; });
    EXPECT_TRUE(editor->hasContent());
    change([&](EditorDocument& d) { d.captions = {}; });
    change([&](EditorDocument& d) { d.filters = {models::FilterClip{}}; });
    EXPECT_TRUE(editor->hasContent());
    change([&](EditorDocument& d) { d.filters = {}; });
    change([&](EditorDocument& d) { d.textOverlays = {models::TextOverlay{}}; });
    EXPECT_TRUE(editor->hasContent());
    change([&](EditorDocument& d) { d.textOverlays = {}; });
    change([&](EditorDocument& d) { d.tracks = {row(TrackKind::video, {footage(0, 1)})}; });
    EXPECT_TRUE(editor->hasContent());
}

TEST_F(EditorTest, LoudnessGainsAreLinearFactorsOfTheLevels) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    change([&](EditorDocument& d) { d.clipLevelDB = {{a, -6.0}, {b, 0.0}}; });
    // Decibels become amplitude factors: -6 dB gives 10^(-6/20), about 0.5012, and 0 dB gives
    // exactly 1.
    const auto gains = editor->loudnessGains();
    EXPECT_NEAR(gains.at(a), 0.5012f, 1e-4);
    EXPECT_EQ(gains.at(b), 1.0f);
}

TEST_F(EditorTest, GoHomeSavesDiscardsStopsAndUnloadsButKeepsTheProjectInMemory) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 4)})});
    // One undo entry is pushed before going home, so the size check at 354 shows that going home
    // keeps the history.
    editor->pushUndo("");
    editor->isPlaying.set(true);
    editor->selectedMediaID.set(Uuid::random());
    editor->previewMediaID.set(editor->selectedMediaID.get());
    int monitorRemoved = 0;
    // The test counts how often goHome calls the monitor-removal callback, which should be once.
    editor->mediaDeselectMonitor = [&] { ++monitorRemoved; };

    editor->goHome();
    EXPECT_EQ(documents.autosaves, 1);
    EXPECT_EQ(documents.discards, 1);
    EXPECT_FALSE(editor->selectedMediaID.get());
    EXPECT_FALSE(editor->previewMediaID.get());
    EXPECT_EQ(monitorRemoved, 1);
    EXPECT_FALSE(player.hasCurrentItem());
    EXPECT_FALSE(editor->isPlaying.get());
    EXPECT_TRUE(editor->onHome.get());
    EXPECT_EQ(editor->tracks.get().size(), 1u);
    EXPECT_EQ(editor->undoStack().size(), 1u);
}

TEST_F(EditorTest, PlayerObserverPausesAtTheEndAndFollowsThePlayersRate) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 10)})});

    // The rate is changed on the player directly, and the editor's observer must pick it up within
    // 0.1 s.
    player.playbackRate = 1;  // started elsewhere
    scheduler.advance(0.1);
    EXPECT_TRUE(editor->isPlaying.get());

    // With 9.99 s reached on a 10 s timeline, the observer pauses the player, yet it leaves the
    // playhead at 0.
    player.time = 9.99;
    scheduler.advance(0.1);
    EXPECT_EQ(player.playbackRate, 0);
    EXPECT_FALSE(editor->isPlaying.get());
    EXPECT_EQ(editor->clock.time.get(), 0) << "the observer never writes the playhead";
}

TEST_F(EditorTest, TheEndOfAnyPlayerItemPausesTheMainPlayer) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 10)})});
    editor->play();
    editor->playerItemDidPlayToEnd();
    EXPECT_EQ(player.playbackRate, 0);
    EXPECT_FALSE(editor->isPlaying.get());
}

TEST_F(EditorTest, SeekSetsThePlayheadClampedBeforeItReturns) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 10)})});
    struct Case {
        double asked, expected;
    };
    // The cases cover a time inside the timeline, one past its 10 s end (clamped to 10) and one
    // below 0 (clamped to 0). The player is sent the clamped value.
    for (const Case& c : {Case{4, 4}, Case{12, 10}, Case{-3, 0}}) {
        editor->seek(c.asked);
        EXPECT_EQ(editor->clock.time.get(), c.expected) << c.asked;
        EXPECT_EQ(player.seeks.back(), c.expected);
    }
    editor->seek(std::nan(""));
    editor->seek(INFINITY);
    EXPECT_EQ(editor->clock.time.get(), 0) << "a time that is not finite is ignored";
    // The last case already left the playhead at 0, so it is the seek count staying at 3 that
    // shows NaN and infinity reached no player.
    EXPECT_EQ(player.seeks.size(), 3u);
}

TEST_F(EditorTest, SeekCompletionClearsBusyAndIssuesThePendingTarget) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 10)})});
    editor->seek(2);
    EXPECT_TRUE(editor->seekBusy);
    // The pending target is set by hand while seek(2) is in flight.
    editor->pendingSeek = 5;
    // The completion is moved out before it is called, because calling it issues the seek to 5,
    // which stores its own completion in player.pendingCompletion.
    auto completion = std::move(player.pendingCompletion);
    completion();
    EXPECT_EQ(player.seeks.back(), 5);
    EXPECT_FALSE(editor->pendingSeek);
    // This completes the seek to 5. With nothing left pending, the busy flag clears.
    player.pendingCompletion();
    EXPECT_FALSE(editor->seekBusy);
}

TEST_F(EditorTest, ScrubsDuringASeekCoalesceIntoOneTolerantSeekToTheLastTarget) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 10)})});
    editor->scrub(1);
    ASSERT_EQ(player.tolerantSeeks, std::vector<double>{1});
    // Ten scrubs, to 1.5 through 6, arrive while the first seek is in flight. The playhead follows
    // them, ending at 1 + 0.5 * 10 = 6, but only the last target is kept.
    for (int i = 1; i <= 10; ++i) editor->scrub(1 + 0.5 * i);
    EXPECT_EQ(player.seeks.size(), 1u) << "one seek in flight at a time";
    EXPECT_EQ(editor->clock.time.get(), 6) << "the playhead follows every scrub at once";
    auto completion = std::move(player.pendingCompletion);
    completion();
    EXPECT_EQ(player.seeks, (std::vector<double>{1, 6}));
    EXPECT_EQ(player.tolerantSeeks, (std::vector<double>{1, 6}));
    // This completion has no waiting target, so no third seek is made.
    player.pendingCompletion();
    EXPECT_FALSE(editor->seekBusy);
    EXPECT_EQ(player.seeks.size(), 2u);

    // An exact seek made while a scrub target waits is the newer request:
    // the target is dropped, so the player ends where the playhead is.
    editor->scrub(2);
    editor->scrub(3);
    // The exact seek goes to the player at once, even though the tolerant seek to 2 is still in
    // flight, and it drops the waiting scrub target 3.
    editor->seek(8);
    EXPECT_EQ(player.seeks.back(), 8);
    EXPECT_EQ(player.tolerantSeeks.back(), 2);
    EXPECT_FALSE(editor->pendingSeek);
    const auto sought = player.seeks.size();
    player.pendingCompletion();
    EXPECT_EQ(player.seeks.size(), sought) << "nothing sought after the exact seek";
    EXPECT_EQ(player.seeks.back(), 8);
    EXPECT_EQ(editor->clock.time.get(), 8);
    EXPECT_EQ(editor->scrubTolerance, 0.04);

    editor->scrub(-5);
    EXPECT_EQ(editor->clock.time.get(), 0) << "clamped like seek";
}

TEST_F(EditorTest, WithoutAPlayerItemOnlyThePlayheadMoves) {
    FakePlayer player;
    // The player is told it has no current item.
    player.item = false;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 10)})});
    editor->seek(3);
    EXPECT_EQ(editor->clock.time.get(), 3);
    EXPECT_TRUE(player.seeks.empty());
    EXPECT_FALSE(editor->seekBusy);
}

TEST_F(EditorTest, PlayStartsFromZeroAtTheEndAndDoesNothingOnAnEmptyTimeline) {
    FakePlayer player;
    editor->installPlayer(&player);
    // The timeline is empty, so play must neither call the player nor set isPlaying.
    editor->play();
    EXPECT_EQ(player.plays, 0);
    EXPECT_FALSE(editor->isPlaying.get());

    open({row(TrackKind::video, {footage(0, 10)})});
    editor->seek(9.99);
    // At 9.99 s of 10, togglePlay rewinds to 0 before playing.
    editor->togglePlay();
    EXPECT_EQ(editor->clock.time.get(), 0);
    EXPECT_EQ(player.plays, 1);
    EXPECT_TRUE(editor->isPlaying.get());
    editor->togglePlay();
    EXPECT_FALSE(editor->isPlaying.get());
    EXPECT_EQ(player.playbackRate, 0);
}

TEST_F(EditorTest, PlayWithoutAPlayerDoesNotClaimToPlay) {
    open({row(TrackKind::video, {footage(0, 10)})});
    platform::LogCapture log;
    // No player is installed. Play must log one line and leave isPlaying false.
    editor->play();
    EXPECT_FALSE(editor->isPlaying.get());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(EditorTest, StepFramePausesAndMovesByThirtiethsWithinTheTimeline) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 10)})});
    editor->seek(1);
    editor->play();
    editor->stepFrame(-1);
    EXPECT_FALSE(editor->isPlaying.get());
    // One frame back from 1 s is 1 - 1/30, about 0.9667. Stepping the frame also pauses playback.
    EXPECT_DOUBLE_EQ(editor->clock.time.get(), 1 - 1.0 / 30);
    editor->seek(0);
    editor->stepFrame(-1);
    EXPECT_EQ(editor->clock.time.get(), 0);
    // Three frames from 0 is 3/30. This is compared with DOUBLE_EQ because the computed value need
    // not equal 0.1 exactly.
    editor->stepFrame(3);
    EXPECT_DOUBLE_EQ(editor->clock.time.get(), 0.1);
}

TEST_F(EditorTest, RebuildRequestsAreDebouncedAndEachInvalidatesStills) {
    open({});
    const int revision = editor->stillRevision;
    // Five requests come 0.05 s apart. Each one bumps stillRevision at once, but the rebuild waits
    // for the requests to stop.
    for (int i = 0; i < 5; ++i) {
        editor->scheduleRebuild();
        scheduler.advance(0.05);
    }
    EXPECT_EQ(editor->stillRevision, revision + 5);
    EXPECT_EQ(playback.rebuilds, 0);
    scheduler.advance(0.08);  // 0.13 s after the last request
    EXPECT_EQ(playback.rebuilds, 1);
    EXPECT_EQ(playback.meterRefreshes, 0);
    // The stages follow one another: the meter refresh comes after the rebuild, and the retime
    // check after that. Each runs once per burst.
    scheduler.advance(0.3);
    EXPECT_EQ(playback.meterRefreshes, 1);
    EXPECT_EQ(playback.retimeChecks, 0);
    scheduler.advance(0.2);
    EXPECT_EQ(playback.retimeChecks, 1);
    scheduler.advance(5);
    EXPECT_EQ(playback.rebuilds, 1);
}

TEST_F(EditorTest, WithoutAPlaybackServiceARebuildIsLoggedNotPretended) {
    editor->installPlaybackService(nullptr);
    platform::LogCapture log;
    editor->scheduleRebuild();
    scheduler.advance(1);
    // Two skipped rebuilds still give only three lines in all, so the second rebuild adds nothing
    // to the log.
    editor->scheduleRebuild();
    scheduler.advance(1);
    EXPECT_EQ(log.lines().size(), 3u) << "one line each for rebuild, meter and retime check";
    EXPECT_TRUE(log.contains("preview rebuild skipped"));
}

TEST_F(EditorTest, EnsureWaveformExtractsOncePerFileAndStoresOnlyAResult) {
    FakeWaveforms waveforms;
    editor->installWaveformSource(&waveforms);
    const auto a = Url::fromFilePath("/a.wav"), b = Url::fromFilePath("/b.wav");
    editor->ensureWaveform(a);
    // The second request for the same file, made while the first is in flight, must not start
    // another extraction.
    editor->ensureWaveform(a);
    ASSERT_EQ(waveforms.requests.size(), 1u);
    EXPECT_TRUE(editor->waveformsInFlight.contains(a));

    int published = 0;
    auto s = editor->objectWillChange.connect([&] { ++published; });
    // The stored callback of the first request is run, standing in for extraction finishing.
    waveforms.requests[0].second({0.1f, 0.9f});
    EXPECT_EQ(*editor->waveformCache.at(a), (std::vector<float>{0.1f, 0.9f}));
    EXPECT_FALSE(editor->waveformsInFlight.contains(a));
    EXPECT_EQ(published, 1);
    editor->ensureWaveform(a);
    EXPECT_EQ(waveforms.requests.size(), 1u) << "cached";

    editor->ensureWaveform(b);
    // An empty result is not cached, and the file is no longer counted as in flight.
    waveforms.requests[1].second({});
    EXPECT_FALSE(editor->waveformCache.contains(b));
    EXPECT_FALSE(editor->waveformsInFlight.contains(b));
}

TEST_F(EditorTest, MediaPreviewTogglesForTheSelectedItem) {
    FakePlayer player;
    editor->installPlayer(&player);
    // Nothing is selected, so toggling opens no preview.
    editor->toggleMediaPreview();
    EXPECT_FALSE(editor->previewMediaID.get());

    const Uuid item = Uuid::random();
    editor->selectedMediaID.set(item);
    editor->isPlaying.set(true);
    // Opening a preview pauses playback with exactly one pause call to the player.
    editor->toggleMediaPreview();
    EXPECT_EQ(editor->previewMediaID.get(), item);
    EXPECT_FALSE(editor->isPlaying.get());
    EXPECT_EQ(player.pauses, 1);

    // Closing the preview also clears the media selection.
    editor->toggleMediaPreview();
    EXPECT_FALSE(editor->previewMediaID.get());
    EXPECT_FALSE(editor->selectedMediaID.get());
}

// shared() must return the same object on every call.
TEST_F(EditorTest, SharedIsOneInstance) { EXPECT_EQ(&EditorViewModel::shared(), &EditorViewModel::shared()); }

// A demonstration's change never reaches the file: not by the autosave, not
// by a flush, not by going home.
TEST_F(EditorTest, ADemonstrationChangeIsNotWrittenByAFlushOrGoingHome) {
    open({row(TrackKind::video, {footage(0, 5)})});
    // Both flags are set, and then every path that could write is tried: the autosave delay, an
    // explicit flush and going home.
    editor->suppressAutosave = true;
    editor->demonstrationUnsaved = true;
    editor->pixelsPerSecond.set(90);
    scheduler.advance(1);
    editor->flushSaveNow();
    editor->goHome();
    EXPECT_EQ(documents.autosaves, 0);
}

// Answers warnings from a script, letting the world change before each
// answer; records what was asked.
class LeavingDialogs final : public platform::UserInterfacePort {
public:
    // Answers are used from the front, one per warning. Once the script runs out, warn returns 2.
    std::deque<int> answers;
    // This runs after the warning is recorded and before its answer is given, so a case can change
    // the world between question and answer.
    std::function<void()> beforeAnswering;
    std::vector<std::pair<std::string, std::vector<std::string>>> warnings;  // title, buttons

    int alert(const std::string&, const std::string&, const std::vector<std::string>&) override {
        ADD_FAILURE() << "losing changes is asked as a warning";
        // Index 2 is Cancel in the button lists checked at 663, so a stray alert never agrees to
        // lose changes.
        return 2;
    }
    int warn(const std::string& title, const std::string&, const std::vector<std::string>& buttons) override {
        warnings.emplace_back(title, buttons);
        if (beforeAnswering) beforeAnswering();
        if (answers.empty()) return 2;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Every file panel answers as if cancelled, so no case opens or saves through a panel.
    std::optional<std::filesystem::path> chooseFileToOpen(const platform::FilePanel&) override { return {}; }
    std::vector<std::filesystem::path> chooseFilesToOpen(const platform::FilePanel&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToSave(const platform::FilePanel&) override { return {}; }
    std::optional<std::filesystem::path> chooseFolder(const std::string&) override { return {}; }
};

// Opening another project or making a new one while the open project's
// changes cannot be written: the save is tried once more, then the user
// chooses; only the choice to go on without saving loses the changes.
TEST_F(EditorTest, LeavingAProjectWhoseSaveFailedAsksAndOnlyTheUsersChoiceLosesTheChanges) {
    using Leaving = EditorViewModel::Leaving;
    // Each case gives the scripted answers, whether the save failure is removed during the first
    // question, whether the editor should leave the project, and how many warnings are expected.
    const struct {
        const char* name;
        Leaving leaving;
        std::vector<int> answers;  // Try Again, go on without saving, Cancel
        bool fixedAfterFirstQuestion;
        bool left;
        std::size_t questions;
    } cases[] = {
        {"open, cancel", Leaving::open, {2}, false, false, 1},
        {"open without saving", Leaving::open, {1}, false, true, 1},
        {"open, try again once the disk has room", Leaving::open, {0}, true, true, 1},
        {"new, try again, still failing, cancel", Leaving::create, {0, 2}, false, false, 2},
        {"new without saving", Leaving::create, {1}, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh editor for each case keeps one case's failed save and answers from reaching the
        // next.
        makeEditor();
        LeavingDialogs dialogs;
        editor->setDialogs(&dialogs);
        open({row(TrackKind::video, {footage(0, 5)})});
        // The name is set while saves still work, and the warning title quotes it.
        change([](EditorDocument& d) { d.projectName = "Trip"; });
        documents.failure = "The disk is full";
        change([](EditorDocument& d) { d.loudnessTargetLUFS = -20; });
        // This second edit is made after the failure is set, and one second lets its autosave
        // fail, leaving the save state at error.
        scheduler.advance(1);
        ASSERT_EQ(editor->saveState.get(), EditorViewModel::SaveState::error);
        // From here, only the save attempts made by leaving are counted.
        const auto before = documents.autosaves;
        dialogs.answers.assign(c.answers.begin(), c.answers.end());
        // Clearing the failure before the first answer means that answering Try Again (0)
        // succeeds.
        if (c.fixedAfterFirstQuestion) dialogs.beforeAnswering = [&] { documents.failure.reset(); };

        OpenedProject other;
        other.project.name = "Other";
        // The prepared project is what the document service returns if the editor does go on to
        // open or create.
        documents.nextOpen = other;
        if (c.leaving == Leaving::open) editor->openProject(Url::fromFilePath("/projects/Other/o.brimloft"));
        else editor->newProject();

        ASSERT_EQ(dialogs.warnings.size(), c.questions);
        EXPECT_EQ(dialogs.warnings[0].first, "\u201cTrip\u201d could not be saved");
        const std::vector<std::string> buttons = {
            "Try Again", c.leaving == Leaving::open ? "Open Without Saving" : "Continue Without Saving", "Cancel"};
        EXPECT_EQ(dialogs.warnings[0].second, buttons);
        // One try before each question, one after a Try Again that worked,
        // and a new project's own first save.
        const int newProjectsSave = c.leaving == Leaving::create && c.left ? 1 : 0;
        // For example, "new, try again, still failing, cancel" is 2 + 0 + 0 = 2 tries, and "open,
        // try again once the disk has room" is 1 + 1 + 0 = 2.
        EXPECT_EQ(documents.autosaves - before,
                  static_cast<int>(c.questions) + (c.fixedAfterFirstQuestion ? 1 : 0) + newProjectsSave);
        // The editor stayed if its URL is still the path of the project open() loaded, and not
        // that of Other.
        const bool stayed = editor->currentProjectURL.get() == Url::fromFilePath("/projects/P/p.brimloft");
        EXPECT_EQ(stayed, !c.left);
        if (!c.left) {
            EXPECT_EQ(editor->loudnessTargetLUFS.get(), -20);  // the edit is still there to save
            EXPECT_EQ(editor->saveState.get(), EditorViewModel::SaveState::error);
        }
        if (c.fixedAfterFirstQuestion) {
            ASSERT_FALSE(documents.saved.empty());
            // The save that worked after Try Again must have written the -20 edit that had failed
            // before.
            EXPECT_EQ(documents.saved.back().project.loudnessTargetLUFS, -20);
        }
        // The prepared project is cleared so that the next case does not start with this case's
        // one.
        documents.nextOpen.reset();
    }
}

}  // namespace
}  // namespace brim::editor::testing
