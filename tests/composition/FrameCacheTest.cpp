// The decoded-frame cache alone (which frame answers an exact or a
// tolerant look-up, the byte cap with least-recently-used eviction), and
// the compositor seeking with and without one.
#include "RenderSupport.h"

#include "composition/FrameCache.h"
#include "support/TempDir.h"
#include "composition/FrameCompositor.h"
#include "composition/KeyFrameCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace brim::composition {
namespace {

using namespace testing;
using models::TrackKind;

// The stamped source frame on screen at each output frame.
std::vector<int> framesShown(FrameCompositor& c, const std::vector<int>& outputFrames, bool readAhead) {
    std::vector<int> shown;
    media::RgbaImage img;
    FrameOptions options;
    options.readAhead = readAhead;
    for (int n : outputFrames) {
        c.render(n / 30.0, img, options);
        shown.push_back(media::testing::readFrameNumber(img));
    }
    return shown;
}

std::size_t bytesOf(const AVFrame* f) {
    std::size_t n = 0;
    for (const AVBufferRef* b : f->buf)
        if (b) n += b->size;
    return n;
}

const media::FileVersion kFile{"/movies/a.mp4", media::FileIdentity{1, 2, 3, 4, 5}};
const media::FileVersion kOther{"/movies/b.mp4", media::FileIdentity{1, 6, 3, 4, 5}};

TEST(FrameCache, ExactLookUpsNeedTheNextFrameAndTolerantOnesTheNearest) {
    FrameCache cache;
    const auto f = pictureOf(16, 16);
    // A run of three frames, then a frame of another run.
    cache.add(kFile, f.get(), 1.0, 10, std::nullopt);
    cache.add(kFile, f.get(), 1.1, 11, 1.0);
    cache.add(kFile, f.get(), 1.2, 12, 1.1);
    cache.add(kFile, f.get(), 2.0, 20, std::nullopt);
    struct Case {
        double time;
        int exactSerial;  // 0: none
    };
    for (const Case& c : {Case{1.0, 10}, Case{1.05, 10}, Case{1.1, 11}, Case{1.19, 11},
                          Case{1.2, 0},  // the end of its run: where its span ends is unknown
                          Case{0.9, 0}, Case{2.0, 0}, Case{1.5, 0}}) {
        const auto hit = cache.exact(kFile, c.time);
        EXPECT_EQ(hit ? static_cast<int>(hit->serial) : 0, c.exactSerial) << c.time;
    }
    EXPECT_FALSE(cache.exact(kOther, 1.05)) << "another file";
    media::FileVersion replaced = kFile;
    replaced.identity->changedNanoseconds += 1;
    EXPECT_FALSE(cache.exact(replaced, 1.05)) << "the same path, written over since";
    EXPECT_FALSE(cache.near(replaced, 1.2, 0.5, 0.5));
    const auto near = cache.near(kFile, 1.17, 0.04, 0.04);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->serial, 12u);
    EXPECT_EQ(near->time, 1.2);
    EXPECT_NE(near->frame.get(), f.get()) << "a reference of its own";
    EXPECT_FALSE(cache.near(kFile, 1.5, 0.04, 0.04));
    EXPECT_EQ(cache.near(kFile, 1.9, 0, 0.1)->serial, 20u);
    EXPECT_FALSE(cache.near(kFile, 2.1, 0, 0.5)) << "only after the time";
}

