#pragma once
// The right-hand "Text" panel: the primary selected text overlay in four
// sections (its words, their style, their placement on the canvas, their
// timing), the list of every overlay for picking one, and Add.
//
// The panel keeps no copy of the project. It reads the editor whenever the
// editor announces a change (once per batch, through EditorObserver) and
// changes the project only through the editor's operations:
// withTextOverlay for every edit of one overlay, addTextOverlay,
// deleteTextOverlay, selectText and seek. Each control remembers only the
// id of the overlay the sections were built for and reads the live overlay
// with that id (the copy taken at the last refresh once it is gone); a write
// for an overlay that is gone changes nothing.
//
// The sections are built when the shown overlay or the state changes and
// otherwise updated in place, so a slider being dragged or the words being
// typed are never replaced under the user; updates only show values, they
// never write one back. The list is rebuilt only when the overlays' ids or
// order change.
#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "models/TextOverlay.h"
#include "models/Uuid.h"
#include "views/EditorObserver.h"
#include "views/panels/TextPanelLogic.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views {

class EditableNumber;

namespace kit {
class FontPicker;
class SegmentedPicker;
class SliderRow;
class SwatchColorButton;
class Toggle;
}  // namespace kit

// One row of the overlay list: a small lock when the overlay is locked, its
// label on one line (cut when too long) and its start time, on a teal tint
// while the overlay is selected. A click, or Return or Space while it has
// the focus, picks it.
class TextOverlayRow : public QAbstractButton {
public:
    TextOverlayRow(const models::Uuid& id, QWidget* parent = nullptr);

    const models::Uuid& id() const { return id_; }
    // Shows the overlay (calls nothing).
    void setOverlay(const models::TextOverlay& overlay, bool selected);
    QString label() const { return label_; }
    QString timeText() const { return time_; }
    bool locked() const { return locked_; }
    bool selected() const { return selected_; }
    // The label as drawn at the current width.
    QString shownLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect labelRect() const;

    models::Uuid id_;
    QString label_;
    QString time_;
    bool locked_ = false;
    bool selected_ = false;
};

class TextPanelView : public QWidget {
public:
    explicit TextPanelView(editor::EditorViewModel& editor, QWidget* parent = nullptr);
    ~TextPanelView() override;

    // Brings the panel up to date with the editor now (the observer does it
    // on the next turn of the loop after a change).
    void refresh();

    text_panel::PanelState state() const { return state_; }
    // The overlay the sections show; none unless editing.
    std::optional<models::Uuid> targetID() const { return targetID_; }

    // The controls of the sections; all null unless editing.
    struct Sections {
        QToolButton* lock = nullptr;
        QToolButton* remove = nullptr;
        QPlainTextEdit* words = nullptr;
        kit::FontPicker* font = nullptr;
        kit::SegmentedPicker* alignment = nullptr;
        kit::Toggle* uppercase = nullptr;
        kit::SliderRow* fontSize = nullptr;
        kit::SliderRow* strokeWidth = nullptr;
        kit::SliderRow* letterSpacing = nullptr;
        kit::SliderRow* lineSpacing = nullptr;
        kit::SliderRow* textOpacity = nullptr;
        kit::SwatchColorButton* color = nullptr;
        kit::SwatchColorButton* strokeColor = nullptr;
        kit::SegmentedPicker* background = nullptr;
        kit::SwatchColorButton* backgroundColor = nullptr;
        kit::Toggle* shadow = nullptr;
        kit::SliderRow* shadowRadius = nullptr;
        kit::SliderRow* shadowOpacity = nullptr;
        QPushButton* centre = nullptr;
        kit::SliderRow* positionX = nullptr;
        kit::SliderRow* positionY = nullptr;
        kit::SliderRow* scale = nullptr;
        kit::SliderRow* rotation = nullptr;
        EditableNumber* start = nullptr;
        EditableNumber* end = nullptr;
        QPushButton* startAtPlayhead = nullptr;
        kit::SliderRow* fadeIn = nullptr;
        kit::SliderRow* fadeOut = nullptr;
    };
    const Sections& sections() const { return sections_; }
    // The slider row of a field, or null.
    kit::SliderRow* slider(text_panel::TextField field) const;

    QPushButton* addButton() const { return add_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyHint() const { return emptyHint_; }
    // Shown only while the project has overlays.
    QWidget* list() const { return listBox_; }
    QLabel* listHeading() const { return listHeading_; }
    const std::vector<TextOverlayRow*>& listRows() const { return rows_; }

private:
    // The live overlay of the target id, else the copy taken at the last
    // refresh.
    models::TextOverlay live() const;
    // Edits of the overlay with `id`, the one a control was built for: under
    // the field's key, or as a step of its own.
    void write(const models::Uuid& id, text_panel::TextField field,
               const std::function<void(models::TextOverlay&)>& change);
    void writeStep(const models::Uuid& id, const std::function<void(models::TextOverlay&)>& change);

    void buildSections();
    QWidget* buildWords(QWidget* parent);
    QWidget* buildStyle(QWidget* parent);
    QWidget* buildPlacement(QWidget* parent);
    QWidget* buildTiming(QWidget* parent);
    kit::SliderRow* sliderRow(QWidget* parent, const QString& label, text_panel::TextField field,
                              double models::TextOverlay::*member);
    void updateSections();
    void refreshList();
    void pick(const models::Uuid& id);

    bool eventFilter(QObject* watched, QEvent* event) override;

    editor::EditorViewModel& editor_;
    text_panel::PanelState state_ = text_panel::PanelState::noText;
    bool built_ = false;
    std::optional<models::Uuid> targetID_;
    models::TextOverlay target_;

    QPushButton* add_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* sectionsBox_ = nullptr;
    QWidget* emptyBox_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QWidget* listDivider_ = nullptr;
    QWidget* listBox_ = nullptr;
    QLabel* listHeading_ = nullptr;
    QVBoxLayout* listRowsLayout_ = nullptr;
    std::vector<TextOverlayRow*> rows_;
    std::vector<models::Uuid> listedIDs_;
    Sections sections_;
    std::vector<std::pair<text_panel::TextField, kit::SliderRow*>> sliders_;
    EditorObserver observer_;
};

}  // namespace brim::views
