// The engine run against the stand-in engine: the exact arguments, the WAV
// it reads, its outcomes, and the temporary files gone on every path.
#include "CaptionMedia.h"
#include "FakeEngine.h"
#include "captions/TranscriptionError.h"
#include "captions/WhisperTranscriber.h"
#include "composition/CompositionBuilder.h"
#include "platform/JobRunner.h"
#include "platform/Processors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <future>
#include <thread>

namespace brim::captions {
namespace {

namespace fs = std::filesystem;
using testing::CaptionMedia;
using testing::engineJSON;
using testing::FakeEngine;
using testing::TokenSpec;

// The same 2 s tone as in the audio tests, built with no levelling gains.
std::shared_ptr<const composition::BuiltComposition> toneComposition() {
    models::Document d;
    d.tracks = {testing::rowOf(models::TrackKind::audio, {testing::soundClip(CaptionMedia::get().tone, 0, 2.0)})};
    return std::make_shared<const composition::BuiltComposition>(
        composition::CompositionBuilder::build(composition::BuildRequest::full(d, {})));
}

// One segment: a begin token, which yields no word, and two words with spans in ms and t_dtw
// values. From these the first test expects "Hello" at 0.55–0.95 s.
const std::string kHello = engineJSON({{{"[_BEG_]", 0, 0}, {" Hello", 500, 900, 55}, {" there", 1000, 1400, 101}}});

// error is empty on success and "cancelled" for JobCancelled. notTranscriptionError marks any
// other std::exception.
struct RunResult {
    std::vector<models::CaptionWord> words;
    std::string error;  // what() of what was thrown
    bool notTranscriptionError = false;
    std::vector<std::string> progress;
};

// Uses the fake engine's root as the only search root and records every progress message in order.
RunResult run(const FakeEngine& engine, std::stop_token stop = {}) {
    RunResult r;
    try {
        r.words = WhisperTranscriber::transcribe(toneComposition(), {engine.root()},
                                                 [&](const std::string& text) { r.progress.push_back(text); }, stop);
    } catch (const TranscriptionError& e) {
        r.error = e.what();
    } catch (const platform::JobCancelled&) {
        r.error = "cancelled";
    } catch (const std::exception& e) {
        r.error = e.what();
        r.notTranscriptionError = true;
    }
    return r;
}

// The run's WAV and JSON and their folder no longer exist.
void expectTemporaryFilesGone(const FakeEngine& engine) {
    // The received arguments give the WAV path at index 3 (after -f) and the output base at index
    // 6 (after -of). The run's own folder holding them must be gone as well.
    ASSERT_TRUE(engine.ran());
    const auto args = engine.receivedArguments();
    ASSERT_GE(args.size(), 7u);
    const fs::path wav = args[3];
    EXPECT_FALSE(fs::exists(wav)) << wav;
    EXPECT_FALSE(fs::exists(args[6] + ".json"));
    EXPECT_FALSE(fs::exists(wav.parent_path())) << wav.parent_path();
}

TEST(WhisperRun, GetsExactlyItsArgumentsAndAPcmWavAndGivesWords) {
    FakeEngine engine;
    // Written out by hand: the contract with the real engine.
    const std::string threads = std::to_string(std::max(static_cast<int>(platform::availableCPUs()) - 1, 2));
    engine.expectArguments({"-m", engine.model().string(), "-f", "{wav}", "-ojf", "-of", "{base}", "-l", "en", "-t",
                            threads, "--no-prints", "--dtw", "base.en", "-nfa"});
    engine.writeJSON(kHello);
    const RunResult r = run(engine);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.words.size(), 2u);
    EXPECT_EQ(r.words[0].text, "Hello");
    EXPECT_NEAR(r.words[0].start, 0.55, 1e-9);
    EXPECT_NEAR(r.words[0].end, 0.95, 1e-9);
    EXPECT_EQ(r.words[1].text, "there");
    EXPECT_EQ(r.progress, (std::vector<std::string>{"Preparing audio…", "Transcribing with Whisper…"}));
    const auto args = engine.receivedArguments();
    // The run's folder is created directly inside the system temp directory.
    EXPECT_TRUE(fs::equivalent(fs::path(args[3]).parent_path().parent_path(), fs::temp_directory_path()));
    // 44 header bytes plus 2 bytes × 32000 samples for the 2 s tone.
    EXPECT_EQ(engine.receivedWAV().size(), 44u + 2 * 32000);
    expectTemporaryFilesGone(engine);
}

TEST(WhisperRun, OutcomesOfTheEngine) {
    struct Case {
        const char* what;
        std::function<void(FakeEngine&)> setUp;
        std::string error;  // "" for words
    };
    // Standard error that is not valid UTF-8, which must be treated as empty so that the exit
    // status becomes the detail.
    const std::string invalidUtf8 = "bad \xC3\x28 bytes\xFF";
    const std::vector<Case> cases = {
        {"exit 1 with nothing on standard error", [](FakeEngine& e) { e.exitWith(1); }, "Whisper failed: exit 1"},
        {"standard error is the detail",
         [](FakeEngine& e) {
             e.writeStderr("whisper_init: failed to load model\n");
             e.exitWith(3);
         },
         "Whisper failed: whisper_init: failed to load model"},
        {"standard error that is not UTF-8 counts as empty",
         [&](FakeEngine& e) {
             e.writeStderr(invalidUtf8);
             e.exitWith(5);
         },
         "Whisper failed: exit 5"},
        {"success without JSON",
         [](FakeEngine& e) { e.writeStderr("output_json: failed to open\n"); },
         "Whisper failed: No JSON output produced.\noutput_json: failed to open"},
        {"an empty transcription", [](FakeEngine& e) { e.writeJSON(R"({"transcription": []})"); },
         "No speech was detected in the audio."},
        {"only special tokens",
         [](FakeEngine& e) { e.writeJSON(engineJSON({{{"[_BEG_]", 0, 0}, {"[_TT_100]", 0, 2000}}})); },
         "No speech was detected in the audio."},
        {"JSON that does not parse", [](FakeEngine& e) { e.writeJSON("{\"transcription\": [{\"tokens\": ["); },
         "No speech was detected in the audio."},
        {"a crash is a failure, never success",
         [](FakeEngine& e) {
             e.writeJSON(kHello);
             e.crash();
         },
         "Whisper failed: the engine crashed (signal 11)"},
        {"a megabyte of standard error does not stall the run",
         [](FakeEngine& e) {
             std::string noise;
             while (noise.size() < (1u << 20)) noise += "whisper_full: progress line that says very little\n";
             e.writeStderr(noise);
             e.writeJSON(kHello);
         },
         ""},
        {"the end of a long standard error is the detail",
         [](FakeEngine& e) {
             std::string noise;
             while (noise.size() < (1u << 20)) noise += "chatter\n";
             e.writeStderr(noise + "error: out of memory\n");
             e.exitWith(1);
         },
         "…"},
    };
    // Each case gets a fresh FakeEngine, so one case's order files cannot reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEngine engine;
        engine.expectProductArguments();
        c.setUp(engine);
        const RunResult r = run(engine);
        if (c.error.empty()) {
            EXPECT_EQ(r.error, "");
            EXPECT_EQ(r.words.size(), 2u);
        } else if (c.error == "…") {
            EXPECT_TRUE(r.error.starts_with("Whisper failed: …")) << r.error.substr(0, 80);
            EXPECT_TRUE(r.error.ends_with("error: out of memory")) << r.error.substr(r.error.size() - 80);
            EXPECT_LT(r.error.size(), 3000u);
        } else {
            EXPECT_EQ(r.error, c.error);
        }
        // Every outcome, crash included, must surface as a TranscriptionError and leave no
        // temporary files.
        EXPECT_FALSE(r.notTranscriptionError);
        expectTemporaryFilesGone(engine);
    }
}

