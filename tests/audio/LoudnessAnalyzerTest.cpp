// Measuring what a composition plays, on small generated files.
#include "audio/LoudnessAnalyzer.h"

#include "audio/LoudnessLevelling.h"
#include "composition/AudioMixer.h"
#include "composition/CompositionBuilder.h"
#include "media/AudioDecoder.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "support/FfmpegTruePeak.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stop_token>

#ifdef BRIM_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace brim::audio {
namespace {

using composition::BuildRequest;
using composition::CompositionBuilder::build;

// Half-scale 1 kHz on both channels: about −6.02 LUFS (both channels count).
constexpr double kHalfScaleTone = -6.02;

// Six seconds of low-passed noise at about −24 LUFS: one channel (`channels`
// 1), two different channels, or two identical ones (`identical`) coded as
// AAC, whose decoded channels then differ by a few millionths.
std::filesystem::path writeNoise(const std::filesystem::path& path, int channels, bool identical = false) {
    std::mt19937 random(20261214);
    std::normal_distribution<double> gauss(0, 1);
    media::AudioSettings settings;
    settings.codec = path.extension() == ".wav" ? media::AudioCodec::PCM16 : media::AudioCodec::AAC;
    settings.channels = channels;
    settings.bitRate = 192000;
    media::MediaWriter writer(path, std::nullopt, settings);
    const int frames = 6 * 48000;
    std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
    double lowL = 0, lowR = 0;
    for (int n = 0; n < frames; ++n) {
        lowL = 0.8 * lowL + 0.2 * gauss(random);
        lowR = 0.8 * lowR + 0.2 * gauss(random);
        samples[static_cast<std::size_t>(n) * channels] = static_cast<float>(0.12 * lowL);
        if (channels == 2)
            samples[static_cast<std::size_t>(n) * 2 + 1] = static_cast<float>(0.12 * (identical ? lowL : lowR));
    }
    writer.writeAudio(samples.data(), frames);
    auto written = writer.finish();
    if (!written) throw media::MediaError("could not write " + path.string());
    return *written;
}

struct StandardReading {
    double integratedLUFS = -100;
    double truePeakDB = -180;
};

// What a standard meter reads of interleaved 48 kHz stereo: libebur128 when
// it is installed (both channels count; true peak by its oversampling),
// else the accumulator, which agrees with it within 0.1 LU (LoudnessTest).
StandardReading standardMeter(const std::vector<float>& stereo) {
    const std::size_t frames = stereo.size() / 2;
#ifdef BRIM_HAVE_EBUR128
    ebur128_state* state = ebur128_init(2, 48000, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!state) return {};
    ebur128_add_frames_float(state, stereo.data(), frames);
    StandardReading reading;
    ebur128_loudness_global(state, &reading.integratedLUFS);
    double left = 0, right = 0;
    ebur128_true_peak(state, 0, &left);
    ebur128_true_peak(state, 1, &right);
    ebur128_destroy(&state);
    const double peak = std::max(left, right);
    reading.truePeakDB = peak > 1e-9 ? 20 * std::log10(peak) : -180;
    return reading;
#else
    LoudnessAccumulator accumulator(48000);
    accumulator.feed(stereo.data(), static_cast<long long>(frames));
    const auto scan = accumulator.finish(static_cast<double>(frames) / 48000);
    return {scan.integratedLUFS, scan.truePeakDB};
#endif
}

class LoudnessAnalyzerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new brim::testing::TempDir("brimloft-loudness-");
        platform::setStandardFolders({*dir_ / "Documents", *dir_ / "Caches"});
        // 16-bit WAV: sound from 1.0 s to 3.0 s.
        tone_ = media::testing::writeTone(*dir_ / "tone.wav", {1.0, 2.0, 1000, 0.5});
        media::testing::MovieSpec silentMovie;
        silentMovie.frames = 60;
        movie_ = media::testing::writeMovie(*dir_ / "picture.mp4", silentMovie);
        QImage red(32, 32, QImage::Format_RGBA8888);
        red.fill(QColor(255, 0, 0));
        picture_ = *dir_ / "red.png";
        red.save(QString::fromStdString(picture_.string()));
    }
    static void TearDownTestSuite() { delete dir_; }

    static models::Clip clipOf(const std::filesystem::path& file, double start, double length, double in = 0) {
        models::Clip c;
        c.sourceURL = models::Url::fromFilePath(file);
        c.timelineStart = start;
        c.duration = length;
        c.sourceDuration = 4;
        c.sourceStart = in;
        return c;
    }
    static std::shared_ptr<const composition::BuiltComposition> buildRow(models::Clip clip,
                                                                         std::map<models::Uuid, float> gains = {}) {
        models::Track row;
        row.name = "m";
        row.clips = {std::move(clip)};
        BuildRequest r;
        r.tracks = {row};
        r.canvasSize = {64, 112};
        r.loudnessGains = std::move(gains);
        return std::make_shared<const composition::BuiltComposition>(build(r));
    }

    static inline brim::testing::TempDir* dir_ = nullptr;
    static inline std::filesystem::path tone_, movie_, picture_;
};

