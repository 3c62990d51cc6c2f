#include "media/AudioDecoder.h"
#include "media/MediaWriter.h"
#include "media/Time.h"
#include "media/VideoDecoder.h"
#include "media/testing/Fixtures.h"
#include "support/TempDir.h"
#include "support/ToneMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace brim::media {
namespace {

namespace fs = std::filesystem;
using testing::MovieSpec;
using testing::Tone;

TEST(MediaTime, RoundsToTicksAndConvertsToTimeBases) {
    EXPECT_EQ(MediaTime::fromSeconds(1.0).ticks, 600);
    EXPECT_EQ(MediaTime::fromSeconds(1.0 / 30).ticks, 20);
    EXPECT_EQ(MediaTime::fromSeconds(0.0008).ticks, 0);
    EXPECT_EQ(MediaTime::fromSeconds(0.00084).ticks, 1);  // 0.504 ticks rounds up
    EXPECT_EQ(MediaTime::fromSeconds(-0.5).ticks, -300);
    EXPECT_EQ(MediaTime::fromSeconds(NAN).ticks, 0);
    EXPECT_EQ(MediaTime::fromSecondsClamped(-2).ticks, 0);
    EXPECT_EQ(MediaTime::fromSeconds(2.5).inTimeBase(AVRational{1, 48000}), 120000);
    EXPECT_EQ(MediaTime::fromTimeBase(1001, AVRational{1, 30000}).ticks, 20);
    EXPECT_DOUBLE_EQ((MediaTime::fromSeconds(1) + MediaTime{30}).seconds(), 1.05);
}

// The frame number stamped in a decoded frame; -2 for no frame.
class VideoDecoding : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new brim::testing::TempDir();
        MovieSpec spec;  // 30 frames at 30 fps, key frames every 12, B-frames on
        path_ = testing::writeMovie(*dir_ / "bars.mp4", spec);
    }
    static void TearDownTestSuite() { delete dir_; }

    static inline brim::testing::TempDir* dir_ = nullptr;
    static inline std::filesystem::path path_;
};

TEST_F(VideoDecoding, SequentialReadingGivesEveryFrameInOrder) {
    VideoDecoder d(path_);
    EXPECT_EQ(d.displayWidth(), 64);
    EXPECT_EQ(d.displayHeight(), 112);
    for (int i = 0; i < 30; ++i) {
        auto f = d.next();
        ASSERT_TRUE(f) << i;
        EXPECT_NEAR(f->time, i / 30.0, 1e-4);
        EXPECT_EQ(testing::readFrameNumber(d, f), i);
    }
    EXPECT_FALSE(d.next());
}

