/*
 * Paints a phone-app overlay over vertical previews: a platform's top chrome, a rail of buttons
 * with counts on the right, placeholder caption bars at the bottom, and a dashed green outline of
 * the safe area. `guideFor` maps a platform to a `GuideSpec` whose positions are fractions of the
 * canvas size. `paintPlatformGuide` draws each group into one device-pixel image, each with a
 * blurred alpha shadow, then draws that image at the canvas size. `SafeAreaGuidesLayer` repaints
 * when the editor's platform or aspect changes and draws only for the vertical aspect. It keeps
 * the rendered image until the platform or pixel size changes.
 */
#include "views/preview/SafeAreaGuides.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

#include "views/Icons.h"
#include "views/Tokens.h"

namespace brim::views::preview {

using models::PlatformOverlay;
using Kind = RailItem::Kind;

namespace SafeAreaSpec {

// Returns nullopt for `none` and for any value the switch does not list. Each spec gives the
// accent colour, the safe rectangle as fractions of width and height, the rail's x fraction, and
// the rail items. Each item is a symbol name, a y fraction, a hero flag, an optional count label
// and a kind. The spec ends with the top chrome and whether bottom metadata is drawn.
std::optional<GuideSpec> guideFor(PlatformOverlay platform) {
    const auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); };
    switch (platform) {
    case PlatformOverlay::none: return std::nullopt;
    case PlatformOverlay::tiktok:
        // The TikTok safe box runs from 5% to 82% of the width and 10% to 89% of the height. The
        // rail sits at 91.5% of the width, and the heart is the hero item, drawn in the accent
        // colour.
        return GuideSpec{rgb(0.99, 0.17, 0.33),
                         QRectF(0.05, 0.10, 0.77, 0.79),
                         0.915,
                         {{"person.crop.circle.fill", 0.47, false, std::nullopt, Kind::avatar},
                          {"heart.fill", 0.58, true, "328.4K", Kind::icon},
                          {"ellipsis.bubble.fill", 0.685, false, "1,024", Kind::icon},
                          {"bookmark.fill", 0.78, false, "12.1K", Kind::icon},
                          {"arrowshape.turn.up.right.fill", 0.86, false, "8,842", Kind::icon},
                          {"music.note", 0.94, false, std::nullopt, Kind::disc}},
                         TopChrome::tiktokTabs,
                         true};
    // Shorts has no avatar and ends its rail with a square music tile rather than a disc.
    case PlatformOverlay::shorts:
        return GuideSpec{rgb(1.0, 0.16, 0.16),
                         QRectF(0.05, 0.10, 0.77, 0.78),
                         0.92,
                         {{"hand.thumbsup.fill", 0.58, true, "45K", Kind::icon},
                          {"hand.thumbsdown.fill", 0.66, false, "Dislike", Kind::icon},
                          {"ellipsis.bubble.fill", 0.735, false, "1.2K", Kind::icon},
                          {"arrowshape.turn.up.right.fill", 0.81, false, "Share", Kind::icon},
                          {"music.note", 0.885, false, std::nullopt, Kind::square}},
                         TopChrome::shortsBar,
                         true};
    // Reels shares the Shorts safe box and rail x, with a "Reels" title in place of the Shorts
    // bar.
    case PlatformOverlay::reels:
        return GuideSpec{rgb(0.91, 0.20, 0.42),
                         QRectF(0.05, 0.10, 0.77, 0.78),
                         0.92,
                         {{"heart.fill", 0.58, true, "12.4K", Kind::icon},
                          {"message.fill", 0.655, false, "203", Kind::icon},
                          {"paperplane.fill", 0.73, false, "Share", Kind::icon},
                          {"ellipsis", 0.8, false, std::nullopt, Kind::icon},
                          {"music.note", 0.885, false, std::nullopt, Kind::square}},
                         TopChrome::reelsTitle,
                         true};
    }
    // Reached only for a value outside the enumerators handled above.
    return std::nullopt;
}

QColor safeGreen() { return QColor::fromRgbF(0.36f, 0.87f, 0.55f); }

