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

// The six tetrahedra of a cube, by the order of the fractions: index bit 2
// is fr >= fg, bit 1 fg >= fb, bit 0 fr >= fb. Each gives the axis of the
// largest fraction and the axis of the smallest (0 = r, 1 = g, 2 = b). The
// two impossible orders (reachable only through NaN) get a valid tetrahedron.
// Looking the case up instead of branching keeps textured footage, where the
// order changes from pixel to pixel, free of mispredicted branches.
constexpr int kLargestAxis[8] = {2, 2, 1, 1, 2, 0, 0, 0};
constexpr int kSmallestAxis[8] = {0, 0, 0, 2, 1, 1, 2, 2};

inline int tetrahedronOf(float fr, float fg, float fb) {
    return (static_cast<int>(fr >= fg) << 2) | (static_cast<int>(fg >= fb) << 1) | static_cast<int>(fr >= fb);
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
// point is interpolated, four nodes read instead of eight. `first` and
// `second` are the node offsets of the tetrahedron's middle corners, `all`
// that of the far corner.
template <typename Node>
inline v4f tetrahedral(const Node* c, int first, int second, int all, float fr, float fg, float fb) {
    const float w1 = std::max(std::max(fr, fg), fb);
    const float w3 = std::min(std::min(fr, fg), fb);
    const float w2 = fr + fg + fb - w1 - w3;
    const v4f c000 = load(c), a = load(c + first), b = load(c + second), c111 = load(c + all);
    return c000 + w1 * (a - c000) + w2 * (b - a) + w3 * (c111 - b);
}

// Encoded R, G, B (lanes 0-2) to one RGBA8 pixel with alpha `alpha`: each
// channel rounded to the nearest code and clamped to 0...255; NaN gives 0.
inline std::uint32_t packPixel(v4f e, std::uint32_t alpha) {
    const v4f zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
    v4f s = e * 255.0f + 0.5f;
    s = s > 0.0f ? s : zero;
    s = s < 255.0f ? s : top;
#if defined(__SSE2__)
    const __m128i q = _mm_cvttps_epi32(reinterpret_cast<__m128&>(s));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
    std::uint32_t word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
#else
    const v4i q = __builtin_convertvector(s, v4i);
    std::uint8_t b[4] = {static_cast<std::uint8_t>(q[0]), static_cast<std::uint8_t>(q[1]),
                         static_cast<std::uint8_t>(q[2]), 0};
    std::uint32_t word;
    std::memcpy(&word, b, 4);
#endif
    // Byte 3 in memory is the alpha of an RGBA8 pixel.
    if constexpr (std::endian::native == std::endian::little)
        return (word & 0x00FFFFFFu) | (alpha << 24);
    else
        return (word & 0xFFFFFF00u) | alpha;
}

}  // namespace

BakedGrade::BakedGrade(const FilterChain& chain, int gridSize, WorkerPool* pool)
    : chain_(chain), identity_(chain.empty()), grid_(gridSize) {
    if (gridSize < 2 || gridSize > 256) throw std::invalid_argument("grid size out of range");
    if (identity_ || !chain_.vignettesLast()) return;

    const int n = grid_;
    const int stride[3] = {1, n, n * n};
    axisR_.resize(256);
    axisG_.resize(256);
    axisB_.resize(256);
    for (int v = 0; v < 256; ++v) {
        const double pos = v * (n - 1) / 255.0;
        const int base = std::min(static_cast<int>(pos), n - 2);
        const auto fraction = static_cast<float>(pos - base);
        axisR_[v] = {base * stride[0], fraction};
        axisG_[v] = {base * stride[1], fraction};
        axisB_[v] = {base * stride[2], fraction};
    }
    const int all = stride[0] + stride[1] + stride[2];
    for (int k = 0; k < 8; ++k) {
        firstCorner_[k] = stride[kLargestAxis[k]];
        secondCorner_[k] = all - stride[kSmallestAxis[k]];
    }

    if (chain_.hasVignette()) {
        vignette_.resize(kVignetteSteps + 1);
        for (int i = 0; i <= kVignetteSteps; ++i) {
            const float f = chain_.vignetteProduct(std::sqrt(static_cast<float>(i) / kVignetteSteps));
            vignette_[i] = {f, std::pow(f, 1.0f / 2.4f)};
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
        const float pos = std::clamp(v, 0.0f, 1.0f) * static_cast<float>(n - 1);
        base = std::min(static_cast<int>(pos), n - 2);
        frac = pos - static_cast<float>(base);
    };
    int ir, ig, ib;
    float fr, fg, fb;
    split(e.r, ir, fr);
    split(e.g, ig, fg);
    split(e.b, ib, fb);
    const int k = tetrahedronOf(fr, fg, fb);
    const v4f out = tetrahedral(table_.data() + (static_cast<std::size_t>(ib) * n + ig) * n + ir, firstCorner_[k],
                                secondCorner_[k], 1 + n + n * n, fr, fg, fb);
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
    const AxisStep* axisR = axisR_.data();
    const AxisStep* axisG = axisG_.data();
    const AxisStep* axisB = axisB_.data();
    std::int32_t first[8], second[8];
    std::copy(std::begin(firstCorner_), std::end(firstCorner_), first);
    std::copy(std::begin(secondCorner_), std::end(secondCorner_), second);
    const VignetteFactor* vignette = vignette_.empty() ? nullptr : vignette_.data();
    const double halfDiagonal = 0.5 * std::hypot(static_cast<double>(width), static_cast<double>(height));

    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* in = src + y * srcStride;
        std::uint8_t* out = dst + y * dstStride;
        const double dyHalfDiagonals = (y + 0.5 - height / 2.0) / halfDiagonal;
        const auto dy2 = static_cast<float>(dyHalfDiagonals * dyHalfDiagonals);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = in + 4 * x;
            const AxisStep r = axisR[p[0]], g = axisG[p[1]], b = axisB[p[2]];
            const int k = tetrahedronOf(r.fraction, g.fraction, b.fraction);
            v4f e = tetrahedral(nodes + r.offset + g.offset + b.offset, first[k], second[k], all, r.fraction,
                                g.fraction, b.fraction);
            if (vignette) {
                // Multiplying linear light by f, worked out on encoded values:
                // in the power part of the sRGB curve that is
                // E' = f^(1/2.4) (E + 0.055) - 0.055, in the linear part
                // (E <= 0.04045) E' = f E; a value that the darkening moves
                // from the power part into the linear part (E' below 0.04045)
                // is decoded and re-encoded exactly.
                const float s = std::min(columnDx2[x] + dy2, 1.0f);
                const VignetteFactor v = vignette[static_cast<int>(s * kVignetteSteps + 0.5f)];
                const v4f power = v.encoded * (e + 0.055f) - 0.055f;
                const auto inPower = e > 0.04045f;
                e = inPower ? power : v.linear * e;
                const auto crossed = inPower & (power < 0.04045f);
                if (crossed[0] | crossed[1] | crossed[2]) {
                    for (int c = 0; c < 3; ++c)
                        if (crossed[c]) e[c] = 12.92f * std::pow((power[c] + 0.055f) / 1.055f, 2.4f);
                }
            }
            const std::uint32_t packed = packPixel(e, p[3]);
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