TEST(FrameCache, NeverHoldsMoreThanItsCapAndDropsTheLeastRecentlyUsed) {
    const auto f = pictureOf(64, 64);
    const std::size_t one = bytesOf(f.get());
    FrameCache cache(3 * one + one / 2);
    for (int i = 0; i < 3; ++i) cache.add(kFile, f.get(), i, static_cast<std::uint64_t>(i + 1), std::nullopt);
    EXPECT_EQ(cache.frames(), 3u);
    EXPECT_TRUE(cache.near(kFile, 0, 0, 0)) << "frame 0 used: frame 1 is now the oldest";
    cache.add(kOther, f.get(), 5, 9, std::nullopt);
    EXPECT_EQ(cache.frames(), 3u);
    EXPECT_TRUE(cache.near(kFile, 0, 0, 0));
    EXPECT_FALSE(cache.near(kFile, 1, 0, 0));
    EXPECT_TRUE(cache.near(kFile, 2, 0, 0));
    EXPECT_TRUE(cache.near(kOther, 5, 0, 0));
    EXPECT_LE(cache.peakBytes(), cache.capBytes());
    EXPECT_EQ(cache.bytes(), 3 * one);

    cache.setCap(one);
    EXPECT_EQ(cache.frames(), 1u);
    const auto big = pictureOf(256, 256);
    cache.add(kFile, big.get(), 7, 7, std::nullopt);
    EXPECT_FALSE(cache.near(kFile, 7, 0, 0)) << "a frame larger than the cap is not kept";
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.frames(), 0u);

    // A new composition keeps what it shows; the use order of the rest holds.
    cache.setCap(3 * one + one / 2);
    for (int i = 0; i < 3; ++i) cache.add(kFile, f.get(), i, static_cast<std::uint64_t>(i + 1), std::nullopt);
    cache.add(kOther, f.get(), 5, 9, std::nullopt);
    cache.keepOnly([](const media::FileVersion& file, double t) { return file == kFile && t >= 1; });
    EXPECT_EQ(cache.frames(), 2u);
    EXPECT_EQ(cache.bytes(), 2 * one);
    EXPECT_EQ(cache.peakBytes(), 2 * one) << "the peak starts again";
    EXPECT_FALSE(cache.near(kFile, 0, 0, 0));
    EXPECT_FALSE(cache.near(kOther, 5, 0, 0));
    EXPECT_TRUE(cache.near(kFile, 1, 0, 0)) << "frame 1 used: frame 2 is now the oldest";
    cache.add(kFile, f.get(), 3, 4, std::nullopt);
    cache.add(kFile, f.get(), 4, 5, std::nullopt);
    EXPECT_EQ(cache.frames(), 3u);
    EXPECT_FALSE(cache.near(kFile, 2, 0, 0));
    EXPECT_TRUE(cache.near(kFile, 1, 0, 0));
}

// Seeks in any order (forward inside a key-frame interval, back, across the
// cut between two clips, past the end), with or without frames kept in a
// cache, and with a cache so small that it keeps dropping frames, show what
// playing from 0 shows; a quick picture, then the exact frame at the same
// time, ends on the exact frame.
TEST(FrameCompositor, SeeksInAnyOrderShowWhatPlayingShows) {
    const auto& media = RenderMedia::get();
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(media.bars, 0, 1.6), clipOf(media.bars, 1.6, 1.4, 0.9)})});
    std::vector<int> all;
    for (int n = 0; n < 90; ++n) all.push_back(n);
    FrameCompositor player(built);
    std::vector<int> played = framesShown(player, all, true);
    // Past the end: the frame at the very end of the timeline.
    FrameCompositor past(built);
    played.push_back(framesShown(past, {200}, false).front());
    ASSERT_EQ(played[47], 47);
    ASSERT_EQ(played[48], 27) << "the second clip starts at source frame 27";

    std::vector<int> shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    // Steps forward inside an interval, back by one, across the cut and
    // back, far forward, past the end (the last frame).
    const std::vector<int> pattern = {10, 11, 12, 20, 19, 47, 48, 46, 49, 3, 80, 81, 79, 200, 0, 89, 60, 61, 30, 29};
    const std::size_t frameBytes = 64 * 112 * 2;
    for (const std::size_t cap : {std::size_t{0}, FrameCache::kDefaultCapBytes, 2 * frameBytes}) {
        SCOPED_TRACE(cap);
        for (const auto& order : {shuffled, pattern}) {
            FrameCompositor c(built);
            std::shared_ptr<FrameCache> cache;
            if (cap) {
                cache = std::make_shared<FrameCache>(cap);
                c.setFrameCache(cache);
            }
            std::vector<int> expected;
            for (int n : order) expected.push_back(played[static_cast<std::size_t>(std::min(n, 90))]);
            // Each twice: the second time from the cache, when it kept it.
            std::vector<int> twice;
            for (int n : order) twice.insert(twice.end(), {n, n});
            std::vector<int> expectedTwice;
            for (int e : expected) expectedTwice.insert(expectedTwice.end(), {e, e});
            EXPECT_EQ(framesShown(c, twice, false), expectedTwice);
            if (cache) {
                EXPECT_LE(cache->peakBytes(), cap);
            }
        }
    }

    FrameCompositor c(built);
    c.setFrameCache(std::make_shared<FrameCache>());
    media::RgbaImage img;
    for (int n : {40, 70, 5, 52, 52, 88}) {
        SCOPED_TRACE(n);
        FrameOptions quick;
        quick.seek = SeekMode::quick;
        quick.tolerance = 0.04;
        ASSERT_TRUE(c.render(n / 30.0, img, quick));
        // A real picture of the source near the time: a cached or held
        // frame within a second, or the key frame before the time.
        EXPECT_NE(media::testing::readFrameNumber(img), -1);
        EXPECT_LE(std::abs(media::testing::readFrameNumber(img) - played[static_cast<std::size_t>(n)]), 30);
        FrameOptions tolerant = quick;
        tolerant.seek = SeekMode::tolerant;
        ASSERT_TRUE(c.render(n / 30.0, img, tolerant));
        EXPECT_LE(std::abs(media::testing::readFrameNumber(img) - played[static_cast<std::size_t>(n)]), 1);
        EXPECT_LE(c.lastFrameSpread(), 0.04 + 1e-6);
        ASSERT_TRUE(c.render(n / 30.0, img));
        EXPECT_EQ(media::testing::readFrameNumber(img), played[static_cast<std::size_t>(n)]);
    }
}

