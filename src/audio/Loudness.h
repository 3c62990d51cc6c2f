#pragma once
// Loudness as it will be heard, after ITU-R BS.1770: K-weighted mean square
// over 400 ms gating blocks on a 100 ms hop, gated absolutely at −70 LUFS and
// relatively 10 LU below the absolutely gated mean; a momentary curve and a
// true-peak envelope with one value per hop; and the overall true peak of the
// raw samples oversampled to 192 kHz (4× at 48 kHz) by swresample's
// polyphase filter, the way ffmpeg's ebur128 filter finds it, so the peak
// read here is the one a listener's meter reads of the exported sound.
// Nothing is clamped on the way: samples beyond full scale read above 0 dBTP.
//
// The K-weighting uses the standard's published 48 kHz coefficients at every
// sample rate (every accumulator in the program runs at 48 kHz).
//
// Channels: by default both channels count, as the standard and every meter
// that follows it count them (libebur128, ffmpeg's ebur128), so a reading is
// what a listener's meter reads of the file the export writes: a full-scale
// 1 kHz sine reads about 0 LUFS whether or not its channels are equal. The
// meter and levelling measure this way, so a mono source (which plays on
// both sides) is levelled onto the target and not 3 LU above it.
// `ChannelCounting::identicalOnce` is the other rule, kept for the checks
// whose figures assume it: a signal the same on both channels (within 1e-6
// for the whole measurement) counts once, so the full-scale sine on
// identical channels reads about −3 LUFS.
//
// Plain values and one streaming class; no state is kept between
// measurements. Any thread; one accumulator serves one measurement.
#include <cstdint>
#include <memory>
#include <vector>

namespace brim::audio {

// The result of one measurement. Immutable once made.
struct LoudnessScan {
    static constexpr double kFloorLUFS = -100;
    static constexpr double kFloorDBTP = -180;

    double integratedLUFS = kFloorLUFS;  // gated over full blocks; −100 when none passes
    double truePeakDB = kFloorDBTP;      // largest oversampled peak; −180 for ≤ 1e-9 or nothing measured
    std::vector<float> momentaryLUFS;    // per hop: the window of up to 4 hops ending there; ≥ −100
    std::vector<float> truePeakEnv;      // per hop, dBTP; ≥ −180
    double hopSeconds = 0.1;
    double duration = 0;                 // seconds, as handed to finish()

    // The envelope value of the hop that holds `seconds`; −100 outside the
    // measurement (before it, at or past its end, a time that is not a finite
    // number), so −100 never means silence (a silent hop reads −180).
    float truePeak(double seconds) const;

    friend bool operator==(const LoudnessScan&, const LoudnessScan&) = default;
};

namespace Loudness {
// Two-stage gating of block mean-square energies, in block order; −100 for an
// empty list or when no block passes a gate.
double gatedIntegrated(const std::vector<double>& blockEnergies);
// 10·log10(max(z, 1e-12)) − 0.691: the loudness of a mean-square energy.
double loudnessOf(double energy);
}  // namespace Loudness

// How the two channels add up to one loudness.
enum class ChannelCounting {
    // Both channels always count, each with weight 1 (the standard).
    everyChannel,
    // Channels equal within 1e-6 over the whole measurement count once.
    identicalOnce,
};

// Streaming integrator of interleaved stereo 32-bit float frames.
class LoudnessAccumulator {
public:
    // Frames per second; a rate that is not positive and finite counts as
    // 48000.
    explicit LoudnessAccumulator(double sampleRate, ChannelCounting counting = ChannelCounting::everyChannel);
    ~LoudnessAccumulator();
    LoudnessAccumulator(LoudnessAccumulator&&) noexcept;
    LoudnessAccumulator& operator=(LoudnessAccumulator&&) noexcept;

    // `frames` interleaved stereo frames (left, right, …); frames run on from
    // one call to the next as one signal. 0 frames does nothing.
    void feed(const float* interleaved, long long frames);
    // Flushes a partial last hop and computes the result. Call once, after
    // the last feed.
    LoudnessScan finish(double duration);

    int hopSamples() const { return hopSamples_; }

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1 = 0, z2 = 0;
        double process(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    struct KWeighting {
        Biquad shelf;
        Biquad hpf;
        KWeighting();
        double process(double x) { return hpf.process(shelf.process(x)); }
    };

    class Oversampler;

    void flushBin();

    double sampleRate_;
    ChannelCounting counting_;
    int hopSamples_;
    double hopSeconds_ = 0.1;
    int blockHops_ = 4;
    KWeighting kL_, kR_;
    double binSumSqL_ = 0, binSumSqR_ = 0;
    double binPeak_ = 0;  // largest sample of either channel in the current hop
    int binCount_ = 0;
    std::vector<double> sumSqL_, sumSqR_;
    std::vector<int> counts_;
    std::vector<double> samplePeaks_;     // binPeak_ of every finished hop
    std::unique_ptr<Oversampler> peaks_;  // the per-hop true peaks
    bool channelsIdentical_ = true;
};

}  // namespace brim::audio
