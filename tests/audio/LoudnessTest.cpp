// The accumulator against closed-form signals, the EBU Tech 3341 programme
// cases (synthesised here) and, where installed, libebur128.
#include "audio/Loudness.h"

#include "media/testing/Fixtures.h"
#include "support/FfmpegTruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#ifdef BRIM_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace brim::audio {
namespace {

constexpr int kRate = 48000;
constexpr double kTwoPi = 2 * std::numbers::pi;

using Stereo = std::vector<float>;

// Frames of a stereo signal made sample by sample.
Stereo makeSignal(long long frames, const std::function<std::pair<double, double>(long long)>& sample) {
    Stereo out(static_cast<std::size_t>(frames) * 2);
    for (long long n = 0; n < frames; ++n) {
        auto [l, r] = sample(n);
        out[2 * n] = static_cast<float>(l);
        out[2 * n + 1] = static_cast<float>(r);
    }
    return out;
}

Stereo sine(double seconds, double frequency, double amplitude, bool identical = true) {
    return makeSignal(std::llround(seconds * kRate), [&](long long n) {
        const double s = amplitude * std::sin(kTwoPi * frequency * static_cast<double>(n) / kRate);
        // A different phase on the right: the channels differ everywhere.
        const double r = identical ? s : amplitude * std::sin(kTwoPi * frequency * static_cast<double>(n) / kRate + 1.0);
        return std::pair{s, r};
    });
}

// 1 inside, rising and falling over the first and last 512 of `frames` as a
// raised cosine.
double fadedEdges(long long n, long long frames) {
    const double edge = static_cast<double>(std::min(n, frames - 1 - n));
    return edge >= 512 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / 512);
}

LoudnessScan measure(const Stereo& signal, std::size_t feedChunk = 0,
                     ChannelCounting counting = ChannelCounting::everyChannel) {
    LoudnessAccumulator acc(kRate, counting);
    const long long frames = static_cast<long long>(signal.size() / 2);
    if (feedChunk == 0) {
        acc.feed(signal.data(), frames);
    } else {
        for (long long at = 0; at < frames; at += static_cast<long long>(feedChunk))
            acc.feed(signal.data() + 2 * at, std::min<long long>(static_cast<long long>(feedChunk), frames - at));
    }
    return acc.finish(static_cast<double>(frames) / kRate);
}

TEST(LoudnessAccumulator, ClosedFormSines) {
    constexpr auto every = ChannelCounting::everyChannel;
    constexpr auto once = ChannelCounting::identicalOnce;
    struct Case {
        const char* what;
        double amplitude;
        bool identical;
        ChannelCounting counting;
        double lufs;
    };
    // Both channels count: a full-scale sine reads about 0 whatever its
    // channels. Counted once when identical, it reads −3.01.
    const Case cases[] = {
        {"full scale, identical channels", 1.0, true, every, 0.0},
        {"full scale, different channels", 1.0, false, every, 0.0},
        {"-23 dB, identical channels", std::pow(10, -23.0 / 20), true, every, -23.0},
        {"full scale, identical channels, counted once", 1.0, true, once, -3.01},
        {"full scale, different channels, the once rule", 1.0, false, once, 0.0},
        {"-10 dB, identical channels, counted once", 0.31622776601683794, true, once, -13.01},
    };
    for (const auto& c : cases) {
        const auto scan = measure(sine(4, 1000, c.amplitude, c.identical), 0, c.counting);
        EXPECT_NEAR(scan.integratedLUFS, c.lufs, 0.05) << c.what;
        EXPECT_NEAR(scan.truePeakDB, 20 * std::log10(c.amplitude), 0.01) << c.what;
    }
    // Ten dB down reads exactly ten LU lower (the filters are linear).
    for (auto counting : {every, once}) {
        const double a = measure(sine(4, 1000, 1.0), 0, counting).integratedLUFS;
        const double b = measure(sine(4, 1000, 0.31622776601683794), 0, counting).integratedLUFS;
        EXPECT_NEAR(a - b, 10.0, 1e-4);
    }
}

