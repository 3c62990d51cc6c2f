// The built-in grade presets and the filter chains they make at a strength.
#include "filters/FilterPreset.h"
#include "filters/FilterPresetJson.h"
#include "models/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace brim::filters;

namespace {
// Builds a five-point curve at x 0, 0.25, 0.5, 0.75 and 1, so the tables below give only the y
// values; the identity curve is curve(0, 0.25, 0.5, 0.75, 1).
ToneCurve curve(double y0, double y1, double y2, double y3, double y4) {
    ToneCurve c;
    c.points = {Vec2{0, y0}, Vec2{0.25, y1}, Vec2{0.5, y2}, Vec2{0.75, y3}, Vec2{1, y4}};
    return c;
}
// Every temperature step starts from a neutral of 6500 K and tint 0, and only the target differs;
// golden's temperature(7400, 8) at half strength becomes temperature(6950, 4).
TemperatureAndTint temperature(double kelvin, double tint) { return TemperatureAndTint{{6500, 0}, {kelvin, tint}}; }

// Each step as its name followed by its parameters, for comparing with a
// tolerance.
std::vector<double> parameters(const FilterStep& step) {
    // Flattens each step into its numbers so chains can be compared within a tolerance; the step's
    // kind is checked separately through filterName.
    struct Visitor {
        std::vector<double> operator()(const ExposureAdjust& s) const { return {s.ev}; }
        std::vector<double> operator()(const TemperatureAndTint& s) const {
            return {s.neutral.x, s.neutral.y, s.targetNeutral.x, s.targetNeutral.y};
        }
        std::vector<double> operator()(const ColorControls& s) const { return {s.saturation, s.contrast, s.brightness}; }
        std::vector<double> operator()(const Vibrance& s) const { return {s.amount}; }
        std::vector<double> operator()(const GammaAdjust& s) const { return {s.power}; }
        // A curve gives ten numbers: x then y for each of its five points, in order.
        std::vector<double> operator()(const ToneCurve& s) const {
            std::vector<double> out;
            for (const auto& p : s.points) {
                out.push_back(p.x);
                out.push_back(p.y);
            }
            return out;
        }
        std::vector<double> operator()(const PhotoEffectMono&) const { return {}; }
        std::vector<double> operator()(const Vignette& s) const { return {s.intensity, s.radius}; }
    };
    // std::visit needs an overload for every alternative of FilterStep, so a new step kind fails
    // to compile here until Visitor handles it.
    return std::visit(Visitor{}, step);
}

// Compares lengths first so the loop never indexes past either chain, then each step's name and
// every parameter within 1e-9; a name or count mismatch ends this check, while a parameter
// mismatch is reported and the loop goes on.
void expectChain(const FilterChain& actual, const FilterChain& expected, const std::string& label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(filterName(actual[i]), filterName(expected[i])) << label << " step " << i;
        auto a = parameters(actual[i]);
        auto e = parameters(expected[i]);
        ASSERT_EQ(a.size(), e.size());
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], e[k], 1e-9) << label << " " << filterName(actual[i]) << " parameter " << k;
    }
}

// One row of the strength tables: a preset id and the chain it should make.
struct Expected {
    const char* id;
    FilterChain chain;
};
}  // namespace

TEST(FilterLibrary, TenPresetsInDisplayOrder) {
    const auto& presets = FilterLibrary::presets();
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& p : presets) {
        names.emplace_back(p.id, p.name);
        // No built-in preset sets exposure, and only mono carries a photo effect.
        EXPECT_EQ(p.exposure, 0) << p.id;
        EXPECT_EQ(p.photoEffect.has_value(), p.id == "mono") << p.id;
    }
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                         {"vivid", "Vivid Pop"}, {"punch", "Punch"}, {"golden", "Golden Hour"},
                         {"coolcine", "Cool Cine"}, {"tealorange", "Teal & Orange"}, {"moody", "Moody"},
                         {"vintage", "Vintage Fade"}, {"clean", "Clean"}, {"vibrance", "Vibrance"},
                         {"mono", "Mono B&W"}}));
    EXPECT_EQ(presets.back().photoEffect, "CIPhotoEffectMono");
}

