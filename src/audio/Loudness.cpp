#include "audio/Loudness.h"

#include <algorithm>
#include <cmath>

namespace brim::audio {

float LoudnessScan::truePeak(double seconds) const {
    if (!(hopSeconds > 0) || truePeakEnv.empty() || !std::isfinite(seconds)) return static_cast<float>(kFloorLUFS);
    const double index = std::trunc(seconds / hopSeconds);
    if (index < 0 || index >= static_cast<double>(truePeakEnv.size())) return static_cast<float>(kFloorLUFS);
    return truePeakEnv[static_cast<std::size_t>(index)];
}

double Loudness::loudnessOf(double energy) { return 10 * std::log10(std::max(energy, 1e-12)) - 0.691; }

double Loudness::gatedIntegrated(const std::vector<double>& blockEnergies) {
    std::vector<double> kept;
    kept.reserve(blockEnergies.size());
    for (double z : blockEnergies)
        if (loudnessOf(z) > -70) kept.push_back(z);
    if (kept.empty()) return LoudnessScan::kFloorLUFS;
    double sum = 0;
    for (double z : kept) sum += z;
    const double relative = loudnessOf(sum / static_cast<double>(kept.size())) - 10;
    double gatedSum = 0;
    std::size_t gatedCount = 0;
    for (double z : kept)
        if (loudnessOf(z) > relative) {
            gatedSum += z;
            ++gatedCount;
        }
    if (gatedCount == 0) return LoudnessScan::kFloorLUFS;
    return loudnessOf(gatedSum / static_cast<double>(gatedCount));
}

// ITU-R BS.1770's published 48 kHz coefficients: the high-shelf pre-filter
// (the head's acoustic effect) and the RLB high-pass.
LoudnessAccumulator::KWeighting::KWeighting()
    : shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
      hpf{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621} {}

LoudnessAccumulator::LoudnessAccumulator(double sampleRate, ChannelCounting counting)
    : sampleRate_(std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 48000.0),
      counting_(counting),
      hopSamples_(std::max(1, static_cast<int>(std::lround(sampleRate_ * 0.1)))) {}

double LoudnessAccumulator::intersamplePeak(const std::array<double, 4>& h) {
    // Catmull-Rom through h[1]..h[2] at t = 1/4, 1/2, 3/4, as weights.
    const double p25 = -0.0703125 * h[0] + 0.8671875 * h[1] + 0.2265625 * h[2] - 0.0234375 * h[3];
    const double p50 = -0.0625 * h[0] + 0.5625 * h[1] + 0.5625 * h[2] - 0.0625 * h[3];
    const double p75 = -0.0234375 * h[0] + 0.2265625 * h[1] + 0.8671875 * h[2] - 0.0703125 * h[3];
    return std::max({std::fabs(h[1]), std::fabs(h[2]), std::fabs(p25), std::fabs(p50), std::fabs(p75)});
}

void LoudnessAccumulator::feed(const float* interleaved, long long frames) {
    if (!interleaved || frames <= 0) return;
    for (long long i = 0; i < frames; ++i) {
        const double l = interleaved[2 * i];
        const double r = interleaved[2 * i + 1];
        if (channelsIdentical_ && std::fabs(l - r) > 1e-6) channelsIdentical_ = false;
        const double wl = kL_.process(l);
        const double wr = kR_.process(r);
        binSumSqL_ += wl * wl;
        binSumSqR_ += wr * wr;
        histL_ = {histL_[1], histL_[2], histL_[3], l};
        histR_ = {histR_[1], histR_[2], histR_[3], r};
        if (primed_ > 2) {
            binPeak_ = std::max(binPeak_, intersamplePeak(histL_));
            binPeak_ = std::max(binPeak_, intersamplePeak(histR_));
        } else {
            ++primed_;
        }
        if (++binCount_ == hopSamples_) flushBin();
    }
}

void LoudnessAccumulator::flushBin() {
    sumSqL_.push_back(binSumSqL_);
    sumSqR_.push_back(binSumSqR_);
    counts_.push_back(binCount_);
    peaks_.push_back(binPeak_);
    binSumSqL_ = binSumSqR_ = binPeak_ = 0;
    binCount_ = 0;
}

LoudnessScan LoudnessAccumulator::finish(double duration) {
    if (binCount_ > 0) flushBin();
    LoudnessScan scan;
    const std::size_t n = counts_.size();
    scan.momentaryLUFS.assign(n, static_cast<float>(LoudnessScan::kFloorLUFS));
    scan.truePeakEnv.resize(n);
    std::vector<double> blocks;
    if (n >= static_cast<std::size_t>(blockHops_)) blocks.reserve(n - blockHops_ + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t first = i >= static_cast<std::size_t>(blockHops_ - 1) ? i - (blockHops_ - 1) : 0;
        long long count = 0;
        double sl = 0, sr = 0;
        for (std::size_t j = first; j <= i; ++j) {
            count += counts_[j];
            sl += sumSqL_[j];
            sr += sumSqR_[j];
        }
        if (count < 1) continue;
        const double N = static_cast<double>(count);
        const bool once = counting_ == ChannelCounting::identicalOnce && channelsIdentical_;
        const double z = once ? sl / N : sl / N + sr / N;
        const double momentary = Loudness::loudnessOf(z);
        scan.momentaryLUFS[i] =
            static_cast<float>(momentary <= LoudnessScan::kFloorLUFS ? LoudnessScan::kFloorLUFS : momentary);
        if (i >= static_cast<std::size_t>(blockHops_ - 1)) blocks.push_back(z);
    }
    double overall = 0;
    for (std::size_t j = 0; j < n; ++j) {
        scan.truePeakEnv[j] = static_cast<float>(20 * std::log10(std::max(peaks_[j], 1e-9)));
        overall = std::max(overall, peaks_[j]);
    }
    scan.truePeakDB = overall > 1e-9 ? 20 * std::log10(overall) : LoudnessScan::kFloorDBTP;
    scan.integratedLUFS = Loudness::gatedIntegrated(blocks);
    scan.hopSeconds = hopSeconds_;
    scan.duration = duration;
    return scan;
}

}  // namespace brim::audio
