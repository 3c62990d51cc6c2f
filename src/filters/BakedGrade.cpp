#include "filters/BakedGrade.h"

#include "filters/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Row kernels for processors with AVX2, picked at run time: the library
// itself is built for the baseline instruction set.
#if defined(__x86_64__) && defined(__GNUC__)
#define BRIM_WIDE_KERNELS 1
#include <immintrin.h>
#else
#define BRIM_WIDE_KERNELS 0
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

inline v4f load(const float* p) {
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Tetrahedral interpolation in the cube whose first node is `c` (four floats
// a node): the cube is cut into six tetrahedra along its main diagonal and
// the one holding the point is interpolated, four nodes read instead of
// eight. `f` holds the fractions (fr, fg, fb, fr); `first` and `second` are
// the offsets (in floats) of the middle corners of each case, `all` that of
// the far corner.
inline v4f tetrahedral(const float* c, v4f f, const std::uint32_t* first, const std::uint32_t* second, std::uint32_t all) {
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

// What the row kernels read of the table, copied to locals first: the byte
// stores could alias the members, and the compiler would reload them for
// every pixel.
struct TableView {
    const float* nodes = nullptr;  // four floats a node
    // Per 8-bit code: the lower grid index times the axis' node stride (in
    // floats), and the fraction towards the next node in the axis' lane
    // (fr, 0, 0, fr), (0, fg, 0, 0) and (0, 0, fb, 0), four floats a code.
    const std::uint32_t* offsetR = nullptr;
    const std::uint32_t* offsetG = nullptr;
    const std::uint32_t* offsetB = nullptr;
    const float* fractionR = nullptr;
    const float* fractionG = nullptr;
    const float* fractionB = nullptr;
    std::uint32_t first[8] = {}, second[8] = {};
    std::uint32_t all = 0;
};

// One pixel's fractions (fr, fg, fb, fr) and first node.
inline const float* cubeOf(const TableView& t, const std::uint8_t* p, v4f& f) {
    const std::uint8_t r = p[0], g = p[1], b = p[2];
    f = load(t.fractionR + 4 * r) + load(t.fractionG + 4 * g) + load(t.fractionB + 4 * b);
    return t.nodes + (t.offsetR[r] + t.offsetG[g] + t.offsetB[b]);
}

// Multiplying linear light by f, worked out on encoded values: in the power
// part of the sRGB curve that is E' = f^(1/2.4) (E + 0.055) - 0.055, in the
// linear part (E <= 0.04045) E' = f E; a value that the darkening moves from
// the power part into the linear part (E' below 0.04045) is re-encoded on the
// linear part (darkValues). `factor` is (f, f^(1/2.4)).
inline v4f vignetted(v4f e, const float* factor) {
    const float f = factor[0], g = factor[1];
    const v4f power = g * e + 0.055f * (g - 1.0f);
    const v4f linear = f * e;
    // Below 0.04045 the linear part lies above the power curve's
    // continuation and darkValues stops at 0.04045, so the larger of the two
    // is the right one on either side.
    return e > 0.04045f ? maxOf(power, darkValues(power)) : linear;
}

// The table's colour of each pixel (four floats a pixel).
void lookupRowBaseline(const TableView& view, const std::uint8_t* in, int width, float* colours) {
    // A copy whose address stays here: the stores to `colours` cannot touch
    // it, so its pointers stay in registers.
    const TableView t = view;
    for (int x = 0; x < width; ++x) {
        v4f f;
        const float* c = cubeOf(t, in + 4 * x, f);
        const v4f e = tetrahedral(c, f, t.first, t.second, t.all);
        std::memcpy(colours + 4 * x, &e, sizeof e);
    }
}

// The colours, darkened by the vignette factors (f, f^(1/2.4) for each
// pixel) when there are any, to RGBA8 with the alpha of `in`.
void finishRowBaseline(const float* colours, const float* factors, const std::uint8_t* in, std::uint8_t* out,
                       int width) {
    for (int x = 0; x < width; ++x) {
        v4f e = load(colours + 4 * x);
        if (factors) e = vignetted(e, factors + 2 * x);
        const std::uint32_t packed = packPixel(e, in[4 * x + 3]);
        std::memcpy(out + 4 * x, &packed, 4);
    }
}

struct RowKernels {
    void (*lookupRow)(const TableView&, const std::uint8_t*, int, float*);
    void (*finishRow)(const float*, const float*, const std::uint8_t*, std::uint8_t*, int);
};

std::atomic<bool> wideKernelsEnabled{true};

#if BRIM_WIDE_KERNELS
// The same operations as the kernels above, in the same order lane by lane
// (so the same bytes come out), on two pixels per 256-bit register.

#define BRIM_AVX2 __attribute__((target("avx2")))

BRIM_AVX2 inline __m256 load2(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

BRIM_AVX2 void lookupRowAvx2(const TableView& view, const std::uint8_t* in, int width, float* colours) {
    const TableView t = view;
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        v4f f0, f1;
        const float* c0 = cubeOf(t, in + 4 * x, f0);
        const float* c1 = cubeOf(t, in + 4 * x + 4, f1);
        const int k0 = maskOfLanes012(f0 >= rotateOnce(f0));
        const int k1 = maskOfLanes012(f1 >= rotateOnce(f1));
        const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(reinterpret_cast<const __m128&>(f0)),
                                              reinterpret_cast<const __m128&>(f1), 1);
        // (f1, f2, f0, f1) and (f2, f0, f1, f2) in each half, as rotateOnce
        // and rotateTwice.
        const __m256 once = _mm256_permute_ps(f, _MM_SHUFFLE(1, 0, 2, 1));
        const __m256 twice = _mm256_permute_ps(f, _MM_SHUFFLE(2, 1, 0, 2));
        const __m256 high = _mm256_max_ps(f, _mm256_max_ps(once, twice));
        const __m256 low = _mm256_min_ps(f, _mm256_min_ps(once, twice));
        const __m256 middle = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(f, once), twice), high), low);
        const __m256 c000 = load2(c0, c1);
        const __m256 a = load2(c0 + t.first[k0], c1 + t.first[k1]);
        const __m256 b = load2(c0 + t.second[k0], c1 + t.second[k1]);
        const __m256 c111 = load2(c0 + t.all, c1 + t.all);
        __m256 e = _mm256_add_ps(c000, _mm256_mul_ps(high, _mm256_sub_ps(a, c000)));
        e = _mm256_add_ps(e, _mm256_mul_ps(middle, _mm256_sub_ps(b, a)));
        e = _mm256_add_ps(e, _mm256_mul_ps(low, _mm256_sub_ps(c111, b)));
        _mm256_storeu_ps(colours + 4 * x, e);
    }
    if (x < width) lookupRowBaseline(view, in + 4 * x, width - x, colours + 4 * x);
}

