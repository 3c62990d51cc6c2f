#pragma once
// The arithmetic of a resize handle, apart from its widget.

namespace brim::views {

struct ResizeRange {
    double lower = 0;
    double upper = 0;
};

// The size a drag sets: `start` plus the whole translation so far (minus it
// when `invert`), held inside the range, the lower bound applied first. It
// is computed from the drag's start every time, so it never drifts and comes
// back exactly to `start` when the pointer does.
double resizedValue(double start, double translation, ResizeRange range, bool invert);

// A drag is recognised once the pointer has moved this far (points) from
// where the button went down.
inline constexpr double resizeDragThreshold = 10;

}  // namespace brim::views
