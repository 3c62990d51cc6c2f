/*
 * Implements the canvas widget: layers sit in a vector sorted by order, and every paint and event
 * builds the same transform (fit offset, then zoom about the widget centre) through geometryNow(),
 * so painting and hit tests always agree. Size, canvas-pixel, zoom and fit changes all end in
 * geometryChanged(), which places the corner widget, repaints and hands the new geometry to
 * onGeometry. Pointer input goes top layer first in canvas coordinates; a layer that accepts a
 * press holds the grab until the release. User zoom input (wheel, pinch, double click) passes
 * through changeZoom(), which tells onZoom only when the zoom really changed.
 */
#include "views/preview/PreviewCanvas.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "views/Tokens.h"
#include "views/preview/SurfaceLogic.h"

namespace brim::views::preview {

namespace {
constexpr int kCornerInset = 10;
// A pinch changes nothing until its accumulated magnification leaves 1 by this much; after that
// every step counts, even back inside the band.
constexpr double kPinchThreshold = 0.01;
}  // namespace

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("PreviewCanvas");
    // paintEvent fills the whole widget black first, so Qt need not clear the background before
    // it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setMinimumSize(1, 1);
}

PreviewCanvas::~PreviewCanvas() = default;

CanvasLayer* PreviewCanvas::addLayer(int order, std::unique_ptr<CanvasLayer> layer) {
    // Taken before the move, which leaves `layer` empty.
    CanvasLayer* raw = layer.get();
    // The first entry with a strictly greater order, so an equal order goes after those already
    // there: with orders {0, 300, 300}, adding 300 inserts at index 3.
    const auto at = std::upper_bound(layers_.begin(), layers_.end(), order,
                                     [](int o, const Entry& e) { return o < e.order; });
    layers_.insert(at, Entry{order, std::move(layer)});
    update();
    return raw;
}

void PreviewCanvas::removeLayer(CanvasLayer* layer) {
    // Cleared before the erase destroys the layer, so a later move or release never reaches it.
    if (grabbed_ == layer) grabbed_ = nullptr;
    std::erase_if(layers_, [layer](const Entry& e) { return e.layer.get() == layer; });
    update();
}

void PreviewCanvas::setCanvasPixels(QSizeF canvasPixels) {
    if (canvasPixels == canvasPixels_) return;
    canvasPixels_ = canvasPixels;
    geometryChanged();
}

void PreviewCanvas::setZoom(const Zoom& zoom) {
    // Unchanged zoom returns early: no repaint and no onGeometry call.
    if (zoom.settled == zoom_.settled && zoom.live == zoom_.live) return;
    zoom_ = zoom;
    geometryChanged();
}

void PreviewCanvas::changeZoom(const Zoom& zoom) {
    // Computed before setZoom overwrites zoom_.
    const bool changed = zoom.settled != zoom_.settled || zoom.live != zoom_.live;
    setZoom(zoom);
    if (changed && onZoom) onZoom(zoom_);
}

void PreviewCanvas::setFit(std::function<CanvasFit(QSizeF, QSizeF)> fit) {
    fit_ = std::move(fit);
    geometryChanged();
}

CanvasGeometry PreviewCanvas::geometryNow() const {
    CanvasGeometry g;
    g.area = QSizeF(size());
    // A fit set by the owner replaces fitCanvas entirely.
    g.fit = fit_ ? fit_(g.area, canvasPixels_) : fitCanvas(g.area, canvasPixels_);
    g.canvasPixels = canvasPixels_;
    g.zoom = zoom_.effective();
    const QPointF c(g.area.width() / 2, g.area.height() / 2);
    // Applied to a canvas point, the steps run last to first: add the fit origin, then scale about
    // the area centre. Area 200 × 200, fit origin (12, 12), zoom 2: canvas (0, 0) → (12, 12) → 100
    // + 2 × (12 − 100) = −76, so (−76, −76).
    QTransform t;
    t.translate(c.x(), c.y());
    t.scale(g.zoom, g.zoom);
    t.translate(-c.x(), -c.y());
    t.translate(g.fit.rect.x(), g.fit.rect.y());
    g.toArea = t;
    return g;
}

QRect PreviewCanvas::stackRect() const {
    const CanvasGeometry g = geometryNow();
    // An empty fit means the area is too small: nothing but black is drawn.
    if (g.fit.empty()) return {};
    // A pixel beyond each edge: the outline and the smoothed picture's edge.
    const QRect stack = g.toArea.mapRect(QRectF(QPointF(0, 0), g.rect())).toAlignedRect().adjusted(-2, -2, 2, 2);
    // Zoomed in, the canvas extends past the widget, so the rectangle is cut to it.
    return stack & rect();
}

void PreviewCanvas::updateStack() {
    // One layer drawing outside the canvas is enough to repaint the whole area.
    for (const Entry& entry : layers_)
        if (entry.layer->drawsOutsideCanvas()) {
            update();
            return;
        }
    const QRect stack = stackRect();
    // Empty when the fit is empty or the canvas lies wholly off screen; no repaint then.
    if (!stack.isEmpty()) update(stack);
}

QPointF PreviewCanvas::mapToCanvas(QPointF areaPoint) const { return geometryNow().toArea.inverted().map(areaPoint); }

void PreviewCanvas::setCornerWidget(QWidget* widget) {
    corner_ = widget;
    if (corner_) {
        // Made a child of the canvas and raised above the other child widgets; it is placed in
        // widget coordinates, so zoom never moves it.
        corner_->setParent(this);
        corner_->raise();
        placeCorner();
    }
}

