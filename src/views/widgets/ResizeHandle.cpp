/*
 * Draws the handle as a quiet strip with a centred grip and turns a left-button drag into size
 * changes for the owner. A press records where it happened in window coordinates; the first move
 * beyond the threshold reads the owner's size once as the start, and that move and each later one
 * write the start plus the offset along the axis, clamped to the range. A release clears both, so
 * the next press starts over.
 */
#include "views/widgets/ResizeHandle.h"

#include "views/Tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace brim::views {

ResizeHandle::ResizeHandle(Axis axis, std::function<double()> value, std::function<void(double)> setValue,
                           ResizeRange range, bool invert, QWidget* parent)
    : QWidget(parent), axis_(axis), value_(std::move(value)), setValue_(std::move(setValue)), range_(range),
      invert_(invert) {
    if (axis_ == Axis::horizontal) {
        setFixedWidth(thickness);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setCursor(Qt::SizeHorCursor);
    } else {
        setFixedHeight(thickness);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::SizeVerCursor);
    }
}

void ResizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Tokens::Fill::quiet());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Tokens::Fill::grip());
    // A grip one point thick and 26 long, running along the strip: upright for a horizontal
    // handle.
    const QSizeF grip = axis_ == Axis::horizontal ? QSizeF(1, 26) : QSizeF(26, 1);
    const QRectF r(QPointF(width() / 2.0 - grip.width() / 2, height() / 2.0 - grip.height() / 2), grip);
    p.drawRoundedRect(r, 1, 1);
}

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressedAt_ = event->scenePosition();
    event->accept();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_) return;
    const QPointF moved = event->scenePosition() - *pressedAt_;
    // Small moves do nothing until the pointer leaves a 10-point circle: a move of (6, 8) measures
    // exactly 10 and starts the drag.
    if (!start_ && std::hypot(moved.x(), moved.y()) < resizeDragThreshold) return;
    if (!start_) start_ = value_();
    // Only the offset along the axis counts; the other coordinate is ignored.
    const double d = axis_ == Axis::horizontal ? moved.x() : moved.y();
    setValue_(resizedValue(*start_, d, range_, invert_));
    event->accept();
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    // Any release ends it, so a press that never passed the threshold leaves nothing behind.
    pressedAt_.reset();
    start_.reset();
    event->accept();
}

}  // namespace brim::views