TEST(LoudnessAccumulator, FeedingInPiecesGivesTheSameScan) {
    const auto signal = sine(1.05, 997, 0.7, false);
    const auto whole = measure(signal);
    EXPECT_EQ(measure(signal, 1), whole);
    EXPECT_EQ(measure(signal, 4799), whole);
    EXPECT_EQ(measure(signal, 1000), whole);
}

TEST(LoudnessAccumulator, SilenceReadsTheFloors) {
    const auto scan = measure(Stereo(2 * 96000, 0.0f));
    ASSERT_EQ(scan.momentaryLUFS.size(), 20u);
    for (float m : scan.momentaryLUFS) EXPECT_EQ(m, -100.0f);
    for (float p : scan.truePeakEnv) EXPECT_EQ(p, -180.0f);
    EXPECT_EQ(scan.integratedLUFS, -100);
    EXPECT_EQ(scan.truePeakDB, -180);

    LoudnessAccumulator nothing(kRate);
    nothing.feed(nullptr, 0);
    const auto empty = nothing.finish(0);
    EXPECT_TRUE(empty.momentaryLUFS.empty());
    EXPECT_TRUE(empty.truePeakEnv.empty());
    EXPECT_EQ(empty.integratedLUFS, -100);
    EXPECT_EQ(empty.truePeakDB, -180);
}

TEST(LoudnessAccumulator, HopsBlocksAndPartialHop) {
    // 0.35 s: three full hops and a partial one of 2400 frames; one block.
    const auto partial = measure(sine(0.35, 1000, 0.5));
    EXPECT_EQ(partial.momentaryLUFS.size(), 4u);
    EXPECT_EQ(partial.truePeakEnv.size(), 4u);
    EXPECT_GT(partial.integratedLUFS, -100);
    EXPECT_DOUBLE_EQ(partial.duration, 0.35);
    EXPECT_DOUBLE_EQ(partial.hopSeconds, 0.1);
    // Exactly 0.3 s: three values, no block.
    const auto short_ = measure(sine(0.3, 1000, 0.5));
    EXPECT_EQ(short_.momentaryLUFS.size(), 3u);
    EXPECT_EQ(short_.integratedLUFS, -100);
    // 10 s: 100 values; a steady tone's momentary values agree with the whole.
    const auto ten = measure(sine(10, 1000, 0.5));
    ASSERT_EQ(ten.momentaryLUFS.size(), 100u);
    EXPECT_NEAR(ten.momentaryLUFS[50], ten.integratedLUFS, 0.01);
    // A rate that is not usable counts as 48 kHz.
    EXPECT_EQ(LoudnessAccumulator(0).hopSamples(), 4800);
    EXPECT_EQ(LoudnessAccumulator(std::nan("")).hopSamples(), 4800);
    EXPECT_EQ(LoudnessAccumulator(44100).hopSamples(), 4410);
    EXPECT_EQ(LoudnessAccumulator(5).hopSamples(), 1);
}

TEST(LoudnessAccumulator, MomentaryWindowGrowsOverTheFirstHops) {
    // A tone in the first hop only: the window of hop i holds hops i−3..i,
    // so hops 0-3 hear it (diluted as the window grows); hop 4 hears only the
    // filters' short ring-out, and hop 8 nothing.
    auto signal = sine(0.1, 1000, 1.0, false);
    signal.resize(2 * 48000, 0.0f);
    const auto scan = measure(signal);
    ASSERT_EQ(scan.momentaryLUFS.size(), 10u);
    EXPECT_NEAR(scan.momentaryLUFS[0], 0.0, 0.1);
    EXPECT_NEAR(scan.momentaryLUFS[1], -3.01, 0.1);
    EXPECT_NEAR(scan.momentaryLUFS[3], -6.02, 0.1);
    EXPECT_LT(scan.momentaryLUFS[4], -30.0f);
    EXPECT_EQ(scan.momentaryLUFS[8], -100.0f);
    EXPECT_EQ(scan.truePeakEnv[5], -180.0f);
}

