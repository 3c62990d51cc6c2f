/*
 * Lays out and draws the cover picture's title over a frame. layoutThumbnailTitle measures the
 * lines into a block in its own coordinates, where every size is a multiple of s.
 * drawThumbnailTitle turns that block about its centre and draws either a plate behind each line
 * or a blurred shadow, then the text through drawLineTexts. drawThumbnailPicture paints black, the
 * frame scaled to cover, and the title into a clipped target. renderThumbnail allocates an opaque
 * image and runs drawThumbnailPicture over all of it, while finiteOr turns non-finite design
 * values into defaults along the way.
 */
#include "render/ThumbnailPicture.h"

#include "render/TextRaster.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace brim::render {

namespace {

using models::ThumbTextStyle;

// A title larger than this many pixels is not drawn: a design read from a
// damaged file must not ask for glyphs the size of a building.
constexpr double kLargestTitle = kMaxBitmapSide;

// NaN and infinities from a design file become the fallback, so rotation, position and colour
// never reach QPainter as NaN.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

QColor specColor(const models::ThumbnailSpec& spec) {
    // A non-finite channel counts as 0 and each channel is clamped to 0–1; r = 1.4 becomes 1, NaN
    // becomes 0.
    const auto unit = [](double v) { return static_cast<float>(std::clamp(finiteOr(v, 0), 0.0, 1.0)); };
    QColor c;
    c.setRgbF(unit(spec.color.r), unit(spec.color.g), unit(spec.color.b), unit(spec.color.a));
    return c;
}

// A rectangle with round top corners of `top` and round bottom corners of
// `bottom`, each kept within half the rectangle's smaller side.
QPainterPath platePath(const QRectF& box, double top, double bottom) {
    // Clamping to half the smaller side keeps opposite arcs from crossing: a 100 × 40 box asked
    // for a top radius of 30 gets 20.
    const double limit = std::min(box.width(), box.height()) / 2;
    top = std::clamp(top, 0.0, limit);
    bottom = std::clamp(bottom, 0.0, limit);
    QPainterPath path;
    path.moveTo(box.left() + top, box.top());
    path.lineTo(box.right() - top, box.top());
    // Qt measures angles counter-clockwise from three o'clock, so a sweep of −90 runs clockwise;
    // the path walks the edge clockwise, one corner arc after each side.
    if (top > 0) path.arcTo(QRectF(box.right() - 2 * top, box.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(box.right(), box.bottom() - bottom);
    if (bottom > 0) path.arcTo(QRectF(box.right() - 2 * bottom, box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(box.left() + bottom, box.bottom());
    if (bottom > 0) path.arcTo(QRectF(box.left(), box.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(box.left(), box.top() + top);
    if (top > 0) path.arcTo(QRectF(box.left(), box.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}

// Each line is drawn at its baseline with the whole-pixel font scaled by fontScale, inside
// save/restore so one line's transform does not carry into the next; the shadow and the text both
// use this so their glyphs line up.
void drawLineTexts(QPainter& p, const ThumbnailTitleLayout& layout, const QColor& color) {
    p.setPen(color);
    p.setFont(layout.font);
    for (const ThumbnailTitleLine& line : layout.lines) {
        p.save();
        p.translate(line.baseline);
        p.scale(layout.fontScale, layout.fontScale);
        p.drawText(QPointF(0, 0), line.text);
        p.restore();
    }
}

// The `none` style's shadow: the text's alpha in black, blurred, laid under
// the text at half opacity. The layer covers only the part of the device
// the turned block (with room for the blur) can reach.
void drawTitleShadow(QPainter& p, const ThumbnailTitleLayout& layout, const QColor& text) {
    // For s = 100: blur 3 px, shadow 2 px down.
    const double s = layout.s;
    const double blur = 0.03 * s;
    const QPointF offset(0, 0.02 * s);
    QPaintDevice* device = p.device();
    if (!device) return;
    // Margin for the blur's spread around the block; blur 3 gives 8 on each side.
    const double room = 2 * blur + 2;
    // mapRect gives the axis-aligned box of the turned block on the device, so a rotated title
    // gets a layer that covers all its corners.
    const QRectF reach =
        p.transform().mapRect(QRectF(QPointF(0, 0), layout.size).translated(offset).adjusted(-room, -room, room, room));
    const QRectF area = reach.intersected(QRectF(0, 0, device->width(), device->height()));
    if (area.isEmpty()) return;
    // The layer is made in device pixels; at ratio 2 a 300 × 100 area becomes a 600 × 200 layer.
    const double ratio = std::max(1.0, device->devicePixelRatioF());
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect();
    // The shadow is skipped rather than allocating an oversized layer.
    if (pixels.width() >= kMaxBitmapSide || pixels.height() >= kMaxBitmapSide) return;
    QImage layer(pixels.size(), QImage::Format_RGBA8888_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // In QTransform products the left factor applies first: the shadow offset in block
        // coordinates, then the caller's turn and placement, then the pixel ratio, then the shift
        // that puts the layer's top-left at 0, 0.
        lp.setTransform(QTransform::fromTranslate(offset.x(), offset.y()) * p.transform() *
                        QTransform::fromScale(ratio, ratio) * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
        QColor black(0, 0, 0);
        // Black with the text colour's alpha, so translucent text casts a matching faint shadow.
        black.setAlphaF(text.alphaF());
        drawLineTexts(lp, layout, black);
    }
    // The radius is given in layer pixels, hence scaled by the ratio.
    blurImage(layer, blur * ratio);
    p.save();
    // The layer already holds the turn and placement, so it is drawn untransformed over its area
    // in logical pixels.
    p.resetTransform();
    // Multiplying keeps any opacity the caller already set.
    p.setOpacity(p.opacity() * 0.5);
    p.drawImage(QRectF(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio, pixels.height() / ratio), layer);
    p.restore();
}

}  // namespace

// split keeps empty parts: "A\n\nB" gives three lines with an empty middle one, and a trailing
// "\n" gives a last empty line.
std::vector<QString> thumbnailTitleLines(const std::string& text) {
    const QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
    return {lines.begin(), lines.end()};
}

ThumbnailTitleLayout layoutThumbnailTitle(const models::ThumbnailSpec& spec, double canvasWidth, double renderWidth) {
    ThumbnailTitleLayout layout;
    // fontSize 80, scale 1.5, renderWidth 540 and canvasWidth 1080 give s = 60; a canvasWidth of 0
    // gives an infinite or NaN s, rejected below.
    const double s = spec.fontSize * spec.scale * renderWidth / canvasWidth;
    // A layout with no lines, which empty() reports and drawThumbnailTitle skips.
    if (!std::isfinite(s) || !(s > 0) || s > kLargestTitle) return layout;
    layout.s = s;
    // s = 60.4 makes a 60-pixel font with fontScale ≈ 1.0067; every metric below is read from that
    // font and multiplied by k.
    const int pixels = std::max(1, static_cast<int>(std::lround(s)));
    layout.font = textFont(spec.fontName, pixels);
    layout.fontScale = s / pixels;
    const QFontMetricsF metrics(layout.font);
    const double k = layout.fontScale;
    const double ascent = metrics.ascent() * k;
    const double descent = metrics.descent() * k;
    // Room is added only when the cap height exceeds ascent − descent; with ascent 0.9 s, descent
    // 0.2 s and cap height 0.7 s the extra is 0.
    layout.topPadding = 0.06 * s + std::max(0.0, metrics.capHeight() * k - ascent + descent);
    layout.bottomPadding = 0.06 * s;
    layout.sidePadding = 0.3 * s;
    const double radius = 0.16 * s;
    // A negative spacing overlaps neighbouring plates by 0.02 s so no seam shows between them.
    const double spacing = -0.02 * s;

    const std::vector<QString> texts = thumbnailTitleLines(spec.text);
    double width = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ThumbnailTitleLine line;
        // An empty line becomes a space so it is measured with a width and gets a plate of full
        // line height.
        line.text = texts[i].isEmpty() ? QStringLiteral(" ") : texts[i];
        const double textWidth = metrics.horizontalAdvance(line.text) * k;
        line.box = QRectF(0, 0, textWidth + 2 * layout.sidePadding,
                          ascent + descent + layout.topPadding + layout.bottomPadding);
        // Only the first line rounds its top and only the last its bottom; a single line rounds
        // both.
        line.topRadius = i == 0 ? radius : 0;
        line.bottomRadius = i + 1 == texts.size() ? radius : 0;
        width = std::max(width, line.box.width());
        layout.lines.push_back(line);
    }
    // Centring needs the widest line, so placement waits for a second pass once all lines are
    // measured.
    double y = 0;
    for (ThumbnailTitleLine& line : layout.lines) {
        line.box.moveTopLeft(QPointF((width - line.box.width()) / 2, y));
        line.baseline = QPointF(line.box.left() + layout.sidePadding, line.box.top() + layout.topPadding + ascent);
        y = line.box.bottom() + spacing;
    }
    // lines is not empty here, since split returns at least one part.
    layout.size = QSizeF(width, layout.lines.back().box.bottom());
    return layout;
}

QColor thumbnailTextColor(const models::ThumbnailSpec& spec) {
    // colorBg draws white text on a plate of the design colour; the other styles draw the text in
    // the design colour.
    return spec.textStyle == ThumbTextStyle::colorBg ? QColor(Qt::white) : specColor(spec);
}

QColor thumbnailPlateColor(const models::ThumbnailSpec& spec) {
    switch (spec.textStyle) {
    case ThumbTextStyle::lightBg: return QColor(Qt::white);
    case ThumbTextStyle::colorBg: return specColor(spec);
    case ThumbTextStyle::none: break;
    }
    // Reached for none and for any value outside the enum.
    return QColor(Qt::transparent);
}

void drawThumbnailTitle(QPainter& painter, const models::ThumbnailSpec& spec, double canvasWidth,
                        double renderWidth, QPointF centre) {
    const ThumbnailTitleLayout layout = layoutThumbnailTitle(spec, canvasWidth, renderWidth);
    if (layout.empty() || !std::isfinite(centre.x()) || !std::isfinite(centre.y())) return;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Translate to the centre, turn, then shift back by half the block, so the turn is about the
    // block's centre.
    painter.translate(centre);
    painter.rotate(finiteOr(spec.rotation, 0));
    painter.translate(-layout.size.width() / 2, -layout.size.height() / 2);
    const QColor text = thumbnailTextColor(spec);
    // Shadow or plates go first so the text is painted over them.
    if (spec.textStyle == ThumbTextStyle::none) {
        drawTitleShadow(painter, layout, text);
    } else {
        const QColor plate = thumbnailPlateColor(spec);
        for (const ThumbnailTitleLine& line : layout.lines)
            painter.fillPath(platePath(line.box, line.topRadius, line.bottomRadius), plate);
    }
    drawLineTexts(painter, layout, text);
    painter.restore();
}

void drawThumbnailPicture(QPainter& painter, const std::optional<QImage>& frame, const models::ThumbnailSpec& spec,
                          double canvasWidth, const QRectF& target) {
    if (target.isEmpty()) return;
    painter.save();
    // IntersectClip keeps any clip the caller had, so nothing spills past target.
    painter.setClipRect(target, Qt::IntersectClip);
    painter.fillRect(target, Qt::black);
    if (frame && !frame->isNull()) {
        // Cover scale: a 1920 × 1080 frame into a 1080 × 1920 target takes max(0.5625, 1.778),
        // becoming about 3413 × 1920, centred with the sides clipped.
        const double scale = std::max(target.width() / frame->width(), target.height() / frame->height());
        const QSizeF size(frame->width() * scale, frame->height() * scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size), *frame);
    }
    // Positions are fractions of the target; a non-finite one becomes 0.5, the middle.
    const QPointF centre(target.left() + target.width() * finiteOr(spec.positionX, 0.5),
                         target.top() + target.height() * finiteOr(spec.positionY, 0.5));
    // The target's width is the render width, so a target half the canvas width halves s.
    drawThumbnailTitle(painter, spec, canvasWidth, target.width(), centre);
    painter.restore();
}

QImage renderThumbnail(const std::optional<QImage>& frame, const models::ThumbnailSpec& spec, QSize canvasSize) {
    if (canvasSize.isEmpty() || canvasSize.width() >= kMaxBitmapSide || canvasSize.height() >= kMaxBitmapSide)
        return {};
    // RGB32 has no alpha, so the picture is opaque; it is filled black before drawing.
    QImage picture(canvasSize, QImage::Format_RGB32);
    if (picture.isNull()) return {};
    picture.fill(Qt::black);
    QPainter painter(&picture);
    drawThumbnailPicture(painter, frame, spec, canvasSize.width(), QRectF(QPointF(0, 0), QSizeF(canvasSize)));
    // Painting is finished before the image is returned.
    painter.end();
    return picture;
}

}  // namespace brim::render
