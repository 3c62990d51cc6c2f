// The cache of small key pictures alone (its cap, the size it keeps, a
// picture of a composition replaced meanwhile refused), the warm-up that
// fills it outward from a time, and quick pictures taken from it.
#include "RenderSupport.h"

#include "composition/FrameCompositor.h"
#include "composition/KeyFrameCache.h"
#include "composition/KeyFrameWarmUp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace brim::composition {
namespace {

using namespace testing;
using models::TrackKind;

const media::FileVersion kFile{"/movies/a.mp4", media::FileIdentity{1, 2, 3, 4, 5}};
const media::FileVersion kOther{"/movies/b.mp4", media::FileIdentity{1, 6, 3, 4, 5}};

TEST(KeyFrameCache, KeepsSmallCopiesUnderItsCapAndRefusesPicturesOfAReplacedComposition) {
    struct Size {
        int width, height, keptWidth, keptHeight;
    };
    for (const Size& c : {Size{1920, 1080, 960, 540}, Size{1080, 1920, 540, 960}, Size{3840, 2160, 960, 540},
                          Size{640, 360, 640, 360}, Size{961, 1, 960, 1}}) {
        const auto [w, h] = KeyFrameCache::keptSize(c.width, c.height);
        EXPECT_EQ(w, c.keptWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.keptHeight) << c.width << "x" << c.height;
    }

    KeyFrameCache sizes;
    const auto big = pictureOf(1920, 1080);
    ASSERT_GT(sizes.add(kFile, big.get(), 2.0, 7, sizes.generation()), 0u);
    const auto hit = sizes.near(kFile, 2.4, 1, 1);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->frame->width, 960);
    EXPECT_EQ(hit->frame->height, 540);
    EXPECT_EQ(hit->frame->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(hit->serial, 7u);
    EXPECT_EQ(hit->time, 2.0);
    EXPECT_LT(sizes.bytes(), 1920u * 1080 / 2) << "a quarter of the pixels";

    // A cap of three and a half small pictures: the least recently used go.
    const auto small = pictureOf(320, 180);
    KeyFrameCache probe;
    const std::size_t one = probe.add(kFile, small.get(), 0, 1, probe.generation());
    ASSERT_GT(one, 0u);
    KeyFrameCache cache(3 * one + one / 2);
    for (int i = 0; i < 3; ++i) cache.add(kFile, small.get(), i, static_cast<std::uint64_t>(i + 1), cache.generation());
    EXPECT_EQ(cache.pictures(), 3u);
    EXPECT_EQ(cache.touch(kFile, 0, 0, 0), one) << "picture 0 used: picture 1 is now the oldest";
    cache.add(kOther, small.get(), 5, 9, cache.generation());
    EXPECT_EQ(cache.pictures(), 3u);
    EXPECT_TRUE(cache.near(kFile, 0, 0, 0));
    EXPECT_FALSE(cache.near(kFile, 1, 0, 0));
    EXPECT_TRUE(cache.near(kOther, 5, 0, 0));
    EXPECT_EQ(cache.near(kFile, 1.4, 1, 1)->time, 2.0) << "the nearest within the window";
    EXPECT_LE(cache.peakBytes(), cache.capBytes());
    EXPECT_EQ(cache.bytes(), 3 * one);

    // Cleared (a new composition): a picture decoded before is refused.
    const std::uint64_t before = cache.generation();
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.add(kFile, small.get(), 3, 4, before), 0u);
    EXPECT_EQ(cache.pictures(), 0u);
    EXPECT_GT(cache.add(kFile, small.get(), 3, 4, cache.generation()), 0u);
    KeyFrameCache none(0);
    EXPECT_EQ(none.add(kFile, small.get(), 0, 1, none.generation()), 0u) << "a cap of 0 keeps nothing";
}

