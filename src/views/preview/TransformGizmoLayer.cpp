/*
 * Paints the transform gizmo's three canvas layers from one shared GizmoController and forwards
 * the pointer to it. GesturePictureLayer draws the picture during a gesture. With a proxy, that is
 * a backdrop plus the clip's gesture frame, placed at the base transform combined with the live
 * scale, rotation and offset. Without one, it is the player's whole picture transformed by the
 * live values. SnapGuidesLayer draws centre lines from the controller's snap flags.
 * TransformGizmoLayer recomputes a Placement on each paint and press, draws the box and handles,
 * and turns press, move and release into begin, update and end calls. installTransformGizmo
 * creates the controller, adds the layers and wires redraws and the background click.
 */
#include "views/preview/TransformGizmoLayer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"

namespace brim::views::preview {

namespace {

// `image` scaled to fit (or fill) `frame` keeping its proportions, centred.
QRectF placed(QSizeF image, QRectF frame, bool fill) {
    // An empty image or frame gives an empty rectangle, and nothing is drawn.
    if (image.isEmpty() || frame.isEmpty()) return {};
    // Fitting 100×50 into 200×200 gives k = min(2, 4) = 2, so 200×100 at y = 50. Filling gives k =
    // 4, so 400×200 at x = −100, cropped by the frame.
    const double k = fill ? std::max(frame.width() / image.width(), frame.height() / image.height())
                          : std::min(frame.width() / image.width(), frame.height() / image.height());
    const QSizeF s = image * k;
    return {frame.center().x() - s.width() / 2, frame.center().y() - s.height() / 2, s.width(), s.height()};
}

}  // namespace

// ---- GesturePictureLayer

GesturePictureLayer::GesturePictureLayer(std::shared_ptr<GizmoController> controller, PlayerSurface* surface)
    : controller_(std::move(controller)), surface_(surface) {}

void GesturePictureLayer::paint(QPainter& painter, const CanvasGeometry& geometry) {
    const GizmoController& c = *controller_;
    const QSizeF size = geometry.rect();
    const QRectF canvas(QPointF(0, 0), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (c.showProxy()) {
        const auto clip = c.editableClip();
        // The player's current picture serves as the backdrop only when a surface exists;
        // otherwise black plus the stored backdrop frame are used.
        if (surface_ && c.playerPictureIsBackdrop()) {
            // The footage under an image, as the player shows it now: no
            // wait for a backdrop of its own.
            surface_->paint(painter, canvas);
        } else {
            painter.fillRect(canvas, Qt::black);
            if (const QImage backdrop = c.backdropFrame(); !backdrop.isNull())
                painter.drawImage(placed(QSizeF(backdrop.size()), canvas, true), backdrop);
        }
        const QImage frame = c.gestureFrame();
        const Xform b = c.baseXform(*clip);
        const double s = b.scale * c.liveScaleRatio();
        const double r = b.rot + c.liveRotation();
        // An image clip uses its own base size; other clips span the whole canvas.
        const QSizeF base = clip->isImage ? c.baseSize(*clip, size) : size;
        // Offsets are fractions of the canvas, and oy is subtracted because screen y grows
        // downward. On 1000×500 with ox 0.1, oy 0.2 and no live offset, the centre is (600, 150).
        const QPointF centre(size.width() / 2 + size.width() * b.ox + c.liveOffset().x(),
                             size.height() / 2 - size.height() * b.oy + c.liveOffset().y());
        painter.save();
        painter.translate(centre);
        painter.rotate(r);
        painter.scale(s, s);
        painter.setOpacity(c.proxyOpacity());
        // The box is centred on the origin, so the rotation and scale above act about the clip's
        // centre.
        const QRectF box(-base.width() / 2, -base.height() / 2, base.width(), base.height());
        // Footage fills its box, cropping any excess; an image fits inside its box whole.
        painter.drawImage(placed(QSizeF(frame.size()), box, !clip->isImage), frame);
        painter.restore();
        return;
    }
    // With neutral live values, or no surface to copy, this layer draws nothing.
    if (c.liveValuesNeutral() || !surface_) return;
    // No proxy frame yet: the whole player picture follows the gesture.
    painter.fillRect(canvas, Qt::black);
    painter.save();
    // Translating to the centre, rotating and scaling, then translating back turns the picture
    // about the canvas centre, moved by the live offset. The order of these calls matters.
    painter.translate(canvas.center() + c.liveOffset());
    painter.rotate(c.liveRotation());
    painter.scale(c.liveScaleRatio(), c.liveScaleRatio());
    painter.translate(-canvas.center());
    surface_->paint(painter, canvas);
    painter.restore();
}

bool GesturePictureLayer::mousePress(QMouseEvent* event, QPointF p, const CanvasGeometry& geometry) {
    // The press is claimed only for a left click inside the canvas; anything else returns false.
    if (event->button() != Qt::LeftButton) return false;
    if (!QRectF(QPointF(0, 0), geometry.rect()).contains(p)) return false;
    controller_->selectAt(p, geometry.rect());
    return true;
}

// ---- SnapGuidesLayer

void SnapGuidesLayer::paint(QPainter& painter, const CanvasGeometry& geometry) {
    if (!controller_->snapX() && !controller_->snapY()) return;
    const QSizeF size = geometry.rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Tokens::withAlpha(Tokens::Named::cyan(), 0.9));
    // Each guide is one point wide, centred on the midline by the half-point shift.
    if (controller_->snapX()) painter.drawRect(QRectF(size.width() / 2 - 0.5, 0, 1, size.height()));
    if (controller_->snapY()) painter.drawRect(QRectF(0, size.height() / 2 - 0.5, size.width(), 1));
}

// ---- TransformGizmoLayer

std::optional<TransformGizmoLayer::Placement> TransformGizmoLayer::placement(const CanvasGeometry& geometry) const {
    const GizmoController& c = *controller_;
    // There is no placement while the gizmo is inactive or no clip is editable.
    if (!c.gizmoActive()) return std::nullopt;
    const auto clip = c.editableClip();
    if (!clip) return std::nullopt;
    const QSizeF canvas = geometry.rect();
    const Xform b = c.baseXform(*clip);
    const double s = b.scale * c.liveScaleRatio();
    Placement at{gizmo::clipCentre(b, canvas) + c.liveOffset(), c.baseSize(*clip, canvas) * s, b.rot + c.liveRotation(),
                 {}};
    // The rotation handle is placed apart from the box, using the canvas area on screen, so it can
    // always be reached.
    at.turnHandle = gizmo::reachableRotationHandle(at.centre, at.box, at.rotation, geometry.areaInCanvas());
    return at;
}

void TransformGizmoLayer::paint(QPainter& painter, const CanvasGeometry& geometry) {
    const auto at = placement(geometry);
    if (!at) return;
    painter.setRenderHint(QPainter::Antialiasing);
    // The dashed outline, inside the box's edge.
    constexpr double lineWidth = 1.5;
    QPen pen(Theme::accent(), lineWidth);
    // Qt measures dash lengths in pen widths, so dividing by the width gives dashes of 5 points
    // and gaps of 3 points.
    pen.setDashPattern({5 / lineWidth, 3 / lineWidth});
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.translate(at->centre);
    painter.rotate(at->rotation);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Shrinking the rectangle by the pen width keeps the stroke inside the box edge; the size is
    // clamped at zero for tiny boxes.
    const double w = std::max(at->box.width() - lineWidth, 0.0), h = std::max(at->box.height() - lineWidth, 0.0);
    painter.drawRect(QRectF(-w / 2, -h / 2, w, h));
    painter.restore();

    const double radius = gizmo::handleDiameter / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent());
    for (const QPointF& handle : gizmo::handleCentres(at->centre, at->box, at->rotation))
        painter.drawEllipse(handle, radius, radius);
    const QPointF turn = at->turnHandle;
    painter.setBrush(Qt::white);
    painter.drawEllipse(turn, radius, radius);
    // The icon is rendered at device pixels and drawn into a 7-point square: zoom 1.5 at pixel
    // ratio 2 gives ceil(21) = 21 pixels.
    const double pixels = std::ceil(7 * geometry.zoom * (painter.device() ? painter.device()->devicePixelRatioF() : 1));
    const QPixmap arrow = Icons::pixmap("arrow.clockwise", static_cast<int>(pixels), Qt::black);
    painter.drawPixmap(QRectF(turn.x() - 3.5, turn.y() - 3.5, 7, 7), arrow, QRectF(arrow.rect()));
}

