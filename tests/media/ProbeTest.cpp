#include "media/AudioDecoder.h"
#include "media/FileEnds.h"
#include "media/ImageMedia.h"
#include "media/MediaLoader.h"
#include "media/testing/Fixtures.h"
#include "platform/Log.h"
#include "support/TempDir.h"
#include "support/ThreadReads.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace brim::media {
namespace {

using testing::MovieSpec;
using testing::Tone;
namespace fs = std::filesystem;

TEST(MediaKind, ExtensionsDecideRegardlessOfCase) {
    const struct {
        const char* name;
        std::optional<MediaKind> kind;
    } cases[] = {
        {"a.MOV", MediaKind::video}, {"a.mp4", MediaKind::video}, {"a.mkv", MediaKind::video},
        {"a.M4A", MediaKind::audio}, {"a.flac", MediaKind::audio}, {"a.wav", MediaKind::audio},
        {"a.TIF", MediaKind::image}, {"a.heic", MediaKind::image}, {"a.jpeg", MediaKind::image},
        {"a.txt", std::nullopt},     {"a.ogg", std::nullopt},      {"noextension", std::nullopt},
        {"dir.mp4/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MediaLoader::kind(c.name), c.kind) << c.name;
}

TEST(ColourTests, TagTable) {
    const struct {
        AVColorPrimaries primaries;
        AVColorTransferCharacteristic transfer;
        bool hdr, sdrCopy;
    } cases[] = {
        {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, true, true},  // HLG
        {AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, true, true},     // PQ
        {AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_SMPTE2084, true, true},
        {AVCOL_PRI_BT2020, AVCOL_TRC_BT709, true, true},         // wide primaries alone count as HDR
        {AVCOL_PRI_SMPTE432, AVCOL_TRC_BT709, false, true},      // Display P3
        {AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1, false, true},  // sRGB transfer
        {AVCOL_PRI_BT709, AVCOL_TRC_BT709, false, false},
        {AVCOL_PRI_BT709, AVCOL_TRC_SMPTE170M, false, false},    // same curve as BT.709
        {AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, false, false},
        {AVCOL_PRI_BT709, AVCOL_TRC_UNSPECIFIED, false, false},
        {AVCOL_PRI_SMPTE170M, AVCOL_TRC_BT709, false, true},     // SD primaries differ from BT.709
    };
    for (const auto& c : cases) {
        ColourTags tags{c.primaries, c.transfer, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED};
        EXPECT_EQ(MediaLoader::isHDR(tags), c.hdr) << c.primaries << "/" << c.transfer;
        EXPECT_EQ(MediaLoader::needsSDRCopy(tags), c.sdrCopy) << c.primaries << "/" << c.transfer;
    }
}

TEST(MediaLoader, VideoWithSound) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.frames = 30;
    spec.tone = Tone{0, 1.0};
    auto path = testing::writeMovie(dir / "clip.mp4", spec);
    auto item = MediaLoader::load(path);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind(), MediaKind::video);
    EXPECT_NEAR(item->duration(), 1.0, 0.05);
    EXPECT_EQ(item->naturalSize(), (PixelSize{64, 112}));
    EXPECT_FLOAT_EQ(item->frameRate(), 30.0f);
    EXPECT_TRUE(item->hasAudio());
    EXPECT_FALSE(item->isHDR());
    EXPECT_FALSE(item->needsSDRCopy());
    EXPECT_FALSE(item->flattenProgress());
    ASSERT_TRUE(item->thumbnail());
    EXPECT_EQ(item->thumbnail()->size(), QSize(64, 112));
    // min(1.0 × 0.5, 0.2) = 0.2 s: frame 6 of 30 fps is on screen.
    EXPECT_EQ(testing::readFrameNumber(*item->thumbnail()), 6);
    EXPECT_NE(item->fileDate(), models::Date::distantPast());
    EXPECT_NE(MediaLoader::load(path)->id(), item->id());
    // The file as it was probed: what tells the editor it changed since.
    EXPECT_EQ(item->identity(), FileIdentity::of(path));
    EXPECT_FALSE(MediaLoader::missing(dir / "gone.mp4")->identity());
}

TEST(MediaLoader, ShortVideoThumbnailComesFromItsMiddle) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.frames = 9;  // 0.3 s: the thumbnail is taken at 0.15 s, frame 4
    auto item = MediaLoader::load(testing::writeMovie(dir / "short.mov", spec));
    ASSERT_TRUE(item && item->thumbnail());
    EXPECT_EQ(testing::readFrameNumber(*item->thumbnail()), 4);
    EXPECT_FALSE(item->hasAudio());
}

