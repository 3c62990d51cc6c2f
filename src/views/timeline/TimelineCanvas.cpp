#include "views/timeline/TimelineCanvas.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "views/timeline/TimelineCanvasPainting.h"
#include "views/timeline/TimelineHitTest.h"

// The canvas's state and what repaints when: the reactions to the editor,
// the drag, the clock and retime progress, the springs of pushed clips, the
// hover cursor and tooltips, and what the drawing places. The painting
// itself is in TimelineCanvasLayer.cpp (a frame and the still layer),
// TimelineCanvasBands.cpp (ruler, lanes, chips, rows, overlays) and
// TimelineCanvasClips.cpp (one clip).

namespace brim::views::timeline {

namespace {

constexpr double springResponse = 0.26;  // seconds
constexpr double springDamping = 0.72;

}  // namespace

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
        out.push_back({K::text, QRectF(c.x, g.textLane(o.lane).top + c.y, c.w, canvas_paint::chipHeight), c.label,
                       c.copy});
    }
    if (const auto band = g.captionLane())
        for (const auto& cue : view.captions) {
            const auto c = captionChip(cue, drag_, false, pps);
            out.push_back({K::caption, QRectF(c.x, band->top + c.y, c.w, canvas_paint::chipHeight), c.label, c.copy});
        }
    for (const auto& f : view.filters) {
        if (f.lane < 0 || f.lane >= g.filterLanes()) continue;
        const auto c = gradeChip(f, drag_, false, pps);
        out.push_back({K::grade, QRectF(c.x, g.filterLane(f.lane).top + c.y, c.w, canvas_paint::chipHeight), c.label,
                       c.copy});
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
