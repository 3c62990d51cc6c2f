#pragma once
// Private to the TimelineCanvas*.cpp files: the fonts the canvas paints
// with, the small geometry helpers several of its painting files share, and
// the drawing of a shape through the stamp cache (a template, so every file
// that stamps sees it). The helpers live in a namespace of their own: the
// library is built in unity batches, where anonymous namespaces meet.
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <memory>
#include <utility>

#include "views/Tokens.h"
#include "views/timeline/TimelineCanvas.h"

namespace brim::views::timeline {

namespace canvas_paint {

inline constexpr double chipHeight = 20;

// A rectangle's horizontal span clipped to [from, to]; empty when outside.
inline bool spans(double left, double right, const QRectF& visible) {
    return right >= visible.left() && left <= visible.right();
}

// The part of a shape's rectangle near the view: a body or chip far wider
// than the view is filled and outlined only there (its cut ends lie outside
// the view, so their rounded corners never show), which keeps the painter's
// device coordinates small however long the timeline.
inline QRectF nearView(const QRectF& r, const QRectF& visible) {
    const double left = std::max(r.left(), visible.left() - 12);
    const double right = std::min(r.right(), visible.right() + 12);
    return QRectF(left, r.top(), std::max(right - left, 0.0), r.height());
}

}  // namespace canvas_paint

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

}  // namespace brim::views::timeline