// Bars with a key frame every 15 frames (0.5 s), 3 s long: key pictures at
// 0, 0.5, … 2.5.
TEST(KeyFrameWarmUp, DecodesTheKeyPicturesOutwardFromTheTimeWithinItsBudget) {
    const auto& media = RenderMedia::get();
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(media.bars, 0, 3)})});
    const auto bars = media::FileVersion::now(media.bars);  // as the build read it
    auto cache = std::make_shared<KeyFrameCache>();
    KeyFrameWarmUp warmUp(built, cache);
    warmUp.restart(1.2);
    // 1.2, 1.7, 0.7, 2.2, 0.2, 2.7 on the timeline: their key frames.
    const std::vector<double> order = {1.0, 1.5, 0.5, 2.0, 0.0, 2.5};
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        ASSERT_TRUE(warmUp.step());
        EXPECT_EQ(cache->pictures(), i + 1);
        EXPECT_TRUE(cache->near(bars, order[i], 0, 0.001));
        if (i + 1 < order.size()) {
            EXPECT_FALSE(cache->near(bars, order[i + 1], 0, 0.001));
        }
    }
    EXPECT_FALSE(warmUp.step()) << "the whole timeline is covered";
    EXPECT_EQ(warmUp.decoded(), 6);
    // A second round, or another warm-up on the same cache, decodes nothing.
    warmUp.restart(0);
    EXPECT_FALSE(warmUp.step());
    KeyFrameWarmUp again(built, cache);
    again.restart(2.9);
    EXPECT_FALSE(again.step());
    EXPECT_EQ(again.decoded(), 0);

    // A cap of three and a half pictures: the round stops once it covers
    // three quarters of it (three pictures) and never pushes out its own.
    const std::size_t one = cache->bytes() / 6;
    auto small = std::make_shared<KeyFrameCache>(3 * one + one / 2);
    KeyFrameWarmUp bounded(built, small);
    bounded.restart(2.9);
    int steps = 0;
    while (bounded.step()) ++steps;
    EXPECT_EQ(steps, 3);
    for (double key : {2.5, 2.0, 1.5}) {
        EXPECT_TRUE(small->near(bars, key, 0, 0.001)) << key;
    }
    EXPECT_LE(small->peakBytes(), small->capBytes());

    EXPECT_TRUE(KeyFrameWarmUp::movieSourcesAt(*built, 3.5).empty()) << "past the end";
}

// A compositor whose key-frame cache was warmed: a quick picture is a real
// key frame of the source within a second of the target (the nearest), and
// the exact render that follows at the same time shows the exact frame.
TEST(KeyFrameWarmUp, QuickPicturesComeFromTheKeyPicturesAndTheExactFrameFollows) {
    const auto& media = RenderMedia::get();
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(media.bars, 0, 3)})});
    auto cache = std::make_shared<KeyFrameCache>();
    KeyFrameWarmUp warmUp(built, cache);
    warmUp.restart(0);
    while (warmUp.step()) {
    }
    ASSERT_EQ(cache->pictures(), 6u);

    FrameCompositor c(built);
    c.setKeyFrameCache(cache);
    media::RgbaImage img;
    struct Case {
        int target, key;
    };
    for (const Case& k : {Case{40, 45}, Case{31, 30}, Case{89, 90 - 15}, Case{8, 15}, Case{3, 0}, Case{46, 45},
                          Case{20, 15}}) {
        SCOPED_TRACE(k.target);
        FrameOptions quick;
        quick.seek = SeekMode::quick;
        quick.tolerance = 0.04;
        const double t = k.target / 30.0 + 0.001;
        ASSERT_TRUE(c.render(t, img, quick));
        const int shown = media::testing::readFrameNumber(img);
        EXPECT_EQ(shown, k.key);
        EXPECT_EQ(shown % 15, 0) << "a key frame";
        EXPECT_LE(std::abs(shown - k.target), 30) << "within a second";
        ASSERT_TRUE(c.render(t, img));
        EXPECT_EQ(media::testing::readFrameNumber(img), k.target) << "the exact frame replaces it";
    }
    EXPECT_EQ(cache->pictures(), 6u);
}

}  // namespace
}  // namespace brim::composition
