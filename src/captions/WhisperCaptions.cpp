/*
 * Runs caption generation as jobs on this object's runner. transcribe() asks for the search roots
 * on the calling thread, and the worker builds the full composition from the document copy and
 * gains. It then hands the composition to WhisperTranscriber, which fills the transcript's damaged
 * sources. Status texts are posted to the main thread and dropped once alive_ is false or gone.
 * The completion turns the job result into one TranscriptionOutcome: the words with a damage
 * notice, a cancellation, or a logged error.
 */
#include "captions/WhisperCaptions.h"

#include "captions/WhisperTranscriber.h"
#include "composition/CompositionBuilder.h"
#include "platform/Log.h"
#include "platform/qt/QtScheduler.h"

#include <exception>
#include <utility>

namespace brim::captions {

namespace {
// What one run hands back to the main thread.
struct Transcript {
    std::vector<models::CaptionWord> words;
    std::vector<media::DamagedSource> damaged;
};
}  // namespace

WhisperCaptions::WhisperCaptions(platform::Scheduler& mainThread, RootsFn roots)
    : mainThread_(mainThread), roots_(std::move(roots)), runner_(mainThread, "captions", 1) {}

WhisperCaptions::~WhisperCaptions() { drain(); }

void WhisperCaptions::drain() {
    *alive_ = false;
    runner_.drain();
}

WhisperCaptions& WhisperCaptions::shared() {
    // Allocated and never deleted, so no destructor runs at exit; the application drains it at
    // quit instead.
    static auto* captions = new WhisperCaptions(platform::QtScheduler::shared());
    return *captions;
}

platform::JobHandle WhisperCaptions::transcribe(models::Document document, std::map<models::Uuid, float> loudnessGains,
                                                std::function<void(std::string)> status,
                                                std::function<void(editor::TranscriptionOutcome)> done) {
    auto roots = roots_ ? roots_() : std::vector<std::filesystem::path>{};
    // A weak copy: once this object and its flag are destroyed, a status still queued on the main
    // thread finds nothing to lock and is dropped.
    std::weak_ptr<bool> alive = alive_;
    auto work = [this, alive, status, roots = std::move(roots), document = std::move(document),
                 gains = std::move(loudnessGains)](std::stop_token stop, const platform::ProgressFn&) {
        auto post = [this, alive, status](const std::string& text) {
            if (!status) return;
            mainThread_.post([alive, status, text] {
                if (auto live = alive.lock(); live && *live) status(text);
            });
        };
        auto built = std::make_shared<const composition::BuiltComposition>(
            composition::CompositionBuilder::build(composition::BuildRequest::full(document, gains)));
        // A stop requested during the build ends the job here, before any audio is exported or the
        // engine is started.
        platform::throwIfStopped(stop);
        Transcript transcript;
        // The damaged sources are written through the pointer before the engine runs, so they are
        // kept even though the words come back as the return value.
        transcript.words = WhisperTranscriber::transcribe(std::move(built), roots, post, stop, &transcript.damaged);
        return transcript;
    };
    auto completion = [done = std::move(done)](platform::JobResult<Transcript> result) {
        editor::TranscriptionOutcome outcome;
        if (result.succeeded()) {
            outcome.words = std::move(result.value().words);
            // Gives no notice when no source was damaged, so a clean run carries only its words.
            outcome.notice = WhisperTranscriber::damageNotice(result.value().damaged);
        } else if (result.cancelled()) {
            outcome.cancelled = true;
        } else {
            outcome.error = result.errorMessage();
            platform::log("caption generation failed: " + *outcome.error);
        }
        if (done) done(std::move(outcome));
    };
    return runner_.submit("caption generation", std::move(work), std::move(completion));
}

}  // namespace brim::captions
