#include "filters/BakedGrade.h"

#include "filters/WorkerPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brim::filters {

namespace {

using v4f = float __attribute__((vector_size(16)));
using v4i = std::int32_t __attribute__((vector_size(16)));

// Steps of the vignette table over the squared centre distance: the nearest
// entry is off by less than 1e-4 of the factor.
constexpr int kVignetteSteps = 32768;

// The six tetrahedra of a cube, by the order of the fractions: index bit 0
// is fr >= fg, bit 1 fg >= fb, bit 2 fb >= fr. Each gives the axis of the
// largest fraction and the axis of the smallest (0 = r, 1 = g, 2 = b); the
// cyclic order 0 cannot happen and gets a valid tetrahedron. Looking the case
// up instead of branching keeps textured footage, where the order changes
// from pixel to pixel, free of mispredicted branches.
constexpr int kLargestAxis[8] = {2, 0, 1, 0, 2, 2, 1, 0};
constexpr int kSmallestAxis[8] = {0, 1, 2, 2, 0, 1, 0, 2};

// The fractions (fr, fg, fb, fr) rotated by one and by two channels.
inline v4f rotateOnce(v4f f) { return __builtin_shufflevector(f, f, 1, 2, 0, 1); }
inline v4f rotateTwice(v4f f) { return __builtin_shufflevector(f, f, 2, 0, 1, 2); }

inline v4f maxOf(v4f a, v4f b) {
#if defined(__SSE2__)
    const __m128 m = _mm_max_ps(reinterpret_cast<__m128&>(a), reinterpret_cast<__m128&>(b));
    return reinterpret_cast<const v4f&>(m);
#else
    return a > b ? a : b;
#endif
}

inline v4f minOf(v4f a, v4f b) {
#if defined(__SSE2__)
    const __m128 m = _mm_min_ps(reinterpret_cast<__m128&>(a), reinterpret_cast<__m128&>(b));
    return reinterpret_cast<const v4f&>(m);
#else
    return a < b ? a : b;
#endif
}

// Encoded values that a vignette moves from the power part of the sRGB curve
// into its linear part: from E' = f^(1/2.4) (E + 0.055) - 0.055 in
// -0.055...0.04045 to the exact value 12.92 ((E' + 0.055) / 1.055)^2.4, which
// is 0.04045 t^2.4 with t = (E' + 0.055) / 0.09545. t^2.4 on 0...1 is
// replaced by a least-squares quartic (error below 5e-4, a two-hundredth of a
// code step here), computed for all lanes without a branch: in dark, noisy
// footage under a vignette the crossing changes from pixel to pixel.
inline v4f darkValues(v4f power) {
    const v4f zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
    const v4f t = minOf(maxOf((power + 0.055f) * (1.0f / 0.09545f), zero), one);
    const v4f poly = -0.02047860f + t * (0.50166306f + t * (0.66880056f + t * -0.15046134f));
    return 0.04045f * t * poly;
}

inline int maskOfLanes012(v4i m) {
#if defined(__SSE2__)
    return _mm_movemask_ps(reinterpret_cast<__m128&>(m)) & 7;
#else
    return (m[0] & 1) | (m[1] & 2) | (m[2] & 4);
#endif
}

template <typename Node>
inline v4f load(const Node* node) {
    static_assert(sizeof(Node) == sizeof(v4f));
    v4f v;
    std::memcpy(&v, node, sizeof v);
    return v;
}

// Tetrahedral interpolation in the cube whose first node is `c`: the cube is
// cut into six tetrahedra along its main diagonal and the one holding the
// point is interpolated, four nodes read instead of eight. `f` holds the
// fractions (fr, fg, fb, fr); `first` and `second` are the node offsets of the
// middle corners of each case, `all` that of the far corner.
template <typename Node>
inline v4f tetrahedral(const Node* c, v4f f, const std::int32_t* first, const std::int32_t* second, int all) {
    const v4f f1 = rotateOnce(f), f2 = rotateTwice(f);
    const int k = maskOfLanes012(f >= f1);
    // Largest, middle and smallest fraction, in every lane.
    const v4f high = maxOf(f, maxOf(f1, f2));
    const v4f low = minOf(f, minOf(f1, f2));
    const v4f middle = f + f1 + f2 - high - low;
    const v4f c000 = load(c), a = load(c + first[k]), b = load(c + second[k]), c111 = load(c + all);
    return c000 + high * (a - c000) + middle * (b - a) + low * (c111 - b);
}

// Encoded R, G, B (lanes 0-2, lane 3 zero) to one RGBA8 pixel with alpha
// `alpha`: each channel rounded to the nearest code and clamped to 0...255;
// NaN gives 0.
inline std::uint32_t packPixel(v4f e, std::uint32_t alpha) {
    v4f s = e * 255.0f + 0.5f;
#if defined(__SSE2__)
    // The saturating packs clamp to 0...255; NaN and values too large for an
    // int32 convert to INT_MIN, so large values are capped first.
    s = minOf(s, v4f{1e6f, 1e6f, 1e6f, 1e6f});
    const __m128i q = _mm_cvttps_epi32(reinterpret_cast<__m128&>(s));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
    std::uint32_t word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
#else
    const v4f zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
    s = s > 0.0f ? s : zero;
    s = s < 255.0f ? s : top;
    const v4i q = __builtin_convertvector(s, v4i);
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(q[0]), static_cast<std::uint8_t>(q[1]),
                               static_cast<std::uint8_t>(q[2]), 0};
    std::uint32_t word;
    std::memcpy(&word, b, 4);
#endif
    // Byte 3 in memory is the alpha of an RGBA8 pixel.
    if constexpr (std::endian::native == std::endian::little)
        return word | (alpha << 24);
    else
        return word | alpha;
}

}  // namespace

