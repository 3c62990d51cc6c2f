#pragma once
// The caption generation's slow half, as the editor's transcription service:
// one job at a time on this object's own runner builds the composition of the
// document it was handed (every row, image clips included, with the
// levelling gains), writes its audible mix as a WAV and runs the speech
// engine on it (WhisperTranscriber). Progress texts and the outcome reach
// the main thread through the scheduler; the editor applies the words.
#include "captions/WhisperLocator.h"
#include "editor/EditorServices.h"
#include "platform/JobRunner.h"
#include "platform/Scheduler.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace brim::captions {

class WhisperCaptions final : public editor::TranscriptionService {
public:
    // Where the engine is looked for, asked on the main thread at the start
    // of every run (an engine installed meanwhile is found).
    using RootsFn = std::function<std::vector<std::filesystem::path>()>;

    // The scheduler must outlive this object.
    explicit WhisperCaptions(platform::Scheduler& mainThread, RootsFn roots = WhisperLocator::searchRoots);
    // Drains.
    ~WhisperCaptions() override;
    WhisperCaptions(const WhisperCaptions&) = delete;
    WhisperCaptions& operator=(const WhisperCaptions&) = delete;

    platform::JobHandle transcribe(models::Document document, std::map<models::Uuid, float> loudnessGains,
                                   std::function<void(std::string)> status,
                                   std::function<void(editor::TranscriptionOutcome)> done) override;

    // Stops the running transcription (its engine killed) and waits for it;
    // from then on nothing is delivered and new requests are dropped. The
    // application calls it on the shared object at quit.
    void drain();
    // Blocks until no transcription runs (tests and headless tools).
    void waitUntilIdle() const { runner_.waitUntilIdle(); }

    // The application's, on QtScheduler::shared(), built on first use.
    static WhisperCaptions& shared();

private:
    platform::Scheduler& mainThread_;
    RootsFn roots_;
    // Statuses posted by a job check this before they run: none after drain.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::JobRunner runner_;
};

}  // namespace brim::captions
