// Exports of small generated timelines, read back: sizes, containers,
// durations, picture and sound timing, burn-in pixels, the grade, and that a
// failed or cancelled export never harms the file at the user's path.
#include "ExportSupport.h"

#include "audio/LoudnessLevelling.h"
#include "composition/CompositionBuilder.h"
#include "export/SoundCeiling.h"
#include "media/AudioDecoder.h"
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/VideoDecoder.h"
#include "platform/JobRunner.h"
#include "platform/Log.h"
#include "support/FfmpegTruePeak.h"
#include "support/EndToEndSound.h"
#include "support/ReplacedFile.h"
#include "support/TempDir.h"
#include "support/TextTimes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace brim::exporting {
namespace {

using namespace testing;

ExportRequest requestOf(std::vector<models::Track> rows, const std::filesystem::path& out, double shortEdge = 64,
                        int fps = 30, models::AspectRatio aspect = models::AspectRatio::vertical) {
    ExportRequest r;
    for (auto& t : rows) r.tracks.push_back(std::move(t));
    r.aspect = aspect;
    r.settings.shortEdge = shortEdge;
    r.settings.fps = fps;
    r.settings.outputURL = out;
    return r;
}

std::string brand(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[12] = {};
    in.read(head, 12);
    return std::string(head + 8, 4);
}

TEST(ExporterTest, A480pSecondHasItsSizeFramesAndDurationAndProgressEndsAtOne) {
    brim::testing::TempDir dir;
    const auto out = dir / "movie.mp4";
    auto r = requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 1)})}, out, 480, 30, models::AspectRatio::landscape);
    std::vector<double> progress;
    exportMovie(r, [&](double p) { progress.push_back(p); });
    media::InputFile file(out);
    ASSERT_EQ(file.videoTracks().size(), 1u);
    EXPECT_EQ(file.videoTracks()[0].displayWidth(), 854);  // 853 laid out, the last column repeated
    EXPECT_EQ(file.videoTracks()[0].displayHeight(), 480);
    EXPECT_EQ(file.videoTracks()[0].codec, AV_CODEC_ID_H264);
    ASSERT_EQ(file.audioTracks().size(), 1u);
    EXPECT_EQ(file.audioTracks()[0].codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(file.audioTracks()[0].sampleRate, 48000);
    EXPECT_NEAR(file.duration(), 1.0, 0.05);
    EXPECT_EQ(readPictures(out).size(), 30u);
    EXPECT_EQ(brand(out), "isom");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(brim::testing::namesIn(dir.path()), std::vector<std::string>{"movie.mp4"});
}

TEST(ExporterTest, ContainerFollowsTheExtension) {
    brim::testing::TempDir dir;
    for (const char* name : {"a.MOV", "b.m4v"}) {
        exportMovie(requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 0.2)})}, dir / name), {});
        EXPECT_EQ(brand(dir / name), std::string(name) == "a.MOV" ? "qt  " : "isom") << name;
    }
}

TEST(ExporterTest, TheQualityCapsTheEncodedSize) {
    brim::testing::TempDir dir;
    auto r = requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 0.1)})}, dir / "low.mp4", 480);
    r.settings.quality = Quality::low;
    exportMovie(r, {});
    media::InputFile file(dir / "low.mp4");
    EXPECT_EQ(file.videoTracks()[0].displayWidth(), 360);
    EXPECT_EQ(file.videoTracks()[0].displayHeight(), 640);
    // The size the export sheet shows for these choices.
    EXPECT_EQ(resolutionLabel(480, models::AspectRatio::vertical, Quality::low), "360 \u00d7 640");
}

TEST(ExporterTest, TextTooLargeToDrawIsLeftOutAndTheExportStillSucceeds) {
    brim::testing::TempDir dir;
    auto r = requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 0.2)})}, dir / "big.mp4");
    models::TextOverlay huge;
    huge.text = "Title";
    huge.fontSize = 200000;  // 11852 pixels on this 64-wide canvas
    huge.end = 0.2;
    r.textOverlays.push_back(huge);
    models::Caption cue;
    cue.end = 0.2;
    cue.textOverride = "caption";
    r.captions.push_back(cue);
    r.style.fontSize = 1e9;
    exportMovie(r, {});
    EXPECT_EQ(readPictures(dir / "big.mp4").size(), 6u);
}

TEST(ExporterTest, NothingToExportLeavesTheOldFileAlone) {
    brim::testing::TempDir dir;
    const auto out = dir / "old.mp4";
    brim::testing::writeFile(out, "the user's old movie");
    models::Track audioOnly = rowOf({clipOf(ExportMedia::get().bars, 0, 1)});
    audioOnly.kind = models::TrackKind::audio;
    audioOnly.clips = {};
    auto c = clipOf(ExportMedia::get().bars, 0, 1);
    c.kind = models::TrackKind::audio;
    audioOnly.clips.push_back(c);
    for (auto rows : {std::vector<models::Track>{}, std::vector<models::Track>{audioOnly}}) {
        try {
            exportMovie(requestOf(rows, out), {});
            ADD_FAILURE() << "exported nothing";
        } catch (const ExportError& e) {
            EXPECT_EQ(e.kind(), ExportErrorKind::nothingToExport);
            EXPECT_STREQ(e.what(), "There is nothing on the timeline to export.");
        }
    }
    EXPECT_EQ(brim::testing::readFile(out), "the user's old movie");
    EXPECT_EQ(brim::testing::namesIn(dir.path()), std::vector<std::string>{"old.mp4"});
}

TEST(ExporterTest, ACancelledOrFailedExportKeepsTheOldFileAndLeavesNoPartialFile) {
    brim::testing::TempDir dir;
    const auto out = dir / "old.mp4";
    brim::testing::writeFile(out, "the user's old movie");
    std::stop_source stop;
    auto r = requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 2)})}, out);
    EXPECT_THROW(exportMovie(r, [&](double p) { if (p > 0.3) stop.request_stop(); }, stop.get_token()),
                 platform::JobCancelled);
    EXPECT_EQ(brim::testing::readFile(out), "the user's old movie");
    EXPECT_EQ(brim::testing::namesIn(dir.path()), std::vector<std::string>{"old.mp4"});

    // A folder that does not exist: a clear message, nothing written.
    try {
        exportMovie(requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 0.2)})}, dir / "missing" / "x.mp4"), {});
        ADD_FAILURE() << "exported into a missing folder";
    } catch (const ExportError& e) {
        EXPECT_EQ(std::string(e.what()), "The folder \u201cmissing\u201d does not exist.");
    }
}

// A stop asked for once the movie is written (as the writer finishes it, or
// while its sound is copied in) still leaves the old file as it was: the
// last look at the stop is right before the move into place. Once the movie
// is in place, a stop changes nothing: the export has finished.
TEST(ExporterTest, AStopBeforeTheMoveKeepsTheOldFileAndOneAfterItComesTooLate) {
    const struct {
        const char* what;
        ExportStep step;
        bool cancelled;
    } cases[] = {{"picture written", ExportStep::pictureWritten, true},
                 {"moving into place", ExportStep::movingIntoPlace, true},
                 {"in place", ExportStep::inPlace, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        brim::testing::TempDir dir;
        const auto out = dir / "old.mp4";
        brim::testing::writeFile(out, "the user's old movie");
        std::stop_source stop;
        ExporterParts parts;
        parts.reached = [&](ExportStep step) {
            if (step == c.step) stop.request_stop();
        };
        const auto r = requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 0.3)})}, out);
        if (c.cancelled) {
            EXPECT_THROW(exportMovie(r, {}, stop.get_token(), parts), platform::JobCancelled);
            EXPECT_TRUE(brim::testing::readFile(out) == "the user's old movie") << "the old file was replaced";
        } else {
            EXPECT_NO_THROW(exportMovie(r, {}, stop.get_token(), parts));
            EXPECT_EQ(readPictures(out).size(), 9u);
        }
        EXPECT_EQ(brim::testing::namesIn(dir.path()), std::vector<std::string>{"old.mp4"});
    }
}

bool samePixels(const media::RgbaImage& a, const media::RgbaImage& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width) * 4) != 0) return false;
    return true;
}

// A recording cut off part-way while it is exported (about 4 s into its 6 s,
// once a tenth of the movie is written; cut before, the export is refused):
// the export goes on to the end with the last good frame and silence, and
// says which file could not be read from when. The same file used only where
// it plays is fine. Drawn by one worker or by four (the frames of the damaged
// stretch then land on different workers), the movie and the report are the
// same.
TEST(ExporterTest, ACutOffSourceExportsToTheEndAndTheReportNamesItAndWhen) {
    brim::testing::TempDir dir;
    const auto whole = writeRecording(dir / "whole.mp4", 6);
    const auto phone = dir / "phone.mp4";
    constexpr int cutInside = 120;  // the video packet the file ends in

    auto clip = clipOf(phone, 0, 6);
    clip.sourceDuration = 6;
    std::vector<std::vector<Picture>> pictures;
    std::vector<std::string> warnings;
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        std::filesystem::copy_file(whole, phone, std::filesystem::copy_options::overwrite_existing);
        const auto out = dir / ("out-" + std::to_string(workers) + ".mp4");
        ExporterParts parts;
        parts.renderWorkers = workers;
        parts.encoderThreads = 2;
        const ExportReport report = exportMovie(
            requestOf({rowOf({clip})}, out), onceExporting([&] { media::testing::cutInsideVideoPacket(phone, cutInside); }),
            {}, parts);
        double lastGood = 0;
        {
            media::VideoDecoder d(phone);
            while (auto f = d.next()) lastGood = f->time;
        }
        pictures.push_back(readPictures(out));
        EXPECT_EQ(pictures.back().size(), 180u);
        ASSERT_EQ(report.damaged.size(), 1u);
        EXPECT_EQ(report.damaged[0].file, phone);
        // The earlier of the two cuts: the sound's (the audio packets before the
        // cut are fewer) or the picture's, just after its last good frame.
        EXPECT_GT(report.damaged[0].readableUntil, cutInside / 30.0 - 0.5);
        EXPECT_LE(report.damaged[0].readableUntil, lastGood + 1.0 / 30 + 1e-3);
        EXPECT_TRUE(report.damaged[0].picture);
        EXPECT_TRUE(report.damaged[0].sound);
        ASSERT_TRUE(report.warning());
        EXPECT_EQ(*report.warning(), "The export finished, but \u201cphone.mp4\u201d could not be read after " +
                                         media::clockTime(report.damaged[0].readableUntil) +
                                         ": the movie shows its last good frame, without its sound, from there.");
        warnings.push_back(*report.warning());
    }
    EXPECT_EQ(warnings[0], warnings[1]);
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    for (std::size_t i = 0; i < pictures[0].size(); ++i)
        EXPECT_TRUE(samePixels(pictures[0][i].image, pictures[1][i].image)) << "picture " << i;

    auto playable = clipOf(phone, 0, 3);
    playable.sourceDuration = 6;
    const ExportReport fine = exportMovie(requestOf({rowOf({playable})}, dir / "fine.mp4"), {});
    EXPECT_TRUE(fine.damaged.empty());
    EXPECT_FALSE(fine.warning());
}

