/*
 * Implements the grading steps on linear float RGB and runs a chain over a GradeImage.
 * PreparedChain's constructor turns each FilterStep into a float variant, computing 2^ev,
 * white-balance matrices and curve tangents once. evaluate then visits those steps in order for
 * each pixel, and applyChain splits the rows into bands on a WorkerPool. White balance rests on
 * the helpers at the top: the Planckian locus, the uv conversions and a Bradford adaptation
 * carried into linear sRGB.
 */
#include "filters/GradeOperations.h"

#include "filters/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace brim::filters {

namespace {

constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;

using Mat3 = std::array<double, 9>;

// Row-major product, so applying multiply(a, b) to a vector applies b first.
Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return r;
}

std::array<double, 3> multiply(const Mat3& m, const std::array<double, 3>& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Inverse by cofactors. A, B and C are the first row's cofactors, det expands along that row, and
// each entry is a transposed cofactor divided by det.
Mat3 inverse(const Mat3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    return {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
            B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
            C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
}

// Linear sRGB (D65) to CIE XYZ.
constexpr Mat3 kRgbToXyz{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                         0.0721750, 0.0193339, 0.1191920, 0.9503041};
// Bradford cone response.
constexpr Mat3 kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

// Planckian locus, CIE 1931 xy (Kim et al. cubic fit).
Vec2 planckianXy(double kelvin) {
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double t2 = t * t, t3 = t2 * t;
    // x is a cubic in 1/T, with separate coefficients up to and above 4000 K. y is then a cubic in
    // x, split at 2222 and 4000 K.
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    double y;
    if (t <= 2222)
        y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    return {x, y};
}

Vec2 xyToUv(Vec2 p) {
    const double d = -2 * p.x + 12 * p.y + 3;
    return {4 * p.x / d, 6 * p.y / d};
}

Vec2 uvToXy(Vec2 p) {
    const double d = 2 * p.x - 8 * p.y + 4;
    return {3 * p.x / d, 2 * p.y / d};
}

// One tint unit moves the white this far across the locus in CIE 1960 uv.
constexpr double kTintScale = 1.0 / 3000.0;

std::array<double, 3> whiteXyz(Vec2 kelvinAndTint) {
    const Vec2 xy = whiteChromaticity(kelvinAndTint);
    return {xy.x / xy.y, 1.0, (1 - xy.x - xy.y) / xy.y};
}

float lumaOf(Rgb c) { return kLumaR * c.r + kLumaG * c.g + kLumaB * c.b; }

Rgb encode(Rgb c) { return {srgbEncode(c.r), srgbEncode(c.g), srgbEncode(c.b)}; }
Rgb decode(Rgb c) { return {srgbDecode(c.r), srgbDecode(c.g), srgbDecode(c.b)}; }

// amount 1 keeps the colour, 0 gives grey, and 2 doubles each channel's distance from grey.
Rgb mixWithGrey(Rgb c, float grey, float amount) {
    return {grey + amount * (c.r - grey), grey + amount * (c.g - grey), grey + amount * (c.b - grey)};
}

float signedPow(float v, float p) { return v < 0 ? -std::pow(-v, p) : std::pow(v, p); }

}  // namespace

Vec2 whiteChromaticity(Vec2 kelvinAndTint) {
    const double t = std::clamp(kelvinAndTint.x, 1667.0, 25000.0);
    const Vec2 uv = xyToUv(planckianXy(t));
    // The isotherm is the normal of the locus in uv; take the locus direction
    // from a small step in temperature (one-sided at the ends of the fit).
    const double lo = std::max(1667.0, t - 5), hi = std::min(25000.0, t + 5);
    const Vec2 a = xyToUv(planckianXy(lo)), b = xyToUv(planckianXy(hi));
    double du = b.x - a.x, dv = b.y - a.y;
    const double len = std::hypot(du, dv);
    du /= len;
    dv /= len;
    // Normal pointing to larger v: the green side of the locus.
    Vec2 normal{-dv, du};
    // Of the two perpendiculars, the one with positive v is kept, so a positive tint moves the
    // white towards larger v.
    if (normal.y < 0) normal = {dv, -du};
    // A tint of 30 moves the white 30 / 3000 = 0.01 along the unit normal.
    const double shift = kelvinAndTint.y * kTintScale;
    return uvToXy({uv.x + shift * normal.x, uv.y + shift * normal.y});
}

std::array<double, 9> whiteBalanceMatrix(Vec2 neutral, Vec2 targetNeutral) {
    if (neutral == targetNeutral) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // S divides by the target's cone response and multiplies by the neutral's. It is then
    // conjugated into linear RGB: M = inverse(kRgbToXyz) · inverse(kBradford) · S · kBradford ·
    // kRgbToXyz.
    const auto from = multiply(kBradford, whiteXyz(targetNeutral));
    const auto to = multiply(kBradford, whiteXyz(neutral));
    const Mat3 scale{to[0] / from[0], 0, 0, 0, to[1] / from[1], 0, 0, 0, to[2] / from[2]};
    const Mat3 xyz = multiply(inverse(kBradford), multiply(scale, kBradford));
    return multiply(inverse(kRgbToXyz), multiply(xyz, kRgbToXyz));
}

MonotoneCurve::MonotoneCurve(const std::array<Vec2, 5>& points) {
    for (const Vec2& p : points) {
        // Keeps only strictly increasing x. For x = 0, 0.25, 0.25, 0.75, 1 the second 0.25 is
        // dropped, leaving four points.
        if (!xs_.empty() && !(p.x > xs_.back())) continue;
        xs_.push_back(p.x);
        ys_.push_back(p.y);
    }
    const std::size_t n = xs_.size();
    slopes_.assign(n, 0.0);
    if (n < 2) return;
    std::vector<double> secant(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) secant[k] = (ys_[k + 1] - ys_[k]) / (xs_[k + 1] - xs_[k]);
    slopes_[0] = secant[0];
    slopes_[n - 1] = secant[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k)
        slopes_[k] = secant[k - 1] * secant[k] <= 0 ? 0.0 : (secant[k - 1] + secant[k]) / 2;
    // Fritsch–Carlson: flat segments stay flat, and tangents are scaled down
    // where they would make the cubic overshoot.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (secant[k] == 0) {
            slopes_[k] = slopes_[k + 1] = 0;
            continue;
        }
        // alpha and beta compare the end tangents with the secant, and outside the circle of
        // radius 3 both are scaled onto it. A tangent changed here is the one the next segment
        // starts from, so the loop must run left to right. The points (0,0), (0.5,0.5), (1,1) give
        // alpha = beta = 1 and stay a straight line.
        const double alpha = slopes_[k] / secant[k], beta = slopes_[k + 1] / secant[k];
        const double norm = alpha * alpha + beta * beta;
        if (norm > 9) {
            const double tau = 3 / std::sqrt(norm);
            slopes_[k] = tau * alpha * secant[k];
            slopes_[k + 1] = tau * beta * secant[k];
        }
    }
}