// A frame far into a long GOP, reached by reading on or by a seek, leaves
// only the frames of the second before it in the cache: the ones a step or
// a drag back asks for. The frames decoded on the way to it each took a
// fresh picture, and pushed out what the cache held. (Reading on, like a
// seek, leaves the pictures nothing refers to well before the frame
// undecoded: the odd frames here.)
TEST(FrameCompositor, OnlyTheSecondBeforeAFrameLookedForIsCached) {
    brim::testing::TempDir dir;
    media::testing::MovieSpec spec;
    spec.frames = 120;
    spec.gopSize = 120;  // one key frame
    const auto path = media::testing::writeMovie(dir / "long-gop.mp4", spec);
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(path, 0, 4)})});
    const auto movie = media::FileVersion::now(path);  // as the build read it
    for (const bool readOn : {true, false}) {
        SCOPED_TRACE(readOn ? "reading on from the first frame" : "seeking from the last");
        FrameCompositor c(built);
        auto cache = std::make_shared<FrameCache>();
        c.setFrameCache(cache);
        media::RgbaImage img;
        ASSERT_TRUE(c.render(readOn ? 0.0 : 119 / 30.0, img));
        cache->clear();
        ASSERT_TRUE(c.render(100 / 30.0, img));
        EXPECT_EQ(media::testing::readFrameNumber(img), 100);
        EXPECT_TRUE(cache->near(movie, 76 / 30.0, 0.001, 0.001));
        EXPECT_TRUE(cache->near(movie, 99 / 30.0, 0.001, 0.001));
        EXPECT_FALSE(cache->near(movie, 60 / 30.0, 0.3, 0.3));
        EXPECT_FALSE(cache->near(movie, 75 / 30.0, 0.001, 0.001)) << "a picture nothing refers to, not decoded";
        EXPECT_LE(cache->frames(), 32u);
        // Stepping back within that second takes them.
        ASSERT_TRUE(c.render(90 / 30.0, img));
        EXPECT_EQ(media::testing::readFrameNumber(img), 90);
    }
}