TEST(LoudnessAccumulator, TruePeakFindsTheInterSamplePeak) {
    // Quarter-rate sine at phase π/4: the samples sit at ±0.7064, the
    // waveform between them reaches 0.999. Faded in and out over 512
    // samples: a sine cut off abruptly overshoots at its edges.
    std::vector<float> mono(4096);
    for (int n = 0; n < 4096; ++n)
        mono[n] = static_cast<float>(fadedEdges(n, 4096) * 0.999 * std::sin(n * std::numbers::pi / 2 + std::numbers::pi / 4));
    const auto scan = measure(makeSignal(4096, [&](long long n) { return std::pair<double, double>{mono[n], mono[n]}; }));
    const double samplePeak = 20 * std::log10(0.7064);
    EXPECT_GT(scan.truePeakDB, samplePeak + 1.5);
    EXPECT_GT(scan.truePeakDB, -1.5);
    EXPECT_LT(scan.truePeakDB, 0.0);
}

// The signals where readings of the true peak part: a peak between samples,
// a waveform clipped flat at full scale (its overshoots between the samples
// go past 0 dBTP), float sound beyond full scale (nothing may clamp it),
// sharp clicks on a quiet tone and a lone full-scale sample. The accumulator
// reads what ffmpeg's ebur128 filter reads, within 0.1 dB.
TEST(LoudnessAccumulator, TruePeakAgreesWithFfmpegsEbur128) {
    struct Case {
        const char* what;
        Stereo signal;
        double atLeast;  // dBTP the reading must reach
    };
    const Case cases[] = {
        {"quarter-rate sine at phase pi/4", makeSignal(kRate, [](long long n) {
             const double v = fadedEdges(n, kRate) * 0.999 *
                              std::sin(static_cast<double>(n) * std::numbers::pi / 2 + std::numbers::pi / 4);
             return std::pair{v, v};
         }), -0.1},
        {"sine clipped at full scale", makeSignal(kRate, [](long long n) {
             const double v = std::clamp(1.6 * std::sin(kTwoPi * 997 * static_cast<double>(n) / kRate), -1.0, 1.0);
             return std::pair{v, -v};
         }), 0.1},
        {"float sound beyond full scale", sine(1, 1000, 1.5, false), 3.4},
        {"clicks on a quiet tone", media::testing::clicksOnATone(3), -9.6},
        {"a lone full-scale sample", makeSignal(kRate / 2, [](long long n) {
             return n == 12000 ? std::pair{1.0, 1.0} : std::pair{0.0, 0.0};
         }), -0.5},
    };
    for (const auto& c : cases) {
        const auto reference = brim::testing::ffmpegTruePeakDB(c.signal, kRate);
        ASSERT_TRUE(reference) << "ffmpeg's ebur128 filter is missing";
        const double ours = measure(c.signal).truePeakDB;
        std::printf("%-34s ours %+.3f dBTP, ffmpeg's ebur128 %+.3f dBTP\n", c.what, ours, *reference);
        EXPECT_NEAR(ours, *reference, 0.1) << c.what;
        EXPECT_GE(ours, c.atLeast) << c.what;
    }
}

// Each hop's envelope value holds the peaks of its own tenth of a second,
// from the first frame on.
TEST(LoudnessAccumulator, TruePeakEnvelopeKeepsEachPeakInItsHop) {
    const auto scan = measure(makeSignal(kRate / 2, [](long long n) {
        if (n == 1) return std::pair{0.25, 0.25};          // hop 0, among the first frames
        if (n == 12000) return std::pair{0.5, -0.5};       // hop 2
        return std::pair{0.0, 0.0};
    }));
    ASSERT_EQ(scan.truePeakEnv.size(), 5u);
    EXPECT_NEAR(scan.truePeakEnv[0], 20 * std::log10(0.25), 0.5);
    EXPECT_EQ(scan.truePeakEnv[1], -180.0f);
    EXPECT_NEAR(scan.truePeakEnv[2], 20 * std::log10(0.5), 0.5);
    EXPECT_EQ(scan.truePeakEnv[3], -180.0f);
    EXPECT_NEAR(scan.truePeakDB, scan.truePeakEnv[2], 1e-5);
    // Three frames are a measurement too.
    EXPECT_NEAR(measure(makeSignal(3, [](long long) { return std::pair{0.5, 0.5}; })).truePeakDB,
                20 * std::log10(0.5), 1.0);
}

