#include "audio/LoudnessMeterRefresh.h"

#include "platform/Log.h"

namespace brim::audio {

LoudnessMeterRefresh::LoudnessMeterRefresh(platform::Scheduler& mainThread, Reading onReading, Measure measure)
    : onReading_(std::move(onReading)), measure_(std::move(measure)), runner_(mainThread, "loudness meter", 1) {}

LoudnessMeterRefresh::~LoudnessMeterRefresh() { runner_.drain(); }

void LoudnessMeterRefresh::drain() { runner_.drain(); }

void LoudnessMeterRefresh::refresh(const models::Document& document) {
    const std::uint64_t sequence = ++requested_;
    std::string fingerprint = Levelling::audioFingerprint(document);
    runner_.submit(
        "loudness meter",
        [document, measure = measure_](std::stop_token stop, const platform::ProgressFn&) {
            return measure(document, document.loudnessGains(), stop);
        },
        [this, sequence, fingerprint = std::move(fingerprint)](platform::JobResult<std::optional<LoudnessScan>> result) {
            if (result.failed()) platform::log("loudness meter refresh failed: " + result.errorMessage());
            if (!result.succeeded() || !result.value() || sequence <= delivered_) return;
            delivered_ = sequence;
            if (onReading_) onReading_(fingerprint, std::move(*result.value()));
        });
}

}  // namespace brim::audio
