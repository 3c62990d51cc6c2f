// The cover picture: the title block's geometry at any drawn size, its
// plates and corners, the frame's cover fill, clipping, rotation and the
// picture's size.
#include "render/ThumbnailPicture.h"

#include "render/AppFont.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace brim::render {
namespace {

using models::ThumbnailSpec;
using models::ThumbTextStyle;

ThumbnailSpec titled(const std::string& text, ThumbTextStyle style) {
    ThumbnailSpec spec;
    spec.text = text;
    spec.textStyle = style;
    spec.fontName = "Helvetica-Bold";
    spec.color = {0, 0, 1, 1};  // blue plates (colorBg) or text (none, lightBg)
    return spec;
}

// The bundled fonts, as the application draws with them.
struct ThumbnailTitleTest : ::testing::Test {
    static void SetUpTestSuite() { AppFont::registerBundled(); }
};
using ThumbnailPictureTest = ThumbnailTitleTest;

bool isBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }
bool isBlack(QRgb p) { return qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8; }

// Where a line's box sits in the picture: the block is centred on the
// design's position, unturned.
QRectF boxInPicture(const ThumbnailTitleLayout& layout, std::size_t line, QPointF centre) {
    return layout.lines.at(line).box.translated(centre - QPointF(layout.size.width() / 2, layout.size.height() / 2));
}

TEST_F(ThumbnailTitleTest, TheTitleScalesAsOnePieceWithTheDrawnWidth) {
    const ThumbnailSpec spec = titled("YOUR\nTITLE", ThumbTextStyle::colorBg);
    const ThumbnailTitleLayout full = layoutThumbnailTitle(spec, 1080, 1080);
    const ThumbnailTitleLayout quarter = layoutThumbnailTitle(spec, 1080, 270);
    EXPECT_DOUBLE_EQ(full.s, 130);
    EXPECT_DOUBLE_EQ(quarter.s, 32.5);
    EXPECT_DOUBLE_EQ(quarter.sidePadding, full.sidePadding / 4);
    EXPECT_DOUBLE_EQ(quarter.bottomPadding, full.bottomPadding / 4);
    EXPECT_DOUBLE_EQ(quarter.sidePadding, 0.3 * 32.5);
    EXPECT_DOUBLE_EQ(quarter.bottomPadding, 0.06 * 32.5);
    EXPECT_GE(quarter.topPadding, 0.06 * 32.5);
    // Font metrics come from a font at a whole pixel size: a quarter within
    // a couple of per cent.
    EXPECT_NEAR(quarter.topPadding, full.topPadding / 4, full.topPadding / 4 * 0.03);
    EXPECT_NEAR(quarter.size.width(), full.size.width() / 4, full.size.width() / 4 * 0.03);
    EXPECT_NEAR(quarter.size.height(), full.size.height() / 4, full.size.height() / 4 * 0.03);
    EXPECT_DOUBLE_EQ(quarter.lines[0].topRadius, full.lines[0].topRadius / 4);
    EXPECT_DOUBLE_EQ(quarter.lines[1].bottomRadius, 0.16 * 32.5);
    // scale multiplies the size as fontSize does.
    ThumbnailSpec doubled = spec;
    doubled.scale = 2;
    EXPECT_DOUBLE_EQ(layoutThumbnailTitle(doubled, 1080, 270).s, 65);
}

