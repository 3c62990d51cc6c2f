/*
 * Checks the HDR flattener, which turns HDR or wide-gamut movies into BT.709 HEVC copies. Each
 * test builds a source with the project's writer or the test fixtures, asks for a copy, and
 * decodes both to compare tags, frame times, tone-mapped grey levels, mixed sound and rotation.
 * Some tests also check progress reports, cache reuse, failures, and one job shared between
 * concurrent requests. The fixture points the standard folders into a temporary directory, so
 * cached copies land there, and restores them afterwards. decodeAll, decodeLeft and amplitudeOf
 * turn files into pictures and samples the tests can compare.
 */
#include "media/AudioDecoder.h"
#include "media/CacheFiles.h"
#include "media/HDRFlattener.h"
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/VideoDecoder.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace brim::media {
namespace {

namespace fs = std::filesystem;

// Rows of grey at scene values v (1 = SDR white) carried as E = v / 12, in
// ten-bit HEVC tagged HLG / BT.2020, written by the project's writer.
constexpr double kBands[] = {0.18, 0.9, 2.0, 4.0, 8.0};
// Each of the five bands is 16 rows tall, so the picture is 80 rows high. Band 2, for example,
// covers rows 32 to 47.
constexpr int kBandHeight = 16;
// Writes a source whose only content is the five grey bands, repeated for `frames` pictures.
fs::path writeHlgBands(const fs::path& path, int frames) {
    VideoSettings v;
    v.codec = VideoCodec::HEVC;
    v.tenBit = true;
    v.width = 32;
    v.height = kBandHeight * 5;
    // These tags make the source HDR: BT.2020 primaries, the ARIB STD-B67 (HLG) transfer, the
    // non-constant-luminance BT.2020 matrix and limited range.
    v.colour = {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG};
    MediaWriter writer(path, v, std::nullopt);
    RgbaImage image;
    image.resize(v.width, v.height);
    for (int band = 0; band < 5; ++band) {
        // Dividing by 12 keeps every band's signal below 1, because the brightest band, 8, gives 8
        // / 12. The level is rounded to eight bits once per band and shared by all its pixels.
        const auto level = static_cast<uint8_t>(std::lround(testing::hlgSignal(kBands[band] / 12) * 255));
        for (int y = band * kBandHeight; y < (band + 1) * kBandHeight; ++y)
            for (int x = 0; x < v.width; ++x) {
                // Four bytes per pixel: equal red, green and blue for grey, and an opaque alpha.
                uint8_t* p = image.row(y) + x * 4;
                p[0] = p[1] = p[2] = level;
                p[3] = 255;
            }
    }
    // Pictures are timed at 30 per second, so picture i sits at i / 30 s. finish() is needed to
    // complete the file.
    for (int i = 0; i < frames; ++i) writer.writeVideo(image, i / 30.0);
    writer.finish();
    return path;
}

// A decoded picture with its presentation time, so copies can be compared with their sources time
// by time.
struct Picture {
    double time;
    RgbaImage rgba;
};
// Decodes until next() returns nothing. Each entry is pushed before toRgba fills it, so the pixels
// are written straight into the stored image.
std::vector<Picture> decodeAll(const fs::path& movie) {
    VideoDecoder decoder(movie);
    std::vector<Picture> out;
    while (auto f = decoder.next()) {
        out.push_back({f->time, {}});
        decoder.toRgba(*f, out.back().rgba);
    }
    return out;
}

// The left channel of a file's first audio track at 48 kHz, each chunk
// placed at its timestamp from the file's time 0.
std::vector<float> decodeLeft(const fs::path& file) {
    AudioDecoder decoder(file, AudioOutput::Stereo48kFloat);
    std::vector<float> left;
    AudioChunk chunk;
    while (decoder.next(chunk)) {
        // A chunk's start in seconds becomes a sample index: a start of 0.5 s gives sample 24000.
        // Chunks that would start before time 0 are skipped whole.
        const long long at = std::llround(chunk.start * 48000);
        if (at < 0) continue;
        // Grows the buffer to hold the chunk. Samples between chunks stay zero, so silence reads
        // as silence.
        if (left.size() < static_cast<std::size_t>(at + chunk.frames)) left.resize(static_cast<std::size_t>(at + chunk.frames));
        // Samples are interleaved stereo, so the left channel is every even index.
        for (int i = 0; i < chunk.frames; ++i) left[static_cast<std::size_t>(at + i)] = chunk.float32()[2 * i];
    }
    return left;
}

// The amplitude of `hz` in the samples from `from` to `to` seconds (one bin
// of a discrete Fourier transform).
double amplitudeOf(const std::vector<float>& samples, double hz, double from, double to) {
    // Correlates the samples with a cosine and a sine at `hz`. Twice their magnitude divided by
    // the window's length gives a sine's amplitude: a tone of 0.25 gives about 0.25.
    double re = 0, im = 0;
    // Seconds become sample indices at 48 kHz: 0.1 to 0.5 s gives samples 4800 to 24000.
    const auto first = static_cast<std::size_t>(from * 48000), last = static_cast<std::size_t>(to * 48000);
    for (std::size_t n = first; n < last && n < samples.size(); ++n) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(n) / 48000;
        re += samples[n] * std::cos(w);
        im += samples[n] * std::sin(w);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(last - first);
}

// Each test gets its own Documents and Caches folders inside dir_, so HDRFlattener::cacheDir and
// cacheURL resolve there. TearDown puts back the folders saved in SetUp.
class HDRFlattenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::standardFolders();
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
    }
    void TearDown() override { platform::setStandardFolders(saved_); }
    brim::testing::TempDir dir_;
    platform::StandardFolders saved_;
};

