/*
 * Turns a caption or a text overlay into a premultiplied RGBA bitmap with Qt, padded so that its
 * stroke and shadow fit inside it. The font name resolves through the font table. The text is
 * measured, then painted into a transparent image in a fixed order: an optional plate (overlays
 * only), a blurred black shadow, a ring of sixteen offset copies in the stroke colour, and the
 * fill on top. Captions wrap to the canvas width. Overlays keep their own line breaks and scale
 * every size by the canvas-to-reference width factor. A size that is not finite, not positive or
 * not below kMaxBitmapSide gives no bitmap.
 */
#include "render/TextRaster.h"

#include "render/FontTable.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brim::render {

namespace {

// Each component is clamped to 0…1 before it reaches Qt, so a stored value such as 1.2 draws as
// full intensity.
QColor qColor(const models::RGBAColor& c) {
    QColor q;
    q.setRgbF(static_cast<float>(std::clamp(c.r, 0.0, 1.0)), static_cast<float>(std::clamp(c.g, 0.0, 1.0)),
              static_cast<float>(std::clamp(c.b, 0.0, 1.0)), static_cast<float>(std::clamp(c.a, 0.0, 1.0)));
    return q;
}

// Both bounds are strict, so a side of 0 or of exactly kMaxBitmapSide is refused.
bool sideAllowed(double side) { return side > 0 && side < kMaxBitmapSide; }

// A failed allocation leaves a null image, which is returned unfilled; every caller checks isNull
// and gives up.
QImage transparentImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    if (!image.isNull()) image.fill(Qt::transparent);
    return image;
}

// Three box passes each way approximate a Gaussian of about radius ÷ 2.
void blur(QImage& image, double radius) {
    // The box half-width is radius ÷ 2 rounded, at least 1: a radius of 8 gives r = 4, a window of
    // 9 pixels.
    const int r = std::max(1, static_cast<int>(std::lround(radius / 2.0)));
    const int w = image.width(), h = image.height();
    // Each row or column is copied out first, so the running sum reads the unblurred values while
    // the pixels are overwritten.
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)) * 4);
    const auto pass = [&](int count, int length, auto pixel) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < length; ++k)
                for (int c = 0; c < 4; ++c) line[static_cast<std::size_t>(k) * 4 + c] = pixel(i, k)[c];
            int sum[4] = {0, 0, 0, 0};
            // The sum for the first pixel covers only the in-range part of its window, which is
            // -r…r.
            for (int k = -r; k <= r; ++k)
                if (k >= 0 && k < length)
                    for (int c = 0; c < 4; ++c) sum[c] += line[static_cast<std::size_t>(k) * 4 + c];
            const int width = 2 * r + 1;
            for (int k = 0; k < length; ++k) {
                uchar* p = pixel(i, k);
                // The sum is always divided by the full window, so pixels past the edge count as
                // zero. With r = 4, an opaque pixel at a row's start keeps 5/9 of its value, and
                // edges fade toward transparent.
                for (int c = 0; c < 4; ++c) p[c] = static_cast<uchar>(sum[c] / width);
                // The window slides one pixel: the one at k − r leaves the sum and the one at k +
                // r + 1 enters it.
                const int out = k - r, in = k + r + 1;
                for (int c = 0; c < 4; ++c) {
                    if (out >= 0) sum[c] -= line[static_cast<std::size_t>(out) * 4 + c];
                    if (in < length) sum[c] += line[static_cast<std::size_t>(in) * 4 + c];
                }
            }
        }
    };
    uchar* bits = image.bits();
    const qsizetype bpl = image.bytesPerLine();
    // Three horizontal and vertical passes over all four bytes of a pixel. Premultiplied channels
    // blur alike, so colour stays consistent with alpha.
    for (int n = 0; n < 3; ++n) {
        pass(h, w, [&](int y, int x) { return bits + y * bpl + x * 4; });
        pass(w, h, [&](int x, int y) { return bits + y * bpl + x * 4; });
    }
}

