/*
 * Implements the designer's widget-free rules as static helpers plus one small piece of drag
 * state. Frame times are clamped to 0…frameUpper, styles cycle by their position in
 * allThumbTextStyles, and the title drag keeps the pointer's starting position from its first drag
 * call until endDrag clears it and the snap flags.
 */
#include "views/sheets/ThumbnailDesignerLogic.h"

#include <algorithm>
#include <cmath>

namespace brim::views {

using models::ThumbTextStyle;

double ThumbnailDesignerLogic::frameUpper(double duration) {
    // A non-finite or very short duration still gives a usable range: NaN gives 0.1, 0.05 gives
    // 0.1, 12 gives 12.
    return std::isfinite(duration) ? std::max(duration, 0.1) : 0.1;
}

double ThumbnailDesignerLogic::clampedFrameTime(double time, double duration) {
    // A non-finite time is taken as 0, so even +infinity lands at the start rather than at the
    // upper end.
    if (!std::isfinite(time)) time = 0;
    return std::min(frameUpper(duration), std::max(0.0, time));
}

double ThumbnailDesignerLogic::steppedFrameTime(double time, int delta, bool coarse, double duration) {
    // Example: at 2.0 s one fine step back gives 2.0 − 1/30 ≈ 1.967; a coarse step back from 0.5
    // gives −0.5, clamped to 0.
    return clampedFrameTime(time + delta * (coarse ? coarseStep : frameStep), duration);
}

ThumbTextStyle ThumbnailDesignerLogic::nextStyle(ThumbTextStyle style) {
    const auto& all = models::allThumbTextStyles;
    const auto it = std::find(all.begin(), all.end(), style);
    // An unknown style and the last style both go to the first, which makes the cycle wrap.
    if (it == all.end() || it + 1 == all.end()) return all.front();
    return *(it + 1);
}

QString ThumbnailDesignerLogic::styleName(ThumbTextStyle style) {
    switch (style) {
    case ThumbTextStyle::none: return QStringLiteral("No background");
    case ThumbTextStyle::lightBg: return QStringLiteral("White background");
    case ThumbTextStyle::colorBg: return QStringLiteral("Colour background");
    }
    return {};
}

const std::array<std::string_view, 7>& ThumbnailDesignerLogic::fonts() {
    static constexpr std::array<std::string_view, 7> names{"Helvetica-Bold", "Avenir-Black",   "AvenirNext-Bold",
                                                           "Futura-Bold",    "Georgia-Bold",   "Impact",
                                                           "HelveticaNeue-CondensedBlack"};
    return names;
}

QRectF ThumbnailDesignerLogic::fittedCanvas(const QSizeF& area, const QSize& canvas) {
    // An empty canvas gives an empty rectangle, which avoids dividing by a zero width or height.
    if (canvas.isEmpty()) return {};
    // The scale is the smaller of the two fits once the margin is taken off each side, and 0 when
    // the area is smaller than the margins. Example: a 408×308 area and a 1280×720 canvas give
    // min(400/1280, 300/720) = 0.3125, so the canvas is shown 400×225 at (4, 41.5).
    const double f = std::max(0.0, std::min((area.width() - 2 * canvasMargin) / canvas.width(),
                                            (area.height() - 2 * canvasMargin) / canvas.height()));
    const QSizeF shown(canvas.width() * f, canvas.height() * f);
    return {QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown};
}

std::string ThumbnailDesignerLogic::fileName(const std::string& projectName) {
    return projectName + " thumbnail.png";
}

ThumbnailDesignerLogic::DragResult ThumbnailDesignerLogic::drag(QPointF position, QPointF translation,
                                                                const QSizeF& shown) {
    // Only the first call of a drag records the start; later positions are ignored, and the result
    // is always the start plus the total translation.
    if (!dragStart_) dragStart_ = position;
    const auto along = [](double start, double moved, double length) {
        // A zero or negative shown length leaves the start as it is. Example: start 0.3 moved 50
        // points over a 500-point width gives 0.4; NaN becomes 0.5 and the result is clamped to
        // 0…1.
        const double v = length > 0 ? start + moved / length : start;
        return std::clamp(std::isfinite(v) ? v : 0.5, 0.0, 1.0);
    };
    const double x = along(dragStart_->x(), translation.x(), shown.width());
    const double y = along(dragStart_->y(), translation.y(), shown.height());
    // Each axis snaps on its own: an x of 0.49 is within 0.02 of the centre, so 0.5 is written and
    // snapX is set.
    snapX_ = std::abs(x - 0.5) < snapDistance;
    snapY_ = std::abs(y - 0.5) < snapDistance;
    return {snapX_ ? 0.5 : x, snapY_ ? 0.5 : y, snapX_, snapY_};
}

void ThumbnailDesignerLogic::endDrag() {
    dragStart_.reset();
    snapX_ = snapY_ = false;
}

}  // namespace brim::views