// `factors` holds (f, f^(1/2.4)) of the two pixels.
BRIM_AVX2 inline __m256 vignetted2(__m256 e, const float* factors) {
    const __m256 pair = _mm256_castps128_ps256(_mm_loadu_ps(factors));
    const __m256 g = _mm256_permutevar8x32_ps(pair, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
    const __m256 f = _mm256_permutevar8x32_ps(pair, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
    const __m256 offset = _mm256_mul_ps(_mm256_set1_ps(0.055f), _mm256_sub_ps(g, _mm256_set1_ps(1.0f)));
    const __m256 power = _mm256_add_ps(_mm256_mul_ps(g, e), offset);
    const __m256 linear = _mm256_mul_ps(f, e);
    // darkValues, operation by operation.
    const __m256 t = _mm256_min_ps(
        _mm256_max_ps(_mm256_mul_ps(_mm256_add_ps(power, _mm256_set1_ps(0.055f)), _mm256_set1_ps(1.0f / 0.09545f)),
                      _mm256_setzero_ps()),
        _mm256_set1_ps(1.0f));
    __m256 poly = _mm256_add_ps(_mm256_set1_ps(0.66880056f), _mm256_mul_ps(t, _mm256_set1_ps(-0.15046134f)));
    poly = _mm256_add_ps(_mm256_set1_ps(0.50166306f), _mm256_mul_ps(t, poly));
    poly = _mm256_add_ps(_mm256_set1_ps(-0.02047860f), _mm256_mul_ps(t, poly));
    const __m256 dark = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.04045f), t), poly);
    const __m256 bright = _mm256_cmp_ps(e, _mm256_set1_ps(0.04045f), _CMP_GT_OQ);
    return _mm256_blendv_ps(linear, _mm256_max_ps(power, dark), bright);
}

BRIM_AVX2 inline __m256i codes2(__m256 e) {
    const __m256 s = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(e, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)),
                                   _mm256_set1_ps(1e6f));
    return _mm256_cvttps_epi32(s);
}

