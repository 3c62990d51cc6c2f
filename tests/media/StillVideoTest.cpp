/*
 * Tests turning still images into short ProRes movies through ImageVideoCache, with the cache
 * folders redirected into a temporary folder. A helper reads back each movie's pixel format,
 * display size, frame times and first frame, and checks that every movie is ProRes. The tests
 * cover alpha handling, even and capped sizes, one render per image shared by concurrent callers,
 * reuse of a movie already on disk, and failures that leave nothing behind and are not remembered.
 */
#include "media/CacheFiles.h"
#include "media/StillVideo.h"
#include "media/VideoDecoder.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <thread>

namespace brim::media {
namespace {

namespace fs = std::filesystem;

class StillVideoTest : public ::testing::Test {
protected:
    // Redirects Documents and Caches into the temporary folder, and saves the old folders for
    // TearDown to restore.
    void SetUp() override {
        saved_ = platform::standardFolders();
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
    }
    void TearDown() override { platform::setStandardFolders(saved_); }

    // stamped stays -1 when the movie has no frame.
    struct Movie {
        AVPixelFormat format = AV_PIX_FMT_NONE;
        int width = 0, height = 0;
        std::vector<double> times;
        RgbaImage first;
        int stamped = -1;
    };
    // Only the first frame is converted to RGBA and read for its stamp; later frames add just
    // their times.
    static Movie read(const fs::path& path) {
        Movie m;
        VideoDecoder decoder(path);
        m.format = decoder.track().pixelFormat;
        m.width = decoder.displayWidth();
        m.height = decoder.displayHeight();
        EXPECT_EQ(decoder.track().codec, AV_CODEC_ID_PRORES);
        while (auto f = decoder.next()) {
            if (m.times.empty()) {
                decoder.toRgba(*f, m.first);
                m.stamped = testing::readFrameNumber(m.first);
            }
            m.times.push_back(f->time);
        }
        return m;
    }

    brim::testing::TempDir dir_;
    platform::StandardFolders saved_;
};

TEST_F(StillVideoTest, AlphaImagesKeepTransparencyOpaqueOnesGetProRes422) {
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "with alpha" : "opaque");
        const fs::path png = testing::writePng(dir_ / (alpha ? "a.png" : "o.png"), 96, 64, alpha);
        const auto movie = ImageVideoCache::shared().videoURL(png);
        ASSERT_TRUE(movie);
        EXPECT_EQ(*movie, ImageVideoCache::cacheURL(png));
        EXPECT_FALSE(fs::exists(CacheFiles::partialPath(*movie)));
        const Movie m = read(*movie);
        const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(m.format);
        ASSERT_TRUE(format);
        // Images with alpha must get a pixel format carrying alpha and full-width chroma (log2 0).
        // Opaque images must get half-width chroma (log2 1).
        EXPECT_EQ((format->flags & AV_PIX_FMT_FLAG_ALPHA) != 0, alpha);  // 4444 with alpha
        EXPECT_EQ(format->log2_chroma_w, alpha ? 0 : 1);                  // 4:4:4 or 4:2:2
        EXPECT_EQ(m.width, 96);
        EXPECT_EQ(m.height, 64);
        ASSERT_EQ(m.times.size(), 6u);
        // Six frames, 1/12 s apart.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.times[i], i / 12.0, 1e-6);
        // Left half: transparent in the image with alpha; right half opaque
        // bars (red is bar 5 of 7), as drawn.
        const uint8_t* left = m.first.at(10, 40);
        const uint8_t* right = m.first.at(80, 40);
        // An alpha of up to 2 counts as transparent, leaving room for encoding error; anything
        // else must be fully opaque.
        EXPECT_EQ(left[3] <= 2, alpha) << int(left[3]);
        EXPECT_TRUE(left[3] <= 2 || left[3] == 255) << int(left[3]);
        EXPECT_EQ(right[3], 255);
        uint8_t bar[3];
        // Bar index 80 × 7 / 96 = 5 in integer division, the bar under the sampled right-hand
        // pixel.
        testing::barColour(80 * 7 / 96, bar);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(right[c], bar[c], 6);
        if (!alpha) {
            EXPECT_EQ(m.stamped, 0);
        }
    }
}

// Sizes round down to even numbers and the width is capped at 3840, with the height scaled to
// match. A side of 1 pixel is refused, leaving no partial file, and so is a file that is not an
// image. For 4001 × 21: 21 × 3840 / 4001 ≈ 20.16, which rounds down to 20.
TEST_F(StillVideoTest, SizesAreEvenCappedAndAtLeastTwoPixels) {
    const struct {
        int w, h;
        bool made;
        int outW, outH;
    } cases[] = {
        {3, 3, true, 2, 2},
        {1, 40, false, 0, 0},
        {40, 1, false, 0, 0},
        {101, 51, true, 100, 50},
        {4001, 21, true, 3840, 20},  // 3840 × 20.16 decoded, then even
    };
    for (const auto& c : cases) {
        const fs::path png = testing::writePng(dir_ / (std::to_string(c.w) + "x" + std::to_string(c.h) + ".png"), c.w, c.h, false);
        const auto movie = ImageVideoCache::shared().videoURL(png);
        ASSERT_EQ(movie.has_value(), c.made) << c.w << "x" << c.h;
        if (!movie) {
            EXPECT_FALSE(fs::exists(CacheFiles::partialPath(ImageVideoCache::cacheURL(png))));
            continue;
        }
        const Movie m = read(*movie);
        EXPECT_EQ(m.width, c.outW);
        EXPECT_EQ(m.height, c.outH);
    }
    brim::testing::writeFile(dir_ / "junk.png", "junk");
    EXPECT_FALSE(ImageVideoCache::shared().videoURL(dir_ / "junk.png"));
}

// Two threads asking for one image get the same path. A later call reuses the file, since its
// write time is unchanged, and a deleted movie is rendered again.
TEST_F(StillVideoTest, OneJobPerFileAndAnExistingMovieIsReused) {
    const fs::path png = testing::writePng(dir_ / "big.png", 640, 480, true);
    const fs::path target = ImageVideoCache::cacheURL(png);
    std::optional<fs::path> a, b;
    std::thread first([&] { a = ImageVideoCache::shared().videoURL(png); });
    std::thread second([&] { b = ImageVideoCache::shared().videoURL(png); });
    first.join();
    second.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    const auto written = fs::last_write_time(target);
    EXPECT_EQ(ImageVideoCache::shared().videoURL(png), a);
    EXPECT_EQ(fs::last_write_time(target), written);
    // A deleted movie is written again.
    fs::remove(target);
    EXPECT_EQ(ImageVideoCache::shared().videoURL(png), a);
}

// A plain file stands where the still-video folder should be, so the writer cannot create its
// output. After the file is removed the same call succeeds, which shows the failure was not
// cached.
TEST_F(StillVideoTest, AWriterThatCannotWriteEndsTheJobWithNothing) {
    const fs::path png = testing::writePng(dir_ / "p.png", 16, 16, false);
    // The folder's place is taken by a file: the writer cannot open its file.
    fs::create_directories(dir_ / "Caches" / "BrimLoft");
    brim::testing::writeFile(dir_ / "Caches" / "BrimLoft" / "StillVideos", "in the way");
    EXPECT_FALSE(ImageVideoCache::shared().videoURL(png));
    fs::remove(dir_ / "Caches" / "BrimLoft" / "StillVideos");
    EXPECT_TRUE(ImageVideoCache::shared().videoURL(png));  // nothing remembered
}

}  // namespace
}  // namespace brim::media
