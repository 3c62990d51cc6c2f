#pragma once
// The text overlays on the canvas. Each title under the playhead is drawn as
// the export burns it in (its layer from render::overlayLayer at the canvas
// size and the movie's length, painted by render::drawBurnLayer at the
// canvas scale), so the preview shows the export's pixels. When interactive,
// a title takes clicks in its frame (its bitmap less the outer padding,
// turned with it): a click selects, a drag moves with centre snapping, the
// corner handle scales, the top handle rotates, a double click opens an
// inline editor. Locked titles are selected and show a lock badge, nothing
// more. The full screen shows the layer with `interactive` false: it only
// draws.
//
// Plain widgets cannot turn, so the inline editor stands upright, centred on
// the title, whatever its rotation.
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "render/BurnIn.h"
#include "render/TextRaster.h"
#include "views/EditorObserver.h"
#include "views/preview/PreviewCanvas.h"
#include "views/preview/TextLayerController.h"

class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace brim::views::preview {

// Remembers each title's bitmap by what draws it (text and style at a
// canvas width), so moving, turning or retiming a title never draws its text
// again.
class CachingTextRaster : public render::TextRaster {
public:
    explicit CachingTextRaster(render::TextRaster& inner) : inner_(inner) {}
    std::optional<render::TextBitmap> caption(const std::string& text, const models::CaptionStyle& style,
                                              int canvasWidth, std::optional<models::RGBAColor> fill) override;
    std::optional<render::TextBitmap> overlay(const models::TextOverlay& overlay, int canvasWidth,
                                              int referenceWidth) override;
    // Forgets the bitmaps of titles not drawn since the last call.
    void sweep();
    std::size_t size() const { return entries_.size(); }
    int misses() const { return misses_; }

private:
    struct Entry {
        models::TextOverlay look;  // the overlay with what the bitmap ignores reset
        int canvasWidth = 0, referenceWidth = 0;
        std::optional<render::TextBitmap> bitmap;
        bool used = true;
    };
    render::TextRaster& inner_;
    std::map<models::Uuid, Entry> entries_;
    int misses_ = 0;
};

// The inline editor: the text, with "esc to cancel" and "Done" under it,
// on a dark plate. Ctrl+Return commits, Escape cancels, Return breaks the
// line.
class InlineTextEditor : public QWidget {
public:
    InlineTextEditor(QWidget* parent, QSizeF textSize, double fontPoints);
    QPlainTextEdit* text() const { return text_; }
    QPushButton* done() const { return done_; }
    std::function<void()> onCommit;
    std::function<void()> onCancel;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void call(const std::function<void()>& handler);

    QPlainTextEdit* text_;
    QLabel* hint_;
    QPushButton* done_;
    QRect plate_;
};

class TextLayer : public CanvasLayer {
public:
    // `host` is the canvas the layer is added to (the editor's widgets are
    // its children). `raster` draws the bitmaps (the real one when none).
    TextLayer(std::unique_ptr<TextEditorPort> editor, PreviewCanvas& host, bool interactive,
              render::TextRaster* raster = nullptr);
    ~TextLayer() override;

    void paint(QPainter& painter, const CanvasGeometry& geometry) override;
    bool clipsToCanvas() const override { return false; }
    // The text is clipped to the canvas; a selected title's box and handles
    // may reach beyond it.
    bool drawsOutsideCanvas() const override;
    bool mousePress(QMouseEvent* event, QPointF at, const CanvasGeometry& geometry) override;
    void mouseMove(QMouseEvent* event, QPointF at, const CanvasGeometry& geometry) override;
    void mouseRelease(QMouseEvent* event, QPointF at, const CanvasGeometry& geometry) override;
    bool mouseDoubleClick(QMouseEvent* event, QPointF at, const CanvasGeometry& geometry) override;

    // Follows the editor: redraws on its changes and on every playhead move.
    void watch(editor::EditorViewModel& editor);
    // Redraws, and keeps the inline editor on its title (or ends the edit
    // when the title is gone).
    void refresh();

    // ---- What tests and the views around look at.
    struct Mark {
        models::TextOverlay overlay;
        render::BurnLayer layer;
        QRectF frame;  // canvas points, before the turn
        bool selected = false;
    };
    // The titles drawn now, back to front (the one being edited left out).
    std::vector<Mark> marks(const CanvasGeometry& geometry);
    TextLayerController& controller() { return controller_; }
    bool interactive() const { return interactive_; }
    InlineTextEditor* inlineEditor() const { return editorWidget_; }
    QWidget* clickCatcher() const { return catcher_; }
    CachingTextRaster& raster() { return cache_; }

    // Opens the inline editor on `id` (a double click does this).
    void beginEditing(const models::Uuid& id);
    void commitEdit();
    void cancelEdit();

private:
    void closeEditor();
    void placeEditor();
    std::optional<TextLayerController::Handle> handleAt(const Mark& mark, QPointF at, const CanvasGeometry& g) const;

    std::unique_ptr<TextEditorPort> port_;
    PreviewCanvas& host_;
    bool interactive_;
    std::unique_ptr<render::TextRaster> ownRaster_;
    CachingTextRaster cache_;
    TextLayerController controller_;
    QPointer<InlineTextEditor> editorWidget_;
    QPointer<QWidget> catcher_;
    std::unique_ptr<QObject> context_;  // refreshes asked for die with the layer
    std::unique_ptr<EditorObserver> observer_;
    editor::Subscription clock_;
    bool closing_ = false;
    bool chromeDrawn_ = false;  // the last paint drew a selected title's box
};

// Adds the text layer over the editor to `canvas`.
TextLayer* addTextLayer(PreviewCanvas& canvas, editor::EditorViewModel& editor, bool interactive);

}  // namespace brim::views::preview