TEST_F(VideoDecoding, ExactSeekLandsOnTheFrameOnScreen) {
    VideoDecoder d(path_);
    const struct {
        double time;
        int frame;
    } cases[] = {
        {0.0, 0},  {0.01, 0},     {1.0 / 30, 1}, {0.39, 11}, {0.4, 12}, {0.41, 12},
        {0.8, 24}, {0.999, 29}, {5.0, 29},     {-1.0, 0},  {0.1, 3},
        // A time that is not finite counts as 0.
        {NAN, 0},  {INFINITY, 0}, {-INFINITY, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::readFrameNumber(d, d.seekExact(c.time)), c.frame) << c.time;
    // Reading on continues after the frame the seek found.
    EXPECT_EQ(testing::readFrameNumber(d, d.seekExact(0.39)), 11);
    EXPECT_EQ(testing::readFrameNumber(d, d.next()), 12);
    EXPECT_EQ(testing::readFrameNumber(d, d.next()), 13);
}

TEST_F(VideoDecoding, TolerantSeekStaysInsideItsWindow) {
    VideoDecoder d(path_);
    const struct {
        double time, before, after;
        int low, high;
    } cases[] = {
        {0.5, 0.2, 0.2, 9, 21},   // the key frame at 0.4 s is close enough
        {0.39, 0, 0, 11, 11},     // no tolerance: the exact frame
        {0.7, 0.05, 0.05, 20, 22},
        {0.75, 0.4, 0, 12, 22},
    };
    for (const auto& c : cases) {
        const int n = testing::readFrameNumber(d, d.seekTolerant(c.time, c.before, c.after));
        EXPECT_GE(n, c.low) << c.time;
        EXPECT_LE(n, c.high) << c.time;
    }
    // Without decoding past the key frame when it lies in the window.
    EXPECT_EQ(testing::readFrameNumber(d, d.seekTolerant(0.5, 0.2, 0.2)), 12);
    EXPECT_EQ(testing::readFrameNumber(d, d.seekTolerant(NAN, NAN, INFINITY)), 0);
}

// The key picture a seek would start from, decoded alone, is that very
// picture, whatever the decoder did before; the decoder reads on where it
// stood.
TEST_F(VideoDecoding, AKeyFramePictureIsTheKeyFrameBeforeTheTimeAndLeavesReadingAlone) {
    VideoDecoder d(path_);
    ASSERT_EQ(testing::readFrameNumber(d, d.seekExact(0.5)), 15);
    const struct {
        double time;
        int frame;
    } cases[] = {{0.0, 0}, {0.3, 0}, {0.4, 12}, {0.79, 12}, {0.81, 24}, {5.0, 24}, {-1.0, 0}, {NAN, 0}, {0.45, 12}};
    for (const auto& c : cases) {
        const auto key = d.keyFramePicture(c.time);
        ASSERT_TRUE(key) << c.time;
        EXPECT_EQ(testing::readFrameNumber(d, key), c.frame) << c.time;
        EXPECT_NEAR(key->time, c.frame / 30.0, 1e-4) << c.time;
    }
    EXPECT_EQ(testing::readFrameNumber(d, d.next()), 16);
    EXPECT_EQ(testing::readFrameNumber(d, d.next()), 17);
}

// Streams other encoders make, where frames are coded out of presentation
// order: seeking to any frame must land on that very frame.
TEST(VideoDecoder, ExactSeekLandsOnEveryFrameOfReorderedStreams) {
    brim::testing::TempDir dir;
    const struct {
        const char* name;
        testing::CodedMovieSpec spec;
    } cases[] = {
        {"open_gop.mp4", testing::openGopH264()},
        {"bframes.avi", testing::mpeg4WithBFrames()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDecoder d(testing::writeCodedMovie(dir / c.name, c.spec));
        std::vector<double> times;
        RgbaImage img;
        while (auto f = d.next()) {
            d.toRgba(*f, img);
            ASSERT_EQ(testing::readFrameNumber(img), static_cast<int>(times.size()));
            // Frames without a timestamp (the last of the AVI) follow the one before.
            if (!times.empty()) {
                EXPECT_NEAR(f->time - times.back(), 1.0 / 30, 1e-6) << times.size();
            }
            times.push_back(f->time);
        }
        ASSERT_EQ(times.size(), 90u);
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_EQ(testing::readFrameNumber(d, d.seekExact(times[i])), static_cast<int>(i)) << "at frame " << i;
            EXPECT_EQ(testing::readFrameNumber(d, d.seekExact(times[i] + 0.5 / 30)), static_cast<int>(i)) << "inside frame " << i;
        }
        // Reading on after a seek that had to go back more than one key frame.
        EXPECT_EQ(testing::readFrameNumber(d, d.seekExact(times[28])), 28);
        EXPECT_EQ(testing::readFrameNumber(d, d.next()), 29);
        EXPECT_EQ(testing::readFrameNumber(d, d.next()), 30);
        EXPECT_EQ(testing::readFrameNumber(d, d.seekExact(times.back() + 10)), 89);
        EXPECT_EQ(testing::readFrameNumber(d, d.seekTolerant(times[38], 0, 0)), 38);
    }
}

// Seeks skip the pictures far before their time that nothing refers to
// (B-frames). Frames placed far apart (a screen recording that stood still)
// put such a picture on screen at a later time: the seek still lands on
// it, and the frames a seek passes over are reported in order, linked only
// where no picture between them was skipped.
TEST(VideoDecoder, SeeksThatSkipUnreferencedPicturesStillLandOnTheFrameOnScreen) {
    brim::testing::TempDir dir;
    VideoSettings v;
    v.width = 64;
    v.height = 112;
    v.preset = "veryfast";  // B-frames, some unreferenced
    v.gopSize = 60;
    v.timeBase = AVRational{1, 600};
    const fs::path file = dir / "gaps.mp4";
    std::vector<double> times;
    {
        MediaWriter w(file, v, std::nullopt);
        RgbaImage img;
        img.resize(64, 112);
        double t = 0;
        for (int f = 0; f < 60; ++f) {
            testing::drawColourBars(img, f);
            w.writeVideo(img, t);
            times.push_back(t);
            t += f % 7 == 3 ? 0.5 : 1.0 / 30;  // a long stand-still after every seventh frame
        }
        ASSERT_TRUE(w.finish());
    }
    VideoDecoder d(file);
    std::vector<std::pair<double, std::optional<double>>> seen;
    d.setFrameSink([&](const DecodedFrame& f, std::optional<double> previous) { seen.emplace_back(f.time, previous); });
    for (std::size_t i = 0; i < times.size(); ++i) {
        for (double into : {0.0, 0.45}) {
            const double at = times[i] + (i + 1 < times.size() ? std::min(into, (times[i + 1] - times[i]) * 0.9) : into);
            seen.clear();
            EXPECT_EQ(testing::readFrameNumber(d, d.seekExact(at)), static_cast<int>(i)) << at;
            for (std::size_t k = 1; k < seen.size(); ++k) {
                if (!seen[k].second) continue;  // a new run (after a seek, or past skipped pictures)
                EXPECT_LT(seen[k - 1].first, seen[k].first);
                // A link names the frame right before it.
                const auto it = std::find_if(times.begin(), times.end(),
                                             [&](double t) { return std::abs(t - seen[k].first) < 1e-3; });
                ASSERT_NE(it, times.end());
                ASSERT_NE(it, times.begin());
                EXPECT_NEAR(*seen[k].second, *(it - 1), 1e-3);
            }
        }
    }
}

TEST(VideoDecoder, ConvertsWithTheTaggedMatrixAndRange) {
    brim::testing::TempDir dir;
    const struct {
        const char* name;
        ColourTags colour;
        bool tenBit;
        VideoCodec codec;
    } cases[] = {
        {"bt709.mp4", {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG}, false, VideoCodec::H264},
        {"full.mp4", {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG}, false, VideoCodec::H264},
        {"untagged.mp4", {}, false, VideoCodec::H264},
        {"bt601.mov", {AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG}, false,
         VideoCodec::H264},
        {"bt2020.mov", {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG}, true,
         VideoCodec::HEVC},
        {"prores.mov", {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG}, false,
         VideoCodec::ProRes422},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieSpec spec;
        spec.frames = 1;
        spec.width = 112;  // bars 16 pixels wide
        spec.colour = c.colour;
        spec.tenBit = c.tenBit;
        spec.codec = c.codec;
        fs::path written;
        ASSERT_NO_THROW(written = testing::writeMovie(dir / c.name, spec));
        VideoDecoder d(written);
        auto f = d.next();
        ASSERT_TRUE(f);
        RgbaImage img;
        d.toRgba(*f, img);
        for (int bar = 0; bar < 7; ++bar) {
            uint8_t want[3];
            testing::barColour(bar, want);
            const uint8_t* got = img.at(bar * 16 + 8, 80);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 10) << "bar " << bar << " component " << k;
            EXPECT_EQ(got[3], 255);
        }
    }
}

