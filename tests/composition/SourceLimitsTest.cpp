// What a compositor keeps of its sources between frames: decoders idle for
// a while are closed and opened again when their file comes back, and the
// decoded stills stay under their byte limit. Neither may change a pixel.
#include "RenderSupport.h"

#include "composition/FrameCompositor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace brim::composition {
namespace {

using namespace testing;
using models::TrackKind;

constexpr SourceLimits kKeepEverything{8, std::numeric_limits<std::uint64_t>::max(),
                                       std::numeric_limits<std::size_t>::max()};

bool identicalPixels(const media::RgbaImage& a, const media::RgbaImage& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width) * 4) != 0) return false;
    return true;
}

// One file, then another for a second, then the first again where its
// source goes on (a cutaway): played in order, with and without reading
// ahead, and grabbed exactly in a jumbled order.
TEST(SourceLimits, AnIdleDecoderIsClosedAndOpenedAgainWithTheSamePixels) {
    const auto& media = RenderMedia::get();
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(media.bars, 0, 0.5, 0), clipOf(media.turned, 0.5, 1, 0),
                                                         clipOf(media.bars, 1.5, 0.5, 0.5)})});
    const SourceLimits idleSoon{8, 10, kKeepEverything.stillBytes};
    for (bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead);
        FrameCompositor kept(built, {}, nullptr, kKeepEverything);
        FrameCompositor closing(built, {}, nullptr, idleSoon);
        FrameOptions options;
        options.readAhead = readAhead;
        media::RgbaImage expected, got;
        int fewest = 8;
        for (int n = 0; n < 60; ++n) {
            kept.render(n / 30.0, expected, options);
            closing.render(n / 30.0, got, options);
            ASSERT_TRUE(identicalPixels(expected, got)) << "frame " << n;
            if (n == 30) fewest = closing.sourceStatistics().openReaders;
        }
        EXPECT_EQ(fewest, 1) << "half way through the cutaway only its own decoder is open";
        EXPECT_EQ(kept.sourceStatistics().openReaders, 2);
        EXPECT_EQ(kept.sourceStatistics().readersClosedIdle, 0);
        // The cutaway's decoder closes once the first file is back, and
        // the first file's decoder had closed during the cutaway.
        EXPECT_EQ(closing.sourceStatistics().readersClosedIdle, 2);
        EXPECT_EQ(media::testing::readFrameNumber(got), 29) << "the last frame: source 0.5 s + 14 frames";
    }

    // Exact grabs in a jumbled order, every decoder closed as soon as a
    // frame goes by without it: each grab of the other file opens it afresh.
    FrameCompositor kept(built, {}, nullptr, kKeepEverything);
    FrameCompositor closing(built, {}, nullptr, SourceLimits{8, 0, kKeepEverything.stillBytes});
    media::RgbaImage expected, got;
    for (int n : {50, 5, 30, 47, 10, 20, 55, 0, 59, 17}) {
        kept.render(n / 30.0, expected);
        closing.render(n / 30.0, got);
        ASSERT_TRUE(identicalPixels(expected, got)) << "frame " << n;
    }
    EXPECT_EQ(closing.sourceStatistics().readersClosedIdle, 5) << "one for each change of file";

    // A jump forward farther than the idle limit (a seek seconds ahead
    // counts the frames between as played) goes on with the decoder of the
    // file it shows: closing it there would only open and probe it again.
    FrameCompositor jumping(built, {}, nullptr, idleSoon);
    jumping.render(3 / 30.0, got);
    jumping.render(57 / 30.0, got);
    EXPECT_EQ(media::testing::readFrameNumber(got), 27) << "source 0.5 s + 12 frames";
    EXPECT_EQ(jumping.sourceStatistics().readersClosedIdle, 0);
    EXPECT_EQ(jumping.sourceStatistics().openReaders, 1);
}

class StillPictures : public ::testing::Test {
protected:
    // Four pictures of their own colours and sizes, each shown for a second.
    void SetUp() override {
        const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
        std::vector<models::Clip> clips;
        for (int i = 0; i < 4; ++i) {
            media::testing::RectPicture p;
            p.width = 180 + 20 * i;
            p.height = 120 + 10 * i;
            p.background = {0, 0, 0, 0, colours[i][0], colours[i][1], colours[i][2], 1};
            p.rects = {{10, 10, 30, 20, 1, 1, 1, 1}};
            const auto path = media::testing::writeRectPng(dir_ / ("picture-" + std::to_string(i) + ".png"), p);
            models::Clip c = clipOf(path, i, 1);
            c.isImage = true;
            c.hasAudio = false;
            clips.push_back(c);
        }
        built_ = buildOf({rowOf(TrackKind::video, clips)});
    }

    std::shared_ptr<const BuiltComposition> built_;
    brim::testing::TempDir dir_{"brimloft-stills-"};
};

TEST_F(StillPictures, TheCacheStaysUnderItsLimitAndAnEvictedPictureDrawsTheSame) {
    // What each picture and its halved copies take, from a compositor that
    // keeps everything.
    FrameCompositor kept(built_, {}, nullptr, kKeepEverything);
    std::vector<media::RgbaImage> expected(4);
    std::vector<std::size_t> bytes;
    for (int i = 0; i < 4; ++i) {
        const std::size_t before = kept.sourceStatistics().stillBytes;
        kept.render(i + 0.5, expected[static_cast<std::size_t>(i)]);
        bytes.push_back(kept.sourceStatistics().stillBytes - before);
        ASSERT_GT(bytes.back(), 0u);
    }
    // A limit that holds the two largest pictures but not three; and one
    // below the smallest picture, which is then never kept.
    const std::size_t twoLargest = bytes[3] + bytes[2];
    for (const std::size_t limit : {twoLargest, bytes[0] - 1}) {
        SCOPED_TRACE(limit);
        FrameCompositor bounded(built_, {}, nullptr, SourceLimits{8, 60, limit});
        media::RgbaImage got;
        // Forward, back and forward again: every picture is evicted and
        // decoded again at least once.
        for (int i : {0, 1, 2, 3, 0, 2, 1, 3, 3, 0}) {
            bounded.render(i + 0.5, got);
            ASSERT_TRUE(identicalPixels(got, expected[static_cast<std::size_t>(i)])) << "picture " << i;
            EXPECT_LE(bounded.sourceStatistics().stillBytes, limit);
        }
        EXPECT_LE(bounded.sourceStatistics().stillPeakBytes, limit);
        EXPECT_GE(bounded.sourceStatistics().stillsEvicted, 4);
    }
    EXPECT_EQ(kept.sourceStatistics().stillsEvicted, 0);
}

}  // namespace
}  // namespace brim::composition
