/*
 * Draws layers in 32-bit integer arithmetic, one uint32 per pixel, with the helpers working on two
 * bytes at once in the 0x00FF00FF lanes. drawLayer inverts the layer's transform and uses coverage
 * to cut each canvas row down to the pixels whose centres land inside the picture. It walks that
 * span in 16.16 fixed-point picture coordinates, sampling bilinearly, and either copies each
 * sample or puts it over the canvas. premultiply readies straight-alpha pictures for this, and
 * fillBlack lays the opaque base that over expects.
 */
#include "composition/Warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brim::composition {

namespace {

// a·(256 − w) + b·w, over 256, for the four bytes at once (two per lane).
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    // Red/blue and alpha/green sit 16 bits apart, so a product of at most 255·256 stays inside its
    // lane. The ag half is masked where it lands rather than shifted back, because the products
    // already sit a byte higher. w = 0 gives a and w = 256 gives b.
    const std::uint32_t iw = 256 - w;
    const std::uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return rb | ag;
}

// The four bytes times f / 256, f in 0...256.
inline std::uint32_t scale(std::uint32_t a, std::uint32_t f) {
    // Same lane trick as lerp with a single operand: f = 256 keeps every byte and f = 0 clears
    // them.
    const std::uint32_t rb = (((a & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
    return rb | ag;
}

// Premultiplied s over opaque d.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
    // inv + (inv >> 7) maps 0…255 onto 0…256, so 255 becomes 256 and 0 stays 0. A clear source
    // then leaves d exactly and an opaque one replaces it. The result's alpha is forced to 255 to
    // keep the canvas opaque.
    const std::uint32_t inv = 255 - (s >> 24);
    return (s + scale(d, inv + (inv >> 7))) | 0xFF000000u;
}

// The half-open range of integer x where lo <= p0 + x·dp < hi.
void coverage(double p0, double dp, double lo, double hi, long long& xa, long long& xb) {
    // With a step this small, p does not move along the row, so the whole row is either in or out:
    // the caller's range is kept or emptied.
    if (std::abs(dp) < 1e-12) {
        if (p0 >= lo && p0 < hi) return;  // every x
        xa = 0;
        xb = 0;
        return;
    }
    // Otherwise the bounds are intersected with the caller's range. Example with dp > 0: p0 =
    // −1.5, dp = 1, lo = 0, hi = 4 gives a = 1.5 and b = 5.5, so x runs over [2, 6), at positions
    // 0.5…3.5. With dp < 0 dividing flips the inequalities: b gives the start, a the end, and each
    // is floor + 1.
    double a = (lo - p0) / dp, b = (hi - p0) / dp;
    long long from, to;
    if (dp > 0) {
        from = static_cast<long long>(std::ceil(a));
        to = static_cast<long long>(std::ceil(b));
    } else {
        from = static_cast<long long>(std::floor(b)) + 1;
        to = static_cast<long long>(std::floor(a)) + 1;
    }
    xa = std::max(xa, from);
    xb = std::min(xb, to);
}

}  // namespace

void fillBlack(media::RgbaImage& canvas, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        // Each pixel is read as one uint32 with alpha in the top byte, the same layout that over
        // and the copy path in drawLayer use.
        auto* row = reinterpret_cast<std::uint32_t*>(canvas.row(y));
        std::fill(row, row + canvas.width, 0xFF000000u);
    }
}

void premultiply(std::uint8_t* pixels, std::ptrdiff_t stride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = pixels + y * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            // Opaque pixels stay as they are; the others have their colour scaled by alpha/255,
            // with the +127 rounding to nearest.
            const unsigned a = p[3];
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
        }
    }
}

