#include "editor/KeyCommands.h"

namespace brim::editor {

KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const KeyContext& context) {
    if (context.modalPresented || context.textInputFocused) return KeyAction::passOn;
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);

    switch (key) {
    case Qt::Key_Z:
        if (!command) return KeyAction::passOn;
        if (context.onHome) return shift ? KeyAction::swallow : KeyAction::undoLibraryRename;
        return shift ? KeyAction::redo : KeyAction::undo;
    case Qt::Key_W:
        return command ? KeyAction::hideApplication : KeyAction::passOn;
    case Qt::Key_Space:
        if (context.onHome) return KeyAction::passOn;
        return context.mediaItemSelected ? KeyAction::toggleMediaPreview : KeyAction::togglePlay;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (context.onHome) return KeyAction::passOn;
        if (context.keyframeSelected) return KeyAction::deleteSelectedKeyframe;
        if (context.textSelected) return KeyAction::deleteSelectedText;
        if (context.captionsSelected) return KeyAction::deleteSelectedCaptions;
        if (context.filterSelected) return KeyAction::deleteSelectedFilter;
        if (context.clipSelected) return KeyAction::deleteSelectedClips;
        return KeyAction::passOn;
    case Qt::Key_Left:
        return context.onHome ? KeyAction::passOn : KeyAction::stepBack;
    case Qt::Key_Right:
        return context.onHome ? KeyAction::passOn : KeyAction::stepForward;
    default:
        return KeyAction::passOn;
    }
}

}  // namespace brim::editor
