// Files as interrupted recordings, damaged copies and hostile headers leave
// them: everything that can be decoded is, and nothing is allocated for
// what a header merely claims.
#include "media/AudioDecoder.h"
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/VideoDecoder.h"
#include "media/Waveform.h"
#include "media/testing/Fixtures.h"
#include "platform/Log.h"
#include "support/TempDir.h"
#include "support/ThreadReads.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

namespace brim::media {
namespace {

using testing::MovieSpec;
using testing::Tone;

bool startsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

TEST(DamagedFiles, ADamagedAudioPacketLeavesOneGapAndDecodingGoesOn) {
    brim::testing::TempDir dir;
    const auto path = testing::writeTone(dir / "tone.m4a", Tone{0, 2.0, 1000, 0.5}, 48000, 2);
    testing::damagePacket(path, AVMEDIA_TYPE_AUDIO, 20);  // about 0.4 s in
    for (AudioOutput output : {AudioOutput::NativeInt16, AudioOutput::Stereo48kFloat}) {
        SCOPED_TRACE(output == AudioOutput::NativeInt16 ? "native" : "stereo 48k");
        platform::LogCapture log;
        AudioDecoder d(path, output);
        AudioChunk c;
        double end = NAN, gap = 0;
        int gaps = 0;
        while (d.next(c)) {
            if (std::isfinite(end) && c.start - end > 1e-3) {
                ++gaps;
                gap = c.start - end;
                EXPECT_NEAR(c.start, 0.45, 0.05);
            }
            end = c.start + c.duration();
        }
        EXPECT_EQ(gaps, 1);
        EXPECT_NEAR(gap, 1024.0 / 48000, 1e-3);  // one AAC packet
        EXPECT_NEAR(end, 2.0, 0.03);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(startsWith(log.lines()[0], "BrimLoft: skipped damaged audio in tone.m4a: ")) << log.lines()[0];
    }
    // The waveform goes on past the damage.
    const auto envelope = Waveform::extract(path);
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->size(), 400u);
    for (int slice : {40, 200, 390}) EXPECT_NEAR((*envelope)[slice], 0.5, 0.07) << slice;
}

TEST(DamagedFiles, ACutOffRecordingPlaysToTheCutAndSeeksToItsLastFrame) {
    brim::testing::TempDir dir;
    MovieSpec spec;  // 2 s of picture and sound, the index first as a camera writes it
    spec.width = 320;
    spec.height = 240;
    spec.frames = 60;
    spec.tone = Tone{0, 2.0, 1000, 0.5};
    spec.fastStart = true;
    const auto path = testing::writeMovie(dir / "cut.mp4", spec);
    testing::cutInsideVideoPacket(path, 40);

    VideoDecoder d(path);
    std::vector<double> times;
    while (auto f = d.next()) {
        ASSERT_EQ(testing::readFrameNumber(d, f), static_cast<int>(times.size()));
        times.push_back(f->time);
    }
    ASSERT_GE(times.size(), 36u);
    ASSERT_LT(times.size(), 60u);
    const int last = static_cast<int>(times.size()) - 1;
    for (int i : {0, 5, 30, last - 1, last}) EXPECT_EQ(testing::readFrameNumber(d, d.seekExact(times[i])), i) << i;
    // Times the index still lists but the data lost, and times past the end.
    for (double t : {1.9, 2.5, 100.0}) EXPECT_EQ(testing::readFrameNumber(d, d.seekExact(t)), last) << t;
    EXPECT_EQ(testing::readFrameNumber(d, d.seekTolerant(1.9, 0.1, 0.1)), last);

    // The sound plays up to the cut as well.
    AudioDecoder sound(path, AudioOutput::Stereo48kFloat);
    AudioChunk c;
    double end = 0;
    while (sound.next(c)) end = c.start + c.duration();
    EXPECT_GT(end, times[last] - 0.3);
    EXPECT_LT(end, 1.9);

    auto item = MediaLoader::load(path);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->hasAudio());
    ASSERT_TRUE(item->thumbnail());
    EXPECT_EQ(testing::readFrameNumber(*item->thumbnail()), 6);
}

