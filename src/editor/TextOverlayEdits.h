#pragma once
// The edits the text panel and the preview's handles pass to
// EditorViewModel::withTextOverlay, where each needs more than assigning a
// field. The funnel then applies its own bounds (start from 0, at least
// 0.1 s long).
#include <algorithm>

#include "models/TextOverlay.h"

namespace brim::editor::text_edits {

inline constexpr double smallestScale = 0.05;
inline constexpr double largestScale = 12;
inline constexpr double shortestOverlay = 0.1;

// The on-canvas scale handle.
inline void setScale(models::TextOverlay& o, double scale) {
    o.scale = std::clamp(scale, smallestScale, largestScale);
}
// The panel's "Start" field: not past end - 0.1, not before 0.
inline void setStart(models::TextOverlay& o, double start) {
    o.start = std::max(std::min(start, o.end - shortestOverlay), 0.0);
}
// The panel's "End" field: at least 0.1 s after the start.
inline void setEnd(models::TextOverlay& o, double end) { o.end = std::max(end, o.start + shortestOverlay); }
// "Start at playhead": the overlay keeps its length.
inline void startAt(models::TextOverlay& o, double playhead) {
    const double length = std::max(o.end - o.start, 0.0);
    o.start = std::max(playhead, 0.0);
    o.end = o.start + length;
}
// "Centre".
inline void centre(models::TextOverlay& o) {
    o.positionX = 0.5;
    o.positionY = 0.5;
    o.rotation = 0;
}

}  // namespace brim::editor::text_edits
