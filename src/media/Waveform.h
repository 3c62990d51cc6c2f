#pragma once
// Peak envelopes of a file's sound: one value per equal time slice of the
// whole file (about 50 a second, 400 to 20000 in all), each the loudest
// 16-bit sample in the slice divided by 32767. Every decoded buffer is placed
// by its own timestamp, so late or early-ending sound lines up with the file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace brim::media::Waveform {

using Envelope = std::vector<float>;

// min(max(⌊total × 50⌋, 400), 20000).
int sliceCount(double totalSeconds);

// Builds an envelope from buffers placed by time.
class EnvelopeBuilder {
public:
    explicit EnvelopeBuilder(double totalSeconds);
    // One buffer: `count` interleaved samples (all channels together) that
    // play from `start` for `duration` seconds. Parts before 0 or after the
    // total count for nothing.
    void place(double start, double duration, const int16_t* samples, int count);
    const Envelope& envelope() const { return envelope_; }
    Envelope take() { return std::move(envelope_); }

private:
    double sliceLength_;
    int last_;
    Envelope envelope_;
};

// The envelope of the file's first audio track; nothing when the file has no
// usable sound or duration, or when `stop` is requested before it is done.
// Damage leaves a gap, or ends the envelope where the file can no longer be
// read (logged once, see StreamDecoder). Never throws. Any thread.
std::optional<Envelope> extract(const std::filesystem::path& path, std::stop_token stop = {});

}  // namespace brim::media::Waveform