// Draws `paint` into a layer, blurs it and lays it over `target` at `offset`.
template <class Paint>
void drawShadow(QImage& target, double radius, QPointF offset, Paint paint) {
    // The shadow is drawn unshifted on a layer the size of the target, then laid over it at
    // `offset`; whatever shifts past the edge is cut off.
    QImage shadow = transparentImage(target.width(), target.height());
    if (shadow.isNull()) return;
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
    }
    // A radius of zero or less gives a sharp shadow.
    if (radius > 0) blur(shadow, radius);
    QPainter p(&target);
    p.drawImage(offset, shadow);
}

}  // namespace

void blurImage(QImage& image, double radius) { blur(image, radius); }

QFont textFont(const std::string& name, double pixels) {
    const QString family = QString::fromStdString(name);
    QFont font;
    // Resolution order: the table's open family at its shipped weight if installed, else the
    // stored name as a family if installed, else the default font in bold.
    const FontChoice* choice = fontChoice(name);
    // The string_view is copied with its explicit length, since it need not be null-terminated.
    const QString mapped = choice ? QString::fromUtf8(choice->family.data(), qsizetype(choice->family.size())) : QString();
    if (choice && QFontDatabase::hasFamily(mapped)) {
        font = QFont(mapped);
        font.setWeight(choice->weight);
    } else if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        font = QFont(family);
    } else {
        font = QFont();
        font.setWeight(QFont::Bold);
    }
    // The pixel size is rounded and at least 1, so 0.3 becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Uppercasing goes through QString, so letters beyond ASCII are mapped too.
std::string upperCased(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

int overlayReferenceWidth(models::AspectRatio aspect) {
    return aspect == models::AspectRatio::landscape ? 1920 : 1080;
}

// A canvas 720 wide over the 1080 reference gives about 0.667. A reference of 0 or less gives 1.
double overlayCanvasFactor(int canvasWidth, int referenceWidth) {
    return referenceWidth > 0 ? double(canvasWidth) / referenceWidth : 1.0;
}

// There is always at least one line, and text ending in a break ends with an empty line. Line feed
// through carriage return, NEL and the two Unicode separators each end a line.
std::vector<std::u16string> overlayLines(const std::u16string& text) {
    std::vector<std::u16string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool lineEnd = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!lineEnd) {
            lines.back().push_back(c);
            continue;
        }
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;  // one break, not two
        lines.emplace_back();
    }
    return lines;
}

OverlayMetrics overlayMetrics(const models::TextOverlay& o, int canvasWidth, int referenceWidth) {
    OverlayMetrics m;
    const double k = overlayCanvasFactor(canvasWidth, referenceWidth);
    // Font and stroke scale with both the canvas factor and the overlay's own scale; the shadow
    // blur scales with the canvas factor only.
    m.fontPixels = k * o.fontSize * o.scale;
    m.strokeWidth = k * o.scale * o.strokeWidth;
    m.shadowBlur = k * o.shadowRadius;
    m.platePadding = o.background != models::TextBackground::none ? static_cast<int>(std::ceil(m.fontPixels * 0.28)) : 0;
    const double d = o.shadowEnabled ? m.shadowBlur + 4 : 0;
    // With a factor of 1, a stroke of 3 and no shadow: ceil(4.8 + 10) = 15.
    m.outerPadding = static_cast<int>(std::ceil(m.strokeWidth * 1.6 + d + 10));
    return m;
}

// Same margin rule as overlays, in unscaled units: a stroke of 2 with a shadow radius of 6 gives
// ceil(3.2 + 10 + 10) = 24.
int captionPadding(const models::CaptionStyle& style) {
    const double s = style.shadowEnabled ? style.shadowRadius + 4 : 0;
    return static_cast<int>(std::ceil(style.strokeWidth * 1.6 + s + 10));
}

