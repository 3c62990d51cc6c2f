#pragma once
// The editor's own keys, decided without a window: which action a key-down
// stands for, given what the editor is showing. The window's event filter
// feeds it physical keys as Qt key values (the key in the Z position is
// Qt::Key_Z whatever the layout prints on it) and swallows the event unless
// the action is passOn.
//
// The platform's command modifier is Qt::ControlModifier (Qt maps the macOS
// Command key to it as well). Modifiers other than it and Shift are ignored.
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
    deleteSelectedKeyframe,
    deleteSelectedText,
    deleteSelectedCaptions,
    deleteSelectedFilter,
    deleteSelectedClips,
    stepBack,               // one frame (1/30 s) back
    stepForward,            // one frame forward
};

struct KeyContext {
    bool onHome = true;             // the home screen shows, no project is open
    bool modalPresented = false;    // a modal sheet is up
    bool textInputFocused = false;  // a text field or text view has the keyboard
    bool mediaItemSelected = false;
    bool keyframeSelected = false;
    bool textSelected = false;
    bool captionsSelected = false;
    bool filterSelected = false;
    bool clipSelected = false;      // a primary clip is selected
};

// Undo and redo with Command(-Shift)-Z (on the home screen Command-Z undoes
// the latest library rename and Command-Shift-Z does nothing), hide with
// Command-W, play or the media preview with Space, delete the first selected
// kind with Delete or Forward Delete (keyframe, text, captions, grade
// segment, clips), step frames with the arrows. On the home screen Space,
// Delete and the arrows are passed on: they must not act on the project that
// was closed.
KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const KeyContext& context);

}  // namespace brim::editor