TEST_F(HDRFlattenerTest, HlgCopyIsTaggedBT709KeepsFramesAndKeepsHighlightsApart) {
    const fs::path source = writeHlgBands(dir_ / "hlg.mov", 8);
    std::vector<double> reports;
    // Records every progress fraction the flattener reports, for the checks below.
    const auto copy = HDRFlattener::shared().flattened(source, [&](double p) { reports.push_back(p); });
    ASSERT_TRUE(copy);
    // The copy lands at cacheURL, cached() finds it, and no partial file is left behind.
    EXPECT_EQ(*copy, HDRFlattener::cacheURL(source));
    EXPECT_EQ(HDRFlattener::cached(source), copy);
    EXPECT_FALSE(fs::exists(CacheFiles::partialPath(*copy)));

    InputFile in(*copy);
    ASSERT_EQ(in.videoTracks().size(), 1u);
    EXPECT_TRUE(in.audioTracks().empty());
    const VideoTrack& t = in.videoTracks()[0];
    EXPECT_EQ(t.codec, AV_CODEC_ID_HEVC);
    EXPECT_EQ(t.colour.primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(t.colour.transfer, AVCOL_TRC_BT709);
    EXPECT_EQ(t.colour.matrix, AVCOL_SPC_BT709);
    // The copy's tags no longer ask for an SDR copy, so it would not be flattened again.
    EXPECT_FALSE(MediaLoader::needsSDRCopy(t.colour));
    EXPECT_EQ(t.displayWidth(), 32);
    EXPECT_EQ(t.displayHeight(), kBandHeight * 5);

    const auto src = decodeAll(source);
    const auto out = decodeAll(*copy);
    ASSERT_EQ(out.size(), src.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i].time, src[i].time, 1e-3);
    // A tolerance of 0.04 s is a little more than one frame at 30 per second (about 0.033 s).
    EXPECT_NEAR(InputFile(source).duration(), in.duration(), 0.04);

    // The bands stay apart and in order; 18 % grey lands near SDR's own
    // (BT.709 code value about 105); SDR white lands in the upper range.
    std::vector<int> first, second;
    for (int band = 0; band < 5; ++band) {
        // Samples the middle row of each band at column 16, the middle of 32 columns. Channel 1 is
        // green.
        const int y = band * kBandHeight + kBandHeight / 2;
        first.push_back(out[0].rgba.at(16, y)[1]);
        second.push_back(out[1].rgba.at(16, y)[1]);
    }
    // Each band must land at least 6 code values above the one below it, so highlights are not
    // squashed together.
    for (int band = 1; band < 5; ++band) EXPECT_GE(first[band], first[band - 1] + 6) << "band " << band;
    EXPECT_NEAR(first[0], 105, 12);
    EXPECT_NEAR(first[1], 190, 15);  // 0.9 × white
    EXPECT_LT(first[4], 255);        // 8 × white is not clipped
    // The first picture is tone-mapped like the ones after it.
    for (int band = 0; band < 5; ++band) EXPECT_NEAR(first[band], second[band], 2) << "band " << band;

    // Progress ends at exactly 1.0, reports 1.0 once, and every earlier report is at most 0.99.
    ASSERT_FALSE(reports.empty());
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 1.0), 1);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_LE(reports[i], 0.99);

    // An existing copy is returned without writing.
    const auto written = fs::last_write_time(*copy);
    reports.clear();
    EXPECT_EQ(HDRFlattener::shared().flattened(source, [&](double p) { reports.push_back(p); }), copy);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(fs::last_write_time(*copy), written);

    // A deleted copy is written again; an edited source gets a copy of its own.
    fs::remove(*copy);
    EXPECT_EQ(HDRFlattener::shared().flattened(source), copy);
    // Moving the source's modification time on by 5 s gives a copy at another path, and the first
    // copy stays.
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
    const auto edited = HDRFlattener::shared().flattened(source);
    ASSERT_TRUE(edited);
    EXPECT_NE(*edited, *copy);
    EXPECT_TRUE(fs::exists(*copy));  // the old one stays
}

