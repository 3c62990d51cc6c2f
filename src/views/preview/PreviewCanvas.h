#pragma once
// The preview's canvas area: black, with the project canvas fitted in it and
// every layer of the live preview painted over it under one transform (fit,
// centre, zoom about the centre). Layers are painter objects, not widgets,
// registered at their place in the stack; a later layer is added with
// addLayer() and needs no change here. Hit tests go top layer first through
// the inverse transform. Inline editors are child widgets a layer places
// with mapFromCanvas(); the corner widget (the loudness meter) floats
// unzoomed in the top-trailing corner.
#include <QTransform>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "views/preview/PreviewGeometry.h"

class QNativeGestureEvent;

namespace brim::views::preview {

// Where each layer sits, back to front. Layers below `gizmo` form the
// canvas stack: clipped to the canvas and outlined.
namespace LayerOrder {
inline constexpr int picture = 0;
inline constexpr int gesturePicture = 50;  // the gizmo's proxy over the picture
inline constexpr int imageClips = 100;
inline constexpr int safeAreaGuides = 200;
inline constexpr int captions = 300;
inline constexpr int snapGuides = 400;
inline constexpr int gizmo = 500;
inline constexpr int textOverlays = 600;
}  // namespace LayerOrder

// What a layer is given on every paint and event.
struct CanvasGeometry {
    QSizeF area;          // the canvas area, points
    CanvasFit fit;        // the unzoomed canvas rectangle in the area, points per canvas pixel
    QSizeF canvasPixels;  // cw × ch
    double zoom = 1;      // the effective zoom
    // Canvas coordinates (unzoomed points from the canvas's top-left
    // corner) to the area's (widget) coordinates.
    QTransform toArea;

    QSizeF rect() const { return fit.rect.size(); }
    double canvasWidth() const { return canvasPixels.width(); }
    // The whole area in canvas coordinates: what is on screen, zoomed in or
    // not, the black around the canvas included.
    QRectF areaInCanvas() const { return toArea.inverted().mapRect(QRectF(QPointF(0, 0), area)); }
};

class CanvasLayer {
public:
    virtual ~CanvasLayer() = default;
    // Paints in canvas coordinates: the painter carries toArea and, when
    // clipsToCanvas(), a clip to the canvas rectangle.
    virtual void paint(QPainter& painter, const CanvasGeometry& geometry) = 0;
    virtual bool clipsToCanvas() const { return true; }
    // Whether the layer's next paint may draw outside the canvas rectangle
    // (the selection chrome of a title, the gizmo): then updateStack()
    // repaints the whole area. A layer that does not clip may, unless it
    // says otherwise.
    virtual bool drawsOutsideCanvas() const { return !clipsToCanvas(); }
    // Pointer input, in canvas coordinates. A layer that accepts the press
    // (returns true) gets the moves and the release of that gesture.
    virtual bool mousePress(QMouseEvent*, QPointF, const CanvasGeometry&) { return false; }
    virtual void mouseMove(QMouseEvent*, QPointF, const CanvasGeometry&) {}
    virtual void mouseRelease(QMouseEvent*, QPointF, const CanvasGeometry&) {}
    virtual bool mouseDoubleClick(QMouseEvent*, QPointF, const CanvasGeometry&) { return false; }
};

class PreviewCanvas : public QWidget {
public:
    explicit PreviewCanvas(QWidget* parent = nullptr);
    ~PreviewCanvas() override;

    // Adds `layer` at `order` (LayerOrder); equal orders stack in the order
    // added. Returns the layer.
    CanvasLayer* addLayer(int order, std::unique_ptr<CanvasLayer> layer);
    void removeLayer(CanvasLayer* layer);

    void setCanvasPixels(QSizeF canvasPixels);
    QSizeF canvasPixels() const { return canvasPixels_; }
    const Zoom& zoom() const { return zoom_; }
    // The owner's zoom (calls nothing back).
    void setZoom(const Zoom& zoom);
    // The scroll wheel zooms only while the picture is the player's.
    void setWheelZooms(bool zooms) { wheelZooms_ = zooms; }
    // How the canvas is fitted into the area (fitCanvas unless set).
    void setFit(std::function<CanvasFit(QSizeF area, QSizeF canvas)> fit);

    CanvasGeometry geometryNow() const;
    // Repaints what changes while the playhead moves: the canvas stack's
    // rectangle alone (the picture, captions, image clips, titles), or the
    // whole area while a layer draws outside it. Widgets floating over the
    // black around the canvas (the meter) are left as they are.
    void updateStack();
    // The canvas stack's rectangle in the area (outline included), within it.
    QRect stackRect() const;
    QPointF mapFromCanvas(QPointF canvasPoint) const { return geometryNow().toArea.map(canvasPoint); }
    QPointF mapToCanvas(QPointF areaPoint) const;

    // Floats over the area's top-trailing corner, inset 10, unzoomed; hidden
    // while the area is too small to hold it whole.
    void setCornerWidget(QWidget* widget);

    // The user's zoom changes (wheel, pinch, double click on the black).
    std::function<void(const Zoom&)> onZoom;
    // A single click on the black around the canvas.
    std::function<void()> onBackgroundClick;
    // Called when the geometry changes (size, aspect, zoom): the picture
    // asks for frames of its drawn size.
    std::function<void(const CanvasGeometry&)> onGeometry;

    // The pinch as the platform's native gesture delivers it.
    void pinch(QNativeGestureEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Entry {
        int order;
        std::unique_ptr<CanvasLayer> layer;
    };
    void changeZoom(const Zoom& zoom);
    void geometryChanged();
    void placeCorner();
    bool overBlack(QPointF areaPoint) const;

    std::vector<Entry> layers_;
    QSizeF canvasPixels_{1080, 1920};
    Zoom zoom_;
    bool wheelZooms_ = true;
    std::function<CanvasFit(QSizeF, QSizeF)> fit_;
    double pinchMagnification_ = 1;
    bool pinching_ = false;
    CanvasLayer* grabbed_ = nullptr;
    QWidget* corner_ = nullptr;
};

}  // namespace brim::views::preview