QRectF outlineRect(const GuideSpec& spec, QSizeF size) {
    const double w = size.width(), h = size.height();
    const QSizeF box(spec.safe.width() * w, spec.safe.height() * h);
    const QPointF centre(spec.safe.center().x() * w, spec.safe.center().y() * h);
    return {centre.x() - box.width() / 2, centre.y() - box.height() / 2, box.width(), box.height()};
}

// Never thinner than 1.4 points; at 360 wide it is 2.16.
double outlineWidth(QSizeF size) { return std::max(0.006 * size.width(), 1.4); }
double dashLength(QSizeF size) { return 0.028 * size.width(); }
double gapLength(QSizeF size) { return 0.02 * size.width(); }

// QPen dash patterns are measured in pen widths, hence the division. At 360 wide, dash 10.08 and
// gap 7.2 over width 2.16 give {4.67, 3.33}.
QVector<qreal> dashPattern(QSizeF size) {
    const double lw = outlineWidth(size);
    return {dashLength(size) / lw, gapLength(size) / lw};
}

}  // namespace SafeAreaSpec

namespace {

QColor whiteAt(double alpha) { return Tokens::white(alpha); }
QColor blackAt(double alpha) { return Tokens::withAlpha(QColor(Qt::black), alpha); }

// Text is laid out at 100 pixels and scaled, so fractional sizes stay exact.
constexpr double kTextBase = 100;

// Forces a 100-pixel size whatever size `Tokens::font` chose, so measurements scale linearly with
// `size / kTextBase`.
QFont guideFont(QFont::Weight weight) {
    QFont f = Tokens::font(static_cast<int>(kTextBase), weight);
    f.setPixelSize(static_cast<int>(kTextBase));
    return f;
}

// Measures at 100 pixels and scales; a 13-point label uses factor 0.13.
QSizeF textSize(const QString& text, double size, QFont::Weight weight) {
    const QFontMetricsF m(guideFont(weight));
    const double k = size / kTextBase;
    return {m.horizontalAdvance(text) * k, m.height() * k};
}

// Draws `text` with its line box's top-left corner at `topLeft`.
void drawText(QPainter& p, const QString& text, QPointF topLeft, double size, QFont::Weight weight, QColor colour) {
    // Scales the painter instead of setting a fractional font size, and places the baseline at the
    // ascent so `topLeft` is the top of the line box.
    const QFont font = guideFont(weight);
    const QFontMetricsF m(font);
    p.save();
    p.translate(topLeft);
    p.scale(size / kTextBase, size / kTextBase);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(0, m.ascent()), text);
    p.restore();
}

// Renders the pixmap at `size * pixelsPerPoint` device pixels, at least 1, then draws it into a
// `size`-point square around `centre` so it stays sharp under the device scale. A 28.08-point
// symbol at factor 2 gets 57 pixels.
void drawSymbol(QPainter& p, const QString& symbol, QPointF centre, double size, QColor colour, double pixelsPerPoint) {
    const int pixels = std::max(1, static_cast<int>(std::ceil(size * pixelsPerPoint)));
    const QPixmap pm = Icons::pixmap(symbol, pixels, colour);
    p.drawPixmap(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), pm, QRectF(pm.rect()));
}

// A radius of half the shorter side makes the short ends fully round.
void fillCapsule(QPainter& p, QRectF r, QColor colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double radius = std::min(r.width(), r.height()) / 2;
    p.drawRoundedRect(r, radius, radius);
}