TEST_F(HDRFlattenerTest, AnHdrSourceWithOnePictureGetsACopyWithThatPicture) {
    const fs::path source = writeHlgBands(dir_ / "one.mov", 1);
    const auto copy = HDRFlattener::shared().flattened(source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(decodeAll(*copy).size(), 1u);
}

TEST_F(HDRFlattenerTest, WideGamutWithSoundKeepsItsSoundAndItsFirstPictureUpright) {
    testing::MovieSpec movie;
    movie.frames = 12;
    // Display P3 primaries with the sRGB transfer: wide gamut but not HDR, which still gets a
    // copy.
    movie.colour = {AVCOL_PRI_SMPTE432, AVCOL_TRC_IEC61966_2_1, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    movie.tone = testing::Tone{0, 0.4};
    // The source is stored turned by 90 degrees. The copy must have rotation 0 and report the
    // upright display size, 64 by 112.
    movie.displayRotation = 90;  // stored turned: the copy is upright
    const fs::path source = testing::writeMovie(dir_ / "p3.mp4", movie);
    const auto copy = HDRFlattener::shared().flattened(source);
    ASSERT_TRUE(copy);
    InputFile in(*copy);
    ASSERT_EQ(in.audioTracks().size(), 1u);
    EXPECT_EQ(in.audioTracks()[0].codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(in.audioTracks()[0].sampleRate, 48000);
    EXPECT_EQ(in.audioTracks()[0].channels, 2);
    EXPECT_EQ(in.videoTracks()[0].rotation, 0);
    EXPECT_EQ(in.videoTracks()[0].displayWidth(), 64);
    EXPECT_EQ(in.videoTracks()[0].displayHeight(), 112);
    VideoDecoder decoder(*copy);
    // The frame numbers drawn into the pictures read 0 then 1, so no picture is dropped or
    // reordered at the start.
    EXPECT_EQ(testing::readFrameNumber(decoder, decoder.next()), 0);
    EXPECT_EQ(testing::readFrameNumber(decoder, decoder.next()), 1);
}

// Phones may record two sound tracks; the copy carries their mix, each
// track's sound where it was.
TEST_F(HDRFlattenerTest, EveryAudioTrackOfTheSourceIsMixedIntoTheCopy) {
    testing::MovieSpec movie;
    movie.frames = 60;
    movie.colour = {AVCOL_PRI_SMPTE432, AVCOL_TRC_IEC61966_2_1, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    // Track A is a 440 Hz tone at 0.25 from 0 s for 1.2 s. Track B is a 1000 Hz tone from 0.6 s
    // for 1.2 s, so the two overlap from 0.6 s to 1.2 s.
    movie.tone = testing::Tone{0, 1.2, 440, 0.25};
    const fs::path first = testing::writeMovie(dir_ / "picture-and-a.mov", movie);
    const fs::path second = testing::writeTone(dir_ / "b.m4a", testing::Tone{0.6, 1.2, 1000, 0.25});
    const fs::path source = testing::writeJoinedTracks(dir_ / "two-tracks.mov", {first, second});
    ASSERT_EQ(InputFile(source).audioTracks().size(), 2u);

    const auto copy = HDRFlattener::shared().flattened(source);
    ASSERT_TRUE(copy);
    ASSERT_EQ(InputFile(*copy).audioTracks().size(), 1u);
    const auto left = decodeLeft(*copy);
    struct Window {
        double from, to;
        bool a, b;
    };
    // A alone, both together, B alone.
    for (const Window w : {Window{0.1, 0.5, true, false}, Window{0.7, 1.1, true, true}, Window{1.3, 1.7, false, true}}) {
        SCOPED_TRACE(std::to_string(w.from) + " s to " + std::to_string(w.to) + " s");
        const double a = amplitudeOf(left, 440, w.from, w.to);
        const double b = amplitudeOf(left, 1000, w.from, w.to);
        // Each tone keeps its own amplitude of 0.25 where it plays, including where both play. A
        // tone that should be absent reads below 0.01.
        if (w.a) EXPECT_NEAR(a, 0.25, 0.03);
        else EXPECT_LT(a, 0.01);
        if (w.b) EXPECT_NEAR(b, 0.25, 0.03);
        else EXPECT_LT(b, 0.01);
    }
}

// Large pictures are flattened in two passes (the tone-mapped pictures
// into a file of their own, then that into the copy), so that the source's
// decoder and the HEVC encoder never hold their memory at once. Forced here
// on small pictures: the copy is the one a single pass makes, with its
// sound, upright, every picture at its time, and the first pass's file goes.
TEST_F(HDRFlattenerTest, TwoPassesMakeTheCopyOnePassMakes) {
    testing::MovieSpec movie;
    movie.frames = 20;
    movie.colour = {AVCOL_PRI_SMPTE432, AVCOL_TRC_IEC61966_2_1, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    movie.tone = testing::Tone{0, 0.6};
    movie.displayRotation = 90;
    const fs::path source = testing::writeMovie(dir_ / "p3.mp4", movie);
    // cacheDir lies in this test's own Caches folder, so listing it shows only the files made
    // here.
    const fs::path folder = HDRFlattener::cacheDir();
    std::vector<double> reports;
    const auto two = HDRFlattener::transcode(source, folder / "two.mov", [&](double p) { reports.push_back(p); }, {},
                                             HDRFlattener::Passes::two);
    const auto one = HDRFlattener::transcode(source, folder / "one.mov", {}, {}, HDRFlattener::Passes::one);
    ASSERT_TRUE(two);
    ASSERT_TRUE(one);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    // Only the two requested outputs remain: the first pass's own file has been removed.
    EXPECT_EQ(files, (std::vector<std::string>{"one.mov", "two.mov"}));

    InputFile in(*two);
    ASSERT_EQ(in.audioTracks().size(), 1u);
    EXPECT_EQ(in.videoTracks()[0].codec, AV_CODEC_ID_HEVC);
    EXPECT_EQ(in.videoTracks()[0].colour.transfer, AVCOL_TRC_BT709);
    EXPECT_EQ(in.videoTracks()[0].displayWidth(), 64);
    const auto a = decodeAll(*two), b = decodeAll(*one), src = decodeAll(source);
    ASSERT_EQ(a.size(), src.size());
    ASSERT_EQ(b.size(), src.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].time, src[i].time, 1e-3);
        long long difference = 0;
        for (int y = 0; y < a[i].rgba.height; ++y)
            for (int x = 0; x < a[i].rgba.width; ++x)
                difference += std::abs(a[i].rgba.at(x, y)[1] - b[i].rgba.at(x, y)[1]);
        // The mean absolute difference in green between the two-pass and one-pass pictures must
        // stay under 3 code values per pixel.
        EXPECT_LT(static_cast<double>(difference) / (a[i].rgba.width * a[i].rgba.height), 3.0) << "picture " << i;
    }
    VideoDecoder decoder(*two);
    EXPECT_EQ(testing::readFrameNumber(decoder, decoder.next()), 0);
    EXPECT_EQ(testing::readFrameNumber(decoder, decoder.next()), 1);
    // The sound survives the two-pass route at the same amplitude, within 0.01.
    EXPECT_NEAR(amplitudeOf(decodeLeft(*two), 1000, 0.1, 0.5), amplitudeOf(decodeLeft(*one), 1000, 0.1, 0.5), 0.01);

    // Progress runs over both passes, once to 1.0.
    ASSERT_FALSE(reports.empty());
    // Progress never goes back, and it has reports in both halves of the range, so it spans both
    // passes.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](double p) { return p > 0.1 && p < 0.5; }));
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](double p) { return p > 0.6 && p < 1; }));
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);

    // Stopped in the first pass: nothing is left behind.
    std::stop_source stop;
    // The callback asks to stop at the first report. The transcode then gives nothing, and the
    // folder still holds only the two earlier copies.
    EXPECT_FALSE(HDRFlattener::transcode(
        source, folder / "stopped.mov", [&](double) { stop.request_stop(); }, stop.get_token(), HDRFlattener::Passes::two));
    files.clear();
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files.size(), 2u);
}