TEST_F(ThumbnailTitleTest, LinesStackWithRoundedOuterCornersOnly) {
    struct Case {
        std::string text;
        std::vector<QString> drawn;
    };
    const std::vector<Case> cases{
        {"TITLE", {"TITLE"}},
        {"A\n\nB", {"A", " ", "B"}},
        {"", {" "}},
        {"ONE\nTWO\nTHREE", {"ONE", "TWO", "THREE"}},
        {"A\r\nB", {"A\r", "B"}},  // only "\n" breaks a line
    };
    for (const Case& c : cases) {
        const ThumbnailTitleLayout layout = layoutThumbnailTitle(titled(c.text, ThumbTextStyle::colorBg), 1080, 1080);
        ASSERT_EQ(layout.lines.size(), c.drawn.size()) << c.text;
        const double r = 0.16 * layout.s;
        for (std::size_t i = 0; i < layout.lines.size(); ++i) {
            const ThumbnailTitleLine& line = layout.lines[i];
            EXPECT_EQ(line.text, c.drawn[i]) << c.text;
            EXPECT_DOUBLE_EQ(line.topRadius, i == 0 ? r : 0) << c.text << " line " << i;
            EXPECT_DOUBLE_EQ(line.bottomRadius, i + 1 == layout.lines.size() ? r : 0) << c.text << " line " << i;
            // Centred on each other, each overlapping the one above by 0.02 s.
            EXPECT_NEAR(line.box.center().x(), layout.size.width() / 2, 1e-9);
            if (i > 0) {
                EXPECT_NEAR(layout.lines[i - 1].box.bottom() - line.box.top(), 0.02 * layout.s, 1e-9);
            }
        }
        EXPECT_NEAR(layout.size.height(), layout.lines.back().box.bottom(), 1e-9);
    }
    // An empty line keeps a whole line's height.
    const auto blank = layoutThumbnailTitle(titled("A\n\nB", ThumbTextStyle::colorBg), 1080, 1080);
    EXPECT_DOUBLE_EQ(blank.lines[1].box.height(), blank.lines[0].box.height());
}

TEST_F(ThumbnailTitleTest, NothingIsLaidOutForASizeThatCannotBeDrawn) {
    for (const double size : {0.0, -10.0, std::nan(""), double(INFINITY), 1e9}) {
        ThumbnailSpec spec = titled("X", ThumbTextStyle::colorBg);
        spec.fontSize = size;
        EXPECT_TRUE(layoutThumbnailTitle(spec, 1080, 1080).empty()) << size;
    }
    EXPECT_TRUE(layoutThumbnailTitle(titled("X", ThumbTextStyle::colorBg), 0, 270).empty());
}

TEST_F(ThumbnailPictureTest, PlatesJoinIntoOneBlockWithRoundedOuterCorners) {
    const QSize canvas(1080, 1920);
    const QPointF centre(540, 960);
    for (const std::string text : {"TITLE", "A\n\nB"}) {
        const ThumbnailSpec spec = titled(text, ThumbTextStyle::colorBg);
        const QImage picture = renderThumbnail(std::nullopt, spec, canvas);
        const auto layout = layoutThumbnailTitle(spec, 1080, 1080);
        const QRectF first = boxInPicture(layout, 0, centre);
        const QRectF last = boxInPicture(layout, layout.lines.size() - 1, centre);
        // The outer corners are cut round; just inside the edges is plate.
        const auto at = [&](QPointF p) { return picture.pixel(p.toPoint()); };
        EXPECT_TRUE(isBlack(at(first.topLeft() + QPointF(2, 2)))) << text;
        EXPECT_TRUE(isBlack(at(last.bottomRight() + QPointF(-3, -3)))) << text;
        EXPECT_TRUE(isBlue(at(QPointF(first.center().x(), first.top() + 2)))) << text;
        EXPECT_TRUE(isBlue(at(QPointF(first.left() + 2, first.center().y())))) << text;
        if (layout.lines.size() == 3) {
            // The blank middle line is a square-cornered plate joining the
            // others.
            const QRectF middle = boxInPicture(layout, 1, centre);
            EXPECT_TRUE(isBlue(at(middle.topLeft() + QPointF(2, 2))));
            EXPECT_TRUE(isBlue(at(middle.bottomRight() + QPointF(-3, -3))));
            EXPECT_TRUE(isBlue(at(QPointF(middle.center().x(), middle.top()))));
            EXPECT_TRUE(isBlue(at(QPointF(middle.center().x(), middle.bottom() - 1))));
        } else {
            EXPECT_TRUE(isBlack(at(first.topRight() + QPointF(-3, 2))));
            EXPECT_TRUE(isBlack(at(first.bottomLeft() + QPointF(2, -3))));
        }
    }
}

