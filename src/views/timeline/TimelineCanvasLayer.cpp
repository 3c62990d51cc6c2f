#include "views/timeline/TimelineCanvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "views/Theme.h"

// A frame's painting: the still layer (when it applies, how a scroll or a
// change of live clips reuses it, the strips painted afresh) copied under
// what moves, or everything painted directly.

namespace brim::views::timeline {

void TimelineCanvas::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRectF exposed = event->rect();
    p.fillRect(exposed, Theme::surface());
    p.translate(-scroll_);
    const auto g = geometry();
    // The layer covers the whole view, whatever part of it this event paints.
    viewArea_ = QRectF(scroll_, QSizeF(size()));
    paintContent(p, exposed.translated(scroll_), g.frameHeight(scroll_.y() + height()));
    viewArea_.reset();
}

bool TimelineCanvas::isLive(const models::Uuid& clipID) const {
    return drag_.clipID == clipID || drag_.movingIDs.contains(clipID) || drag_.shiftX.contains(clipID) ||
           springs_.contains(clipID) || (drag_.landing && drag_.landing->moved.contains(clipID));
}

std::vector<models::Uuid> TimelineCanvas::liveIDs() const {
    std::vector<models::Uuid> ids(drag_.movingIDs.begin(), drag_.movingIDs.end());
    if (drag_.clipID) ids.push_back(*drag_.clipID);
    for (const auto& [id, shift] : drag_.shiftX) ids.push_back(id);
    for (const auto& [id, spring] : springs_) ids.push_back(id);
    if (drag_.landing) ids.insert(ids.end(), drag_.landing->moved.begin(), drag_.landing->moved.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool TimelineCanvas::layerApplies(const QPainter& p, const TimelineGeometry& g, const QRectF& visible,
                                  qreal& ratio) const {
    if (!layerEnabled_ || visible.isEmpty()) return false;
    // Chips live in every lane pass, and a new row or lane, or a gliding
    // row, moves whole bands: those paint directly.
    if (!footprintApplies()) return false;
    const auto& rows = editor_.tracks.get();
    if (rows.empty() || g.rowCount() == 0) return false;
    // Whole points must land on whole pixels, or the copied picture would
    // not match what painting in place gives.
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || !(t.m11() > 0)) return false;
    ratio = t.m11();
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    const QPointF corner = t.map(visible.topLeft());
    if (!whole(visible.left()) || !whole(visible.top()) || !whole(visible.width()) || !whole(visible.height()) ||
        !whole(corner.x()) || !whole(corner.y()) || !whole(visible.left() * ratio) || !whole(visible.top() * ratio))
        return false;
    // A picture of a sensible size only.
    return visible.width() * ratio * visible.height() * ratio < 64.0 * 1024 * 1024;
}

void TimelineCanvas::updateLayer(const TimelineGeometry& g, const QRect& area, qreal ratio) {
    auto live = liveIDs();
    // The same editor state, zoom and pixels: the old picture can be reused
    // where it lies in the new area, except where a clip became live or
    // still (its resting place is painted again).
    const bool sameKey = !layer_.image.isNull() && layer_.ratio == ratio && layer_.pps == g.pps() &&
                         layer_.width == width() && layer_.revision == revision_;
    if (sameKey && layer_.live == live && layer_.area.contains(area)) return;

    if (sameKey && layer_.area == area) {
        // Only which clips are live changed: their resting places are
        // painted again in the picture itself.
        const QRegion missing = restingPlaces(g, layer_.live, live, area);
        layer_.live = std::move(live);
        layer_.image.setDevicePixelRatio(ratio);
        QPainter p(&layer_.image);
        paintLayerStrips(p, g, missing, area);
        p.end();
        layer_.image.setDevicePixelRatio(1);
        return;
    }

    // What the old picture still shows is copied; the rest is painted.
    QRegion missing(area);
    Layer next;
    next.image = QImage(QSize(static_cast<int>(std::lround(area.width() * ratio)),
                              static_cast<int>(std::lround(area.height() * ratio))),
                        QImage::Format_ARGB32_Premultiplied);
    next.area = area;
    next.ratio = ratio;
    next.pps = g.pps();
    next.width = width();
    next.revision = revision_;
    next.live = std::move(live);
    if (next.image.isNull()) {
        dropLayer();
        return;
    }
    next.image.setDevicePixelRatio(ratio);
    QPainter p(&next.image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (sameKey && layer_.area.intersects(area)) {
        const QRect kept = layer_.area.intersected(area);
        const auto pixels = [ratio](const QRect& r, QPoint origin) {
            return QRect(static_cast<int>(std::lround((r.left() - origin.x()) * ratio)),
                         static_cast<int>(std::lround((r.top() - origin.y()) * ratio)),
                         static_cast<int>(std::lround(r.width() * ratio)),
                         static_cast<int>(std::lround(r.height() * ratio)));
        };
        p.save();
        p.resetTransform();
        p.setWorldTransform(p.deviceTransform().inverted());
        p.drawImage(pixels(kept, area.topLeft()).topLeft(), layer_.image, pixels(kept, layer_.area.topLeft()));
        p.restore();
        missing -= kept;
        // The chip lanes are painted afresh: which chips the view's edge
        // cut, and so left out of the old picture, changed with the view.
        const int lanesTop = static_cast<int>(std::floor(g.ruler().bottom()));
        const int lanesBottom = static_cast<int>(std::ceil(g.rowsTop()));
        if (area != layer_.area && lanesBottom > lanesTop)
            missing += QRect(area.left(), lanesTop, area.width(), lanesBottom - lanesTop).intersected(area);
        if (layer_.live != next.live) missing += restingPlaces(g, layer_.live, next.live, area);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintLayerStrips(p, g, missing, area);
    p.end();
    next.image.setDevicePixelRatio(1);  // copied pixel for pixel
    layer_ = std::move(next);
}

void TimelineCanvas::paintLayerStrips(QPainter& p, const TimelineGeometry& g, const QRegion& missing,
                                      const QRect& area) {
    p.save();
    p.translate(-area.topLeft());
    const QRectF placement = std::exchange(visibleNow_, QRectF(area));
    for (const QRect& strip : missing) {
        p.save();
        if (strip != area) p.setClipRect(strip);
        p.fillRect(strip, Theme::surface());
        p.setRenderHint(QPainter::Antialiasing, true);
        paintBands(p, g, QRectF(strip), Pass::still);
        p.restore();
        ++layerPaints_;
    }
    visibleNow_ = placement;
    p.restore();
}

QRegion TimelineCanvas::restingPlaces(const TimelineGeometry& g, const std::vector<models::Uuid>& before,
                                      const std::vector<models::Uuid>& now, const QRect& area) const {
    std::vector<models::Uuid> changed;
    std::set_symmetric_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(changed));
    QRegion out;
    if (changed.empty()) return out;
    const auto& rows = editor_.tracks.get();
    const int count = std::min(g.rowCount(), static_cast<int>(rows.size()));
    constexpr double margin = 8;  // fade handles and outlines reach past the body
    for (int k = 0; k < count; ++k) {
        const Band band = g.row(k);
        double left = std::numeric_limits<double>::infinity(), right = -left;
        for (const auto& c : rows[static_cast<std::size_t>(k)].clips)
            if (std::binary_search(changed.begin(), changed.end(), c.id)) {
                left = std::min(left, std::max(c.timelineStart * g.pps(), 0.0));
                right = std::max(right, std::max(c.timelineStart * g.pps(), 0.0) + std::max(c.duration * g.pps(), 6.0));
            }
        if (right < left) continue;
        // Within the area first, so the conversion to whole points stays in range.
        const QRectF r = QRectF(left - margin, band.top - margin, right - left + 2 * margin, band.height + 2 * margin)
                             .intersected(QRectF(area));
        if (!r.isEmpty()) out += r.toAlignedRect().intersected(area);
    }
    return out;
}

void TimelineCanvas::paintContent(QPainter& p, const QRectF& visible, double frameHeight) {
    const auto g = geometry();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Labels cut by the view's edge are placed against the whole view, so a
    // part painted alone matches the same part of a whole paint.
    visibleNow_ = viewArea_ && viewArea_->contains(visible) ? *viewArea_ : visible;
    qreal ratio = 1;
    if (layerApplies(p, g, visible, ratio)) {
        const QRectF area = viewArea_ && viewArea_->contains(visible) ? *viewArea_ : visible;
        updateLayer(g, area.toAlignedRect(), ratio);
    } else if (!layer_.image.isNull()) {
        dropLayer();
    }
    if (!layer_.image.isNull() && layer_.area.contains(visible.toAlignedRect())) {
        // Pixel for pixel: the painter maps content to device pixels by a
        // whole-pixel shift here.
        const QPointF at = p.deviceTransform().map(visible.topLeft());
        const QRect source(static_cast<int>(std::lround((visible.left() - layer_.area.left()) * ratio)),
                           static_cast<int>(std::lround((visible.top() - layer_.area.top()) * ratio)),
                           static_cast<int>(std::lround(visible.width() * ratio)),
                           static_cast<int>(std::lround(visible.height() * ratio)));
        p.save();
        p.resetTransform();
        p.setWorldTransform(p.deviceTransform().inverted());
        p.drawImage(QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y()))),
                    layer_.image, source);
        p.restore();
        paintBands(p, g, visible, Pass::live);
    } else {
        paintBands(p, g, visible, Pass::all);
    }
    paintOverlays(p, visible, frameHeight);
}

}  // namespace brim::views::timeline