float MonotoneCurve::operator()(float xf) const {
    const double x = xf;
    const std::size_t n = xs_.size();
    if (n == 0) return xf;
    if (n == 1) return static_cast<float>(ys_[0]);
    // Outside the points the curve continues as straight lines with the end tangents. An x equal
    // to the first point returns that point's y.
    if (x <= xs_[0]) return static_cast<float>(ys_[0] + slopes_[0] * (x - xs_[0]));
    if (x >= xs_[n - 1]) return static_cast<float>(ys_[n - 1] + slopes_[n - 1] * (x - xs_[n - 1]));
    std::size_t k = 0;
    while (x > xs_[k + 1]) ++k;
    const double h = xs_[k + 1] - xs_[k];
    const double t = (x - xs_[k]) / h, t2 = t * t, t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    return static_cast<float>(h00 * ys_[k] + h10 * h * slopes_[k] + h01 * ys_[k + 1] + h11 * h * slopes_[k + 1]);
}

float vignetteFactor(float d, float intensity, float radius) {
    // The floor on radius keeps the division finite. A radius of 0 then darkens fully from d =
    // 5e-7 on.
    const float u = std::clamp(2.0f * d / std::max(radius, 1e-6f), 0.0f, 1.0f);
    const float w = u * u * (3.0f - 2.0f * u);
    // Example: intensity 0.8, radius 1 and d = 0.25 give u = 0.5, w = 0.5 and factor 0.6; from d =
    // 0.5 on, the factor is 0.2. With intensity above 1 the factor stops at 0.
    return std::max(0.0f, 1.0f - intensity * w);
}

