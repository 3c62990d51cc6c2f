/*
 * Free functions that turn a clip's transform and the pointer into canvas geometry and gesture
 * values, with no state of their own. Hit tests turn the pointer back by the clip's rotation into
 * the box's own axes, while the handles are the box's corners turned forward. The move, scale and
 * turn helpers convert pointer travel into the values a gesture shows and commits. Offsets are
 * fractions of the canvas with y up, so each conversion to points multiplies by the canvas size
 * and flips the sign of y.
 */
#include "views/preview/GizmoMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brim::views::preview::gizmo {

namespace {
double radians(double degrees) { return degrees * std::numbers::pi / 180; }
}  // namespace

// Half-open: a clip from 2 s to 5 s is editable from 1.999 s up to, but not including, 5.001 s.
bool isEditable(const models::Clip& clip, double t) {
    if (clip.kind != models::TrackKind::video) return false;
    return clip.timelineStart - editSlack <= t && t < clip.end() + editSlack;
}

// On a 1920 × 1080 canvas, ox 0.25 and oy 0.1 give (960 + 480, 540 − 108) = (1440, 432); oy is
// subtracted because it points up.
QPointF clipCentre(const Xform& x, QSizeF canvas) {
    return {canvas.width() / 2 + canvas.width() * x.ox, canvas.height() / 2 - canvas.height() * x.oy};
}

bool boxContains(QPointF p, QPointF centre, QSizeF base, double scale, double rotation) {
    const double w = scale * base.width(), h = scale * base.height();
    // The negated tests also reject NaN and negative sizes, so such a box is never hit.
    if (!(w > 0) || !(h > 0)) return false;
    const QPointF d = p - centre;
    // The point turned back by the clip's rotation.
    const double theta = -radians(rotation);
    // (u, v) is the pointer in the box's upright axes, so the test below is a plain half-width and
    // half-height check.
    const double u = d.x() * std::cos(theta) - d.y() * std::sin(theta);
    const double v = d.x() * std::sin(theta) + d.y() * std::cos(theta);
    return std::abs(u) <= w / 2 && std::abs(v) <= h / 2;
}

std::optional<models::Clip> hitClip(const std::vector<models::Clip>& clips, QPointF p, QSizeF canvas, double t,
                                    const std::function<QSizeF(const models::Clip&)>& baseSize) {
    // The first match wins, so the caller's order decides between overlapping clips; each
    // transform is read at the clip's local time.
    for (const auto& clip : clips) {
        const Xform x = clip.transformValues(t - clip.timelineStart);
        if (boxContains(p, clipCentre(x, canvas), baseSize(clip), x.scale, x.rot)) return clip;
    }
    return std::nullopt;
}