// A source that disappears after the export began (here: once the timeline
// is built, before its stretch is reached) cannot be opened when its turn
// comes: its stretch has neither picture nor sound, and the finished export
// says so, naming the file and the time of the movie from which it is
// missing (the clip's place, not the time in the file). The same holds for a
// picture file.
// A file put in its place meanwhile (another movie or picture renamed over
// it) is not the file the export was built from: it counts as gone from
// then, and none of its pictures or sound reach the movie.
TEST(ExporterTest, ASourceGoneOnceTheExportBeganIsNamedWithTheTimeItWentMissing) {
    const struct {
        const char* what;
        bool image;
        bool replaced;  // another file renamed over it, rather than removed
        const char* says;
    } cases[] = {{"a movie", false, false, "the movie has none of its picture or sound from there."},
                 {"a picture", true, false, "the movie has none of its picture from there."},
                 {"a movie replaced", false, true, "the movie has none of its picture or sound from there."},
                 {"a picture replaced", true, true, "the movie has none of its picture from there."}};
    // Gone, it could not be read; replaced, it is said to be another file.
    const auto why = [](bool replaced) {
        return replaced ? std::string(" was replaced after %: it is no longer the file that was read, and ")
                        : std::string(" could not be read after %: ");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        brim::testing::TempDir dir;
        const auto second = dir / (c.image ? "second.png" : "second.mp4");
        std::filesystem::copy_file(c.image ? ExportMedia::get().grey : ExportMedia::get().bars, second);
        auto later = clipOf(second, 1, 1, 1, c.image);
        later.sourceStart = c.image ? 0 : 0.5;
        const ExportRequest r = requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 1), later})}, dir / "out.mp4");
        ExporterParts parts;
        parts.build = [&](const composition::BuildRequest& request) {
            auto built = composition::CompositionBuilder::build(request);
            if (c.replaced) {
                const auto other = dir / (c.image ? "other.png" : "other.mp4");
                if (c.image) {
                    std::filesystem::copy_file(ExportMedia::get().red, other);
                } else {
                    media::testing::MovieSpec take;  // another take: other bytes
                    take.frames = 75;
                    media::testing::writeMovie(other, take);
                }
                std::filesystem::rename(other, second);
            } else {
                std::filesystem::remove(second);
            }
            return built;
        };
        const ExportReport report = exportMovie(r, {}, {}, parts);
        const auto pictures = readPictures(dir / "out.mp4");
        ASSERT_EQ(pictures.size(), 60u);
        // Black where the file should have shown: nothing of the other one.
        for (std::size_t i = 31; i < 60; i += 7)
            EXPECT_LT(luma(pictures[i].image, 32, 56), 20) << "picture " << i;
        ASSERT_EQ(report.damaged.size(), 1u);
        EXPECT_EQ(report.damaged[0].file, second);
        EXPECT_NEAR(report.damaged[0].readableUntil, later.timelineStart, 0.05);
        EXPECT_TRUE(report.damaged[0].lost);
        EXPECT_EQ(report.damaged[0].replaced, c.replaced);
        if (!c.image) {
            EXPECT_LT(peakBetween(readSound(dir / "out.mp4"), 1.05, 2), 0.01f) << "the other file's sound";
        }
        ASSERT_TRUE(report.warning());
        std::string says = why(c.replaced);
        says.replace(says.find('%'), 1, media::clockTime(report.damaged[0].readableUntil));
        EXPECT_EQ(*report.warning(),
                  "The export finished, but \u201c" + second.filename().string() + "\u201d" + says + c.says);
    }
}

double meanDifference(const media::RgbaImage& a, const media::RgbaImage& b) {
    if (a.width != b.width || a.height != b.height) return 255;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 4; ++x) sum += std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
    return sum / (double(a.width) * a.height * 4);
}

