/*
 * Exercises MediaWriter and replaceSound by writing small files into a temporary folder and
 * reading them back with InputFile and the decoders. The writer picks codec and container per case
 * and writes under a partial name derived from the target. Only finish moves it to the final name,
 * returning the final path on success and a false value when the move fails; dropping or aborting
 * a writer removes the partial file. Helpers decode a file's pictures and sound so that a
 * rewritten movie can be compared with its sources sample for sample.
 */
#include "media/AudioDecoder.h"
#include "media/InputFile.h"
#include "media/MediaWriter.h"
#include "media/VideoDecoder.h"
#include "media/testing/Fixtures.h"
#include "platform/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace brim::media {
namespace {

namespace fs = std::filesystem;

RgbaImage bars(int w, int h, int n) {
    RgbaImage img;
    img.resize(w, h);
    testing::drawColourBars(img, n);
    return img;
}

// Writes 24000 stereo frames (48000 floats) of constant 0.25, which is half a second at 48 kHz,
// and three colour-bar pictures at 0, 1/30 and 2/30 s. That is why the codec test expects 0.5 s
// with sound and about 0.1 s without.
void writeSecond(MediaWriter& w, bool video, bool audio) {
    if (audio) {
        std::vector<float> silence(48000 * 2 / 2, 0.25f);
        w.writeAudio(silence.data(), 24000);
    }
    if (video) {
        for (int i = 0; i < 3; ++i) w.writeVideo(bars(64, 112, i), i / 30.0);
    }
}

TEST(MediaWriter, FineTimeBaseKeepsIrregularFrameTimes) {
    brim::testing::TempDir dir;
    VideoSettings v;
    v.width = 64;
    v.height = 112;
    // With a 1/600 time base every listed time is a whole number of ticks (0.03 s is 18, 0.105 s
    // is 63), so each must come back within 1e-6 s instead of being snapped to a regular frame
    // grid.
    v.timeBase = AVRational{1, 600};
    const double times[] = {0, 0.03, 0.1, 0.105, 0.5};
    {
        MediaWriter w(dir / "vfr.mov", v, std::nullopt);
        for (double t : times) w.writeVideo(bars(64, 112, 0), t);
        ASSERT_TRUE(w.finish());
    }
    VideoDecoder d(dir / "vfr.mov");
    for (double t : times) {
        auto f = d.next();
        ASSERT_TRUE(f);
        EXPECT_NEAR(f->time, t, 1e-6);
    }
}

TEST(MediaWriter, CodecsAndContainers) {
    brim::testing::TempDir dir;
    const struct {
        const char* name;
        std::optional<VideoCodec> video;
        std::optional<AudioCodec> audio;
        AVCodecID videoId;
        uint32_t tag;
        AVCodecID audioId;
    } cases[] = {
        {"export.mp4", VideoCodec::H264, AudioCodec::AAC, AV_CODEC_ID_H264, MKTAG('a', 'v', 'c', '1'), AV_CODEC_ID_AAC},
        {"export.MOV", VideoCodec::H264, AudioCodec::AAC, AV_CODEC_ID_H264, MKTAG('a', 'v', 'c', '1'), AV_CODEC_ID_AAC},
        {"sdr.mov", VideoCodec::HEVC, AudioCodec::AAC, AV_CODEC_ID_HEVC, MKTAG('h', 'v', 'c', '1'), AV_CODEC_ID_AAC},
        {"still.mov", VideoCodec::ProRes4444, std::nullopt, AV_CODEC_ID_PRORES, MKTAG('a', 'p', '4', 'h'),
         AV_CODEC_ID_NONE},
        {"inter.mov", VideoCodec::ProRes422, AudioCodec::PCM16, AV_CODEC_ID_PRORES, MKTAG('a', 'p', 'c', 'n'),
         AV_CODEC_ID_PCM_S16LE},
        {"sound.wav", std::nullopt, AudioCodec::PCM16, AV_CODEC_ID_NONE, 0, AV_CODEC_ID_PCM_S16LE},
        {"sound.m4a", std::nullopt, AudioCodec::AAC, AV_CODEC_ID_NONE, 0, AV_CODEC_ID_AAC},
    };
    // The container follows the extension regardless of case ("export.MOV" still yields avc1).
    // Settings left at their defaults must give BT.709 colour, 30 frames per second and 48 kHz
    // stereo sound.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<VideoSettings> v;
        if (c.video) {
            v = VideoSettings{};
            v->codec = *c.video;
            v->width = 64;
            v->height = 112;
        }
        std::optional<AudioSettings> a;
        if (c.audio) {
            a = AudioSettings{};
            a->codec = *c.audio;
        }
        MediaWriter w(dir / c.name, v, a);
        writeSecond(w, c.video.has_value(), c.audio.has_value());
        ASSERT_EQ(w.finish(), dir / c.name);

        InputFile in(dir / c.name);
        ASSERT_EQ(in.videoTracks().size(), c.video ? 1u : 0u);
        ASSERT_EQ(in.audioTracks().size(), c.audio ? 1u : 0u);
        if (c.video) {
            const VideoTrack& t = in.videoTracks()[0];
            EXPECT_EQ(t.codec, c.videoId);
            EXPECT_EQ(t.codecTag, c.tag);
            EXPECT_EQ(t.displayWidth(), 64);
            EXPECT_EQ(t.displayHeight(), 112);
            EXPECT_EQ(t.colour.primaries, AVCOL_PRI_BT709);
            EXPECT_EQ(t.colour.transfer, AVCOL_TRC_BT709);
            EXPECT_EQ(t.colour.matrix, AVCOL_SPC_BT709);
            EXPECT_NEAR(t.frameRate, 30.0, 0.01);
        }
        if (c.audio) {
            const AudioTrack& t = in.audioTracks()[0];
            EXPECT_EQ(t.codec, c.audioId);
            EXPECT_EQ(t.sampleRate, 48000);
            EXPECT_EQ(t.channels, 2);
        }
        EXPECT_NEAR(in.duration(), c.audio ? 0.5 : 0.1, 0.05);
    }
}

