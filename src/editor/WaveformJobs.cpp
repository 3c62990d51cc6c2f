#include "editor/WaveformJobs.h"

#include <thread>

namespace brim::editor {

WaveformJobs::WaveformJobs(platform::Scheduler& mainThread, media::WaveformLimiter& limiter, Extractor extractor,
                           Runner runner)
    : mainThread_(&mainThread), limiter_(&limiter), extractor_(std::move(extractor)), runner_(std::move(runner)) {}

WaveformJobs::Runner WaveformJobs::detachedThread() {
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

void WaveformJobs::extract(const models::Url& url, std::function<void(std::vector<float>)> done) {
    auto* mainThread = mainThread_;
    auto* limiter = limiter_;
    const std::optional<std::filesystem::path> file = url.filePath();
    if (!file) {
        // Not a local file: nothing to extract, but the request still ends.
        mainThread->post([done = std::move(done)] { done({}); });
        return;
    }
    // The job holds copies of everything it uses, never this object.
    limiter->acquire([mainThread, limiter, extractor = extractor_, runner = runner_, path = *file,
                      done = std::move(done)]() mutable {
        runner([mainThread, limiter, extractor = std::move(extractor), path = std::move(path),
                done = std::move(done)]() mutable {
            std::optional<media::Waveform::Envelope> envelope = extractor(path);
            // The slot goes back before the result is delivered, so a waiting
            // extraction can start at once.
            limiter->release();
            mainThread->post([done = std::move(done), envelope = std::move(envelope)]() mutable {
                done(envelope ? std::move(*envelope) : std::vector<float>{});
            });
        });
    });
}

}  // namespace brim::editor