// A ten-second recording whose file is cut while the export reads it (its
// index, written first, still states ten seconds; cut before, the export is
// refused): 5 s in as soon as the first frame is written, or 6.7 s in once a
// tenth is. The export goes to the end on the last good frame with the
// warning, reading what is left of the file once, not again for each of the
// frames past the cut.
TEST(ExporterTest, ASourceCutShortIsReadToItsEndOnceNotOnceAFrame) {
    struct Case {
        const char* what;
        int cutInside;  // the video packet the file ends in
        double when;    // the share of the export written when it is cut
    } cases[] = {{"cut at once", 150, 0}, {"cut a tenth through", 200, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        brim::testing::TempDir dir;
        const auto phone = writeRecording(dir / "phone.mp4", 10);
        auto clip = clipOf(phone, 0, 10);
        clip.sourceDuration = 10;

        ExportStats stats;
        ExporterParts parts;
        parts.renderWorkers = 2;
        parts.encoderThreads = 2;
        parts.stats = &stats;
        const auto progress = onceExporting([&] { media::testing::cutInsideVideoPacket(phone, c.cutInside); }, c.when);
        const auto out = dir / "out.mp4";
        const ExportReport report = exportMovie(requestOf({rowOf({clip})}, out), progress, {}, parts);
        const auto pictures = readPictures(out);
        ASSERT_EQ(pictures.size(), 300u);
        ASSERT_EQ(report.damaged.size(), 1u);
        EXPECT_TRUE(report.damaged[0].picture);
        EXPECT_NEAR(report.damaged[0].readableUntil, c.cutInside / 30.0, 0.1);
        ASSERT_TRUE(report.warning());
        EXPECT_NE(report.warning()->find("\u201cphone.mp4\u201d could not be read after"), std::string::npos)
            << *report.warning();
        // The good pictures decoded once, after one seek to the start; a
        // reader that sought again for each frame past the cut decoded
        // 4,000 pictures in 240 seeks for the first case.
        EXPECT_LE(stats.sourceFramesDecoded, c.cutInside + 10) << "pictures decoded";
        EXPECT_LE(stats.sourceSeeks, 2) << "seeks";
        // The last good frame stands to the end.
        const auto lastGood = static_cast<std::size_t>(c.cutInside) + 20;
        EXPECT_LT(meanDifference(pictures[299].image, pictures[lastGood].image), 2.0);
        EXPECT_GT(meanDifference(pictures[0].image, pictures[lastGood].image), 2.0) << "the pictures are numbered";
    }
}

// A source damaged inside, the clip after a 3 s one: bytes zeroed or
// written over in the middle of a fast-start MPEG-4 file, or taken out of a
// Matroska one; its picture alone (a movie without sound) or its sound
// alone (a sound file). The export goes on past the damage, the last good
// picture held and silence there, and the finished export's warning names
// the file and the movie's times, said as what the movie lacks. One
// damaged packet of each (a glitch no player shows) and a recording that
// stands still between its pictures are no damage to name.
TEST(ExporterTest, DamageInsideASourceIsNamedWithTheMoviesTimes) {
    brim::testing::TempDir dir;
    media::testing::MovieSpec spec;  // 5 s, the index first, a key picture every half second
    spec.frames = 150;
    spec.gopSize = 15;
    spec.tone = media::testing::Tone{0, 5, 1000, 0.5};
    spec.fastStart = true;
    const auto whole = media::testing::writeMovie(dir / "whole.mp4", spec);
    spec.tone.reset();
    const auto silent = media::testing::writeMovie(dir / "silent.mp4", spec);
    const auto tone = media::testing::writeTone(dir / "tone.m4a", media::testing::Tone{0, 5, 1000, 0.5});
    const auto copy = [&](const std::filesystem::path& from, const char* name) {
        const auto to = dir / name;
        if (to.extension() == ".mkv")
            media::testing::writeJoinedTracks(to, {from});
        else
            std::filesystem::copy_file(from, to);
        return to;
    };
    using media::testing::ByteHarm;
    const auto harmed = [&](const std::filesystem::path& from, const char* name, ByteHarm harm) {
        const auto to = copy(from, name);
        media::testing::harmBytes(to, 0.4, 0.6, harm);
        return to;
    };
    const auto onePacket = [&](const char* name) {
        const auto to = copy(whole, name);
        media::testing::damagePacket(to, AVMEDIA_TYPE_VIDEO, 40);
        media::testing::damagePacket(to, AVMEDIA_TYPE_AUDIO, 100);
        return to;
    };
    const auto standsStill = dir / "stands-still.mkv";
    {
        media::VideoSettings v;
        v.width = 64;
        v.height = 112;
        v.preset = "veryfast";
        v.timeBase = AVRational{1, 600};
        media::MediaWriter w(dir / "stands-still.mp4", v, std::nullopt);
        media::RgbaImage img;
        img.resize(64, 112);
        double t = 0;
        for (int f = 0; f < 30; ++f) {
            media::testing::drawColourBars(img, f);
            w.writeVideo(img, t);
            t += f % 10 == 5 ? 1.0 : 1.0 / 30;
        }
        ASSERT_TRUE(w.finish());
        media::testing::writeJoinedTracks(standsStill, {dir / "stands-still.mp4"});
    }
    enum class Says { both, picture, sound, nothing };
    const struct {
        std::filesystem::path file;
        Says says;
    } cases[] = {
        {harmed(whole, "zeroed.mp4", ByteHarm::zeroed), Says::both},
        {harmed(whole, "scrambled.mp4", ByteHarm::scrambled), Says::both},
        {harmed(whole, "removed.mkv", ByteHarm::removed), Says::both},
        {harmed(silent, "picture.mp4", ByteHarm::zeroed), Says::picture},
        {harmed(tone, "sound.m4a", ByteHarm::zeroed), Says::sound},
        {whole, Says::nothing},
        {onePacket("one-packet.mp4"), Says::nothing},
        {standsStill, Says::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        platform::LogCapture quiet;
        // The clip as the import makes it.
        const auto item = media::MediaLoader::load(c.file);
        ASSERT_TRUE(item);
        auto second = clipOf(c.file, 3, item->duration());
        second.sourceDuration = second.duration;
        second.hasAudio = item->hasAudio();
        std::vector<models::Track> rows{rowOf({clipOf(ExportMedia::get().bars, 0, 3)})};
        if (c.says == Says::sound) {
            rows.push_back(rowOf({second}));
            rows.back().kind = models::TrackKind::audio;
        } else {
            rows[0].clips.push_back(second);
        }
        const auto out = dir / "out.mp4";
        const ExportReport report = exportMovie(requestOf(rows, out, 64, 10), {});
        EXPECT_TRUE(report.damaged.empty());
        if (c.says == Says::nothing) {
            EXPECT_TRUE(report.damagedStretches.empty()) << report.damagedStretches[0].from;
            EXPECT_FALSE(report.warning()) << *report.warning();
            continue;
        }
        // Where the file's tracks have nothing, as its decoders find it;
        // the movie plays the file from 3 s.
        std::optional<media::TrackHole> pictureHole, soundHole;
        if (c.says != Says::sound) {
            media::VideoDecoder v(c.file);
            while (v.next()) {
            }
            ASSERT_EQ(v.holes().size(), 1u);
            pictureHole = v.holes()[0];
        }
        if (c.says != Says::picture) {
            media::AudioDecoder a(c.file, media::AudioOutput::Stereo48kFloat);
            media::AudioChunk chunk;
            while (a.next(chunk)) {
            }
            ASSERT_EQ(a.holes().size(), 1u);
            soundHole = a.holes()[0];
        }
        const double from = 3 + std::min(pictureHole ? pictureHole->from : 99, soundHole ? soundHole->from : 99);
        const double to = 3 + std::max(pictureHole ? pictureHole->to : 0, soundHole ? soundHole->to : 0);
        // The decoder's frame threads turn a damaged picture down, or hand
        // it out concealed, as their timing falls: a picture's stretch ends
        // may differ by a frame of the file from one reading to the next.
        const double frame = (pictureHole ? 1.0 / 30 : 0) + 0.01;
        ASSERT_EQ(report.damagedStretches.size(), 1u);
        const media::DamagedStretch& d = report.damagedStretches[0];
        EXPECT_EQ(d.file, c.file);
        EXPECT_NEAR(d.from, from, frame);
        EXPECT_NEAR(d.to, to, frame);
        EXPECT_GT(d.to - d.from, 0.7);
        EXPECT_EQ(d.picture, c.says != Says::sound);
        EXPECT_EQ(d.sound, c.says != Says::picture);
        // Each kind over its own stretch: the picture's runs on to its key
        // picture, the sound's ends where the sound comes back.
        const auto spanText = [](std::pair<double, double> span) {
            return " from " + media::clockTime(span.first) + " to " + media::clockTime(span.second);
        };
        std::string lacks;
        if (pictureHole) {
            EXPECT_NEAR(d.pictureSpan().first, 3 + pictureHole->from, frame);
            EXPECT_NEAR(d.pictureSpan().second, 3 + pictureHole->to, frame);
            lacks = "shows its picture frozen or broken" + spanText(d.pictureSpan());
        }
        if (soundHole) {
            EXPECT_NEAR(d.soundSpan().first, 3 + soundHole->from, 0.01);
            EXPECT_NEAR(d.soundSpan().second, 3 + soundHole->to, 0.01);
            lacks += (pictureHole ? " and has none of its sound" : "has none of its sound") + spanText(d.soundSpan());
        }
        ASSERT_TRUE(report.warning());
        EXPECT_EQ(*report.warning(), "The export finished, but \u201c" + c.file.filename().string() +
                                         "\u201d is damaged: the movie " + lacks + ".");
        // What the movie holds there: never the file's own picture of the
        // time (the one before the damage held, or broken ones leaning on
        // it, up to the next key picture), and silence.
        if (pictureHole) {
            const auto pictures = readPictures(out);
            for (const double t : {pictureHole->from + 0.25, (pictureHole->from + pictureHole->to) / 2}) {
                const std::size_t k = static_cast<std::size_t>(std::ceil((3 + t) * 10));
                const int own = static_cast<int>(std::lround((static_cast<double>(k) / 10 - 3) * 30));
                EXPECT_NE(media::testing::readFrameNumber(pictures[k].image), own) << "at " << t;
            }
        }
        if (soundHole) {
            EXPECT_LT(peakBetween(readSound(out), 3 + soundHole->from + 0.02, 3 + soundHole->to - 0.02), 0.01f);
        }
    }
}

// Recordings joined one after another without coding them again, in
// Matroska, which keeps its times with its data: sound that stops a second
// before its part's pictures end, a recording paused for 2.5 s (its picture
// and sound both missing meanwhile) and sound missing for half a second.
// Each reads cleanly, and the movie holds what a player plays (the last
// picture, silence): no sentence calls the file damaged. Bytes zeroed in
// the paused one are still named.
TEST(ExporterTest, AFilesOwnPauseIsNoDamage) {
    brim::testing::TempDir dir;
    using media::testing::JoinedPart;
    using media::testing::Tone;
    media::testing::MovieSpec spec;  // a key picture every half second
    spec.gopSize = 15;
    const auto movie = [&](const char* name, int frames, double sound) {
        spec.frames = frames;
        spec.tone = Tone{0, sound, 1000, 0.5};
        return media::testing::writeMovie(dir / name, spec);
    };
    const auto fourSoundThree = movie("a.mp4", 120, 3);
    const auto four = movie("b.mp4", 120, 4);
    const auto three = movie("c.mp4", 90, 3);
    const auto threeSoundTwoHalf = movie("d.mp4", 90, 2.5);
    const auto join = [&](const char* name, std::vector<JoinedPart> parts) {
        return media::testing::writeJoinedInTime(dir / name, parts);
    };
    const auto paused = join("paused.mkv", {{three, 0}, {three, 5.5}});
    const struct {
        std::filesystem::path file;
        double silentFrom, silentTo;  // the file's own silence
    } cases[] = {
        {join("sndgap.mkv", {{fourSoundThree, 0}, {four, 4}}), 3, 4},
        {paused, 3, 5.5},
        {join("gap.mkv", {{threeSoundTwoHalf, 0}, {three, 3}}), 2.5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        platform::LogCapture quiet;
        const auto item = media::MediaLoader::load(c.file);
        ASSERT_TRUE(item);
        auto clip = clipOf(c.file, 3, item->duration());
        clip.sourceDuration = clip.duration;
        clip.hasAudio = true;
        const auto out = dir / "out.mp4";
        const ExportReport report =
            exportMovie(requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 3), clip})}, out, 64, 10), {});
        EXPECT_TRUE(report.damaged.empty());
        EXPECT_TRUE(report.damagedStretches.empty()) << report.damagedStretches[0].from;
        EXPECT_FALSE(report.warning()) << *report.warning();
        const auto sound = readSound(out);
        EXPECT_GT(peakBetween(sound, 3.1, 3 + c.silentFrom - 0.1), 0.3f);
        EXPECT_LT(peakBetween(sound, 3 + c.silentFrom + 0.05, 3 + c.silentTo - 0.05), 0.01f);
        EXPECT_GT(peakBetween(sound, 3 + c.silentTo + 0.1, 3 + item->duration() - 0.1), 0.3f);
    }

    const auto harmed = dir / "paused-zeroed.mkv";
    std::filesystem::copy_file(paused, harmed);
    media::testing::harmBytes(harmed, 0.15, 0.3, media::testing::ByteHarm::zeroed);
    platform::LogCapture quiet;
    auto clip = clipOf(harmed, 0, 8.5);
    clip.sourceDuration = clip.duration;
    clip.hasAudio = true;
    const ExportReport report = exportMovie(requestOf({rowOf({clip})}, dir / "out.mp4", 64, 10), {});
    ASSERT_EQ(report.damagedStretches.size(), 1u);
    EXPECT_LT(report.damagedStretches[0].to, 3.1) << "the damage lies in the first part";
    ASSERT_TRUE(report.warning());
    EXPECT_NE(report.warning()->find("\u201cpaused-zeroed.mkv\u201d is damaged"), std::string::npos) << *report.warning();
}

