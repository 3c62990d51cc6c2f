#include "views/timeline/TimelineBody.h"

#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "views/Theme.h"
#include "views/timeline/TimelineMouse.h"

namespace brim::views::timeline {

namespace {

// Scroll bars count in int: a range beyond it (a very long project at a
// high zoom) stops at its end.
int scrollRange(double value) {
    return static_cast<int>(std::clamp(std::ceil(value), 0.0, static_cast<double>(INT_MAX / 2)));
}

}  // namespace

TimelineBody::TimelineBody(editor::EditorViewModel& editor, RetimeProgress* retimeProgress, QWidget* parent)
    : QAbstractScrollArea(parent), drag_(std::make_unique<TimelineDrag>()) {
    setFrameShape(QFrame::NoFrame);
    canvas_ = new TimelineCanvas(editor, *drag_, retimeProgress);
    setViewport(canvas_);
    interaction_ = std::make_unique<TimelineInteraction>(editor, *drag_);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    canvas_->setLayoutChanged([this] { updateScrollRanges(); });
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::surface());
    setPalette(palette);
    setAutoFillBackground(true);
    updateScrollRanges();
}

TimelineBody::~TimelineBody() = default;

void TimelineBody::updateScrollRanges() {
    const auto g = canvas_->geometry();
    const QSize visible = viewport()->size();
    auto* h = horizontalScrollBar();
    auto* v = verticalScrollBar();
    h->setRange(0, scrollRange(g.frameWidth(visible.width()) - visible.width()));
    h->setPageStep(std::max(visible.width(), 1));
    v->setRange(0, scrollRange(g.frameHeight(visible.height()) - visible.height()));
    v->setPageStep(std::max(visible.height(), 1));
    canvas_->setScroll(QPointF(h->value(), v->value()));
}

bool TimelineBody::viewportEvent(QEvent* event) {
    if (interaction_ && forwardMouseEvent(*interaction_, *event, canvas_->scroll())) return true;
    switch (event->type()) {
    // The canvas paints, hovers and explains itself.
    case QEvent::Paint:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::ToolTip:
        return false;
    case QEvent::Resize: {
        const bool handled = QAbstractScrollArea::viewportEvent(event);
        updateScrollRanges();
        return handled;
    }
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void TimelineBody::scrollContentsBy(int, int) {
    canvas_->setScroll(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

void TimelineBody::wheelEvent(QWheelEvent* event) {
    // A wheel without a horizontal part scrolls sideways with Shift held.
    if (event->modifiers() & Qt::ShiftModifier && event->angleDelta().x() == 0) {
        auto* h = horizontalScrollBar();
        h->setValue(h->value() - event->angleDelta().y() / 2);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

}  // namespace brim::views::timeline
