/*
 * Each job holds the one State, which includes the cache and the in-flight set, through a shared
 * pointer, so a job that finishes after its WaveformJobs is gone still has somewhere to write. A
 * request passes the limiter, then the runner, then a post to the main thread. Only that last step
 * changes the cache and the in-flight set.
 */
#include "media/WaveformJobs.h"

#include <thread>

namespace brim::media {

WaveformJobs::WaveformJobs(platform::Scheduler& mainThread, Changed changed, WaveformLimiter& limiter,
                           Extractor extractor, Runner runner)
    : state_(std::make_shared<State>(
          State{&mainThread, std::move(changed), &limiter, std::move(extractor), std::move(runner), {}, {}})) {}

// Each job gets a thread of its own that nothing joins; what the job uses stays alive through the
// State it captured.
WaveformJobs::Runner WaveformJobs::detachedThread() {
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

void WaveformJobs::ensureWaveform(const std::filesystem::path& file) {
    State& s = *state_;
    // A cached or running file needs nothing more; a failed extraction leaves neither mark, so the
    // file is tried again.
    if (s.waveformCache.count(file) || s.waveformsInFlight.count(file)) return;
    s.waveformsInFlight.insert(file);
    // The job keeps the shared state alive; nothing else of this object.
    std::shared_ptr<State> state = state_;
    s.limiter->acquire([state, file] {
        state->runner([state, file] {
            std::optional<Waveform::Envelope> envelope = state->extractor(file);
            // The slot goes back before the result is stored, so a waiting
            // extraction can start at once.
            state->limiter->release();
            state->mainThread->post([state, file, envelope = std::move(envelope)]() mutable {
                state->waveformsInFlight.erase(file);
                if (!envelope) return;
                state->waveformCache[file] = std::move(*envelope);
                if (state->changed) state->changed(file);
            });
        });
    });
}

const Waveform::Envelope* WaveformJobs::waveform(const std::filesystem::path& file) const {
    auto it = state_->waveformCache.find(file);
    return it == state_->waveformCache.end() ? nullptr : &it->second;
}

bool WaveformJobs::isInFlight(const std::filesystem::path& file) const { return state_->waveformsInFlight.count(file) > 0; }

}  // namespace brim::media