// The movie's sound is its sources' as the ffmpeg tool decodes them, frame
// after frame, in every container the import takes: Matroska movies with
// AAC, Vorbis, MP3, FLAC, PCM or Opus sound, MPEG-4 and QuickTime movies,
// sound files, movies whose sound times carry noise (frames laced into
// Matroska blocks at rounded durations, a recorder's jitter of 3 ms in
// MPEG-4), and a Matroska recording whose times jump over half a second of
// lost sound, silent there and in step after it. The export's own coding
// keeps the sound within a per cent of its source's energy; sound laid by
// Matroska's rounded times, or by noisy ones (samples dropped or zeros put
// in at every frame, a buzz), was off by as much as it holds.
TEST(ExporterTest, TheMoviesSoundIsItsSourcesAsDecodedInEveryContainer) {
    brim::testing::TempDir dir;
    const auto chord = [](double t) {
        constexpr double kTurn = 2 * std::numbers::pi;
        return 0.25 * std::sin(kTurn * 317 * t) + 0.2 * std::sin(kTurn * 1031 * t + 1);
    };
    const auto sound = [&](const std::string& name, const char* encoder, int rate, double seconds = 2) {
        media::testing::CodedSound coded;
        coded.encoder = encoder;
        coded.seconds = seconds;
        coded.shape = chord;
        coded.sampleRate = rate;
        return media::testing::writeCodedSound(dir / name, coded);
    };
    media::testing::MovieSpec silent;
    silent.frames = 60;
    const auto pictures = media::testing::writeMovie(dir / "pictures.mp4", silent);
    // The pictures with sound coded on its own.
    const auto movie = [&](const std::string& name, const char* encoder, int rate, const char* soundFile = ".mkv") {
        const auto coded = sound(name + ".sound" + soundFile, encoder, rate);
        return media::testing::writeJoinedTracks(dir / name, {pictures, coded});
    };
    // Pictures and sound coded together, as the ffmpeg tool writes them.
    media::testing::CodedMovieSpec together;
    together.width = 64;
    together.height = 112;
    together.frames = 60;
    together.tone = media::testing::Tone{0, 2, 1000, 0.5};
    together.audioEncoder = "aac";
    // A stretch of a recording, and the recording with half a second of its
    // sound lost after its first second.
    const auto part = sound("part.mkv", "pcm_s16le", 48000, 1);
    const auto lost = media::testing::writeJoinedInTime(dir / "lost.sound.mkv", {{part, 0}, {part, 1.5}});
    const brim::testing::EndToEndSound partSound = brim::testing::decodeEndToEnd(part);
    // The pictures with sound coded on its own, at the times `times` gives.
    const auto retimed = [&](const std::string& name, const char* soundFile, const media::testing::SoundTimes& times) {
        const auto coded = sound(name + ".sound" + soundFile, "aac", 48000);
        return media::testing::writeRetimedSound(dir / name, {pictures, coded}, times);
    };
    const struct {
        std::filesystem::path file;
        std::vector<std::pair<double, brim::testing::EndToEndSound>> sound;  // where each stretch lies
    } cases[] = {
        {media::testing::writeCodedMovie(dir / "coded.mkv", together), {}},
        {movie("aac.mkv", "aac", 44100), {}},
        {movie("vorbis.mkv", "libvorbis", 44100), {}},
        {movie("mp3.mkv", "libmp3lame", 44100), {}},
        {movie("flac.mkv", "flac", 44100), {}},
        {movie("pcm.mkv", "pcm_s16le", 44100), {}},
        {movie("opus.mkv", "libopus", 48000), {}},
        {movie("aac.mp4", "aac", 44100, ".m4a"), {}},
        {movie("aac.mov", "aac", 48000, ".m4a"), {}},
        {retimed("laced.mkv", ".mkv", media::testing::lacedSoundTimes(1024.0 / 48000, 0.023)), {}},
        {retimed("jittered.mp4", ".m4a", media::testing::jitteredSoundTimes(0.003)), {}},
        {sound("aac.m4a", "aac", 44100), {}},
        {sound("mp3.mp3", "libmp3lame", 44100), {}},
        {sound("flac.flac", "flac", 44100), {}},
        {media::testing::writeJoinedTracks(dir / "lost.mkv", {pictures, lost}), {{0, partSound}, {1.5, partSound}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        platform::LogCapture quiet;
        const auto item = media::MediaLoader::load(c.file);
        ASSERT_TRUE(item);
        const double length = item->duration();
        auto clip = clipOf(c.file, 0, length);
        clip.sourceDuration = length;
        models::Track row = rowOf({clip});
        std::vector<models::Track> rows;
        if (item->kind() == models::MediaKind::audio) {
            row.kind = models::TrackKind::audio;
            auto shown = clipOf(pictures, 0, length);
            shown.hasAudio = false;
            rows.push_back(rowOf({shown}));
        }
        rows.push_back(row);
        const auto out = dir / "out.mp4";
        const ExportReport report = exportMovie(requestOf(std::move(rows), out, 64, 10), {});
        EXPECT_FALSE(report.warning()) << *report.warning();
        // The source's sound, each stretch laid where its first frame's
        // time puts it.
        const auto stretches =
            c.sound.empty() ? decltype(c.sound){{0.0, brim::testing::decodeEndToEnd(c.file)}} : c.sound;
        std::vector<float> expected(static_cast<std::size_t>(std::llround(length * 48000)) * 2, 0.0f);
        for (const auto& [at, decoded] : stretches) {
            const long long first = std::llround((at + decoded.start) * 48000);
            for (long long i = 0; i < decoded.frames(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    if (const long long k = 2 * (first + i) + ch; k >= 0 && k < static_cast<long long>(expected.size()))
                        expected[static_cast<std::size_t>(k)] = decoded.samples[static_cast<std::size_t>(2 * i + ch)];
        }
        const std::vector<float> heard = readSound(out);
        ASSERT_GE(heard.size(), expected.size());
        // Away from the clip's ends (a ramp of a few milliseconds, the
        // coder's first and last frames).
        double error = 0, held = 0;
        for (std::size_t k = 4800; k + 4800 < expected.size(); ++k) {
            error += (heard[k] - expected[k]) * (heard[k] - expected[k]);
            held += expected[k] * expected[k];
        }
        EXPECT_LT(error, 0.01 * held) << "off by " << 10 * std::log10(error / held) << " dB";
        if (!c.sound.empty()) {
            EXPECT_LT(peakBetween(heard, 1.01, 1.49), 1e-3f);
        }
    }
}

// Sound in floating point may lie far past full scale, and a file of it
// decodes without an error: a file loud throughout and a loud burst inside a
// quieter one are their sound, exported and heard without a word of
// damage. A sample that is not a number is no sound: that stretch is still
// damage, named and silent.
TEST(ExporterTest, LoudSoundAFileHoldsIsNoDamage) {
    brim::testing::TempDir dir;
    const auto sound = [&](const char* name, std::function<double(double)> shape) {
        media::testing::CodedSound s;
        s.encoder = "pcm_f32le";
        s.seconds = 6;
        s.shape = std::move(shape);
        return media::testing::writeCodedSound(dir / name, s);
    };
    const auto tone = [](double amplitude, double t) { return amplitude * std::sin(2 * std::numbers::pi * 300 * t); };
    media::testing::MovieSpec spec;
    spec.frames = 180;
    const auto pictures = media::testing::writeMovie(dir / "pictures.mp4", spec);
    const struct {
        std::filesystem::path file;
        bool damaged;
    } cases[] = {
        {sound("hot.wav", [&](double t) { return tone(20, t); }), false},
        {sound("burst.wav", [&](double t) { return tone(t >= 2 && t < 4 ? 20 : 0.25, t); }), false},
        {sound("not-a-number.wav",
               [&](double t) { return t >= 2 && t < 4 ? std::numeric_limits<double>::quiet_NaN() : tone(0.25, t); }),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        platform::LogCapture quiet;
        const auto item = media::MediaLoader::load(c.file);
        ASSERT_TRUE(item);
        auto clip = clipOf(c.file, 0, item->duration());
        clip.sourceDuration = item->duration();
        models::Track row = rowOf({clip});
        row.kind = models::TrackKind::audio;
        auto shown = clipOf(pictures, 0, 6);
        shown.sourceDuration = 6;
        shown.hasAudio = false;
        const auto out = dir / "out.mp4";
        ExportReport report;
        try {
            report = exportMovie(requestOf({rowOf({shown}), row}, out, 64, 10), {});
        } catch (const ExportError& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        const auto heard = readSound(out);
        EXPECT_GT(peakBetween(heard, 0.1, 1.9), 0.1f);
        EXPECT_GT(peakBetween(heard, 4.1, 5.9), 0.1f);
        if (c.damaged) {
            ASSERT_TRUE(report.warning()) << "a plain success";
            EXPECT_NE(report.warning()->find("\u201cnot-a-number.wav\u201d is damaged"), std::string::npos)
                << *report.warning();
            EXPECT_LT(peakBetween(heard, 2.1, 3.9), 0.01f);
        } else {
            EXPECT_FALSE(report.warning()) << *report.warning();
            EXPECT_GT(peakBetween(heard, 2.1, 3.9), 0.5f);
        }
    }
}

// Damage in a movie with key pictures far apart (8.3 s, as some cameras and
// screen recorders write): the pictures decoded after it lean on pictures
// it took and are broken up to the next key picture, so the stretch named
// runs to there, not to where the damaged bytes end.
TEST(ExporterTest, TheStretchNamedRunsToWhereThePicturesAreWholeAgain) {
    brim::testing::TempDir dir;
    media::testing::MovieSpec spec;
    spec.frames = 300;
    spec.gopSize = 249;
    spec.tone = media::testing::Tone{0, 10, 1000, 0.5};
    spec.fastStart = true;
    const auto file = media::testing::writeMovie(dir / "far-keys.mp4", spec);
    media::testing::harmBytes(file, 0.35, 0.65, media::testing::ByteHarm::zeroed);
    platform::LogCapture quiet;
    auto clip = clipOf(file, 10, 10);
    clip.sourceDuration = 10;
    clip.hasAudio = true;
    const auto out = dir / "out.mp4";
    const ExportReport report =
        exportMovie(requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 3), clip})}, out, 64, 10), {});
    ASSERT_EQ(report.damagedStretches.size(), 1u);
    const media::DamagedStretch& d = report.damagedStretches[0];
    EXPECT_TRUE(d.picture);
    EXPECT_NEAR(d.pictureSpan().second, 10 + 8.3, 1e-6) << "whole again at the key picture";
    EXPECT_LT(d.soundSpan().second, 17.1) << "the sound is back sooner";
    ASSERT_TRUE(report.warning());
    EXPECT_NE(report.warning()->find("shows its picture frozen or broken from 0:1"), std::string::npos);
    EXPECT_NE(report.warning()->find(" to 0:18.3 and has none of its sound from 0:1"), std::string::npos)
        << *report.warning();
    const auto pictures = readPictures(out);
    EXPECT_EQ(media::testing::readFrameNumber(pictures[183].image), 249) << "the key picture, whole";
}

// A 6 s movie trimmed to its last 4 s, merged by length with a voice of
// 4 s: the voice plays from its own 2 s point, as the merge reads it at the
// clip's in-point, and ends 2 s into the clip. The export is not refused; it
// is silent from there, as the preview plays it, and the finished export
// says where the voice ends in the movie.
TEST(ExporterTest, AMergedSoundThatEndsBeforeItsClipIsSilentFromThereAndSaidSo) {
    brim::testing::TempDir dir;
    media::testing::MovieSpec spec;
    spec.frames = 180;
    spec.gopSize = 15;
    const auto movie = media::testing::writeMovie(dir / "movie6.mp4", spec);
    const auto voice = media::testing::writeTone(dir / "voice4.m4a", media::testing::Tone{0, 4, 440, 0.5});
    auto clip = clipOf(movie, 1, 4);
    clip.sourceStart = 2;
    clip.sourceDuration = 6;
    clip.hasAudio = true;
    clip.audioURL = models::Url::fromFilePath(voice);
    const auto out = dir / "out.mp4";
    const ExportReport report = exportMovie(requestOf({rowOf({clip})}, out, 64, 10), {});
    const auto sound = readSound(out);
    EXPECT_GT(peakBetween(sound, 1.1, 2.9), 0.3f) << "the voice from its 2 s point";
    EXPECT_LT(peakBetween(sound, 3.1, 5), 0.01f) << "silent once the voice has ended";
    ASSERT_EQ(report.soundsEndingEarly.size(), 1u);
    EXPECT_EQ(report.soundsEndingEarly[0].file, voice);
    EXPECT_NEAR(report.soundsEndingEarly[0].at, 3, 0.01);
    EXPECT_TRUE(report.damaged.empty());
    ASSERT_TRUE(report.warning());
    EXPECT_EQ(*report.warning(), "The export finished, but \u201cvoice4.m4a\u201d ends before its clip does: the "
                                 "movie has none of its sound from 0:03.0.");

    // Read from its start, the same voice covers the clip: nothing to say.
    clip.sourceStart = 0;
    const ExportReport whole = exportMovie(requestOf({rowOf({clip})}, out, 64, 10), {});
    EXPECT_TRUE(whole.soundsEndingEarly.empty());
    EXPECT_FALSE(whole.warning());
}

TEST(ExporterTest, TheWarningNamesEveryDamagedFileWithItsTime) {
    ExportReport report;
    report.damaged = {{"/m/phone.mp4", 2.04, true, false}, {"/m/voice.m4a", 65.97, false, true}};
    EXPECT_EQ(*report.warning(),
              "The export finished, but \u201cphone.mp4\u201d could not be read after 0:02.0: the movie shows its "
              "last good frame from there. \u201cvoice.m4a\u201d could not be read after 1:05.9: the movie has "
              "none of its sound from there.");
    // Levelled sound left over the ceiling, after the damaged files: the
    // peak shown cut to a tenth, towards 0, never reading as the ceiling.
    report.soundOverCeiling = ExportReport::SoundOverCeiling{{"/m/voice.m4a"}, -0.97, -1};
    EXPECT_TRUE(report.warning()->ends_with(
        " \u201cvoice.m4a\u201d could not be read again to bring its sound under the \u22121 dBTP ceiling: the sound "
        "peaks at \u22120.9 dBTP."))
        << *report.warning();
    // Damage inside a file, by its first stretch and the count of the
    // others; merged sounds ending early, each at its time.
    ExportReport inside;
    inside.damagedStretches = {{"/m/src.mp4", 6.83, 8.92, true, true},
                               {"/m/src.mp4", 12.1, 12.6, true, false},
                               {"/m/src.mp4", 20.0, 21.0, false, true},
                               {"/m/still.mkv", 1.0, 2.55, true, false},
                               {"/m/talk.m4a", 61.5, 62.0, false, true},
                               {"/m/talk.m4a", 70.0, 71.0, false, true}};
    inside.soundsEndingEarly = {{"/m/voice4.m4a", 2.0}};
    EXPECT_EQ(*inside.warning(),
              "The export finished, but \u201csrc.mp4\u201d is damaged: the movie shows its picture frozen or broken, "
              "and none of its sound, from 0:06.8 to 0:08.9, and in 2 other places. \u201cstill.mkv\u201d is damaged: "
              "the movie shows its picture frozen or broken from 0:01.0 to 0:02.5. \u201ctalk.m4a\u201d is damaged: "
              "the movie has none of its "
              "sound from 1:01.5 to 1:02.0, and in 1 other place. \u201cvoice4.m4a\u201d ends before its clip does: "
              "the movie has none of its sound from 0:02.0.");
    // Picture and sound joined into one stretch keep their own times: the
    // pictures broken up to their key picture, the sound back sooner.
    media::DamageNotes notes;
    notes.noteStretch("/m/far-keys.mp4", 13.84, 17.02, false);
    notes.noteStretch("/m/far-keys.mp4", 13.87, 15.0, true);
    notes.noteStretch("/m/far-keys.mp4", 14.9, 18.3, true);
    ExportReport joined;
    joined.damagedStretches = notes.stretches();
    ASSERT_EQ(joined.damagedStretches.size(), 1u);
    EXPECT_EQ(*joined.warning(), "The export finished, but \u201cfar-keys.mp4\u201d is damaged: the movie shows its "
                                 "picture frozen or broken from 0:13.8 to 0:18.3 and has none of its sound from "
                                 "0:13.8 to 0:17.0.");
    ExportReport overOnly;
    overOnly.soundOverCeiling = ExportReport::SoundOverCeiling{{"/m/a.m4a", "/m/b.mp4", "/m/c.wav"}, 0.46, -1};
    EXPECT_EQ(*overOnly.warning(),
              "The export finished, but \u201ca.m4a\u201d, \u201cb.mp4\u201d and \u201cc.wav\u201d could not be "
              "read again to bring their sound under the \u22121 dBTP ceiling: the sound peaks at +0.4 dBTP.");
    const struct {
        double seconds;
        const char* text;
    } times[] = {{0, "0:00.0"}, {2.04, "0:02.0"}, {2.09, "0:02.0"}, {59.99, "0:59.9"}, {61.5, "1:01.5"},
                 {3723.45, "1:02:03.4"}, {-1, "0:00.0"}, {NAN, "0:00.0"}};
    for (const auto& t : times) EXPECT_EQ(media::clockTime(t.seconds), t.text) << t.seconds;
}

TEST(ExporterTest, CaptionsPastTheLastClipLengthenTheMovieAndBurnInAtTheirTime) {
    brim::testing::TempDir dir;
    const auto out = dir / "captions.mp4";
    auto r = requestOf({rowOf({clipOf(ExportMedia::get().grey, 0, 0.5, 1, true)})}, out);
    models::Caption cue;
    cue.start = 1.0;
    cue.end = 1.5;
    cue.textOverride = "HELLO";
    r.captions.push_back(cue);
    r.style.positionX = 0.5;
    r.style.positionY = 0.5;
    BlockRaster raster;
    ExporterParts parts;
    parts.raster = &raster;
    exportMovie(r, {}, {}, parts);
    media::InputFile file(out);
    EXPECT_NEAR(file.duration(), 1.5, 0.05);
    const auto pictures = readPictures(out);
    ASSERT_EQ(pictures.size(), 45u);
    // 64 × 114 canvas: the block sits at the centre (32, 57) from 1.0 s to 1.5 s, over black.
    for (const auto& p : pictures) {
        const int centre = luma(p.image, 32, 57);
        if (p.time > 1.05 && p.time < 1.45) {
            EXPECT_GT(centre, 200) << p.time;
        }
        if (p.time > 0.55 && p.time < 0.95) {
            EXPECT_LT(centre, 30) << p.time;
        }
        if (p.time < 0.45) {
            EXPECT_NEAR(centre, 128, 20) << p.time;  // the grey picture, no caption
        }
    }
}

// The table of titles and cues burned into a two-second movie over black,
// read back frame by frame: each on exactly the frames of its times (a
// title from 0 on the first frame, one to the end on the last, a fade gone
// by its end, the cue that starts where another ends alone on that frame).
TEST(ExporterTest, TitlesAndCuesAreBurnedInOnExactlyTheFramesOfTheirTimes) {
    brim::testing::TempDir dir;
    QImage black(1080, 1080, QImage::Format_RGBA8888);
    black.fill(Qt::black);
    const auto still = dir / "black.png";
    ASSERT_TRUE(black.save(QString::fromStdString(still.string())));
    const auto out = dir / "timed.mp4";
    auto r = requestOf({rowOf({clipOf(still, 0, brim::testing::kTimedSeconds, 1, true)})}, out, 270,
                       brim::testing::kTimedFps);
    r.textOverlays = brim::testing::timedTitles();
    r.captions = brim::testing::timedCues();
    brim::testing::timedCaptionStyle(r.style);
    brim::testing::TimedRaster raster;
    ExporterParts parts;
    parts.raster = &raster;
    exportMovie(r, {}, {}, parts);
    const auto pictures = readPictures(out);
    ASSERT_EQ(pictures.size(), std::size_t(brim::testing::kTimedFrames));
    const brim::testing::TimedLook look{270, 480};
    for (int i = 0; i < brim::testing::kTimedFrames; ++i) {
        const auto& image = pictures[std::size_t(i)].image;
        ASSERT_EQ(image.width, 270);
        const auto rgb = [&](int x, int y) {
            const auto* p = image.at(x, y);
            return std::tuple<int, int, int>(p[0], p[1], p[2]);
        };
        for (const auto& text : brim::testing::timedTexts())
            EXPECT_EQ(look.drawn(text, rgb), brim::testing::drawnOn(text, i)) << text.what << ", frame " << i;
    }
}

// A project levelled as "Even out" levels it keeps its exported sound under
// −1 dBTP as ffmpeg's ebur128 reads the file (what a listener's meter or a
// platform's loudness check reads): sharp clicks on a quiet tone, alone and
// sounding with a mono hum whose crests meet the clicks' bursts; at the
// best and the lowest sound quality.
TEST(ExporterTest, AnEvenedOutProjectsSoundStaysUnderTheTruePeakCeiling) {
    brim::testing::TempDir dir("brimloft-export-");
    const auto clicks = media::testing::writeSound(dir / "clicks.wav", media::testing::clicksOnATone(3), 2);
    std::vector<float> hum(3 * 48000);
    for (std::size_t n = 0; n < hum.size(); ++n)
        hum[n] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 3000 * static_cast<double>(n) / 48000 + 1.0));
    const auto humFile = media::testing::writeSound(dir / "hum.wav", hum, 1);
    auto sound = [](const std::filesystem::path& file) {
        models::Clip c = clipOf(file, 0, 3);
        c.kind = models::TrackKind::audio;
        return c;
    };
    models::Clip picture = clipOf(ExportMedia::get().bars, 0, 3);
    picture.hasAudio = false;
    for (bool withHum : {false, true}) {
        for (Quality quality : {Quality::high, Quality::low}) {
            std::vector<models::Track> rows = {rowOf({picture}), rowOf({sound(clicks)})};
            if (withHum) rows.push_back(rowOf({sound(humFile)}));
            const auto out = dir / "levelled.mp4";
            ExportRequest r = requestOf(rows, out);
            r.settings.quality = quality;
            const auto levels = audio::Levelling::evenOut(
                audio::Levelling::levelableClips(r.tracks), {}, -14,
                [&](const models::Clip& c) { return audio::Levelling::measureClip(c, r.aspect); },
                [&](const std::map<models::Uuid, float>& gains) {
                    return audio::Levelling::scanRows(r.tracks, r.aspect, gains);
                });
            ASSERT_EQ(levels.gains.size(), withHum ? 2u : 1u);
            r.loudnessGains = audio::Levelling::linearGains(levels.gains);
            exportMovie(r, {});

            const auto reading = brim::testing::ffmpegTruePeakDB(readSound(out));
            ASSERT_TRUE(reading);
            const std::string what = std::string(withHum ? "with the hum" : "alone") + " at " + std::string(rawValue(quality));
            EXPECT_LE(*reading, -1.0) << what;
            std::printf("%s: %.2f dBTP\n", what.c_str(), *reading);
            EXPECT_GT(*reading, -2.5) << what;  // held at the ceiling, not far under it
        }
    }
}

