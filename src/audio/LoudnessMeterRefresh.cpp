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
        bool silent = false;  // nothing audible: read as none, not measured
    };
    // The fingerprint is worked out on the worker too: it reads every clip,
    // which the main thread should not pay for at each refresh.
    runner_.submit(
        "loudness meter",
        [document, measure = measure_](std::stop_token stop, const platform::ProgressFn&) {
            Measured measured{Levelling::audioFingerprint(document), std::nullopt};
            measured.silent = measured.fingerprint == Levelling::kSilentMix;
            if (!measured.silent) measured.scan = measure(document, document.loudnessGains(), stop);
            return measured;
        },
        [this, sequence](platform::JobResult<Measured> result) {
            if (result.failed()) platform::log("loudness meter refresh failed: " + result.errorMessage());
            if (!result.succeeded() || sequence <= delivered_) return;
            Measured& measured = result.value();
            if (!measured.scan && !measured.silent) return;
            delivered_ = sequence;
            if (onReading_) onReading_(measured.fingerprint, std::move(measured.scan));
        });
}

}  // namespace brim::audio