TEST(MediaLoader, PhoneVideoReportsItsUprightSize) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.width = 64;
    spec.height = 112;
    spec.displayRotation = 90;  // stored 112 × 64, turned to show upright
    spec.frames = 10;
    auto item = MediaLoader::load(testing::writeMovie(dir / "phone.mov", spec));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->naturalSize(), (PixelSize{64, 112}));
    ASSERT_TRUE(item->thumbnail());
    EXPECT_EQ(item->thumbnail()->size(), QSize(64, 112));
    EXPECT_EQ(testing::readFrameNumber(*item->thumbnail()), 5);  // min(0.333 × 0.5, 0.2) = 0.167 s
}

TEST(MediaLoader, HlgFootageNeedsAnSdrCopy) {
    brim::testing::TempDir dir;
    auto item = MediaLoader::load(testing::writeHlgMovie(dir / "hlg.mov"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isHDR());
    EXPECT_TRUE(item->needsSDRCopy());
}

TEST(MediaLoader, WideGamutSdrFootageNeedsACopyButIsNotHdr) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.frames = 3;
    spec.colour = {AVCOL_PRI_SMPTE432, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    auto item = MediaLoader::load(testing::writeMovie(dir / "p3.mov", spec));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isHDR());
    EXPECT_TRUE(item->needsSDRCopy());
}

TEST(MediaLoader, UntaggedFootageIsTreatedAsSdr) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.frames = 3;
    spec.colour = {};
    auto item = MediaLoader::load(testing::writeMovie(dir / "plain.mp4", spec));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isHDR());
    EXPECT_FALSE(item->needsSDRCopy());
}

TEST(MediaLoader, AudioFilesAndSoundOnlyMovies) {
    brim::testing::TempDir dir;
    const Tone tone{0, 1.5};
    for (const char* name : {"tone.m4a", "tone.wav", "soundonly.mp4"}) {
        SCOPED_TRACE(name);
        auto item = MediaLoader::load(testing::writeTone(dir / name, tone, 44100, 1));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind(), std::string(name) == "soundonly.mp4" ? MediaKind::video : MediaKind::audio);
        EXPECT_NEAR(item->duration(), 1.5, 0.05);
        EXPECT_TRUE(item->hasAudio());
        EXPECT_EQ(item->naturalSize(), PixelSize{});
        EXPECT_FLOAT_EQ(item->frameRate(), 30.0f);
        EXPECT_FALSE(item->thumbnail());
        EXPECT_FALSE(item->isHDR());
        EXPECT_FALSE(item->needsSDRCopy());
    }
}

