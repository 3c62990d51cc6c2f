/*
 * Works out a resize handle's size from the drag start and clamps it; when lower exceeds upper,
 * upper wins.
 */
#include "views/widgets/ResizeArithmetic.h"

#include <algorithm>

namespace brim::views {

double resizedValue(double start, double translation, ResizeRange range, bool invert) {
    const double v = invert ? start - translation : start + translation;
    return std::min(range.upper, std::max(range.lower, v));
}

}  // namespace brim::views