BakedGrade::BakedGrade(const FilterChain& chain, int gridSize, WorkerPool* pool)
    : chain_(chain), identity_(chain.empty()), grid_(gridSize) {
    if (gridSize < 2 || gridSize > 256) throw std::invalid_argument("grid size out of range");
    if (identity_ || !chain_.vignettesLast()) return;

    const int n = grid_;
    const int stride[3] = {1, n, n * n};
    offsetR_.resize(256);
    offsetG_.resize(256);
    offsetB_.resize(256);
    fraction_.resize(256);
    for (int v = 0; v < 256; ++v) {
        const double pos = v * (n - 1) / 255.0;
        const int base = std::min(static_cast<int>(pos), n - 2);
        offsetR_[v] = base * stride[0];
        offsetG_[v] = base * stride[1];
        offsetB_[v] = base * stride[2];
        fraction_[v] = static_cast<float>(pos - base);
    }
    const int all = stride[0] + stride[1] + stride[2];
    for (int k = 0; k < 8; ++k) {
        firstCorner_[k] = stride[kLargestAxis[k]];
        secondCorner_[k] = all - stride[kSmallestAxis[k]];
    }

    if (chain_.hasVignette()) {
        // One spare entry: a squared distance computed a hair above 1 in the
        // corners still finds one.
        vignette_.resize(kVignetteSteps + 2);
        for (int i = 0; i < kVignetteSteps + 2; ++i) {
            const float f = chain_.vignetteProduct(std::sqrt(std::min(1.0f, static_cast<float>(i) / kVignetteSteps)));
            const float g = std::pow(f, 1.0f / 2.4f);
            vignette_[i] = {f, g, 0.055f * (g - 1.0f), 0.0f};
        }
    }

    table_.resize(static_cast<std::size_t>(n) * n * n);
    std::vector<float> level(n);
    for (int i = 0; i < n; ++i) level[i] = srgbDecode(static_cast<float>(i) / (n - 1));
    WorkerPool& workers = pool ? *pool : WorkerPool::shared();
    workers.parallelFor(n, [&](int ib) {
        for (int ig = 0; ig < n; ++ig) {
            for (int ir = 0; ir < n; ++ir) {
                const Rgb out = chain_.evaluateColour({level[ir], level[ig], level[ib]});
                table_[(static_cast<std::size_t>(ib) * n + ig) * n + ir] =
                    Node{{srgbEncode(out.r), srgbEncode(out.g), srgbEncode(out.b), 0.0f}};
            }
        }
    });
}