// An inside border: the stroke's outer edge on the shape's edge.
QPen insidePen(QColor colour, double width) {
    // The pen itself is centred on the path; callers get the inside border by shrinking the shape
    // by half the width.
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// A separable box blur of the alpha channel, three passes (close to a
// Gaussian of the given radius).
void blurAlpha(QImage& image, int radius) {
    // Radii below 1 leave the image untouched.
    if (radius < 1) return;
    const int w = image.width(), h = image.height();
    // Only alpha is kept, as ints, so the sliding sums stay exact between passes.
    std::vector<int> a(static_cast<std::size_t>(w) * h), tmp(a.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) a[static_cast<std::size_t>(y) * w + x] = qAlpha(row[x]);
    }
    // The box half-width is half the radius, at least 1. Radius 5 gives r = 2, a 5-tap box
    // repeated three times.
    const int r = std::max(1, radius / 2);
    // Each line is blurred with a running window sum; out-of-range indices clamp to the line's
    // ends, so edge pixels are repeated.
    const auto pass = [&](std::vector<int>& src, std::vector<int>& dst, bool horizontal) {
        const int lines = horizontal ? h : w, length = horizontal ? w : h;
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> int& {
                return horizontal ? src[static_cast<std::size_t>(l) * w + i] : src[static_cast<std::size_t>(i) * w + l];
            };
            long sum = 0;
            // Primes the window for output 0: taps from -r to r, the negative ones reading pixel
            // 0.
            for (int i = -r; i <= r; ++i) sum += at(std::clamp(i, 0, length - 1));
            for (int i = 0; i < length; ++i) {
                const std::size_t out = horizontal ? static_cast<std::size_t>(l) * w + i : static_cast<std::size_t>(i) * w + l;
                dst[out] = static_cast<int>(sum / (2 * r + 1));
                // Slides the window one step: adds the entering tap and removes the leaving one,
                // both clamped.
                sum += at(std::min(i + r + 1, length - 1)) - at(std::max(i - r, 0));
            }
        }
    };
    // Horizontal then vertical, three times; each vertical pass writes back into `a`, so `a` holds
    // the final result.
    for (int i = 0; i < 3; ++i) {
        pass(a, tmp, true);
        pass(tmp, a, false);
    }
    // Colour is dropped: the result is black with the blurred alpha, which is valid premultiplied
    // data.
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int v = a[static_cast<std::size_t>(y) * w + x];
            row[x] = qRgba(0, 0, 0, v);
        }
    }
}

// Draws what `draw` paints (in points) with a soft shadow under it.
void withShadow(QPainter& target, QSize pixels, double k, double opacity, double radius, QPointF offset,
                const std::function<void(QPainter&)>& draw) {
    // `draw` paints in points onto a device-pixel image scaled by `k`. A blurred copy becomes the
    // shadow, and both are composited with the target's transform reset, so the offset and radius
    // (given in points) are scaled by `k` here.
    QImage content(pixels, QImage::Format_ARGB32_Premultiplied);
    content.fill(Qt::transparent);
    {
        QPainter p(&content);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(k, k);
        draw(p);
    }
    QImage shadow = content.copy();
    blurAlpha(shadow, static_cast<int>(std::lround(radius * k)));
    target.save();
    target.resetTransform();
    target.setOpacity(opacity);
    target.drawImage(QPointF(offset.x() * k, offset.y() * k), shadow);
    target.setOpacity(1);
    target.drawImage(QPointF(0, 0), content);
    target.restore();
}

