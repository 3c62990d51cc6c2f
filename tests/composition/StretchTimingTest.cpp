// Retimed sound in step with the picture: onsets of a click track played at
// speeds from 0.25x to 4x with the pitch kept, through the real mixer.
#include "RenderSupport.h"

#include "composition/AudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace brim::composition::stretch_timing {
namespace {

using namespace testing;

constexpr int kRate = AudioMixer::kSampleRate;
// The click track: bursts of a tone, 0.12 s long, at 0.25, 0.75, 1.25 and
// 1.75 s of a 2 s mono WAV, each starting at full amplitude.
constexpr double kBurst = 0.12;
constexpr double kSpacing = 0.5;
constexpr double kFirst = 0.25;
constexpr int kBursts = 4;

std::filesystem::path clickTrack(double hz) {
    const auto path = RenderMedia::get().dir() / ("clicks-" + std::to_string(static_cast<int>(hz)) + ".wav");
    if (std::filesystem::exists(path)) return path;
    media::AudioSettings settings;
    settings.codec = media::AudioCodec::PCM16;
    settings.channels = 1;
    media::MediaWriter writer(path, std::nullopt, settings);
    std::vector<float> samples(2 * kRate, 0.0f);
    for (int k = 0; k < kBursts; ++k) {
        const auto at = static_cast<std::size_t>(std::llround((kFirst + kSpacing * k) * kRate));
        for (int i = 0; i < static_cast<int>(kBurst * kRate); ++i)
            samples[at + i] = static_cast<float>(0.5 * std::cos(2 * std::numbers::pi * hz * i / kRate));
    }
    writer.writeAudio(samples.data(), 2 * kRate);
    if (!writer.finish()) throw media::MediaError("could not write the click track");
    return path;
}

long long frameAt(double seconds) { return std::llround(seconds * kRate); }

double level(const std::vector<float>& s, long long i) {
    return i >= 0 && 2 * i < static_cast<long long>(s.size()) ? std::abs(s[static_cast<std::size_t>(2 * i)]) : 0.0;
}

// Where the burst that belongs at `expected` (timeline seconds, lasting
// `length`) reaches `fraction` of its steady level, in ms from `expected`:
// the attack's midpoint for one half. Searched from a little before it (not
// reaching back to the burst before).
double onsetError(const std::vector<float>& s, double expected, double length, double gap, double fraction) {
    double steady = 0;
    for (long long i = frameAt(expected + 0.25 * length); i < frameAt(expected + 0.75 * length); ++i)
        steady = std::max(steady, level(s, i));
    for (long long i = frameAt(expected - std::min(0.2, 0.5 * gap)); 2 * i < static_cast<long long>(s.size()); ++i)
        if (level(s, i) >= fraction * steady) return (static_cast<double>(i) / kRate - expected) * 1000;
    return 1e9;
}

std::shared_ptr<const BuiltComposition> clickClip(double speed, double hz, double timelineStart, double sourceStart = 0) {
    models::Clip clip = clipOf(clickTrack(hz), timelineStart, (2.0 - sourceStart) / speed, sourceStart, speed);
    clip.preservesPitch = true;
    return buildOf({rowOf(models::TrackKind::audio, {clip})}, {128, 224}, timelineStart + clip.duration + 0.5);
}

constexpr double kSpeeds[] = {0.25, 0.33, 0.5, 0.75, 0.9, 1.25, 1.5, 2.0, 3.0, 4.0};

TEST(StretchTiming, OnsetsStayWithThePictureAtEverySpeedWithThePitchKept) {
    for (double hz : {1000.0, 300.0}) {
        for (double speed : kSpeeds) {
            SCOPED_TRACE(std::to_string(speed) + "x, " + std::to_string(hz) + " Hz");
            const double start = 0.5;
            const auto built = clickClip(speed, hz, start);
            const std::vector<float> s = AudioMixer(built).render(0.0, built->duration);
            const double length = kBurst / speed, gap = (kSpacing - kBurst) / speed;
            double worst = 0, earliestTenth = 0;
            for (int k = 0; k < kBursts; ++k) {
                // The picture of source time t shows at start + t / speed.
                const double expected = start + (kFirst + kSpacing * k) / speed;
                const double half = onsetError(s, expected, length, gap, 0.5);
                EXPECT_LE(std::abs(half), 10) << "burst " << k;
                worst = std::abs(half) > std::abs(worst) ? half : worst;
                earliestTenth = std::min(earliestTenth, onsetError(s, expected, length, gap, 0.1));
            }
            // The pitch stays where it was (counted over a few cycles of the
            // short bursts, so within a cycle's worth).
            const double middle = start + (kFirst + kSpacing) / speed + 0.5 * length;
            const double window = 0.6 * length;
            EXPECT_NEAR(frequency(s, middle - 0.5 * window, middle + 0.5 * window), hz, std::max(hz * 0.02, 1.5 / window));
            std::printf("[  timing  ] %4.0f Hz %5.2fx: attack midpoint %+5.1f ms (worst), first tenth %+5.1f ms\n", hz,
                        speed, worst, earliestTenth);
        }
    }
}

// The player renders half a second at a time and starts anywhere after a
// seek; a clip may start right on an onset. Each start lines up alike.
TEST(StretchTiming, OnsetsStayInStepAfterASeekAndAtTheClipsFirstFrame) {
    for (double speed : {0.25, 0.5, 2.0}) {
        SCOPED_TRACE(std::to_string(speed) + "x");
        // In-point on the second burst: the clip opens with it.
        const auto onset = AudioMixer(clickClip(speed, 1000, 1.0, kFirst + kSpacing)).render(0.0, 1.0 + 0.2 / speed);
        EXPECT_LE(std::abs(onsetError(onset, 1.0, kBurst / speed, 0.5, 0.5)), 10);

        // Played from a point between the second and third bursts, in
        // half-second renders.
        const auto built = clickClip(speed, 1000, 0.5);
        AudioMixer mixer(built);
        const double from = 0.5 + (kFirst + 1.5 * kSpacing) / speed;
        std::vector<float> s(static_cast<std::size_t>(frameAt(from)) * 2, 0.0f);
        for (double t = from; t < built->duration; t += 0.5) {
            const auto part = mixer.render(t, std::min(0.5, built->duration - t));
            s.insert(s.end(), part.begin(), part.end());
        }
        for (int k = 2; k < kBursts; ++k) {
            const double expected = 0.5 + (kFirst + kSpacing * k) / speed;
            EXPECT_LE(std::abs(onsetError(s, expected, kBurst / speed, (kSpacing - kBurst) / speed, 0.5)), 10) << k;
        }
    }
}

}  // namespace
}  // namespace brim::composition::stretch_timing