std::array<QPointF, 4> handleCentres(QPointF centre, QSizeF box, double rotation) {
    static constexpr std::array<std::pair<int, int>, 4> signs{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    const double r = radians(rotation);
    std::array<QPointF, 4> out;
    for (std::size_t i = 0; i < 4; ++i) {
        const double a = box.width() * signs[i].first / 2, e = box.height() * signs[i].second / 2;
        // Each corner's offset (a, e) is turned forward by the rotation, the reverse of
        // boxContains; at rotation 0, corner 0 is centre − (w/2, h/2).
        out[i] = QPointF(centre.x() + a * std::cos(r) - e * std::sin(r), centre.y() + a * std::sin(r) + e * std::cos(r));
    }
    return out;
}

QPointF rotationHandleCentre(QPointF centre, QSizeF box, double rotation) {
    const double r = radians(rotation);
    const double reach = rotationReach + box.height() / 2;
    // (sin r, −cos r) points straight up at 0° and turns clockwise with the clip; at 90° the
    // handle lies reach points to the right.
    return {centre.x() + std::sin(r) * reach, centre.y() - std::cos(r) * reach};
}

QPointF reachableRotationHandle(QPointF centre, QSizeF box, double rotation, const QRectF& visible) {
    const QPointF usual = rotationHandleCentre(centre, box, rotation);
    // Where the handle's centre may lie for the whole handle to show, with a
    // point to spare.
    const double inset = handleDiameter / 2 + 1;
    const QRectF room = visible.adjusted(inset, inset, -inset, -inset);
    if (room.isEmpty() || room.contains(usual)) return usual;
    // Distances d along the handle's line, centre + d × u, that stay in the
    // room: one interval, cut by each side of the rectangle.
    const double r = radians(rotation);
    const QPointF u(std::sin(r), -std::cos(r));
    // lo keeps the handle at least one handle's width from the centre, and hi is the usual
    // distance, so the handle is never placed farther out than usual.
    double lo = handleDiameter, hi = rotationReach + box.height() / 2;
    // Each axis solves from ≤ c + d × du ≤ to for d and narrows [lo, hi]; a line parallel to a
    // side empties the interval only when the centre lies outside that side.
    const auto cut = [&](double c, double du, double from, double to) {
        if (std::abs(du) < 1e-12) {
            if (c < from || c > to) lo = hi + 1;  // parallel to the side and outside it
            return;
        }
        double a = (from - c) / du, b = (to - c) / du;
        if (a > b) std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
    };
    cut(centre.x(), u.x(), room.left(), room.right());
    cut(centre.y(), u.y(), room.top(), room.bottom());
    // Takes the farthest reachable distance; for a box 100 high at 0°, the usual distance is 26 +
    // 50 = 76, and with the room's top 30 points above the centre hi becomes 30.
    if (lo <= hi) return centre + u * hi;
    return {std::clamp(usual.x(), room.left(), room.right()), std::clamp(usual.y(), room.top(), room.bottom())};
}

QRectF moveBox(QPointF centre, QSizeF box, double rotation) {
    const double r = radians(rotation);
    const double c = std::abs(std::cos(r)), s = std::abs(std::sin(r));
    // A w × h box turned by r has upright bounds c·w + s·h by s·w + c·h; a 100 × 40 box at 90°
    // gives 40 × 100, each side at least 24 points.
    const double w = std::max(c * box.width() + s * box.height(), minimumMoveBox);
    const double h = std::max(s * box.width() + c * box.height(), minimumMoveBox);
    return {centre.x() - w / 2, centre.y() - h / 2, w, h};
}

SnappedMove snapMove(QPointF delta, double ox, double oy, QSizeF canvas) {
    SnappedMove m{delta};
    const double W = canvas.width(), H = canvas.height();
    // delta.x + W·ox is how far the centre would end up from the vertical centre line; with W 1000
    // and ox 0.1, a dx of −95 leaves 5, so dx becomes exactly −100.
    if (std::abs(delta.x() + W * ox) < snapDistance) {
        m.delta.setX(-W * ox);
        m.snapX = true;
    }
    if (std::abs(delta.y() - H * oy) < snapDistance) {
        m.delta.setY(H * oy);
        m.snapY = true;
    }
    return m;
}

std::pair<double, double> movedOffsets(const Xform& x, QPointF delta, QSizeF canvas) {
    // A snapped move lands exactly on the centre line, not a rounding away.
    const double ox = delta.x() == -canvas.width() * x.ox ? 0.0 : x.ox + delta.x() / canvas.width();
    // Unsnapped: a dy of 54 on a 1080-point canvas lowers oy by 0.05, since oy points up.
    const double oy = delta.y() == canvas.height() * x.oy ? 0.0 : x.oy - delta.y() / canvas.height();
    return {ox, oy};
}

double liveScaleRatio(QPointF start, QPointF location, QPointF centre, double baseScale) {
    const QPointF from = start - centre, to = location - centre;
    // The start's distance is floored at 1 point, so a drag begun on the centre does not divide by
    // zero.
    const double ratio =
        std::max(std::hypot(to.x(), to.y()) / std::max(std::hypot(from.x(), from.y()), 1.0), scaleFloor);
    // Base 2 with ratio 0.51 makes 1.02, so the ratio shown is 0.5 and the scale reads exactly 1;
    // the division floors the base at 0.01.
    if (std::abs(baseScale * ratio - 1) < scaleSnap) return 1 / std::max(baseScale, 0.01);
    return ratio;
}

double committedScale(double baseScale, double ratio) {
    const double p = baseScale * ratio;
    if (std::abs(p - 1) < scaleSnap) return 1;
    // Unlike the live ratio, the floor applies to the product: base 0.5 with ratio 0.1 commits
    // 0.1, not 0.05.
    return std::max(p, scaleFloor);
}

double pointerAngle(QPointF centre, QPointF p) {
    // With y down, angles grow clockwise, matching the sign of rotation.
    return std::atan2(p.y() - centre.y(), p.x() - centre.x()) * 180 / std::numbers::pi;
}

double turnStep(double fromDegrees, double toDegrees) {
    // fmod keeps the sign of the difference; from 170 to −170 gives −340, folded to 20.
    double d = std::fmod(toDegrees - fromDegrees, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

std::string proxyKey(const models::Uuid& clip, double t) {
    // At t 2.0 the step is 30; t is rounded to the nearest 1/15 s.
    const double step = std::round(t * proxySteps);  // halves away from zero
    return clip.string() + "@" + std::to_string(static_cast<long long>(step));
}

}  // namespace brim::views::preview::gizmo
