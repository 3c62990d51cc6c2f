/*
 * Drives edge auto-scroll for timeline drags. `edgeSpeed` turns a pointer position into a signed
 * per-tick speed. `update` sets both speeds for the current pointer, but only when a scrollable
 * gesture or an armed library drag is active. `step` scrolls the `ScrollPort` by those speeds,
 * clamped to the scroll range. It then adds the distance the port really moved to the drag offsets
 * of the gesture's mode and publishes the drag once.
 */
#include "views/timeline/TimelineAutoScroll.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/EditorViewModel.h"
#include "views/timeline/TimelineHitTest.h"

namespace brim::views::timeline {

using namespace AutoScrollMetrics;

double edgeSpeed(double position, double lo, double hi) {
    if (std::isnan(position)) return 0;
    // With lo = 0, a position of 10 gives −min(35, 26) = −26 and a position of 30 gives −15, so
    // speed grows with the depth into the band.
    if (position < lo + edgeBand) return -std::min(lo + edgeBand - position, maxStep);
    if (position > hi - edgeBand) return std::min(position - (hi - edgeBand), maxStep);
    return 0;
}

std::optional<AutoScrollGesture> TimelineAutoScroll::gesture() const {
    return gesture_ ? gesture_() : std::nullopt;
}

bool TimelineAutoScroll::scrollsHorizontally() const {
    // The document must exceed the visible width by more than one point before horizontal
    // scrolling is counted.
    return port_.documentSize().width() > port_.visibleRect().width() + 1;
}

bool TimelineAutoScroll::scrollsVertically() const {
    return port_.documentSize().height() > port_.visibleRect().height() + 1;
}

void TimelineAutoScroll::update(QPointF pointer) {
    const bool library = dragging();
    if (!library) {
        const auto g = gesture();
        // No gesture, a refused gesture, or a mode outside `scrollModes` zeroes both speeds.
        if (!g || g->refused || !scrollModes.contains(g->mode)) {
            stop();
            return;
        }
    }
    const QRectF visible = port_.visibleRect();
    vx_ = scrollsHorizontally() ? edgeSpeed(pointer.x(), visible.left(), visible.right()) : 0;
    vy_ = scrollsVertically() ? edgeSpeed(pointer.y(), visible.top(), visible.bottom()) : 0;
    // The first update after entry arms the drag only if the pointer is outside every band it can
    // scroll (no speed), and stops either way. Entering through the top band therefore moves
    // nothing until the pointer has left it.
    if (library && !libraryArmed_) {
        libraryArmed_ = !running();
        stop();
    }
}

void TimelineAutoScroll::stop() {
    vx_ = 0;
    vy_ = 0;
}

QPointF TimelineAutoScroll::step() {
    QPointF scrolled;
    const auto g = gesture();
    bool compensated = false;
    if (vx_ != 0 && scrollsHorizontally()) {
        const QRectF b = port_.visibleRect();
        const double w = port_.documentSize().width();
        // The target is clamped to [0, max(w − width, 0)]. With w = 1000, width 400, left 590 and
        // vx 26, it gives min(600, 616) = 600.
        const double newX = std::max(std::min(std::max(w - b.width(), 0.0), b.left() + vx_), 0.0);
        if (newX != b.left()) {
            // The distance is taken from what the port reports, since it may round, so the
            // compensation matches the real scroll.
            const double delta = port_.scrollTo({newX, b.top()}).x() - b.left();
            scrolled.rx() = delta;
            if (delta != 0 && g && !g->refused) {
                compensateX(*g, delta);
                compensated = true;
            }
        }
    }
    if (vy_ != 0 && scrollsVertically()) {
        const QRectF b = port_.visibleRect();
        const double h = port_.documentSize().height();
        const double newY = std::max(std::min(std::max(h - b.height(), 0.0), b.top() + vy_), 0.0);
        if (newY != b.top()) {
            const double delta = port_.scrollTo({b.left(), newY}).y() - b.top();
            scrolled.ry() = delta;
            // Vertical scrolling shifts the drag offset only for move, filter and text gestures.
            // Other modes keep their `dy`.
            if (delta != 0 && g && !g->refused &&
                (g->mode == TLMode::move || g->mode == TLMode::filter || g->mode == TLMode::text)) {
                drag_.dy += delta;
                compensated = true;
            }
        }
    }
    // Publishes once per tick, even when both axes moved.
    if (compensated) drag_.publish();
    return scrolled;
}

void TimelineAutoScroll::compensateX(const AutoScrollGesture& g, double delta) {
    switch (g.mode) {
    case TLMode::trimLead:
    case TLMode::trimTrail:
    case TLMode::captionTrimLead:
    case TLMode::captionTrimTrail:
    case TLMode::filter:
    case TLMode::filterTrimLead:
    case TLMode::filterTrimTrail:
    case TLMode::textTrimLead:
    case TLMode::textTrimTrail: drag_.dx += delta; return;
    case TLMode::caption: drag_.captionDX += delta; return;
    case TLMode::text: drag_.textDX += delta; return;
    case TLMode::move: {
        // The moved clip's preview never goes before time 0.
        double floor = -std::numeric_limits<double>::infinity();
        // For a clip starting at 2 s at 100 points per second, the floor is −200, so `dx` never
        // places its start before 0.
        if (const models::Clip* c = clip(editor_, g.clipID))
            floor = -(c->timelineStart * editor_->pixelsPerSecond.get());
        drag_.dx = std::max(drag_.dx + delta, floor);
        return;
    }
    default: return;  // volume and fades follow the pointer, not the content
    }
}

}  // namespace brim::views::timeline