BakedGrade BakedGrade::fromStack(const std::vector<FilterChain>& stack, int gridSize, WorkerPool* pool) {
    return BakedGrade(joinChains(stack), gridSize, pool);
}

Rgb BakedGrade::lookup(Rgb e) const {
    if (table_.empty()) throw std::logic_error("no colour table");
    const int n = grid_;
    const auto split = [n](float v, int& base, float& frac) {
        const float pos = (v > 0.0f ? std::min(v, 1.0f) : 0.0f) * static_cast<float>(n - 1);
        base = std::min(static_cast<int>(pos), n - 2);
        frac = pos - static_cast<float>(base);
    };
    int ir, ig, ib;
    float fr, fg, fb;
    split(e.r, ir, fr);
    split(e.g, ig, fg);
    split(e.b, ib, fb);
    const v4f out = tetrahedral(table_.data() + (static_cast<std::size_t>(ib) * n + ig) * n + ir,
                                v4f{fr, fg, fb, fr}, firstCorner_, secondCorner_, 1 + n + n * n);
    return {out[0], out[1], out[2]};
}

void BakedGrade::apply(const std::uint8_t* src, std::size_t srcStride, std::uint8_t* dst, std::size_t dstStride,
                       int width, int height, WorkerPool* pool) const {
    if (width <= 0 || height <= 0) return;
    if (identity_) {
        if (src == dst && srcStride == dstStride) return;
        for (int y = 0; y < height; ++y)
            std::memmove(dst + y * dstStride, src + y * srcStride, static_cast<std::size_t>(width) * 4);
        return;
    }
    WorkerPool& workers = pool ? *pool : WorkerPool::shared();
    const int bands = std::min(height, static_cast<int>(workers.threadCount()) * 4);
    const auto rowsOf = [&](int band, int& y0, int& y1) {
        y0 = static_cast<int>(static_cast<long long>(height) * band / bands);
        y1 = static_cast<int>(static_cast<long long>(height) * (band + 1) / bands);
    };
    if (!usesTable()) {
        workers.parallelFor(bands, [&](int band) {
            int y0, y1;
            rowsOf(band, y0, y1);
            applyRowsExact(src, srcStride, dst, dstStride, width, height, y0, y1);
        });
        return;
    }
    // Squared horizontal distance from the centre, in half-diagonals.
    std::vector<float> columnDx2;
    if (chain_.hasVignette()) {
        const double halfDiagonal = 0.5 * std::hypot(static_cast<double>(width), static_cast<double>(height));
        columnDx2.resize(width);
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - width / 2.0) / halfDiagonal;
            columnDx2[x] = static_cast<float>(dx * dx);
        }
    }
    workers.parallelFor(bands, [&](int band) {
        int y0, y1;
        rowsOf(band, y0, y1);
        applyRows(src, srcStride, dst, dstStride, width, height, y0, y1, columnDx2.data());
    });
}