// Without a cache, a quick picture is the nearer of the frame the reader
// holds and the key frame before the time (key frames every 15 frames),
// and the reader stays on its frame: an exact render after them reads on.
TEST(FrameCompositor, AQuickPictureIsTheNearerOfTheFrameHeldAndTheKeyFrame) {
    const auto& media = RenderMedia::get();
    FrameCompositor c(buildOf({rowOf(TrackKind::video, {clipOf(media.bars, 0, 3)})}));
    media::RgbaImage img;
    ASSERT_TRUE(c.render(44 / 30.0, img));
    ASSERT_EQ(media::testing::readFrameNumber(img), 44);
    struct Case {
        int target;
        int shown;
    };
    for (const Case& k : {Case{40, 44},    // key frame 30 lies farther
                          Case{31, 30},    // key frame 30, one frame away
                          Case{50, 44},    // reading on would reach it: the held frame at once
                          Case{58, 45},    // key frame 45 is nearer than 44
                          Case{44, 44}}) {
        FrameOptions quick;
        quick.seek = SeekMode::quick;
        quick.tolerance = 0.04;
        ASSERT_TRUE(c.render(k.target / 30.0 + 0.001, img, quick));
        EXPECT_EQ(media::testing::readFrameNumber(img), k.shown) << k.target;
    }
    ASSERT_TRUE(c.render(46 / 30.0 + 0.001, img));
    EXPECT_EQ(media::testing::readFrameNumber(img), 46);
}

// One file on the timeline twice with a piece taken out between (source
// frames 0-29 at 0 s, 60-89 at 1 s) and a single key picture: a quick
// picture in the second clip never shows the first clip's frames, which the
// reader holds, the caches keep and the key picture is. It is a frame of the
// second clip's own stretch near the time, and the exact frame follows.
TEST(FrameCompositor, AQuickPictureComesFromTheClipsOwnStretchOfItsFile) {
    const auto& media = RenderMedia::get();
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(media.oneKey, 0, 1), clipOf(media.oneKey, 1, 1, 2)})});
    struct Case {
        const char* what;
        int from;    // output frame rendered exactly first
        int target;  // output frame of the quick picture
        int lowest, highest;  // the source frames it may show
    };
    for (bool caches : {false, true}) {
        for (const Case& k : {Case{"into the second clip, the reader on the first", 27, 36, 60, 89},
                              Case{"at the second clip's first frame", 29, 30, 60, 60},
                              Case{"back into the first clip", 45, 10, 0, 29}}) {
            SCOPED_TRACE(std::string(k.what) + (caches ? ", with caches" : ""));
            FrameCompositor c(built);
            if (caches) {
                c.setFrameCache(std::make_shared<FrameCache>());
                c.setKeyFrameCache(std::make_shared<KeyFrameCache>(std::size_t{16} << 20));
            }
            media::RgbaImage img;
            ASSERT_TRUE(c.render(k.from / 30.0, img));
            FrameOptions quick;
            quick.seek = SeekMode::quick;
            quick.tolerance = 0.04;
            ASSERT_TRUE(c.render(k.target / 30.0 + 0.001, img, quick));
            const int shown = media::testing::readFrameNumber(img);
            EXPECT_GE(shown, k.lowest);
            EXPECT_LE(shown, k.highest);
            ASSERT_TRUE(c.render(k.target / 30.0 + 0.001, img));
            EXPECT_EQ(media::testing::readFrameNumber(img), k.target < 30 ? k.target : k.target + 30);
        }
    }
}

