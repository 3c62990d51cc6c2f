#pragma once
// The editor's waveform cache and its background jobs: ensureWaveform()
// starts at most one extraction per file, waits for a limiter slot, extracts
// off the main thread, gives the slot back and hops to the main thread
// (Scheduler::post) before it stores the envelope and announces the change.
// Envelopes stay for the life of the process; a file without usable sound is
// not remembered, so a later request tries again. Main thread only, except
// where noted.
#include "media/Waveform.h"
#include "media/WaveformLimiter.h"
#include "platform/Scheduler.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace brim::media {

class WaveformJobs {
public:
    using Extractor = std::function<std::optional<Waveform::Envelope>(const std::filesystem::path&)>;
    // Runs a piece of work off the main thread.
    using Runner = std::function<void(std::function<void()>)>;
    // Called on the main thread after an envelope was stored.
    using Changed = std::function<void(const std::filesystem::path&)>;

    // The scheduler and limiter must outlive every job started here.
    WaveformJobs(platform::Scheduler& mainThread, Changed changed, WaveformLimiter& limiter = WaveformLimiter::shared(),
                 Extractor extractor = Waveform::extract, Runner runner = detachedThread());

    // Makes sure the file's envelope is, or will be, cached. Returns at once.
    void ensureWaveform(const std::filesystem::path& file);
    // The cached envelope; nothing while it is not extracted.
    const Waveform::Envelope* waveform(const std::filesystem::path& file) const;
    bool isInFlight(const std::filesystem::path& file) const;

    // A runner that starts a detached thread per job.
    static Runner detachedThread();

private:
    struct State {
        platform::Scheduler* mainThread;
        Changed changed;
        WaveformLimiter* limiter;
        Extractor extractor;
        Runner runner;
        std::map<std::filesystem::path, Waveform::Envelope> waveformCache;
        std::set<std::filesystem::path> waveformsInFlight;
    };
    std::shared_ptr<State> state_;
};

}  // namespace brim::media