TEST_F(LoudnessAnalyzerTest, MeasuresTheMixAsItPlays) {
    const auto clip = clipOf(tone_, 0, 2, 1.0);
    const auto built = buildRow(clip);
    const auto plain = LoudnessAnalyzer::scan(built, built->audioMix);
    ASSERT_TRUE(plain);
    EXPECT_NEAR(plain->integratedLUFS, kHalfScaleTone, 0.1);
    EXPECT_NEAR(plain->truePeakDB, 20 * std::log10(0.5), 0.1);
    EXPECT_DOUBLE_EQ(plain->duration, built->duration);
    EXPECT_EQ(plain->momentaryLUFS.size(), 20u);

    // A levelling gain of one half reads 6.02 LU lower through the mix.
    const auto halved = buildRow(clip, {{clip.id, 0.5f}});
    const auto quieter = LoudnessAnalyzer::scan(halved, halved->audioMix);
    ASSERT_TRUE(quieter);
    EXPECT_NEAR(plain->integratedLUFS - quieter->integratedLUFS, 6.02, 0.05);
    // Without a mix every track plays at unity gain.
    const auto unity = LoudnessAnalyzer::scan(halved, std::nullopt);
    ASSERT_TRUE(unity);
    EXPECT_NEAR(unity->integratedLUFS, plain->integratedLUFS, 0.05);
}

TEST_F(LoudnessAnalyzerTest, RangesAndStops) {
    const auto built = buildRow(clipOf(tone_, 0, 4));
    // The file is silent before 1.0 s.
    const auto head = LoudnessAnalyzer::scan(built, built->audioMix, TimeRange{0, 0.9});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->integratedLUFS, -100);
    EXPECT_DOUBLE_EQ(head->duration, 0.9);
    EXPECT_EQ(head->momentaryLUFS.size(), 9u);
    const auto body = LoudnessAnalyzer::scan(built, built->audioMix, TimeRange{1.2, 1.0});
    ASSERT_TRUE(body);
    EXPECT_NEAR(body->integratedLUFS, kHalfScaleTone, 0.1);
    // A stop before reading gives what was measured: nothing, but a scan.
    std::stop_source stopped;
    stopped.request_stop();
    const auto cut = LoudnessAnalyzer::scan(built, built->audioMix, std::nullopt, stopped.get_token());
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->momentaryLUFS.empty());
}

TEST_F(LoudnessAnalyzerTest, NoSoundIsNothingNotSilence) {
    // A picture-only composition has no audio track.
    auto image = clipOf(picture_, 0, 2);
    image.isImage = true;
    image.hasAudio = false;
    EXPECT_FALSE(LoudnessAnalyzer::scan(buildRow(image), std::nullopt));
    EXPECT_FALSE(LoudnessAnalyzer::scan(nullptr, std::nullopt));
    // A movie without a sound track: the clip's scan is nothing.
    EXPECT_FALSE(LoudnessAnalyzer::scanClip(clipOf(movie_, 0, 2)));
    EXPECT_FALSE(LoudnessAnalyzer::scanClip(clipOf(*dir_ / "missing.wav", 0, 2)));
}

TEST_F(LoudnessAnalyzerTest, ScanClipReadsTheClipsOwnSourceRange) {
    // Volume, fades and position are not heard; the in-point and length are.
    auto clip = clipOf(tone_, 5, 1, 1.5);
    clip.volume = 0.1f;
    clip.fadeIn = 0.5;
    const auto body = LoudnessAnalyzer::scanClip(clip);
    ASSERT_TRUE(body);
    EXPECT_NEAR(body->integratedLUFS, kHalfScaleTone, 0.1);
    EXPECT_NEAR(body->duration, 1.0, 1e-9);
    // A negative in-point is read from 0: the silent head.
    const auto head = LoudnessAnalyzer::scanClip(clipOf(tone_, 0, 0.9, -2));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->integratedLUFS, -100);
    // Speed 2 covers twice the length of source.
    auto fast = clipOf(tone_, 0, 1, 1.0);
    fast.speed = 2;
    const auto fastScan = LoudnessAnalyzer::scanClip(fast);
    ASSERT_TRUE(fastScan);
    EXPECT_NEAR(fastScan->duration, 2.0, 1e-9);
    // A separate audio file is measured instead of the picture's file.
    auto withSound = clipOf(movie_, 0, 1, 1.2);
    withSound.audioURL = models::Url::fromFilePath(tone_);
    const auto separate = LoudnessAnalyzer::scanClip(withSound);
    ASSERT_TRUE(separate);
    EXPECT_NEAR(separate->integratedLUFS, kHalfScaleTone, 0.1);
}

