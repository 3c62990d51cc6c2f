/*
 * Maps a key-down and the editor's state to one KeyAction, with no side effects. A modal sheet or
 * a focused text input takes every key first. After that, each key checks its own modifiers and
 * whether plain keys are free.
 */
#include "editor/KeyCommands.h"

namespace brim::editor {

KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const KeyContext& context) {
    // This check comes before the switch, so even Ctrl-Z and Ctrl-W pass on while text is being
    // typed.
    if (context.modalPresented || context.textInputFocused) return KeyAction::passOn;
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Keys the editor shares with a focused list act on the list.
    const bool plainKeysFree = !context.onHome && !context.listFocused;

    switch (key) {
    case Qt::Key_Z:
        if (!command) return KeyAction::passOn;
        // On the home screen Ctrl-Shift-Z is swallowed rather than passed on, so it does nothing
        // at all.
        if (context.onHome) return shift ? KeyAction::swallow : KeyAction::undoLibraryRename;
        return shift ? KeyAction::redo : KeyAction::undo;
    case Qt::Key_W:
        return command ? KeyAction::hideApplication : KeyAction::passOn;
    case Qt::Key_F: {
        // The full-screen button's shortcut: F alone, and only while the
        // button is enabled (a timeline with something on it).
        const Qt::KeyboardModifiers held =
            modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        // The negated test also passes on a NaN duration, since NaN > 0 is false.
        if (!plainKeysFree || held != Qt::NoModifier || !(context.duration > 0)) return KeyAction::passOn;
        return KeyAction::showFullscreenPreview;
    }
    case Qt::Key_Space:
        if (!plainKeysFree) return KeyAction::passOn;
        // A selected media item takes Space ahead of playback.
        return context.mediaItemSelected ? KeyAction::toggleMediaPreview : KeyAction::togglePlay;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!plainKeysFree) return KeyAction::passOn;
        // With nothing selected the key passes on, so the event is delivered as usual.
        return context.timelineItemSelected ? KeyAction::deleteSelection : KeyAction::passOn;
    case Qt::Key_Left:
        return plainKeysFree ? KeyAction::stepBack : KeyAction::passOn;
    case Qt::Key_Right:
        return plainKeysFree ? KeyAction::stepForward : KeyAction::passOn;
    default:
        return KeyAction::passOn;
    }
}

}  // namespace brim::editor