void drawLayer(media::RgbaImage& canvas, int y0, int y1, const SourceImage& src, const Affine& toCanvas,
               float opacity) {
    if (!(opacity > 0) || src.width <= 0 || src.height <= 0 || !toCanvas.invertible()) return;
    const Affine inv = toCanvas.inverted();
    // Opacity becomes a 0…256 factor, so 0.5 gives 128. At 256 with an opaque picture, no blend is
    // needed and samples are copied.
    const std::uint32_t op = static_cast<std::uint32_t>(std::lround(std::min(opacity, 1.0f) * 256));
    const bool copy = src.opaque && op >= 256;
    const int sw = src.width, sh = src.height;
    // Clamping positions to these bounds keeps every sample inside the picture, so pixels at its
    // border repeat the edge texels.
    const std::int32_t maxU = (sw - 1) << 16, maxV = (sh - 1) << 16;
    constexpr double kOne = 65536.0;

    for (int y = y0; y < y1; ++y) {
        const double cy = y + 0.5;
        // Picture coordinates of the pixel centre (x + 0.5, cy).
        const double u0 = inv.a * 0.5 + inv.c * cy + inv.tx, du = inv.a;
        const double v0 = inv.b * 0.5 + inv.d * cy + inv.ty, dv = inv.b;
        // Starts from the whole canvas row and narrows it by both picture axes; a row that ends up
        // with no covered pixel is skipped.
        long long xa = 0, xb = canvas.width;
        coverage(u0, du, 0, sw, xa, xb);
        coverage(v0, dv, 0, sh, xa, xb);
        if (xa >= xb) continue;

        auto* out = reinterpret_cast<std::uint32_t*>(canvas.row(y));
        // Sample positions in 16.16 fixed point, texel centres at integers.
        const double us = (u0 + du * static_cast<double>(xa) - 0.5) * kOne;
        const double vs = (v0 + dv * static_cast<double>(xa) - 0.5) * kOne;
        // The start is rounded once, then advanced by the rounded per-pixel steps dU and dV.
        std::int64_t U = std::llround(us), V = std::llround(vs);
        const std::int64_t dU = std::llround(du * kOne), dV = std::llround(dv * kOne);
        const std::uint8_t* base = src.pixels;
        const std::ptrdiff_t stride = src.stride;

        // When v stays fixed along the row, the two source rows and the vertical weight are worked
        // out once for the whole span.
        if (dV == 0 && std::abs(dv) < 1e-12) {
            // Rows of the picture stay the same along the canvas row.
            const std::int32_t vc = static_cast<std::int32_t>(std::clamp<std::int64_t>(V, 0, maxV));
            const int iy = vc >> 16;
            // The top eight bits of the 16-bit fraction serve as the 0…255 blend weight.
            const std::uint32_t wy = (static_cast<std::uint32_t>(vc) >> 8) & 0xFF;
            const auto* r0 = reinterpret_cast<const std::uint32_t*>(base + iy * stride);
            // On the picture's last row, the row below is that same row, so no read goes past the
            // picture; ix1 does the same for the last column.
            const auto* r1 = iy < sh - 1 ? reinterpret_cast<const std::uint32_t*>(base + (iy + 1) * stride) : r0;
            for (long long x = xa; x < xb; ++x, U += dU) {
                const std::int32_t uc = static_cast<std::int32_t>(std::clamp<std::int64_t>(U, 0, maxU));
                const int ix = uc >> 16;
                const int ix1 = ix + (ix < sw - 1);
                const std::uint32_t wx = (static_cast<std::uint32_t>(uc) >> 8) & 0xFF;
                const std::uint32_t top = lerp(r0[ix], r0[ix1], wx);
                const std::uint32_t bottom = lerp(r1[ix], r1[ix1], wx);
                std::uint32_t p = lerp(top, bottom, wy);
                if (copy) {
                    out[x] = p | 0xFF000000u;
                } else {
                    if (op < 256) p = scale(p, op);
                    out[x] = over(p, out[x]);
                }
            }
            continue;
        }
        // General case, for rotated or skewed layers, where both coordinates move with each pixel.
        for (long long x = xa; x < xb; ++x, U += dU, V += dV) {
            const std::int32_t uc = static_cast<std::int32_t>(std::clamp<std::int64_t>(U, 0, maxU));
            const std::int32_t vc = static_cast<std::int32_t>(std::clamp<std::int64_t>(V, 0, maxV));
            const int ix = uc >> 16, iy = vc >> 16;
            const int ix1 = ix + (ix < sw - 1);
            const auto* r0 = reinterpret_cast<const std::uint32_t*>(base + iy * stride);
            const auto* r1 = iy < sh - 1 ? reinterpret_cast<const std::uint32_t*>(base + (iy + 1) * stride) : r0;
            const std::uint32_t wx = (static_cast<std::uint32_t>(uc) >> 8) & 0xFF;
            const std::uint32_t wy = (static_cast<std::uint32_t>(vc) >> 8) & 0xFF;
            std::uint32_t p = lerp(lerp(r0[ix], r0[ix1], wx), lerp(r1[ix], r1[ix1], wx), wy);
            if (copy) {
                out[x] = p | 0xFF000000u;
            } else {
                if (op < 256) p = scale(p, op);
                out[x] = over(p, out[x]);
            }
        }
    }
}

}  // namespace brim::composition