// A piece where every colour value stays in the power part of the sRGB curve
// after the darkening (g E + 0.055 (g - 1) >= 0.04045 for its smallest value
// and its smallest g; both sides grow with E and with g): there the
// darkening is just E' = g E + 0.055 (g - 1), the value the full form
// gives (darkValues stays below 0.04045).
BRIM_AVX2 bool staysBright(const float* colours, const float* factors, int width) {
    __m256 lowest = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    int x = 0;
    for (; x + 2 <= width; x += 2) lowest = _mm256_min_ps(lowest, _mm256_loadu_ps(colours + 4 * x));
    if (x < width) lowest = _mm256_min_ps(lowest, _mm256_castps128_ps256(_mm_loadu_ps(colours + 4 * x)));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, lowest);
    // Lane 3 of each pixel is not a colour. NaN compares false: not bright.
    const float e = std::min({lanes[0], lanes[1], lanes[2], lanes[4], lanes[5], lanes[6]});
    float g = std::numeric_limits<float>::infinity();
    for (int i = 0; i < width; ++i) g = std::min(g, factors[2 * i + 1]);
    return e > 0.04045f && g >= 0.0f && g * e + 0.055f * (g - 1.0f) >= 0.04045f;
}

// Mode 0: no vignette; 1: the full darkening; 2: a piece that stays bright.
template <int Mode>
BRIM_AVX2 inline __m256 graded2(__m256 e, const float* factors) {
    if constexpr (Mode == 0) {
        return e;
    } else if constexpr (Mode == 1) {
        return vignetted2(e, factors);
    } else {
        const __m256 g = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(factors)),
                                                  _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
        const __m256 offset = _mm256_mul_ps(_mm256_set1_ps(0.055f), _mm256_sub_ps(g, _mm256_set1_ps(1.0f)));
        return _mm256_add_ps(_mm256_mul_ps(g, e), offset);
    }
}

template <int Mode>
BRIM_AVX2 void finishPiecesAvx2(const float* colours, const float* factors, const std::uint8_t* in,
                                std::uint8_t* out, int width) {
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m256 e0 = graded2<Mode>(_mm256_loadu_ps(colours + 4 * x), factors + 2 * x);
        const __m256 e1 = graded2<Mode>(_mm256_loadu_ps(colours + 4 * x + 8), factors + 2 * x + 4);
        // Pixels 0 and 2 in the low half, 1 and 3 in the high half, then in
        // order; the saturating packs clamp to 0...255 and turn NaN into 0.
        const __m256i words = _mm256_packs_epi32(codes2(e0), codes2(e1));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        const __m128i rgb = _mm256_castsi256_si128(bytes);
        const __m128i alpha = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x)), alphaMask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(_mm_andnot_si128(alphaMask, rgb), alpha));
    }
    if (x < width)
        finishRowBaseline(colours + 4 * x, Mode == 0 ? nullptr : factors + 2 * x, in + 4 * x, out + 4 * x, width - x);
}

BRIM_AVX2 void finishRowAvx2(const float* colours, const float* factors, const std::uint8_t* in, std::uint8_t* out,
                             int width) {
    if (!factors)
        finishPiecesAvx2<0>(colours, factors, in, out, width);
    else if (staysBright(colours, factors, width))
        finishPiecesAvx2<2>(colours, factors, in, out, width);
    else
        finishPiecesAvx2<1>(colours, factors, in, out, width);
}
#endif

const RowKernels& rowKernels() {
    static const RowKernels baseline{lookupRowBaseline, finishRowBaseline};
#if BRIM_WIDE_KERNELS
    static const RowKernels avx2{lookupRowAvx2, finishRowAvx2};
    static const bool hasAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (hasAvx2 && wideKernelsEnabled.load(std::memory_order_relaxed)) return avx2;
#endif
    return baseline;
}

}  // namespace

void setWideKernelsEnabled(bool enabled) { wideKernelsEnabled.store(enabled); }