// Files whose container states no length, or only a guess, import as long
// as they play: FFmpeg guesses minutes for ten seconds of AAC or MP3 whose
// bit rate grows after a quiet start, and has no length at all for a
// Matroska recording written through a pipe, whole or interrupted. Where
// such a file, or one that states its length, ends cut off, a track that
// ended cleanly before the cut keeps its own end.
TEST(MediaLoader, AFileThatStatesNoLengthOrOnlyAGuessImportsAsLongAsItPlays) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.frames = 240;  // 8 s
    spec.gopSize = 30;
    spec.tone = Tone{0, 8, 1000, 0.5};
    const fs::path take = testing::writeMovie(dir / "take.mp4", spec);
    const fs::path live = testing::writeLiveMatroska(dir / "live.mkv", take);
    const fs::path interrupted = testing::writeLiveMatroska(dir / "interrupted.mkv", take);
    fs::resize_file(interrupted, fs::file_size(interrupted) * 6 / 10);
    // Ten seconds of picture whose sound ends at 3 s, as it was recorded;
    // then the file is cut at 9 s, in the picture alone.
    MovieSpec picture;
    picture.width = 320;
    picture.height = 240;
    picture.frames = 300;
    picture.gopSize = 40;  // no key picture where the sound ends
    const fs::path soundEndsEarly = testing::writeJoinedTracks(
        dir / "sound-ends-early.mkv",
        {testing::writeMovie(dir / "picture.mp4", picture), testing::writeTone(dir / "three.m4a", Tone{0, 3, 1000, 0.5})});
    testing::cutInsideVideoPacket(soundEndsEarly, 270);
    const fs::path soundEndsEarlyLive = testing::writeLiveMatroska(dir / "sound-ends-early-live.mkv",
                                                                   testing::writeJoinedTracks(dir / "whole.mkv", {
                                                                       dir / "picture.mp4", dir / "three.m4a"}));
    testing::cutInsideVideoPacket(soundEndsEarlyLive, 270);
    // The same whole, but for bytes zeroed in the picture right after the
    // sound's end: the file goes on past the damage.
    const fs::path damagedAfterSound = dir / "damaged-after-sound.mkv";
    fs::copy_file(dir / "whole.mkv", damagedAfterSound);
    {
        // Where in the file the pictures of 3.3 s and 3.7 s lie.
        InputFile probe(damagedAfterSound);
        PacketPtr packet = makePacket();
        int64_t from = -1, to = -1;
        while (av_read_frame(probe.context(), packet.get()) >= 0) {
            const AVStream* s = probe.stream(packet->stream_index);
            const double at = static_cast<double>(packet->pts) * av_q2d(s->time_base);
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && at >= 3.3 && from < 0) from = packet->pos;
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && at >= 3.7 && to < 0) to = packet->pos;
            av_packet_unref(packet.get());
        }
        ASSERT_GT(to, from);
        ASSERT_GT(from, 0);
        const auto size = static_cast<double>(fs::file_size(damagedAfterSound));
        testing::harmBytes(damagedAfterSound, static_cast<double>(from) / size, static_cast<double>(to) / size,
                           testing::ByteHarm::zeroed);
    }
    const struct {
        fs::path file;
        double from, to;
    } cases[] = {
        {testing::writeGrowingRateSound(dir / "growing.aac"), 9.95, 10.05},
        {testing::writeGrowingRateSound(dir / "growing.mp3"), 9.95, 10.1},
        {live, 7.95, 8.05},
        {interrupted, 3.5, 5.2},
        {soundEndsEarly, 8.3, 9.2},
        {soundEndsEarlyLive, 8.3, 9.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        platform::LogCapture quiet;
        const auto item = MediaLoader::load(c.file);
        ASSERT_TRUE(item);
        EXPECT_GE(item->duration(), c.from);
        EXPECT_LE(item->duration(), c.to);
    }
    // The sound that ended before the cut, or before damage the file goes
    // on past, reads as whole however it is read: from the opening, as the
    // mixer reads a clip from the file's start, or after a seek.
    for (const fs::path& file : {soundEndsEarly, soundEndsEarlyLive, damagedAfterSound}) {
        SCOPED_TRACE(file.filename().string());
        platform::LogCapture quiet;
        for (const double from : {-1.0, 0.0, 2.0}) {
            AudioDecoder sound(file, AudioOutput::Stereo48kFloat);
            if (from >= 0) sound.seek(from);
            AudioChunk chunk;
            double end = 0;
            while (sound.next(chunk)) end = chunk.start + chunk.duration();
            EXPECT_NEAR(end, 3, 0.1) << "from " << from;
            EXPECT_FALSE(sound.cutOffAt()) << "from " << from << ": cut at " << *sound.cutOffAt();
        }
    }
}