TEST(VideoDecoder, TurnsStoredFramesUpright) {
    brim::testing::TempDir dir;
    for (int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        MovieSpec spec;
        spec.frames = 4;
        spec.displayRotation = rotation;
        VideoDecoder d(testing::writeMovie(dir / ("turned" + std::to_string(rotation) + ".mov"), spec));
        EXPECT_EQ(d.track().rotation, rotation);
        d.next();
        auto f = d.next();
        ASSERT_TRUE(f);
        RgbaImage img;
        d.toRgba(*f, img);
        EXPECT_EQ(img.width, 64);
        EXPECT_EQ(img.height, 112);
        EXPECT_EQ(testing::readFrameNumber(img), 1);
    }
}

TEST(VideoDecoder, RefusesFilesWithoutPicture) {
    brim::testing::TempDir dir;
    EXPECT_THROW(VideoDecoder(testing::writeTone(dir / "tone.m4a", Tone{})), MediaError);
    brim::testing::writeFile(dir / "junk.mov", std::string(5000, 'x'));
    EXPECT_THROW(VideoDecoder(dir / "junk.mov"), MediaError);
}

// Where the sound of a decoded track starts and how loud it is.
struct Scan {
    double firstChunk = -1;  // start of the first chunk
    double firstLoud = -1;   // time of the first sample above the threshold
    double peak = 0;         // largest |sample|, full scale 1
    int64_t frames = 0;
    bool channelsEqual = true;
};

