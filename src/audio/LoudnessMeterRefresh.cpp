#include "audio/LoudnessMeterRefresh.h"

#include "platform/Log.h"

namespace brim::audio {

LoudnessMeterRefresh::LoudnessMeterRefresh(platform::Scheduler& mainThread, Reading onReading, Measure measure)
    : onReading_(std::move(onReading)), measure_(std::move(measure)), runner_(mainThread, "loudness meter", 1) {}

LoudnessMeterRefresh::~LoudnessMeterRefresh() { runner_.drain(); }

void LoudnessMeterRefresh::drain() { runner_.drain(); }

void LoudnessMeterRefresh::refresh(const models::Document& document) {
    const std::uint64_t sequence = ++requested_;
    struct Measured {
        std::string fingerprint;
        std::optional<LoudnessScan> scan;
    };
    // The fingerprint is worked out on the worker too: it reads every clip,
    // which the main thread should not pay for at each refresh.
    runner_.submit(
        "loudness meter",
        [document, measure = measure_](std::stop_token stop, const platform::ProgressFn&) {
            Measured measured{Levelling::audioFingerprint(document), std::nullopt};
            measured.scan = measure(document, document.loudnessGains(), stop);
            return measured;
        },
        [this, sequence](platform::JobResult<Measured> result) {
            if (result.failed()) platform::log("loudness meter refresh failed: " + result.errorMessage());
            if (!result.succeeded() || !result.value().scan || sequence <= delivered_) return;
            delivered_ = sequence;
            if (onReading_) onReading_(result.value().fingerprint, std::move(*result.value().scan));
        });
}

}  // namespace brim::audio