// The length of a whole MPEG-4, QuickTime or Matroska file is the one it
// states, and finding so reads nothing of the file, whatever its layout:
// the index at its end or its start, or in fragments (an index before each
// stretch of data, as recorders write), with or without a picture.
TEST(MediaLoader, AWholeFileOfAnIndexedContainerIsNotReadForItsLength) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.frames = 300;
    spec.gopSize = 15;
    spec.tone = Tone{0, 10, 1000, 0.5};
    const fs::path atEnd = testing::writeMovie(dir / "index-at-end.mp4", spec);
    spec.fastStart = true;
    const fs::path atStart = testing::writeMovie(dir / "index-first.mov", spec);
    const fs::path sound = testing::writeTone(dir / "sound.m4a", Tone{0, 10, 1000, 0.5});
    // Tracks that end apart by design: the pictures at 3 s (the sound after
    // them in one last fragment), or the sound.
    MovieSpec apart = spec;
    apart.fastStart = false;
    apart.width = 320;
    apart.height = 240;
    apart.frames = 90;
    const fs::path picturesStop = testing::writeMovie(dir / "pictures-stop.source.mp4", apart);
    apart.frames = 300;
    apart.tone = Tone{0, 5, 1000, 0.5};
    const fs::path soundStops = testing::writeMovie(dir / "sound-stops.source.mp4", apart);
    // Writers that do not end the file with an index of its fragments.
    const auto unfinished = [&](const char* name, const fs::path& source, const char* flags) {
        return testing::writeFragmented(dir / name, {source}, {{"movflags", flags}});
    };
    const fs::path files[] = {
        atEnd,
        atStart,
        testing::writeJoinedTracks(dir / "joined.mkv", {atEnd}),
        testing::writeFragmented(dir / "fragments.mp4", {atEnd}),
        testing::writeFragmented(dir / "fragments.mov", {atEnd}),
        testing::writeFragmented(dir / "fragments.m4a", {sound},
                                 {{"movflags", "frag_keyframe+empty_moov"}, {"frag_duration", "1000000"}}),
        testing::writeFragmented(dir / "apart.mp4", {atEnd}, {{"movflags", "frag_keyframe+empty_moov+separate_moof"}}),
        unfinished("unfinished.mp4", atEnd, "frag_keyframe+empty_moov+skip_trailer"),
        unfinished("unfinished-apart.mp4", atEnd, "frag_keyframe+empty_moov+separate_moof+skip_trailer"),
        unfinished("pictures-stop.mov", picturesStop, "frag_keyframe+empty_moov+skip_trailer"),
        unfinished("sound-stops.mp4", soundStops, "frag_keyframe+empty_moov+separate_moof+skip_trailer"),
        unfinished("global-index.mp4", atEnd, "dash+frag_keyframe+empty_moov+global_sidx+skip_trailer"),
    };
    const auto bytesRead = brim::testing::bytesReadByThisThread;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const FileVersion version = FileVersion::checked(file);
        InputFile input(version);
        const int64_t before = bytesRead();
        const double length = fileEnds(input, version).length;
        // At most a header's few bytes, through a buffer.
        EXPECT_LT(bytesRead() - before, 32 << 10);
        EXPECT_GT(fs::file_size(file), 128u << 10);
        EXPECT_DOUBLE_EQ(length, input.duration());
    }
}

