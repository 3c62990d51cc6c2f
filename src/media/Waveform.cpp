#include "media/Waveform.h"

#include "media/AudioDecoder.h"
#include "media/FileEnds.h"

#include <algorithm>
#include <cmath>

namespace brim::media::Waveform {

int sliceCount(double total) {
    const double raw = std::trunc(total * 50.0);
    if (!(raw >= 400)) return 400;
    if (raw >= 20000) return 20000;
    return static_cast<int>(raw);
}

EnvelopeBuilder::EnvelopeBuilder(double total)
    : sliceLength_(total / sliceCount(total)), last_(sliceCount(total) - 1),
      envelope_(static_cast<std::size_t>(sliceCount(total)), 0.0f) {}

namespace {
// Largest |sample| of a range, as an int so that −32768 counts as 32768.
// Separate max and min reductions vectorise well.
int peakOf(const int16_t* p, int count) {
    int16_t hi = 0, lo = 0;
    for (int i = 0; i < count; ++i) {
        hi = std::max(hi, p[i]);
        lo = std::min(lo, p[i]);
    }
    return std::max<int>(hi, -static_cast<int>(lo));
}
}  // namespace

void EnvelopeBuilder::place(double s, double d, const int16_t* samples, int n) {
    if (n <= 0 || !(d > 0) || !std::isfinite(d) || !std::isfinite(s)) return;
    const double L = sliceLength_;
    const int first = static_cast<int>(std::clamp(std::floor(s / L), 0.0, static_cast<double>(last_)));
    int end = static_cast<int>(std::min(static_cast<double>(last_), std::floor((s + d - 0.000000001) / L)));
    end = std::max(end, first);
    for (int i = first; i <= end; ++i) {
        const double overlapStart = std::max(s, i * L);
        const double overlapEnd = std::min((i + 1) * L, s + d);
        if (!(overlapStart < overlapEnd)) continue;
        int a = static_cast<int>((overlapStart - s) / d * n);
        int b = static_cast<int>((overlapEnd - s) / d * n);
        a = std::clamp(a, 0, n - 1);
        b = std::min(b, n);
        b = std::max(b, a + 1);
        const float m = static_cast<float>(peakOf(samples + a, b - a)) / 32767.0f;
        envelope_[static_cast<std::size_t>(i)] = std::max(envelope_[static_cast<std::size_t>(i)], m);
    }
}

std::optional<Envelope> extract(const std::filesystem::path& path, std::stop_token stop) {
    if (stop.stop_requested()) return std::nullopt;
    std::optional<AudioDecoder> decoder;
    try {
        decoder.emplace(path, AudioOutput::NativeInt16);
    } catch (const MediaError&) {
        return std::nullopt;
    }
    // The length the import takes, as the clip's source length: the
    // envelope is drawn stretched over it (a file found short of the
    // length it states, a recording cut short, has less), else the end of
    // its sound track.
    double total = fileEnds(FileVersion::checked(path)).length;
    if (!(total > 0) || !std::isfinite(total)) {
        const AudioTrack& t = decoder->track();
        const double start = std::isfinite(t.start) ? t.start : 0.0;
        total = std::isfinite(t.duration) ? start + t.duration : 0.0;
    }
    if (!(total > 0) || !std::isfinite(total)) return std::nullopt;
    const double rate = decoder->track().sampleRate > 0 ? decoder->track().sampleRate : 48000.0;

    EnvelopeBuilder builder(total);
    bool placed = false;
    AudioChunk chunk;
    try {
        while (decoder->next(chunk)) {
            if (stop.stop_requested()) return std::nullopt;
            if (chunk.sampleCount() < 1 || !std::isfinite(chunk.start)) continue;
            double d = chunk.duration();
            if (!(d > 0) || !std::isfinite(d)) d = chunk.frames / rate;
            if (!(d > 0) || !std::isfinite(d)) continue;
            builder.place(chunk.start, d, chunk.int16(), chunk.sampleCount());
            placed = true;
        }
    } catch (const MediaError&) {
        // Reading failed part-way: what was read still makes an envelope.
    }
    if (!placed) return std::nullopt;
    return builder.take();
}

}  // namespace brim::media::Waveform