// What reaching a time costs its sources: nothing before a reader is open
// (not known) or where a reader stands, reading on from the frame held, or
// decoding from the key frame before the time (key frames every half
// second; one at the start only in the one-key file; the file's index
// places a key frame up to two frames early, where its decoding begins).
// The dearest layer counts.
TEST(FrameCompositor, TheDecodeSpanOfATimeIsReadingOnOrFromItsKeyFrame) {
    const auto& media = RenderMedia::get();
    FrameCompositor c(buildOf({rowOf(TrackKind::video, {clipOf(media.bars, 0, 3)}),
                               rowOf(TrackKind::video, {clipOf(media.oneKey, 0, 3)})}));
    EXPECT_EQ(c.decodeSpan(1.2), 0) << "no reader yet";
    media::RgbaImage img;
    ASSERT_TRUE(c.render(6 / 30.0, img));
    const double early = 2 / 30.0 + 1e-3;  // where the index may place a key frame
    struct Case {
        int frame;
        double span;   // seconds
        double slack;  // from a key frame: up to two frames more
    };
    for (const Case& k : {Case{6, 0, 0}, Case{9, 0.1, 0}, Case{36, 36 / 30.0 - 0.2, 0}, Case{3, 0.1, early},
                          Case{75, 2.3, 0}}) {
        const double span = c.decodeSpan(k.frame / 30.0);
        EXPECT_GE(span, k.span - 1e-3) << k.frame;
        EXPECT_LE(span, k.span + k.slack + 1e-3) << k.frame;
    }
    // The bars alone: past a key frame, from that key frame.
    FrameCompositor bars(buildOf({rowOf(TrackKind::video, {clipOf(media.bars, 0, 3)})}));
    ASSERT_TRUE(bars.render(6 / 30.0, img));
    EXPECT_GE(bars.decodeSpan(36 / 30.0), 0.2 - 1e-3) << "from key frame 30";
    EXPECT_LE(bars.decodeSpan(36 / 30.0), 0.2 + early) << "from key frame 30";
    EXPECT_NEAR(bars.decodeSpan(12 / 30.0), 0.2, 1e-3) << "reading on from frame 6";
}

// Reading on far ahead passes over the pictures nothing refers to (here
// B-frames in one long key-frame interval) and still lands on the frame on
// screen, forward by one frame, a few or most of the file, exactly or
// within a tolerance, with or without a cache.
TEST(FrameCompositor, ReadingOnFarAheadLandsOnTheFrameOnScreen) {
    const auto& media = RenderMedia::get();
    media::testing::CodedMovieSpec spec;
    spec.width = 64;
    spec.height = 112;
    spec.options = {{"x264-params", "keyint=90:min-keyint=90:bframes=3:b-adapt=0:scenecut=0"}, {"preset", "veryfast"}};
    const auto file = media::testing::writeCodedMovie(media.dir() / "b-frames.mp4", spec);
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(file, 0, 3)})});
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "with a cache" : "without");
        FrameCompositor c(built);
        if (cached) c.setFrameCache(std::make_shared<FrameCache>());
        media::RgbaImage img;
        for (int n : {2, 3, 9, 40, 41, 88}) {
            ASSERT_TRUE(c.render(n / 30.0 + 0.001, img));
            EXPECT_EQ(media::testing::readFrameNumber(img), n);
        }
        FrameCompositor tolerant(built);
        ASSERT_TRUE(tolerant.render(0.1, img));
        FrameOptions near;
        near.seek = SeekMode::tolerant;
        near.tolerance = 0.04;
        ASSERT_TRUE(tolerant.render(60 / 30.0, img, near));
        EXPECT_LE(std::abs(media::testing::readFrameNumber(img) - 60), 1);
    }
}

// A render given up by its interrupt leaves the picture alone and the
// compositor fit for the next render.
TEST(FrameCompositor, AnInterruptedRenderLeavesThePictureAndRendersOnAfterwards) {
    const auto& media = RenderMedia::get();
    FrameCompositor c(buildOf({rowOf(TrackKind::video, {clipOf(media.bars, 0, 3)})}));
    media::RgbaImage img;
    ASSERT_TRUE(c.render(0.5, img));
    ASSERT_EQ(media::testing::readFrameNumber(img), 15);
    FrameOptions stop;
    stop.interrupt = [] { return true; };
    EXPECT_FALSE(c.render(2.4, img, stop));
    EXPECT_EQ(media::testing::readFrameNumber(img), 15);
    ASSERT_TRUE(c.render(2.4, img));
    EXPECT_EQ(media::testing::readFrameNumber(img), 72);
    ASSERT_TRUE(c.render(0.8, img));
    EXPECT_EQ(media::testing::readFrameNumber(img), 24);
}

}  // namespace
}  // namespace brim::composition
