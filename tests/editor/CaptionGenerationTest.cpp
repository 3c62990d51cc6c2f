// Caption generation in the editor: when a run starts, what its statuses and
// its outcome do, and the runs whose results no longer belong to the open
// project.
#include "EditorFixture.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"

namespace brim::editor::testing {
namespace {

// Builds a transcript word with a fresh random id, so two words with the same text are still
// distinct.
models::CaptionWord word(std::string text, double start, double end) {
    return models::CaptionWord{Uuid::random(), std::move(text), start, end};
}

class CaptionGenerationTest : public EditorTest {
protected:
    std::vector<std::string> statuses;
    // Held in an optional so TearDown can end the subscription before the base fixture tears down,
    // while the callback still uses this fixture's statuses.
    std::optional<Subscription> watch;

    void SetUp() override {
        EditorTest::SetUp();
        open({row(TrackKind::video, {footage(0, 4)})});
        // A transcript and a hand-edited cue from before.
        change([](EditorDocument& d) {
            // An old transcript word and a cue with hand-typed override text; later tests check
            // whether generation replaces them or leaves them alone.
            d.captionWords = {word("old", 0, 0.5)};
            models::Caption cue;
            cue.words = {std::as_const(d.captionWords)[0]};
            cue.textOverride = "typed by hand";
            cue.end = 0.5;
            d.captions = {cue};
        });
        watch.emplace(editor->transcriptionStatus.subscribe([this](const std::string& s) { statuses.push_back(s); }));
    }
    void TearDown() override {
        watch.reset();
        EditorTest::TearDown();
    }