bool TransformGizmoLayer::mousePress(QMouseEvent* event, QPointF p, const CanvasGeometry& geometry) {
    const auto at = placement(geometry);
    if (!at || event->button() != Qt::LeftButton) return false;
    press_ = p;
    started_ = false;
    const auto near = [&](QPointF c) { return std::hypot(p.x() - c.x(), p.y() - c.y()) <= gizmo::handleDiameter / 2; };
    // Front to back: the rotation handle, the corner handles, the move box.
    if (near(at->turnHandle)) {
        drag_ = Drag::turn;
        controller_->beginTurn(p, at->centre);
        return true;
    }
    const auto handles = gizmo::handleCentres(at->centre, at->box, at->rotation);
    // The handles are walked in reverse, so the one drawn last, which sits on top, wins an
    // overlap.
    for (auto it = handles.rbegin(); it != handles.rend(); ++it)
        if (near(*it)) {
            drag_ = Drag::scale;
            controller_->beginScale(p, at->centre);
            return true;
        }
    if (gizmo::moveBox(at->centre, at->box, at->rotation).contains(p)) {
        drag_ = Drag::move;
        controller_->beginMove();
        return true;
    }
    // The catcher: a click anywhere else reselects through the hit test.
    drag_ = Drag::catcher;
    controller_->selectAt(p, geometry.rect());
    return true;
}

