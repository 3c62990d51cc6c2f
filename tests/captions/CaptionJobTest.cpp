// The caption generation from the editor's button to its undo step, with the
// real job (composition, WAV, engine run) against the stand-in engine.
#include "CaptionMedia.h"
#include "FakeEngine.h"
#include "captions/WhisperCaptions.h"
#include "editor/EditorViewModel.h"
#include "models/ProjectFile.h"
#include "platform/Settings.h"
#include "support/Sync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace brim::captions {
namespace {

using editor::EditorDocument;
using editor::EditorViewModel;
using testing::CaptionMedia;
using testing::engineJSON;
using testing::FakeEngine;

class CaptionJobTest : public ::testing::Test {
protected:
    brim::testing::WatchedScheduler scheduler;
    platform::InMemorySettings settings;
    FakeEngine engine;
    // The only search folder given to the captions service is the fake engine's root, so the job
    // runs that engine.
    WhisperCaptions captions{scheduler, [this] { return std::vector<std::filesystem::path>{engine.root()}; }};
    std::unique_ptr<EditorViewModel> editor;
    std::vector<std::string> statuses;
    std::optional<editor::Subscription> statusWatch;

    // Media are created first because that also sets the standard folders. The service is
    // installed before the status subscription, and `statuses` then records every status in order.
    void SetUp() override {
        CaptionMedia::get();
        editor = std::make_unique<EditorViewModel>(editor::EditorEnvironment{scheduler, settings});
        editor->installTranscriptionService(&captions);
        statusWatch.emplace(editor->transcriptionStatus.subscribe([this](const std::string& s) { statuses.push_back(s); }));
        openProject({testing::soundClip(CaptionMedia::get().tone, 0, 2.0)});
        engine.expectProductArguments();
    }
    void TearDown() override {
        // The subscription is released first. Then drain stops any job still running, such as one
        // with a hung engine.
        statusWatch.reset();
        captions.drain();
    }

    // Opens a project of one audio row with these clips, as opening does.
    void openProject(std::vector<models::Clip> clips) {
        // The project always carries one old caption, the word "old" from 0 to 0.5 s. Tests can
        // then tell whether captions were replaced or left alone.
        editor->onHome.set(false);
        editor->currentProjectURL.set(models::Url::fromFilePath("/projects/P/p.brimloft"));
        EditorDocument d;
        d.tracks = {testing::rowOf(models::TrackKind::audio, std::move(clips))};
        models::Caption old;
        old.words = {models::CaptionWord{models::Uuid::random(), "old", 0, 0.5}};
        old.end = 0.5;
        d.captions = {old};
        d.captionWords = {old.words[0]};
        editor->replaceDocument(std::move(d));
    }

    // Lets the job end and its posted results run.
    void finishJob() {
        // waitUntilIdle blocks until the background job ends. runPending then runs the results it
        // posted to the scheduler; without that step the editor would never apply them.
        captions.waitUntilIdle();
        scheduler.runPending();
    }

    // Polls every 5 ms until the engine has started or kHangLimit passes, and fails if it never
    // started.
    void waitForEngineStart() {
        const auto limit = std::chrono::steady_clock::now() + brim::testing::kHangLimit;
        while (!engine.started() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(engine.started());
    }
};

TEST_F(CaptionJobTest, SuccessReplacesWordsAndCuesAsOneUndoStep) {
    // Tokens arrive out of order and with leading spaces (" world" at 1200 before " Hello" at
    // 500). The test expects them trimmed and sorted by start.
    engine.writeJSON(engineJSON({{{" world", 1200, 1500}, {" Hello", 500, 900}}}));
    const auto before = editor->document();
    editor->generateCaptions();
    EXPECT_TRUE(editor->isTranscribing.get());
    finishJob();

    EXPECT_FALSE(editor->isTranscribing.get());
    EXPECT_EQ(editor->errorMessage.get(), std::nullopt);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Preparing…", "Preparing audio…", "Transcribing with Whisper…", ""}));
    const auto& words = editor->captionWords.get();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "Hello");  // sorted by start
    EXPECT_EQ(words[1].text, "world");
    ASSERT_FALSE(editor->captions.get().empty());
    EXPECT_EQ(editor->captions.get()[0].words.front().text, "Hello");
    // Words and cues are replaced in a single undo step: undo restores both earlier lists, and
    // redo brings back both new ones.
    EXPECT_EQ(editor->undoStack().size(), 1u);

