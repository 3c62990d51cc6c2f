#include "RenderSupport.h"

#include "composition/AudioMixer.h"
#include "composition/FrameCompositor.h"
#include "support/EndToEndSound.h"
#include "support/ToneMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace brim::composition {
namespace {

using namespace testing;
using models::TrackKind;

constexpr int kRate = AudioMixer::kSampleRate;

long long frameAt(double seconds) { return std::llround(seconds * kRate); }

// The first frame from `from` on whose left sample exceeds the level; -1 for none.
long long onset(const std::vector<float>& s, double level, long long from = 0) {
    for (long long i = from; i < static_cast<long long>(s.size() / 2); ++i)
        if (std::abs(s[static_cast<std::size_t>(2 * i)]) > level) return i;
    return -1;
}

double peak(const std::vector<float>& s, double from, double to) {
    double p = 0;
    for (long long i = frameAt(from); i < frameAt(to) && 2 * i + 1 < static_cast<long long>(s.size()); ++i)
        p = std::max({p, std::abs(double(s[2 * i])), std::abs(double(s[2 * i + 1]))});
    return p;
}

std::shared_ptr<const BuiltComposition> soundOf(std::vector<models::Clip> clips, double minDuration = 0) {
    return buildOf({rowOf(TrackKind::audio, std::move(clips))}, {128, 224}, minDuration);
}

TEST(AudioMixer, SoundIsPlacedByItsTimestampAndMonoPlaysOnBothSides) {
    const auto& media = RenderMedia::get();
    // The tone starts 1 s into its file; cut at 0.5 s and placed at 2 s, it
    // sounds from 2.5 s to 3.5 s.
    const auto built = soundOf({clipOf(media.tone, 2, 2, 0.5)}, 5);
    AudioMixer mixer(built);
    EXPECT_EQ(mixer.frameCount(), 5 * kRate);
    const std::vector<float> all = mixer.render(0.0, 5.0);
    EXPECT_NEAR(onset(all, 0.01), frameAt(2.5), 2);
    EXPECT_NEAR(peak(all, 2.6, 3.4), 0.5, 0.01);
    EXPECT_EQ(peak(all, 3.51, 5), 0);
    for (std::size_t i = 0; i < all.size(); i += 2) ASSERT_EQ(all[i], all[i + 1]) << i;

    // Any range rendered on its own is the same sound.
    for (double start : {2.4, 3.0, 0.3}) {
        AudioMixer fresh(built);
        const std::vector<float> part = fresh.render(start, 0.25);
        for (std::size_t i = 0; i < part.size(); ++i)
            ASSERT_NEAR(part[i], all[static_cast<std::size_t>(frameAt(start)) * 2 + i], 1e-6) << start << " " << i;
    }
    // Reading on in small pieces is the same sound too.
    AudioMixer pieces(built);
    std::vector<float> joined;
    for (long long f = 0; f < 5 * kRate; f += 1001) {
        const int n = static_cast<int>(std::min<long long>(1001, 5 * kRate - f));
        std::vector<float> block(static_cast<std::size_t>(n) * 2);
        pieces.render(f, n, block.data());
        joined.insert(joined.end(), block.begin(), block.end());
    }
    ASSERT_EQ(joined.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(joined[i], all[i]) << i;
}

TEST(AudioMixer, GainsFadesAndMutedRowsFollowTheMix) {
    const auto& media = RenderMedia::get();
    models::Clip clip = clipOf(media.tone, 0, 2, 0.5);  // tone from 0.5 s to 1.5 s
    clip.volume = 0.5f;
    clip.fadeIn = 1;
    models::Track row = rowOf(TrackKind::audio, {clip});
    row.volume = 0.8f;
    AudioMixer mixer(buildOf({row}));
    std::vector<float> s = mixer.render(0.0, 2.0);
    EXPECT_NEAR(peak(s, 1.2, 1.4), 0.5 * 0.5 * 0.8, 0.004);  // full gain after the fade
    EXPECT_NEAR(peak(s, 0.74, 0.76), 0.5 * 0.5 * 0.8 * 0.75, 0.004);  // three quarters into it

    // A muted row keeps its track at gain 0; the mix made again from the
    // recipe with the row unmuted plays it without a new build.
    row.isMuted = true;
    const auto built = buildOf({row});
    AudioMixer muted(built);
    EXPECT_EQ(peak(muted.render(0.0, 2.0), 0, 2), 0);
    auto recipe = built->audioRecipe;
    for (auto& e : recipe) e.trackVolume = 0.8f;
    muted.setAudioMix(CompositionBuilder::audioMix(recipe, {}, built->composition.trackIDs(MediaType::audio)));
    EXPECT_NEAR(peak(muted.render(0.0, 2.0), 1.2, 1.4), 0.2, 0.004);
}

struct SpeedCase {
    const char* what;
    bool keepPitch;
    TimeStretch stretch;
};
constexpr SpeedCase kSpeedCases[] = {
    {"pitch kept by rubberband", true, TimeStretch::highQuality},
    {"pitch kept by atempo", true, TimeStretch::fast},
    {"pitch follows the speed", false, TimeStretch::highQuality},
};

TEST(AudioMixer, SpeedChangesKeepOrFollowPitchAndLastExactlyTheirTimelineLength) {
    const auto& media = RenderMedia::get();
    for (const auto& c : kSpeedCases) {
        SCOPED_TRACE(c.what);
        // The second of tone at double speed: half a second, then silence.
        models::Clip fast = clipOf(media.tone, 0, 0.5, 1.0, 2.0);
        fast.preservesPitch = c.keepPitch;
        std::vector<float> s = AudioMixer(soundOf({fast}, 1), nullptr, c.stretch).render(0.0, 1.0);
        EXPECT_NEAR(frequency(s, 0.1, 0.4), c.keepPitch ? 1000 : 2000, c.keepPitch ? 15 : 10);
        EXPECT_GT(peak(s, 0.05, 0.1), 0.2);
        EXPECT_GT(peak(s, 0.44, 0.49), 0.2);
        EXPECT_EQ(peak(s, 0.5, 1.0), 0);

        // At a tenth of the speed: ten seconds, the stretcher drained to the
        // very end, not one sample over.
        models::Clip slow = clipOf(media.tone, 0, 10, 1.0, 0.1);
        slow.preservesPitch = c.keepPitch;
        s = AudioMixer(soundOf({slow}, 11), nullptr, c.stretch).render(0.0, 11.0);
        EXPECT_GT(peak(s, 0.2, 0.5), 0.2);
        EXPECT_GT(peak(s, 9.7, 9.99), 0.2);
        EXPECT_EQ(peak(s, 10.0, 11.0), 0);
        EXPECT_NEAR(frequency(s, 4, 6), c.keepPitch ? 1000 : 100, c.keepPitch ? 15 : 2);
    }
}

TEST(AudioMixer, PictureAndSoundStayTogetherAfterASpeedChange) {
    const auto& media = RenderMedia::get();
    // Picture 30 and the start of the beep are both at 1.0 s in the source;
    // at double speed both belong at 0.5 s.
    for (const auto& c : kSpeedCases) {
        SCOPED_TRACE(c.what);
        models::Clip clip = clipOf(media.bars, 0, 1.4, 0, 2.0);
        clip.preservesPitch = c.keepPitch;
        const auto built = buildOf({rowOf(TrackKind::video, {clip})});
        FrameCompositor pictures(built);
        media::RgbaImage img;
        int flash = -1;
        for (int n = 0; n < 42 && flash < 0; ++n) {
            pictures.render(n / 30.0, img);
            if (media::testing::readFrameNumber(img) >= 30) flash = n;
        }
        const std::vector<float> s = AudioMixer(built, nullptr, c.stretch).render(0.0, 1.4);
        const long long beep = onset(s, 0.1);
        ASSERT_GE(flash, 0);
        ASSERT_GE(beep, 0);
        EXPECT_EQ(flash, 15);
        EXPECT_NEAR(double(beep) / kRate, flash / 30.0, 1 / 30.0);
    }
}

// Three tones that never fall into step: no two stretches of it alike, so
// a shift of even one sample shows.
double chord(double t) {
    constexpr double kTurn = 2 * std::numbers::pi;
    return 0.2 * std::sin(kTurn * 317 * t) + 0.15 * std::sin(kTurn * 1031 * t + 1) +
           0.1 * std::sin(kTurn * 1499 * t + 2);
}

// The largest difference between `mixed` from frame `from` to frame `to`
// and `reference` laid at frame `at` (0 where it has nothing).
float largestDifference(const std::vector<float>& mixed, const std::vector<float>& reference, long long at,
                        long long from, long long to) {
    float largest = 0;
    for (long long i = from; i < to; ++i) {
        const long long k = i - at;
        for (int c = 0; c < 2; ++c) {
            const float want = k >= 0 && 2 * k + c < static_cast<long long>(reference.size())
                                   ? reference[static_cast<std::size_t>(2 * k + c)]
                                   : 0.0f;
            largest = std::max(largest, std::abs(mixed[static_cast<std::size_t>(2 * i + c)] - want));
        }
    }
    return largest;
}

// The sound of every container the import takes plays as the file holds
// it: its frames laid end to end, sample for sample, as the ffmpeg tool
// decodes them. Matroska keeps its times in whole milliseconds (rounded by
// FFmpeg's writer, cut down by GStreamer's), where a frame of 1024 samples
// lasts 21.33 ms: placed by its rounded time, each frame came up to a
// millisecond early or late, samples dropped or zeros put in, a buzz at
// every frame. A clip from inside the file starts within
// the rounding of one timestamp and plays on without a break. Only a jump
// in the times larger than their rounding moves the sound: a recording
// that lost half a second keeps it silent and stays in step after it.
TEST(AudioMixer, EveryContainersSoundPlaysSampleForSampleAsTheFileHoldsIt) {
    brim::testing::TempDir dir;
    const struct {
        const char* name;
        const char* encoder;
        int rate;
        bool exactFromInside = false;
        bool cutDown = false;  // the times cut down to whole milliseconds, not rounded
    } cases[] = {
        {"aac.mkv", "aac", 44100},        {"aac-48k.mkv", "aac", 48000, true}, {"vorbis.mkv", "libvorbis", 44100},
        {"mp3.mkv", "libmp3lame", 44100}, {"pcm.mkv", "pcm_s16le", 44100},     {"flac.mkv", "flac", 44100},
        {"opus.webm", "libopus", 48000},  {"aac.mp4", "aac", 44100},          {"aac.mov", "aac", 48000, true},
        {"flac.flac", "flac", 44100},     {"aac.mkv", "aac", 44100, false, true},
        {"pcm-48k.mkv", "pcm_s16le", 48000, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media::testing::CodedSound coded;
        coded.encoder = c.encoder;
        coded.seconds = 2;
        coded.shape = chord;
        coded.sampleRate = c.rate;
        auto file = media::testing::writeCodedSound(dir / c.name, coded);
        if (c.cutDown)
            file = media::testing::writeJoinedTracks(dir / (std::string("cut-down-") + c.name), {file},
                                                     media::testing::SoundCopy::timesCutDown);
        const brim::testing::EndToEndSound reference = brim::testing::decodeEndToEnd(file);
        ASSERT_GT(reference.frames(), 1.9 * kRate);
        const long long at = frameAt(reference.start);
        // The coder's padding after the end the file states is not played.
        const double length =
            std::min(static_cast<double>(at + reference.frames()) / kRate, media::InputFile(file).duration());
        // The clip ends with a ramp of a few milliseconds.
        const long long end = frameAt(length - 0.01);
        const std::vector<float> whole = AudioMixer(soundOf({clipOf(file, 0, length)})).render(0.0, length);
        EXPECT_LT(largestDifference(whole, reference.samples, at, 0, end), 1e-6f);

        // From 0.75 s on: the same sound, placed within the rounding of the
        // first timestamp read (a millisecond). Resampled from 44.1 kHz it
        // is sampled at other instants, within a fraction of a sample; an
        // Opus decoder started afresh comes close to the sound, not onto it.
        const double from = 0.75;
        const std::vector<float> part =
            AudioMixer(soundOf({clipOf(file, 0, length - from, from)})).render(0.0, length - from);
        const long long ideal = at - frameAt(from);
        long long lag = 0;
        float best = 1e9f;
        for (long long shift = -96; shift <= 96; ++shift) {
            const float d = largestDifference(part, reference.samples, ideal + shift, 0, kRate / 10);
            if (d < best) best = d, lag = shift;
        }
        EXPECT_LE(std::abs(lag), kRate / 1000);
        // Up to the end of the sound coded: past it, the coder's padding ends
        // where the resampler's last output falls.
        const long long partEnd = frameAt(std::min(length, coded.seconds) - from - 0.01);
        EXPECT_LT(largestDifference(part, reference.samples, ideal + lag, 0, partEnd),
                  c.exactFromInside ? 1e-6f : 0.05f)
            << "shifted by " << lag;
    }

    // Half a second of sound lost between two stretches of a Matroska
    // recording (the times jump from 1 s to 1.5 s).
    media::testing::CodedSound pcm;
    pcm.encoder = "pcm_s16le";
    pcm.seconds = 1;
    pcm.shape = chord;
    const auto part = media::testing::writeCodedSound(dir / "part.mkv", pcm);
    const auto lost = media::testing::writeJoinedInTime(dir / "lost.mkv", {{part, 0}, {part, 1.5}});
    const brim::testing::EndToEndSound reference = brim::testing::decodeEndToEnd(part);
    ASSERT_EQ(reference.frames(), kRate);
    const std::vector<float> s = AudioMixer(soundOf({clipOf(lost, 0, 2.5)})).render(0.0, 2.5);
    EXPECT_LT(largestDifference(s, reference.samples, 0, 0, kRate), 1e-6f);
    EXPECT_EQ(peak(s, 1.0, 1.5), 0);
    EXPECT_LT(largestDifference(s, reference.samples, frameAt(1.5), frameAt(1.5), frameAt(2.49)), 1e-6f);
}

// Sound whose times carry the noise real files carry plays as the file
// holds it all the same, its frames laid end to end, sample for sample:
// frames laced into Matroska blocks, which FFmpeg gives the block's time
// plus a rounded duration each (up to 12 ms off at the last of eight), and
// times a recorder stamped from a clock, off by up to 3 ms either way. Each
// placed by its time, frames came apart or overlapped, a click at every
// one. A jump in such times larger than their noise is sound lost: it
// stays silent, and the sound after it in step.
TEST(AudioMixer, NoiseInTheSoundsTimesNeverMovesItAndAJumpStillDoes) {
    brim::testing::TempDir dir;
    media::testing::CodedSound coded;
    coded.encoder = "aac";
    coded.seconds = 2;
    coded.shape = chord;
    const auto mkv = media::testing::writeCodedSound(dir / "sound.mkv", coded);
    const auto m4a = media::testing::writeCodedSound(dir / "sound.m4a", coded);
    const media::testing::SoundTimes laced = media::testing::lacedSoundTimes(1024.0 / kRate, 0.023);
    const media::testing::SoundTimes jittered = media::testing::jitteredSoundTimes(0.003);
    const struct {
        const char* name;
        std::filesystem::path source;
        media::testing::SoundTimes times;
    } cases[] = {
        {"laced.mkv", mkv, laced},
        {"laced.mp4", m4a, laced},
        {"jittered.mkv", mkv, jittered},
        {"jittered.mp4", m4a, jittered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = media::testing::writeRetimedSound(dir / c.name, {c.source}, c.times);
        const brim::testing::EndToEndSound reference = brim::testing::decodeEndToEnd(file);
        const long long at = frameAt(reference.start);
        const double length =
            std::min(static_cast<double>(at + reference.frames()) / kRate, media::InputFile(file).duration());
        const std::vector<float> whole = AudioMixer(soundOf({clipOf(file, 0, length)})).render(0.0, length);
        EXPECT_LT(largestDifference(whole, reference.samples, at, 0, frameAt(length - 0.01)), 1e-6f);
    }

    // The jittered times jump by 0.3 s from the first frame at 1 s on.
    const auto lost = media::testing::writeRetimedSound(dir / "lost.mkv", {mkv}, [&](int index, double seconds) {
        return jittered(index, seconds) + (seconds >= 1 ? 0.3 : 0);
    });
    const brim::testing::EndToEndSound source = brim::testing::decodeEndToEnd(mkv);
    const brim::testing::EndToEndSound reference = brim::testing::decodeEndToEnd(lost);
    const long long at = frameAt(reference.start);
    // The samples of the frames before the jump, laid end to end.
    const long long before = (frameAt(1 - source.start) + 1023) / 1024 * 1024;
    const std::vector<float> s = AudioMixer(soundOf({clipOf(lost, 0, 2.3)})).render(0.0, 2.3);
    EXPECT_LT(largestDifference(s, reference.samples, at, 0, at + before), 1e-6f);
    const double jumpAt = static_cast<double>(at + before) / kRate;
    EXPECT_EQ(peak(s, jumpAt, jumpAt + 0.29), 0);
    // After it, where the time of its first frame says, within that frame's
    // jitter and rounding.
    const long long ideal = at + frameAt(0.3);
    long long lag = 0;
    float best = 1e9f;
    for (long long shift = -frameAt(0.005); shift <= frameAt(0.005); ++shift) {
        const float d = largestDifference(s, reference.samples, ideal + shift, frameAt(jumpAt + 0.31), frameAt(2.29));
        if (d < best) best = d, lag = shift;
    }
    EXPECT_LT(best, 1e-6f);
    EXPECT_LE(std::abs(lag), frameAt(0.0035)) << "shifted by " << lag;
}

// A recorder whose sound clock runs 0.3 % fast against the clock that
// stamps it: after 17 s the times run 51 ms ahead of the sound laid end to
// end. The sound follows, resampled by a fraction of a per cent: as pure a
// tone as the file's own without the drift (within 6 dB; placed by its
// times it clicked several times a second, 40 to 60 dB above it), and
// within a picture frame of its times at the end. The same where the sound
// needs resampling anyway (44.1 kHz).
TEST(AudioMixer, SoundFromADriftingClockFollowsItsTimesWithoutAClick) {
    brim::testing::TempDir dir;
    const double stop = 17;  // the tone falls silent there for a tenth of a second, a mark to find
    constexpr double kTone = brim::testing::kMarkedTone;
    media::testing::CodedSound coded;
    coded.encoder = "aac";
    coded.seconds = 18;
    coded.shape = [&](double t) { return brim::testing::markedTone(t, stop); };
    const double drift = 0.003;
    const struct {
        const char* name;
        const char* source;
        int rate;
    } cases[] = {{"drift.mkv", "sound.mkv", 48000},
                 {"drift.mp4", "sound.m4a", 48000},
                 {"drift-44k.mkv", "sound-44k.mkv", 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coded.sampleRate = c.rate;
        const auto clean = media::testing::writeCodedSound(dir / c.source, coded);
        const auto file = media::testing::writeRetimedSound(dir / c.name, {clean},
                                                            [&](int, double seconds) { return seconds * (1 + drift); });
        const double length = coded.seconds * (1 + drift);
        const std::vector<float> heard = AudioMixer(soundOf({clipOf(file, 0, length)})).render(0.0, length);
        const std::vector<float> plain = AudioMixer(soundOf({clipOf(clean, 0, length)})).render(0.0, length);
        for (double from : {1.0, 4.0, 8.0, 13.0}) {
            const double off = brim::testing::offToneDb(heard, 2, kRate, frameAt(from), kRate, kTone);
            const double offPlain = brim::testing::offToneDb(plain, 2, kRate, frameAt(from), kRate, kTone);
            EXPECT_LT(off, offPlain + 6) << "from " << from << " s";
        }
        // Where the tone stops without the drift is a time of the file; with
        // it, that time is stamped 0.3 % later.
        const double plainStop = brim::testing::whereToneStops(plain, 2, kRate, stop - 0.5, 0.5);
        const double heardStop = brim::testing::whereToneStops(heard, 2, kRate, stop - 0.5, 0.5);
        EXPECT_NEAR(heardStop, plainStop * (1 + drift), 0.020);
        EXPECT_GT(heardStop - plainStop, 0.030) << "laid end to end, not following its times";
    }
}

}  // namespace
}  // namespace brim::composition
