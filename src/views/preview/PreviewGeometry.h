#pragma once
// The preview pane's arithmetic, without a widget: the canvas of each
// aspect, how it is fitted into the canvas area, the preview zoom and the
// control strip's layout. The pane and its tests both use these.
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "models/AspectRatio.h"

namespace brim::views::preview {

// The project canvas in pixels: 1080 × 1920, 1920 × 1080 or 1080 × 1080.
QSizeF canvasPixels(models::AspectRatio aspect);

// The canvas fitted into an area of `area` points, less 24 points each way,
// centred. An area under 24 points either way gets a fit of 0 and an empty
// rectangle: nothing is drawn there.
struct CanvasFit {
    double scale = 0;  // points per canvas pixel
    QRectF rect;       // the canvas rectangle in the area's coordinates
    bool empty() const { return scale <= 0; }
};
CanvasFit fitCanvas(QSizeF area, QSizeF canvas);

// The preview zoom: a settled value (0.25…4) and the factor of a pinch in
// progress. Every input is one pure step.
struct Zoom {
    static constexpr double minimum = 0.25;
    static constexpr double maximum = 4;

    double settled = 1;
    double live = 1;  // 1 when no pinch is going on

    double effective() const { return settled * live; }

    // One scroll step of `delta` points: 1.0015^delta, snapped to exactly 1
    // within 0.06, then clamped.
    Zoom wheel(double delta) const;
    // A pinch at magnification `m`: shows exactly 1 within 0.07; unclamped.
    Zoom pinchChanged(double m) const;
    // The pinch ends at magnification `m`: snapped within 0.07, clamped.
    Zoom pinchEnded(double m) const;
    Zoom zoomOut() const;  // −0.25, no snapping
    Zoom zoomIn() const;   // +0.25, no snapping
    Zoom reset() const { return Zoom{}; }
};

// The percentage button's text: the settled zoom as a whole percentage,
// halves away from zero ("100%").
QString zoomLabel(double settled);

// The control strip: one row from this width (its margins included), two
// rows below it.
inline constexpr double oneRowStripWidth = 640;
inline bool stripUsesOneRow(double stripWidth) { return stripWidth >= oneRowStripWidth; }

}  // namespace brim::views::preview
