#pragma once
// The strip across the top of the editor: home, undo and redo, the project's
// name with the save status, caption generation, and the panel buttons. It
// owns no state: it reads the editor and changes the window's side-panel
// choice and sheet requests through the window's callbacks.
#include <QWidget>
#include <functional>

#include "editor/EditorViewModel.h"
#include "views/EditorObserver.h"
#include "views/ShellServices.h"
#include "views/window/RightPanel.h"

class QLabel;
class QToolButton;
class QPushButton;

namespace brim::views {

class ProjectTitleView;

struct ToolbarBindings {
    std::function<RightPanel()> rightPanel;
    std::function<void(RightPanel)> setRightPanel;
    std::function<void(Sheet)> showSheet;
};

class Toolbar : public QWidget {
public:
    Toolbar(editor::EditorViewModel& editor, CaptionJob* captions, ToolbarBindings bindings, QWidget* parent = nullptr);

    // Reads the editor and the bindings again (done after every editor
    // change and every panel change).
    void refresh();

    QToolButton* button(const QString& title) const;  // "Home", "Undo", "Redo", "Adjust", "Text", ...
    QPushButton* captionButton() const { return captionButton_; }
    QLabel* saveStatusText() const { return saveText_; }
    // The project title and its name as shown.
    ProjectTitleView* projectTitle() const { return title_; }
    QLabel* titleLabel() const;


private:
    QToolButton* addIconButton(const QString& title, const QString& symbol, const QString& help,
                               std::function<void()> action);
    void pressText();

    editor::EditorViewModel& editor_;
    CaptionJob* captions_;
    ToolbarBindings bindings_;
    std::vector<std::pair<QString, QToolButton*>> buttons_;
    ProjectTitleView* title_ = nullptr;
    QLabel* saveIcon_ = nullptr;
    QLabel* saveText_ = nullptr;
    QWidget* saveSpinner_ = nullptr;
    QPushButton* captionButton_ = nullptr;
    EditorObserver observer_;
};

}  // namespace brim::views
