#pragma once
// Measures of sound that should hold one pure tone: how much of it lies off
// the tone's frequency (a click, a gap or an overlap spreads its energy over
// every frequency, while a tone resampled by a fraction of a per cent stays
// one tone), how far it departs from one sample by sample, and where the
// tone stops.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace brim::testing {

// A tone of `frequency` at half of full scale, silent for a tenth of a
// second from `stop` on: a mark whose time can be found in the sound
// (whereToneStops). 1031 Hz has no whole number of cycles in a millisecond.
inline constexpr double kMarkedTone = 1031;
inline double markedTone(double t, double stop, double frequency = kMarkedTone) {
    return t >= stop && t < stop + 0.1 ? 0.0 : 0.5 * std::sin(2 * std::numbers::pi * frequency * t);
}

// The share of the energy of a stretch of one channel (`samples`
// interleaved by `stride`, `rate` a second: `count` samples from sample
// `from`) that lies further than 5 Hz from the strongest frequency within
// 20 Hz of `frequency`, in dB. The stretch is windowed (Blackman-Harris),
// so that a tone between two bins of the analysis leaks less than 90 dB
// under it beyond them.
inline double offToneDb(const std::vector<float>& samples, int stride, int rate, long long from, long long count,
                        double frequency) {
    std::vector<double> windowed(static_cast<std::size_t>(count));
    double energy = 0;
    for (long long i = 0; i < count; ++i) {
        const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        const std::size_t at = static_cast<std::size_t>((from + i) * stride);
        windowed[static_cast<std::size_t>(i)] = at < samples.size() ? w * samples[at] : 0;
        energy += windowed[static_cast<std::size_t>(i)] * windowed[static_cast<std::size_t>(i)];
    }
    // By bins of the window's length: the energy of bin k and its mirror
    // image make up a share of N times the energy in time.
    const double binHz = static_cast<double>(rate) / static_cast<double>(count);
    const auto bin = [&](long long k) {
        std::complex<double> sum = 0;
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / count);
        std::complex<double> turn = 1;
        for (long long i = 0; i < count; ++i, turn *= step) sum += windowed[static_cast<std::size_t>(i)] * turn;
        return 2 * std::norm(sum) / static_cast<double>(count);
    };
    const long long centre = std::llround(frequency / binHz);
    const long long search = std::llround(20 / binHz), spread = std::llround(5 / binHz);
    std::vector<double> bins;
    for (long long k = centre - search - spread; k <= centre + search + spread; ++k) bins.push_back(bin(k));
    const auto strongest = std::max_element(bins.begin() + spread, bins.end() - spread);
    double near = 0;
    for (auto b = strongest - spread; b <= strongest + spread; ++b) near += *b;
    return 10 * std::log10(std::max(energy - near, 1e-30) / energy);
}

// How far one channel (`samples` interleaved by `stride`, `rate` a second:
// `count` samples from sample `from`) departs from a pure tone of
// `frequency`, sample by sample, at most: |x[n] - 2 cos(w) x[n-1] + x[n-2]|,
// which a pure tone of that frequency keeps at 0 (and one a fraction of a
// per cent off it near 0), and which a click, a gap or an overlap of even
// one sample raises to a good part of its amplitude.
inline double roughestSample(const std::vector<float>& samples, int stride, int rate, long long from, long long count,
                             double frequency) {
    const double turn = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    const auto at = [&](long long n) { return static_cast<double>(samples[static_cast<std::size_t>(n * stride)]); };
    const long long end = std::min(from + count, static_cast<long long>(samples.size()) / stride);
    double roughest = 0;
    for (long long n = std::max(from, 2LL); n < end; ++n)
        roughest = std::max(roughest, std::abs(at(n) - turn * at(n - 1) + at(n - 2)));
    return roughest;
}

// Where, from `after` seconds on, a tone of amplitude `level` first falls
// silent: the first sample from which a millisecond holds nothing above
// half of it, in seconds of `samples` (one channel, interleaved by
// `stride`, `rate` a second); -1 when it never does.
inline double whereToneStops(const std::vector<float>& samples, int stride, int rate, double after, double level) {
    const long long total = static_cast<long long>(samples.size()) / stride;
    const long long span = rate / 1000;
    for (long long i = std::llround(after * rate); i + span < total; ++i) {
        bool quiet = true;
        for (long long j = i; j < i + span && quiet; ++j)
            quiet = std::abs(samples[static_cast<std::size_t>(j * stride)]) <= level / 2;
        if (quiet) return static_cast<double>(i) / rate;
    }
    return -1;
}

}  // namespace brim::testing