// What an MPEG-4 file's boxes say of how it was written, from their headers
// alone: whether it is in fragments; whether its writer finished it, with
// the index of its fragments at its end or a global index (version 0 or 1)
// that lists all its fragments (padding after either aside, another
// fragment not); and whether the movie's header, or the one of its
// fragments' length, gives the duration as all ones, "unknown", in a movie
// box whose own length takes 32 bits or 64.
TEST(BoxLook, FragmentsTheirFinishAndUnknownLengthsAreReadFromTheHeaders) {
    brim::testing::TempDir dir;
    const auto bytes = [](uint64_t v, int size) {
        std::string out;
        for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    };
    const auto box = [&](const char* type, const std::string& body) {
        return bytes(8 + body.size(), 4) + type + body;
    };
    constexpr uint64_t kUnknown32 = 0xFFFFFFFF, kUnknown64 = ~uint64_t{0};
    // Version and flags, two times, the time scale and the duration, then
    // the rest of a movie header.
    const auto movieHeader = [&](int version, uint64_t duration) {
        const int wide = version == 1 ? 8 : 4;
        return box("mvhd", bytes(version, 1) + bytes(0, 3) + bytes(0, wide) + bytes(0, wide) + bytes(1000, 4) +
                               bytes(duration, wide) + std::string(80, '\0'));
    };
    const auto fragmentsLength = [&](int version, uint64_t duration) {
        return box("mehd", bytes(version, 1) + bytes(0, 3) + bytes(duration, version == 1 ? 8 : 4));
    };
    const std::string fragment = box("moof", std::string(16, '\0')) + box("mdat", std::string(100, 'x'));
    // A global index of one reference of `listed` bytes, after which
    // `after` bytes come before the fragment.
    const auto globalIndex = [&](int version, uint64_t listed, uint64_t after = 0) {
        const int wide = version == 1 ? 8 : 4;
        return box("sidx", bytes(version, 1) + bytes(0, 3) + bytes(1, 4) + bytes(1000, 4) + bytes(0, wide) +
                               bytes(after, wide) + bytes(0, 2) + bytes(1, 2) + bytes(listed, 4) + bytes(1000, 4) +
                               bytes(0, 4));
    };
    const std::string head = box("ftyp", "isom" + bytes(0, 4));
    const std::string mfra = box("mfra", box("mfro", bytes(0, 4) + bytes(8 + 16, 4)));
    const auto moov = [&](const std::string& inside) { return box("moov", inside); };
    // The same with its length in 64 bits, as writers of long recordings give
    // it.
    const auto wideMoov = [&](const std::string& inside) {
        return bytes(1, 4) + "moov" + bytes(16 + inside.size(), 8) + inside;
    };
    const struct {
        const char* name;
        std::string file;
        BoxLook look;
    } cases[] = {
        {"plain", head + moov(movieHeader(0, 5000)) + box("mdat", "x"), {false, false, false}},
        {"unknown, version 0", head + moov(movieHeader(0, kUnknown32)) + box("mdat", "x"), {false, false, true}},
        {"unknown, version 1", head + box("mdat", "x") + moov(movieHeader(1, kUnknown64)), {false, false, true}},
        {"fragments, unfinished", head + moov(movieHeader(0, 0)) + fragment + fragment, {true, false, false}},
        {"fragments of unknown length",
         head + moov(movieHeader(0, 0) + box("mvex", fragmentsLength(1, kUnknown64))) + fragment,
         {true, false, true}},
        {"fragments of known length",
         head + moov(movieHeader(0, 0) + box("mvex", fragmentsLength(0, 9000))) + fragment, {true, false, false}},
        {"finished with the index of its fragments", head + moov(movieHeader(0, 0)) + fragment + mfra,
         {true, true, false}},
        {"unknown, its movie box's length in 64 bits", head + box("mdat", "x") + wideMoov(movieHeader(0, kUnknown32)),
         {false, false, true}},
        {"finished, then a free box", head + moov(movieHeader(0, 0)) + fragment + mfra + box("free", ""),
         {true, true, false}},
        {"finished, then zeros", head + moov(movieHeader(0, 0)) + fragment + mfra + std::string(100, '\0'),
         {true, true, false}},
        {"finished, then a free box and zeros",
         head + moov(movieHeader(0, 0)) + fragment + mfra + box("free", "") + std::string(100, '\0'),
         {true, true, false}},
        {"finished, then another fragment", head + moov(movieHeader(0, 0)) + fragment + mfra + fragment,
         {true, false, false}},
        {"a global index, version 0", head + moov(movieHeader(0, 0)) + globalIndex(0, fragment.size()) + fragment,
         {true, true, false}},
        {"a global index, version 1", head + moov(movieHeader(0, 0)) + globalIndex(1, fragment.size()) + fragment,
         {true, true, false}},
        {"a global index past a free box, version 0",
         head + moov(movieHeader(0, 0)) + globalIndex(0, fragment.size(), 8) + box("free", "") + fragment,
         {true, true, false}},
        {"a global index of less than the file",
         head + moov(movieHeader(0, 0)) + globalIndex(0, fragment.size()) + fragment + fragment,
         {true, false, false}},
        {"an index before each fragment, cut after the second index",
         head + moov(movieHeader(0, 0)) + globalIndex(0, fragment.size()) + fragment + globalIndex(0, fragment.size()),
         {true, false, false}},
        {"a global index, then a free box",
         head + moov(movieHeader(0, 0)) + globalIndex(0, fragment.size()) + fragment + box("free", ""),
         {true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "boxes.mp4";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.file;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const BoxLook look = lookAtBoxes(fd);
        ::close(fd);
        EXPECT_EQ(look.fragmented, c.look.fragmented);
        EXPECT_EQ(look.finished, c.look.finished);
        EXPECT_EQ(look.lengthUnknown, c.look.lengthUnknown);
    }
}

TEST(MediaLoader, Images) {
    brim::testing::TempDir dir;
    auto png = MediaLoader::load(testing::writePng(dir / "wide.png", 400, 300, true));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->kind(), MediaKind::image);
    EXPECT_DOUBLE_EQ(png->duration(), 5.0);
    EXPECT_FLOAT_EQ(png->frameRate(), 30.0f);
    EXPECT_FALSE(png->hasAudio());
    EXPECT_EQ(png->naturalSize(), (PixelSize{400, 300}));
    ASSERT_TRUE(png->thumbnail());
    EXPECT_EQ(png->thumbnail()->size(), QSize(320, 240));
    EXPECT_EQ(png->identity(), FileIdentity::of(dir / "wide.png"));

    // Stored 80 × 48 with EXIF orientation 6: shown 48 × 80, red on top.
    auto jpeg = MediaLoader::load(testing::writeExifRotatedJpeg(dir / "turned.JPG", 48, 80));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->naturalSize(), (PixelSize{48, 80}));
    const QColor top = jpeg->thumbnail()->pixelColor(24, 5), bottom = jpeg->thumbnail()->pixelColor(24, 75);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 60);
    EXPECT_GT(bottom.blue(), 200);
}

