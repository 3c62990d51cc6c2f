#include "audio/Loudness.h"

#include "media/FFmpeg.h"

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

// The true peak as ffmpeg's ebur128 filter (peak=true) finds it: the
// signal resampled to 192 kHz by swresample with its default polyphase
// filter, and the largest absolute value of either channel. An interpolation
// of our own (Catmull-Rom between four samples) read a clipped waveform's
// overshoots half a dB low, and a peak rule must see what a meter of the
// exported file sees. Oversampled frame j stands for the input time
// j / 192000 s, so its peak belongs to the hop that holds that time (the
// filter's delay, a third of a millisecond, is not worth shifting for).
class LoudnessAccumulator::Oversampler {
public:
    static constexpr int kOutRate = 192000;
    static constexpr int kChunk = 4096;

    Oversampler(double inRate, int hopSamples)
        : inRate_(std::max(1L, std::lround(inRate))), hopSamples_(hopSamples) {
        SwrContext* raw = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        media::check(swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, kOutRate, &stereo, AV_SAMPLE_FMT_FLT,
                                         static_cast<int>(inRate_), 0, nullptr),
                     "cannot set up the true-peak oversampler");
        swr_.reset(raw);
        media::check(swr_init(swr_.get()), "cannot set up the true-peak oversampler");
    }

    void feed(const float* interleaved, long long frames) {
        for (long long done = 0; done < frames;) {
            const int n = static_cast<int>(std::min<long long>(kChunk, frames - done));
            const auto* in = reinterpret_cast<const std::uint8_t*>(interleaved + 2 * done);
            convert(&in, n);
            done += n;
        }
    }

    // The per-hop peaks of `hops` hops, once the filter has given up what
    // it holds; anything it gives past the last hop counts in the last.
    std::vector<double> finish(std::size_t hops) {
        while (convert(nullptr, 0) > 0) {
        }
        if (hops == 0) return {};
        if (hopPeaks_.size() > hops) {
            const double beyond = *std::max_element(hopPeaks_.begin() + static_cast<long>(hops), hopPeaks_.end());
            hopPeaks_[hops - 1] = std::max(hopPeaks_[hops - 1], beyond);
        }
        hopPeaks_.resize(hops, 0.0);
        return std::move(hopPeaks_);
    }

private:
    // Converts `frames` frames (none and no input: gives up what the filter
    // holds) and takes the peaks of what comes out.
    int convert(const std::uint8_t** in, int frames) {
        const int room = std::max(swr_get_out_samples(swr_.get(), frames), 0) + 256;
        out_.resize(static_cast<std::size_t>(room) * 2);
        auto* outData = reinterpret_cast<std::uint8_t*>(out_.data());
        const int produced =
            media::check(swr_convert(swr_.get(), &outData, room, in, frames), "true-peak oversampling failed");
        const long long perHop = static_cast<long long>(kOutRate) * hopSamples_;
        for (int i = 0; i < produced; ++i, ++produced_) {
            const double peak = std::max(std::fabs(static_cast<double>(out_[2 * static_cast<std::size_t>(i)])),
                                         std::fabs(static_cast<double>(out_[2 * static_cast<std::size_t>(i) + 1])));
            const auto hop = static_cast<std::size_t>(produced_ * inRate_ / perHop);
            if (hop >= hopPeaks_.size()) hopPeaks_.resize(hop + 1, 0.0);
            hopPeaks_[hop] = std::max(hopPeaks_[hop], peak);
        }
        return produced;
    }

    long inRate_;
    long long hopSamples_;
    media::SwrPtr swr_;
    std::vector<float> out_;
    std::vector<double> hopPeaks_;
    long long produced_ = 0;  // oversampled frames so far
};

LoudnessAccumulator::LoudnessAccumulator(double sampleRate, ChannelCounting counting)
    : sampleRate_(std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 48000.0),
      counting_(counting),
      hopSamples_(std::max(1, static_cast<int>(std::lround(sampleRate_ * 0.1)))),
      peaks_(std::make_unique<Oversampler>(sampleRate_, hopSamples_)) {}

LoudnessAccumulator::~LoudnessAccumulator() = default;
LoudnessAccumulator::LoudnessAccumulator(LoudnessAccumulator&&) noexcept = default;
LoudnessAccumulator& LoudnessAccumulator::operator=(LoudnessAccumulator&&) noexcept = default;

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
        binPeak_ = std::max({binPeak_, std::fabs(l), std::fabs(r)});
        if (++binCount_ == hopSamples_) flushBin();
    }
    peaks_->feed(interleaved, frames);
}

void LoudnessAccumulator::flushBin() {
    sumSqL_.push_back(binSumSqL_);
    sumSqR_.push_back(binSumSqR_);
    counts_.push_back(binCount_);
    samplePeaks_.push_back(binPeak_);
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
    // The samples themselves count too: a measurement shorter than the
    // filter gets nothing out of it.
    std::vector<double> peaks = peaks_->finish(n);
    for (std::size_t j = 0; j < n; ++j) peaks[j] = std::max(peaks[j], samplePeaks_[j]);
    double overall = 0;
    for (std::size_t j = 0; j < n; ++j) {
        scan.truePeakEnv[j] = static_cast<float>(20 * std::log10(std::max(peaks[j], 1e-9)));
        overall = std::max(overall, peaks[j]);
    }
    scan.truePeakDB = overall > 1e-9 ? 20 * std::log10(overall) : LoudnessScan::kFloorDBTP;
    scan.integratedLUFS = Loudness::gatedIntegrated(blocks);
    scan.hopSeconds = hopSeconds_;
    scan.duration = duration;
    return scan;
}

}  // namespace brim::audio