BakedGrade::BakedGrade(const FilterChain& chain, int gridSize, WorkerPool* pool)
    : chain_(chain), identity_(chain.empty()), grid_(gridSize) {
    if (gridSize < 2 || gridSize > 256) throw std::invalid_argument("grid size out of range");
    if (identity_ || !chain_.vignettesLast()) return;

    const int n = grid_;
    // Offsets in floats, four a node.
    const std::uint32_t stride[3] = {4, 4u * n, 4u * n * n};
    offsetR_.resize(256);
    offsetG_.resize(256);
    offsetB_.resize(256);
    fractions_.assign(3 * 256, Node{});
    for (int v = 0; v < 256; ++v) {
        const double pos = v * (n - 1) / 255.0;
        const int base = std::min(static_cast<int>(pos), n - 2);
        offsetR_[v] = base * stride[0];
        offsetG_[v] = base * stride[1];
        offsetB_[v] = base * stride[2];
        const auto fraction = static_cast<float>(pos - base);
        fractions_[v].c[0] = fractions_[v].c[3] = fraction;
        fractions_[256 + v].c[1] = fraction;
        fractions_[512 + v].c[2] = fraction;
    }
    const std::uint32_t all = stride[0] + stride[1] + stride[2];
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
            vignette_[i] = {f, g};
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
    const v4f out = tetrahedral(table_.data()[(static_cast<std::size_t>(ib) * n + ig) * n + ir].c,
                                v4f{fr, fg, fb, fr}, firstCorner_, secondCorner_, 4u * (1 + n + n * n));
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
    // With a vignette on the table path the bands cover the upper half, and
    // each row takes its mirror row below along (applyRows).
    const int rows = usesTable() && chain_.hasVignette() ? (height + 1) / 2 : height;
    const int bands = std::min(rows, static_cast<int>(workers.threadCount()) * 4);
    const auto rowsOf = [&](int band, int& y0, int& y1) {
        y0 = static_cast<int>(static_cast<long long>(rows) * band / bands);
        y1 = static_cast<int>(static_cast<long long>(rows) * (band + 1) / bands);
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
    TableView view;
    view.nodes = table_.data()->c;
    view.offsetR = offsetR_.data();
    view.offsetG = offsetG_.data();
    view.offsetB = offsetB_.data();
    view.fractionR = fractions_[0].c;
    view.fractionG = fractions_[256].c;
    view.fractionB = fractions_[512].c;
    std::copy(std::begin(firstCorner_), std::end(firstCorner_), view.first);
    std::copy(std::begin(secondCorner_), std::end(secondCorner_), view.second);
    view.all = 4u * (1 + grid_ + grid_ * grid_);
    const RowKernels& kernels = rowKernels();

    const VignetteFactor* vignette = vignette_.empty() ? nullptr : vignette_.data();
    const double halfDiagonal = 0.5 * std::hypot(static_cast<double>(width), static_cast<double>(height));
    // With a vignette, y0...y1 are rows of the upper half (see apply()).
    // Each row goes in short passes: the vignette factors, then in pieces
    // that stay in the first-level cache the table and the darkening with
    // the packing. One long pass chains too many dependent steps per pixel
    // for the processor to overlap pixels.
    constexpr int kPiece = 128;
    const auto colours = std::make_unique_for_overwrite<float[]>(4 * kPiece);
    const auto rowFactors = std::make_unique_for_overwrite<float[]>(vignette ? static_cast<std::size_t>(width) * 2 : 0);
    const auto rowIndices = std::make_unique_for_overwrite<int[]>(vignette ? static_cast<std::size_t>(width) : 0);
    for (int y = y0; y < y1; ++y) {
        const float* factors = nullptr;
        if (vignette) {
            // The factors are symmetric about the centre column and the
            // centre row (the squared distances are equal there), so half the
            // row is looked up, and serves row y and its mirror row below.
            const double dyHalfDiagonals = (y + 0.5 - height / 2.0) / halfDiagonal;
            const auto dy2 = static_cast<float>(dyHalfDiagonals * dyHalfDiagonals);
            float* row = rowFactors.get();
            // The entries' indices first, in a loop the compiler vectorises.
            const int half = (width + 1) / 2;
            for (int x = 0; x < half; ++x)
                rowIndices[x] = static_cast<int>((columnDx2[x] + dy2) * kVignetteSteps + 0.5f);
            for (int x = 0, mirror = width - 1; x <= mirror; ++x, --mirror) {
                const VignetteFactor v = vignette[rowIndices[x]];
                row[2 * x] = row[2 * mirror] = v.linear;
                row[2 * x + 1] = row[2 * mirror + 1] = v.encoded;
            }
            factors = row;
        }
        const auto gradeRow = [&](int r) {
            const std::uint8_t* in = src + r * srcStride;
            std::uint8_t* out = dst + r * dstStride;
            for (int x = 0; x < width; x += kPiece) {
                const int n = std::min(kPiece, width - x);
                kernels.lookupRow(view, in + 4 * x, n, colours.get());
                kernels.finishRow(colours.get(), factors ? factors + 2 * x : nullptr, in + 4 * x, out + 4 * x, n);
            }
        };
        gradeRow(y);
        if (vignette && height - 1 - y != y) gradeRow(height - 1 - y);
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