TEST(MediaWriter, ProRes4444KeepsTransparency) {
    brim::testing::TempDir dir;
    VideoSettings v;
    v.codec = VideoCodec::ProRes4444;
    v.width = 64;
    v.height = 32;
    v.frameRate = AVRational{12, 1};
    RgbaImage img = bars(64, 32, 0);
    // Clears alpha in the left half (x below 32) of every row, so in all six frames the decoded
    // pixel at x 10 must stay transparent and the one at x 50 opaque.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) img.row(y)[x * 4 + 3] = 0;
    }
    {
        MediaWriter w(dir / "alpha.mov", v, std::nullopt);
        for (int i = 0; i < 6; ++i) w.writeVideo(img, i / 12.0);
        ASSERT_TRUE(w.finish());
    }
    VideoDecoder d(dir / "alpha.mov");
    int frames = 0;
    while (auto f = d.next()) {
        RgbaImage out;
        d.toRgba(*f, out);
        EXPECT_EQ(out.at(10, 20)[3], 0);
        EXPECT_EQ(out.at(50, 20)[3], 255);
        EXPECT_NEAR(f->time, frames / 12.0, 1e-6);
        ++frames;
    }
    EXPECT_EQ(frames, 6);
}

TEST(MediaWriter, AHalfWrittenFileIsNeverVisibleUnderItsFinalName) {
    brim::testing::TempDir dir;
    const fs::path target = dir / "still-0123.mov";
    const fs::path partial = dir / "still-0123.partial.mov";
    VideoSettings v;
    v.codec = VideoCodec::ProRes422;
    v.width = 64;
    v.height = 112;

    // A stale file already sits at the partial name, which is the target with ".partial" before
    // the extension; the writer must write over it and still produce a readable final file.
    brim::testing::writeFile(partial, "left over by a crash");
    {
        MediaWriter w(target, v, std::nullopt);
        EXPECT_EQ(w.partialPath(), partial);
        w.writeVideo(bars(64, 112, 0), 0);
        EXPECT_TRUE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(w.finish(), target);
    }
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_NO_THROW(InputFile{target});

    // Dropped unfinished: the partial file goes, the earlier final file stays.
    {
        MediaWriter w(target, v, std::nullopt);
        w.writeVideo(bars(64, 112, 0), 0);
    }
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(fs::exists(target));

    // Failing while writing (times must rise) keeps the writer usable;
    // failing to open leaves nothing behind.
    {
        MediaWriter w(dir / "b.mov", v, std::nullopt);
        w.writeVideo(bars(64, 112, 0), 0.5);
        EXPECT_THROW(w.writeVideo(bars(64, 112, 1), 0.5), MediaError);
        // Times with no timestamp to round to.
        for (double t : {double{NAN}, double{INFINITY}, 1e300}) EXPECT_THROW(w.writeVideo(bars(64, 112, 1), t), MediaError) << t;
        w.writeVideo(bars(64, 112, 1), 0.6);
        w.abort();
        EXPECT_FALSE(fs::exists(dir / "b.partial.mov"));
    }
    VideoSettings odd = v;
    odd.codec = VideoCodec::H264;
    odd.width = 63;
    // An odd width with H.264, a folder that does not exist and an extension with no known
    // container each throw from the constructor.
    EXPECT_THROW(MediaWriter(dir / "odd.mp4", odd, std::nullopt), MediaError);
    EXPECT_THROW(MediaWriter(dir / "missing" / "x.mov", v, std::nullopt), MediaError);
    EXPECT_THROW(MediaWriter(dir / "x.txt", v, std::nullopt), MediaError);
    EXPECT_FALSE(fs::exists(dir / "odd.partial.mp4"));
    EXPECT_FALSE(fs::exists(dir / "odd.mp4"));
}

