#pragma once
// The preview pane of the editor window: the canvas area with the live
// picture and its layers, and the control strip under it (zoom, timecode,
// transport, platform and aspect). It reads the editor, draws the player's
// picture through a PlayerSurface, and writes only through editor
// operations. The zoom is the pane's own (kept per project in the window's
// view-state store), never project data.
#include <QWidget>
#include <functional>
#include <memory>

#include "editor/EditorViewModel.h"
#include "playback/Player.h"
#include "views/EditorObserver.h"
#include "views/preview/GizmoController.h"
#include "views/preview/PlayerSurface.h"
#include "views/preview/PreviewCanvas.h"
#include "views/preview/Transport.h"

class QComboBox;
class QGraphicsOpacityEffect;
class QToolButton;

namespace brim::views::kit {
class SegmentedPicker;
}

namespace brim::views::preview {

// The picture layer: the surface's frame over the whole canvas.
class PictureLayer : public CanvasLayer {
public:
    explicit PictureLayer(PlayerSurface& surface) : surface_(surface) {}
    void paint(QPainter& painter, const CanvasGeometry& geometry) override;

private:
    PlayerSurface& surface_;
};

// The grade the preview shows at a time: the editor's, and only while
// footage is visible (images and black are never graded, as in the export).
GradeSource editorGrade(editor::EditorViewModel& editor);

// The picture's drawn size in device pixels (zoom included).
QSize drawnSize(const CanvasGeometry& geometry, const QWidget& canvas);

// The control strip: one row from 640 points wide, two rows below that;
// where even the second row does not fit, the platform and aspect pickers
// take a third row of their own rather than being cut off.
class ControlStrip : public QWidget {
public:
    ControlStrip(editor::EditorViewModel& editor, QWidget* parent = nullptr);

    bool oneRow() const { return rows_ == 1; }
    int rows() const { return rows_; }
    QToolButton* zoomOut() const { return zoomOut_; }
    QToolButton* zoomReset() const { return zoomReset_; }
    QToolButton* zoomIn() const { return zoomIn_; }
    TimecodeLabel* timecodeLabel() const { return timecode_; }
    TransportControls* transport() const { return transport_; }
    QComboBox* platformPicker() const { return platform_; }
    kit::SegmentedPicker* aspectPicker() const { return aspect_; }
    // The platform picker's drawn opacity (0.4 while it is unavailable).
    double platformOpacity() const;

    void showZoom(double settled);
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowsFor(int width) const;
    void arrange(int rows);

    editor::EditorViewModel& editor_;
    QWidget* zoomCluster_;
    QWidget* formatCluster_;
    QToolButton* zoomOut_;
    QToolButton* zoomReset_;
    QToolButton* zoomIn_;
    TimecodeLabel* timecode_;
    TransportControls* transport_;
    QComboBox* platform_;
    QGraphicsOpacityEffect* platformDim_;
    kit::SegmentedPicker* aspect_;
    int rows_ = 0;
};

class PreviewPane : public QWidget {
public:
    // `frameSize` (optional) hands the picture's drawn size in device
    // pixels to the player, so it renders frames no larger than shown.
    PreviewPane(editor::EditorViewModel& editor, playback::Player& player,
                std::function<void(int, int)> frameSize = {}, QWidget* parent = nullptr);
    ~PreviewPane() override;

    PreviewCanvas* canvas() const { return canvas_; }
    ControlStrip* strip() const { return strip_; }
    PlayerSurface& surface() { return *surface_; }
    // The transform gizmo's state (owned by the canvas's layers).
    GizmoController* gizmo() const { return gizmo_; }
    const Zoom& zoom() const { return canvas_->zoom(); }
    void setZoom(const Zoom& zoom);
    void refresh();

private:
    void zoomChanged(const Zoom& zoom);

    editor::EditorViewModel& editor_;
    std::unique_ptr<PlayerSurface> surface_;
    PreviewCanvas* canvas_;
    ControlStrip* strip_;
    GizmoController* gizmo_ = nullptr;
    EditorObserver observer_;
};

}  // namespace brim::views::preview
