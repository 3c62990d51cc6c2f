#pragma once
// The text panel's rules that need no widget: which of its three states it
// is in and what the empty states say, how the overlay list names and times
// each overlay, and the undo key of each edited field.
#include <cstddef>
#include <string>
#include <string_view>

namespace brim::views::text_panel {

enum class PanelState {
    noText,           // the project has no text overlay: "No text yet", no list
    nothingSelected,  // overlays, none selected: "Nothing selected", the list
    editing,          // the primary selected overlay's sections, the list
};
PanelState panelState(std::size_t overlayCount, bool hasSelection);

// The title and hint of an empty state (editing has none: both empty).
struct EmptyStateText {
    std::string title;
    std::string hint;
};
EmptyStateText emptyStateText(PanelState state);

// An overlay's name in the list: line ends become spaces, blanks (spaces of
// any kind and tabs) are trimmed at both ends, and "Text" stands for
// nothing left.
std::string listLabel(std::string_view text);

// An overlay's start in the list, "%d:%05.2f": whole minutes, then the
// remaining seconds with two decimals, rounded after the minutes are taken
// (59.999 s gives "0:60.00"). A time that is not finite or below 0 shows
// as "0:00.00".
std::string listTime(double seconds);

// The list's heading: "N overlays", also for one.
std::string overlayCountText(std::size_t count);

// The fields the panel edits under a key of their own. A slider drag or a
// burst of typing writes its field many times under one key, which the
// editor merges into one undo step; the key names the field, not the
// overlay. Colours, the lock, Centre, typed Start and End and "Start at
// playhead" pass the empty key instead: each is a step of its own.
enum class TextField {
    text = 1,
    fontName,
    alignment,
    uppercase,
    fontSize,
    strokeWidth,
    letterSpacing,
    lineSpacing,
    textOpacity,
    background,
    shadowEnabled,
    shadowRadius,
    shadowOpacity,
    positionX,
    positionY,
    scale,
    rotation,
    fadeIn,
    fadeOut,
};
// "text-" and the field's number.
std::string undoKey(TextField field);

// A number range of a slider row.
struct SliderRange {
    double lower;
    double upper;
};
// The ranges of the slider fields; {0, 0} for a field without a slider.
SliderRange sliderRange(TextField field);

}  // namespace brim::views::text_panel