TEST(FilterLibrary, LookupIsExact) {
    ASSERT_TRUE(FilterLibrary::preset("vivid"));
    EXPECT_EQ(FilterLibrary::preset("vivid")->name, "Vivid Pop");
    // Lookup matches the id exactly: a different case, a trailing space or the empty id finds
    // nothing.
    EXPECT_FALSE(FilterLibrary::preset("Vivid"));
    EXPECT_FALSE(FilterLibrary::preset(""));
    EXPECT_FALSE(FilterLibrary::preset("vivid "));
}

TEST(FilterPresetChain, FullStrength) {
    // Expected chains at strength 1; each preset lists only the steps its fields call for, always
    // in the same order, so vivid has no temperature or curve step.
    const Expected table[] = {
        {"vivid", {ColorControls{1.35, 1.12, 0}, Vibrance{0.35}}},
        {"punch", {ColorControls{1.2, 1.25, 0.02}, Vibrance{0.2}, curve(0.009, 0.268, 0.5075, 0.75, 1)}},
        {"golden", {temperature(7400, 8), ColorControls{1.15, 1, 0}, Vibrance{0.2},
                    curve(0, 0.25, 0.496, 0.7356, 0.9776)}},
        {"coolcine", {temperature(5800, -6), ColorControls{1.05, 1.12, 0}, curve(0.0072, 0.2644, 0.506, 0.75, 1)}},
        {"tealorange", {temperature(6900, -14), ColorControls{1.2, 1.15, 0}, Vibrance{0.25}}},
        {"moody", {temperature(6200, 0), ColorControls{0.92, 1.2, -0.03}, curve(0.015, 0.28, 0.5125, 0.75, 1),
                   Vignette{0.6, 2}}},
        {"vintage", {temperature(7000, 0), ColorControls{0.85, 0.92, 0}, GammaAdjust{1.1},
                     curve(0.012, 0.274, 0.51, 0.75, 1), Vignette{0.35, 2}}},
        {"clean", {ColorControls{1.08, 1.05, 0}, Vibrance{0.12}}},
        {"vibrance", {ColorControls{1.1, 1, 0}, Vibrance{0.5}}},
        {"mono", {ColorControls{1, 1.1, 0}, PhotoEffectMono{}}},
    };
    for (const auto& e : table) {
        auto preset = FilterLibrary::preset(e.id);
        ASSERT_TRUE(preset) << e.id;
        expectChain(preset->makeFilters(1), e.chain, e.id);
        // Above 1 acts as 1.
        EXPECT_EQ(preset->makeFilters(1.7), preset->makeFilters(1)) << e.id;
    }
}

TEST(FilterPresetChain, HalfStrengthBlendsFromNeutralButKeepsThePhotoEffectWhole) {
    // At 0.5 each parameter moves halfway from its neutral value: vivid's saturation becomes 1 +
    // (1.35 − 1) × 0.5 = 1.175, moody's vignette intensity 0.6 × 0.5 = 0.3 and vintage's gamma
    // 1.05; the vignette radius of 2 is not scaled.
    const Expected table[] = {
        {"vivid", {ColorControls{1.175, 1.06, 0}, Vibrance{0.175}}},
        {"punch", {ColorControls{1.1, 1.125, 0.01}, Vibrance{0.1}, curve(0.0045, 0.259, 0.50375, 0.75, 1)}},
        {"golden", {temperature(6950, 4), ColorControls{1.075, 1, 0}, Vibrance{0.1},
                    curve(0, 0.25, 0.498, 0.7428, 0.9888)}},
        {"coolcine", {temperature(6150, -3), ColorControls{1.025, 1.06, 0}, curve(0.0036, 0.2572, 0.503, 0.75, 1)}},
        {"tealorange", {temperature(6700, -7), ColorControls{1.1, 1.075, 0}, Vibrance{0.125}}},
        {"moody", {temperature(6350, 0), ColorControls{0.96, 1.1, -0.015}, curve(0.0075, 0.265, 0.50625, 0.75, 1),
                   Vignette{0.3, 2}}},
        {"vintage", {temperature(6750, 0), ColorControls{0.925, 0.96, 0}, GammaAdjust{1.05},
                     curve(0.006, 0.262, 0.505, 0.75, 1), Vignette{0.175, 2}}},
        {"clean", {ColorControls{1.04, 1.025, 0}, Vibrance{0.06}}},
        {"vibrance", {ColorControls{1.05, 1, 0}, Vibrance{0.25}}},
        {"mono", {ColorControls{1, 1.05, 0}, PhotoEffectMono{}}},
    };
    for (const auto& e : table) expectChain(FilterLibrary::preset(e.id)->makeFilters(0.5), e.chain, e.id);
}