std::optional<TextBitmap> QtTextRaster::caption(const std::string& text, const models::CaptionStyle& style,
                                                int canvasWidth, std::optional<models::RGBAColor> fill) {
    if (!(style.fontSize > 0) || !std::isfinite(style.fontSize) || style.fontSize >= kMaxBitmapSide) return std::nullopt;
    QFont font = textFont(style.fontName, style.fontSize);
    if (style.letterSpacing != 0 && std::isfinite(style.letterSpacing))
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.fontSize * style.letterSpacing);
    const QString qtext = QString::fromStdString(text);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QFontMetricsF metrics(font);
    // The box is the canvas width (at least 1) and 1e7 tall, so only the width constrains the
    // wrapping.
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, std::max(canvasWidth, 1), 1e7), flags, qtext);
    const int pad = captionPadding(style);
    const double textW = std::ceil(measured.width()), textH = std::ceil(measured.height());
    const double bw = textW + 2.0 * pad, bh = textH + 2.0 * pad;
    // Text that measures zero wide, such as an empty string, gives no bitmap.
    if (!sideAllowed(bw) || !sideAllowed(bh) || !(textW > 0)) return std::nullopt;
    TextBitmap out;
    out.width = static_cast<int>(bw);
    out.height = static_cast<int>(bh);
    out.textWidth = static_cast<int>(textW);
    out.image = transparentImage(out.width, out.height);
    if (out.image.isNull()) return std::nullopt;
    const QRectF rect(pad, pad, textW, textH);
    const QColor stroke = qColor(style.strokeColor);
    const auto drawText = [&](QPainter& p, const QColor& colour, QPointF shift) {
        p.setFont(font);
        p.setPen(colour);
        p.drawText(rect.translated(shift), flags, qtext);
    };
    if (style.shadowEnabled) {
        QColor black(0, 0, 0);
        black.setAlphaF(static_cast<float>(std::clamp(style.shadowOpacity, 0.0, 1.0)));
        // The caption shadow's 2-pixel downward offset is not scaled with the canvas, unlike the
        // overlay's.
        drawShadow(out.image, style.shadowRadius, QPointF(0, 2), [&](QPainter& p) { drawText(p, black, {}); });
    }
    QPainter p(&out.image);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The stroke is the text drawn sixteen times at 22.5° steps, strokeWidth away; the fill drawn
    // last covers its inner part.
    if (style.strokeWidth > 0)
        for (int i = 0; i < 16; ++i) {
            const double theta = i * 22.5 * std::numbers::pi / 180.0;
            // Upward in the picture is negative y here.
            drawText(p, stroke, QPointF(style.strokeWidth * std::cos(theta), -style.strokeWidth * std::sin(theta)));
        }
    // A given fill replaces style.textColor for this bitmap only.
    drawText(p, qColor(fill.value_or(style.textColor)), {});
    return out;
}

