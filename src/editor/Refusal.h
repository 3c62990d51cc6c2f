#pragma once
// Operations refuse an argument that is not a finite number before they
// change anything: stored, it would make every later save of the project
// fail. One log line says which operation refused it.
#include <cmath>
#include <initializer_list>
#include <string>

#include "platform/Log.h"

namespace brim::editor {

// True (and logged) when any of `values` is not finite; `what` names them
// in the line ("a time", "a time or amount").
inline bool refusedNonFinite(const char* operation, std::initializer_list<double> values, const char* what = "a time") {
    for (double v : values) {
        if (std::isfinite(v)) continue;
        platform::log(std::string(operation) + " refused: " + what + " is not a finite number");
        return true;
    }
    return false;
}

// The least duplicate offset of a lane item, and how far inside both ends a
// split must lie.
inline constexpr double smallestLaneStep = 0.05;

}  // namespace brim::editor