// A track that ends short of the end its file states says where, once it
// has been read to there; whole files and files damaged in one place only
// never do.
TEST(DamagedFiles, ACutOffTrackSaysWhereItCouldBeReadUntil) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.frames = 60;
    spec.tone = Tone{0, 2.0, 1000, 0.5};
    spec.fastStart = true;
    const auto whole = testing::writeMovie(dir / "whole.mp4", spec);
    const auto cut = testing::writeMovie(dir / "cut.mp4", spec);
    testing::cutInsideVideoPacket(cut, 40);

    VideoDecoder picture(cut);
    double last = 0;
    while (auto f = picture.next()) {
        EXPECT_FALSE(picture.cutOffAt()) << "known before the end was reached";
        last = f->time;
    }
    ASSERT_TRUE(picture.cutOffAt());
    EXPECT_NEAR(*picture.cutOffAt(), last + 1.0 / 30, 1e-3);
    // A seek past the cut finds it as well.
    VideoDecoder seeking(cut);
    seeking.seekExact(1.9);
    ASSERT_TRUE(seeking.cutOffAt());
    EXPECT_NEAR(*seeking.cutOffAt(), last + 1.0 / 30, 1e-3);

    AudioDecoder sound(cut, AudioOutput::Stereo48kFloat);
    AudioChunk c;
    double end = 0;
    while (sound.next(c)) end = c.start + c.duration();
    ASSERT_TRUE(sound.cutOffAt());
    EXPECT_NEAR(*sound.cutOffAt(), end, 0.03);

    for (const auto& path : {whole, testing::writeMovie(dir / "one-bad-packet.mp4", spec)}) {
        if (path.filename() == "one-bad-packet.mp4") testing::damagePacket(path, AVMEDIA_TYPE_VIDEO, 20);
        platform::LogCapture quiet;
        VideoDecoder v(path);
        while (v.next()) {
        }
        EXPECT_FALSE(v.cutOffAt()) << path.filename();
        AudioDecoder a(path, AudioOutput::Stereo48kFloat);
        while (a.next(c)) {
        }
        EXPECT_FALSE(a.cutOffAt()) << path.filename();
    }
}

// A seek starts decoding afresh, for pictures and sound alike: what one
// run of decoding found (where the track ended early) does not outlive the
// next seek. An AVI of MPEG-4 with B-frames and MP3 sound, whose last
// picture (decoded alone after a seek to the end) carries no timestamp, is
// never taken for cut off, whatever the order of the seeks; a file that is
// cut off says so whenever a run reaches its cut, and not after a seek back.
TEST(DamagedFiles, WhatARunOfDecodingFoundEndsAtTheNextSeek) {
    brim::testing::TempDir dir;
    testing::CodedMovieSpec spec = testing::mpeg4WithBFrames();
    spec.width = 160;
    spec.height = 120;
    spec.frames = 120;
    spec.tone = Tone{0, 4.0, 1000, 0.5};
    const auto avi = testing::writeCodedMovie(dir / "mpeg4.avi", spec);
    {
        VideoDecoder picture(avi);
        for (double t : {0.0, 3.9667, 0.0, 2.0, 3.9667, 1.0, 3.99}) {
            const auto f = picture.seekExact(t);
            EXPECT_TRUE(f) << t;
            EXPECT_FALSE(picture.cutOffAt()) << "after a seek to " << t << ": " << *picture.cutOffAt();
        }
        while (picture.next()) {
        }
        EXPECT_FALSE(picture.cutOffAt()) << "read on to the end: " << *picture.cutOffAt();
        AudioDecoder sound(avi, AudioOutput::NativeInt16);
        AudioChunk c;
        for (double t : {0.0, 3.9, 0.0, 4.05, 2.0}) {
            sound.seek(t);
            while (sound.next(c)) {
            }
            EXPECT_FALSE(sound.cutOffAt()) << "after a seek to " << t << ": " << *sound.cutOffAt();
        }
    }

    const auto cut = testing::writeCutOffMovie(dir / "cut.mp4");
    VideoDecoder picture(cut);
    while (picture.next()) {
    }
    ASSERT_TRUE(picture.cutOffAt());
    const double pictureCut = *picture.cutOffAt();
    ASSERT_TRUE(picture.seekExact(0.5));
    EXPECT_FALSE(picture.cutOffAt()) << "after a seek back";
    ASSERT_TRUE(picture.seekExact(1.9));  // past the cut: the run reaches it
    ASSERT_TRUE(picture.cutOffAt());
    EXPECT_DOUBLE_EQ(*picture.cutOffAt(), pictureCut);

    AudioDecoder sound(cut, AudioOutput::Stereo48kFloat);
    AudioChunk c;
    while (sound.next(c)) {
    }
    ASSERT_TRUE(sound.cutOffAt());
    const double soundCut = *sound.cutOffAt();
    sound.seek(0.2);
    ASSERT_TRUE(sound.next(c));
    EXPECT_FALSE(sound.cutOffAt()) << "after a seek back";
    while (sound.next(c)) {
    }
    ASSERT_TRUE(sound.cutOffAt());
    EXPECT_DOUBLE_EQ(*sound.cutOffAt(), soundCut);
}