// Hard-clipped low drums: a 120 Hz and a 180 Hz sine three times over full
// scale, cut off at full scale, a hit every half second dying away within
// it. 48 kHz stereo, interleaved.
std::vector<float> clippedDrums(double seconds) {
    std::vector<float> drums(static_cast<std::size_t>(seconds * 48000) * 2);
    for (std::size_t n = 0; n < drums.size() / 2; ++n) {
        const double t = static_cast<double>(n) / 48000;
        const double decay = std::exp(-8 * std::fmod(t, 0.5));
        for (int ch = 0; ch < 2; ++ch) {
            const double hz = ch == 0 ? 120 : 180;
            drums[2 * n + ch] = static_cast<float>(std::clamp(3 * std::sin(2 * std::numbers::pi * hz * t) * decay, -1.0, 1.0));
        }
    }
    return drums;
}

// A picture row (a still, as long as the drums) and a row of the drums,
// evened out to −14 LUFS.
ExportRequest evenedOutDrums(const std::filesystem::path& drumsFile, double seconds, const std::filesystem::path& out) {
    models::Clip picture = clipOf(ExportMedia::get().grey, 0, seconds, 1, true);
    models::Clip sound = clipOf(drumsFile, 0, seconds);
    sound.kind = models::TrackKind::audio;
    sound.sourceDuration = seconds;
    ExportRequest r = requestOf({rowOf({picture}), rowOf({sound})}, out);
    const auto levels = audio::Levelling::evenOut(
        audio::Levelling::levelableClips(r.tracks), {}, -14,
        [&](const models::Clip& c) { return audio::Levelling::measureClip(c, r.aspect); },
        [&](const std::map<models::Uuid, float>& gains) { return audio::Levelling::scanRows(r.tracks, r.aspect, gains); });
    r.loudnessGains = audio::Levelling::linearGains(levels.gains);
    r.levelledOn = levels.basis;  // as the editor hands it over
    return r;
}

