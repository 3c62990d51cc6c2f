#include "views/timeline/TimelineStamps.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace brim::views::timeline {

namespace {

constexpr int phases = 64;  // positions per device pixel a picture is kept for

}  // namespace

std::size_t StampCache::Hash::operator()(const FullKey& k) const {
    std::size_t h = k.key.kind * 0x9E3779B97F4A7C15ull ^ k.key.colour;
    const auto mix = [&h](std::int64_t v) {
        h ^= std::hash<std::int64_t>{}(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    };
    for (const auto v : k.key.values) mix(v);
    mix(k.phaseX);
    mix(k.phaseY);
    mix(k.ratio);
    for (const auto v : k.box) mix(v);
    return h;
}

void StampCache::setCapacity(std::int64_t capacityBytes) {
    capacity_ = capacityBytes;
    if (bytes_ > capacity_) clear();
}

void StampCache::clear() {
    pictures_.clear();
    sighted_.clear();
    bytes_ = 0;
}

bool StampCache::place(const QPainter& p, const StampKey& key, QPointF origin, const QRectF& bounds,
                       Placement& at) {
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || !(t.m11() > 0)) return false;
    if (p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    if (!bounds.isValid() || !std::isfinite(origin.x()) || !std::isfinite(origin.y())) return false;
    const qreal ratio = t.m11();
    const QPointF d = t.map(origin);
    // Device coordinates far out (a clip hours from the view) stay with the painter.
    if (std::abs(d.x()) > 1e7 || std::abs(d.y()) > 1e7) return false;
    double fx = std::floor(d.x()), fy = std::floor(d.y());
    int px = static_cast<int>(std::lround((d.x() - fx) * phases));
    int py = static_cast<int>(std::lround((d.y() - fy) * phases));
    if (px == phases) fx += 1, px = 0;
    if (py == phases) fy += 1, py = 0;
    // The picture's box around the origin's pixel, a pixel wider on every
    // side for antialiasing.
    const double left = std::floor(bounds.left() * ratio) - 1, top = std::floor(bounds.top() * ratio) - 1;
    const double right = std::ceil(bounds.right() * ratio) + 2, bottom = std::ceil(bounds.bottom() * ratio) + 2;
    const double w = right - left, h = bottom - top;
    if (!(w > 0 && h > 0) || w > largestSide || h > largestSide || w * h > largestArea) return false;
    at.key.key = key;
    at.key.phaseX = px;
    at.key.phaseY = py;
    at.key.ratio = stampValue(ratio);
    at.key.box = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(w),
                  static_cast<std::int32_t>(h)};
    at.ratio = ratio;
    at.pixel = QPoint(static_cast<int>(fx), static_cast<int>(fy));
    return true;
}

bool StampCache::firstSighting(const Placement& at) {
    if (!secondSighting_) return false;
    // Bounded like the pictures: a long run of keys seen once starts afresh.
    if (sighted_.size() > 65536) sighted_.clear();
    return sighted_.insert(at.key).second;
}

const QImage* StampCache::find(const Placement& at) const {
    const auto it = pictures_.find(at.key);
    return it == pictures_.end() ? nullptr : &it->second.image;
}

QImage StampCache::blank(const Placement& at) {
    QImage image(at.key.box[2], at.key.box[3], QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) image.fill(Qt::transparent);
    return image;
}

QTransform StampCache::toPixels(const Placement& at) {
    // The origin lands at its phase inside the box, then points are scaled
    // to device pixels, as on the painter the picture is copied to.
    QTransform t;
    t.translate(at.key.phaseX / double(phases) - at.key.box[0], at.key.phaseY / double(phases) - at.key.box[1]);
    t.scale(at.ratio, at.ratio);
    return t;
}

const QImage* StampCache::insert(const Placement& at, QImage image, std::shared_ptr<const void> keep) {
    ++renders_;
    const std::int64_t size = image.sizeInBytes();
    if (bytes_ + size > capacity_) clear();
    bytes_ += size;
    auto [it, added] = pictures_.insert_or_assign(at.key, Entry{std::move(image), std::move(keep)});
    (void)added;
    return &it->second.image;
}

void StampCache::blitAll(QPainter& p, const std::vector<Blit>& blits) {
    if (blits.empty()) return;
    const QTransform& device = p.deviceTransform();
    if (device.type() <= QTransform::TxTranslate && device.dx() == std::floor(device.dx()) &&
        device.dy() == std::floor(device.dy())) {
        // Whole points are whole pixels: each picture goes at its device
        // pixel less the painter's own offset, with no change of transform.
        const QPointF offset(device.dx(), device.dy());
        for (const Blit& b : blits) p.drawImage(QPointF(b.at) - offset, b.picture);
        return;
    }
    // Pixel for pixel: the painter's device transform is undone for the copy.
    const QTransform world = p.worldTransform();
    p.resetTransform();
    p.setWorldTransform(p.deviceTransform().inverted());
    for (const Blit& b : blits) p.drawImage(b.at, b.picture);
    p.setWorldTransform(world);
}

void fillRectsExactly(QImage& picture, const std::vector<QRectF>& rects, const QColor& colour) {
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) return;
    const int width = picture.width(), height = picture.height();
    const QRgb premultiplied = colour.rgba();
    const double alpha = qAlpha(premultiplied) / 255.0;
    const double red = qRed(premultiplied) * alpha, green = qGreen(premultiplied) * alpha,
                 blue = qBlue(premultiplied) * alpha, opacity = 255 * alpha;
    // How much of the pixel [i, i + 1) the span [from, to) covers.
    const auto cover = [](int i, double from, double to) {
        return std::max(0.0, std::min(to, i + 1.0) - std::max(from, double(i)));
    };
    for (const QRectF& r : rects) {
        const int left = std::max(0, static_cast<int>(std::floor(r.left())));
        const int right = std::min(width, static_cast<int>(std::ceil(r.right())));
        const int top = std::max(0, static_cast<int>(std::floor(r.top())));
        const int bottom = std::min(height, static_cast<int>(std::ceil(r.bottom())));
        for (int y = top; y < bottom; ++y) {
            const double rowCover = cover(y, r.top(), r.bottom());
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = left; x < right; ++x) {
                const double c = rowCover * cover(x, r.left(), r.right());
                line[x] = qRgba(static_cast<int>(std::lround(red * c)), static_cast<int>(std::lround(green * c)),
                                static_cast<int>(std::lround(blue * c)), static_cast<int>(std::lround(opacity * c)));
            }
        }
    }
}

}  // namespace brim::views::timeline