Scan scan(AudioDecoder& d, AudioOutput output, double threshold) {
    Scan s;
    AudioChunk c;
    while (d.next(c)) {
        if (s.firstChunk < 0) s.firstChunk = c.start;
        for (int i = 0; i < c.frames; ++i) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const int k = i * c.channels + ch;
                const double v = output == AudioOutput::NativeInt16 ? c.int16()[k] / 32768.0 : c.float32()[k];
                if (ch > 0) {
                    const int first = i * c.channels;
                    const double v0 = output == AudioOutput::NativeInt16 ? c.int16()[first] / 32768.0 : c.float32()[first];
                    if (std::abs(v - v0) > 1e-4) s.channelsEqual = false;
                }
                s.peak = std::max(s.peak, std::abs(v));
                if (s.firstLoud < 0 && std::abs(v) > threshold) s.firstLoud = c.start + static_cast<double>(i) / c.sampleRate;
            }
        }
        s.frames += c.frames;
    }
    return s;
}

TEST(AudioDecoder, SoundThatStartsLateStaysLate) {
    brim::testing::TempDir dir;
    const struct {
        const char* name;
        int rate, channels;
    } files[] = {{"late.m4a", 48000, 2}, {"late.wav", 44100, 1}, {"late.mov", 44100, 1}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const Tone tone{1.0, 1.0, 1000, 0.5};
        std::filesystem::path path = dir / f.name;
        if (std::string(f.name) == "late.mov") {
            MovieSpec spec;  // 2.5 s of picture, sound from 1 s to 2 s
            spec.frames = 75;
            spec.tone = tone;
            spec.sampleRate = f.rate;
            spec.channels = f.channels;
            testing::writeMovie(path, spec);
        } else {
            testing::writeTone(path, tone, f.rate, f.channels);
        }
        for (AudioOutput output : {AudioOutput::NativeInt16, AudioOutput::Stereo48kFloat}) {
            SCOPED_TRACE(output == AudioOutput::NativeInt16 ? "native" : "stereo 48k");
            AudioDecoder d(path, output);
            const bool native = output == AudioOutput::NativeInt16;
            EXPECT_EQ(d.outputRate(), native ? f.rate : 48000);
            EXPECT_EQ(d.outputChannels(), native ? f.channels : 2);
            const Scan s = scan(d, output, 0.05);
            // A WAV file has no timeline: its late sound is preceded by silence.
            EXPECT_NEAR(s.firstChunk, std::string(f.name) == "late.wav" ? 0.0 : 1.0, 0.03);
            EXPECT_NEAR(s.firstLoud, 1.0, 0.003);
            EXPECT_NEAR(s.peak, 0.5, 0.07);
            EXPECT_NEAR(s.firstChunk + static_cast<double>(s.frames) / d.outputRate(), 2.0, 0.05);
            if (f.channels == 1) {
                EXPECT_TRUE(s.channelsEqual);  // mono reaches both sides at full level
            }
        }
    }
}

