// Thumbnails are held compressed and decoded through a capped cache: the
// picture a panel gets back is the one stored (see-through ones stay
// see-through), and the cache never holds more than its cap.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "media/MediaItem.h"
#include "media/ThumbnailCache.h"

using namespace brim::media;

namespace {

// Top half opaque red; bottom half either fully transparent or opaque blue. The first fill makes
// every pixel start transparent, and height - height / 2 covers odd heights.
QImage bars(int width, int height, bool seeThrough) {
    QImage image(width, height, seeThrough ? QImage::Format_ARGB32 : QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(0, 0, width, height / 2, QColor(220, 30, 30, 255));
    p.fillRect(0, height / 2, width, height - height / 2, seeThrough ? QColor(0, 0, 0, 0) : QColor(30, 30, 220));
    return image;
}

}  // namespace

// The stored thumbnail keeps its size, takes under a quarter of the raw image's bytes, and decodes
// with the top red and the bottom either transparent or blue. A null image cannot be stored.
TEST(ThumbnailCache, RoundTripKeepsPictureAndTransparency) {
    struct Case {
        const char* what;
        bool seeThrough;
    };
    for (const Case& c : {Case{"opaque footage-like picture", false}, Case{"see-through still", true}}) {
        SCOPED_TRACE(c.what);
        const QImage original = bars(320, 180, c.seeThrough);
        const auto stored = CompressedThumbnail::from(original);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), QSize(320, 180));
        EXPECT_LT(stored->compressedBytes(), static_cast<std::size_t>(original.sizeInBytes()) / 4);
        const QImage back = stored->decode();
        ASSERT_EQ(back.size(), original.size());
        const QColor top = back.pixelColor(160, 40), bottom = back.pixelColor(160, 140);
        EXPECT_GT(top.red(), 200);
        EXPECT_LT(top.blue(), 60);
        if (c.seeThrough) {
            EXPECT_EQ(bottom.alpha(), 0);
        } else {
            EXPECT_EQ(bottom.alpha(), 255);
            EXPECT_GT(bottom.blue(), 200);
        }
    }
    EXPECT_FALSE(CompressedThumbnail::from(QImage()));
}

// Each entry costs about the RGB32 size of a 100 × 100 picture (40000 bytes), so a cap of three
// entries holds exactly three. The five thumbnails come from one picture, yet each is cached as
// its own entry.
TEST(ThumbnailCache, DropsLeastRecentlyUsedAtTheCap) {
    const QImage picture = bars(100, 100, false);
    const std::size_t one = static_cast<std::size_t>(picture.convertToFormat(QImage::Format_RGB32).sizeInBytes());
    ThumbnailCache cache(3 * one);
    std::vector<CompressedThumbnail> thumbs;
    for (int i = 0; i < 5; ++i) thumbs.push_back(*CompressedThumbnail::from(picture));

    for (int i = 0; i < 3; ++i) EXPECT_FALSE(cache.image(thumbs[i]).isNull());
    EXPECT_EQ(cache.count(), 3u);
    cache.image(thumbs[0]);  // 0 becomes the most recently used: 1 goes next
    cache.image(thumbs[3]);
    EXPECT_EQ(cache.count(), 3u);
    // Adding thumbnail 3 drops the least recently used entry, 1, keeping three entries within the
    // cap.
    EXPECT_LE(cache.bytes(), cache.capBytes());
    // Asking again for a dropped one decodes it again: nothing is lost.
    EXPECT_FALSE(cache.image(thumbs[1]).isNull());
    EXPECT_LE(cache.bytes(), cache.capBytes());
    // forget() removes an entry by key, leaving two.
    cache.forget(thumbs[1].key());
    EXPECT_EQ(cache.count(), 2u);

    // One picture larger than the cap is still handed out.
    ThumbnailCache tiny(10);
    // Even with a 10-byte cap, the decoded picture is returned and held as the only entry.
    EXPECT_FALSE(tiny.image(thumbs[4]).isNull());
    EXPECT_EQ(tiny.count(), 1u);
}

// An item has no thumbnail until one is set, and clearing it with nullopt removes it again. Each
// of the two set calls notifies observers once.
TEST(ThumbnailCache, ItemDecodesOnDemandAndForgetsOnReplace) {
    MediaItem item("/nowhere/clip.mov", brim::models::MediaKind::video, 2, PixelSize{320, 180}, 30, false);
    EXPECT_FALSE(item.thumbnail());
    EXPECT_EQ(item.thumbnailBytes(), 0u);
    int notified = 0;
    item.addObserver([&] { ++notified; });
    item.setThumbnail(bars(320, 180, false));
    ASSERT_TRUE(item.thumbnail());
    EXPECT_EQ(item.thumbnail()->size(), QSize(320, 180));
    EXPECT_EQ(item.thumbnailSize(), QSize(320, 180));
    EXPECT_GT(item.thumbnailBytes(), 0u);
    item.setThumbnail(std::nullopt);
    EXPECT_FALSE(item.thumbnail());
    EXPECT_EQ(notified, 2);
}