TEST(LoudnessAccumulator, DualMonoRuleIsDecidedByTheWholeMeasurement) {
    const long long frames = 4 * kRate;
    auto tone = [](long long n) { return 0.5 * std::sin(kTwoPi * 1000 * static_cast<double>(n) / kRate); };
    // Differences of at most 1e-6 everywhere (0.5e-6 survives the float
    // rounding of a value near 0) and one frame differing by more.
    const auto withinSignal = makeSignal(frames, [&](long long n) {
        const double s = tone(n);
        return std::pair{s, n == 1000 ? s + 0.5e-6 : s};
    });
    const auto beyondSignal = makeSignal(frames, [&](long long n) {
        const double s = tone(n);
        return std::pair{s, n == frames - 10 ? s + 1e-3 : s};
    });
    // Under the once rule the first counts the left channel alone, the second
    // both channels, throughout.
    const auto within = measure(withinSignal, 0, ChannelCounting::identicalOnce);
    const auto beyond = measure(beyondSignal, 0, ChannelCounting::identicalOnce);
    EXPECT_NEAR(beyond.integratedLUFS - within.integratedLUFS, 3.0103, 0.01);
    // Counting every channel, a few millionths make no difference: the
    // reading cannot jump with bit-identity (an AAC of equal channels
    // decodes to slightly different ones).
    EXPECT_NEAR(measure(withinSignal).integratedLUFS, measure(beyondSignal).integratedLUFS, 0.001);
    EXPECT_NEAR(measure(withinSignal).integratedLUFS, beyond.integratedLUFS, 0.001);
}

TEST(LoudnessScan, TruePeakAtATime) {
    LoudnessScan scan;
    scan.truePeakEnv = {-6, -12, -180};
    EXPECT_EQ(scan.truePeak(0.05), -6);
    EXPECT_EQ(scan.truePeak(0.1), -12);
    EXPECT_EQ(scan.truePeak(0.25), -180);
    EXPECT_EQ(scan.truePeak(-0.05), -6);  // truncation towards zero
    EXPECT_EQ(scan.truePeak(-0.1), -100);
    EXPECT_EQ(scan.truePeak(0.35), -100);
    EXPECT_EQ(scan.truePeak(std::nan("")), -100);
    EXPECT_EQ(scan.truePeak(INFINITY), -100);
    scan.hopSeconds = 0;
    EXPECT_EQ(scan.truePeak(0.05), -100);
    EXPECT_EQ(LoudnessScan{}.truePeak(0), -100);
}

TEST(Loudness, GatedIntegrated) {
    auto energyOf = [](double lufs) { return std::pow(10, (lufs + 0.691) / 10); };
    EXPECT_EQ(Loudness::gatedIntegrated({}), -100);
    // Everything at or below −70 is gated away absolutely.
    EXPECT_EQ(Loudness::gatedIntegrated({energyOf(-70), energyOf(-80), 0}), -100);
    // The relative gate drops the block more than 10 LU under the mean.
    EXPECT_NEAR(Loudness::gatedIntegrated({energyOf(-20), energyOf(-20), energyOf(-45), energyOf(-75)}), -20, 1e-9);
    // Within 10 LU both count, as energies.
    EXPECT_NEAR(Loudness::gatedIntegrated({energyOf(-20), energyOf(-26)}),
                Loudness::loudnessOf((energyOf(-20) + energyOf(-26)) / 2), 1e-9);
}

