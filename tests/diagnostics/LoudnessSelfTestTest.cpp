// The loudness modes on generated files: what each prints and whether it
// passes, silent input included.
#include "diagnostics/LoudnessSelfTest.h"
#include "diagnostics/WaveformSelfTest.h"

#include "media/MediaWriter.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace brim::diagnostics {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A 1 kHz tone on both channels (both count, as in a standard meter; a
// full-scale sine reads 0 LUFS): amplitude for a loudness.
double amplitudeFor(double lufs) { return std::pow(10, lufs / 20); }

class LoudnessModes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new brim::testing::TempDir("brimloft-loudmodes-");
        platform::setStandardFolders({*dir_ / "Documents", *dir_ / "Caches"});
        quiet_ = media::testing::writeTone(*dir_ / "quiet.wav", {0, 3, 1000, amplitudeFor(-20)}).string();
        loud_ = media::testing::writeTone(*dir_ / "loud.wav", {0, 3, 1000, amplitudeFor(-10)}).string();
        silent_ = media::testing::writeTone(*dir_ / "silent.wav", {0, 3, 1000, 0}).string();
        // A quiet tone with a loud 50 ms burst: the gain to the target lifts the
        // burst far past the ceiling.
        peaky_ = (*dir_ / "peaky.wav").string();
        {
            media::MediaWriter writer(peaky_, std::nullopt, media::AudioSettings{media::AudioCodec::PCM16, 48000, 2});
            std::vector<float> samples(2 * 3 * 48000);
            for (std::size_t n = 0; n < samples.size() / 2; ++n) {
                const double a = n >= 72000 && n < 74400 ? 0.95 : amplitudeFor(-26);
                samples[2 * n] = samples[2 * n + 1] = static_cast<float>(a * std::sin(2 * M_PI * 1000 * n / 48000.0));
            }
            writer.writeAudio(samples.data(), static_cast<int>(samples.size() / 2));
            writer.finish();
        }
        media::testing::MovieSpec picture;
        picture.frames = 30;
        mute_ = media::testing::writeMovie(*dir_ / "mute.mp4", picture).string();
    }
    static void TearDownTestSuite() { delete dir_; }

    static inline brim::testing::TempDir* dir_ = nullptr;
    static inline std::string quiet_, loud_, silent_, peaky_, mute_;
};

TEST(LoudnessSelfTest, MeasurementCheckPasses) {
    std::ostringstream out;
    EXPECT_TRUE(LoudnessSelfTest::run(out));
    const auto text = out.str();
    EXPECT_THAT(text, Not(HasSubstr("[FAIL]")));
    EXPECT_THAT(text, HasSubstr("[PASS] silence ⇒ floor: -100.0 LUFS\n"));
    EXPECT_THAT(text, HasSubstr("[PASS] peak cap respected: gain="));
    EXPECT_THAT(text, HasSubstr("[PASS] hits target when headroom allows: gain="));
    EXPECT_THAT(text, HasSubstr("LOUDNESS SELFTEST PASSED\n"));
}

TEST_F(LoudnessModes, FileCheck) {
    struct Case {
        std::string path;
        bool passes;
        std::vector<std::string> lines;
        bool peakLimited = false;
    };
    const Case cases[] = {
        {quiet_, true, {"→  gain +", "normalized: -14.00 LUFS", "LOUDNESS FILE TEST OK\n"}},
        {loud_, true, {"→  gain -", "LOUDNESS FILE TEST OK\n"}},
        // The gain is held where the burst's true peak reaches the ceiling.
        {peaky_, true, {"LOUDNESS FILE TEST OK (peak-limited)\n"}, true},
        // A silent file is not "OK (peak-limited)": nothing was shown.
        {silent_, false, {"raw: -100.00 LUFS", "[FAIL] no sound in", "LOUDNESS FILE TEST FAILED"}},
        {mute_, false, {"[loud] no audio in " + mute_}},
        {(*dir_ / "missing.wav").string(), false, {"[loud] cannot load "}},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(LoudnessSelfTest::runFile(c.path, out), c.passes) << c.path << "\n" << out.str();
        for (const auto& line : c.lines) EXPECT_THAT(out.str(), HasSubstr(line)) << c.path;
        if (!c.peakLimited) {
            EXPECT_THAT(out.str(), Not(HasSubstr("peak-limited")));
        }
    }
}