    // Reports a failure when there is not exactly one request, but still returns the newest one so
    // the test can go on.
    FakeTranscription::Request& onlyRequest() {
        EXPECT_EQ(transcription.requests.size(), 1u);
        return transcription.requests.back();
    }
    // Wraps words in an outcome with no error, notice or cancel flag, which counts as a successful
    // run.
    static TranscriptionOutcome words(std::vector<models::CaptionWord> w) {
        TranscriptionOutcome o;
        o.words = std::move(w);
        return o;
    }
};

TEST_F(CaptionGenerationTest, NeedsAClipAndStartsOneRunAtATime) {
    // An empty timeline stops generation before any request is made and leaves a message instead.
    open({});
    editor->generateCaptions();
    EXPECT_EQ(editor->errorMessage.get(), std::optional<std::string>("Add a clip to the timeline first."));
    EXPECT_FALSE(editor->isTranscribing.get());
    EXPECT_TRUE(transcription.requests.empty());

    editor->errorMessage.set(std::nullopt);
    open({row(TrackKind::audio, {sound(0, 3)})});
    // A level of -6 dB becomes a linear gain of 10^(-6/20) ≈ 0.501187, which is the value checked
    // at the end of this test.
    change([](EditorDocument& d) { d.clipLevelDB = {{d.tracks[0].clips[0].id, -6.0}}; });
    editor->generateCaptions();
    // The second call finds a run already going and adds no request.
    editor->generateCaptions();  // a second press during the run
    ASSERT_EQ(transcription.requests.size(), 1u);
    EXPECT_TRUE(editor->isTranscribing.get());
    EXPECT_EQ(editor->transcriptionStatus.get(), "Preparing…");
    // The whole document and the levelling gains go to the job.
    const auto& request = onlyRequest();
    ASSERT_EQ(request.document.tracks.size(), 1u);
    EXPECT_EQ(request.document.tracks[0].clips[0].id, rowAt(0).clips[0].id);
    EXPECT_EQ(request.gains, editor->loudnessGains());
    EXPECT_NEAR(request.gains.begin()->second, 0.501187f, 1e-5);
}

TEST_F(CaptionGenerationTest, WordsAndCuesReplacedAsOneUndoStep) {
    const auto before = editor->document();
    editor->generateCaptions();
    auto& request = onlyRequest();
    // Statuses reach the subscriber in the order they are posted, and the run's end adds the empty
    // status last.
    request.status("Preparing audio…");
    request.status("Transcribing with Whisper…");
    // In the engine's order, one word of no length.
    request.done(words({word("world", 1.0, 1.4), word("Hello", 0.2, 0.2), word("again", 2.0, 2.5)}));

    EXPECT_FALSE(editor->isTranscribing.get());
    EXPECT_EQ(statuses, (std::vector<std::string>{"Preparing…", "Preparing audio…", "Transcribing with Whisper…", ""}));
    const auto& transcript = editor->captionWords.get();
    ASSERT_EQ(transcript.size(), 3u);
    EXPECT_EQ(transcript[0].text, "Hello");  // normalised: by start, at least 0.06 s long
    EXPECT_GE(transcript[0].end, transcript[0].start + 0.06 - 1e-12);
    std::string cueText;
    for (const auto& cue : editor->captions.get()) cueText += cue.text() + "|";
    // The hand-typed cue is gone because the cues are rebuilt from the new words.
    EXPECT_EQ(cueText.find("typed by hand"), std::string::npos);
    EXPECT_NE(cueText.find("Hello"), std::string::npos);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(editor->errorMessage.get(), std::nullopt);

    const auto after = editor->document();
    editor->undo();
    EXPECT_EQ(editor->captionWords.get(), before.captionWords);
    EXPECT_EQ(editor->captions.get(), before.captions);
    editor->redo();
    EXPECT_EQ(editor->captionWords.get(), after.captionWords);
    EXPECT_EQ(editor->captions.get(), after.captions);
}

// Words made from sound that could not all be read: the captions go in and
// the user is told which file fell silent from when.
TEST_F(CaptionGenerationTest, ANoticeAboutUnreadableSoundIsShownWithTheWords) {
    editor->generateCaptions();
    auto outcome = words({word("Hello", 0.2, 0.6)});
    outcome.notice = "The captions were made, but \u201cphone.mp4\u201d could not be read after 0:02.0: "
                     "nothing of its sound after that was transcribed.";
    onlyRequest().done(outcome);
    ASSERT_EQ(editor->captionWords.get().size(), 1u);
    // The notice is shown through errorMessage even though the run succeeded and its words were
    // applied.
    EXPECT_EQ(editor->errorMessage.get(), outcome.notice);
    EXPECT_FALSE(editor->isTranscribing.get());
}

TEST_F(CaptionGenerationTest, FailuresAndStopsLeaveTheProjectAsItWas) {
    struct Case {
        const char* what;
        TranscriptionOutcome outcome;
        std::optional<std::string> message;
    };
    TranscriptionOutcome failed;
    failed.error = "Whisper failed: exit 1";
    TranscriptionOutcome stopped;
    stopped.cancelled = true;
    // An engine error is passed through as given, an outcome with no words gets its own message,
    // and a cancelled run shows nothing.
    const std::vector<Case> cases = {
        {"failure", failed, "Whisper failed: exit 1"},
        {"no words", TranscriptionOutcome{}, "No speech was detected in the audio."},
        {"stopped", stopped, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests and the message are reset for each case so that onlyRequest and the message
        // check see only this run.
        transcription.requests.clear();
        editor->errorMessage.set(std::nullopt);
        const auto before = editor->document();
        editor->generateCaptions();
        onlyRequest().done(c.outcome);
        EXPECT_EQ(editor->errorMessage.get(), c.message);
        EXPECT_FALSE(editor->isTranscribing.get());
        EXPECT_EQ(editor->transcriptionStatus.get(), "");
        EXPECT_EQ(editor->captionWords.get(), before.captionWords);
        EXPECT_EQ(editor->captions.get(), before.captions);
        EXPECT_TRUE(editor->undoStack().empty());
    }
}

TEST_F(CaptionGenerationTest, ALateStatusNeverOutlivesTheFinalState) {
    editor->generateCaptions();
    // A status that arrives after done must not bring back a status text or the transcribing flag.
    auto request = onlyRequest();
    request.done(words({word("hi", 0, 0.3)}));
    request.status("Transcribing with Whisper…");  // posted earlier, run later
    EXPECT_EQ(editor->transcriptionStatus.get(), "");
    EXPECT_FALSE(editor->isTranscribing.get());
}

TEST_F(CaptionGenerationTest, AResultForAProjectNoLongerOpenIsDropped) {
    {
        SCOPED_TRACE("another project opened during the run");
        editor->generateCaptions();
        // The request is taken by value because the list is cleared on the next line, which would
        // leave a reference dangling.
        auto request = onlyRequest();
        transcription.requests.clear();
        models::ProjectFile other;
        other.id = Uuid::random();
        // Opening another project resets the run state at once, before the old run has ended.
        openStored(other);
        EXPECT_FALSE(editor->isTranscribing.get());  // the new project may start its own
        EXPECT_EQ(editor->transcriptionStatus.get(), "");
        const auto opened = editor->document();
        // The old run's late status and words are both ignored: the new project's words, cues,
        // undo stack and message stay as they were.
        request.status("Transcribing with Whisper…");
        request.done(words({word("stale", 0, 0.3)}));
        EXPECT_EQ(editor->captionWords.get(), opened.captionWords);
        EXPECT_EQ(editor->captions.get(), opened.captions);
        EXPECT_TRUE(editor->undoStack().empty());
        EXPECT_EQ(editor->errorMessage.get(), std::nullopt);
        EXPECT_EQ(editor->transcriptionStatus.get(), "");
        // Five seconds of fake time let autosave run, and no saved project may carry the stale
        // word.
        scheduler.advance(5);  // autosave writes the open project only
        for (const auto& saved : documents.saved)
            for (const auto& w : saved.project.captionWords) EXPECT_NE(w.text, "stale");
    }
    {
        SCOPED_TRACE("home screen when the run ends");
        open({row(TrackKind::video, {footage(0, 4)})});
        const auto before = editor->document();
        editor->generateCaptions();
        auto request = onlyRequest();
        transcription.requests.clear();
        // Going home while the run is active makes its later result a no-op as well.
        editor->goHome();
        request.done(words({word("stale", 0, 0.3)}));
        EXPECT_FALSE(editor->isTranscribing.get());
        EXPECT_EQ(editor->transcriptionStatus.get(), "");
        EXPECT_EQ(editor->captionWords.get(), before.captionWords);
        EXPECT_TRUE(editor->undoStack().empty());
        EXPECT_EQ(editor->errorMessage.get(), std::nullopt);
    }
}

TEST_F(CaptionGenerationTest, WithoutATranscriptionServiceNothingIsPretended) {
    platform::LogCapture log;
    // With no service installed, generation does not set the transcribing flag and writes a log
    // line about generating captions instead.
    editor->installTranscriptionService(nullptr);
    editor->generateCaptions();
    EXPECT_FALSE(editor->isTranscribing.get());
    EXPECT_TRUE(log.contains("generating captions"));
}

}  // namespace
}  // namespace brim::editor::testing