// The drums stored as AAC as a phone or ffmpeg stores them. Evened out to
// −14 LUFS the mix peaks near −4 dBTP, yet its AAC encoding comes out over
// 0 dBTP: the export encodes its sound again with the excess taken off, at
// every quality, and its progress goes on through that pass to exactly 1.
TEST(ExporterTest, EvenedOutClippedDrumsStayUnderTheTruePeakCeilingAtEveryQuality) {
    brim::testing::TempDir dir("brimloft-export-");
    constexpr double seconds = 2;
    const auto drumsFile = media::testing::writeSound(dir / "drums.m4a", clippedDrums(seconds), 2);
    for (Quality quality : allQualities) {
        SCOPED_TRACE(rawValue(quality));
        const auto out = dir / "drums.mp4";
        ExportRequest r = evenedOutDrums(drumsFile, seconds, out);
        r.settings.quality = quality;
        std::vector<double> progress;
        ExportStats stats;
        ExporterParts parts;
        parts.stats = &stats;
        exportMovie(r, [&](double p) { progress.push_back(p); }, {}, parts);

        const std::vector<float> exported = readSound(out);
        const auto reading = brim::testing::ffmpegTruePeakDB(exported);
        ASSERT_TRUE(reading);
        std::printf("drums at %s: %.2f dBTP\n", std::string(rawValue(quality)).c_str(), *reading);
        EXPECT_LE(*reading, -1.0);
        EXPECT_GT(*reading, -3.0);  // the excess taken off, not much more
        EXPECT_GE(stats.soundPasses, 1);
        EXPECT_LE(stats.soundPasses, kMaxSoundPasses);
        EXPECT_NEAR(static_cast<double>(exported.size()) / 2 / 48000, seconds, 0.05);  // the sound's length kept
        EXPECT_EQ(readPictures(out).size(), 60u);
        EXPECT_EQ(brim::testing::namesIn(dir.path()), (std::vector<std::string>{"drums.m4a", "drums.mp4"}));
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0);
        // Reports while the sound was encoded again, past the picture pass and
        // the reading, not one jump at the end.
        EXPECT_GE(std::count_if(progress.begin(), progress.end(),
                                [](double p) { return p > kPictureShareOfCheckedSound + 0.03 && p < 1; }),
                  10);
    }
}