// Damage in a file with one key picture, at its start: the broken pictures
// after the damage run to the track's end. A seek back to a time before the
// hole, after play went past it, reads what it shows and no further, as on
// the whole file: the hole's end is learned where it is needed, by play
// decoding on into it, and by the export, which names the stretch whole.
TEST(DamagedFiles, ASeekBeforeAHoleReadsNoFurtherThanItShows) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.frames = 600;  // 20 s
    spec.gopSize = 600;
    spec.tone = Tone{0, 20, 1000, 0.5};
    spec.fastStart = true;
    const auto whole = testing::writeMovie(dir / "whole.mp4", spec);
    // The pictures of 3-4 s damaged: those after them lean on them.
    const auto file = dir / "damaged.mp4";
    std::filesystem::copy_file(whole, file);
    for (int packet = 90; packet < 120; ++packet) testing::damagePacket(file, AVMEDIA_TYPE_VIDEO, packet);
    platform::LogCapture quiet;
    const auto playTo = [](VideoDecoder& d, double t) {
        ASSERT_TRUE(d.seekExact(0));
        while (const auto f = d.next())
            if (f->time >= t) break;
    };
    // The share of the file's bytes a seek to 1 s reads.
    const auto bytesRead = brim::testing::bytesReadByThisThread;
    const auto seekBack = [&](VideoDecoder& d, const std::filesystem::path& f) {
        const int64_t before = bytesRead();
        EXPECT_TRUE(d.seekExact(1));
        return static_cast<double>(bytesRead() - before) / static_cast<double>(std::filesystem::file_size(f));
    };

    // Play to 8 s, past the hole, then back to 1 s, three times; each seek
    // reads what the same seek reads of the whole file. The decoder's frame
    // threads read ahead as many packets as there are threads, so a seek
    // may read a buffer or two more than another; decoding on to the hole's
    // end reads more than half the file.
    VideoDecoder undamaged(whole), decoder(file);
    for (int round = 0; round < 3; ++round) {
        playTo(undamaged, 8);
        playTo(decoder, 8);
        if (round == 0) {
            const auto hole = decoder.holeAround(5);
            ASSERT_TRUE(hole) << "no hole found";
            EXPECT_LT(hole->from, 4);
            EXPECT_LT(hole->to, 8.5) << "known past what was decoded";
        }
        const double plain = seekBack(undamaged, whole);
        EXPECT_LT(seekBack(decoder, file), plain + 0.1) << "round " << round << ": decoded on past the time shown";
    }
    // Play into the hole learns its end.
    while (decoder.next()) {
    }
    ASSERT_TRUE(decoder.holeAround(5));
    EXPECT_GT(decoder.holeAround(5)->to, 19.9) << "the hole runs to the track's end";

    // A reader that names damage to its end (the export's) decodes on to
    // the hole's end at the first seek after it, and never again: not for a
    // hole that play finds again, nor after a newer seek cut it short.
    playTo(undamaged, 8);
    const double plain = seekBack(undamaged, whole);
    VideoDecoder learning(file);
    learning.setLearnsHoleEnds(true);
    playTo(learning, 8);
    EXPECT_GT(seekBack(learning, file), plain + 0.3) << "the first seek after the hole decodes on to its end";
    ASSERT_TRUE(learning.holeAround(5));
    EXPECT_GT(learning.holeAround(5)->to, 19.9);
    for (int round = 0; round < 2; ++round) {
        playTo(learning, 8);
        EXPECT_LT(seekBack(learning, file), plain + 0.1) << "round " << round << ": decoded on to the hole again";
    }
    VideoDecoder interrupted(file);
    interrupted.setLearnsHoleEnds(true);
    int asked = 0;
    bool cut = false;
    interrupted.setInterrupt([&] { return cut && ++asked > 5; });
    playTo(interrupted, 8);
    cut = true;
    EXPECT_FALSE(interrupted.seekExact(1)) << "a newer seek did not interrupt it";
    ASSERT_TRUE(interrupted.holeAround(5));
    EXPECT_LT(interrupted.holeAround(5)->to, 10) << "decoded on past the interrupt";
    cut = false;
    playTo(interrupted, 8);
    EXPECT_LT(seekBack(interrupted, file), plain + 0.1) << "decoded on to the hole again";
}