TEST(AudioDecoder, FollowsAChannelCountThatChangesMidStream) {
    // Broadcast and camera recordings switch between mono and stereo; every
    // chunk has the layout of the frames it holds.
    brim::testing::TempDir dir;
    const Tone tone{0, 0.5, 1000, 0.5};
    const auto mono = testing::writeAdtsTone(dir / "mono.aac", tone, 48000, 1);
    const auto stereo = testing::writeAdtsTone(dir / "stereo.aac", tone, 48000, 2);
    brim::testing::writeFile(dir / "both.aac", brim::testing::readFile(mono) + brim::testing::readFile(stereo));
    for (AudioOutput output : {AudioOutput::NativeInt16, AudioOutput::Stereo48kFloat}) {
        const bool native = output == AudioOutput::NativeInt16;
        SCOPED_TRACE(native ? "native" : "stereo 48k");
        AudioDecoder d(dir / "both.aac", output);
        AudioChunk c;
        std::vector<int> channels;
        int64_t frames = 0;
        double peak = 0;
        while (d.next(c)) {
            if (channels.empty() || channels.back() != c.channels) channels.push_back(c.channels);
            for (int i = 0; i < c.sampleCount(); ++i) {
                peak = std::max(peak, std::abs(native ? c.int16()[i] / 32768.0 : double{c.float32()[i]}));
            }
            frames += c.frames;
        }
        EXPECT_EQ(channels, native ? (std::vector<int>{1, 2}) : (std::vector<int>{2}));
        // Each part carries the encoder's priming and padding: 25 packets of 1024.
        EXPECT_NEAR(static_cast<double>(frames) / 48000, 2 * 25 * 1024 / 48000.0, 0.01);
        EXPECT_NEAR(peak, 0.5, 0.07);
    }
}

TEST(AudioDecoder, PcmRoundTripIsExact) {
    brim::testing::TempDir dir;
    AudioSettings a;
    a.codec = AudioCodec::PCM16;
    a.sampleRate = 8000;
    a.channels = 2;
    const int16_t samples[] = {0, 1, -1, 32767, -32768, 1234, -4321, 7};
    {
        MediaWriter w(dir / "pcm.wav", std::nullopt, a);
        w.writeAudio(samples, 4);
        ASSERT_TRUE(w.finish());
    }
    AudioDecoder d(dir / "pcm.wav", AudioOutput::NativeInt16);
    AudioChunk c;
    std::vector<int16_t> got;
    while (d.next(c)) got.insert(got.end(), c.int16(), c.int16() + c.sampleCount());
    EXPECT_EQ(got, std::vector<int16_t>(std::begin(samples), std::end(samples)));
}

TEST(AudioDecoder, RefusesFilesWithoutSound) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.frames = 2;
    EXPECT_THROW(AudioDecoder(testing::writeMovie(dir / "mute.mp4", spec), AudioOutput::NativeInt16), MediaError);
}

// The whole track read in chunks: the first channel of its sound, laid
// where the chunks say (from the file's 0), and whether every chunk after
// the first started exactly where the one before it ended.
struct LaidSound {
    std::vector<float> channel;
    int rate = 0;
    bool endToEnd = true;
};
LaidSound laySound(AudioDecoder& d, AudioOutput output) {
    LaidSound laid;
    AudioChunk c;
    long long end = -1;
    while (d.next(c)) {
        laid.rate = c.sampleRate;
        const long long at = std::llround(c.start * c.sampleRate);
        if (end >= 0 && at != end) laid.endToEnd = false;
        end = at + c.frames;
        if (at < 0) continue;
        laid.channel.resize(static_cast<std::size_t>(end), 0.0f);
        for (int i = 0; i < c.frames; ++i) {
            const int k = i * c.channels;
            laid.channel[static_cast<std::size_t>(at + i)] =
                output == AudioOutput::NativeInt16 ? c.int16()[k] / 32768.0f : c.float32()[k];
        }
    }
    return laid;
}