// Encoding the evened-out drums again mixes them from their file again. When
// the file is gone by then, or cut shorter than the picture pass read it, or
// is another file renamed over it while the picture pass read the drums
// (a clean tone that would pass the ceiling), that mix lacks sound the movie
// has: the movie keeps its first encoding's sound, over the ceiling, and the
// warning says which file could not be read again and how loud the sound
// is; a cut the picture pass met (made while it read the file: cut before,
// the export is refused) is still reported at the time it read to, with its
// sound up to there.
TEST(ExporterTest, EvenedOutSoundWhoseSourceCannotBeReadAgainKeepsItsFirstEncoding) {
    const struct {
        const char* what;
        double cutWhile;  // the share of the file's bytes kept once the first frame is written (1: whole)
        double cutAfter;  // the share kept once the picture is written (0: deleted)
        bool beside;      // another sound plays beside the drums, so the mix without them is not silent
        bool replaced = false;  // a quiet tone renamed over the drums halfway through the picture pass
        double seconds = 2;     // long enough that a cut made while it is read lies past what the mixer holds
    } cases[] = {{"deleted", 1, 0, false},
                 {"cut short", 1, 0.3, false},
                 {"cut shorter", 0.6, 0.25, false, false, 8},
                 {"deleted beside another sound", 1, 0, true},
                 {"replaced while exported", 1, 1, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double seconds = c.seconds;
        brim::testing::TempDir dir("brimloft-export-");
        const auto drums = dir / "drums.m4a";
        {
            media::AudioSettings a;
            a.codec = media::AudioCodec::AAC;
            a.bitRate = 192000;
            const std::vector<float> samples = clippedDrums(seconds);
            // The index first, as a phone writes it: cut short, it still opens.
            media::MediaWriter writer(drums, std::nullopt, a, {media::Container::Mp4, true});
            writer.writeAudio(samples.data(), static_cast<int>(samples.size() / 2));
            ASSERT_TRUE(writer.finish());
        }
        const auto cut = [&](double share) {
            if (share <= 0)
                std::filesystem::remove(drums);
            else if (share < 1)
                std::filesystem::resize_file(drums, static_cast<std::uintmax_t>(double(std::filesystem::file_size(drums)) * share));
        };
        const auto out = dir / "drums.mp4";
        ExportRequest r = evenedOutDrums(drums, seconds, out);
        ASSERT_FALSE(r.loudnessGains.empty());
        if (c.beside) {
            // A quiet hum on a row of its own, far under the drums' hits.
            std::vector<float> hum(static_cast<std::size_t>(seconds * 48000) * 2);
            for (std::size_t n = 0; n < hum.size(); ++n)
                hum[n] = static_cast<float>(0.03 * std::sin(2 * std::numbers::pi * 300 * double(n / 2) / 48000));
            models::Clip humClip = clipOf(media::testing::writeSound(dir / "hum.m4a", hum, 2), 0, seconds);
            humClip.kind = models::TrackKind::audio;
            humClip.sourceDuration = seconds;
            r.tracks.push_back(rowOf({humClip}));
        }
        ExporterParts parts;
        parts.reached = [&](ExportStep step) {
            if (step == ExportStep::pictureWritten) cut(c.cutAfter);
        };
        bool replaced = false;
        const auto cutWhileRead = onceExporting([&] { cut(c.cutWhile); }, 0);
        const auto progress = [&](double p) {
            cutWhileRead(p);
            if (!c.replaced || replaced || p < 0.5) return;
            replaced = true;
            const auto tone = media::testing::writeTone(dir / "tone.m4a", media::testing::Tone{0, seconds, 440, 0.1});
            std::filesystem::rename(tone, drums);
        };
        const ExportReport report = exportMovie(r, progress, {}, parts);
        EXPECT_EQ(replaced, c.replaced);

        // Every hit the picture pass read sounds in the movie.
        const double readUntil = report.damaged.empty() ? seconds : report.damaged[0].readableUntil;
        const std::vector<float> sound = readSound(out);
        for (double hit = 0; hit + 0.1 < readUntil; hit += 0.5)
            EXPECT_GT(peakBetween(sound, hit, hit + 0.1), 0.1f) << "the hit at " << hit << " s";
        // The movie's sound is its first encoding, over the ceiling.
        const auto kept = soundTruePeakDB(out);
        ASSERT_TRUE(kept);
        EXPECT_GT(*kept, audio::Levelling::kTruePeakCeilingDB);
        ASSERT_TRUE(report.soundOverCeiling);
        EXPECT_EQ(report.soundOverCeiling->files, std::vector<std::filesystem::path>{drums});
        EXPECT_EQ(report.soundOverCeiling->peakDB, *kept);

        ASSERT_TRUE(report.warning());
        const std::string ceiling = "\u201cdrums.m4a\u201d could not be read again to bring its sound under the "
                                    "\u22121 dBTP ceiling: the sound peaks at ";
        if (c.cutWhile < 1) {
            // The cut the picture pass met, at the time it read to.
            ASSERT_EQ(report.damaged.size(), 1u);
            EXPECT_GT(readUntil, c.cutWhile * seconds - 0.6);
            EXPECT_LT(readUntil, c.cutWhile * seconds + 0.3);
            EXPECT_EQ(report.warning()->rfind("The export finished, but \u201cdrums.m4a\u201d could not be read after " +
                                                  media::clockTime(readUntil) +
                                                  ": the movie has none of its sound from there. " + ceiling,
                                              0),
                      0u)
                << *report.warning();
        } else {
            EXPECT_TRUE(report.damaged.empty());
            EXPECT_EQ(report.warning()->rfind("The export finished, but " + ceiling, 0), 0u) << *report.warning();
        }
        EXPECT_TRUE(report.warning()->ends_with(" dBTP.")) << *report.warning();
        // No temporary file stays behind.
        for (const auto& name : brim::testing::namesIn(dir.path()))
            EXPECT_TRUE(name == "drums.m4a" || name == "drums.mp4" || name == "hum.m4a") << name;
    }
}

// A change that leaves a source's bytes as they were (touched, its rights
// changed, a hard link made, an extended attribute set, an identical copy
// renamed over it), made while the export reads the clip before it, is no
// loss: the clip shows and sounds in full, whether it plays whole or split
// in two, and the export has nothing to warn of.
TEST(ExporterTest, AChangeThatKeepsASourcesBytesIsNoLoss) {
    for (const auto& change : brim::testing::harmlessChanges()) {
        for (const bool split : {false, true}) {
            SCOPED_TRACE(std::string(change.what) + (split ? ", split in two" : ""));
            brim::testing::TempDir dir("brimloft-export-");
            const auto first = dir / "a3.mp4", src = dir / "src.mp4", out = dir / "out.mp4";
            std::filesystem::copy_file(ExportMedia::get().bars, first);
            writeRecording(src, 2);
            std::vector<models::Clip> clips = {clipOf(first, 0, 1)};
            if (split) {
                models::Clip second = clipOf(src, 1.8, 1.2);
                second.sourceStart = 0.8;
                clips.push_back(clipOf(src, 1, 0.8));
                clips.push_back(second);
            } else {
                clips.push_back(clipOf(src, 1, 2));
            }
            bool changed = false;
            const auto progress = onceExporting([&] { changed = change.change(src); }, 0.05);
            const ExportReport report = exportMovie(requestOf({rowOf(clips)}, out), progress);
            if (!changed) {
                GTEST_LOG_(INFO) << "not possible on this file system: " << change.what;
                continue;
            }
            EXPECT_TRUE(report.damaged.empty());
            EXPECT_FALSE(report.warning()) << *report.warning();
            const auto pictures = readPictures(out);
            ASSERT_EQ(pictures.size(), 90u);
            for (std::size_t i = 31; i < 90; i += 6) EXPECT_GT(luma(pictures[i].image, 32, 56), 20) << "picture " << i;
            const std::vector<float> sound = readSound(out);
            for (double at = 1.05; at < 2.9; at += 0.25)
                EXPECT_GT(peakBetween(sound, at, at + 0.2), 0.1f) << "the sound at " << at << " s";
        }
    }
}

// Evened out, the sound mixed again under the true-peak ceiling reads the
// sources once more: a change that left their bytes as they were since the
// picture pass read them is no reason to keep the first encoding over the
// ceiling.
TEST(ExporterTest, EvenedOutSoundWhoseSourceOnlyChangedItsIdentityIsHeldUnderTheCeiling) {
    for (const auto& change : brim::testing::harmlessChanges()) {
        SCOPED_TRACE(change.what);
        brim::testing::TempDir dir("brimloft-export-");
        const auto drums = media::testing::writeSound(dir / "drums.m4a", clippedDrums(2), 2);
        const auto out = dir / "drums.mp4";
        const ExportRequest r = evenedOutDrums(drums, 2, out);
        ExporterParts parts;
        bool changed = false;
        parts.reached = [&](ExportStep step) {
            if (step == ExportStep::pictureWritten) changed = change.change(drums);
        };
        ExportStats stats;
        parts.stats = &stats;
        const ExportReport report = exportMovie(r, {}, {}, parts);
        if (!changed) continue;
        EXPECT_FALSE(report.soundOverCeiling);
        EXPECT_FALSE(report.warning()) << *report.warning();
        EXPECT_GE(stats.soundPasses, 1);
        const auto reading = brim::testing::ffmpegTruePeakDB(readSound(out));
        ASSERT_TRUE(reading);
        EXPECT_LE(*reading, -1.0);
    }
}

// A level holds only for the bytes it was measured on. Evened out on loud
// drums, then a much quieter take put at the drums' path (its name and
// time kept, or not) before the export: the export measures the file again
// and levels what it now holds, rather than the gain of the drums, so the
// movie comes out at the target. A change that keeps the bytes measures
// nothing again, and the movie is as loud as with no change at all (the
// clipped drums' peaks hold them a little under the target).
TEST(ExporterTest, ALevelMeasuredOnOtherBytesIsMeasuredAgain) {
    const auto loudness = [](const std::filesystem::path& movie) {
        const auto scan = audio::LoudnessAnalyzer::scanClip(clipOf(movie, 0, 4));
        return scan ? scan->integratedLUFS : audio::LoudnessScan::kFloorLUFS;
    };
    double unchanged = 0;
    {
        brim::testing::TempDir dir("brimloft-export-");
        const auto drums = media::testing::writeSound(dir / "drums.m4a", clippedDrums(4), 2);
        exportMovie(evenedOutDrums(drums, 4, dir / "out.mp4"), {});
        unchanged = loudness(dir / "out.mp4");
    }
    const struct {
        const char* what;
        bool quieter;
        bool keepTime;
    } cases[] = {{"a quieter take renamed over it", true, false},
                 {"a quieter take put there, its time kept", true, true},
                 {"touched", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        brim::testing::TempDir dir("brimloft-export-");
        const auto drums = media::testing::writeSound(dir / "drums.m4a", clippedDrums(4), 2);
        const auto out = dir / "out.mp4";
        const ExportRequest r = evenedOutDrums(drums, 4, out);
        ASSERT_EQ(r.levelledOn.size(), 1u);
        if (c.quieter) {
            std::vector<float> quiet = clippedDrums(4);
            for (float& v : quiet) v *= 0.003f;  // about 50 dB under: more than Even out's 24 dB to bring up
            const auto other = media::testing::writeSound(dir / "quiet.m4a", quiet, 2);
            if (c.keepTime)
                brim::testing::replaceKeepingTime(drums, brim::testing::readFile(other), brim::testing::Replacement::renamedOver);
            else
                std::filesystem::rename(other, drums);
        } else {
            ASSERT_TRUE(brim::testing::harmlessChanges().front().change(drums));
        }
        platform::LogCapture log;
        const ExportReport report = exportMovie(r, {});
        EXPECT_FALSE(report.warning());
        EXPECT_NEAR(loudness(out), c.quieter ? -14 : unchanged, c.quieter ? 1.0 : 0.2);
        EXPECT_EQ(log.contains("measured again"), c.quieter);
    }
}

// What a level was measured on travels with it in the document, and the
// export goes by those bytes alone: evened out on loud drums, the clip then
// trimmed, faded in or split (each half keeping the level and its basis, as
// the editor's split does), and a take about 50 dB quieter renamed over the
// drums: every levelled part is measured again and the movie comes out at
// the target. Edited with the file as it was, nothing is measured again, and
// nor is a level of a document written before levels kept their basis: it
// applies as it is.
TEST(ExporterTest, ALevelIsMeasuredAgainOnOtherBytesWhateverBecameOfItsClip) {
    const auto loudness = [](const std::filesystem::path& movie) {
        const auto scan = audio::LoudnessAnalyzer::scanClip(clipOf(movie, 0, 4));
        return scan ? scan->integratedLUFS : audio::LoudnessScan::kFloorLUFS;
    };
    const auto sound = [](models::Document& d) -> models::Clip& { return d.tracks[1].clips[0]; };
    const auto split = [&](models::Document& d) {
        models::Clip second = sound(d);
        second.id = models::Uuid::random();
        second.timelineStart = second.sourceStart = 2;
        second.duration = 2;
        sound(d).duration = 2;
        d.tracks[1].clips.push_back(second);
        d.copyLevel(sound(d).id, second.id);
    };
    const auto olderDocument = [&](models::Document& d) {
        sound(d).duration -= 0.5;
        d.clipLevelBasis.clear();
    };
    const struct {
        const char* what;
        std::function<void(models::Document&)> edit;
        bool quieterTake;
        bool measuredAgain;
    } cases[] = {
        {"its end trimmed by 0.5 s", [&](models::Document& d) { sound(d).duration -= 0.5; }, true, true},
        {"a 0.2 s fade-in", [&](models::Document& d) { sound(d).fadeIn = 0.2; }, true, true},
        {"split in two", split, true, true},
        {"split in two, its file as it was", split, false, false},
        {"trimmed, its level of an older document", olderDocument, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        brim::testing::TempDir dir("brimloft-export-");
        const auto drums = media::testing::writeSound(dir / "drums.m4a", clippedDrums(4), 2);
        const ExportRequest measured = evenedOutDrums(drums, 4, dir / "out.mp4");
        models::Document document;
        for (const auto& row : measured.tracks) document.tracks.push_back(row);
        const auto levels = audio::Levelling::evenOut(
            audio::Levelling::levelableClips(document.tracks), {}, -14,
            [&](const models::Clip& clip) { return audio::Levelling::measureClip(clip, document.aspect); },
            [&](const std::map<models::Uuid, float>& gains) {
                return audio::Levelling::scanRows(document.tracks, document.aspect, gains);
            });
        document.setLevels(levels.gains, levels.basis);
        ASSERT_EQ(document.clipLevelBasis.size(), 1u);
        c.edit(document);
        if (c.quieterTake) {
            std::vector<float> quiet = clippedDrums(4);
            for (float& v : quiet) v *= 0.003f;
            std::filesystem::rename(media::testing::writeSound(dir / "quiet.m4a", quiet, 2), drums);
        }
        const ExportRequest r = ExportRequest::from(document, document.loudnessGains(), measured.settings);
        EXPECT_EQ(r.levelledOn, document.clipLevelBasis);
        platform::LogCapture log;
        const ExportReport report = exportMovie(r, {});
        EXPECT_FALSE(report.warning());
        EXPECT_EQ(log.contains("measured again"), c.measuredAgain);
        if (c.measuredAgain) {
            const double lufs = loudness(dir / "out.mp4");
            std::printf("%s: %.1f LUFS\n", c.what, lufs);
            EXPECT_NEAR(lufs, -14, 1.0);
        }
    }
}

// A muted row's sound adds nothing to the movie: its file is never read, so
// it is neither named nor blamed when it is gone, and the movie is as long
// with it gone as with it there (the row's clips count for the length).
TEST(ExporterTest, AMutedRowsSoundIsNeverReadYetItsClipsKeepTheMoviesLength) {
    brim::testing::TempDir dir("brimloft-export-");
    const auto voice = dir / "voice.m4a";
    const auto writeVoice = [&] { media::testing::writeTone(voice, media::testing::Tone{0, 3, 440, 0.5}); };
    const auto mutedRow = [&] {
        models::Clip clip = clipOf(voice, 0, 3);
        clip.kind = models::TrackKind::audio;
        models::Track row = rowOf({clip});
        row.kind = models::TrackKind::audio;
        row.isMuted = true;
        return row;
    };
    // A second of picture beside three seconds of muted voice.
    for (bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "the voice gone" : "the voice there");
        writeVoice();
        if (gone) std::filesystem::remove(voice);
        const auto out = dir / "short.mp4";
        const ExportReport report =
            exportMovie(requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 1)}), mutedRow()}, out), {});
        EXPECT_EQ(readPictures(out).size(), 90u);
        EXPECT_FALSE(report.warning());
    }
    // Evened-out drums beside it, the muted file gone once the picture is
    // written: the sound mixed again for the ceiling never reads it.
    writeVoice();
    const auto drums = media::testing::writeSound(dir / "drums.m4a", clippedDrums(2), 2);
    const auto out = dir / "drums.mp4";
    ExportRequest r = evenedOutDrums(drums, 2, out);
    r.tracks.push_back(mutedRow());
    ExportStats stats;
    ExporterParts parts;
    parts.stats = &stats;
    parts.reached = [&](ExportStep step) {
        if (step == ExportStep::pictureWritten) std::filesystem::remove(voice);
    };
    const ExportReport report = exportMovie(r, {}, {}, parts);
    EXPECT_FALSE(report.soundOverCeiling);
    EXPECT_FALSE(report.warning()) << *report.warning();
    EXPECT_GE(stats.soundPasses, 1);
    const auto reading = soundTruePeakDB(out);
    ASSERT_TRUE(reading);
    EXPECT_LE(*reading, audio::Levelling::kTruePeakCeilingDB);
}

// A levelled project whose encoded sound is already under the ceiling is
// only read back: its movie is byte for byte the one an unlevelled export of
// the same sound writes.
TEST(ExporterTest, ALevelledProjectAlreadyUnderTheCeilingExportsUnchanged) {
    brim::testing::TempDir dir;
    const models::Clip clip = clipOf(ExportMedia::get().bars, 0, 2);
    ExportRequest plain = requestOf({rowOf({clip})}, dir / "plain.mp4");
    ExportRequest levelled = requestOf({rowOf({clip})}, dir / "levelled.mp4");
    levelled.loudnessGains = {{clip.id, 1.0f}};
    ExportStats stats;
    ExporterParts parts;
    parts.stats = &stats;
    parts.renderWorkers = parts.encoderThreads = 1;
    exportMovie(levelled, {}, {}, parts);
    EXPECT_TRUE(stats.soundChecked);
    EXPECT_EQ(stats.soundPasses, 0);
    exportMovie(plain, {}, {}, parts);
    EXPECT_FALSE(stats.soundChecked);
    EXPECT_EQ(brim::testing::readFile(dir / "levelled.mp4"), brim::testing::readFile(dir / "plain.mp4"));
}

