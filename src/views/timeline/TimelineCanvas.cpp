#include "views/timeline/TimelineCanvas.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/timeline/TimelineHitTest.h"
#include "views/widgets/Timecode.h"

namespace brim::views::timeline {

namespace T = Tokens::Timeline;

namespace {

constexpr double springResponse = 0.26;  // seconds
constexpr double springDamping = 0.72;
constexpr double chipHeight = 20;

QColor clipFill(ClipVisual::Fill fill) {
    switch (fill) {
    case ClipVisual::Fill::image: return T::imageClip();
    case ClipVisual::Fill::audio: return T::audioClip();
    case ClipVisual::Fill::footage: break;
    }
    return T::footageClip();
}

// A rectangle's horizontal span clipped to [from, to]; empty when outside.
bool spans(double left, double right, const QRectF& visible) {
    return right >= visible.left() && left <= visible.right();
}

// The part of a shape's rectangle near the view: a body or chip far wider
// than the view is filled and outlined only there (its cut ends lie outside
// the view, so their rounded corners never show), which keeps the painter's
// device coordinates small however long the timeline.
QRectF nearView(const QRectF& r, const QRectF& visible) {
    const double left = std::max(r.left(), visible.left() - 12);
    const double right = std::min(r.right(), visible.right() + 12);
    return QRectF(left, r.top(), std::max(right - left, 0.0), r.height());
}

}  // namespace

struct TimelineCanvas::Fonts {
    QFont badge = Tokens::font(Tokens::Type::badge, QFont::DemiBold);
    QFont speed = Tokens::monospacedDigitFont(Tokens::Type::badge, QFont::DemiBold);
    QFont name = Tokens::font(Tokens::Type::laneLabel);
    QFont readout = Tokens::font(Tokens::Type::laneLabel, QFont::Bold);
    QFont ruler = Tokens::font(Tokens::Type::badge);
    QFont hint = Tokens::font(Tokens::Type::caption);
    QFontMetricsF speedMetrics{speed};
    QFontMetricsF nameMetrics{name};
    QFontMetricsF readoutMetrics{readout};
    QFontMetricsF rulerMetrics{ruler};
    QFontMetricsF hintMetrics{hint};
};

TimelineCanvas::TimelineCanvas(editor::EditorViewModel& editor, TimelineDrag& drag, RetimeProgress* retimeProgress,
                               QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      drag_(drag),
      retime_(retimeProgress),
      observer_(editor, this, [this] { refresh(); }),
      fonts_(std::make_unique<Fonts>()) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    dragSubscription_ = drag_.changed.connect([this](bool shiftChanged) { dragPublished(shiftChanged); });
    playheadX_ = editor_.clock.time.get() * editor_.pixelsPerSecond.get();
    clockSubscription_ = editor_.clock.time.subscribe([this](double t) { playheadMoved(t); });
    if (retime_) {
        retimeShown_ = retime_->get();
        retimeSubscription_ = retime_->subscribe([this](const auto& progress) { retimeChanged(progress); });
    }
    // Announced before each batch of editor changes: the layer is stale from
    // then on (refresh() counts again once the batch is in place).
    willChangeSubscription_ = editor_.objectWillChange.connect([this] { ++revision_; });
    springTimer_.setInterval(16);
    connect(&springTimer_, &QTimer::timeout, this, [this] { stepSpring(); });
    // A shape seen once (a zoom that changes at every frame) is painted in
    // place; one seen again is kept as a picture.
    stamps_.setPaintsOnSecondSighting(true);
}

TimelineCanvas::~TimelineCanvas() = default;

TimelineGeometry TimelineCanvas::geometry() const { return TimelineGeometry::shown(editor_, drag_, width()); }

TimelineGeometry TimelineCanvas::editorGeometry() const { return TimelineGeometry::of(editor_, width()); }

TimelineCanvas::Shown TimelineCanvas::shown() const {
    if (const auto& l = drag_.landing) return {l->rows, l->captions, l->textOverlays, l->filters};
    return {editor_.tracks.get(), editor_.captions.get(), editor_.textOverlays.get(), editor_.filters.get()};
}

double TimelineCanvas::lag(const models::Uuid& clipID) const {
    const auto it = springs_.find(clipID);
    if (it == springs_.end()) return 0;
    const auto target = drag_.shiftX.find(clipID);
    return it->second.shown - (target == drag_.shiftX.end() ? 0 : target->second);
}

void TimelineCanvas::setScroll(QPointF contentPoint) {
    if (contentPoint == scroll_) return;
    scroll_ = contentPoint;
    update();
}

void TimelineCanvas::setSpringEnabled(bool enabled) {
    springEnabled_ = enabled;
    if (!enabled) {
        springTimer_.stop();
        springs_.clear();
        update();
    }
}

void TimelineCanvas::setLayerEnabled(bool enabled) {
    layerEnabled_ = enabled;
    dropLayer();
    update();
}

void TimelineCanvas::dropLayer() { layer_ = Layer{}; }

void TimelineCanvas::setStampsEnabled(bool enabled) {
    stampsEnabled_ = enabled;
    stamps_.clear();
    dropLayer();
    update();
}

void TimelineCanvas::refresh() {
    ++revision_;
    // The project changed: a release put its landing in place, so the
    // clips rest where they were drawn and nothing is left to spring (a
    // cancelled drag changes nothing and lets its neighbours spring back).
    if (!springs_.empty()) {
        springs_.clear();
        springTimer_.stop();
    }
    if (layoutChanged_) layoutChanged_();
    playheadX_ = editor_.clock.time.get() * editor_.pixelsPerSecond.get();
    update();
}

void TimelineCanvas::dragPublished(bool shiftChanged) {
    if (shiftChanged && springEnabled_) {
        // Every clip whose offset differs from where it is shown springs.
        for (const auto& [id, target] : drag_.shiftX) springs_.try_emplace(id, SpringState{});
        if (!springs_.empty() && !springTimer_.isActive()) {
            springClock_.start();
            springTimer_.start();
        }
    }
    if (layoutChanged_) layoutChanged_();
    updateDragFootprint();
}

std::optional<std::vector<QRectF>> TimelineCanvas::dragFootprint() const {
    if (!footprintApplies()) return std::nullopt;
    const auto g = geometry();
    const double pps = g.pps();
    constexpr double margin = 8;  // fade handles, outlines and grips reach past the body
    std::vector<QRectF> out;
    // Same bands now and landed (the footprint does not apply otherwise):
    // per row, where its live clips rest and where they are drawn.
    const auto& now = editor_.tracks.get();
    const auto& rows = shown().rows;
    const int count = std::min({g.rowCount(), static_cast<int>(rows.size()), static_cast<int>(now.size())});
    for (int k = 0; k < count; ++k) {
        const Band band = g.row(k);
        double left = std::numeric_limits<double>::infinity(), right = -left;
        const auto span = [&](double x, double w) { left = std::min(left, x), right = std::max(right, x + w); };
        for (const auto& c : now[static_cast<std::size_t>(k)].clips)
            if (isLive(c.id)) span(std::max(c.timelineStart * pps, 0.0), std::max(c.duration * pps, 6.0));
        const auto& row = rows[static_cast<std::size_t>(k)];
        for (const auto& c : row.clips) {
            if (!isLive(c.id)) continue;
            const auto v = clipVisual(c, row, drag_, contextFor(c, band.height));
            span(v.x + lag(c.id), std::max(v.w, v.adjusting ? 90.0 : 0.0));  // the volume read-out
        }
        if (right >= left)
            out.emplace_back(left - margin, band.top - margin, right - left + 2 * margin, band.height + 2 * margin);
    }
    const double bottom = scroll_.y() + height();
    if (drag_.snapX) out.emplace_back(*drag_.snapX - 2, 0, 6, bottom);
    if (drag_.marqueeRect) out.push_back(drag_.marqueeRect->adjusted(-2, -2, 2, 2));
    if (drag_.dropX) out.emplace_back(*drag_.dropX - 2, drag_.dropTop - 2, drag_.dropWidth + 4, drag_.dropHeight + 4);
    return out;
}

bool TimelineCanvas::footprintApplies() const {
    // Chips, new rows or lanes and gliding rows move whole bands: those
    // repaint the view.
    if (drag_.textID || drag_.captionID || drag_.filterID) return false;
    if (const auto& l = drag_.landing; l && (l->rowsChanged || l->lanesChanged)) return false;
    if (rowShift_)
        for (const auto& row : shown().rows)
            if (rowShift_(row.id) != 0) return false;
    return true;
}

void TimelineCanvas::updateDragFootprint() {
    auto now = dragFootprint();
    if (!now || !lastFootprint_) {
        lastDamage_.reset();
        update();
    } else {
        // Only what is on screen, so the conversion to whole pixels stays in range.
        const QRectF view = QRectF(rect()).adjusted(-4, -4, 4, 4);
        QRegion damage;
        for (const auto* rects : {&*lastFootprint_, &*now})
            for (const QRectF& r : *rects) {
                const QRectF onScreen = r.translated(-scroll_).intersected(view);
                if (!onScreen.isEmpty()) damage += onScreen.toAlignedRect().adjusted(-2, -2, 2, 2);
            }
        lastDamage_ = damage;
        if (!damage.isEmpty()) update(damage);
    }
    lastFootprint_ = std::move(now);
}

void TimelineCanvas::advanceSpring(double& shown, double& velocity, double goal, double dt) {
    // A step of the explicit integration is stable only while it is short
    // against the spring's period: a late tick (a busy machine, a drag's
    // own event loop) is taken in slices of at most 1/240 s, or the pushed
    // clips would swing further at every tick and fly off.
    constexpr double slice = 1.0 / 240;
    const double omega = 2 * std::numbers::pi / springResponse;
    const int steps = std::clamp(static_cast<int>(std::ceil(dt / slice)), 1, 64);
    const double h = dt / steps;
    for (int i = 0; i < steps; ++i) {
        const double accel = -omega * omega * (shown - goal) - 2 * springDamping * omega * velocity;
        velocity += accel * h;
        shown += velocity * h;
    }
    if (!std::isfinite(shown) || !std::isfinite(velocity)) shown = goal, velocity = 0;
}

void TimelineCanvas::stepSpring() {
    const double dt = std::clamp(springClock_.restart() / 1000.0, 0.001, 0.05);
    for (auto it = springs_.begin(); it != springs_.end();) {
        const auto target = drag_.shiftX.find(it->first);
        const double goal = target == drag_.shiftX.end() ? 0 : target->second;
        auto& s = it->second;
        advanceSpring(s.shown, s.velocity, goal, dt);
        if (std::abs(s.shown - goal) < 0.1 && std::abs(s.velocity) < 2) {
            s.shown = goal, s.velocity = 0;
            if (goal == 0) {
                it = springs_.erase(it);
                continue;
            }
        }
        ++it;
    }
    const bool moving = std::any_of(springs_.begin(), springs_.end(), [this](const auto& entry) {
        const auto target = drag_.shiftX.find(entry.first);
        return entry.second.velocity != 0 ||
               entry.second.shown != (target == drag_.shiftX.end() ? 0 : target->second);
    });
    if (!moving) springTimer_.stop();
    updateDragFootprint();
}

void TimelineCanvas::updateContentRect(const QRectF& content) {
    // Only what is on screen, so the conversion to whole pixels stays in range.
    const QRectF onScreen = content.translated(-scroll_).intersected(QRectF(rect()).adjusted(-4, -4, 4, 4));
    if (!onScreen.isEmpty()) update(onScreen.toAlignedRect().adjusted(-2, -2, 2, 2));
}

void TimelineCanvas::playheadMoved(double time) {
    const double x = time * editor_.pixelsPerSecond.get();
    const double h = scroll_.y() + height();
    updateContentRect(QRectF(playheadX_ - 1, scroll_.y(), 4, h));
    updateContentRect(QRectF(x - 1, scroll_.y(), 4, h));
    playheadX_ = x;
}

std::optional<QRectF> TimelineCanvas::clipContentRect(const models::Uuid& clipID) const {
    const auto g = editorGeometry();
    const auto& rows = editor_.tracks.get();
    for (int k = 0; k < std::min(g.rowCount(), static_cast<int>(rows.size())); ++k)
        for (const auto& c : rows[static_cast<std::size_t>(k)].clips)
            if (c.id == clipID) {
                const auto band = g.row(k);
                const double x = std::max(c.timelineStart * g.pps(), 0.0);
                return QRectF(x, band.top, std::max(c.duration * g.pps(), 6.0), band.height);
            }
    return std::nullopt;
}

void TimelineCanvas::retimeChanged(const std::map<models::Uuid, double>& progress) {
    // Only the clips whose progress appeared, changed or went away.
    for (const auto& [id, p] : progress)
        if (auto it = retimeShown_.find(id); it == retimeShown_.end() || it->second != p)
            if (const auto r = clipContentRect(id)) updateContentRect(*r);
    for (const auto& [id, p] : retimeShown_)
        if (!progress.contains(id))
            if (const auto r = clipContentRect(id)) updateContentRect(*r);
    retimeShown_ = progress;
    dropLayer();  // the speed badges show the progress
}

// ---- Painting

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

void TimelineCanvas::paintBands(QPainter& p, const TimelineGeometry& g, const QRectF& visible, Pass pass) {
    const auto& shownRows = shown().rows;
    const int rows = std::min(g.rowCount(), static_cast<int>(shownRows.size()));
    const auto vertically = [&](Band band) { return band.bottom() >= visible.top() && band.top <= visible.bottom(); };
    const bool holding = drag_.mode == TLMode::move && !drag_.movingIDs.empty();
    if (pass == Pass::live) {
        // Over the still layer: the chips the view's edge cuts, the live
        // clips in their rows, then the held ones.
        for (int i = 0; i < g.textLanes(); ++i)
            if (vertically(g.textLane(i))) paintTextLane(p, g, i, visible, pass);
        if (const auto band = g.captionLane(); band && vertically(*band)) paintCaptionLane(p, g, visible, pass);
        for (int j = 0; j < g.filterLanes(); ++j)
            if (vertically(g.filterLane(j))) paintGradeLane(p, g, j, visible, pass);
        for (int k = 0; k < rows; ++k)
            if (vertically(g.row(k))) paintRow(p, g, k, visible, false, pass);
        if (holding)
            for (int k = 0; k < rows; ++k)
                if (vertically(g.row(k))) paintRow(p, g, k, visible, true, pass);
        return;
    }

    if (vertically(g.ruler())) paintRuler(p, g, visible);
    for (int i = 0; i < g.textLanes(); ++i)
        if (vertically(g.textLane(i))) paintTextLane(p, g, i, visible, pass);
    if (const auto band = g.captionLane(); band && vertically(*band)) paintCaptionLane(p, g, visible, pass);
    for (int j = 0; j < g.filterLanes(); ++j)
        if (vertically(g.filterLane(j))) paintGradeLane(p, g, j, visible, pass);
    const auto bandOf = [&](int k) {
        Band band = g.row(k);
        if (rowShift_) band.top += rowShift_(shownRows[static_cast<std::size_t>(k)].id);
        return band;
    };
    for (int k = 0; k < rows; ++k)
        if (vertically(bandOf(k))) paintRow(p, g, k, visible, false, pass);
    // The clips the gesture holds pass over every row.
    if (pass == Pass::all && holding)
        for (int k = 0; k < rows; ++k)
            if (vertically(bandOf(k))) paintRow(p, g, k, visible, true, pass);
    if (rows == 0) paintPlaceholders(p, g, visible);
}

void TimelineCanvas::paintRuler(QPainter& p, const TimelineGeometry& g, const QRectF& visible) {
    const double h = Metrics::ruler;
    p.fillRect(QRectF(visible.left(), 0, visible.width(), h), T::rulerBackground());
    const double duration = std::max(g.duration(), Metrics::shortestSpan);
    // A label reaches right of its tick: start one step early.
    const double step = rulerStep(g.pps()) * g.pps();
    const auto ticks = rulerTicks(g.pps(), duration, visible.left() - step, visible.right());
    p.setFont(fonts_->ruler);
    const QColor secondary = Tokens::Text::secondary();
    p.setPen(QPen(secondary, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const double t : ticks) {
        const double x = t * g.pps();
        p.drawLine(QPointF(x, h - 8), QPointF(x, h));
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    const double textHeight = fonts_->rulerMetrics.height();
    for (const double t : ticks) {
        const double x = t * g.pps();
        p.drawText(QRectF(x + 2, 6 - textHeight / 2, 80, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   timecode(t));
    }
}

void TimelineCanvas::paintChip(QPainter& p, const ChipVisual& c, const ChipLook& look, double top,
                               std::optional<Span> labelRoom) {
    const QRectF full(c.x, top + c.y, c.w, chipHeight);
    const QRectF r = nearView(full, visibleNow_);
    {
        const QRectF local(QPointF(), r.size());
        stamp(p, {Stamp::chip, look.fill.rgba(), {stampValue(r.width()), stampValue(r.height())}}, r.topLeft(), local,
              [&](QPainter& sp) {
                  QPainterPath shape;
                  shape.addRoundedRect(local, 3, 3);
                  sp.fillPath(shape, look.fill);
              });
    }
    // The label keeps clear of the grips a selected chip shows, and of the
    // chips drawn over this one (labelRoom).
    const double inset = chipLabelInset(c, look.inset);
    double textLeft = std::max(full.left(), r.left()) + inset;
    double right = r.right() - inset;
    if (labelRoom) {
        textLeft = std::max(textLeft, labelRoom->left + (labelRoom->left > full.left() + 0.5 ? 4.0 : 0.0));
        right = std::min(right, labelRoom->right - (labelRoom->right < full.right() - 0.5 ? 4.0 : 0.0));
    }
    if (!look.symbol.isEmpty() && right - textLeft > 0) {
        const int size = look.symbol == QLatin1String("lock.fill") ? 7 : 8;
        const QPixmap icon = Icons::pixmap(look.symbol, size, look.label, p.device()->devicePixelRatioF());
        p.drawPixmap(QPointF(textLeft, r.center().y() - size / 2.0), icon);
        textLeft += size + 3;
    }
    if (right - textLeft > 2) {
        p.setFont(fonts_->name);
        p.setPen(look.label);
        const QRectF textRect(textLeft, r.top(), right - textLeft, r.height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided(c.label, textRect.width(), fonts_->nameMetrics));
    }
    if (c.selected) {
        p.setPen(QPen(look.outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // Grips at both ends while selected.
        const double gy = r.center().y() - 6.5;
        QPainterPath grips;
        grips.addRoundedRect(QRectF(full.left() + 2, gy, 3, 13), 1, 1);
        grips.addRoundedRect(QRectF(full.right() - 5, gy, 3, 13), 1, 1);
        p.fillPath(grips, look.grip);
    }
}

bool TimelineCanvas::chipInPass(double x, double w, Pass pass) const {
    if (pass == Pass::all) return true;
    const bool cut = x < visibleNow_.left() - 12 || x + w > visibleNow_.right() + 12;
    return cut == (pass == Pass::live);
}

void TimelineCanvas::paintTextLane(QPainter& p, const TimelineGeometry& g, int lane, const QRectF& visible,
                                   Pass pass) {
    const Band band = g.textLane(lane);
    if (pass != Pass::live) {
        QPainterPath strip;
        strip.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(strip, T::textLane());
    }
    const auto& selected = editor_.selectedTextIDs.get();
    // The chip the gesture holds is drawn last in its lane.
    for (int round = 0; round < 2; ++round)
        for (const auto& o : shown().texts) {
            if (o.lane != lane) continue;
            if (!spans(o.start * g.pps() - 4, std::max(o.end, o.start) * g.pps() + 12, visible)) continue;
            const auto c = textChip(o, drag_, selected.contains(o.id), g.pps());
            if ((c.z > 0) != (round == 1)) continue;
            if (!chipInPass(c.x, c.w, pass)) continue;
            const ChipLook look{T::textChip(c.selected), Tokens::Named::teal(), QColor(Qt::white), QColor(Qt::white),
                                c.locked ? QStringLiteral("lock.fill") : QString(), 4};
            paintChipCopy(p, c, look, band.top);
        }
}

void TimelineCanvas::paintChipCopy(QPainter& p, const ChipVisual& c, const ChipLook& look, double top,
                                   std::optional<Span> labelRoom) {
    if (!c.copy) {
        paintChip(p, c, look, top, labelRoom);
        return;
    }
    const double opacity = p.opacity();
    p.setOpacity(opacity * 0.75);
    paintChip(p, c, look, top, labelRoom);
    p.setOpacity(opacity);
}

void TimelineCanvas::paintCaptionLane(QPainter& p, const TimelineGeometry& g, const QRectF& visible, Pass pass) {
    const Band band = *g.captionLane();
    if (pass != Pass::live) {
        QPainterPath strip;
        strip.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(strip, T::captionLane());
    }
    const auto& layout = captionLayout(g.pps());
    for (std::size_t i = 0; i < layout.chips.size(); ++i) {
        const auto& c = layout.chips[i];
        if (!spans(c.x - 4, c.x + c.w + 12, visible)) continue;
        if (!chipInPass(c.x, c.w, pass)) continue;
        // A selected cue is a cream chip: its label and grips in ink.
        const ChipLook look{T::captionChip(c.selected), Theme::accent(),
                            c.selected ? Theme::onAccent() : QColor(Qt::white),
                            c.selected ? Tokens::withAlpha(Theme::onAccent(), 0.6) : QColor(Qt::white), QString(), 4};
        paintChipCopy(p, c, look, band.top, layout.rooms[i]);
    }
}

const TimelineCanvas::CaptionLayout& TimelineCanvas::captionLayout(double pps) {
    const auto& cues = shown().captions;
    const auto& selected = editor_.selectedCaptionIDs.get();
    auto& memo = captionLayout_;
    if (memo.valid && identical(memo.cues, cues) && memo.selected == selected && memo.pps == pps &&
        memo.landing == drag_.landing)
        return memo;
    // Cues may overlap (a move or a trim leaves them so). They are drawn
    // by start, a longer one under a shorter one that starts with it, and
    // the selected ones over the rest; each label goes in the widest part
    // of its chip that no chip drawn over it covers, so every label shows
    // as far as its chip does. Worked out over every cue, so a part of the
    // view painted alone places its labels as the whole view does.
    memo.chips.clear();
    memo.chips.reserve(cues.size());
    for (const auto& cue : cues) memo.chips.push_back(captionChip(cue, drag_, selected.contains(cue.id), pps));
    std::stable_sort(memo.chips.begin(), memo.chips.end(), [](const ChipVisual& a, const ChipVisual& b) {
        if (a.selected != b.selected) return !a.selected;
        if (a.x != b.x) return a.x < b.x;
        return a.w > b.w;
    });
    std::vector<Span> footprints;
    footprints.reserve(memo.chips.size());
    for (const auto& c : memo.chips) footprints.push_back({c.x, c.x + c.w});
    memo.rooms = labelSpans(footprints);
    memo.cues = cues;
    memo.selected = selected;
    memo.pps = pps;
    memo.landing = drag_.landing;
    memo.valid = true;
    return memo;
}

void TimelineCanvas::paintGradeLane(QPainter& p, const TimelineGeometry& g, int lane, const QRectF& visible,
                                    Pass pass) {
    const Band band = g.filterLane(lane);
    if (pass != Pass::live) {
        QPainterPath strip;
        strip.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(strip, T::gradeLane());
    }
    const auto& selected = editor_.selectedFilterID.get();
    for (int round = 0; round < 2; ++round)
        for (const auto& f : shown().filters) {
            if (f.lane != lane) continue;
            if (!spans(f.timelineStart * g.pps() - 4, f.end() * g.pps() + 14, visible)) continue;
            const auto c = gradeChip(f, drag_, selected == f.id, g.pps());
            if ((c.z > 0) != (round == 1)) continue;
            if (!chipInPass(c.x, c.w, pass)) continue;
            const ChipLook look{T::gradeChip(c.selected), Tokens::white(0.85), QColor(Qt::white), QColor(Qt::white),
                                QStringLiteral("camera.filters"), 6};
            paintChipCopy(p, c, look, band.top);
        }
}

void TimelineCanvas::paintRow(QPainter& p, const TimelineGeometry& g, int k, const QRectF& visible, bool moving,
                              Pass pass) {
    const auto& row = shown().rows[static_cast<std::size_t>(k)];
    Band band = g.row(k);
    if (rowShift_) band.top += rowShift_(row.id);
    p.setOpacity(row.isVisible ? 1.0 : 0.4);
    // A dropped clip is drawn as the drop's ghost, not as a clip.
    const DragLanding* dropped = drag_.landing && drag_.landing->drop ? drag_.landing.get() : nullptr;
    if (!moving && pass != Pass::live) {
        QPainterPath lane;
        lane.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(lane, T::rowLane());
    }
    for (const auto& c : row.clips) {
        const bool inMove = drag_.mode == TLMode::move && drag_.movingIDs.contains(c.id);
        if (inMove != moving) continue;
        if (!moving && pass != Pass::all && isLive(c.id) != (pass == Pass::live)) continue;
        if (dropped && dropped->created.contains(c.id)) continue;
        paintClip(p, c, row, band.top, band.height, visible);
    }
    p.setOpacity(1);
}

ClipContext TimelineCanvas::contextFor(const models::Clip& clip, double height) const {
    ClipContext ctx;
    ctx.pps = editor_.pixelsPerSecond.get();
    ctx.height = height;
    ctx.selected = editor_.selectedClipIDs.get().contains(clip.id);
    ctx.selectedKeyframe = editor_.selectedKeyframeID.get();
    ctx.levelGainDB = editor_.clipLevelGainDB(clip.id);
    if (retime_)
        if (const auto it = retime_->get().find(clip.id); it != retime_->get().end()) ctx.retimeProgress = it->second;
    ctx.hasEnvelope = envelopeOf(clip) != nullptr;
    return ctx;
}

const std::shared_ptr<const std::vector<float>>& TimelineCanvas::envelopeOf(const models::Clip& clip) const {
    const auto& cache = editor_.waveformCache;
    const auto& url = clip.audioURL ? *clip.audioURL : clip.sourceURL;
    if (const auto it = cache.find(url); it != cache.end() && it->second) return it->second;
    return clip.waveform;
}

void TimelineCanvas::paintClip(QPainter& p, const models::Clip& clip, const models::Track& row, double top,
                               double height, const QRectF& visible) {
    const double pps = editor_.pixelsPerSecond.get();
    // A quick reject before building the visual: a clip far outside the
    // view that no live offset concerns.
    const double start = clip.timelineStart * pps, end = clip.end() * pps;
    const bool springing = springs_.contains(clip.id);
    if (!springing && !spans(start - 6, end + 6, visible)) return;
    const auto v = clipVisual(clip, row, drag_, contextFor(clip, height));
    const double left = v.x + (springing ? lag(clip.id) : 0);
    if (!spans(left, left + v.w, visible)) return;
    if (!v.copy) {
        paintClipBody(p, clip, v, left, top, height, visible);
        return;
    }
    // An Option copy: the clip it copies stays where it is.
    const double opacity = p.opacity();
    p.setOpacity(opacity * 0.75);
    paintClipBody(p, clip, v, left, top, height, visible);
    p.setOpacity(opacity);
}

template <class Paint>
void TimelineCanvas::stamp(QPainter& p, const StampKey& key, QPointF origin, const QRectF& bounds, Paint&& paint,
                           std::shared_ptr<const void> keep) {
    if (stampsEnabled_)
        if (auto copy = stamps_.prepare(p, key, origin, bounds, paint, std::move(keep))) {
            batch_.push_back(std::move(*copy));
            if (!batching_) flushStamps(p);
            return;
        }
    // Painted in place, after the pictures before it.
    flushStamps(p);
    p.save();
    p.translate(origin);
    paint(p);
    p.restore();
}

void TimelineCanvas::flushStamps(QPainter& p) {
    if (batch_.empty()) return;
    StampCache::blitAll(p, batch_);
    batch_.clear();
}

void TimelineCanvas::paintClipBody(QPainter& p, const models::Clip& clip, const ClipVisual& v, double left,
                                   double top, double height, const QRectF& visible) {
    const QRectF body(left, top, v.w, height);
    // The visible span of the body, body-local, a little wider for strokes.
    const double visLeft = std::max(0.0, visible.left() - left - 4);
    const double visRight = std::min(v.w, visible.right() - left + 4);
    const QPointF at(left, top);
    const QRectF shown = nearView(body, visible);

    // The shapes first, as pictures copied in one pass (body, waveform, then
    // fades, handles, volume line, grips and outline); then the label row
    // and the keyframe diamonds over them.
    batching_ = true;
    {
        const QColor fill = clipFill(v.fill);
        const auto shape = [&](QPainter& sp, const QRectF& r) {
            QPainterPath path;
            path.addRoundedRect(r, 5, 5);
            sp.fillPath(path, fill);
        };
        const bool ends = shown.width() > wideClip &&
                          stampEnds(p, {Stamp::bodyEnd, fill.rgba(), {stampValue(height)}}, shown, shape,
                                    [&](const QRectF& middle) { p.fillRect(middle, fill); });
        if (!ends) {
            const QRectF r(QPointF(), shown.size());
            stamp(p, {Stamp::body, fill.rgba(), {stampValue(r.width()), stampValue(r.height())}}, shown.topLeft(), r,
                  [&](QPainter& sp) { shape(sp, r); });
        }
    }

    // 2. Waveform: the bars over the visible span only.
    if (v.waveform)
        if (const auto& envelope = envelopeOf(clip)) {
            const auto slice = waveformSlice(envelope->size(), v.waveSourceStart, v.waveDuration,
                                             clip.sourceDuration);
            const int first = static_cast<int>(std::clamp(std::floor(visLeft / 3), 0.0, 1e9));
            const int end = static_cast<int>(std::clamp(std::ceil(visRight / 3) + 1, 0.0, 1e9));
            const auto paintBars = [&](QPainter& sp, int from, int to) {
                waveformBars(*envelope, slice, v.waveRect.width(), v.waveRect.height(), v.waveVolume, from, to, bars_);
                if (bars_.empty()) return;
                QPainterPath normal, warm, hot;
                const double mid = v.waveRect.top() + v.waveRect.height() / 2;
                for (const auto& bar : bars_) {
                    const QRectF r(bar.x, mid - bar.half, 2, bar.half * 2);
                    auto& path = bar.band == BarBand::hot ? hot : bar.band == BarBand::warm ? warm : normal;
                    path.addRect(r);
                }
                if (v.muted) {
                    normal.addPath(warm);
                    normal.addPath(hot);
                    sp.fillPath(normal, T::waveformMuted());
                } else {
                    if (!normal.isEmpty()) sp.fillPath(normal, T::waveform());
                    if (!warm.isEmpty()) sp.fillPath(warm, T::waveformWarm());
                    if (!hot.isEmpty()) sp.fillPath(hot, T::waveformHot());
                }
            };
            const int bars = waveformBarCount(v.waveRect.width());
            if (first == 0 && end >= bars) {
                // The whole waveform shows: one picture per envelope, slice,
                // size, gain and colours.
                float volume = v.waveVolume;
                std::uint32_t volumeBits = 0;
                std::memcpy(&volumeBits, &volume, sizeof volumeBits);
                const QRgb colour = v.muted ? T::waveformMuted().rgba()
                                            : T::waveform().rgba() ^ (T::waveformWarm().rgba() * 31u) ^
                                                  (T::waveformHot().rgba() * 961u);
                const StampKey key{Stamp::waveform,
                                   colour,
                                   {static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(envelope.get())),
                                    static_cast<std::int64_t>(slice.lo), static_cast<std::int64_t>(slice.hi),
                                    stampValue(v.waveRect.width()), stampValue(v.waveRect.height()) ^
                                        (stampValue(v.waveRect.top()) << 32),
                                    static_cast<std::int64_t>(volumeBits) | (std::int64_t{v.muted} << 40)}};
                // Bars are rectangles a pixel apart: their pixels are
                // written directly, each covered by its exact area.
                const auto fill = [&](QImage& picture, const QTransform& toPixels) {
                    waveformBars(*envelope, slice, v.waveRect.width(), v.waveRect.height(), v.waveVolume, 0, bars,
                                 bars_);
                    const double mid = v.waveRect.top() + v.waveRect.height() / 2;
                    for (const BarBand band : {BarBand::normal, BarBand::warm, BarBand::hot}) {
                        rects_.clear();
                        for (const auto& bar : bars_)
                            if (v.muted || bar.band == band)
                                rects_.push_back(toPixels.mapRect(QRectF(bar.x, mid - bar.half, 2, bar.half * 2)));
                        const QColor colour = v.muted                 ? T::waveformMuted()
                                              : band == BarBand::hot  ? T::waveformHot()
                                              : band == BarBand::warm ? T::waveformWarm()
                                                                      : T::waveform();
                        fillRectsExactly(picture, rects_, colour);
                        if (v.muted) break;
                    }
                };
                std::optional<StampCache::Blit> copy;
                if (stampsEnabled_) copy = stamps_.preparePixels(p, key, at, v.waveRect, fill, envelope);
                if (copy) {
                    batch_.push_back(std::move(*copy));
                } else {
                    flushStamps(p);
                    p.save();
                    p.translate(left, top);
                    paintBars(p, 0, bars);
                    p.restore();
                }
            } else {
                flushStamps(p);
                p.save();
                p.translate(left, top);
                paintBars(p, first, end);
                p.restore();
            }
        }

    paintClipDecor(p, v, at, height, shown, visLeft, visRight);
    flushStamps(p);
    batching_ = false;

    p.save();
    p.translate(left, top);

    // 4. Label row: badges and the name, in white, when the view shows the
    // start of the body (judged on the whole view, not the part painted).
    const double viewLeft = std::max(0.0, visibleNow_.left() - left - 4);
    const double labelRight = std::min(v.w, visibleNow_.right() - left + 4 + 200);
    if (labelRight > 10 && viewLeft < 300) {
        ClipVisual laidOut = v;
        layoutBadges(laidOut, fonts_->speedMetrics, fonts_->nameMetrics);
        const qreal dpr = p.device()->devicePixelRatioF();
        for (const auto& badge : laidOut.badges) {
            if (badge.rect.width() <= 0) break;
            switch (badge.kind) {
            case ClipBadge::Kind::name:
                if (badge.rect.width() > 4) {
                    p.setFont(fonts_->name);
                    p.setPen(Qt::white);
                    p.drawText(badge.rect, Qt::AlignLeft | Qt::AlignVCenter,
                               elided(badge.text, badge.rect.width(), fonts_->nameMetrics));
                }
                break;
            case ClipBadge::Kind::speed: {
                QPainterPath plate;
                plate.addRoundedRect(badge.rect, 3, 3);
                p.fillPath(plate, QColor(0, 0, 0, 89));
                p.setFont(fonts_->speed);
                p.setPen(Qt::white);
                p.drawText(badge.rect, Qt::AlignCenter, badge.text);
                break;
            }
            default: {
                const QColor colour = badge.kind == ClipBadge::Kind::level ? Theme::accent() : QColor(Qt::white);
                if (badge.rect.width() >= 8)
                    p.drawPixmap(badge.rect.topLeft(), Icons::pixmap(badge.symbol, 8, colour, dpr));
                break;
            }
            }
        }
    }

    // 5. Keyframe diamonds.
    for (const auto& d : v.diamonds) {
        if (d.centre.x() < visLeft - 6 || d.centre.x() > visRight + 6) continue;
        const int size = d.selected ? 10 : 7;
        const QColor colour = d.selected ? Tokens::Named::yellow() : Theme::accent();
        p.drawPixmap(d.centre - QPointF(size / 2.0, size / 2.0),
                     Icons::pixmap(QStringLiteral("diamond.fill"), size, colour, p.device()->devicePixelRatioF()));
    }
    p.restore();

    if (v.adjusting) {
        const QColor colour = T::volumeLine(v.muted);
        p.save();
        p.translate(left, top);
        const QString text = volumeReadout(v.volume);
        const double tw = fonts_->readoutMetrics.horizontalAdvance(text) + 6;
        const double th = fonts_->readoutMetrics.height() + 2;
        const QRectF plate(10, std::max(v.volumeY - 20, 1.0), tw, th);
        QPainterPath shape2;
        shape2.addRoundedRect(plate, 3, 3);
        p.fillPath(shape2, QColor(0, 0, 0, 179));
        p.setFont(fonts_->readout);
        p.setPen(colour);
        p.drawText(plate, Qt::AlignCenter, text);
        p.restore();
    }
}

void TimelineCanvas::paintClipDecor(QPainter& p, const ClipVisual& v, QPointF at, double height, const QRectF& shown,
                                    double visLeft, double visRight) {
    const double H = height, W = v.w;
    const QColor fadeFill = T::fadeFill(), fadeStroke = T::fadeStroke();
    const QColor volume = T::volumeLine(v.muted);
    const QColor grip = v.selected ? Theme::accent() : Tokens::white(0.35);
    const QColor outline = v.selected ? Theme::accent() : Tokens::white(0.15);
    // The pieces, each in points around its own origin.
    // A ramp from the body's bottom corner, `length` inwards towards `sign`.
    const auto ramp = [&](QPainter& sp, double length, double sign) {
        QPainterPath curve;
        curve.moveTo(0, H);
        curve.quadTo(sign * length / 2, H, sign * length, H / 2);
        QPainterPath fill = curve;
        fill.lineTo(sign * length, H);
        fill.closeSubpath();
        sp.fillPath(fill, fadeFill);
        sp.strokePath(curve, QPen(fadeStroke, 1.5));
    };
    const auto dot = [](QPainter& sp) {
        sp.setPen(Qt::NoPen);
        sp.setBrush(QColor(0, 0, 0, 77));
        sp.drawEllipse(QPointF(), 4, 4);  // the soft shadow
        sp.setBrush(Qt::white);
        sp.setPen(QPen(QColor(0, 0, 0, 89), 0.5));
        sp.drawEllipse(QPointF(), 3.5, 3.5);
    };
    const auto dashes = [&](QPainter& sp, double length) {
        QPen pen(volume, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({2.5, 1.5});  // 5 on, 3 off at width 2
        pen.setDashOffset(0);
        sp.setPen(pen);
        sp.drawLine(QPointF(0, 0), QPointF(length, 0));
    };
    const auto gripShape = [&](QPainter& sp, const QRectF& local) {
        QPainterPath shape;
        shape.addRoundedRect(local, 1.5, 1.5);
        sp.fillPath(shape, grip);
    };
    const auto outlineShape = [&](QPainter& sp, const QRectF& r) {
        sp.setBrush(Qt::NoBrush);
        if (v.selected) {
            sp.setPen(QPen(outline, 2));
            sp.drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
        } else {
            sp.setPen(QPen(outline, 1));
            sp.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
        }
    };
    const bool fadeIn = v.ramps && v.fi > 0.5, fadeOut = v.ramps && v.fo > 0.5;

    // A narrow clip seen whole (every clip at Fit) is all of these in one
    // picture: many clips share it, and one copy costs less than seven.
    if (W <= wideClip && shown.width() == W && visLeft == 0 && visRight == W) {
        const auto pack = [](double a, double b) {
            return (stampValue(a) & 0xffffffffll) | (stampValue(b) << 32);
        };
        const StampKey key{Stamp::decor,
                           outline.rgba(),
                           {pack(W, H), fadeIn || fadeOut ? pack(fadeIn ? v.fi : 0, fadeOut ? v.fo : 0) : -1,
                            v.dots ? pack(v.fadeInDot.x(), v.fadeOutDot.x()) : -1,
                            v.volumeLine ? stampValue(v.volumeY) + 1 : 0,
                            static_cast<std::int64_t>(volume.rgba()) | (static_cast<std::int64_t>(grip.rgba()) << 32),
                            std::int64_t{v.selected} | std::int64_t{v.dots} << 1 | std::int64_t{v.volumeLine} << 2}};
        stamp(p, key, at, QRectF(-6, -6, W + 12, H + 12), [&](QPainter& sp) {
            if (fadeIn) ramp(sp, v.fi, 1);
            if (fadeOut) {
                sp.save();
                sp.translate(W, 0);
                ramp(sp, v.fo, -1);
                sp.restore();
            }
            if (v.dots)
                for (const QPointF centre : {v.fadeInDot, v.fadeOutDot}) {
                    sp.save();
                    sp.translate(centre);
                    dot(sp);
                    sp.restore();
                }
            if (v.volumeLine) {
                sp.save();
                sp.translate(0, v.volumeY);
                dashes(sp, W);
                sp.restore();
            }
            for (const QRectF& r : {v.leadGrip, v.trailGrip}) gripShape(sp, r);
            outlineShape(sp, QRectF(0, 0, W, H));
        });
        return;
    }

    // A wide clip: each piece its own picture (many clips share each), the
    // volume line over the visible span only, its dashes keeping their phase
    // from the clip's left edge.
    if (fadeIn)
        stamp(p, {Stamp::fade, fadeFill.rgba(), {stampValue(v.fi), stampValue(H), fadeStroke.rgba()}}, at,
              QRectF(-2, H / 2 - 2, v.fi + 4, H / 2 + 4), [&](QPainter& sp) { ramp(sp, v.fi, 1); });
    if (fadeOut)
        stamp(p, {Stamp::fade, fadeFill.rgba(), {stampValue(-v.fo), stampValue(H), fadeStroke.rgba()}},
              at + QPointF(W, 0), QRectF(-v.fo - 2, H / 2 - 2, v.fo + 4, H / 2 + 4),
              [&](QPainter& sp) { ramp(sp, v.fo, -1); });
    if (v.dots)
        for (const QPointF centre : {v.fadeInDot, v.fadeOutDot}) {
            if (centre.x() < visLeft - 8 || centre.x() > visRight + 8) continue;
            stamp(p, {Stamp::dot, QColor(Qt::white).rgba(), {}}, at + centre, QRectF(-5, -5, 10, 10), dot);
        }
    if (v.volumeLine && visRight > visLeft) {
        // In pieces of eight dashes, each piece the same picture at any
        // length or zoom, and the rest.
        constexpr double piece = 64;
        double from = std::floor(visLeft / 8) * 8;
        for (; from + piece <= visRight; from += piece)
            stamp(p, {Stamp::volume, volume.rgba(), {stampValue(piece)}}, at + QPointF(from, v.volumeY),
                  QRectF(-1, -2, piece + 2, 4), [&](QPainter& sp) { dashes(sp, piece); });
        if (const double rest = visRight - from; rest > 0)
            stamp(p, {Stamp::volume, volume.rgba(), {stampValue(rest)}}, at + QPointF(from, v.volumeY),
                  QRectF(-1, -2, rest + 2, 4), [&](QPainter& sp) { dashes(sp, rest); });
    }
    for (const QRectF& r : {v.leadGrip, v.trailGrip}) {
        const QRectF local(QPointF(), r.size());
        stamp(p, {Stamp::grip, grip.rgba(), {stampValue(r.width()), stampValue(r.height())}}, at + r.topLeft(), local,
              [&](QPainter& sp) { gripShape(sp, local); });
    }
    // The outline's straight middle is its top and bottom edge, a pixel row
    // or two (selected) each.
    const double edge = v.selected ? 2 : 1;
    const bool ends =
        shown.width() > wideClip &&
        stampEnds(p, {Stamp::outlineEnd, outline.rgba(), {stampValue(H), v.selected}}, shown, outlineShape,
                  [&](const QRectF& middle) {
                      p.fillRect(QRectF(middle.left(), middle.top(), middle.width(), edge), outline);
                      p.fillRect(QRectF(middle.left(), middle.bottom() - edge, middle.width(), edge), outline);
                  });
    if (!ends) {
        const QRectF r(QPointF(), shown.size());
        stamp(p, {Stamp::outline, outline.rgba(), {stampValue(r.width()), stampValue(r.height()), v.selected}},
              shown.topLeft(), r, [&](QPainter& sp) { outlineShape(sp, r); });
    }
}

bool TimelineCanvas::stampEnds(QPainter& p, StampKey key, const QRectF& r,
                               const std::function<void(QPainter&, const QRectF&)>& shape,
                               const std::function<void(const QRectF&)>& middle) {
    if (!stampsEnabled_) return false;
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || !(t.m11() > 0)) return false;
    // Each end is the first (last) `cap` points, widened to a whole device
    // pixel; the middle is the whole pixels between.
    constexpr double cap = 6;
    const double ratio = t.m11();
    const double deviceLeft = r.left() * ratio + t.dx(), deviceRight = r.right() * ratio + t.dx();
    const double middleLeft = std::ceil(deviceLeft + cap * ratio), middleRight = std::floor(deviceRight - cap * ratio);
    if (!(middleRight - middleLeft >= 1) || std::abs(deviceLeft) > 1e7 || std::abs(deviceRight) > 1e7) return false;
    const double h = r.height();
    // The shape is drawn longer than the end and cut where the middle
    // starts; the picture depends only on the height, the colour, the side
    // and the sub-pixel phase (part of every picture's key).
    const double leftEnd = (middleLeft - deviceLeft) / ratio;
    key.values[4] = 0;
    auto first = stamps_.prepare(p, key, r.topLeft(), QRectF(0, 0, leftEnd, h), [&](QPainter& sp) {
        sp.setClipRect(QRectF(-4, -4, leftEnd + 4, h + 8));
        shape(sp, QRectF(0, 0, leftEnd + 2 * cap, h));
    });
    const double rightEnd = (middleRight - deviceRight) / ratio;  // below 0
    key.values[4] = 1;
    auto last = stamps_.prepare(p, key, r.topRight(), QRectF(rightEnd, 0, -rightEnd, h), [&](QPainter& sp) {
        sp.setClipRect(QRectF(rightEnd, -4, -rightEnd + 4, h + 8));
        shape(sp, QRectF(rightEnd - 2 * cap, 0, 2 * cap - rightEnd, h));
    });
    if (!first || !last) return false;
    batch_.push_back(std::move(*first));
    batch_.push_back(std::move(*last));
    // The middle over what came before it.
    flushStamps(p);
    middle(QRectF((middleLeft - t.dx()) / ratio, r.top(), (middleRight - middleLeft) / ratio, h));
    return true;
}

void TimelineCanvas::paintPlaceholders(QPainter& p, const TimelineGeometry& g, const QRectF& visible) {
    struct Lane {
        const char* icon;
        const char* hint;
        double height;
    };
    const double width = std::max(g.frameWidth(visible.right()), visible.right());
    double top = g.rowsTop();
    for (const Lane lane : {Lane{"film", "Drag video clips here", Metrics::videoRow},
                            Lane{"waveform", "Drag audio clips here", Metrics::audioRow}}) {
        const QRectF r(0, top, width, lane.height);
        QPainterPath shape;
        shape.addRoundedRect(r, 5, 5);
        p.fillPath(shape, Tokens::white(0.025));
        QPen dashed(Tokens::white(0.14), 1, Qt::CustomDashLine);
        dashed.setDashPattern({6, 4});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
        const QColor tertiary = Tokens::Text::tertiary();
        const int iconSize = Tokens::Type::caption + 2;
        const double cy = r.center().y();
        p.drawPixmap(QPointF(12, cy - iconSize / 2.0),
                     Icons::pixmap(QString::fromLatin1(lane.icon), iconSize, tertiary, p.device()->devicePixelRatioF()));
        p.setFont(fonts_->hint);
        p.setPen(tertiary);
        p.drawText(QRectF(12 + iconSize + 6, r.top(), 400, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(lane.hint));
        top += lane.height + Metrics::rowGap;
    }
}

void TimelineCanvas::paintOverlays(QPainter& p, const QRectF& visible, double frameHeight) {
    if (drag_.marqueeRect) {
        const QRectF r = *drag_.marqueeRect;
        p.fillRect(r, T::marqueeFill());
        p.setPen(QPen(Theme::accent(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
    if (drag_.dropX) {
        const QRectF r(*drag_.dropX, drag_.dropTop, drag_.dropWidth, drag_.dropHeight);
        QPainterPath shape;
        shape.addRoundedRect(r, 5, 5);
        p.fillPath(shape, T::ghostFill());
        QPen dashed(T::ghostStroke(), 1.5, Qt::CustomDashLine);
        dashed.setDashPattern({5 / 1.5, 3 / 1.5});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        // The border lies inside the ghost's edge.
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 4.25, 4.25);
    }
    const double top = std::max(0.0, visible.top());
    const double bottom = std::min(frameHeight, visible.bottom());
    const double x = editor_.clock.time.get() * editor_.pixelsPerSecond.get();
    if (spans(x, x + 2, visible)) p.fillRect(QRectF(x, top, 2, bottom - top), Theme::accent());
    // Over the playhead: an edge snapped to the playhead shows its line.
    if (drag_.snapX && spans(*drag_.snapX, *drag_.snapX + 1.5, visible))
        p.fillRect(QRectF(*drag_.snapX, top, 1.5, bottom - top), T::snapLine());
}

QString TimelineCanvas::elided(const QString& text, double width, const QFontMetricsF& metrics) {
    const QString key = text + u'\x1f' + QString::number(static_cast<int>(width)) + u'\x1f' +
                        QString::number(metrics.height());
    if (const auto it = elideCache_.constFind(key); it != elideCache_.constEnd()) return *it;
    if (elideCache_.size() > 4096) elideCache_.clear();
    const QString out = metrics.elidedText(text, Qt::ElideRight, std::floor(width));
    elideCache_.insert(key, out);
    return out;
}

// ---- Hover and tooltips

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF content = event->position() + scroll_;
    setCursor(hoverCursor(hit(content, editorGeometry(), &editor_).mode));
    QWidget::mouseMoveEvent(event);
}

void TimelineCanvas::leaveEvent(QEvent* event) {
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

QString TimelineCanvas::tooltipAt(QPointF content) const {
    const auto g = geometry();
    const auto k = g.rowAt(content.y());
    const auto& rows = shown().rows;
    if (!k || static_cast<std::size_t>(*k) >= rows.size()) return {};
    const auto& row = rows[static_cast<std::size_t>(*k)];
    const Band band = g.row(*k);
    for (const auto& c : row.clips) {
        auto v = clipVisual(c, row, drag_, contextFor(c, band.height));
        const double left = v.x + lag(c.id);
        if (content.x() < left || content.x() > left + v.w) continue;
        layoutBadges(v, fonts_->speedMetrics, fonts_->nameMetrics);
        const QPointF local = content - QPointF(left, band.top);
        for (const auto& badge : v.badges)
            if (!badge.tooltip.isEmpty() && badge.rect.adjusted(-1, -1, 1, 1).contains(local)) return badge.tooltip;
        return {};
    }
    return {};
}

std::vector<TimelineCanvas::DrawnItem> TimelineCanvas::drawnItems() const {
    std::vector<DrawnItem> out;
    const auto g = geometry();
    const auto view = shown();
    const double pps = g.pps();
    using K = DrawnItem::Kind;
    for (const auto& o : view.texts) {
        if (o.lane < 0 || o.lane >= g.textLanes()) continue;
        const auto c = textChip(o, drag_, false, pps);
        out.push_back({K::text, QRectF(c.x, g.textLane(o.lane).top + c.y, c.w, chipHeight), c.label, c.copy});
    }
    if (const auto band = g.captionLane())
        for (const auto& cue : view.captions) {
            const auto c = captionChip(cue, drag_, false, pps);
            out.push_back({K::caption, QRectF(c.x, band->top + c.y, c.w, chipHeight), c.label, c.copy});
        }
    for (const auto& f : view.filters) {
        if (f.lane < 0 || f.lane >= g.filterLanes()) continue;
        const auto c = gradeChip(f, drag_, false, pps);
        out.push_back({K::grade, QRectF(c.x, g.filterLane(f.lane).top + c.y, c.w, chipHeight), c.label, c.copy});
    }
    const DragLanding* dropped = drag_.landing && drag_.landing->drop ? drag_.landing.get() : nullptr;
    const int rows = std::min(g.rowCount(), static_cast<int>(view.rows.size()));
    for (int k = 0; k < rows; ++k) {
        const auto& row = view.rows[static_cast<std::size_t>(k)];
        Band band = g.row(k);
        if (rowShift_) band.top += rowShift_(row.id);
        for (const auto& c : row.clips) {
            if (dropped && dropped->created.contains(c.id)) continue;
            const auto v = clipVisual(c, row, drag_, contextFor(c, band.height));
            out.push_back({K::clip, QRectF(v.x + lag(c.id), band.top, v.w, band.height),
                           QString::fromStdString(c.name), v.copy});
        }
    }
    if (drag_.dropX)
        out.push_back({K::ghost, QRectF(*drag_.dropX, drag_.dropTop, drag_.dropWidth, drag_.dropHeight), {}, false});
    return out;
}

bool TimelineCanvas::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ThemeChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::Hide:
        dropLayer();  // the colours, fonts or pixels the layer was painted with; memory while hidden
        stamps_.clear();
        break;
    default: break;
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tooltipAt(QPointF(help->pos()) + scroll_);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace brim::views::timeline
