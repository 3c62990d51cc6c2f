#include "editor/WaveformJobs.h"

#include "platform/Log.h"
#include "platform/qt/QtScheduler.h"

namespace brim::editor {

using Envelope = media::Waveform::Envelope;

WaveformJobs::WaveformJobs(platform::Scheduler& mainThread, platform::Limiter& limiter, Extractor extractor)
    // No more workers than slots: a job runs only while it holds one.
    : limiter_(&limiter),
      extractor_(std::move(extractor)),
      runner_(mainThread, "waveforms", static_cast<unsigned>(limiter.limit())) {}

WaveformJobs::~WaveformJobs() {
    runner_.drain();
}

void WaveformJobs::drain() {
    runner_.drain();
}

WaveformJobs& WaveformJobs::shared() {
    // Destroyed at exit (after the limiter it uses, which was built first), so
    // even a run that skipped the drain at quit joins its workers before the
    // statics they use go.
    static WaveformJobs jobs(platform::QtScheduler::shared());
    return jobs;
}

void WaveformJobs::extract(const models::Url& url, std::function<void(std::vector<float>)> done) {
    const std::optional<std::filesystem::path> file = url.filePath();
    auto finish = [done = std::move(done), url](platform::JobResult<std::optional<Envelope>> result) {
        if (result.failed()) platform::log("waveform of " + url.absoluteString() + " failed: " + result.errorMessage());
        std::vector<float> peaks;
        if (result.succeeded() && result.value()) peaks = std::move(*result.value());
        done(std::move(peaks));
    };
    if (!file) {
        // Not a local file: nothing to extract, but the request still ends.
        runner_.submit(
            "waveform of " + url.absoluteString(),
            [](std::stop_token, const platform::ProgressFn&) { return std::optional<Envelope>(); },
            std::move(finish));
        return;
    }
    // The job holds copies of what it uses, never this object.
    runner_.submit(
        "waveform of " + url.absoluteString(),
        [extractor = extractor_, path = *file](std::stop_token stop, const platform::ProgressFn&) {
            return extractor(path, std::move(stop));
        },
        std::move(finish), {.limiter = limiter_});
}

}  // namespace brim::editor
