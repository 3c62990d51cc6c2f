#pragma once
// The transform gizmo on the preview canvas, as three painter layers over
// one GizmoController:
// - GesturePictureLayer, just above the player's picture: while a gesture
//   runs or waits for its rebuild, the proxy picture (backdrop and the
//   clip's own frame, transformed live) or, without a proxy frame yet, the
//   player's picture moved, scaled and turned by the live values; and the
//   click on the canvas that selects a clip (below the captions and text,
//   so their own gestures come first);
// - SnapGuidesLayer: the centre lines while a move holds the clip on them;
// - TransformGizmoLayer: the dashed box, the corner and rotation handles,
//   and while shown a catcher over the whole area whose click reselects
//   through the hit test.
// The layers paint and forward the pointer; the controller decides.
#include <QPointF>

#include <memory>

#include "views/EditorObserver.h"
#include "views/preview/GizmoController.h"
#include "views/preview/PlayerSurface.h"
#include "views/preview/PreviewCanvas.h"

namespace brim::views::preview {

class GesturePictureLayer : public CanvasLayer {
public:
    GesturePictureLayer(std::shared_ptr<GizmoController> controller, PlayerSurface* surface);
    void paint(QPainter& painter, const CanvasGeometry& geometry) override;
    bool mousePress(QMouseEvent* event, QPointF p, const CanvasGeometry& geometry) override;

private:
    std::shared_ptr<GizmoController> controller_;
    PlayerSurface* surface_;
};

class SnapGuidesLayer : public CanvasLayer {
public:
    explicit SnapGuidesLayer(std::shared_ptr<GizmoController> controller) : controller_(std::move(controller)) {}
    void paint(QPainter& painter, const CanvasGeometry& geometry) override;

private:
    std::shared_ptr<GizmoController> controller_;
};

class TransformGizmoLayer : public CanvasLayer {
public:
    explicit TransformGizmoLayer(std::shared_ptr<GizmoController> controller) : controller_(std::move(controller)) {}
    void paint(QPainter& painter, const CanvasGeometry& geometry) override;
    bool clipsToCanvas() const override { return false; }
    // The box and its handles, while shown, may reach beyond the canvas
    // (and follow a keyframed clip as the playhead moves).
    bool drawsOutsideCanvas() const override { return controller_->gizmoActive(); }
    bool mousePress(QMouseEvent* event, QPointF p, const CanvasGeometry& geometry) override;
    void mouseMove(QMouseEvent* event, QPointF p, const CanvasGeometry& geometry) override;
    void mouseRelease(QMouseEvent* event, QPointF p, const CanvasGeometry& geometry) override;

    // Where the gizmo is drawn now (canvas points): the clip's centre and
    // displayed box size and rotation, and the rotation handle (kept within
    // the canvas area on screen); nothing while it is hidden.
    struct Placement {
        QPointF centre;
        QSizeF box;
        double rotation = 0;
        QPointF turnHandle;
    };
    std::optional<Placement> placement(const CanvasGeometry& geometry) const;

private:
    enum class Drag { none, catcher, move, scale, turn };
    std::shared_ptr<GizmoController> controller_;
    Drag drag_ = Drag::none;
    bool started_ = false;
    QPointF press_;
};

// The gizmo on a canvas: its three layers added at their places, the
// controller refreshed on editor changes, the black-background click
// disengaging it (before the click's own action), the scroll-wheel zoom
// off while the proxy replaces the player's picture. `surface` is the
// picture the live values move; `stills` null gives no proxy frames.
// Returns the controller, which the canvas's layers own.
GizmoController* installTransformGizmo(PreviewCanvas& canvas, PlayerSurface* surface,
                                                       editor::EditorViewModel& editor,
                                                       playback::StillFrames* stills,
                                                       editor::Published<int>* previewRevision);

}  // namespace brim::views::preview