void PreviewCanvas::placeCorner() {
    if (!corner_) return;
    // Example: a 120 × 200 card needs a height of at least 220, so it hides when the area is 215
    // high.
    const QSize s = corner_->sizeHint().expandedTo(corner_->minimumSize());
    corner_->setGeometry(width() - kCornerInset - s.width(), kCornerInset, s.width(), s.height());
    // Cut by the area's edge, its lower controls would be out of reach and
    // the card would read as broken: it shows only while it fits whole.
    corner_->setVisible(s.height() + 2 * kCornerInset <= height() && s.width() + 2 * kCornerInset <= width());
}

void PreviewCanvas::geometryChanged() {
    // The corner is placed before onGeometry runs, so the owner's handler sees it in place.
    placeCorner();
    update();
    if (onGeometry) onGeometry(geometryNow());
}

void PreviewCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    geometryChanged();
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const CanvasGeometry g = geometryNow();
    // No fit: the black alone, without an outline.
    if (g.fit.empty()) return;
    const QRectF canvas(QPointF(0, 0), g.rect());
    // A base clip in widget coordinates; a clipping layer intersects its canvas rectangle with it,
    // and save/restore brings each layer back to this base.
    painter.setClipRect(rect());
    bool outlined = false;
    const auto outline = [&] {
        painter.save();
        painter.setTransform(g.toArea);
        // A cosmetic one-pixel pen stays one device pixel wide at every zoom; antialiasing is off
        // so it stays sharp.
        QPen pen(Tokens::white(0.35));
        pen.setCosmetic(true);
        pen.setWidthF(1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawRect(canvas);
        painter.restore();
        outlined = true;
    };
    for (const Entry& entry : layers_) {
        // The outline is drawn once, just before the first layer at or above gizmo, so it lies
        // over the canvas stack and under the gizmo and text overlays.
        if (!outlined && entry.order >= LayerOrder::gizmo) outline();
        painter.save();
        painter.setTransform(g.toArea);
        if (entry.layer->clipsToCanvas()) painter.setClipRect(canvas, Qt::IntersectClip);
        entry.layer->paint(painter, g);
        painter.restore();
    }
    // With no such layer, the outline is drawn after all layers.
    if (!outlined) outline();
}

bool PreviewCanvas::overBlack(QPointF areaPoint) const {
    const CanvasGeometry g = geometryNow();
    // With no fit, the whole area counts as black.
    if (g.fit.empty()) return true;
    return !QRectF(QPointF(0, 0), g.rect()).contains(g.toArea.inverted().map(areaPoint));
}

void PreviewCanvas::wheelEvent(QWheelEvent* event) {
    // Accepted even when it does not zoom, so the wheel event does not go on to a parent widget.
    event->accept();
    if (!wheelZooms_ || overBlack(event->position())) return;
    const double delta = wheelZoomDelta(event->pixelDelta(), event->angleDelta());
    // A zero step is ignored.
    if (delta != 0) changeZoom(zoom_.wheel(delta));
}

void PreviewCanvas::pinch(QNativeGestureEvent* event) {
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        // Each gesture starts again from 1 and not pinching.
        pinchMagnification_ = 1;
        pinching_ = false;
        break;
    case Qt::ZoomNativeGesture:
        // The event's value is an increment: 0.004 then 0.003 gives 1.007, still inside the
        // threshold; a further 0.005 gives 1.012 and the pinch starts.
        pinchMagnification_ += event->value();
        if (!pinching_ && std::abs(pinchMagnification_ - 1) < kPinchThreshold) break;
        pinching_ = true;
        changeZoom(zoom_.pinchChanged(pinchMagnification_));
        break;
    case Qt::EndNativeGesture:
        // Only a pinch that started is committed; pinchEnded folds the magnification into the
        // settled zoom and sets live back to 1.
        if (pinching_) changeZoom(zoom_.pinchEnded(pinchMagnification_));
        pinching_ = false;
        pinchMagnification_ = 1;
        break;
    // Other native gestures return without accepting.
    default: return;
    }
    event->accept();
}

bool PreviewCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        // Every native gesture is reported as handled, whatever pinch() did with it.
        pinch(static_cast<QNativeGestureEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
    const CanvasGeometry g = geometryNow();
    const QPointF p = g.toArea.inverted().map(event->position());
    // Reverse order: the topmost layer gets the press first.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
        if (it->layer->mousePress(event, p, g)) {
            grabbed_ = it->layer.get();
            return;
        }
    // A background click needs the left button, no layer taking the press, and a point outside the
    // canvas.
    if (event->button() == Qt::LeftButton && overBlack(event->position()) && onBackgroundClick) onBackgroundClick();
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
    // With mouse tracking off, moves arrive only while a button is held; without a grab they go
    // nowhere.
    if (!grabbed_) return;
    const CanvasGeometry g = geometryNow();
    grabbed_->mouseMove(event, g.toArea.inverted().map(event->position()), g);
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (!grabbed_) return;
    const CanvasGeometry g = geometryNow();
    // The grab is cleared before the layer's release handler runs.
    CanvasLayer* layer = std::exchange(grabbed_, nullptr);
    layer->mouseRelease(event, g.toArea.inverted().map(event->position()), g);
}

void PreviewCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    const CanvasGeometry g = geometryNow();
    const QPointF p = g.toArea.inverted().map(event->position());
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
        if (it->layer->mouseDoubleClick(event, p, g)) return;
    if (event->button() != Qt::LeftButton || !overBlack(event->position())) return;
    // The first click of the pair counted as a single click already.
    changeZoom(zoom_.reset());
}

}  // namespace brim::views::preview