TEST(MediaWriter, AFailedMoveIntoPlaceIsLoggedAndCleanedUp) {
    brim::testing::TempDir dir;
    fs::create_directories(dir / "blocked.mov" / "inside");  // the final name is a folder that cannot be replaced
    VideoSettings v;
    v.codec = VideoCodec::ProRes422;
    v.width = 64;
    v.height = 112;
    platform::LogCapture log;
    MediaWriter w(dir / "blocked.mov", v, std::nullopt);
    w.writeVideo(bars(64, 112, 0), 0);
    // When the rename fails, finish returns a false value, deletes the partial file and logs
    // exactly one line naming it.
    EXPECT_FALSE(w.finish());
    EXPECT_FALSE(fs::exists(dir / "blocked.partial.mov"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("BrimLoft: could not move blocked.partial.mov into place: ", 0), 0u);
}

struct Sound {
    std::vector<double> chunkStarts;
    std::vector<float> samples;
};
// Decodes every chunk as 48 kHz stereo float, keeping each chunk's start time and all samples end
// to end, so two files can be compared for identical timing and identical samples.
Sound soundOf(const fs::path& file) {
    Sound sound;
    AudioDecoder decoder(file, AudioOutput::Stereo48kFloat);
    AudioChunk chunk;
    while (decoder.next(chunk)) {
        sound.chunkStarts.push_back(chunk.start);
        sound.samples.insert(sound.samples.end(), chunk.float32(), chunk.float32() + chunk.sampleCount());
    }
    return sound;
}

// Pairs the number the fixture reads back from each decoded picture with that picture's time, so a
// reordered, dropped or retimed picture shows up as a difference.
std::vector<std::pair<int, double>> picturesOf(const fs::path& file) {
    std::vector<std::pair<int, double>> pictures;
    VideoDecoder decoder(file);
    while (auto f = decoder.next()) pictures.emplace_back(testing::readFrameNumber(decoder, f), f->time);
    return pictures;
}

// The four bytes of the first top-level box after the file type.
std::string secondBox(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char size[4] = {};
    in.read(reinterpret_cast<char*>(size), 4);
    // A box starts with a four-byte big-endian size followed by its four-character type. Seeking
    // to the first box's size lands on the second box, and +4 skips its size field to reach its
    // type.
    in.seekg((size[0] << 24 | size[1] << 16 | size[2] << 8 | size[3]) + 4);
    char type[4] = {};
    in.read(type, 4);
    return std::string(type, 4);
}

// A movie's sound swapped for another file's, in MPEG-4 and QuickTime: the
// pictures are the movie's, at their times, and the sound decodes to exactly
// the other file's samples at the same times (packets copied, nothing
// encoded again, the encoder's delay kept), with the index first.
TEST(MediaWriter, ReplacingAMoviesSoundCopiesThePicturesAndTheNewSoundAsTheyAre) {
    brim::testing::TempDir dir;
    testing::MovieSpec spec;
    spec.frames = 30;
    spec.tone = testing::Tone{0, 1, 1000, 0.5};
    const fs::path movie = testing::writeMovie(dir / "movie.mp4", spec);
    const fs::path other = testing::writeTone(dir / "other.m4a", testing::Tone{0.2, 0.7, 440, 0.25});
    const Sound expected = soundOf(other);
    ASSERT_FALSE(expected.samples.empty());
    for (const char* name : {"out.mp4", "out.mov"}) {
        SCOPED_TRACE(name);
        // Runs once per container. The output must match the movie's pictures and the other file's
        // decoded sound exactly, and secondBox returning "moov" is how the index-first layout is
        // checked.
        replaceSound(movie, other, dir / name, {Container::FromExtension, true});
        InputFile out(dir / name);
        EXPECT_EQ(out.videoTracks().size(), 1u);
        EXPECT_EQ(out.audioTracks().size(), 1u);
        EXPECT_EQ(picturesOf(dir / name), picturesOf(movie));
        const Sound sound = soundOf(dir / name);
        EXPECT_EQ(sound.chunkStarts, expected.chunkStarts);
        EXPECT_EQ(sound.samples, expected.samples);
        EXPECT_EQ(secondBox(dir / name), "moov");
        EXPECT_FALSE(fs::exists(MediaWriter::partialPathFor(dir / name)));
    }

    // Nothing to copy the sound from: an error, and nothing left behind.
    const fs::path silent = testing::writeMovie(dir / "silent.mp4", testing::MovieSpec{});
    EXPECT_THROW(replaceSound(movie, silent, dir / "none.mp4"), MediaError);
    EXPECT_FALSE(fs::exists(dir / "none.mp4"));
    EXPECT_FALSE(fs::exists(MediaWriter::partialPathFor(dir / "none.mp4")));
}

}  // namespace
}  // namespace brim::media