TEST(WhisperRun, MissingEngineFailsBeforeAnyProgress) {
    brim::testing::TempDir empty;
    RunResult r;
    try {
        // The root does not exist, so neither engine nor model can be found.
        WhisperTranscriber::transcribe(toneComposition(), {empty / "whisper"},
                                       [&](const std::string& text) { r.progress.push_back(text); });
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.kind(), TranscriptionError::Kind::whisperNotFound);
        r.error = e.what();
    }
    // What is missing, the folders one a line, and where the steps to
    // install the engine are; the engine is the user's own, never "bundled".
    EXPECT_EQ(r.error, "The speech engine for captions could not be found. No executable \"whisper-cli\" and no "
                       "model (a \"ggml-*.bin\" file) were found.\nFolders searched:\n" +
                           (empty / "whisper").string() +
                           "\nTo install it, see \"Captions: the speech engine\" in BrimLoft's README.");
    EXPECT_EQ(r.error.find("bundled"), std::string::npos);
    // No progress message is sent, so the engine check comes before "Preparing audio…".
    EXPECT_TRUE(r.progress.empty());
}

TEST(WhisperRun, AnEngineThatCannotStartGivesTheSystemsError) {
    FakeEngine engine;
    // An executable whose 12 bytes start like an ELF header but cannot be run. Starting it fails
    // with a system error, not a TranscriptionError.
    brim::testing::writeFile(engine.cli(), std::string("\x7f" "ELF garbage", 12));
    fs::permissions(engine.cli(), fs::perms(0755));
    const RunResult r = run(engine);
    EXPECT_TRUE(r.notTranscriptionError) << r.error;
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.words.empty());
}

TEST(WhisperRun, StoppingKillsTheEngineAndRemovesTheFiles) {
    FakeEngine engine;
    engine.hang();
    std::stop_source stop;
    auto result = std::async(std::launch::async, [&] { return run(engine, stop.get_token()); });
    // Waits for the engine to be running (an event, not a duration).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls for the "started" file that the hanging fake writes, up to 60 s.
    while (!engine.started() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(engine.started());
    const int pid = engine.pid();
    stop.request_stop();
    const RunResult r = result.get();
    EXPECT_EQ(r.error, "cancelled");
    // kill with signal 0 still succeeds on an unreaped zombie, so ESRCH shows the process was both
    // killed and reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    expectTemporaryFilesGone(engine);
}

}  // namespace
}  // namespace brim::captions
