#pragma once
// The captions over the preview: the export's own burn-in layers at the
// playhead, painted under the canvas transform, so the preview shows the
// pixels the exported movie will hold. The user drags the caption block into
// place (the caption style's position, saved as the default, no undo step)
// and corrects a cue by double-clicking it (an inline editor over the
// caption). Any canvas can carry one: the pane's and the full-screen
// preview's each make their own, with state of their own.
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "editor/EditorViewModel.h"
#include "export/ExportPlan.h"
#include "platform/JobRunner.h"
#include "render/BurnIn.h"
#include "render/TextRaster.h"
#include "views/EditorObserver.h"
#include "views/preview/CaptionOverlayLogic.h"
#include "views/preview/PreviewCanvas.h"

class QLineEdit;

namespace brim::views::preview {

class CaptionLayer : public CanvasLayer {
public:
    // `host` is the widget the layer is painted on: it is updated when the
    // captions or the playhead change and carries the inline editor.
    // `geometry` gives the host's canvas geometry now (to place the editor
    // outside a paint). `raster` draws the text (the real one when null).
    CaptionLayer(editor::EditorViewModel& editor, QWidget* host, std::function<CanvasGeometry()> geometry,
                 render::TextRaster* raster = nullptr);
    // On a PreviewCanvas.
    CaptionLayer(editor::EditorViewModel& editor, PreviewCanvas* canvas, render::TextRaster* raster = nullptr);
    ~CaptionLayer() override;

    void paint(QPainter& painter, const CanvasGeometry& geometry) override;
    bool mousePress(QMouseEvent* event, QPointF point, const CanvasGeometry& geometry) override;
    void mouseMove(QMouseEvent* event, QPointF point, const CanvasGeometry& geometry) override;
    void mouseRelease(QMouseEvent* event, QPointF point, const CanvasGeometry& geometry) override;
    bool mouseDoubleClick(QMouseEvent* event, QPointF point, const CanvasGeometry& geometry) override;

    // The caption block as last painted, in canvas pixels (empty when none
    // was drawn): it takes the drag and the double click.
    QRectF blockRect() const { return block_; }
    // The lock badge's rectangle in canvas points, when it was drawn.
    std::optional<QRectF> badgeRect() const { return badge_; }
    // Starts editing cue `id` in place; the cue's text is the draft.
    void beginEditing(const models::Uuid& id);
    std::optional<models::Uuid> editingID() const { return editingID_; }
    QLineEdit* inlineEditor() const;
    // Return, or the focus leaving the editor: edits the cue when the draft
    // differs from its text, then ends the edit.
    void commitEdit();
    // Escape: ends the edit, the cue keeps its text.
    void cancelEdit();

    // The duration the layers are laid out over, as the export's (seconds).
    double sceneDuration() const { return T_; }
    // How often the scene was built (tests: a drag must not rebuild it).
    int sceneBuilds() const { return builds_; }
    // While the editor plays, the bitmaps of the cue that starts next are
    // made on a worker a few seconds ahead, so the frame that first shows it
    // only draws (the rasteriser with its blurred shadow takes a good part
    // of a second); they are never made in a paint while playing. How many
    // such bitmaps reached the scene, and how many paints left a cue out
    // because its bitmaps had not come yet (tests, benchmarks).
    int preparedAhead() const { return prepared_; }
    int paintsWithoutACue() const { return leftOut_; }
    static constexpr double kPrepareAhead = 3.0;  // seconds

private:
    struct SceneInputs {
        std::vector<models::Caption> cues;
        models::CaptionStyle style;  // its position left out: a drag only moves the built layers
        models::AspectRatio aspect = models::AspectRatio::vertical;
        double T = 0;
        bool operator==(const SceneInputs&) const = default;
    };
    void editorChanged();
    void repaint();
    void rebuildIfNeeded();
    void prepareAhead(double t);
    void placeEditor();
    const models::Caption* editedCue() const;
    QPointF shift() const;

    editor::EditorViewModel& editor_;
    QPointer<QWidget> host_;
    std::function<CanvasGeometry()> geometry_;
    std::unique_ptr<render::TextRaster> ownRaster_;
    render::TextRaster* raster_;

    SceneInputs inputs_;
    render::BurnInScene scene_;
    QSizeF scenePixels_{1080, 1920};
    QPointF builtPosition_{0.5, 0.8};
    double T_ = 0;
    int builds_ = 0;
    bool dirty_ = true;

    QRectF block_;
    std::optional<QRectF> badge_;
    std::optional<QPointF> pressPoint_;  // canvas points
    bool dragging_ = false;
    std::optional<QPointF> dragStart_;   // the position when the drag began

    std::optional<models::Uuid> editingID_;
    QPointer<QLineEdit> editorField_;

    std::unique_ptr<QObject> context_;  // the refreshes' receiver: gone with the layer
    std::unique_ptr<EditorObserver> observer_;
    editor::Subscription clock_;

    // The bitmaps made ahead: one cue at a time, for the scene of this
    // generation (a rebuilt scene drops what was made for the old one).
    std::uint64_t generation_ = 0;
    bool preparing_ = false;
    int prepared_ = 0;
    int leftOut_ = 0;
    platform::JobHandle ahead_;
    platform::JobRunner runner_;  // last: drained first, while the raster still lives
};

}  // namespace brim::views::preview
