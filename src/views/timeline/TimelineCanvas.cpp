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
}

TimelineCanvas::~TimelineCanvas() = default;

TimelineGeometry TimelineCanvas::geometry() const {
    return TimelineGeometry::of(editor_, width(), drag_.liveMaxX);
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

double TimelineCanvas::shownShift(const models::Uuid& clipID) const {
    if (const auto it = springs_.find(clipID); it != springs_.end()) return it->second.shown;
    const auto target = drag_.shiftX.find(clipID);
    return target == drag_.shiftX.end() ? 0 : target->second;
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
    if (drag_.textID || drag_.captionID || drag_.filterID || drag_.movingSelection) return std::nullopt;
    const auto& rows = editor_.tracks.get();
    if (rowShift_)
        for (const auto& row : rows)
            if (rowShift_(row.id) != 0) return std::nullopt;
    const auto g = geometry();
    const double pps = g.pps();
    constexpr double margin = 8;  // fade handles, outlines and grips reach past the body
    std::vector<QRectF> out;
    const int count = std::min(g.rowCount(), static_cast<int>(rows.size()));
    for (int k = 0; k < count; ++k) {
        const auto& row = rows[static_cast<std::size_t>(k)];
        const Band band = g.row(k);
        double left = std::numeric_limits<double>::infinity(), right = -left;
        const auto span = [&](double x, double w) { left = std::min(left, x), right = std::max(right, x + w); };
        for (const auto& c : row.clips) {
            if (!isLive(c.id)) continue;
            // Where it rests, then where the drag draws it.
            span(std::max(c.timelineStart * pps, 0.0), std::max(c.duration * pps, 6.0));
            const auto v = clipVisual(c, row, drag_, contextFor(c, band.height));
            const double x = v.x + shownShift(c.id);
            const double w = std::max(v.w, v.adjusting ? 90.0 : 0.0);  // the volume read-out
            if (v.moveY == 0) span(x, w);
            else out.emplace_back(x - margin, band.top + v.moveY - margin, w + 2 * margin, band.height + 2 * margin);
            if (v.copyGhost)
                out.emplace_back(v.ghostX + shownShift(c.id) - margin, band.top + v.ghostY - margin, w + 2 * margin,
                                 band.height + 2 * margin);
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
    const auto g = geometry();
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
           springs_.contains(clipID);
}

std::vector<models::Uuid> TimelineCanvas::liveIDs() const {
    std::vector<models::Uuid> ids(drag_.movingIDs.begin(), drag_.movingIDs.end());
    if (drag_.clipID) ids.push_back(*drag_.clipID);
    for (const auto& [id, shift] : drag_.shiftX) ids.push_back(id);
    for (const auto& [id, spring] : springs_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool TimelineCanvas::layerApplies(const QPainter& p, const TimelineGeometry& g, const QRectF& visible,
                                  qreal& ratio) const {
    if (!layerEnabled_ || visible.isEmpty()) return false;
    // Chips live in every lane pass, a gliding row moves its whole band, and
    // a group move follows the selection: those paint directly.
    if (drag_.textID || drag_.captionID || drag_.filterID || drag_.movingSelection) return false;
    const auto& rows = editor_.tracks.get();
    if (rows.empty() || g.rowCount() == 0) return false;
    if (rowShift_)
        for (const auto& row : rows)
            if (rowShift_(row.id) != 0) return false;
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
    const int rows = std::min(g.rowCount(), static_cast<int>(editor_.tracks.get().size()));
    const auto vertically = [&](Band band) { return band.bottom() >= visible.top() && band.top <= visible.bottom(); };
    if (pass == Pass::live) {
        // Over the still layer: the chips the view's edge cuts, the live
        // clips in their rows, then the moving ones.
        for (int i = 0; i < g.textLanes(); ++i)
            if (vertically(g.textLane(i))) paintTextLane(p, g, i, visible, pass);
        if (const auto band = g.captionLane(); band && vertically(*band)) paintCaptionLane(p, g, visible, pass);
        for (int j = 0; j < g.filterLanes(); ++j)
            if (vertically(g.filterLane(j))) paintGradeLane(p, g, j, visible, pass);
        for (int k = 0; k < rows; ++k)
            if (vertically(g.row(k))) paintRow(p, g, k, visible, false, pass);
        if (drag_.mode == TLMode::move && !drag_.movingIDs.empty())
            for (int k = 0; k < rows; ++k) paintRow(p, g, k, visible, true, pass);
        return;
    }

    // Which lane holds a chip being moved: drawn after the other bands, so
    // the chip passes over its neighbours.
    std::optional<int> movingText, movingGrade;
    if (drag_.mode == TLMode::text && drag_.textID)
        for (const auto& o : editor_.textOverlays.get())
            if (o.id == *drag_.textID) movingText = o.lane;
    if (drag_.mode == TLMode::filter && drag_.filterID)
        for (const auto& f : editor_.filters.get())
            if (f.id == *drag_.filterID) movingGrade = f.lane;

    if (vertically(g.ruler())) paintRuler(p, g, visible);
    for (int i = 0; i < g.textLanes(); ++i)
        if (i != movingText && vertically(g.textLane(i))) paintTextLane(p, g, i, visible, pass);
    if (const auto band = g.captionLane(); band && vertically(*band)) paintCaptionLane(p, g, visible, pass);
    for (int j = 0; j < g.filterLanes(); ++j)
        if (j != movingGrade && vertically(g.filterLane(j))) paintGradeLane(p, g, j, visible, pass);
    for (int k = 0; k < rows; ++k) {
        Band band = g.row(k);
        if (rowShift_) band.top += rowShift_(editor_.tracks.get()[static_cast<std::size_t>(k)].id);
        if (vertically(band)) paintRow(p, g, k, visible, false, pass);
    }
    // Moving clips pass over every row, in whichever row they started.
    if (pass == Pass::all && drag_.mode == TLMode::move && !drag_.movingIDs.empty())
        for (int k = 0; k < rows; ++k) paintRow(p, g, k, visible, true, pass);
    if (movingText) paintTextLane(p, g, *movingText, visible, pass);
    if (movingGrade) paintGradeLane(p, g, *movingGrade, visible, pass);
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

void TimelineCanvas::paintChip(QPainter& p, const ChipVisual& c, double x, double top, const QColor& fill,
                               const QColor& outline, const QString& symbol, double inset) {
    const QRectF full(x, top + c.y, c.w, chipHeight);
    const QRectF r = nearView(full, visibleNow_);
    {
        const QRectF local(QPointF(), r.size());
        stamp(p, {Stamp::chip, fill.rgba(), {stampValue(r.width()), stampValue(r.height())}}, r.topLeft(), local,
              [&](QPainter& sp) {
                  QPainterPath shape;
                  shape.addRoundedRect(local, 3, 3);
                  sp.fillPath(shape, fill);
              });
    }
    double textLeft = std::max(full.left(), r.left()) + inset;
    const double right = r.right() - inset;
    if (!symbol.isEmpty() && right - textLeft > 0) {
        const int size = symbol == QLatin1String("lock.fill") ? 7 : 8;
        const QPixmap icon = Icons::pixmap(symbol, size, Qt::white, p.device()->devicePixelRatioF());
        p.drawPixmap(QPointF(textLeft, r.center().y() - size / 2.0), icon);
        textLeft += size + 3;
    }
    if (right - textLeft > 2) {
        p.setFont(fonts_->name);
        p.setPen(Qt::white);
        const QRectF textRect(textLeft, r.top(), right - textLeft, r.height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided(c.label, textRect.width(), fonts_->nameMetrics));
    }
    if (c.selected) {
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // Grips at both ends while selected.
        const double gy = r.center().y() - 6.5;
        QPainterPath grips;
        grips.addRoundedRect(QRectF(full.left() + 2, gy, 3, 13), 1, 1);
        grips.addRoundedRect(QRectF(full.right() - 5, gy, 3, 13), 1, 1);
        p.fillPath(grips, Qt::white);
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
    // Chips being moved are drawn last in their lane.
    for (int round = 0; round < 2; ++round)
        for (const auto& o : editor_.textOverlays.get()) {
            if (o.lane != lane) continue;
            const bool isSelected = selected.contains(o.id);
            const bool live = drag_.textID == o.id || (drag_.movingSelection && isSelected);
            if (!live && !spans(o.start * g.pps() - 4, std::max(o.end, o.start) * g.pps() + 12, visible)) continue;
            const auto c = textChip(o, drag_, isSelected, g.pps());
            if ((c.z > 0) != (round == 1)) continue;
            if (!spans(std::min(c.x, c.ghostX), std::max(c.x, c.ghostX) + c.w, visible)) continue;
            if (!chipInPass(c.x, c.w, pass)) continue;
            const QColor fill = T::textChip(c.selected);
            const QString icon = c.locked ? QStringLiteral("lock.fill") : QString();
            paintChip(p, c, c.x, band.top, fill, Tokens::Named::teal(), icon, 4);
            if (c.ghost) {
                p.setOpacity(0.75);
                paintChip(p, c, c.ghostX, band.top, fill, Tokens::Named::teal(), icon, 4);
                p.setOpacity(1);
            }
        }
}

void TimelineCanvas::paintCaptionLane(QPainter& p, const TimelineGeometry& g, const QRectF& visible, Pass pass) {
    const Band band = *g.captionLane();
    if (pass != Pass::live) {
        QPainterPath strip;
        strip.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(strip, T::captionLane());
    }
    const auto& selected = editor_.selectedCaptionIDs.get();
    for (const auto& cue : editor_.captions.get()) {
        const bool isSelected = selected.contains(cue.id);
        const bool live = drag_.captionID == cue.id || (drag_.movingSelection && isSelected);
        if (!live && !spans(cue.start * g.pps() - 4, std::max(cue.end, cue.start) * g.pps() + 12, visible)) continue;
        const auto c = captionChip(cue, drag_, isSelected, g.pps());
        if (!spans(std::min(c.x, c.ghostX), std::max(c.x, c.ghostX) + c.w, visible)) continue;
        if (!chipInPass(c.x, c.w, pass)) continue;
        const QColor fill = T::captionChip(c.selected);
        paintChip(p, c, c.x, band.top, fill, Theme::accent(), {}, 4);
        if (c.ghost) {
            p.setOpacity(0.75);
            paintChip(p, c, c.ghostX, band.top, fill, Theme::accent(), {}, 4);
            p.setOpacity(1);
        }
    }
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
        for (const auto& f : editor_.filters.get()) {
            if (f.lane != lane) continue;
            const bool live = drag_.filterID == f.id || (drag_.movingSelection && selected == f.id);
            if (!live && !spans(f.timelineStart * g.pps() - 4, f.end() * g.pps() + 14, visible)) continue;
            const auto c = gradeChip(f, drag_, selected == f.id, g.pps());
            if ((c.z > 0) != (round == 1)) continue;
            if (!spans(c.x, c.x + c.w, visible)) continue;
            if (!chipInPass(c.x, c.w, pass)) continue;
            paintChip(p, c, c.x, band.top, T::gradeChip(c.selected), Tokens::white(0.85),
                      QStringLiteral("camera.filters"), 6);
        }
}

void TimelineCanvas::paintRow(QPainter& p, const TimelineGeometry& g, int k, const QRectF& visible, bool moving,
                              Pass pass) {
    const auto& row = editor_.tracks.get()[static_cast<std::size_t>(k)];
    Band band = g.row(k);
    if (rowShift_) band.top += rowShift_(row.id);
    p.setOpacity(row.isVisible ? 1.0 : 0.4);
    if (!moving && pass != Pass::live) {
        QPainterPath lane;
        lane.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(lane, T::rowLane());
    }
    for (const auto& c : row.clips) {
        const bool inMove = drag_.mode == TLMode::move && drag_.movingIDs.contains(c.id);
        if (inMove != moving) continue;
        if (!moving && pass != Pass::all && isLive(c.id) != (pass == Pass::live)) continue;
        paintClip(p, c, row, band.top, band.height, visible, moving);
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
                               double height, const QRectF& visible, bool moving) {
    const double pps = editor_.pixelsPerSecond.get();
    // A quick reject before building the visual: a clip far outside the
    // view that no live offset concerns.
    const double start = clip.timelineStart * pps, end = clip.end() * pps;
    const bool live = moving || drag_.clipID == clip.id || drag_.shiftX.contains(clip.id) ||
                      springs_.contains(clip.id) ||
                      (drag_.movingSelection && editor_.selectedClipIDs.get().contains(clip.id));
    if (!live && !spans(start - 6, end + 6, visible)) return;
    auto v = clipVisual(clip, row, drag_, contextFor(clip, height));
    const double shift = shownShift(clip.id);
    const double left = v.x + shift;
    if (spans(left, left + v.w, visible)) paintClipBody(p, clip, v, left, top + v.moveY, height, visible);
    if (v.copyGhost && spans(v.ghostX + shift, v.ghostX + shift + v.w, visible)) {
        const double opacity = p.opacity();
        p.setOpacity(opacity * 0.75);
        paintClipBody(p, clip, v, v.ghostX + shift, top + v.ghostY, height, visible);
        p.setOpacity(opacity);
    }
}

template <class Paint>
void TimelineCanvas::stamp(QPainter& p, const StampKey& key, QPointF origin, const QRectF& bounds, Paint&& paint,
                           std::shared_ptr<const void> keep) {
    if (stampsEnabled_ && stamps_.draw(p, key, origin, bounds, paint, std::move(keep))) return;
    p.save();
    p.translate(origin);
    paint(p);
    p.restore();
}

void TimelineCanvas::paintClipBody(QPainter& p, const models::Clip& clip, const ClipVisual& v, double left,
                                   double top, double height, const QRectF& visible) {
    const QRectF body(left, top, v.w, height);
    // The visible span of the body, body-local, a little wider for strokes.
    const double visLeft = std::max(0.0, visible.left() - left - 4);
    const double visRight = std::min(v.w, visible.right() - left + 4);
    const QPointF at(left, top);

    const QRectF shown = nearView(body, visible);
    {
        const QColor fill = clipFill(v.fill);
        const QRectF r(QPointF(), shown.size());
        stamp(p, {Stamp::body, fill.rgba(), {stampValue(r.width()), stampValue(r.height())}}, shown.topLeft(), r,
              [&](QPainter& sp) {
                  QPainterPath shape;
                  shape.addRoundedRect(r, 5, 5);
                  sp.fillPath(shape, fill);
              });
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
                if (!stampsEnabled_ || !stamps_.drawPixels(p, key, at, v.waveRect, fill, envelope)) {
                    p.save();
                    p.translate(left, top);
                    paintBars(p, 0, bars);
                    p.restore();
                }
            } else {
                p.save();
                p.translate(left, top);
                paintBars(p, first, end);
                p.restore();
            }
        }

    // 3. Fade ramps and their handles.
    if (v.ramps) {
        const double H = height, W = v.w;
        const QColor fadeFill = T::fadeFill(), fadeStroke = T::fadeStroke();
        // A ramp from the body's corner at `corner` (its bottom), `length`
        // inwards in the direction `sign`.
        const auto ramp = [&](double corner, double length, double sign) {
            const QRectF bounds(sign > 0 ? -2 : -length - 2, H / 2 - 2, length + 4, H / 2 + 4);
            stamp(p, {Stamp::fade, fadeFill.rgba(), {stampValue(length * sign), stampValue(H), fadeStroke.rgba()}},
                  QPointF(left + corner, top), bounds, [&](QPainter& sp) {
                      QPainterPath curve;
                      curve.moveTo(0, H);
                      curve.quadTo(sign * length / 2, H, sign * length, H / 2);
                      QPainterPath fill = curve;
                      fill.lineTo(sign * length, H);
                      fill.closeSubpath();
                      sp.fillPath(fill, fadeFill);
                      sp.strokePath(curve, QPen(fadeStroke, 1.5));
                  });
        };
        if (v.fi > 0.5) ramp(0, v.fi, 1);
        if (v.fo > 0.5) ramp(W, v.fo, -1);
        if (v.dots)
            for (const QPointF centre : {v.fadeInDot, v.fadeOutDot}) {
                if (centre.x() < visLeft - 8 || centre.x() > visRight + 8) continue;
                stamp(p, {Stamp::dot, QColor(Qt::white).rgba(), {}}, at + centre, QRectF(-5, -5, 10, 10),
                      [&](QPainter& sp) {
                          sp.setPen(Qt::NoPen);
                          sp.setBrush(QColor(0, 0, 0, 77));
                          sp.drawEllipse(QPointF(), 4, 4);  // the soft shadow
                          sp.setBrush(Qt::white);
                          sp.setPen(QPen(QColor(0, 0, 0, 89), 0.5));
                          sp.drawEllipse(QPointF(), 3.5, 3.5);
                      });
            }
    }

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

    // 6. The dashed volume line over the visible span, its dashes keeping
    // their phase from the clip's left edge.
    if (v.volumeLine && visRight > visLeft) {
        const QColor colour = T::volumeLine(v.muted);
        const double from = std::floor(visLeft / 8) * 8;
        const double length = visRight - from;
        stamp(p, {Stamp::volume, colour.rgba(), {stampValue(length)}}, at + QPointF(from, v.volumeY),
              QRectF(-1, -2, length + 2, 4), [&](QPainter& sp) {
                  QPen pen(colour, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
                  pen.setDashPattern({2.5, 1.5});  // 5 on, 3 off at width 2
                  pen.setDashOffset(0);
                  sp.setPen(pen);
                  sp.drawLine(QPointF(0, 0), QPointF(length, 0));
              });
        if (v.adjusting) {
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

    // 7. Trim grips.
    {
        const QColor grip = v.selected ? Theme::accent() : Tokens::white(0.35);
        for (const QRectF& r : {v.leadGrip, v.trailGrip}) {
            const QRectF local(QPointF(), r.size());
            stamp(p, {Stamp::grip, grip.rgba(), {stampValue(r.width()), stampValue(r.height())}}, at + r.topLeft(),
                  local, [&](QPainter& sp) {
                      QPainterPath shape;
                      shape.addRoundedRect(local, 1.5, 1.5);
                      sp.fillPath(shape, grip);
                  });
        }
    }

    // The outline over everything.
    {
        const QColor colour = v.selected ? Theme::accent() : Tokens::white(0.15);
        const QRectF r(QPointF(), shown.size());
        stamp(p, {Stamp::outline, colour.rgba(), {stampValue(r.width()), stampValue(r.height()), v.selected}},
              shown.topLeft(), r, [&](QPainter& sp) {
                  sp.setBrush(Qt::NoBrush);
                  if (v.selected) {
                      sp.setPen(QPen(colour, 2));
                      sp.drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
                  } else {
                      sp.setPen(QPen(colour, 1));
                      sp.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
                  }
              });
    }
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
    if (drag_.snapX && spans(*drag_.snapX, *drag_.snapX + 1.5, visible))
        p.fillRect(QRectF(*drag_.snapX, top, 1.5, bottom - top), T::snapLine());
    const double x = editor_.clock.time.get() * editor_.pixelsPerSecond.get();
    if (spans(x, x + 2, visible)) p.fillRect(QRectF(x, top, 2, bottom - top), Theme::accent());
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
    setCursor(hoverCursor(hit(content, geometry(), &editor_).mode));
    QWidget::mouseMoveEvent(event);
}

void TimelineCanvas::leaveEvent(QEvent* event) {
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

QString TimelineCanvas::tooltipAt(QPointF content) const {
    const auto g = geometry();
    const auto k = g.rowAt(content.y());
    const auto& rows = editor_.tracks.get();
    if (!k || static_cast<std::size_t>(*k) >= rows.size()) return {};
    const auto& row = rows[static_cast<std::size_t>(*k)];
    const Band band = g.row(*k);
    for (const auto& c : row.clips) {
        auto v = clipVisual(c, row, drag_, contextFor(c, band.height));
        const double left = v.x + shownShift(c.id);
        if (content.x() < left || content.x() > left + v.w) continue;
        layoutBadges(v, fonts_->speedMetrics, fonts_->nameMetrics);
        const QPointF local = content - QPointF(left, band.top + v.moveY);
        for (const auto& badge : v.badges)
            if (!badge.tooltip.isEmpty() && badge.rect.adjusted(-1, -1, 1, 1).contains(local)) return badge.tooltip;
        return {};
    }
    return {};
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