// A file with sound but no pictures gives nothing and logs nothing. An unreadable file gives
// nothing and logs a failure.
TEST_F(HDRFlattenerTest, SourcesWithoutPicturesGiveNothing) {
    platform::LogCapture log;
    const fs::path tone = testing::writeTone(dir_ / "tone.m4a", {});
    EXPECT_FALSE(HDRFlattener::shared().flattened(tone));
    EXPECT_TRUE(log.lines().empty());
    brim::testing::writeFile(dir_ / "junk.mov", "junk");
    EXPECT_FALSE(HDRFlattener::shared().flattened(dir_ / "junk.mov"));
    EXPECT_TRUE(log.contains("HDR flatten failed for junk.mov"));
    // Not remembered: the next request tries (and logs) again.
    EXPECT_FALSE(HDRFlattener::shared().flattened(dir_ / "junk.mov"));
    // The second try at the same file logs again, so failures are not cached, and no copy is left
    // at its cache path.
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_FALSE(fs::exists(HDRFlattener::cacheURL(dir_ / "junk.mov")));
}

TEST_F(HDRFlattenerTest, TwoRequestsShareOneJobAndTheStartersStopRemovesThePartialFile) {
    const fs::path source = testing::writeHlgMovie(dir_ / "hlg.mov", 30);
    const fs::path target = HDRFlattener::cacheURL(source);
    HDRFlattener& flattener = HDRFlattener::shared();
    // Runs once stopping the starting request and once letting it finish. Both times the joiner's
    // result must equal the starter's.
    for (const bool stopStarter : {true, false}) {
        std::stop_source starter;
        std::optional<fs::path> joined;
        std::atomic<int> joinerReports{0};
        std::thread joiner;
        int reports = 0;
        bool partialSeen = false;
        const auto result = flattener.flattened(
            source,
            [&](double) {
                // Only the first report acts, so one joiner is started.
                if (reports++ != 0) return;
                // While the job runs, only the partial file exists, not the finished copy.
                partialSeen = fs::exists(CacheFiles::partialPath(target)) && !fs::exists(target);
                // The loop below waits until the flattener counts the joiner as a waiter on this
                // target, so the joiner has joined the job before any stop is requested.
                joiner = std::thread([&] { joined = flattener.flattened(source, [&](double) { ++joinerReports; }); });
                while (flattener.waiters(target) < 1) std::this_thread::yield();
                if (stopStarter) starter.request_stop();
            },
            starter.get_token());
        joiner.join();
        EXPECT_TRUE(partialSeen);
        // The joiner gets no progress reports of its own. It gets the same result as the starter,
        // so the starter's stop ends the shared job for both, and the partial file is removed
        // either way.
        EXPECT_EQ(joinerReports, 0);
        EXPECT_EQ(joined, result);
        EXPECT_FALSE(fs::exists(CacheFiles::partialPath(target)));
        EXPECT_EQ(result.has_value(), !stopStarter);
        EXPECT_EQ(fs::exists(target), !stopStarter);
    }
}

}  // namespace
}  // namespace brim::media
