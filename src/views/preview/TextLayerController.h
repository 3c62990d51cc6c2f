#pragma once
// What the user does to text overlays on the canvas, without widgets: the
// move drag with its centre snapping, the scale and rotation handles, and the
// inline edit. It keeps only the gesture's transient state and changes
// overlays through the editor's one funnel, one call per change with the
// gesture's undo key. The editor comes in through TextEditorPort, so tests
// drive it with a fake one.
#include <QPointF>
#include <QSizeF>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/AspectRatio.h"
#include "models/TextOverlay.h"
#include "models/Uuid.h"

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::preview {

// The part of the editor the text layer reads and calls.
class TextEditorPort {
public:
    virtual ~TextEditorPort() = default;
    virtual double time() const = 0;  // the playhead
    // Shown at `t`, back to front in the project's order (later above, as
    // the export stacks them); none while text overlays are hidden.
    virtual std::vector<models::TextOverlay> overlaysAt(double t) const = 0;
    // Any overlay of the project, shown or not.
    virtual std::optional<models::TextOverlay> overlay(const models::Uuid& id) const = 0;
    virtual bool isSelected(const models::Uuid& id) const = 0;
    virtual void selectText(const models::Uuid& id) = 0;  // not additive
    // `undoKey` as the editor's edit takes it: none records no step.
    virtual void withTextOverlay(const models::Uuid& id, const std::optional<std::string>& undoKey,
                                 const std::function<void(models::TextOverlay&)>& change) = 0;
    // What the export lays titles out for: the aspect and the movie's length.
    virtual models::AspectRatio aspect() const = 0;
    virtual double movieLength() const = 0;
};

// The real editor behind the port.
class EditorTextPort : public TextEditorPort {
public:
    explicit EditorTextPort(editor::EditorViewModel& editor) : editor_(editor) {}
    double time() const override;
    std::vector<models::TextOverlay> overlaysAt(double t) const override;
    std::optional<models::TextOverlay> overlay(const models::Uuid& id) const override;
    bool isSelected(const models::Uuid& id) const override;
    void selectText(const models::Uuid& id) override;
    void withTextOverlay(const models::Uuid& id, const std::optional<std::string>& undoKey,
                         const std::function<void(models::TextOverlay&)>& change) override;
    models::AspectRatio aspect() const override;
    double movieLength() const override;
    editor::EditorViewModel& editor() const { return editor_; }

private:
    editor::EditorViewModel& editor_;
};

class TextLayerController {
public:
    enum class Handle { scale, rotation };

    explicit TextLayerController(TextEditorPort& editor) : editor_(editor) {}

    // The overlays drawn at the playhead, back to front: those shown, and
    // the one being edited even when it is not (out of its time, or text
    // hidden).
    std::vector<models::TextOverlay> visible() const;

    // ---- Pointer gestures. Points are canvas points; `rect` the canvas's
    // size in points.
    // A press on a title selects it and may become a move.
    void pressMark(const models::Uuid& id, QPointF at);
    // A press on a handle may become a scale or a rotation; neither
    // selects nor moves.
    void pressHandle(const models::Uuid& id, Handle handle, QPointF at);
    void drag(QPointF at, QSizeF rect);
    void release(QPointF at, QSizeF rect);
    bool gestureActive() const { return press_.has_value(); }
    bool moving() const { return dragStart_.has_value(); }
    bool snapX() const { return snapX_; }
    bool snapY() const { return snapY_; }

    // ---- Inline edit.
    // Nothing for a locked overlay; otherwise selects it and opens the
    // edit with its text.
    void beginEditing(const models::Uuid& id);
    const std::optional<models::Uuid>& editingID() const { return editingID_; }
    const std::string& draft() const { return draft_; }
    void setDraft(std::string text) { draft_ = std::move(text); }
    // Ends the edit with the draft as the text: one undo step, even when
    // the text did not change.
    void commitEdit();
    // Ends the edit leaving the text as it was.
    void cancelEdit();

private:
    struct Press {
        models::Uuid id;
        std::optional<Handle> handle;  // none: the title itself
        QPointF at;
        bool started = false;
        bool stepOpened = false;  // the gesture's undo step is recorded
    };
    struct HandleBase {
        double scale = 1;
        double rotation = 0;
        double angle = 0;   // the pointer's last angle about the centre (radians)
        double turn = 0;    // the turn accumulated since the press (radians)
        double radius = 1;  // the pointer's first distance from the centre
    };
    void apply(QPointF translation, QSizeF rect);
    // `key` for the gesture's first change, none for every later one.
    std::optional<std::string> stepKey(const char* key);
    void handleDrag(const models::TextOverlay& overlay, QPointF at, QSizeF rect);

    TextEditorPort& editor_;
    std::optional<Press> press_;
    std::optional<QPointF> dragStart_;  // positionX, positionY when the move began
    std::optional<HandleBase> base_;
    bool snapX_ = false;
    bool snapY_ = false;
    std::optional<models::Uuid> editingID_;
    std::string draft_;
};

}  // namespace brim::views::preview