float centreDistance(int x, int y, int width, int height) {
    // Measured at pixel centres. Pixel (0, 0) of a 4 × 3 image lies at (-1.5, -1) from the centre,
    // a distance of 1.80 over a half diagonal of 2.5, giving 0.72. A zero-size image gives 0.
    const double dx = x + 0.5 - width / 2.0, dy = y + 0.5 - height / 2.0;
    const double halfDiagonal = 0.5 * std::hypot(static_cast<double>(width), static_cast<double>(height));
    return halfDiagonal > 0 ? static_cast<float>(std::hypot(dx, dy) / halfDiagonal) : 0.0f;
}

PreparedChain::PreparedChain(const FilterChain& chain) {
    struct Prepare {
        Step operator()(const ExposureAdjust& s) const { return Exposure{static_cast<float>(std::exp2(s.ev))}; }
        Step operator()(const TemperatureAndTint& s) const {
            const auto m = whiteBalanceMatrix(s.neutral, s.targetNeutral);
            WhiteBalance wb{};
            for (int i = 0; i < 9; ++i) wb.m[i] = static_cast<float>(m[i]);
            return wb;
        }
        Step operator()(const ColorControls& s) const {
            return Controls{static_cast<float>(s.saturation), static_cast<float>(s.contrast),
                            static_cast<float>(s.brightness)};
        }
        Step operator()(const Vibrance& s) const { return Vibe{static_cast<float>(s.amount)}; }
        Step operator()(const GammaAdjust& s) const { return Gamma{static_cast<float>(s.power)}; }
        Step operator()(const ToneCurve& s) const { return Curve{MonotoneCurve(s.points)}; }
        Step operator()(const PhotoEffectMono&) const { return Mono{}; }
        Step operator()(const Vignette& s) const {
            return Vig{static_cast<float>(s.intensity), static_cast<float>(s.radius)};
        }
    };
    steps_.reserve(chain.size());
    for (const FilterStep& step : chain) {
        steps_.push_back(std::visit(Prepare{}, step));
        // vignettesLast_ turns false once a colour step follows a vignette: [Exposure, Vignette,
        // Gamma] gives false, while [Exposure, Vignette, Vignette] keeps it true.
        if (const auto* v = std::get_if<Vig>(&steps_.back())) {
            hasVignette_ = true;
            vignettes_.push_back({v->intensity, v->radius});
        } else if (hasVignette_) {
            vignettesLast_ = false;
        }
    }
}

Rgb PreparedChain::applyColour(const Step& step, Rgb c) {
    struct Apply {
        Rgb c;
        Rgb operator()(const Exposure& s) const { return {c.r * s.scale, c.g * s.scale, c.b * s.scale}; }
        Rgb operator()(const WhiteBalance& s) const {
            const auto& m = s.m;
            return {m[0] * c.r + m[1] * c.g + m[2] * c.b, m[3] * c.r + m[4] * c.g + m[5] * c.b,
                    m[6] * c.r + m[7] * c.g + m[8] * c.b};
        }
        Rgb operator()(const Controls& s) const {
            // Saturation, contrast and brightness run in that order on encoded values, and the
            // result is decoded once at the end.
            Rgb e = encode(c);
            e = mixWithGrey(e, lumaOf(e), s.saturation);
            const auto contrast = [&](float v) { return (v - 0.5f) * s.contrast + 0.5f + s.brightness; };
            return decode({contrast(e.r), contrast(e.g), contrast(e.b)});
        }
        Rgb operator()(const Vibe& s) const {
            const Rgb e = encode(c);
            const float spread = std::max({e.r, e.g, e.b}) - std::min({e.r, e.g, e.b});
            // Grey (spread 0) gets k = 1 + amount, and spread 1 gets k = 1. Spreads of extended
            // values are clamped to 0...1 first.
            const float k = 1.0f + s.amount * (1.0f - std::clamp(spread, 0.0f, 1.0f));
            return decode(mixWithGrey(e, lumaOf(e), k));
        }
        Rgb operator()(const Gamma& s) const {
            return {signedPow(c.r, s.power), signedPow(c.g, s.power), signedPow(c.b, s.power)};
        }
        Rgb operator()(const Curve& s) const {
            const Rgb e = encode(c);
            return decode({s.curve(e.r), s.curve(e.g), s.curve(e.b)});
        }
        Rgb operator()(const Mono&) const {
            float e = srgbEncode(lumaOf(c));
            // A quarter-strength smoothstep, applied strictly inside 0...1. 0.5 stays 0.5, and
            // 0.25 becomes 0.25 + 0.25 · (0.15625 - 0.25) ≈ 0.227.
            if (e > 0.0f && e < 1.0f) e += 0.25f * (e * e * (3.0f - 2.0f * e) - e);
            const float v = srgbDecode(e);
            return {v, v, v};
        }
        // This static function has no pixel position, so evaluate applies vignettes itself and
        // this case leaves the colour as it is.
        Rgb operator()(const Vig&) const { return c; }
    };
    return std::visit(Apply{c}, step);
}