void BakedGrade::applyRows(const std::uint8_t* src, std::size_t srcStride, std::uint8_t* dst, std::size_t dstStride,
                           int width, int height, int y0, int y1, const float* columnDx2) const {
    // Everything the loop reads from *this is copied to locals first: the
    // byte stores could alias the members, and the compiler would reload them
    // for every pixel.
    const int all = 1 + grid_ + grid_ * grid_;
    const Node* nodes = table_.data();
    const std::int32_t* offsetR = offsetR_.data();
    const std::int32_t* offsetG = offsetG_.data();
    const std::int32_t* offsetB = offsetB_.data();
    const float* fraction = fraction_.data();
    std::int32_t first[8], second[8];
    std::copy(std::begin(firstCorner_), std::end(firstCorner_), first);
    std::copy(std::begin(secondCorner_), std::end(secondCorner_), second);
    const VignetteFactor* vignette = vignette_.empty() ? nullptr : vignette_.data();
    const double halfDiagonal = 0.5 * std::hypot(static_cast<double>(width), static_cast<double>(height));
    std::vector<VignetteFactor> rowFactors(vignette ? width : 0);
    std::vector<Node> rowColours(vignette ? width : 0);

    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* in = src + y * srcStride;
        std::uint8_t* out = dst + y * dstStride;
        const auto colourAt = [&](int x) {
            const std::uint8_t* p = in + 4 * x;
            const std::uint8_t r = p[0], g = p[1], b = p[2];
            const float fr = fraction[r];
            return tetrahedral(nodes + offsetR[r] + offsetG[g] + offsetB[b], v4f{fr, fraction[g], fraction[b], fr},
                               first, second, all);
        };
        if (!vignette) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t packed = packPixel(colourAt(x), in[4 * x + 3]);
                std::memcpy(out + 4 * x, &packed, 4);
            }
            continue;
        }
        // With a vignette the row goes in three short passes: the factors,
        // the table, then the darkening. One long pass chains too many
        // dependent steps per pixel for the processor to overlap pixels.
        const double dyHalfDiagonals = (y + 0.5 - height / 2.0) / halfDiagonal;
        const auto dy2 = static_cast<float>(dyHalfDiagonals * dyHalfDiagonals);
        for (int x = 0; x < width; ++x)
            rowFactors[x] = vignette[static_cast<int>((columnDx2[x] + dy2) * kVignetteSteps + 0.5f)];
        for (int x = 0; x < width; ++x) {
            const v4f e = colourAt(x);
            std::memcpy(&rowColours[x], &e, sizeof e);
        }
        for (int x = 0; x < width; ++x) {
            // Multiplying linear light by f, worked out on encoded values: in
            // the power part of the sRGB curve that is
            // E' = f^(1/2.4) (E + 0.055) - 0.055, in the linear part
            // (E <= 0.04045) E' = f E; a value that the darkening moves from
            // the power part into the linear part (E' below 0.04045) is
            // re-encoded on the linear part (darkValues).
            const v4f e = load(&rowColours[x]);
            const v4f v = load(&rowFactors[x]);
            const v4f power = __builtin_shufflevector(v, v, 1, 1, 1, 1) * e + __builtin_shufflevector(v, v, 2, 2, 2, 2);
            const v4f linear = __builtin_shufflevector(v, v, 0, 0, 0, 0) * e;
            // Below 0.04045 the linear part lies above the power curve's
            // continuation and darkValues stops at 0.04045, so the larger of
            // the two is the right one on either side.
            const v4f graded = e > 0.04045f ? maxOf(power, darkValues(power)) : linear;
            const std::uint32_t packed = packPixel(graded, in[4 * x + 3]);
            std::memcpy(out + 4 * x, &packed, 4);
        }
    }
}

void BakedGrade::applyRowsExact(const std::uint8_t* src, std::size_t srcStride, std::uint8_t* dst,
                                std::size_t dstStride, int width, int height, int y0, int y1) const {
    const float* lin = srgb8ToLinearTable();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* in = src + y * srcStride;
        std::uint8_t* out = dst + y * dstStride;
        for (int x = 0; x < width; ++x) {
            const Rgb c = chain_.evaluate({lin[in[4 * x]], lin[in[4 * x + 1]], lin[in[4 * x + 2]]},
                                          centreDistance(x, y, width, height));
            const std::uint8_t a = in[4 * x + 3];
            out[4 * x] = linearToSrgb8(c.r);
            out[4 * x + 1] = linearToSrgb8(c.g);
            out[4 * x + 2] = linearToSrgb8(c.b);
            out[4 * x + 3] = a;
        }
    }
}

}  // namespace brim::filters
