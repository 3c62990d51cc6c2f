#include "views/menus/MenuCommands.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include "editor/KeyCommands.h"
#include "views/menus/RecentTitle.h"

namespace brim::views {

namespace {

// The focused text widget, or the line edit inside it (a spin box's or an
// editable combo box's) when only that one has `method`.
QObject* textTarget(const char* method) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return nullptr;
    const QByteArray signature = QByteArray(method) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0) return focus;
    QObject* inner = focus->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    return inner && inner->metaObject()->indexOfMethod(signature.constData()) >= 0 ? inner : nullptr;
}

// The standard text action on the focused text widget.
void textAction(const char* method) {
    if (QObject* target = textTarget(method)) QMetaObject::invokeMethod(target, method);
}

// Whether the focused text widget has an edit to undo or redo.
bool textCanUndo(bool redo) {
    QObject* target = textTarget(redo ? "redo" : "undo");
    if (auto* line = qobject_cast<QLineEdit*>(target)) return redo ? line->isRedoAvailable() : line->isUndoAvailable();
    const QTextDocument* document = nullptr;
    if (auto* text = qobject_cast<QTextEdit*>(target)) document = text->document();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) document = plain->document();
    if (document) return redo ? document->isRedoAvailable() : document->isUndoAvailable();
    return target != nullptr;
}

}  // namespace

MenuCommands::MenuCommands(QMainWindow& window, editor::EditorViewModel& editor, LibraryActions* library,
                           std::function<void()> about, std::function<void()> quit)
    : QObject(&window), editor_(editor), library_(library ? library : &missingLibrary()),
      observer_(editor, this, [this] {
          refreshRecent();
          refreshUndo();
      }) {
    QMenuBar* bar = window.menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("New Project"), QKeySequence(Qt::CTRL | Qt::Key_N), [this] { library_->newProject(); });
    add(file, QStringLiteral("Open Project…"), QKeySequence(Qt::CTRL | Qt::Key_O),
        [this] { library_->openProjectPanel(); });
    recent_ = file->addMenu(QStringLiteral("Open Recent"));
    recent_->setObjectName("OpenRecent");
    file->addSeparator();
    add(file, QStringLiteral("Import Media…"), QKeySequence(Qt::CTRL | Qt::Key_I), [this] { library_->importPanel(); });
    add(file, QStringLiteral("Export…"), QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
        // The window turns the request into the export sheet while the
        // editor is shown; on the home screen it opens nothing.
        editor_.exportRequestToken.set(editor_.exportRequestToken.get() + 1);
    });
    add(file, QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { editor_.flushSaveNow(); });
    add(file, QStringLiteral("Save As…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        [this] { library_->saveProjectAs(); });
    file->addSeparator();
    add(file, QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(quit));

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName("EditMenu");
    // The editor's undo, or the text's while a text field has the focus.
    // The same keys reach the editor's key handling when these are disabled.
    undo_ = add(edit, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { undoOrRedo(false); });
    redo_ = add(edit, QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                [this] { undoOrRedo(true); });
    edit->addSeparator();
    connect(edit, &QMenu::aboutToShow, this, [this] { refreshUndo(); });
    connect(qApp, &QApplication::focusChanged, this, [this] { refreshUndo(); });
    add(edit, QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] {
        if (textHasFocus()) return textAction("cut");
        editor_.copySelectedClips();
        editor_.deleteSelectedClip();
    });
    add(edit, QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] {
        if (textHasFocus()) return textAction("copy");
        editor_.copySelectedClips();
    });
    add(edit, QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] {
        if (textHasFocus()) return textAction("paste");
        editor_.pasteClips(std::nullopt);
    });
    add(edit, QStringLiteral("Duplicate"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), [this] {
        if (!textHasFocus()) editor_.duplicateSelection();
    });
    edit->addSeparator();
    add(edit, QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] {
        if (textHasFocus()) return textAction("selectAll");
        editor_.selectAllOnTimeline();
    });

    QMenu* clip = bar->addMenu(QStringLiteral("&Clip"));
    add(clip, QStringLiteral("Split at Playhead"), QKeySequence(Qt::CTRL | Qt::Key_B),
        [this] { editor_.splitSelectedAtPlayhead(); });
    // Delete and Space belong to the editor's key handling, not the menu.
    add(clip, QStringLiteral("Delete Clip"), QKeySequence(), [this] { editor_.deleteSelectedClip(); });
    add(clip, QStringLiteral("Play / Pause"), QKeySequence(), [this] { editor_.togglePlay(); });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("About BrimLoft"), QKeySequence(), std::move(about));

    refreshRecent();
    refreshUndo();
}

void MenuCommands::undoOrRedo(bool redo) {
    if (textHasFocus()) return textAction(redo ? "redo" : "undo");
    // As the keys do: on the home screen Undo takes back the latest library
    // rename, in the editor the latest edit.
    const Qt::KeyboardModifiers keys = redo ? (Qt::ControlModifier | Qt::ShiftModifier) : Qt::ControlModifier;
    editor_.performKeyAction(editor::keyAction(Qt::Key_Z, keys, editor_.keyContext(false, listHasFocus())));
    refreshUndo();
}

void MenuCommands::refreshUndo() {
    if (textHasFocus()) {
        undo_->setEnabled(textCanUndo(false));
        redo_->setEnabled(textCanUndo(true));
        return;
    }
    const bool onHome = editor_.onHome.get();
    undo_->setEnabled(onHome ? editor_.canUndoLibraryRename() : !editor_.undoStack().empty());
    redo_->setEnabled(!onHome && !editor_.redoStack().empty());
}

QAction* MenuCommands::add(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> run) {
    QAction* a = menu->addAction(title);
    a->setObjectName(title);
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        // A hidden menu bar takes its items' shortcuts with it; the window
        // holds them too, so they work while it covers the screen.
        if (auto* window = qobject_cast<QWidget*>(parent())) window->addAction(a);
    }
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_.push_back(a);
    return a;
}

QAction* MenuCommands::action(const QString& title) const {
    for (QAction* a : actions_)
        if (a->text() == title) return a;
    return nullptr;
}

void MenuCommands::refreshRecent() {
    const auto& list = editor_.recentProjects.get();
    if (list == shownRecent_ && !recent_->actions().isEmpty() == !list.empty()) {
        recent_->setEnabled(!list.empty());
        return;
    }
    shownRecent_ = list;
    recent_->clear();
    recent_->setEnabled(!list.empty());
    if (list.empty()) return;
    const auto library = library_->libraryFolder();
    for (const models::Url& url : list) {
        const auto path = url.filePath();
        const QString title = QString::fromStdString(path ? recentTitle(*path, library) : url.absoluteString());
        QAction* a = recent_->addAction(title);
        connect(a, &QAction::triggered, this, [this, url] { library_->openProject(url); });
    }
    recent_->addSeparator();
    QAction* clear = recent_->addAction(QStringLiteral("Clear Menu"));
    connect(clear, &QAction::triggered, this, [this] {
        editor_.clearRecentProjects();
    });
}

}  // namespace brim::views
