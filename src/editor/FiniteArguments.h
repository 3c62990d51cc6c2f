#pragma once
// Refusing numbers that are not finite. A time, length or amount that is
// infinite or not a number would end up in the project and make every later
// save fail (the writer refuses such numbers), so an editing operation checks
// its numbers before it edits: when one is not finite it logs one line
// ("<operation> refused: a number that is not finite") and changes nothing,
// with no undo step.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "platform/Log.h"

namespace brim::editor {

// True (and logged) when any of `values` is not finite.
inline bool refusedNonFinite(const char* operation, std::initializer_list<double> values) {
    if (std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) return false;
    platform::log(std::string(operation) + " refused: a number that is not finite");
    return true;
}

// The least duplicate offset of a lane item (grade segment, text overlay),
// and how far inside both ends of a segment a split must lie.
inline constexpr double smallestLaneStep = 0.05;

}  // namespace brim::editor