// Sizes are fractions of the width, and rows are centred vertically near the top (5.5% or 5% of
// the height).
void topChrome(QPainter& p, const GuideSpec& spec, double w, double h, double k) {
    switch (spec.top) {
    case TopChrome::tiktokTabs: {
        // TikTok: "Following" beside a column holding "For You" over an underline bar, the whole
        // row centred horizontally.
        const QSizeF following = textSize("Following", 0.036 * w, QFont::DemiBold);
        const QSizeF forYou = textSize("For You", 0.038 * w, QFont::Bold);
        const QSizeF bar(0.06 * w, 0.008 * w);
        const double columnW = std::max(forYou.width(), bar.width());
        const double columnH = forYou.height() + 0.008 * w + bar.height();
        const double rowW = following.width() + 0.05 * w + columnW;
        const double rowH = std::max(following.height(), columnH);
        const QPointF origin(0.5 * w - rowW / 2, 0.055 * h - rowH / 2);
        drawText(p, "Following", origin + QPointF(0, (rowH - following.height()) / 2), 0.036 * w, QFont::DemiBold,
                 whiteAt(0.55));
        const QPointF column = origin + QPointF(following.width() + 0.05 * w, (rowH - columnH) / 2);
        drawText(p, "For You", column + QPointF((columnW - forYou.width()) / 2, 0), 0.038 * w, QFont::Bold, whiteAt(1));
        fillCapsule(p, QRectF(column + QPointF((columnW - bar.width()) / 2, forYou.height() + 0.008 * w), bar),
                    whiteAt(1));
        break;
    }
    case TopChrome::shortsBar:
    case TopChrome::reelsTitle: {
        // Shorts and Reels: the title at the left of a centred row 88% wide, with icons packed
        // from its right edge. Shorts adds a magnifying glass to the right of the camera, 8 points
        // apart.
        const bool shorts = spec.top == TopChrome::shortsBar;
        const QString title = shorts ? "Shorts" : "Reels";
        const QFont::Weight weight = shorts ? QFont::Black : QFont::Bold;
        const QSizeF titleSize = textSize(title, 0.05 * w, weight);
        const double rowW = 0.88 * w, left = 0.5 * w - rowW / 2, cy = 0.05 * h;
        drawText(p, title, QPointF(left, cy - titleSize.height() / 2), 0.05 * w, weight, whiteAt(1));
        const double s = 0.045 * w, spacing = 8;
        double right = left + rowW;
        if (shorts) {
            drawSymbol(p, "magnifyingglass", QPointF(right - s / 2, cy), s, whiteAt(0.95), k);
            right -= s + spacing;
        }
        drawSymbol(p, "camera", QPointF(right - s / 2, cy), s, whiteAt(0.95), k);
        break;
    }
    }
}

// The vertical space each kind takes, used to centre the glyph and its label together around the
// item's y.
double glyphHeight(Kind kind, double s) {
    switch (kind) {
    case Kind::icon: return s;
    case Kind::avatar: return 1.5 * s;
    case Kind::disc: return 1.1 * s;
    case Kind::square: return 1.05 * s;
    }
    return s;
}

// The glyph unit is 7.8% of the width (28.08 at 360 wide). The glyph, a gap of 0.16 of a unit and
// the optional count label are stacked and centred on `centre.y()`.
void railItem(QPainter& p, const GuideSpec& spec, const RailItem& item, QPointF centre, double w, double k) {
    const double s = 0.078 * w;
    const double gh = glyphHeight(item.kind, s);
    const QSizeF label = item.count ? textSize(*item.count, 0.36 * s, QFont::DemiBold) : QSizeF();
    const double total = gh + (item.count ? 0.16 * s + label.height() : 0);
    const double top = centre.y() - total / 2;
    const QPointF g(centre.x(), top + gh / 2);  // the glyph's centre
    switch (item.kind) {
    case Kind::icon: drawSymbol(p, item.sf, g, s, item.hero ? spec.accent : whiteAt(0.95), k); break;
    // The 1.15-unit circle sits at the bottom of the 1.5-unit glyph box.
    case Kind::avatar: {
        const double bottom = top + gh;
        const double d = 1.15 * s, bw = 0.07 * s;
        const QPointF c(g.x(), bottom - d / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(whiteAt(0.14));
        p.drawEllipse(c, d / 2, d / 2);
        p.setPen(insidePen(whiteAt(0.9), bw));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, d / 2 - bw / 2, d / 2 - bw / 2);
        drawSymbol(p, "person.fill", c, 0.5 * s, whiteAt(0.9), k);
        const double b = 0.5 * s;
        // The badge centre is 0.07 units below the box bottom, so the plus overlaps the circle's
        // lower edge. A white disc slightly smaller than the badge sits behind the symbol.
        const QPointF badge(g.x(), bottom - b / 2 + 0.32 * s);
        p.setPen(Qt::NoPen);
        p.setBrush(whiteAt(1));
        p.drawEllipse(badge, b / 2 - 0.07 * s, b / 2 - 0.07 * s);
        drawSymbol(p, "plus.circle.fill", badge, b, spec.accent, k);
        break;
    }
    case Kind::disc: {
        const double d = 1.1 * s, bw = 0.05 * s;
        // A radial fill from light at the centre to dark at 0.6 units gives the disc its shading.
        QRadialGradient fill(g, 0.6 * s);
        fill.setColorAt(0, whiteAt(0.35));
        fill.setColorAt(1, blackAt(0.55));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(g, d / 2, d / 2);
        p.setPen(insidePen(whiteAt(0.25), bw));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(g, d / 2 - bw / 2, d / 2 - bw / 2);
        drawSymbol(p, "music.note", g, 0.44 * s, whiteAt(0.95), k);
        break;
    }
    case Kind::square: {
        const double side = 1.05 * s, bw = 0.05 * s, radius = 0.22 * s;
        const QRectF box(g.x() - side / 2, g.y() - side / 2, side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(whiteAt(0.16));
        p.drawRoundedRect(box, radius, radius);
        p.setPen(insidePen(whiteAt(0.7), bw));
        p.setBrush(Qt::NoBrush);
        // The border rectangle and its radius are inset by half the border width so the stroke
        // stays inside the tile.
        p.drawRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), radius - bw / 2, radius - bw / 2);
        drawSymbol(p, "music.note", g, 0.44 * s, whiteAt(0.95), k);
        break;
    }
    }
    if (item.count)
        drawText(p, *item.count, QPointF(centre.x() - label.width() / 2, top + gh + 0.16 * s), 0.36 * s,
                 QFont::DemiBold, whiteAt(0.9));
}