TEST(ImageMedia, ScaledDecodeAndAlpha) {
    brim::testing::TempDir dir;
    auto big = testing::writePng(dir / "tall.png", 300, 1000, false);
    auto scaled = ImageMedia::orientedCGImage(big, 320);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(96, 320));
    EXPECT_EQ(ImageMedia::orientedCGImage(big, 2048)->size(), QSize(300, 1000));  // never enlarged

    EXPECT_TRUE(ImageMedia::hasAlpha(testing::writePng(dir / "alpha.png", 32, 32, true)));
    EXPECT_FALSE(ImageMedia::hasAlpha(big));
    EXPECT_FALSE(ImageMedia::hasAlpha(testing::writeExifRotatedJpeg(dir / "photo.jpg", 16, 16)));
    EXPECT_FALSE(ImageMedia::hasAlpha(dir / "missing.png"));
}

// A picture needing more than Qt's default 128 MB to decode (6000 x 6000 at
// four bytes a pixel is 144 MB) imports like any other, the way a
// 48-megapixel phone photo must.
TEST(MediaLoader, LargePicturesImport) {
    brim::testing::TempDir dir;
    const fs::path path = dir / "large.png";
    {
        QImage large(6000, 6000, QImage::Format_RGB32);
        large.fill(QColor(200, 40, 40));
        ASSERT_TRUE(large.save(QString::fromStdString(path.string()), "PNG", 0));
    }
    auto item = MediaLoader::load(path);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->naturalSize(), (PixelSize{6000, 6000}));
    ASSERT_TRUE(item->thumbnail());
    EXPECT_EQ(item->thumbnail()->size(), QSize(320, 320));
    auto capped = ImageMedia::orientedCGImage(path, 3840);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), QSize(3840, 3840));
}

TEST(MediaLoader, FilesThatAreNotMedia) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "notes.txt", "hello");
    brim::testing::writeFile(dir / "fake 100%d.mp4", "this is not a movie at all");
    brim::testing::writeFile(dir / "fake.png", "nor a picture");
    platform::LogCapture log;
    EXPECT_FALSE(MediaLoader::load(dir / "notes.txt"));
    EXPECT_FALSE(MediaLoader::load(dir / "fake.png"));
    EXPECT_TRUE(log.lines().empty());  // unsupported or undecodable images are silent

    EXPECT_FALSE(MediaLoader::load(dir / "fake 100%d.mp4"));
    EXPECT_FALSE(MediaLoader::load(dir / "missing.mov"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("BrimLoft: failed to load media fake 100%d.mp4: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("BrimLoft: failed to load media missing.mov: ", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace brim::media
