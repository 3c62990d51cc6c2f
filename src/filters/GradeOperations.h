#pragma once
// The pixel maths of the eight grading steps, and the exact application of a
// chain to a GradeImage. This is the one definition of what each step does;
// the baked fast path (BakedGrade.h) samples these same functions.
//
// Working space: linear-light extended sRGB (see GradeImage.h). Some steps
// act on sRGB-ENCODED values instead, because their controls are perceptual
// (a contrast pivot at mid-grey, a tone curve drawn on display levels); such a
// step encodes, works, and decodes again with the extended (odd-symmetric)
// sRGB curve, so values outside 0...1 pass through unclamped.
//
//   Notation: L = linear value, E = srgbEncode(L), Y = 0.2126 R + 0.7152 G
//   + 0.0722 B (Rec. 709 weights; luminance on linear values, luma on
//   encoded values).
//
// ExposureAdjust (linear):      L' = L · 2^ev.
// TemperatureAndTint (linear):  RGB' = M · RGB, M a Bradford chromatic
//     adaptation FROM the white of `targetNeutral` TO the white of `neutral`.
//     A white (T kelvin, tint t) is the Planckian-locus chromaticity of T
//     (Kim et al. cubic fit, T clamped to 1667...25000 K) moved along the
//     isotherm (the CIE 1960 uv normal of the locus) by t / 3000, positive t
//     towards green. Treating the target as the scene's light and removing
//     it means a hotter target warms the picture and a positive tint adds
//     magenta. Equal neutrals give the identity matrix.
// ColorControls (encoded), in this order:
//     saturation  E' = Y' + s · (E - Y')    (Y' luma of E; s > 1 extrapolates)
//     contrast    E' = (E - 0.5) · c + 0.5  (about encoded mid-grey)
//     brightness  E' = E + b
// Vibrance (encoded):  k = 1 + a · (1 - S), S = clamp(max(E) - min(E), 0, 1);
//     E' = Y' + k · (E - Y'). Grey and weak colours gain up to a, fully
//     saturated colours nothing.
// GammaAdjust (linear):  L' = sign(L) · |L|^p, per channel.
// ToneCurve (encoded):  a monotone cubic (Fritsch–Carlson) through the five
//     points, the same on R, G and B; no overshoot between points, straight
//     lines with the end slopes outside the first and last point.
// PhotoEffectMono:  Y from linear RGB, E = srgbEncode(Y), a gentle film-like
//     S-curve E' = E + 0.25 · (E²(3 - 2E) - E) on 0...1 (identity outside),
//     R = G = B = srgbDecode(E').
// Vignette (linear, the only spatial step):  d = distance of the pixel centre
//     from the image centre divided by half the image diagonal (0 at the
//     centre, 1 in the corners); u = clamp(2d / radius, 0, 1);
//     w = u²(3 - 2u); L' = L · max(0, 1 - intensity · w). The darkening
//     reaches full intensity at radius / 2 half-diagonals (the corners at
//     radius 2) and never inverts the picture.
//
// Alpha is never changed. No step changes the image's size, so the rule
// "crop every step's output to the input's extent" holds by construction.
#include "filters/FilterChain.h"
#include "filters/FilterPreset.h"
#include "filters/GradeImage.h"

#include <array>
#include <variant>
#include <vector>

namespace brim::filters {

class WorkerPool;

struct Rgb {
    float r = 0;
    float g = 0;
    float b = 0;
};

// The 3 × 3 linear-sRGB matrix (row-major) of a white-balance step.
std::array<double, 9> whiteBalanceMatrix(Vec2 neutral, Vec2 targetNeutral);

// The CIE 1931 xy chromaticity of a white (kelvin, tint) as described above.
Vec2 whiteChromaticity(Vec2 kelvinAndTint);

// Monotone cubic through increasing points (points with an x not above the
// previous one are left out).
class MonotoneCurve {
public:
    explicit MonotoneCurve(const std::array<Vec2, 5>& points);
    float operator()(float x) const;

private:
    std::vector<double> xs_, ys_, slopes_;
};

// The weight of a vignette at normalised centre distance d (see above),
// and the resulting factor on linear light.
float vignetteFactor(float centreDistance, float intensity, float radius);

// Normalised centre distance of pixel (x, y) of a width × height image.
float centreDistance(int x, int y, int width, int height);

// A chain prepared for evaluation pixel by pixel: matrices and curve slopes
// computed once.
class PreparedChain {
public:
    explicit PreparedChain(const FilterChain& chain);

    bool empty() const { return steps_.empty(); }
    bool hasVignette() const { return hasVignette_; }
    // True when every vignette comes after every colour step, so the colour
    // part can be baked into a table and the vignettes applied after it.
    bool vignettesLast() const { return vignettesLast_; }

    // The whole chain on one linear pixel at normalised centre distance d.
    Rgb evaluate(Rgb linear, float centreDistance) const;
    // Only the colour steps (vignettes skipped).
    Rgb evaluateColour(Rgb linear) const;
    // The product of the factors of all vignettes at distance d.
    float vignetteProduct(float centreDistance) const;
    struct VignetteParameters {
        float intensity;
        float radius;
    };
    // The chain's vignettes, in order.
    const std::vector<VignetteParameters>& vignettes() const { return vignettes_; }

private:
    struct Exposure { float scale; };
    struct WhiteBalance { std::array<float, 9> m; };
    struct Controls { float saturation, contrast, brightness; };
    struct Vibe { float amount; };
    struct Gamma { float power; };
    struct Curve { MonotoneCurve curve; };
    struct Mono {};
    struct Vig { float intensity, radius; };
    using Step = std::variant<Exposure, WhiteBalance, Controls, Vibe, Gamma, Curve, Mono, Vig>;

    static Rgb applyColour(const Step& step, Rgb c);

    std::vector<Step> steps_;
    std::vector<VignetteParameters> vignettes_;
    bool hasVignette_ = false;
    bool vignettesLast_ = true;
};

// Runs `chain` on `image`, every step on the result of the one before. The
// result keeps the input's size; an empty chain returns the input itself.
// The work is split over `pool` (the shared pool when none is given).
GradeImage applyChain(const FilterChain& chain, GradeImage image, WorkerPool* pool = nullptr);

// A stack of grades (lowest lane first): each chain runs on the result of the
// one before. The result keeps the input's size; an empty stack, or one of
// empty chains, returns the input itself.
GradeImage applyGrade(const std::vector<FilterChain>& stack, GradeImage image, WorkerPool* pool = nullptr);

// The stack as one chain, in order.
FilterChain joinChains(const std::vector<FilterChain>& stack);

// A preset at a strength on an image: preset.makeFilters(strength), then
// applyChain. (Defined in PresetApply.cpp.)
GradeImage applyPreset(const FilterPreset& preset, const GradeImage& image, double strength,
                       WorkerPool* pool = nullptr);

}  // namespace brim::filters
