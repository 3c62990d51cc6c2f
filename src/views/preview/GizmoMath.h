#pragma once
// The transform gizmo's arithmetic, without a widget: which clip a click on
// the canvas hits, where the box, its handles and the move area lie, how a
// drag becomes a move (with the centre snap), a scale (with its floor and
// the snap to 1) or a turn, and the key of the proxy frames. Canvas points
// throughout: unzoomed, origin at the canvas's top-left corner, y down.
// A clip's offsets are fractions of the canvas with y up; rotations are
// degrees, clockwise on screen.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/Clip.h"

namespace brim::views::preview {

// A clip's transform: scale, ox, oy (fractions, y up), rot (degrees).
using Xform = models::TransformValues;

namespace gizmo {

inline constexpr double editSlack = 0.001;     // seconds either side of a clip
inline constexpr double minimumMoveBox = 24;   // points
inline constexpr double handleDiameter = 14;   // points
inline constexpr double rotationReach = 26;    // points beyond the top edge
inline constexpr double snapDistance = 8;      // canvas points
inline constexpr double moveStart = 3;         // window points of travel
inline constexpr double handleStart = 1;       // gizmo points of travel
inline constexpr double scaleFloor = 0.1;
inline constexpr double scaleSnap = 0.05;
inline constexpr double proxySteps = 15;       // proxy keys per second

// Whether a selected clip can be edited on the canvas at timeline time t:
// a visual clip, from 0.001 s before its start to 0.001 s past its end.
bool isEditable(const models::Clip& clip, double t);

// The clip's centre on a canvas of `canvas` points.
QPointF clipCentre(const Xform& x, QSizeF canvas);

// Whether `p` lies in the box of `base` × scale centred on `centre` and
// turned by `rotation` degrees. An empty box is never hit.
bool boxContains(QPointF p, QPointF centre, QSizeF base, double scale, double rotation);

// The first clip of `clips` (hit-test order) whose transformed box holds
// `p` at time t; `baseSize` gives each clip's untransformed size in points.
std::optional<models::Clip> hitClip(const std::vector<models::Clip>& clips, QPointF p, QSizeF canvas, double t,
                                    const std::function<QSizeF(const models::Clip&)>& baseSize);

// The box's four corners (0 top-left, 1 top-right, 2 bottom-right, 3
// bottom-left) as turned on screen: the corner handles' centres.
std::array<QPointF, 4> handleCentres(QPointF centre, QSizeF box, double rotation);
// The rotation handle: 26 points beyond the middle of the top edge.
QPointF rotationHandleCentre(QPointF centre, QSizeF box, double rotation);
// The rotation handle where the pointer can reach it, `visible` being the
// part of the canvas area on screen (canvas points): at its usual place when
// that lies wholly in view; else on the same line towards the centre, as far
// out as the view allows (on the box when there is no room above it, as on
// footage filling the canvas at 100 %), never nearer the centre than a
// handle's width; else (the line out of view) the usual place brought into
// view.
QPointF reachableRotationHandle(QPointF centre, QSizeF box, double rotation, const QRectF& visible);
// The move area: the turned box's upright bounds, at least 24 × 24.
QRectF moveBox(QPointF centre, QSizeF box, double rotation);

// A move of (dx, dy) canvas points of a clip at offsets (ox, oy), its
// centre held on a centre line within 8 canvas points of it.
struct SnappedMove {
    QPointF delta;
    bool snapX = false;
    bool snapY = false;
};
SnappedMove snapMove(QPointF delta, double ox, double oy, QSizeF canvas);
// The offsets a move commits.
std::pair<double, double> movedOffsets(const Xform& x, QPointF delta, QSizeF canvas);

// The corner drag's factor: the pointer's distance from the centre over
// the start's, at least 0.1; shown as exactly scale 1 when within 0.05.
double liveScaleRatio(QPointF start, QPointF location, QPointF centre, double baseScale);
// The scale a corner drag commits: 1 within 0.05, else at least 0.1.
double committedScale(double baseScale, double ratio);

// The pointer's angle about `centre`, degrees.
double pointerAngle(QPointF centre, QPointF p);
// The turn from one pointer angle to the next, taken in −180…180, so a
// drag across the line left of the centre does not jump a whole turn.
double turnStep(double fromDegrees, double toDegrees);

// The turn of a drag summed step by step, so the commit is the turn the
// pointer made, however many times it went round.
class AccumulatedTurn {
public:
    void begin(double angle) { last_ = angle, total_ = 0; }
    double moveTo(double angle) {
        total_ += turnStep(last_, angle);
        last_ = angle;
        return total_;
    }
    double total() const { return total_; }

private:
    double last_ = 0;
    double total_ = 0;
};

// The proxy key: the clip's id, "@", and t × 15 rounded (halves away from
// zero).
std::string proxyKey(const models::Uuid& clip, double t);

}  // namespace gizmo
}  // namespace brim::views::preview
