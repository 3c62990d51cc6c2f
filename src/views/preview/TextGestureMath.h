#pragma once
// The arithmetic of working on text overlays on the canvas, without widgets:
// where a move drag puts an overlay (snapping its centre to the canvas's
// centre lines), what a scale or rotation handle makes of the pointer, the
// frame a title takes clicks in, and the size of the inline editor. Lengths
// are canvas points (unzoomed screen points from the canvas's top-left
// corner, y downwards); positions are fractions of the canvas.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace brim::views::preview::text_gesture {

// The undo keys of the canvas gestures, given by a gesture's first change:
// the gesture's later changes, its release included, belong to that step
// however long it takes, and a quick repeat of the same gesture merges into
// it by the editor's 0.7 s rule. An inline edit is a step of its own.
inline constexpr const char* dragKey = "textdrag";
inline constexpr const char* scaleKey = "textscale";
inline constexpr const char* rotateKey = "textrotate";
inline constexpr const char* oneShotKey = "";

// Pointer travel before a press on a title becomes a move (points), and
// before a press on a handle becomes a handle drag.
inline constexpr double moveThreshold = 2;
inline constexpr double handleThreshold = 1;
// A centre this close to a centre line (points) is held on it.
inline constexpr double snapDistance = 8;
// A scale this close to 1 becomes 1.
inline constexpr double scaleSnap = 0.04;
// Rotations snap to multiples of 15° from 4° away.
inline constexpr double rotationStep = 15;
inline constexpr double rotationSnap = 4;

struct Move {
    double x = 0.5;  // positionX
    double y = 0.5;  // positionY
    bool snapX = false;  // held at the vertical centre line
    bool snapY = false;  // held at the horizontal centre line
};
// An overlay whose centre was at `start` (fractions) moved by `translation`
// points on a canvas of `rect` points: each axis snaps on its own, and the
// centre never leaves the canvas.
Move moved(QPointF start, QPointF translation, QSizeF rect);

// The scale handle: `baseScale` at `baseRadius` points from the centre, the
// pointer now `radius` away. Near 1 snaps to 1; kept within the overlay's
// scale range.
double scaled(double baseScale, double baseRadius, double radius);

// The rotation handle: `baseRotation` plus the pointer's accumulated turn
// about the centre (degrees, clockwise on screen), then the 15° snap. Not
// wrapped into any range.
double rotated(double baseRotation, double turnDegrees);

// How far the pointer turned (radians) from the angle `from` to `to` about
// the centre, the short way round: a pointer crossing the line straight left
// of the centre turns on smoothly instead of jumping by a whole turn.
double turnStep(double from, double to);

// The frame of a title on the canvas (before its rotation), in points: its
// bitmap less the outer padding on every side, times `k` (points per canvas
// pixel), centred on the overlay's centre.
QRectF markFrame(QSizeF bitmapPixels, int outerPadding, double k, QPointF centre);
// Whether `point` lies in `frame` turned by `rotation` degrees about the
// frame's centre (edges included).
bool hitsTurned(QPointF point, const QRectF& frame, double rotation);
// `local` (relative to the frame's centre, unturned) turned with the title
// about `centre`.
QPointF turnedPoint(QPointF local, QPointF centre, double rotation);

// The selection chrome around a frame of size `mark`, relative to its centre
// and before the turn.
QRectF selectionBox(QSizeF mark);        // the mark grown by 4 on every side
QPointF scaleHandle(QSizeF mark);        // the selection box's bottom-trailing corner
QPointF rotationHandle(QSizeF mark);     // 16 above the mark's top edge, centred
QPointF lockBadge(QSizeF mark);          // beside the box's top-trailing corner
inline constexpr double handleDiameter = 12;

// The inline editor: its font (points) for a title of `fontSize` × `scale`
// canvas pixels at `k` points per pixel, and its text area's size on a
// canvas of `rect` points.
double editorFontPoints(double k, double fontSize, double scale);
QSizeF editorTextSize(QSizeF rect);

}  // namespace brim::views::preview::text_gesture
