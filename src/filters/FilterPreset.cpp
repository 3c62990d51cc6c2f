#include "filters/FilterPreset.h"

#include <algorithm>
#include <cmath>

namespace brim::filters {

namespace {
// min(max(x, lo), hi), with a value that is not a number taken as lo.
double clampTo(double x, double lo, double hi) {
    if (std::isnan(x)) return lo;
    return std::min(std::max(x, lo), hi);
}

// The five points of the tone curve: shadows lift or crush the low end,
// a highlight level below 1 pulls the upper three points down. Each level is
// kept just above the one before so the curve stays rising.
ToneCurve toneCurve(double shadows, double highlights) {
    const double s = clampTo(shadows, -1, 1);
    const double h = 1 - clampTo(highlights, 0, 1);
    const double y0 = clampTo(0.06 * s, 0, 1);
    const double y1 = std::max(clampTo(0.25 + 0.12 * s, 0, 1), y0 + 0.001);
    const double y2 = std::max(clampTo(0.5 + 0.05 * s - 0.05 * h, 0, 1), y1 + 0.001);
    const double y3 = std::max(clampTo(0.75 - 0.18 * h, 0, 1), y2 + 0.001);
    const double y4 = std::max(clampTo(1 - 0.28 * h, 0, 1), y3 + 0.001);
    ToneCurve curve;
    curve.points = {Vec2{0, std::min(y0, 1.0)}, Vec2{0.25, std::min(y1, 1.0)}, Vec2{0.5, std::min(y2, 1.0)},
                    Vec2{0.75, std::min(y3, 1.0)}, Vec2{1, std::min(y4, 1.0)}};
    return curve;
}

// The photo effects the image operations implement, by their stored name.
std::optional<FilterStep> photoEffectStep(const std::string& name) {
    if (name == "CIPhotoEffectMono") return PhotoEffectMono{};
    return std::nullopt;
}
}  // namespace

FilterChain FilterPreset::makeFilters(double strength) const {
    const double x = clampTo(strength, 0, 1);
    const double exposureX = x * exposure;
    const double saturationX = 1 + (saturation - 1) * x;
    const double contrastX = 1 + (contrast - 1) * x;
    const double brightnessX = x * brightness;
    const double vibranceX = x * vibrance;
    const double temperatureX = x * temperature;
    const double tintX = x * tint;
    const double gammaX = 1 + (gamma - 1) * x;
    const double shadowsX = x * shadows;
    const double highlightsX = 1 + (highlights - 1) * x;
    const double vignetteX = x * vignette;

    // Steps at their neutral value are left out, so a weak or zero-strength
    // grade costs nothing per frame.
    FilterChain chain;
    if (exposureX != 0) chain.push_back(ExposureAdjust{exposureX});
    if (temperatureX != 0 || tintX != 0)
        chain.push_back(TemperatureAndTint{Vec2{6500, 0}, Vec2{6500 + temperatureX, tintX}});
    if (saturationX != 1 || contrastX != 1 || brightnessX != 0)
        chain.push_back(ColorControls{saturationX, contrastX, brightnessX});
    if (vibranceX != 0) chain.push_back(Vibrance{vibranceX});
    if (gammaX != 1) chain.push_back(GammaAdjust{gammaX});
    if (shadowsX != 0 || highlightsX != 1) chain.push_back(toneCurve(shadowsX, highlightsX));
    // The photo effect has no strength: it applies in full whenever the
    // grade is on at all. An effect without an implementation is left out.
    if (photoEffect && x > 0)
        if (auto step = photoEffectStep(*photoEffect)) chain.push_back(*step);
    if (vignetteX != 0) chain.push_back(Vignette{vignetteX, 2});
    return chain;
}

namespace FilterLibrary {

namespace {
FilterPreset make(const char* id, const char* name, double saturation, double contrast, double brightness,
                  double vibrance, double temperature, double tint, double gamma, double shadows, double highlights,
                  double vignette, std::optional<std::string> photoEffect = std::nullopt) {
    FilterPreset p;
    p.id = id;
    p.name = name;
    p.exposure = 0;
    p.saturation = saturation;
    p.contrast = contrast;
    p.brightness = brightness;
    p.vibrance = vibrance;
    p.temperature = temperature;
    p.tint = tint;
    p.gamma = gamma;
    p.shadows = shadows;
    p.highlights = highlights;
    p.vignette = vignette;
    p.photoEffect = std::move(photoEffect);
    return p;
}
}  // namespace

const std::vector<FilterPreset>& presets() {
    //                                      sat   contr  bright vib   temp  tint gamma shad  high  vign
    static const std::vector<FilterPreset> table{
        make("vivid", "Vivid Pop", 1.35, 1.12, 0, 0.35, 0, 0, 1, 0, 1, 0),
        make("punch", "Punch", 1.2, 1.25, 0.02, 0.2, 0, 0, 1, 0.15, 1, 0),
        make("golden", "Golden Hour", 1.15, 1.0, 0, 0.2, 900, 8, 1, 0, 0.92, 0),
        make("coolcine", "Cool Cine", 1.05, 1.12, 0, 0, -700, -6, 1, 0.12, 1, 0),
        make("tealorange", "Teal & Orange", 1.2, 1.15, 0, 0.25, 400, -14, 1, 0, 1, 0),
        make("moody", "Moody", 0.92, 1.2, -0.03, 0, -300, 0, 1, 0.25, 1, 0.6),
        make("vintage", "Vintage Fade", 0.85, 0.92, 0, 0, 500, 0, 1.1, 0.2, 1, 0.35),
        make("clean", "Clean", 1.08, 1.05, 0, 0.12, 0, 0, 1, 0, 1, 0),
        make("vibrance", "Vibrance", 1.1, 1.0, 0, 0.5, 0, 0, 1, 0, 1, 0),
        make("mono", "Mono B&W", 1.0, 1.1, 0, 0, 0, 0, 1, 0, 1, 0, "CIPhotoEffectMono"),
    };
    return table;
}

std::optional<FilterPreset> preset(const std::string& id) {
    for (const auto& p : presets())
        if (p.id == id) return p;
    return std::nullopt;
}

}  // namespace FilterLibrary
}  // namespace brim::filters
