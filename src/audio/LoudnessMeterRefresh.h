#pragma once
// The loudness meter's measurement of the whole audible mix: the timeline
// built for measuring with its levels and scanned, off the main thread. The
// editor decides when a refresh is needed (debounced, skipped while the mix's
// fingerprint is unchanged) and asks through its playback service, which
// forwards here; each reading comes back on the main thread with the
// fingerprint of the mix it was measured from.
//
// Refreshes run one at a time; each that has started runs to its end. A
// reading older than one already delivered is dropped, so the meter never
// goes back to an earlier mix. A mix with nothing audible (no levelable
// clip) is read as none without measuring, so the meter shows no level; a
// refresh that measures nothing otherwise (no length, a failure) delivers
// nothing: the meter keeps its reading.
#include "audio/LoudnessLevelling.h"
#include "models/Document.h"
#include "platform/JobRunner.h"
#include "platform/Scheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

namespace brim::audio {

class LoudnessMeterRefresh {
public:
    // `scan` is none for a mix with nothing audible.
    using Reading = std::function<void(const std::string& fingerprint, std::optional<LoudnessScan> scan)>;
    // Blocking; any thread.
    using Measure = std::function<std::optional<LoudnessScan>(
        const models::Document&, const std::map<models::Uuid, float>& gains, std::stop_token)>;

    // `onReading` runs on the main thread. The scheduler must outlive this.
    LoudnessMeterRefresh(platform::Scheduler& mainThread, Reading onReading, Measure measure = Levelling::scanTimeline);
    ~LoudnessMeterRefresh();  // drains
    LoudnessMeterRefresh(const LoudnessMeterRefresh&) = delete;
    LoudnessMeterRefresh& operator=(const LoudnessMeterRefresh&) = delete;

    // Measures the mix of `document` with its levels.
    void refresh(const models::Document& document);
    // Stops the running refresh, drops the queued ones; nothing is delivered
    // afterwards.
    void drain();

private:
    Reading onReading_;
    Measure measure_;
    std::uint64_t requested_ = 0;
    std::uint64_t delivered_ = 0;
    platform::JobRunner runner_;
};

}  // namespace brim::audio
