#pragma once
// The menus of the main window: File, Edit, Clip and Help. Every command acts
// on the editor object read when it is chosen, or on the library. Cut, Copy,
// Paste and Select All edit the text while a widget that takes typed text
// (textHasFocus) has the keyboard focus; Undo and Redo stay with the
// editor's key handling.
#include <QObject>
#include <functional>

#include "editor/EditorViewModel.h"
#include "views/EditorObserver.h"
#include "views/ShellServices.h"
#include "views/menus/KeyRouting.h"

class QMainWindow;
class QMenu;
class QAction;

namespace brim::views {

class MenuCommands : public QObject {
public:
    MenuCommands(QMainWindow& window, editor::EditorViewModel& editor, LibraryActions* library,
                 std::function<void()> about, std::function<void()> quit);

    QMenu* openRecentMenu() const { return recent_; }
    QAction* action(const QString& title) const;
    // Rebuilds Open Recent from the editor's list.
    void refreshRecent();

private:
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> run);

    editor::EditorViewModel& editor_;
    LibraryActions* library_;
    QMenu* recent_ = nullptr;
    std::vector<QAction*> actions_;
    std::vector<models::Url> shownRecent_;
    EditorObserver observer_;
};

}  // namespace brim::views
