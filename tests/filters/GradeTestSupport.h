#pragma once
// Chains of the built-in grades at full strength, written out step by step
// so the image tests do not depend on the preset code, and small helpers.
#include "filters/FilterChain.h"
#include "filters/GradeImage.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace brim::filters::testing {

// The five points of the grade tone curve for a shadows lift and a
// highlights level.
inline ToneCurve gradeToneCurve(double shadows, double highlights) {
    const double s = std::clamp(shadows, -1.0, 1.0);
    const double h = 1 - std::clamp(highlights, 0.0, 1.0);
    const double y0 = std::clamp(0.06 * s, 0.0, 1.0);
    const double y1 = std::max(std::clamp(0.25 + 0.12 * s, 0.0, 1.0), y0 + 0.001);
    const double y2 = std::max(std::clamp(0.5 + 0.05 * s - 0.05 * h, 0.0, 1.0), y1 + 0.001);
    const double y3 = std::max(std::clamp(0.75 - 0.18 * h, 0.0, 1.0), y2 + 0.001);
    const double y4 = std::max(std::clamp(1 - 0.28 * h, 0.0, 1.0), y3 + 0.001);
    return ToneCurve{{Vec2{0, std::min(y0, 1.0)}, Vec2{0.25, std::min(y1, 1.0)}, Vec2{0.5, std::min(y2, 1.0)},
                      Vec2{0.75, std::min(y3, 1.0)}, Vec2{1, std::min(y4, 1.0)}}};
}

inline TemperatureAndTint warmth(double kelvinShift, double tint) {
    return TemperatureAndTint{{6500, 0}, {6500 + kelvinShift, tint}};
}

// The ten built-in grades at strength 1, by id.
inline std::vector<std::pair<std::string, FilterChain>> fullStrengthChains() {
    return {
        {"vivid", {ColorControls{1.35, 1.12, 0}, Vibrance{0.35}}},
        {"punch", {ColorControls{1.2, 1.25, 0.02}, Vibrance{0.2}, gradeToneCurve(0.15, 1)}},
        {"golden", {warmth(900, 8), ColorControls{1.15, 1.0, 0}, Vibrance{0.2}, gradeToneCurve(0, 0.92)}},
        {"coolcine", {warmth(-700, -6), ColorControls{1.05, 1.12, 0}, gradeToneCurve(0.12, 1)}},
        {"tealorange", {warmth(400, -14), ColorControls{1.2, 1.15, 0}, Vibrance{0.25}}},
        {"moody", {warmth(-300, 0), ColorControls{0.92, 1.2, -0.03}, gradeToneCurve(0.25, 1), Vignette{0.6, 2}}},
        {"vintage",
         {warmth(500, 0), ColorControls{0.85, 0.92, 0}, GammaAdjust{1.1}, gradeToneCurve(0.2, 1), Vignette{0.35, 2}}},
        {"clean", {ColorControls{1.08, 1.05, 0}, Vibrance{0.12}}},
        {"vibrance", {ColorControls{1.1, 1.0, 0}, Vibrance{0.5}}},
        {"mono", {ColorControls{1, 1.1, 0}, PhotoEffectMono{}}},
    };
}

inline FilterChain chainOf(const std::string& id) {
    for (auto& [name, chain] : fullStrengthChains())
        if (name == id) return chain;
    return {};
}

// An image of the given linear colours in one row.
inline GradeImage rowOf(const std::vector<Rgba>& colours) {
    GradeImage image(static_cast<int>(colours.size()), 1);
    for (std::size_t i = 0; i < colours.size(); ++i) image.setPixel(static_cast<int>(i), 0, colours[i]);
    return image;
}

// A colour given by its sRGB-encoded channels, as linear light.
inline Rgba fromEncoded(double r, double g, double b, double a = 1) {
    return {srgbDecode(static_cast<float>(r)), srgbDecode(static_cast<float>(g)), srgbDecode(static_cast<float>(b)),
            static_cast<float>(a)};
}

}  // namespace brim::filters::testing
