#pragma once
// The menus of the main window: File, Edit, Clip and Help. Every command acts
// on the editor object read when it is chosen, or on the library. Undo,
// Redo, Cut, Copy, Paste and Select All edit the text while a widget that
// takes typed text (textHasFocus) has the keyboard focus. Otherwise Undo and
// Redo do what their keys do in the editor's key handling (on the home
// screen Undo takes back the latest library rename) and are enabled while
// there is something to undo or redo; every item's shortcut works while the
// menu bar is hidden (full screen).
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
    // Enables Undo and Redo as there is something to undo or redo.
    void refreshUndo();

private:
    void undoOrRedo(bool redo);
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> run);

    editor::EditorViewModel& editor_;
    LibraryActions* library_;
    QMenu* recent_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    std::vector<QAction*> actions_;
    std::vector<models::Url> shownRecent_;
    EditorObserver observer_;
};

}  // namespace brim::views
