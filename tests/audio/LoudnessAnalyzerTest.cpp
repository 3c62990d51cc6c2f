// Measuring what a composition plays, on small generated files.
#include "audio/LoudnessAnalyzer.h"

#include "composition/CompositionBuilder.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <stop_token>

namespace brim::audio {
namespace {

using composition::BuildRequest;
using composition::CompositionBuilder::build;

// Half-scale 1 kHz on identical channels counts once: about −9.03 LUFS.
constexpr double kHalfScaleTone = -9.03;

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

}  // namespace
}  // namespace brim::audio