TEST_F(LoudnessModes, LevelCheck) {
    {
        std::ostringstream out;
        EXPECT_TRUE(LoudnessSelfTest::runLevel({quiet_, (*dir_ / "missing.wav").string(), loud_}, out)) << out.str();
        EXPECT_THAT(out.str(), HasSubstr("[level] quiet: raw -20.0 LUFS → gain +6.0 dB\n"));
        EXPECT_THAT(out.str(), HasSubstr("[level] loud → -14.0 LUFS\n"));
        EXPECT_THAT(out.str(), HasSubstr("LEVEL TEST OK\n"));
    }
    {
        // The burst's peaks hold the quiet tone under the target: said, and
        // no failure.
        std::ostringstream out;
        EXPECT_TRUE(LoudnessSelfTest::runLevel({peaky_}, out)) << out.str();
        EXPECT_THAT(out.str(), HasSubstr("dB under by its peaks\n"));
    }
    {
        // Nothing with sound: nothing was levelled, and that is no pass.
        std::ostringstream out;
        EXPECT_FALSE(LoudnessSelfTest::runLevel({mute_}, out));
        EXPECT_THAT(out.str(), HasSubstr("LEVEL TEST FAILED"));
    }
    {
        std::ostringstream out;
        EXPECT_FALSE(LoudnessSelfTest::runLevel({silent_, quiet_}, out));
        EXPECT_THAT(out.str(), HasSubstr("[FAIL] silent not near target"));
    }
    {
        std::ostringstream out;
        EXPECT_FALSE(LoudnessSelfTest::runLevel({}, out));
        EXPECT_EQ(out.str(), "[level] need loadable clips\n");
    }
}

TEST_F(LoudnessModes, AudioOnlyCheck) {
    std::ostringstream out;
    EXPECT_TRUE(LoudnessSelfTest::runAudioOnly(quiet_, out)) << out.str();
    EXPECT_THAT(out.str(), HasSubstr("[audio] built duration 3.0s, 1 audio comp track(s), audioMix=true\n"));
    EXPECT_THAT(out.str(), HasSubstr("/30 momentary bins carry signal"));
    EXPECT_THAT(out.str(), HasSubstr("AUDIO-ONLY SCAN OK"));
    std::ostringstream silent;
    EXPECT_FALSE(LoudnessSelfTest::runAudioOnly(silent_, silent));
    EXPECT_THAT(silent.str(), HasSubstr("AUDIO-ONLY SCAN EMPTY (data bug)"));
}

TEST_F(LoudnessModes, CommandLine) {
    // A path flag standing last is passed over; the next entry runs.
    EXPECT_EQ(LoudnessSelfTest::runIfRequested({"brimloft", "--leveltest", quiet_, "-x", loud_, "--loudnessfile"}), 0);
    EXPECT_EQ(LoudnessSelfTest::runIfRequested({"brimloft", "--loudnessfile", silent_, "--loudnesstest"}), 1);
    EXPECT_EQ(LoudnessSelfTest::runIfRequested({"brimloft", "--audioonlytest"}), std::nullopt);
    EXPECT_EQ(LoudnessSelfTest::runIfRequested({"brimloft", "--lanetest"}), std::nullopt);
}

TEST_F(LoudnessModes, WaveformCheckOnAGivenFile) {
    // Sound from 1.0 s to 2.5 s of a 3 s movie: the envelope opens late, the
    // head plays silent, the bars play.
    media::testing::MovieSpec late;
    late.frames = 90;
    late.tone = media::testing::Tone{1.0, 1.5, 1000, 0.5};
    const auto movie = media::testing::writeMovie(*dir_ / "late.mp4", late).string();
    // The audio start is the first decoded sample's time. An ordinary AAC
    // file marks its encoder's priming, which the decoder drops: it starts
    // at 0, not 21 ms before. A track that starts late has nothing to mark
    // it with (ffmpeg's own files alike), so its first decoded samples are
    // the 1024 priming ones just before the tone.
    ASSERT_TRUE(WaveformSelfTest::firstAudioSampleTime(movie));
    EXPECT_NEAR(*WaveformSelfTest::firstAudioSampleTime(movie), 1.0 - 1024.0 / 48000, 0.002);
    media::testing::MovieSpec plain;
    plain.frames = 30;
    plain.tone = media::testing::Tone{0, 1.0, 1000, 0.5};
    const auto ordinary = media::testing::writeMovie(*dir_ / "plain.mp4", plain);
    ASSERT_TRUE(WaveformSelfTest::firstAudioSampleTime(ordinary));
    EXPECT_NEAR(*WaveformSelfTest::firstAudioSampleTime(ordinary), 0.0, 0.002);
    std::ostringstream out;
    EXPECT_TRUE(WaveformSelfTest::run(movie, out)) << out.str();
    EXPECT_THAT(out.str(), HasSubstr("[wavetest] ok   — the envelope opens where the audio does"));
    EXPECT_THAT(out.str(), HasSubstr("[wavetest] ok   — the head the envelope draws silent plays silent\n"));
    EXPECT_THAT(out.str(), HasSubstr("[wavetest] PASSED\n"));

    std::ostringstream mute;
    EXPECT_FALSE(WaveformSelfTest::run(mute_, mute));
    EXPECT_EQ(mute.str(), "[wavetest] no audio in mute.mp4\n");
    EXPECT_FALSE(WaveformSelfTest::firstAudioSampleTime(mute_));
    EXPECT_EQ(WaveformSelfTest::runIfRequested({"brimloft", "--lanetest"}), std::nullopt);
}

}  // namespace
}  // namespace brim::diagnostics