void TransformGizmoLayer::mouseMove(QMouseEvent*, QPointF p, const CanvasGeometry& geometry) {
    // Travel is measured from the press point. Scale and turn pass the absolute point on to the
    // controller.
    const QPointF travel = p - press_;
    const double distance = std::hypot(travel.x(), travel.y());
    switch (drag_) {
    case Drag::move:
        // 3 points of pointer travel on screen, whatever the zoom.
        if (!started_ && distance * geometry.zoom < gizmo::moveStart) return;
        started_ = true;
        controller_->moveBy(travel, geometry.rect());
        return;
    case Drag::scale:
    case Drag::turn:
        // The handle threshold is compared in canvas points, without zoom.
        if (!started_ && distance < gizmo::handleStart) return;
        started_ = true;
        if (drag_ == Drag::scale)
            controller_->scaleTo(p);
        else
            controller_->turnTo(p);
        return;
    case Drag::none:
    case Drag::catcher: return;
    }
}

void TransformGizmoLayer::mouseRelease(QMouseEvent*, QPointF p, const CanvasGeometry& geometry) {
    // Both fields are reset before any return, so the next press starts clean.
    const Drag drag = std::exchange(drag_, Drag::none);
    if (!std::exchange(started_, false)) {
        // The selected footage's box covers the canvas: a click on it still
        // reaches an image lying over it.
        if (drag == Drag::move) controller_->clickInMoveBox(p, geometry.rect());
        return;
    }
    switch (drag) {
    // The move ends with the full travel since the press.
    case Drag::move: controller_->endMove(p - press_, geometry.rect()); return;
    case Drag::scale: controller_->endScale(); return;
    case Drag::turn: controller_->endTurn(); return;
    case Drag::none:
    case Drag::catcher: return;
    }
}

// ---- Installing

namespace {
// Owns what ties the controller to the canvas: lives as long as the
// gizmo layer, which the canvas owns.
class GizmoLayerWithWiring : public TransformGizmoLayer {
public:
    GizmoLayerWithWiring(std::shared_ptr<GizmoController> controller, PreviewCanvas& canvas,
                         editor::EditorViewModel& editor)
        : TransformGizmoLayer(controller), observer_(editor, &canvas, [controller, &canvas] {
              controller->refresh();
              canvas.update();
          }) {}

private:
    EditorObserver observer_;
};
}  // namespace

GizmoController* installTransformGizmo(PreviewCanvas& canvas, PlayerSurface* surface,
                                                       editor::EditorViewModel& editor,
                                                       playback::StillFrames* stills,
                                                       editor::Published<int>* previewRevision) {
    // The three layers share ownership of the controller, so the returned raw pointer stays valid
    // only as long as they exist.
    auto controller = std::make_shared<GizmoController>(editor, stills, previewRevision);
    GizmoController* raw = controller.get();
    if (surface) controller->followPicture(surface->pictureChanged, [surface] { return surface->showsLatestFrame(); });
    controller->onChanged = [raw, &canvas] {
        // The wheel zoom is switched off while the proxy is shown, and back on once it is not.
        canvas.setWheelZooms(!raw->showProxy());
        canvas.update();
    };
    canvas.addLayer(LayerOrder::gesturePicture, std::make_unique<GesturePictureLayer>(controller, surface));
    canvas.addLayer(LayerOrder::snapGuides, std::make_unique<SnapGuidesLayer>(controller));
    canvas.addLayer(LayerOrder::gizmo, std::make_unique<GizmoLayerWithWiring>(controller, canvas, editor));
    // The earlier background-click handler is kept and runs after the gizmo disengages.
    auto previous = std::move(canvas.onBackgroundClick);
    canvas.onBackgroundClick = [raw, previous = std::move(previous)] {
        raw->disengage();
        if (previous) previous();
    };
    return raw;
}

}  // namespace brim::views::preview