TEST_F(ThumbnailPictureTest, AnEmptyTitleLeavesASmallPlateOrNothing) {
    const QSize canvas(1080, 1080);
    const auto bluePixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) n += isBlue(image.pixel(x, y));
        return n;
    };
    const QImage plate = renderThumbnail(std::nullopt, titled("", ThumbTextStyle::colorBg), canvas);
    EXPECT_GT(bluePixels(plate), 100);
    const auto layout = layoutThumbnailTitle(titled("", ThumbTextStyle::colorBg), 1080, 1080);
    const QRectF box = boxInPicture(layout, 0, {540, 540});
    EXPECT_TRUE(isBlack(plate.pixel((box.topLeft() + QPointF(2, 2)).toPoint())));
    EXPECT_TRUE(isBlack(plate.pixel((box.bottomLeft() + QPointF(2, -3)).toPoint())));
    // White plate: there is a plate, in white.
    const QImage white = renderThumbnail(std::nullopt, titled("", ThumbTextStyle::lightBg), canvas);
    EXPECT_EQ(white.pixel(540, 540), qRgb(255, 255, 255));
    // No background: a space casts no shadow and shows nothing.
    const QImage none = renderThumbnail(std::nullopt, titled("", ThumbTextStyle::none), canvas);
    for (int y = 0; y < none.height(); y += 3)
        for (int x = 0; x < none.width(); x += 3) ASSERT_TRUE(isBlack(none.pixel(x, y))) << x << "," << y;
}