std::optional<TextBitmap> QtTextRaster::overlay(const models::TextOverlay& o, int canvasWidth, int referenceWidth) {
    const OverlayMetrics m = overlayMetrics(o, canvasWidth, referenceWidth);
    if (!(m.fontPixels > 0) || !std::isfinite(m.fontPixels) || m.fontPixels >= kMaxBitmapSide) return std::nullopt;
    QFont font = textFont(o.fontName, m.fontPixels);
    if (o.letterSpacing != 0 && std::isfinite(o.letterSpacing))
        font.setLetterSpacing(QFont::AbsoluteSpacing, m.fontPixels * o.letterSpacing);
    const QFontMetricsF metrics(font);
    QString all = QString::fromStdString(o.uppercase ? upperCased(o.text) : o.text);
    const std::vector<std::u16string> raw = overlayLines(all.toStdU16String());
    std::vector<QString> lines;
    std::vector<int> widths;
    int widest = 0;
    for (const auto& l : raw) {
        lines.push_back(QString::fromStdU16String(l));
        widths.push_back(static_cast<int>(std::ceil(metrics.horizontalAdvance(lines.back()))));
        widest = std::max(widest, widths.back());
    }
    const int n = static_cast<int>(lines.size());
    const int F = m.platePadding, P = m.outerPadding;
    // G is the widest line plus the plate padding on both sides; Wb adds the outer padding.
    const double G = double(widest) + 2.0 * F;
    const double Wb = G + 2.0 * P;
    // Line height is the larger of the font pixels and ascent + descent, times lineSpacing (1 if
    // not finite, at least 0.5), rounded up. A 60-pixel font measuring 70 with spacing 1.2 gives
    // 84.
    const double lh = std::ceil(std::max(m.fontPixels, metrics.ascent() + metrics.descent()) *
                                std::max(std::isfinite(o.lineSpacing) ? o.lineSpacing : 1.0, 0.5));
    const double Hb = lh * n + 2.0 * P;
    if (!(Wb > 1) || !(Hb > 1) || Wb >= kMaxBitmapSide || Hb >= kMaxBitmapSide) return std::nullopt;
    TextBitmap out;
    out.width = static_cast<int>(Wb);
    out.height = static_cast<int>(Hb);
    out.textWidth = widest;
    out.image = transparentImage(out.width, out.height);
    if (out.image.isNull()) return std::nullopt;

    std::vector<QRectF> rects;
    for (int r = 0; r < n; ++r) {
        const int w = widths[static_cast<std::size_t>(r)];
        double x = P + F;
        // Leading alignment is the default at P + F. With P 15, G 234 and w 100, centring gives x
        // = 82.
        if (o.alignment == models::TextAlign::center) x = P + (G - w) / 2.0;
        if (o.alignment == models::TextAlign::trailing) x = P + G - F - w;
        // Each rect is at least 1 wide, so an empty line still has a rect to place.
        rects.emplace_back(x, P + lh * r, std::max(w, 1), lh);
    }
    const auto drawLines = [&](QPainter& p, const QColor& colour, QPointF shift) {
        p.setFont(font);
        p.setPen(colour);
        for (int r = 0; r < n; ++r)
            p.drawText(rects[static_cast<std::size_t>(r)].translated(shift), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                       lines[static_cast<std::size_t>(r)]);
    };
    QPainter p(&out.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (o.background != models::TextBackground::none) {
        p.setPen(Qt::NoPen);
        p.setBrush(qColor(o.backgroundColor));
        // A pill rounds to half the line height; any other plate rounds to 10 % of the font size.
        const double radius = o.background == models::TextBackground::pill ? lh / 2.0 : 0.1 * m.fontPixels;
        for (int r = 0; r < n; ++r) {
            // Empty lines get no plate.
            if (widths[static_cast<std::size_t>(r)] <= 0) continue;
            const QRectF& rect = rects[static_cast<std::size_t>(r)];
            p.drawRoundedRect(QRectF(rect.x() - F, rect.y(), rect.width() + 2.0 * F, lh), radius, radius);
        }
    }
    const QColor stroke = qColor(o.strokeColor);
    if (o.shadowEnabled) {
        // The painter is ended because drawShadow opens its own painter on the same image. It is
        // reopened afterwards, so the shadow lands over the plates and under the stroke.
        p.end();
        QColor black(0, 0, 0);
        black.setAlphaF(static_cast<float>(std::clamp(o.shadowOpacity, 0.0, 1.0)));
        const double k = overlayCanvasFactor(canvasWidth, referenceWidth);
        drawShadow(out.image, m.shadowBlur, QPointF(0, 2 * k), [&](QPainter& sp) { drawLines(sp, black, {}); });
        p.begin(&out.image);
        p.setRenderHint(QPainter::TextAntialiasing);
    }
    if (m.strokeWidth > 0)
        for (int i = 0; i < 16; ++i) {
            const double theta = i * 22.5 * std::numbers::pi / 180.0;
            drawLines(p, stroke, QPointF(m.strokeWidth * std::cos(theta), -m.strokeWidth * std::sin(theta)));
        }
    drawLines(p, qColor(o.color), {});
    return out;
}

}  // namespace brim::render
