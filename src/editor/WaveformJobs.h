#pragma once
// The editor's waveform extractions: each runs off the main thread once the
// process-wide limiter gives it a slot (two at once, first come first
// served), gives the slot back as soon as it is done, and hands its peaks to
// the main thread. The editor keeps the cache and the in-flight set.
#include "editor/EditorServices.h"
#include "media/Waveform.h"
#include "media/WaveformLimiter.h"
#include "platform/Scheduler.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace brim::editor {

class WaveformJobs final : public WaveformSource {
public:
    using Extractor = std::function<std::optional<media::Waveform::Envelope>(const std::filesystem::path&)>;
    // Runs a piece of work off the main thread.
    using Runner = std::function<void(std::function<void()>)>;

    // The scheduler and limiter must outlive every job started here.
    explicit WaveformJobs(platform::Scheduler& mainThread,
                          media::WaveformLimiter& limiter = media::WaveformLimiter::shared(),
                          Extractor extractor = media::Waveform::extract, Runner runner = detachedThread());

    void extract(const models::Url& url, std::function<void(std::vector<float>)> done) override;

    // A runner that starts a detached thread per job.
    static Runner detachedThread();

private:
    platform::Scheduler* mainThread_;
    media::WaveformLimiter* limiter_;
    Extractor extractor_;
    Runner runner_;
};

}  // namespace brim::editor