TEST_F(ThumbnailPictureTest, TheNoBackgroundStyleCastsASoftShadowBelowTheText) {
    QImage grey(90, 160, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    ThumbnailSpec spec = titled("HHH", ThumbTextStyle::none);
    spec.color = {1, 1, 1, 1};
    const QImage picture = renderThumbnail(grey, spec, QSize(1080, 1920));
    int darker = 0, white = 0;
    for (int y = 700; y < 1220; ++y)
        for (int x = 200; x < 880; ++x) {
            const int v = qGray(picture.pixel(x, y));
            darker += v < 110;
            white += v > 250;
        }
    EXPECT_GT(white, 1000);  // the text
    EXPECT_GT(darker, 200);  // its shadow
    // A plate style has none.
    spec.textStyle = ThumbTextStyle::lightBg;
    const QImage plated = renderThumbnail(grey, spec, QSize(1080, 1920));
    darker = 0;
    for (int y = 0; y < plated.height(); y += 2)
        for (int x = 0; x < plated.width(); x += 2) darker += qGray(plated.pixel(x, y)) < 110 && !isBlue(plated.pixel(x, y));
    EXPECT_LT(darker, 50);  // only the white text's antialiased edges, no shadow band
}

TEST_F(ThumbnailPictureTest, ThePictureHasTheCanvasSizeAndTheFrameCoversIt) {
    // Left third green, middle third white, right third red: a frame twice
    // as wide as tall covers a tall canvas with its middle only.
    QImage wide(300, 150, QImage::Format_RGB32);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 150; ++y) wide.setPixel(x, y, x < 100 ? qRgb(0, 255, 0) : x < 200 ? qRgb(255, 255, 255) : qRgb(255, 0, 0));
    ThumbnailSpec blank = titled("", ThumbTextStyle::none);
    const QImage tall = renderThumbnail(wide, blank, QSize(1080, 1920));
    EXPECT_EQ(tall.size(), QSize(1080, 1920));
    for (const QPoint p : {QPoint(0, 0), QPoint(1079, 0), QPoint(0, 1919), QPoint(1079, 1919), QPoint(540, 960)})
        EXPECT_EQ(tall.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();

    // A 16:9 picture is 1920 × 1080 whatever the frame's size; a tall frame
    // fills the width and loses its top and bottom.
    QImage portrait(90, 160, QImage::Format_RGB32);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 90; ++x) portrait.setPixel(x, y, y < 40 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    const QImage landscape = renderThumbnail(portrait, blank, QSize(1920, 1080));
    EXPECT_EQ(landscape.size(), QSize(1920, 1080));
    EXPECT_EQ(landscape.pixel(0, 0), qRgb(0, 0, 255));  // the red top quarter is cropped away
    EXPECT_EQ(landscape.pixel(1919, 1079), qRgb(0, 0, 255));

    // No frame: the title on black.
    const ThumbnailSpec title = titled("TITLE", ThumbTextStyle::colorBg);
    const QImage onBlack = renderThumbnail(std::nullopt, title, QSize(1080, 1080));
    const auto layout = layoutThumbnailTitle(title, 1080, 1080);
    EXPECT_TRUE(isBlack(onBlack.pixel(5, 5)));
    EXPECT_TRUE(isBlack(onBlack.pixel(1074, 1074)));
    EXPECT_TRUE(isBlue(onBlack.pixel(static_cast<int>(540 - layout.size.width() / 2 + layout.sidePadding / 2), 540)));

    EXPECT_TRUE(renderThumbnail(std::nullopt, blank, QSize(0, 100)).isNull());
    EXPECT_TRUE(renderThumbnail(std::nullopt, blank, QSize(100000, 100)).isNull());
}

TEST_F(ThumbnailPictureTest, ATitleOnTheLeftEdgeLosesItsLeftHalf) {
    ThumbnailSpec spec = titled("WIDE TITLE", ThumbTextStyle::colorBg);
    spec.positionX = 0;
    const QImage picture = renderThumbnail(std::nullopt, spec, QSize(1080, 1920));
    const auto layout = layoutThumbnailTitle(spec, 1080, 1080);
    const int half = static_cast<int>(layout.size.width() / 2);
    // Plate from the very edge up to half the block's width, black after.
    EXPECT_TRUE(isBlue(picture.pixel(0, 960 - static_cast<int>(layout.size.height() / 2) + 3)));
    EXPECT_TRUE(isBlue(picture.pixel(half - 20, 960 - static_cast<int>(layout.size.height() / 2) + 3)));
    EXPECT_TRUE(isBlack(picture.pixel(half + 4, 960)));
}

TEST_F(ThumbnailPictureTest, ATurnedBlockKeepsItsCentreOnItsPoint) {
    ThumbnailSpec spec = titled("YOUR\nTITLE", ThumbTextStyle::colorBg);
    spec.color = {0, 0, 1, 1};
    spec.positionX = 0.4;
    spec.positionY = 0.6;
    spec.rotation = 45;
    const QImage picture = renderThumbnail(std::nullopt, spec, QSize(1080, 1920));
    // The plate with the (white) text: everything not black.
    double sx = 0, sy = 0, n = 0;
    int top = picture.height(), bottom = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!isBlack(picture.pixel(x, y))) {
                sx += x, sy += y, ++n;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GT(n, 1000);
    EXPECT_NEAR(sx / n, 0.4 * 1080, 3);
    EXPECT_NEAR(sy / n, 0.6 * 1920, 3);
    // Turned, the block reaches higher than it would upright (its corners
    // swing out along the diagonal).
    const auto layout = layoutThumbnailTitle(spec, 1080, 1080);
    const double turnedHeight = (layout.size.width() + layout.size.height()) * std::sqrt(0.5);
    EXPECT_NEAR(bottom - top, turnedHeight, turnedHeight * 0.08);
}

TEST_F(ThumbnailPictureTest, ThePreviewDrawsTheSameTitleAtItsOwnWidth) {
    // A quarter-size preview draws the title where the full picture does, a
    // quarter the size: its plate covers the same fractions of the canvas.
    const ThumbnailSpec spec = titled("YOUR\nTITLE", ThumbTextStyle::colorBg);
    const QImage full = renderThumbnail(std::nullopt, spec, QSize(1080, 1920));
    QImage small(270, 480, QImage::Format_RGB32);
    small.fill(Qt::black);
    {
        QPainter p(&small);
        drawThumbnailPicture(p, std::nullopt, spec, 1080, QRectF(0, 0, 270, 480));
    }
    const auto extent = [](const QImage& image) {
        int left = image.width(), right = 0;
        const int y = image.height() / 2 - image.height() / 40;
        for (int x = 0; x < image.width(); ++x)
            if (isBlue(image.pixel(x, y))) left = std::min(left, x), right = std::max(right, x);
        return std::pair{left, right};
    };
    const auto [fl, fr] = extent(full);
    const auto [sl, sr] = extent(small);
    EXPECT_NEAR(sl * 4, fl, 8);
    EXPECT_NEAR(sr * 4, fr, 8);
}

}  // namespace
}  // namespace brim::render
