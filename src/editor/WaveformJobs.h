#pragma once
// The editor's waveform extractions. Each is a job of this object's own
// runner that holds a slot of the process-wide limiter while it extracts (two
// at once, first come first served) and hands its peaks to the main thread.
// Every request ends with one call of its `done`, empty peaks when nothing
// came of it (no sound, an error, a cancelled extraction), so the editor's
// in-flight bookkeeping always clears; except after drain(), when nothing is
// delivered any more. The editor keeps the cache and the in-flight set.
#include "editor/EditorServices.h"
#include "media/Waveform.h"
#include "media/WaveformLimiter.h"
#include "platform/JobRunner.h"
#include "platform/Limiter.h"
#include "platform/Scheduler.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

namespace brim::editor {

class WaveformJobs final : public WaveformSource {
public:
    // Should return soon after `stop` is requested (nothing, then).
    using Extractor =
        std::function<std::optional<media::Waveform::Envelope>(const std::filesystem::path&, std::stop_token)>;

    // The scheduler and the limiter must outlive this object.
    explicit WaveformJobs(platform::Scheduler& mainThread, platform::Limiter& limiter = media::waveformLimiter(),
                          Extractor extractor = media::Waveform::extract);
    // Drains.
    ~WaveformJobs() override;
    WaveformJobs(const WaveformJobs&) = delete;
    WaveformJobs& operator=(const WaveformJobs&) = delete;

    void extract(const models::Url& url, std::function<void(std::vector<float>)> done) override;

    // Stops every extraction, waiting or running, and waits for the running
    // ones to return; from then on no peaks are delivered and new requests
    // are dropped. The application calls it on the shared jobs at quit.
    void drain();

    // The application's, on QtScheduler::shared(), built on first use.
    static WaveformJobs& shared();

private:
    platform::Limiter* limiter_;
    Extractor extractor_;
    platform::JobRunner runner_;
};

}  // namespace brim::editor