// Damage inside a file: bytes zeroed or written over in the middle of an
// MPEG-4 file, or taken out of a Matroska one. Decoding goes on past it, and
// the stretch that gave nothing is kept as a hole of the picture and of the
// sound, found alike by reading through and by a seek into it; the
// picture's runs on to the next key picture, as those between are broken.
// A whole file, one damaged picture or sound packet (a glitch no player
// shows), a recording whose pictures stand still for a while (in MPEG-4 or
// Matroska) and an AVI whose pictures carry decode times only have none.
TEST(DamagedFiles, DamageInsideAFileIsKeptAsAHoleOfEachTrack) {
    brim::testing::TempDir dir;
    MovieSpec spec;  // 5 s, a key picture every half second, the index first
    spec.frames = 150;
    spec.gopSize = 15;
    spec.tone = Tone{0, 5.0, 1000, 0.5};
    spec.fastStart = true;
    const auto whole = testing::writeMovie(dir / "whole.mp4", spec);
    const auto harmed = [&](const char* name, testing::ByteHarm harm) {
        const auto path = dir / name;
        if (path.extension() == ".mkv")
            testing::writeJoinedTracks(path, {whole});
        else
            std::filesystem::copy_file(whole, path);
        testing::harmBytes(path, 0.4, 0.6, harm);
        return path;
    };
    const struct {
        const char* name;
        std::filesystem::path file;
    } damaged[] = {
        {"zeroed", harmed("zeroed.mp4", testing::ByteHarm::zeroed)},
        {"written over", harmed("scrambled.mp4", testing::ByteHarm::scrambled)},
        {"taken out", harmed("removed.mkv", testing::ByteHarm::removed)},
        {"zeroed in Matroska", harmed("zeroed.mkv", testing::ByteHarm::zeroed)},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        platform::LogCapture quiet;
        VideoDecoder picture(c.file);
        double first = -1, last = 0;
        while (auto f = picture.next()) {
            if (first < 0) first = f->time;
            last = f->time;
        }
        EXPECT_GT(last, 4.9) << "read on to the end";
        EXPECT_FALSE(picture.cutOffAt());
        ASSERT_EQ(picture.holes().size(), 1u);
        const TrackHole pictureHole = picture.holes()[0];
        EXPECT_GT(pictureHole.from, 1.5);
        EXPECT_LT(pictureHole.to, 3.8);
        EXPECT_GT(pictureHole.to - pictureHole.from, 0.7);
        // Whole again at a key picture: one every half second.
        const double keys = (pictureHole.to - first) * 2;
        EXPECT_NEAR(keys, std::round(keys), 1e-6) << pictureHole.to;

        AudioDecoder sound(c.file, AudioOutput::Stereo48kFloat);
        AudioChunk chunk;
        while (sound.next(chunk)) last = chunk.start + chunk.duration();
        EXPECT_GT(last, 4.9);
        ASSERT_EQ(sound.holes().size(), 1u);
        const TrackHole soundHole = sound.holes()[0];
        // The sound's packets lie beside the pictures' in the file; the
        // pictures are whole again at the next key picture after.
        EXPECT_NEAR(soundHole.from, pictureHole.from, 0.3);
        EXPECT_GT(pictureHole.to, soundHole.to - 0.3);
        EXPECT_LT(pictureHole.to, soundHole.to + 0.8);

        const double inside = (pictureHole.from + pictureHole.to) / 2;
        VideoDecoder seeking(c.file);
        ASSERT_TRUE(seeking.seekExact(inside));
        const auto found = seeking.holeAround(inside);
        ASSERT_TRUE(found) << "found by a seek";
        // Known as far as decoded: its end grows as broken pictures decode.
        EXPECT_DOUBLE_EQ(found->from, pictureHole.from);
        EXPECT_GT(found->to, inside);
        EXPECT_LE(found->to, pictureHole.to);
        AudioDecoder soundSeeking(c.file, AudioOutput::Stereo48kFloat);
        soundSeeking.seek(inside);
        ASSERT_TRUE(soundSeeking.next(chunk));
        EXPECT_TRUE(soundSeeking.holeAround(inside + 0.1)) << "found by a seek";
    }
    {
        // Sound damaged from its start: read from there, the hole begins
        // where the track does.
        const auto tone = testing::writeTone(dir / "tone.m4a", Tone{0, 3.0, 1000, 0.5});
        for (int packet = 0; packet < 30; ++packet) testing::damagePacket(tone, AVMEDIA_TYPE_AUDIO, packet);
        platform::LogCapture quiet;
        AudioDecoder sound(tone, AudioOutput::Stereo48kFloat);
        AudioChunk chunk;
        ASSERT_TRUE(sound.next(chunk));
        EXPECT_GT(chunk.start, 0.5);
        ASSERT_EQ(sound.holes().size(), 1u);
        EXPECT_NEAR(sound.holes()[0].from, 0, 0.03);
        EXPECT_DOUBLE_EQ(sound.holes()[0].to, chunk.start);
    }

    const auto onePicture = testing::writeMovie(dir / "one-picture.mp4", spec);
    testing::damagePacket(onePicture, AVMEDIA_TYPE_VIDEO, 40);
    const auto oneSound = testing::writeMovie(dir / "one-sound.mp4", spec);
    testing::damagePacket(oneSound, AVMEDIA_TYPE_AUDIO, 100);
    const auto standsStill = dir / "stands-still.mp4";
    {
        VideoSettings v;
        v.width = 64;
        v.height = 112;
        v.preset = "veryfast";
        v.timeBase = AVRational{1, 600};
        MediaWriter w(standsStill, v, std::nullopt);
        RgbaImage img;
        img.resize(64, 112);
        double t = 0;
        for (int f = 0; f < 40; ++f) {
            testing::drawColourBars(img, f);
            w.writeVideo(img, t);
            t += f % 7 == 3 ? 1.5 : 1.0 / 30;
        }
        ASSERT_TRUE(w.finish());
    }
    const auto standsStillMkv = testing::writeJoinedTracks(dir / "stands-still.mkv", {standsStill});
    testing::CodedMovieSpec aviSpec = testing::mpeg4WithBFrames();
    aviSpec.tone = Tone{0, 3.0, 1000, 0.5};
    const auto avi = testing::writeCodedMovie(dir / "bframes.avi", aviSpec);
    for (const auto& file : {whole, onePicture, oneSound, standsStill, standsStillMkv, avi}) {
        SCOPED_TRACE(file.filename().string());
        platform::LogCapture quiet;
        VideoDecoder picture(file);
        while (picture.next()) {
        }
        EXPECT_TRUE(picture.holes().empty());
        for (double t : {0.6, 1.7, 2.5}) picture.seekExact(t);
        EXPECT_TRUE(picture.holes().empty()) << "after seeks";
        if (file == standsStill || file == standsStillMkv) continue;
        AudioDecoder sound(file, AudioOutput::Stereo48kFloat);
        AudioChunk chunk;
        while (sound.next(chunk)) {
        }
        for (double t : {0.6, 1.7, 2.5}) {
            sound.seek(t);
            sound.next(chunk);
        }
        EXPECT_TRUE(sound.holes().empty()) << sound.holes()[0].from << " to " << sound.holes()[0].to;
    }
}