// The measurement hears the sound as it is, over full scale included: a
// sine clipped flat at full scale overshoots between its samples, and its
// AAC decodes past full scale. The scan of each file reads the true peak
// ffmpeg's ebur128 reads of the same decoded sound, within 0.1 dB.
TEST_F(LoudnessAnalyzerTest, TheTruePeakOfAFileIsReadUnclampedAsFfmpegReadsIt) {
    std::vector<float> clipped(3 * 48000 * 2);
    for (std::size_t n = 0; n < clipped.size() / 2; ++n) {
        const double v = std::clamp(1.6 * std::sin(2 * std::numbers::pi * 997 * static_cast<double>(n) / 48000), -1.0, 1.0);
        clipped[2 * n] = static_cast<float>(v);
        clipped[2 * n + 1] = static_cast<float>(-v);
    }
    for (const char* name : {"clipped.wav", "clipped.m4a"}) {
        const auto file = media::testing::writeSound(*dir_ / name, clipped, 2);
        std::vector<float> decoded;
        media::AudioDecoder decoder(file, media::AudioOutput::Stereo48kFloat);
        media::AudioChunk chunk;
        while (decoder.next(chunk)) decoded.insert(decoded.end(), chunk.float32(), chunk.float32() + 2 * chunk.frames);
        const auto reference = brim::testing::ffmpegTruePeakDB(decoded);
        ASSERT_TRUE(reference);
        const auto scan = LoudnessAnalyzer::scanClip(clipOf(file, 0, 3));
        ASSERT_TRUE(scan);
        EXPECT_NEAR(scan->truePeakDB, *reference, 0.1) << name;
        EXPECT_GT(scan->truePeakDB, 0.05) << name;
    }
}

// Levelling brings a clip onto the target as a standard meter reads the
// sound the export writes (the mixer's output, a mono source on both sides),
// and the meter reads that same figure; a mono source used to land 3 LU
// above the target, its channels counted once by the meter.
TEST_F(LoudnessAnalyzerTest, LevelledClipsPlayOnTheTargetAsAStandardMeterReadsThem) {
    struct Case {
        const char* what;
        std::filesystem::path file;
    };
    const Case cases[] = {
        {"mono WAV", writeNoise(*dir_ / "noise-mono.wav", 1)},
        {"stereo WAV", writeNoise(*dir_ / "noise-stereo.wav", 2)},
        {"stereo AAC of identical channels", writeNoise(*dir_ / "noise-dual.m4a", 2, true)},
    };
    constexpr double target = -14;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto clip = clipOf(c.file, 0, 5.5, 0.2);
        const auto measured = Levelling::measureClip(clip, models::AspectRatio::vertical);
        ASSERT_TRUE(measured);
        const double gainDB = Levelling::gainToTarget(target, measured->lufs);
        const std::map<models::Uuid, float> gains{{clip.id, static_cast<float>(std::pow(10, gainDB / 20))}};

        // What the export writes: the mix played with the player's stretcher.
        const auto built = buildRow(clip, gains);
        composition::AudioMixer mixer(built, nullptr, composition::TimeStretch::highQuality);
        const auto played = standardMeter(mixer.render(0.0, built->duration));
        EXPECT_NEAR(played.integratedLUFS, target, 0.3);
        std::printf("[ levelled ] %s: measured %.2f LUFS, gain %+.2f dB, plays at %.2f LUFS, true peak %.2f dBTP\n",
                    c.what, measured->lufs, gainDB, played.integratedLUFS, played.truePeakDB);

        // The meter reads the levelled mix where the standard meter does.
        models::Track row;
        row.name = "m";
        row.clips = {clip};
        const auto meter = Levelling::scanRows({row}, models::AspectRatio::vertical, gains);
        ASSERT_TRUE(meter);
        EXPECT_NEAR(meter->integratedLUFS, played.integratedLUFS, 0.2);
    }
}

}  // namespace
}  // namespace brim::audio