TEST(FilterPresetChain, NoStrengthNoSteps) {
    // Zero, negative and NaN strengths all give an empty chain.
    for (const auto& p : FilterLibrary::presets())
        for (double s : {0.0, -0.5, -1e9, std::numeric_limits<double>::quiet_NaN()})
            EXPECT_TRUE(p.makeFilters(s).empty()) << p.id << " at " << s;
}

TEST(FilterPresetChain, EveryStepAndTheToneCurveLimits) {
    // A preset built by hand that sets one field for each step kind, to check the order in which
    // steps are emitted; its colour fields are left as constructed, and no CIColorControls step
    // appears.
    FilterPreset p;
    p.id = "all";
    p.exposure = 0.5;
    p.temperature = 100;
    p.vibrance = 0.1;
    p.gamma = 0.9;
    p.highlights = 0;  // h = 1
    p.vignette = 1;
    p.photoEffect = "CIPhotoEffectMono";
    auto chain = p.makeFilters(1);
    std::vector<std::string> names;
    for (const auto& step : chain) names.emplace_back(filterName(step));
    EXPECT_EQ(names, (std::vector<std::string>{"CIExposureAdjust", "CITemperatureAndTint", "CIVibrance",
                                               "CIGammaAdjust", "CIToneCurve", "CIPhotoEffectMono", "CIVignette"}));
    // Index 4 is the tone curve in the order just checked; highlights of 0 pull its upper three
    // points down to 0.45, 0.57 and 0.72.
    const auto& tone = std::get<ToneCurve>(chain[4]);
    EXPECT_NEAR(tone.points[2].y, 0.45, 1e-12);
    EXPECT_NEAR(tone.points[3].y, 0.57, 1e-12);
    EXPECT_NEAR(tone.points[4].y, 0.72, 1e-12);

    // Shadows far beyond 1 act as 1.
    p.highlights = 1;
    p.shadows = 50;  // clamped to 1 inside the curve
    // With highlights 1 and shadows at their limit, the lower points rise to 0.06 and 0.37 and the
    // middle point to 0.55, while the top two stay on the identity line.
    auto strong = std::get<ToneCurve>(p.makeFilters(1)[4]);
    EXPECT_NEAR(strong.points[0].y, 0.06, 1e-12);
    EXPECT_NEAR(strong.points[1].y, 0.37, 1e-12);
    EXPECT_NEAR(strong.points[2].y, 0.55, 1e-12);
    EXPECT_NEAR(strong.points[3].y, 0.75, 1e-12);
    EXPECT_NEAR(strong.points[4].y, 1, 1e-12);
}

TEST(FilterPresetChain, AnUnknownPhotoEffectIsLeftOut) {
    FilterPreset p;
    p.id = "chrome";
    p.contrast = 1.1;
    p.photoEffect = "CIPhotoEffectChrome";
    // An effect name the chain builder does not know is dropped without error, which leaves only
    // the contrast step.
    auto chain = p.makeFilters(1);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(filterName(chain[0]), "CIColorControls");
}

TEST(FilterPresetJson, RoundTripAndRequiredKeys) {
    using brim::models::coding::sorted;
    // Each preset must come back unchanged after toJSON, key sorting and presetFromJSON.
    for (const auto& p : FilterLibrary::presets()) EXPECT_EQ(presetFromJSON(sorted(toJSON(p))), p) << p.id;
    auto json = toJSON(*FilterLibrary::preset("vivid"));
    // An absent photo effect writes no key at all, which leaves vivid with 13 keys; every one of
    // them is required, so removing gamma makes decoding throw.
    EXPECT_FALSE(json.contains("photoEffect"));
    EXPECT_EQ(json.size(), 13u);
    auto missing = sorted(json);
    missing.erase("gamma");
    EXPECT_THROW(presetFromJSON(missing), brim::models::DecodingError);
}