    const auto after = editor->document();
    editor->undo();
    EXPECT_EQ(editor->captionWords.get(), before.captionWords);
    EXPECT_EQ(editor->captions.get(), before.captions);
    editor->redo();
    EXPECT_EQ(editor->captionWords.get(), after.captionWords);
    EXPECT_EQ(editor->captions.get(), after.captions);
}

TEST_F(CaptionJobTest, FailureReportsAndChangesNothing) {
    // With exit code 1, the error carries "exit 1", status is cleared, and the document and undo
    // stack stay untouched.
    engine.exitWith(1);
    const auto before = editor->document();
    editor->generateCaptions();
    finishJob();
    EXPECT_EQ(editor->errorMessage.get(), std::optional<std::string>("Whisper failed: exit 1"));
    EXPECT_FALSE(editor->isTranscribing.get());
    EXPECT_EQ(editor->transcriptionStatus.get(), "");
    EXPECT_EQ(editor->captionWords.get(), before.captionWords);
    EXPECT_EQ(editor->captions.get(), before.captions);
    EXPECT_TRUE(editor->undoStack().empty());
}

TEST_F(CaptionJobTest, TimelineWithoutSoundGivesTheNoAudioTrackMessage) {
    // An empty project is opened, then its rows are replaced, without undo, by one video row
    // holding a soundless picture. The job still starts, fails while preparing audio, and never
    // runs the engine.
    openProject({});
    editor->edit(EditorViewModel::noUndo, [](EditorDocument& d) {
        d.tracks = {testing::rowOf(models::TrackKind::video, {testing::pictureClip(CaptionMedia::get().picture, 0, 3)})};
    });
    editor->generateCaptions();
    EXPECT_TRUE(editor->isTranscribing.get());
    finishJob();
    EXPECT_EQ(editor->errorMessage.get(),
              std::optional<std::string>("Could not prepare audio for transcription: no audio track"));
    EXPECT_FALSE(editor->isTranscribing.get());
    EXPECT_EQ(editor->transcriptionStatus.get(), "");
    EXPECT_FALSE(engine.ran());
}

TEST_F(CaptionJobTest, OpeningAnotherProjectStopsTheRunAndLeavesTheNewProjectAlone) {
    // The engine hangs, so the run is still in progress when the project changes. If the stale
    // JSON were applied, it would add the word "stale".
    engine.hang();
    engine.writeJSON(engineJSON({{{" stale", 0, 500}}}));
    editor->generateCaptions();
    waitForEngineStart();
    const int pid = engine.pid();

    // Opening another project clears the transcribing flag and the status at once, before the job
    // has finished.
    openProject({testing::soundClip(CaptionMedia::get().tone, 0, 1.0)});
    const auto opened = editor->document();
    EXPECT_FALSE(editor->isTranscribing.get());
    EXPECT_EQ(editor->transcriptionStatus.get(), "");
    finishJob();

    // kill with signal 0 only checks whether the process exists; -1 with ESRCH means it is gone.
    EXPECT_EQ(::kill(pid, 0), -1);  // the engine was killed
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(editor->captionWords.get(), opened.captionWords);
    EXPECT_EQ(editor->captions.get(), opened.captions);
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_EQ(editor->errorMessage.get(), std::nullopt);
    EXPECT_FALSE(editor->isTranscribing.get());
}

TEST_F(CaptionJobTest, DrainingAtQuitKillsARunningEngine) {
    engine.hang();
    editor->generateCaptions();
    waitForEngineStart();
    const int pid = engine.pid();
    // Drain alone, with no project change, must end the hung engine process.
    captions.drain();
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace brim::captions
