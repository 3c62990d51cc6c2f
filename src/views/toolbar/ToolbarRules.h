#pragma once
// What the toolbar's buttons do and when they are enabled, apart from the
// widgets.
#include "views/window/RightPanel.h"

namespace brim::views {

// A panel button opens its panel, or closes it when it is the one open.
RightPanel toggledPanel(RightPanel current, RightPanel button);

// The Text button: with no text overlays and the text panel closed it adds
// an overlay (whose request opens the panel); otherwise it toggles the panel.
enum class TextButtonAction { addOverlay, togglePanel };
TextButtonAction textButtonAction(bool hasTextOverlays, RightPanel current);

struct ToolbarEnabled {
    bool undo = false;
    bool redo = false;
    bool captions = false;
    bool thumbnail = false;
    bool exportVideo = false;
    bool generateCaptions = false;
};

struct ToolbarInputs {
    bool hasUndo = false;
    bool hasRedo = false;
    bool hasCaptions = false;
    double duration = 0;
    bool transcribing = false;
};

ToolbarEnabled toolbarEnabled(const ToolbarInputs& in);

}  // namespace brim::views
