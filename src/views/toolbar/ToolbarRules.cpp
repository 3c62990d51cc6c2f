#include "views/toolbar/ToolbarRules.h"

namespace brim::views {

RightPanel toggledPanel(RightPanel current, RightPanel button) {
    return current == button ? RightPanel::none : button;
}

TextButtonAction textButtonAction(bool hasTextOverlays, RightPanel current) {
    return !hasTextOverlays && current != RightPanel::text ? TextButtonAction::addOverlay
                                                           : TextButtonAction::togglePanel;
}

ToolbarEnabled toolbarEnabled(const ToolbarInputs& in) {
    ToolbarEnabled e;
    e.undo = in.hasUndo;
    e.redo = in.hasRedo;
    e.captions = in.hasCaptions;
    // "not above zero" also keeps a duration that is not a number disabled
    e.thumbnail = in.duration > 0;
    e.exportVideo = in.duration > 0;
    e.generateCaptions = !in.transcribing;
    return e;
}

}  // namespace brim::views