// A recorder whose sound clock drifts 0.3 % against the clock that stamps
// it: in either output the sound is never moved (every chunk follows the
// one before it without a gap or an overlap), yet stays with its times,
// resampled (where the rates are equal, by a resampler made only for it,
// mono still at full level on both sides), as pure a tone as without the
// drift. A seek places the sound by its times afresh.
TEST(AudioDecoder, FollowsADriftingClockInEitherOutputWithoutMovingTheSound) {
    brim::testing::TempDir dir;
    const double stop = 9;  // the tone falls silent there for a tenth of a second
    constexpr double kTone = brim::testing::kMarkedTone;
    testing::CodedSound coded;
    coded.encoder = "aac";
    coded.seconds = 10;
    coded.shape = [&](double t) { return brim::testing::markedTone(t, stop); };
    const double drift = 0.003;
    const struct {
        const char* name;
        int channels;
    } files[] = {{"stereo.mkv", 2}, {"mono.m4a", 1}};
    for (const auto& f : files) {
        coded.channels = f.channels;
        const auto clean = testing::writeCodedSound(dir / (std::string("clean-") + f.name), coded);
        const auto file = testing::writeRetimedSound(dir / f.name, {clean},
                                                     [&](int, double seconds) { return seconds * (1 + drift); });
        for (AudioOutput output : {AudioOutput::NativeInt16, AudioOutput::Stereo48kFloat}) {
            SCOPED_TRACE(std::string(f.name) + (output == AudioOutput::NativeInt16 ? " native" : " stereo 48k"));
            AudioDecoder plainDecoder(clean, output), decoder(file, output);
            const LaidSound plain = laySound(plainDecoder, output);
            const LaidSound heard = laySound(decoder, output);
            EXPECT_TRUE(heard.endToEnd);
            // Not a sample out of place anywhere, where the resampler is
            // made too: the tone departs from a pure one sample by sample
            // hardly more than the file's own (a resampler started afresh
            // there, with nothing before it, made a tick of 0.004).
            const auto roughest = [&](const LaidSound& laid) {
                return brim::testing::roughestSample(laid.channel, 1, laid.rate, std::llround(0.1 * laid.rate),
                                                     std::llround((stop - 0.2) * laid.rate), kTone);
            };
            EXPECT_LT(roughest(heard), roughest(plain) + 0.001);
            for (double from : {2.0, 6.0}) {
                const long long first = std::llround(from * heard.rate);
                EXPECT_LT(brim::testing::offToneDb(heard.channel, 1, heard.rate, first, heard.rate, kTone),
                          brim::testing::offToneDb(plain.channel, 1, plain.rate, first, plain.rate, kTone) + 6)
                    << "from " << from << " s";
                const auto loudest =
                    std::max_element(heard.channel.begin() + first, heard.channel.begin() + first + heard.rate,
                                     [](float a, float b) { return std::abs(a) < std::abs(b); });
                EXPECT_NEAR(std::abs(*loudest), 0.5, 0.05);
            }
            const double plainStop = brim::testing::whereToneStops(plain.channel, 1, plain.rate, stop - 0.5, 0.5);
            const double stamped = plainStop * (1 + drift);
            EXPECT_NEAR(brim::testing::whereToneStops(heard.channel, 1, heard.rate, stop - 0.5, 0.5), stamped, 0.020);

            // A seek half a second before the mark places the sound by its
            // times there: the mark within the drift of half a second (1.5 ms)
            // of its time.
            decoder.seek(stop - 0.5);
            const LaidSound afterSeek = laySound(decoder, output);
            EXPECT_TRUE(afterSeek.endToEnd);
            EXPECT_NEAR(brim::testing::whereToneStops(afterSeek.channel, 1, afterSeek.rate, stop - 0.3, 0.5), stamped,
                        0.003);
        }
    }
}

}  // namespace
}  // namespace brim::media
