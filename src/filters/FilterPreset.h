#pragma once
// A built-in colour grade: eleven colour settings and an optional photo
// effect, turned into a filter chain at a strength between neutral (0) and
// the full preset (1).
#include "filters/FilterChain.h"

#include <optional>
#include <string>
#include <vector>

namespace brim::filters {

struct FilterPreset {
    std::string id;
    std::string name;
    double exposure = 0;
    double saturation = 1;
    double contrast = 1;
    double brightness = 0;
    double vibrance = 0;
    double temperature = 0;  // kelvin added to 6500 K
    double tint = 0;
    double gamma = 1;
    double shadows = 0;
    double highlights = 1;
    double vignette = 0;
    std::optional<std::string> photoEffect;

    // The chain at `strength` (clamped to 0...1), neutral steps left out.
    FilterChain makeFilters(double strength) const;

    friend bool operator==(const FilterPreset&, const FilterPreset&) = default;
};

namespace FilterLibrary {
// The ten built-in presets, in display order.
const std::vector<FilterPreset>& presets();
// The preset whose id equals `id` exactly, or nothing.
std::optional<FilterPreset> preset(const std::string& id);
}  // namespace FilterLibrary

}  // namespace brim::filters
