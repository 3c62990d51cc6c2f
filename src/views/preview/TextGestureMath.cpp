/*
 * Implements the gesture arithmetic for text overlays. Each function takes a gesture's starting
 * values and the pointer's current ones, returns a position, scale, rotation or geometry, and
 * keeps no state between calls. A move turns point travel into canvas fractions. Scale and
 * rotation snap near round values before being clamped or returned. The frame, hit-test and chrome
 * helpers work relative to a title's centre before its turn, which is applied with QTransform.
 */
#include "views/preview/TextGestureMath.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/TextOverlayEdits.h"

namespace brim::views::preview::text_gesture {

Move moved(QPointF start, QPointF translation, QSizeF rect) {
    // Sizes under 1 point count as 1, so neither the fractions nor the snap thresholds divide by
    // zero on an empty canvas.
    const double W = std::max(rect.width(), 1.0);
    const double H = std::max(rect.height(), 1.0);
    const double x = start.x() + translation.x() / W;
    const double y = start.y() + translation.y() / H;
    Move m;
    // The 8-point snap distance is turned into a fraction per axis: on a 400-point-wide canvas it
    // is 0.02, so x = 0.515 snaps to 0.5 and 0.53 does not.
    m.snapX = std::abs(x - 0.5) < snapDistance / W;
    m.snapY = std::abs(y - 0.5) < snapDistance / H;
    // Clamping comes after the snap, so a centre dragged off the canvas stops at 0 or 1.
    m.x = std::clamp(m.snapX ? 0.5 : x, 0.0, 1.0);
    m.y = std::clamp(m.snapY ? 0.5 : y, 0.0, 1.0);
    return m;
}

double scaled(double baseScale, double baseRadius, double radius) {
    // Scales with the pointer's distance ratio, the base radius floored at 1: base 1.2 at 50
    // points, pointer now at 75, gives 1.8.
    double s = baseScale * radius / std::max(baseRadius, 1.0);
    if (std::abs(s - 1) < scaleSnap) s = 1;
    // A non-finite ratio falls back to the starting scale rather than reaching the clamp.
    if (!std::isfinite(s)) s = baseScale;
    return std::clamp(s, editor::text_edits::smallestScale, editor::text_edits::largestScale);
}

double rotated(double baseRotation, double turnDegrees) {
    const double r = baseRotation + turnDegrees;
    // Nearest multiple of 15: r = 42 gives 45, only 3 away, so 45; r = 38 also rounds to 45 but is
    // 7 away, so it stays 38.
    const double m = rotationStep * std::round(r / rotationStep);  // halves away from zero
    return std::abs(r - m) < rotationSnap ? m : r;
}

double turnStep(double from, double to) {
    // std::remainder keeps the step within ±π: from 3.1 to −3.1 the raw −6.2 becomes about +0.083,
    // a small turn instead of nearly a full one.
    double d = std::remainder(to - from, 2 * std::numbers::pi);
    if (!std::isfinite(d)) d = 0;
    return d;
}

QRectF markFrame(QSizeF bitmapPixels, int outerPadding, double k, QPointF centre) {
    // Padding wider than the bitmap gives a zero size rather than a negative one.
    const double w = std::max(bitmapPixels.width() - 2.0 * outerPadding, 0.0) * k;
    const double h = std::max(bitmapPixels.height() - 2.0 * outerPadding, 0.0) * k;
    return {centre.x() - w / 2, centre.y() - h / 2, w, h};
}

bool hitsTurned(QPointF point, const QRectF& frame, double rotation) {
    const QPointF c = frame.center();
    QTransform back;
    back.rotate(-rotation);
    // The point is turned back by the title's rotation about the frame's centre, so a plain
    // axis-aligned bounds test applies.
    const QPointF local = back.map(point - c);
    // A little slack absorbs the rounding of the turn at the edges.
    constexpr double eps = 1e-6;
    return std::abs(local.x()) <= frame.width() / 2 + eps && std::abs(local.y()) <= frame.height() / 2 + eps;
}

QPointF turnedPoint(QPointF local, QPointF centre, double rotation) {
    QTransform t;
    t.rotate(rotation);
    return centre + t.map(local);
}

QRectF selectionBox(QSizeF mark) {
    return {-mark.width() / 2 - 4, -mark.height() / 2 - 4, mark.width() + 8, mark.height() + 8};
}

QPointF scaleHandle(QSizeF mark) { return {mark.width() / 2 + 4, mark.height() / 2 + 4}; }

QPointF rotationHandle(QSizeF mark) { return {0, -mark.height() / 2 - 16}; }

QPointF lockBadge(QSizeF mark) { return {mark.width() / 2 + 10, -mark.height() / 2 - 12}; }

double editorFontPoints(double k, double fontSize, double scale) {
    const double p = k * fontSize * scale * 0.5;
    // For example, k = 0.5, fontSize 60 and scale 1 give 15 points; the result is kept within 12
    // to 28, and a non-finite product gives 12.
    return std::isfinite(p) ? std::clamp(p, 12.0, 28.0) : 12.0;
}

QSizeF editorTextSize(QSizeF rect) {
    // The floors keep the editor usable on a small canvas: a 200×300-point canvas gives 160×48.
    return {std::max(0.6 * rect.width(), 160.0), std::max(0.16 * rect.height(), 44.0)};
}

}  // namespace brim::views::preview::text_gesture