// EBU Tech 3341's integrated-loudness programmes: stereo 1 kHz sines at the
// listed levels (dBFS, the same on both channels) and lengths, in order.
// The document's values assume both channels count, as the accumulator
// does; under the once rule identical channels read 3.01 LU lower, and a
// right channel shifted by a few millionths of full scale reads the
// document's value.
TEST(LoudnessAccumulator, EbuTech3341Programmes) {
    struct Segment {
        double dbfs;
        double seconds;
    };
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        double expected;
    };
    const Case cases[] = {
        {"case 1", {{-23, 20}}, -23},
        {"case 2", {{-33, 20}}, -33},
        {"case 3", {{-36, 10}, {-23, 60}, {-36, 10}}, -23},
        {"case 4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23},
        {"case 5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23},
    };
    // 1 kHz at 48 kHz repeats every 48 samples.
    double period[48];
    for (int i = 0; i < 48; ++i) period[i] = std::sin(kTwoPi * i / 48);
    for (const auto& c : cases) {
        for (bool identical : {true, false}) {
            for (auto counting : {ChannelCounting::everyChannel, ChannelCounting::identicalOnce}) {
                LoudnessAccumulator acc(kRate, counting);
                double total = 0;
                Stereo part;
                for (const auto& s : c.segments) {
                    const double amplitude = std::pow(10, s.dbfs / 20);
                    const long long frames = std::llround(s.seconds * kRate);
                    part.resize(static_cast<std::size_t>(frames) * 2);
                    for (long long n = 0; n < frames; ++n) {
                        // Every segment starts on a whole period (their lengths are whole periods).
                        const double v = amplitude * period[n % 48];
                        part[2 * n] = static_cast<float>(v);
                        part[2 * n + 1] = static_cast<float>(identical ? v : v + 4e-6);
                    }
                    acc.feed(part.data(), frames);
                    total += s.seconds;
                }
                const auto scan = acc.finish(total);
                const bool once = identical && counting == ChannelCounting::identicalOnce;
                EXPECT_NEAR(scan.integratedLUFS, once ? c.expected - 3.0103 : c.expected, 0.1)
                    << c.name << (identical ? " identical" : " different") << (once ? ", counted once" : "");
            }
        }
    }
}

#ifdef BRIM_HAVE_EBUR128
// libebur128 computes its filters from the rate and gates in the same way;
// for two different channels the integrated loudness agrees within 0.1 LU.
TEST(LoudnessAccumulator, AgreesWithLibebur128) {
    std::mt19937 random(20261214);
    std::normal_distribution<double> gauss(0, 1);
    struct Case {
        const char* name;
        Stereo signal;
    };
    // Noise, low-passed one way on the left and the other way on the right,
    // with a quiet passage that the relative gate drops.
    double lowL = 0, lowR = 0;
    Stereo noise = makeSignal(8 * kRate, [&](long long n) {
        const double gain = n < 5 * kRate ? 0.25 : 0.01;
        lowL = 0.9 * lowL + 0.1 * gauss(random);
        const double white = gauss(random);
        lowR = 0.3 * lowR + 0.7 * white;
        return std::pair{gain * lowL * 2, gain * (white - lowR)};
    });
    // Tones across the band where K-weighting matters most, left and right
    // different.
    Stereo tones = makeSignal(6 * kRate, [](long long n) {
        const double t = static_cast<double>(n) / kRate;
        const double l = 0.2 * std::sin(kTwoPi * 60 * t) + 0.1 * std::sin(kTwoPi * 1500 * t) + 0.05 * std::sin(kTwoPi * 9000 * t);
        const double r = 0.1 * std::sin(kTwoPi * 120 * t + 0.3) + 0.15 * std::sin(kTwoPi * 3000 * t) + 0.08 * std::sin(kTwoPi * 14000 * t);
        return std::pair{l, r};
    });
    const Case cases[] = {{"filtered noise with a quiet tail", noise}, {"multi-tone", tones}};
    for (const auto& c : cases) {
        ebur128_state* state = ebur128_init(2, kRate, EBUR128_MODE_I);
        ASSERT_NE(state, nullptr);
        const std::size_t frames = c.signal.size() / 2;
        ASSERT_EQ(ebur128_add_frames_float(state, c.signal.data(), frames), EBUR128_SUCCESS);
        double reference = 0;
        ASSERT_EQ(ebur128_loudness_global(state, &reference), EBUR128_SUCCESS);
        ebur128_destroy(&state);
        EXPECT_NEAR(measure(c.signal).integratedLUFS, reference, 0.1) << c.name;
    }
}
#endif

}  // namespace
}  // namespace brim::audio
