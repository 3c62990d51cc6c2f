#pragma once
// The project's name in the editor toolbar, renamed in place: a click turns
// it into a name field; Return or a click elsewhere ends editing and then
// renames the project (the editor trims and ignores an empty or unchanged
// name), Escape ends editing and keeps the name. A pencil fades in under
// the pointer. A name longer than the slot ends in "…" and the whole name
// is in the tooltip.
#include <QWidget>

#include "editor/EditorViewModel.h"

class QLabel;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace brim::views {

class InlineNameField;

class ProjectTitleView : public QWidget {
public:
    ProjectTitleView(editor::EditorViewModel& editor, int slotWidth, int slotHeight, QWidget* parent = nullptr);

    bool editing() const { return field_ != nullptr; }
    void startEditing();
    InlineNameField* field() const { return field_; }
    QLabel* nameLabel() const { return name_; }
    // Reads the name again (the toolbar calls it after every editor change).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finishEditing();
    void fadePencil(bool shown);

    editor::EditorViewModel& editor_;
    QWidget* label_;  // the name and the pencil, while not editing
    QLabel* name_;
    QLabel* pencil_;
    QGraphicsOpacityEffect* pencilOpacity_;
    QPropertyAnimation* pencilFade_;
    InlineNameField* field_ = nullptr;
};

}  // namespace brim::views
