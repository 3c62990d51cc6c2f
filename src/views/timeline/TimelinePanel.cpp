#include "views/timeline/TimelinePanel.h"

#include <QGestureEvent>
#include <QPinchGesture>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "editor/EditorViewModel.h"
#include "views/Theme.h"
#include "views/ViewState.h"
#include "views/kit/Divider.h"
#include "views/timeline/TimelinePanelLogic.h"

namespace brim::views::timeline {

// ---- PanelBody

PanelBody::PanelBody(editor::EditorViewModel& editor, RetimeProgress* retimeProgress,
                     platform::UserInterfacePort& alerts, QWidget* parent)
    : TimelineBody(editor, retimeProgress, parent), editor_(editor) {
    column_ = new ControlColumn(editor, alerts, [this] { return canvas()->geometry(); }, this);
    column_->setShownRows([this]() -> const models::Rows& {
        const auto& landing = drag().landing;
        return landing ? landing->rows : editor_.tracks.get();
    });
    // A drag's landing may add a row or a lane: the headers follow the bands.
    canvas()->setLayoutChanged([this] {
        updateScrollRanges();
        column_->follow();
    });
    setViewportMargins(ControlColumn::columnWidth, 0, 0, 0);
    // Reordered rows glide in the lanes as their headers do.
    canvas()->setRowShift([this](const models::Uuid& rowID) { return column_->laneShift(rowID); });
    column_->onLanesMoved = [this] { canvas()->update(); };
    viewport()->grabGesture(Qt::PinchGesture);
    placeColumn();
}

void PanelBody::placeColumn() {
    const QRect lanes = viewport()->geometry();
    column_->setGeometry(lanes.left() - ControlColumn::columnWidth, lanes.top(), ControlColumn::columnWidth, lanes.height());
    column_->setScrollY(verticalScrollBar()->value());
}

void PanelBody::resizeEvent(QResizeEvent* event) {
    TimelineBody::resizeEvent(event);
    placeColumn();
}

void PanelBody::scrollContentsBy(int dx, int dy) {
    TimelineBody::scrollContentsBy(dx, dy);
    column_->setScrollY(verticalScrollBar()->value());
}

void PanelBody::zoomAround(double pps, double time, double viewX) {
    if (!std::isfinite(pps) || pps <= 0) return;
    // An unchanged zoom is no editor change: views keep what they drew.
    if (pps != editor_.pixelsPerSecond.get()) editor_.pixelsPerSecond.set(pps);
    // The ranges follow the new zoom now, so the scroll set below holds.
    updateScrollRanges();
    const double x = std::clamp(anchoredScroll(time, viewX, pps), 0.0, double(horizontalScrollBar()->maximum()));
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(x)));
}

bool PanelBody::wheelZoom(QWheelEvent* event, double viewX) {
    if (!(event->modifiers() & Qt::ControlModifier)) return false;
    const double delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    const auto g = canvas()->geometry();
    const double next = timeline::wheelZoom(g.pps(), delta, g.zoomRange());
    const double time = g.time(horizontalScrollBar()->value() + viewX);
    if (next != g.pps()) zoomAround(next, time, viewX);
    event->accept();
    return true;
}

void PanelBody::wheelEvent(QWheelEvent* event) {
    // From the viewport: the position is the lanes' own.
    if (wheelZoom(event, std::max(0.0, event->position().x()))) return;
    TimelineBody::wheelEvent(event);
}

bool PanelBody::event(QEvent* event) {
    // A scroll area leaves wheels to its viewport; one over the control
    // column (in this widget's coordinates) zooms about the lanes' left
    // edge and scrolls as one over the lanes.
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!wheelZoom(wheel, 0)) TimelineBody::wheelEvent(wheel);
        return true;
    }
    return TimelineBody::event(event);
}

bool PanelBody::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Gesture) return gesture(static_cast<QGestureEvent*>(event));
    return TimelineBody::viewportEvent(event);
}

bool PanelBody::gesture(QGestureEvent* event) {
    auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture));
    if (!pinch) return false;
    const auto g = canvas()->geometry();
    if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) {
        const double next = pinch_.apply(pinch->totalScaleFactor(), g);
        const double viewX = std::max(0.0, viewport()->mapFromGlobal(pinch->centerPoint()).x());
        const double time = g.time(horizontalScrollBar()->value() + viewX);
        if (next != g.pps()) zoomAround(next, time, viewX);
    }
    if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) pinch_.end();
    event->accept(pinch);
    return true;
}

// ---- TimelinePanel

TimelinePanel::TimelinePanel(editor::EditorViewModel& editor, RetimeProgress* retimeProgress,
                             platform::UserInterfacePort& alerts, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::surface());
    setPalette(palette);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new TimelineHeader(editor, this);
    body_ = new PanelBody(editor, retimeProgress, alerts, this);
    header_->setGeometrySource([this] { return body_->canvas()->geometry(); });
    header_->onZoom = [this](double pps, TimelineHeader::ZoomAnchor anchor) { zoom(pps, anchor); };
    stack->addWidget(header_);
    stack->addWidget(kit::makeDivider(this));
    stack->addWidget(body_, 1);
    // Where the lanes were scrolled survives the pane being made again.
    if (auto* store = ViewStateStore::of(parent)) store->keepScroll(body_, "timeline.scroll");
}

void TimelinePanel::zoom(double pps, TimelineHeader::ZoomAnchor anchor) {
    if (anchor == TimelineHeader::ZoomAnchor::start) {
        body_->zoomAround(pps, 0, 0);
        return;
    }
    // The playhead keeps its x while it is in view; else the left edge keeps its time.
    const auto g = body_->canvas()->geometry();
    const double scroll = body_->horizontalScrollBar()->value();
    const double width = body_->viewport()->width();
    const double playheadX = g.x(editor_.clock.time.get()) - scroll;
    if (playheadX >= 0 && playheadX <= width)
        body_->zoomAround(pps, editor_.clock.time.get(), playheadX);
    else
        body_->zoomAround(pps, g.time(scroll), 0);
}

}  // namespace brim::views::timeline
