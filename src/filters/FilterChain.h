#pragma once
// The description of a colour grade as an ordered chain of image operations.
// A preset turns into a chain at a strength (FilterPreset::makeFilters); the
// image operations run a chain on a frame. Keeping the description separate
// from the pixels lets the model, the preview's change key and the export all
// agree on one chain without touching an image.
#include <array>
#include <string_view>
#include <variant>
#include <vector>

namespace brim::filters {

struct Vec2 {
    double x = 0;
    double y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Exposure change in EV: multiply linear light by 2^ev.
struct ExposureAdjust {
    double ev = 0;
    friend bool operator==(const ExposureAdjust&, const ExposureAdjust&) = default;
};
// White balance from `neutral` (kelvin, tint) to `targetNeutral`.
struct TemperatureAndTint {
    Vec2 neutral{6500, 0};
    Vec2 targetNeutral{6500, 0};
    friend bool operator==(const TemperatureAndTint&, const TemperatureAndTint&) = default;
};
struct ColorControls {
    double saturation = 1;
    double contrast = 1;
    double brightness = 0;
    friend bool operator==(const ColorControls&, const ColorControls&) = default;
};
struct Vibrance {
    double amount = 0;
    friend bool operator==(const Vibrance&, const Vibrance&) = default;
};
struct GammaAdjust {
    double power = 1;
    friend bool operator==(const GammaAdjust&, const GammaAdjust&) = default;
};
// Five (input, output) points at inputs 0, 0.25, 0.5, 0.75, 1.
struct ToneCurve {
    std::array<Vec2, 5> points{};
    friend bool operator==(const ToneCurve&, const ToneCurve&) = default;
};
// Greyscale with a photographic response; no parameters.
struct PhotoEffectMono {
    friend bool operator==(const PhotoEffectMono&, const PhotoEffectMono&) = default;
};
// Darkening towards the corners.
struct Vignette {
    double intensity = 0;
    double radius = 1;
    friend bool operator==(const Vignette&, const Vignette&) = default;
};

using FilterStep = std::variant<ExposureAdjust, TemperatureAndTint, ColorControls, Vibrance, GammaAdjust,
                                ToneCurve, PhotoEffectMono, Vignette>;
// In the order the steps are applied.
using FilterChain = std::vector<FilterStep>;

// The stable name of each step, as presets and change keys refer to them.
inline std::string_view filterName(const FilterStep& step) {
    struct Names {
        std::string_view operator()(const ExposureAdjust&) const { return "CIExposureAdjust"; }
        std::string_view operator()(const TemperatureAndTint&) const { return "CITemperatureAndTint"; }
        std::string_view operator()(const ColorControls&) const { return "CIColorControls"; }
        std::string_view operator()(const Vibrance&) const { return "CIVibrance"; }
        std::string_view operator()(const GammaAdjust&) const { return "CIGammaAdjust"; }
        std::string_view operator()(const ToneCurve&) const { return "CIToneCurve"; }
        std::string_view operator()(const PhotoEffectMono&) const { return "CIPhotoEffectMono"; }
        std::string_view operator()(const Vignette&) const { return "CIVignette"; }
    };
    return std::visit(Names{}, step);
}

}  // namespace brim::filters
