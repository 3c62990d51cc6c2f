#pragma once
// The editor's own keys, decided without a window: which action a key-down
// stands for, given what the editor is showing and what has the keyboard
// focus. The window's event filter swallows the event unless the action is
// passOn.
//
// Letter keys arrive as the Latin letter they stand for: the window's key
// routing (views/menus/KeyRouting) turns a key that types no Latin letter (a
// Russian or Greek layout) into the letter at its place on a US keyboard,
// so Ctrl with the key in the Z position undoes there too. Layouts that
// type Latin letters keep their own letters, as the menus' shortcuts do.
//
// The platform's command modifier is Qt::ControlModifier (Qt maps the macOS
// Command key to it as well). Modifiers other than it and Shift are ignored,
// except by F, which acts only without any modifier.
#include <Qt>

namespace brim::editor {

enum class KeyAction {
    passOn,                 // not the editor's key: deliver the event as usual
    swallow,                // the editor's key, nothing to do
    undo,
    redo,
    undoLibraryRename,
    hideApplication,
    togglePlay,
    toggleMediaPreview,
    deleteSelection,        // what is selected on the timeline (deleteSelection)
    stepBack,               // one frame (1/30 s) back
    stepForward,            // one frame forward
    showFullscreenPreview,  // F: the preview fills the window
};

struct KeyContext {
    bool onHome = true;             // the home screen shows, no project is open
    bool modalPresented = false;    // a modal sheet is up
    bool textInputFocused = false;  // a widget that takes typed text has the keyboard
    bool listFocused = false;       // a list, table or tree has the keyboard
    bool mediaItemSelected = false;
    bool timelineItemSelected = false;  // a keyframe, overlay, cue, grade segment or clip
    double duration = 0;            // the timeline's length in seconds
};

// Undo and redo with Command(-Shift)-Z (on the home screen Command-Z undoes
// the latest library rename and Command-Shift-Z does nothing), hide with
// Command-W, play or the media preview with Space, delete the timeline's
// selection with Delete or Forward Delete (passed on when nothing is
// selected), step frames with the arrows, show the full-screen preview
// with F while the timeline is not empty. On the home screen Space, Delete,
// the arrows and F are passed on: they must not act on the project that was
// closed. With a text-taking widget focused every key is passed on; with a
// list focused Space, Delete, the arrows and F are (the list uses them), the
// Command keys still act.
KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const KeyContext& context);

}  // namespace brim::editor
