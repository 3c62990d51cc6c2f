#pragma once
// A 2-D affine transform in the convention of picture compositing: a point
// (x, y) goes to (a·x + c·y + tx, b·x + d·y + ty). Render space has its
// origin at the top left with y downwards, so a positive rotation turns the
// picture clockwise on screen.
#include <cmath>

namespace brim::composition {

struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotation(double radians) {
        const double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }

    // This transform first, then `next`.
    Affine then(const Affine& next) const {
        return {a * next.a + b * next.c,
                a * next.b + b * next.d,
                c * next.a + d * next.c,
                c * next.b + d * next.d,
                tx * next.a + ty * next.c + next.tx,
                tx * next.b + ty * next.d + next.ty};
    }

    double mapX(double x, double y) const { return a * x + c * y + tx; }
    double mapY(double x, double y) const { return b * x + d * y + ty; }

    double determinant() const { return a * d - b * c; }
    bool invertible() const { return std::isfinite(determinant()) && std::abs(determinant()) > 1e-12; }
    // The inverse; only meaningful when invertible().
    Affine inverted() const {
        const double det = determinant();
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    // No rotation or shear: a and d carry the scale, b and c are zero.
    bool axisAligned(double tolerance = 1e-9) const { return std::abs(b) <= tolerance && std::abs(c) <= tolerance; }

    bool nearlyEquals(const Affine& o, double tolerance = 1e-6) const {
        return std::abs(a - o.a) <= tolerance && std::abs(b - o.b) <= tolerance && std::abs(c - o.c) <= tolerance &&
               std::abs(d - o.d) <= tolerance && std::abs(tx - o.tx) <= tolerance && std::abs(ty - o.ty) <= tolerance;
    }
    friend bool operator==(const Affine&, const Affine&) = default;
};

}  // namespace brim::composition
