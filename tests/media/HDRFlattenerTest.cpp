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

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace brim::media {
namespace {

namespace fs = std::filesystem;

// HLG's OETF: scene light E (0…1) to signal.
double hlgSignal(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

// Rows of grey at scene values v (1 = SDR white) carried as E = v / 12, in
// ten-bit HEVC tagged HLG / BT.2020, written by the project's writer.
constexpr double kBands[] = {0.18, 0.9, 2.0, 4.0, 8.0};
constexpr int kBandHeight = 16;
fs::path writeHlgBands(const fs::path& path, int frames) {
    VideoSettings v;
    v.codec = VideoCodec::HEVC;
    v.tenBit = true;
    v.width = 32;
    v.height = kBandHeight * 5;
    v.colour = {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG};
    MediaWriter writer(path, v, std::nullopt);
    RgbaImage image;
    image.resize(v.width, v.height);
    for (int band = 0; band < 5; ++band) {
        const auto level = static_cast<uint8_t>(std::lround(hlgSignal(kBands[band] / 12) * 255));
        for (int y = band * kBandHeight; y < (band + 1) * kBandHeight; ++y)
            for (int x = 0; x < v.width; ++x) {
                uint8_t* p = image.row(y) + x * 4;
                p[0] = p[1] = p[2] = level;
                p[3] = 255;
            }
    }
    for (int i = 0; i < frames; ++i) writer.writeVideo(image, i / 30.0);
    writer.finish();
    return path;
}

struct Picture {
    double time;
    RgbaImage rgba;
};
std::vector<Picture> decodeAll(const fs::path& movie) {
    VideoDecoder decoder(movie);
    std::vector<Picture> out;
    while (auto f = decoder.next()) {
        out.push_back({f->time, {}});
        decoder.toRgba(*f, out.back().rgba);
    }
    return out;
}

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
    const auto copy = HDRFlattener::shared().flattened(source, [&](double p) { reports.push_back(p); });
    ASSERT_TRUE(copy);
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
    EXPECT_FALSE(MediaLoader::needsSDRCopy(t.colour));
    EXPECT_EQ(t.displayWidth(), 32);
    EXPECT_EQ(t.displayHeight(), kBandHeight * 5);

    const auto src = decodeAll(source);
    const auto out = decodeAll(*copy);
    ASSERT_EQ(out.size(), src.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i].time, src[i].time, 1e-3);
    EXPECT_NEAR(InputFile(source).duration(), in.duration(), 0.04);

    // The bands stay apart and in order; 18 % grey lands near SDR's own
    // (BT.709 code value about 105); SDR white lands in the upper range.
    std::vector<int> first, second;
    for (int band = 0; band < 5; ++band) {
        const int y = band * kBandHeight + kBandHeight / 2;
        first.push_back(out[0].rgba.at(16, y)[1]);
        second.push_back(out[1].rgba.at(16, y)[1]);
    }
    for (int band = 1; band < 5; ++band) EXPECT_GE(first[band], first[band - 1] + 6) << "band " << band;
    EXPECT_NEAR(first[0], 105, 12);
    EXPECT_NEAR(first[1], 190, 15);  // 0.9 × white
    EXPECT_LT(first[4], 255);        // 8 × white is not clipped
    // The first picture is tone-mapped like the ones after it.
    for (int band = 0; band < 5; ++band) EXPECT_NEAR(first[band], second[band], 2) << "band " << band;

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

TEST_F(HDRFlattenerTest, WideGamutWithSoundKeepsItsSoundAndItsFirstPicture) {
    testing::MovieSpec spec;
    spec.frames = 12;
    spec.colour = {AVCOL_PRI_SMPTE432, AVCOL_TRC_IEC61966_2_1, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    spec.tone = testing::Tone{0, 0.4};
    const fs::path source = testing::writeMovie(dir_ / "p3.mp4", spec);
    const auto copy = HDRFlattener::shared().flattened(source);
    ASSERT_TRUE(copy);
    InputFile in(*copy);
    ASSERT_EQ(in.audioTracks().size(), 1u);
    EXPECT_EQ(in.audioTracks()[0].codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(in.audioTracks()[0].sampleRate, 48000);
    EXPECT_EQ(in.audioTracks()[0].channels, 2);
    VideoDecoder decoder(*copy);
    EXPECT_EQ(testing::readFrameNumber(decoder, decoder.next()), 0);
    EXPECT_EQ(testing::readFrameNumber(decoder, decoder.next()), 1);
}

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
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_FALSE(fs::exists(HDRFlattener::cacheURL(dir_ / "junk.mov")));
}

TEST_F(HDRFlattenerTest, TwoRequestsShareOneJobAndTheStartersStopRemovesThePartialFile) {
    const fs::path source = testing::writeHlgMovie(dir_ / "hlg.mov", 30);
    const fs::path target = HDRFlattener::cacheURL(source);
    HDRFlattener& flattener = HDRFlattener::shared();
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
                if (reports++ != 0) return;
                partialSeen = fs::exists(CacheFiles::partialPath(target)) && !fs::exists(target);
                joiner = std::thread([&] { joined = flattener.flattened(source, [&](double) { ++joinerReports; }); });
                while (flattener.waiters(target) < 1) std::this_thread::yield();
                if (stopStarter) starter.request_stop();
            },
            starter.get_token());
        joiner.join();
        EXPECT_TRUE(partialSeen);
        EXPECT_EQ(joinerReports, 0);
        EXPECT_EQ(joined, result);
        EXPECT_FALSE(fs::exists(CacheFiles::partialPath(target)));
        EXPECT_EQ(result.has_value(), !stopStarter);
        EXPECT_EQ(fs::exists(target), !stopStarter);
    }
}

}  // namespace
}  // namespace brim::media