Rgb PreparedChain::evaluate(Rgb c, float d) const {
    for (const Step& step : steps_) {
        // Each vignette is applied at its own place in the chain, so this result is exact whatever
        // vignettesLast() reports.
        if (const auto* v = std::get_if<Vig>(&step)) {
            const float f = vignetteFactor(d, v->intensity, v->radius);
            c = {c.r * f, c.g * f, c.b * f};
        } else {
            c = applyColour(step, c);
        }
    }
    return c;
}

// Combined with vignetteProduct this matches evaluate, up to float rounding, only when
// vignettesLast() holds, since every vignette then just scales the finished colour.
Rgb PreparedChain::evaluateColour(Rgb c) const {
    for (const Step& step : steps_)
        if (!std::holds_alternative<Vig>(step)) c = applyColour(step, c);
    return c;
}

float PreparedChain::vignetteProduct(float d) const {
    float f = 1.0f;
    for (const Step& step : steps_)
        if (const auto* v = std::get_if<Vig>(&step)) f *= vignetteFactor(d, v->intensity, v->radius);
    return f;
}

GradeImage applyChain(const FilterChain& chain, GradeImage image, WorkerPool* pool) {
    // The image is taken by value, so the early return hands back the input unchanged.
    if (chain.empty() || image.empty()) return image;
    const PreparedChain prepared(chain);
    WorkerPool& workers = pool ? *pool : WorkerPool::shared();
    const int width = image.width(), height = image.height();
    // Up to four bands per thread spread uneven rows across the workers. There are never more
    // bands than rows, so no band is empty.
    const int bands = std::min(height, static_cast<int>(workers.threadCount()) * 4);
    workers.parallelFor(bands, [&](int band) {
        // 64-bit products keep height · band from overflowing int. Height 1080 in 32 bands gives
        // band 0 rows 0...32 and band 1 rows 33...66.
        const int y0 = static_cast<int>(static_cast<long long>(height) * band / bands);
        const int y1 = static_cast<int>(static_cast<long long>(height) * (band + 1) / bands);
        for (int y = y0; y < y1; ++y) {
            // Each band writes only its own rows and prepared is only read, so no locking is
            // needed. Alpha in p[3] is left as it is.
            float* p = image.row(y);
            for (int x = 0; x < width; ++x, p += 4) {
                const Rgb out = prepared.evaluate({p[0], p[1], p[2]}, centreDistance(x, y, width, height));
                p[0] = out.r;
                p[1] = out.g;
                p[2] = out.b;
            }
        }
    });
    return image;
}

FilterChain joinChains(const std::vector<FilterChain>& stack) {
    FilterChain joined;
    for (const FilterChain& chain : stack) joined.insert(joined.end(), chain.begin(), chain.end());
    return joined;
}

GradeImage applyGrade(const std::vector<FilterChain>& stack, GradeImage image, WorkerPool* pool) {
    // Every step keeps the size, so running the chains one after another is
    // running their concatenation.
    return applyChain(joinChains(stack), std::move(image), pool);
}

}  // namespace brim::filters
