#pragma once
// The thumbnail designer's rules without a widget: the frame steps and
// their range, the title drag with its centre snap, the style cycle and its
// names, the font choices, where the canvas sits in the picture area and
// the exported file's name.
#include "models/ThumbnailSpec.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace brim::views {

class ThumbnailDesignerLogic {
public:
    // ← / → step one frame at 30 fps; with Shift a second.
    static constexpr double frameStep = 1.0 / 30;
    static constexpr double coarseStep = 1.0;
    // A dragged title closer than this (a fraction of the canvas) to the
    // centre line snaps onto it.
    static constexpr double snapDistance = 0.02;
    // The drag starts once the pointer moved this far (points).
    static constexpr double dragThreshold = 1.0;
    // Quiet time after the last quick frame before the exact one is grabbed.
    static constexpr double settleDelay = 0.14;
    // The canvas keeps this margin inside the picture area (points).
    static constexpr double canvasMargin = 4;
    static constexpr double sizeLower = 40, sizeUpper = 320;
    static constexpr double rotationLower = -45, rotationUpper = 45;

    // The frame slider's range: 0 … max(duration, 0.1).
    static double frameUpper(double duration);
    // `time` kept within the frame range.
    static double clampedFrameTime(double time, double duration);
    // The frame time after one step of `delta` (−1 or +1), clamped.
    static double steppedFrameTime(double time, int delta, bool coarse, double duration);

    // The style after `style` in declared order, the last wrapping round.
    static models::ThumbTextStyle nextStyle(models::ThumbTextStyle style);
    // "No background", "White background", "Colour background".
    static QString styleName(models::ThumbTextStyle style);
    // The font names offered, in order.
    static const std::array<std::string_view, 7>& fonts();

    // The canvas of `canvas` pixels fitted into `area` with the margin,
    // centred.
    static QRectF fittedCanvas(const QSizeF& area, const QSize& canvas);

    // "<project name> thumbnail.png".
    static std::string fileName(const std::string& projectName);

    // ---- The title drag, in the canvas's own coordinates.
    struct DragResult {
        double x = 0.5, y = 0.5;  // the position written (0 … 1)
        bool snapX = false;       // on the vertical centre line: its guide shows
        bool snapY = false;
    };
    // The drag has moved by `translation` points over a canvas shown
    // `shown` big; the first call remembers `position` as where it began.
    DragResult drag(QPointF position, QPointF translation, const QSizeF& shown);
    // The drag ended: the guides go away.
    void endDrag();
    bool dragging() const { return dragStart_.has_value(); }
    bool snapX() const { return snapX_; }
    bool snapY() const { return snapY_; }

private:
    std::optional<QPointF> dragStart_;
    bool snapX_ = false;
    bool snapY_ = false;
};

}  // namespace brim::views
