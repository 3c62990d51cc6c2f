// The icon table: every symbol name the views use resolves to a glyph that
// draws; pixmaps are cached by symbol, size, colour and ratio; an unknown
// name draws a visible placeholder.
#include "views/Icons.h"

#include <QImage>
#include <gtest/gtest.h>

namespace brim::views {
namespace {

// Every system symbol name the panels, rows, sheets and the timeline name.
const char* const usedSymbols[] = {
    "house", "arrow.uturn.backward", "arrow.uturn.forward", "slider.horizontal.3", "textformat", "text.bubble",
    "camera.filters", "photo.badge.plus", "square.and.arrow.up", "captions.bubble.fill", "captions.bubble",
    "checkmark.circle.fill", "exclamationmark.triangle.fill", "plus", "folder", "film", "film.stack",
    "plus.square.on.square", "pencil", "trash", "waveform", "photo", "link", "scissors", "wand.and.stars",
    "diamond.fill", "eye.fill", "eye.slash.fill", "lock.fill", "lock.open", "arrow.left.arrow.right.square",
    "arrow.left.arrow.right.square.fill", "dial.medium", "line.3.horizontal", "speaker.fill", "speaker.wave.2.fill",
    "speaker.wave.3.fill", "speaker.slash", "speaker.slash.fill", "plus.magnifyingglass", "minus.magnifyingglass",
    "play.fill", "pause.fill", "backward.frame.fill", "forward.frame.fill", "arrow.up.left.and.arrow.down.right",
    "arrow.down.right.and.arrow.up.left", "arrow.clockwise", "person.fill", "person.crop.circle.fill", "heart.fill",
    "ellipsis.bubble.fill", "message.fill", "bookmark.fill", "arrowshape.turn.up.right.fill", "paperplane.fill",
    "hand.thumbsup.fill", "hand.thumbsdown.fill", "music.note", "ellipsis", "camera", "magnifyingglass", "checkmark",
    "chevron.down", "chevron.right", "smallcircle.filled.circle", "arrow.up.arrow.down",
    "square.and.arrow.down.on.square", "plus.circle", "plus.circle.fill", "play.circle.fill",
    "magnifyingglass.circle.fill", "text.alignleft", "text.aligncenter", "text.alignright", "doc", "doc.text",
    "desktopcomputer", "arrow.down.circle", "internaldrive", "arrow.up",
};

// This counts nearly opaque pixels whose red and blue channels are each within 8 of the colour
// asked; green is not compared. The pixmap is turned into ARGB32 first so that pixelColor reads
// plain, unpremultiplied values.
int inkedPixels(const QPixmap& pixmap, const QColor& color) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) < 8 && std::abs(c.blue() - color.blue()) < 8) ++count;
        }
    return count;
}

// For each name, the symbol must be known, give a non-null 48 px pixmap, and ink more than 10
// pixels in the colour asked. SCOPED_TRACE puts the failing name in every message.
TEST(Icons, EverySymbolTheViewsUseResolvesAndDraws) {
    const QColor red(230, 40, 40);
    for (const char* name : usedSymbols) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Icons::hasSymbol(QString::fromLatin1(name)));
        const QPixmap p = Icons::pixmap(QString::fromLatin1(name), 48, red);
        ASSERT_FALSE(p.isNull());
        EXPECT_GT(inkedPixels(p, red), 10);
    }
    // The table holds exactly these names: none mapped twice, none left over.
    EXPECT_EQ(Icons::symbols().size(), static_cast<qsizetype>(std::size(usedSymbols)));
}

// An equal cacheKey means the very same cached pixmap came back. Changing the size, one colour
// channel, the alpha or the device ratio each gives a different key.
TEST(Icons, PixmapsAreCachedBySymbolSizeColourAndRatio) {
    const QPixmap first = Icons::pixmap("trash", 16, QColor(200, 190, 170));
    EXPECT_EQ(Icons::pixmap("trash", 16, QColor(200, 190, 170)).cacheKey(), first.cacheKey());
    EXPECT_NE(Icons::pixmap("trash", 17, QColor(200, 190, 170)).cacheKey(), first.cacheKey());
    EXPECT_NE(Icons::pixmap("trash", 16, QColor(200, 190, 171)).cacheKey(), first.cacheKey());
    EXPECT_NE(Icons::pixmap("trash", 16, QColor(200, 190, 170, 100)).cacheKey(), first.cacheKey());
    // At a ratio of 2 the pixmap has 32×32 device pixels and records the ratio, so it still draws
    // 16 logical pixels wide.
    const QPixmap sharp = Icons::pixmap("trash", 16, QColor(200, 190, 170), 2.0);
    EXPECT_NE(sharp.cacheKey(), first.cacheKey());
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}

// An unknown name still gives a pixmap of the size asked, inked in the colour asked, while
// hasSymbol stays false for it.
TEST(Icons, AnUnknownNameDrawsAPlaceholderInTheColourAsked) {
    const QColor cream(245, 234, 216);
    const QPixmap p = Icons::pixmap("no.such.symbol", 20, cream);
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.size(), QSize(20, 20));
    EXPECT_GT(inkedPixels(p, cream), 20);
    EXPECT_FALSE(Icons::hasSymbol("no.such.symbol"));
    // A size of 0 gives a null pixmap, even for a known symbol.
    EXPECT_TRUE(Icons::pixmap("house", 0, cream).isNull());
}

}  // namespace
}  // namespace brim::views
