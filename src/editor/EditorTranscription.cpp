// Caption generation: the start and the end of the job run on the main
// thread here; the transcription itself is the TranscriptionService's.
#include "editor/EditorViewModel.h"
#include "models/CaptionTiming.h"

#include <algorithm>
#include <utility>

namespace brim::editor {

void EditorViewModel::generateCaptions() {
    if (isTranscribing.get()) return;  // a second press during a run
    const auto& rows = tracks.get();
    if (std::none_of(rows.begin(), rows.end(), [](const models::Track& row) { return !row.clips.empty(); })) {
        errorMessage.set("Add a clip to the timeline first.");
        return;
    }
    if (!transcription_) {
        logMissing("generating captions", loggedNoTranscription_);
        return;
    }
    const std::uint64_t run = ++transcriptionRuns_;
    const std::uint64_t document = documentGeneration_;
    {
        ChangeBatch batch(objectWillChange);
        isTranscribing.set(true);
        transcriptionStatus.set("Preparing…");
    }
    transcriptionRun_ = run;
    std::weak_ptr<bool> alive = alive_;
    transcriptionJob_ = transcription_->transcribe(
        static_cast<const models::Document&>(this->document()), loudnessGains(),
        [this, alive, run](std::string text) {
            // A status that comes after the run ended (or was abandoned) is
            // stale: the last thing shown is the run's final state.
            if (!alive.lock() || transcriptionRun_ != run) return;
            transcriptionStatus.set(std::move(text));
        },
        [this, alive, run, document](TranscriptionOutcome outcome) {
            if (!alive.lock()) return;
            finishTranscription(run, document, std::move(outcome));
        });
}

void EditorViewModel::finishTranscription(std::uint64_t run, std::uint64_t document, TranscriptionOutcome outcome) {
    if (transcriptionRun_ != run) return;  // abandoned: another project was opened
    transcriptionRun_ = 0;
    transcriptionJob_ = {};
    ChangeBatch batch(objectWillChange);
    // The words belong to the project the run started in; on the home
    // screen or in another project they are dropped without a message.
    const bool sameProject = document == documentGeneration_ && !onHome.get();
    if (sameProject && !outcome.cancelled) {
        if (outcome.error) {
            errorMessage.set(*outcome.error);
        } else if (outcome.words.empty()) {
            errorMessage.set("No speech was detected in the audio.");
        } else {
            auto words = models::CaptionTiming::normalized(std::move(outcome.words));
            edit("", [&](EditorDocument& d) {
                d.captionWords = std::move(words);
                regroupCaptions(false);  // works on this edit's document: one undo step
            });
            if (outcome.notice) errorMessage.set(*outcome.notice);
        }
    }
    isTranscribing.set(false);
    transcriptionStatus.set("");
}

void EditorViewModel::abandonTranscription() {
    if (transcriptionRun_ == 0) return;
    transcriptionRun_ = 0;
    transcriptionJob_.cancel();
    transcriptionJob_ = {};
    ChangeBatch batch(objectWillChange);
    isTranscribing.set(false);
    transcriptionStatus.set("");
}

}  // namespace brim::editor