// Three rows stacked up from a margin of 2% of the height: a handle "@" with a name capsule, a
// caption bar, and a music note with a track capsule.
void bottomMeta(QPainter& p, double w, double h, double k) {
    const QSizeF at = textSize("@", 0.038 * w, QFont::Bold);
    const double row1 = std::max(at.height(), 0.026 * w);
    const double row2 = 0.019 * w;
    const double row3 = std::max(0.028 * w, 0.017 * w);
    const double spacing = 0.018 * w;
    const double total = row1 + spacing + row2 + spacing + row3;
    const double left = 0.05 * w;
    double y = h - 0.02 * h - total;
    drawText(p, "@", QPointF(left, y + (row1 - at.height()) / 2), 0.038 * w, QFont::Bold, whiteAt(0.95));
    fillCapsule(p, QRectF(left + at.width() + 0.016 * w, y + (row1 - 0.026 * w) / 2, 0.22 * w, 0.026 * w), whiteAt(0.9));
    y += row1 + spacing;
    fillCapsule(p, QRectF(left, y, 0.46 * w, 0.019 * w), whiteAt(0.55));
    y += row2 + spacing;
    drawSymbol(p, "music.note", QPointF(left + 0.014 * w, y + row3 / 2), 0.028 * w, whiteAt(0.9), k);
    fillCapsule(p, QRectF(left + 0.028 * w + 0.018 * w, y + (row3 - 0.017 * w) / 2, 0.28 * w, 0.017 * w), whiteAt(0.45));
}

void safeOutline(QPainter& p, const GuideSpec& spec, QSizeF size) {
    const double lw = SafeAreaSpec::outlineWidth(size);
    QPen pen(Tokens::withAlpha(SafeAreaSpec::safeGreen(), 0.95), lw);
    pen.setDashPattern(SafeAreaSpec::dashPattern(size));
    pen.setDashOffset(0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Stroked inside the shape: the path runs half a line inside its edge.
    const QRectF r = SafeAreaSpec::outlineRect(spec, size).adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2);
    // The corner radius is 3.5% of the width less half a line, so the inset stroke follows the
    // outer rounded edge. It is clamped at zero.
    const double radius = std::max(0.035 * size.width() - lw / 2, 0.0);
    p.drawRoundedRect(r, radius, radius);
}

}  // namespace