TEST(ExporterTest, ASpedUpSourceLandsTheRightPictureAtTheRightTimeAndStaysInSync) {
    brim::testing::TempDir dir;
    const auto out = dir / "speed.mp4";
    // 2×: source picture 2k at output picture k; the flash (picture 30) and
    // its beep (1.0 s in the source) both land at 0.5 s.
    exportMovie(requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 1.2, 2)})}, out), {});
    const auto pictures = readPictures(out);
    ASSERT_EQ(pictures.size(), 36u);
    for (std::size_t k : {0u, 5u, 15u, 29u}) EXPECT_EQ(media::testing::readFrameNumber(pictures[k].image), int(2 * k)) << k;
    double flash = -1;
    for (const auto& p : pictures)
        if (media::testing::readFrameNumber(p.image) == 30) flash = p.time;
    media::AudioDecoder decoder(out, media::AudioOutput::Stereo48kFloat);
    media::AudioChunk chunk;
    double beep = -1;
    while (beep < 0 && decoder.next(chunk)) {
        const auto* s = static_cast<const float*>(chunk.data);
        for (int i = 0; i < chunk.frames; ++i)
            if (std::abs(s[2 * i]) > 0.1) {
                beep = chunk.start + double(i) / chunk.sampleRate;
                break;
            }
    }
    EXPECT_NEAR(flash, 0.5, 1e-3);
    EXPECT_NEAR(beep, flash, 1.0 / 30);
}

TEST(ExporterTest, GradesTheFootageInsideItsSegmentAndLeavesImagesUngraded) {
    brim::testing::TempDir dir;
    // A red picture-in-picture over the bars, and a black-and-white grade
    // from 0.5 s to 1.0 s.
    auto pip = clipOf(ExportMedia::get().red, 0, 1, 1, true);
    pip.scale = 0.4;
    pip.offsetX = -0.25;
    auto r = requestOf({rowOf({pip}), rowOf({clipOf(ExportMedia::get().bars, 0, 1)})}, dir / "graded.mp4");
    models::FilterClip mono;
    mono.presetID = "mono";
    mono.timelineStart = 0.5;
    mono.duration = 0.5;
    r.filters.push_back(mono);
    exportMovie(r, {});
    const auto pictures = readPictures(dir / "graded.mp4");
    ASSERT_EQ(pictures.size(), 30u);
    const auto chroma = [](const media::RgbaImage& im, int x, int y) {
        const auto* p = im.at(x, y);
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    };
    const int barX = 58, barY = 80;   // the blue bar
    const int pipX = 16, pipY = 57;   // the red picture's centre
    EXPECT_GT(chroma(pictures[5].image, barX, barY), 150);   // before the segment: blue
    EXPECT_LT(chroma(pictures[20].image, barX, barY), 20);   // inside: grey
    EXPECT_GT(chroma(pictures[20].image, pipX, pipY), 150);  // the picture is never graded
    EXPECT_GT(pictures[20].image.at(pipX, pipY)[0], 180);
}

// Footage, a zooming picture-in-picture of it, a still fading in, captions
// and a grade over the middle: everything a frame's drawing depends on.
ExportRequest busyRequest(const std::filesystem::path& out) {
    auto pip = clipOf(ExportMedia::get().bars, 0, 1.5);
    pip.hasAudio = false;
    pip.keyframes.resize(2);
    pip.keyframes[0].time = 0;
    pip.keyframes[0].scale = 0.3;
    pip.keyframes[1].time = 1.5;
    pip.keyframes[1].scale = 0.7;
    pip.keyframes[1].rotation = 20;
    for (auto& k : pip.keyframes) k.offsetX = -0.2;
    auto still = clipOf(ExportMedia::get().red, 0.2, 1.0, 1, true);
    still.scale = 0.2;
    still.fadeIn = 0.5;
    auto r = requestOf({rowOf({still}), rowOf({pip}), rowOf({clipOf(ExportMedia::get().bars, 0, 1.5)})}, out, 128);
    for (int c = 0; c < 3; ++c) {
        models::Caption cue;
        cue.start = c * 0.5;
        cue.end = cue.start + 0.4;
        cue.textOverride = "cue";
        r.captions.push_back(cue);
    }
    models::FilterClip mono;
    mono.presetID = "mono";
    mono.timelineStart = 0.5;
    mono.duration = 0.5;
    r.filters.push_back(mono);
    return r;
}

// The movie does not depend on how many frames are drawn at once: the same
// pictures, bit for bit, and the same sound with one worker and with four
// (the encoder's threads held equal; its output depends on them).
TEST(ExporterTest, TheMovieIsTheSameFrameForFrameWhateverTheNumberOfWorkers) {
    brim::testing::TempDir dir;
    BlockRaster raster;
    std::vector<std::vector<Picture>> pictures;
    std::vector<std::vector<float>> sound;
    for (int workers : {1, 4}) {
        const auto out = dir / ("workers-" + std::to_string(workers) + ".mp4");
        ExporterParts parts;
        parts.raster = &raster;
        parts.renderWorkers = workers;
        parts.encoderThreads = 2;
        ExportStats stats;
        parts.stats = &stats;
        exportMovie(busyRequest(out), {}, {}, parts);
        EXPECT_EQ(stats.renderWorkers, workers);
        pictures.push_back(readPictures(out));
        sound.push_back(readSound(out));
    }
    ASSERT_EQ(pictures[0].size(), 45u);
    ASSERT_EQ(pictures[1].size(), pictures[0].size());
    for (std::size_t i = 0; i < pictures[0].size(); ++i) {
        EXPECT_EQ(pictures[0][i].time, pictures[1][i].time) << i;
        EXPECT_TRUE(samePixels(pictures[0][i].image, pictures[1][i].image)) << "picture " << i;
    }
    ASSERT_FALSE(sound[0].empty());
    EXPECT_TRUE(sound[0] == sound[1]);
}

std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Cancelled while four workers draw: the export ends with JobCancelled,
// leaves the old file and nothing else, every thread it started has ended,
// and no progress arrives after it returned.
TEST(ExporterTest, ACancelWithFramesInFlightStopsEveryThreadAndLeavesNothing) {
    brim::testing::TempDir dir;
    const auto out = dir / "old.mp4";
    brim::testing::writeFile(out, "the user's old movie");
    ExporterParts parts;
    parts.renderWorkers = 4;
    // The shared pools and caches a first export sets up stay; count after it.
    exportMovie(requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 0.2)})}, dir / "warm.mp4"), {}, {}, parts);
    std::filesystem::remove(dir / "warm.mp4");
    const std::size_t threadsBefore = threadCount();

    auto r = requestOf({rowOf({clipOf(ExportMedia::get().bars, 0, 3)})}, out, 128);
    std::stop_source stop;
    std::atomic<bool> returned{false};
    std::atomic<int> lateReports{0};
    ExportStats stats;
    parts.stats = &stats;
    EXPECT_THROW(exportMovie(
                     r,
                     [&](double p) {
                         if (returned) ++lateReports;
                         if (p > 0.3) stop.request_stop();
                     },
                     stop.get_token(), parts),
                 platform::JobCancelled);
    returned = true;
    EXPECT_EQ(brim::testing::readFile(out), "the user's old movie");
    EXPECT_EQ(brim::testing::namesIn(dir.path()), std::vector<std::string>{"old.mp4"});
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(lateReports, 0);
}

// A ten-minute timeline holds no more frames at once than its limit, which
// follows the workers, not the length.
TEST(ExporterTest, FramesInFlightStayBoundedOverATenMinuteMovie) {
    brim::testing::TempDir dir;
    auto r = requestOf({rowOf({clipOf(ExportMedia::get().grey, 0, 600, 1, true)})}, dir / "long.mp4", 64, 2);
    ExporterParts parts;
    parts.renderWorkers = 3;
    ExportStats stats;
    parts.stats = &stats;
    exportMovie(r, {}, {}, parts);
    EXPECT_EQ(readPictures(dir / "long.mp4").size(), 1200u);
    EXPECT_EQ(stats.inFlightLimit, 8);
    EXPECT_GE(stats.peakInFlight, 1);
    EXPECT_LE(stats.peakInFlight, stats.inFlightLimit);
}

}  // namespace
}  // namespace brim::exporting

namespace brim::exporting {
namespace {
using namespace testing;

// The burn-in's key times are fractions of the movie; the live preview lays
// its captions out over movieDuration(), so it must be the built movie's.
TEST(ExporterTest, TheMovieDurationWorkedOutFromTheRowsIsTheBuiltOne) {
    const auto& media = ExportMedia::get();
    const auto cue = [](double start, double end) {
        models::Caption c;
        c.start = start;
        c.end = end;
        c.textOverride = "cue";
        return c;
    };
    struct Case {
        const char* name;
        std::vector<models::Track> rows;
        std::vector<models::Caption> captions;
    };
    models::Track hidden = rowOf({clipOf(media.grey, 0, 3, 1, true)});
    hidden.isVisible = false;
    models::Track sound = rowOf({clipOf(media.bars, 0.5, 1.2)});
    sound.kind = models::TrackKind::audio;
    models::Track silent = sound;
    silent.clips.front().isMuted = true;
    auto mutedPicture = clipOf(media.bars, 0.25, 1.5);
    mutedPicture.isMuted = true;
    const std::vector<Case> cases = {
        {"one clip", {rowOf({clipOf(media.bars, 0, 1)})}, {}},
        {"a caption past the end", {rowOf({clipOf(media.bars, 0, 1)})}, {cue(2.0, 2.5)}},
        {"a caption within 1 ms of the end", {rowOf({clipOf(media.bars, 0, 1)})}, {cue(0.5, 1.0005)}},
        {"a hidden row and a sound row", {hidden, sound}, {}},
        {"a muted picture", {rowOf({mutedPicture})}, {cue(0, 0.5)}},
        {"a muted sound alone", {silent}, {cue(0, 2)}},
        {"captions alone", {}, {cue(0, 2)}},
        {"an image and footage", {rowOf({clipOf(media.grey, 0, 0.75, 1, true), clipOf(media.bars, 1, 0.5)})}, {}},
    };
    for (const Case& c : cases) {
        ExportRequest r;
        for (const auto& row : c.rows) r.tracks.push_back(row);
        r.captions = c.captions;
        const auto built = composition::CompositionBuilder::build(planPass(r).build);
        EXPECT_DOUBLE_EQ(movieDuration(r), built.duration) << c.name;
    }
}

}  // namespace
}  // namespace brim::exporting