TEST(DamagedFiles, SoundNoDecoderTakesIsNoSound) {
    brim::testing::TempDir dir;
    for (int channels : {0, 65, 60000}) {
        SCOPED_TRACE(channels);
        const std::string name = "claims" + std::to_string(channels) + ".wav";
        const auto path = testing::writeWavClaimingChannels(dir / name, channels);
        platform::LogCapture log;
        EXPECT_FALSE(MediaLoader::load(path));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(startsWith(log.lines()[0], "BrimLoft: failed to load media " + name + ": ")) << log.lines()[0];
        EXPECT_THROW(AudioDecoder(path, AudioOutput::NativeInt16), MediaError);
        EXPECT_FALSE(Waveform::extract(path));
    }
}

// While it lives, FFmpeg refuses to allocate any block larger than `bytes`.
class AllocationCap {
public:
    explicit AllocationCap(std::size_t bytes) { av_max_alloc(bytes); }
    ~AllocationCap() { av_max_alloc(INT_MAX); }  // FFmpeg's own default
    AllocationCap(const AllocationCap&) = delete;
    AllocationCap& operator=(const AllocationCap&) = delete;
};

TEST(DamagedFiles, OversizedFramesAreRefusedBeforeAnythingIsAllocatedForThem) {
    brim::testing::TempDir dir;
    // A 16000 × 16000 picture takes 256 MB for its brightness alone; an
    // attempt to allocate it fails with "out of memory" instead of the
    // refusal looked for below.
    const AllocationCap cap(64 << 20);
    for (auto [width, height] : {std::pair{16000, 16000}, std::pair{20000, 16}}) {
        SCOPED_TRACE(width);
        const auto path = testing::writeOversizedMovie(dir / "claims.mov", width, height);
        platform::LogCapture log;
        EXPECT_FALSE(MediaLoader::load(path));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(startsWith(log.lines()[0], "BrimLoft: failed to load media claims.mov: frames of " +
                                                   std::to_string(width) + "x" + std::to_string(height) +
                                                   " pixels are larger than the limit"))
            << log.lines()[0];
        EXPECT_THROW(VideoDecoder{path}, MediaError);
    }
    // Only the coded pictures claim the size: the decoder refuses them as
    // damage, without allocating them.
    const auto coded = testing::writeOversizedMovie(dir / "coded.mov", 16000, 16000, false);
    platform::LogCapture log;
    VideoDecoder d(coded);
    EXPECT_FALSE(d.next());
    EXPECT_TRUE(log.contains("skipped damaged video in coded.mov"));
    EXPECT_FALSE(log.contains("memory"));
}

TEST(DamagedFiles, FrameSizeLimit) {
    const struct {
        int width, height;
        bool allowed;
    } cases[] = {
        {7680, 4320, true},   {16384, 8192, true},   {8192, 16384, true}, {11585, 11585, true},
        {16000, 16000, false}, {16385, 2, false},     {2, 16385, false},   {11586, 11586, false},
        {0, 0, true},          {-1, 240, false},
    };
    for (const auto& c : cases) EXPECT_EQ(frameSizeAllowed(c.width, c.height), c.allowed) << c.width << "x" << c.height;
}

}  // namespace
}  // namespace brim::media