// Every part is drawn into one image first, so the shadows and overlaps composite together before
// reaching `painter`.
void paintPlatformGuide(QPainter& painter, const GuideSpec& spec, QSizeF size, double pixelsPerPoint) {
    const double w = size.width(), h = size.height(), k = pixelsPerPoint;
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(w * k))), std::max(1, static_cast<int>(std::ceil(h * k))));
    // Composited as one group, in device pixels.
    QImage group(pixels, QImage::Format_ARGB32_Premultiplied);
    group.fill(Qt::transparent);
    {
        QPainter p(&group);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.save();
        p.scale(k, k);
        // Darkens the top 14% and the bottom 40% so the white chrome reads over bright footage.
        QLinearGradient top(0, 0, 0, h);
        top.setColorAt(0, blackAt(0.30));
        top.setColorAt(0.14, blackAt(0));
        p.fillRect(QRectF(0, 0, w, h), top);
        QLinearGradient bottom(0, 0, 0, h);
        bottom.setColorAt(0.6, blackAt(0));
        bottom.setColorAt(1, blackAt(0.34));
        p.fillRect(QRectF(0, 0, w, h), bottom);
        // Drops the point scale; `withShadow` draws in device pixels.
        p.restore();
        withShadow(p, pixels, k, 0.5, 2, QPointF(0, 0), [&](QPainter& q) { topChrome(q, spec, w, h, k); });
        // The rail's shadow radius is 9% of the rail glyph unit.
        withShadow(p, pixels, k, 0.5, 0.09 * 0.078 * w, QPointF(0, 1), [&](QPainter& q) {
            for (const RailItem& item : spec.rail) railItem(q, spec, item, QPointF(spec.railX * w, item.y * h), w, k);
        });
        if (spec.bottomMeta)
            withShadow(p, pixels, k, 0.5, 2, QPointF(0, 1), [&](QPainter& q) { bottomMeta(q, w, h, k); });
        withShadow(p, pixels, k, 0.45, 1, QPointF(0, 0), [&](QPainter& q) { safeOutline(q, spec, size); });
    }
    // The image is drawn back at the size in points, so `painter`'s own transform maps it onto the
    // device.
    painter.drawImage(QRectF(QPointF(0, 0), size), group);
}

// ---- The layer

SafeAreaGuidesLayer::SafeAreaGuidesLayer(editor::EditorViewModel& editor, std::function<void()> repaint)
    : editor_(editor), repaint_(std::move(repaint)) {
    // Both subscriptions only ask for a repaint; whether the cached image is still usable is
    // decided in `paint`.
    platform_ = editor_.platform.subscribe([this](const PlatformOverlay&) {
        if (repaint_) repaint_();
    });
    aspect_ = editor_.aspect.subscribe([this](const models::AspectRatio&) {
        if (repaint_) repaint_();
    });
}

void SafeAreaGuidesLayer::paint(QPainter& painter, const CanvasGeometry& geometry) {
    // Cleared first so it stays empty on every early return; it is set only after the guide is
    // actually drawn.
    drawn_.reset();
    if (editor_.aspect.get() != models::AspectRatio::vertical) return;
    const PlatformOverlay platform = editor_.platform.get();
    const auto spec = SafeAreaSpec::guideFor(platform);
    if (!spec) return;
    const QSizeF size = geometry.rect();
    if (size.isEmpty()) return;
    // The render scale combines the canvas zoom with the device pixel ratio, so the guide is
    // rasterised at the resolution it is shown.
    const double k = geometry.zoom * (painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    const QSize pixels(static_cast<int>(std::ceil(size.width() * k)), static_cast<int>(std::ceil(size.height() * k)));
    // The cache key is the platform plus the pixel size. The aspect is not part of it because
    // non-vertical aspects return before reaching here.
    if (cached_.isNull() || cachedPlatform_ != platform || cached_.size() != pixels) {
        cached_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        cached_.fill(Qt::transparent);
        QPainter p(&cached_);
        // Maps points onto the cached pixels; `paintPlatformGuide` then builds its own group at
        // the same `k` and draws it at `size`.
        p.scale(static_cast<double>(pixels.width()) / size.width(), static_cast<double>(pixels.height()) / size.height());
        paintPlatformGuide(p, *spec, size, k);
        cachedPlatform_ = platform;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), cached_);
    painter.restore();
    drawn_ = platform;
}

}  // namespace brim::views::preview
