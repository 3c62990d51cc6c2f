/*
 * Pure arithmetic behind the preview header: the canvas size per aspect, the inset fit, the zoom
 * steps and the zoom label. Nothing here keeps state; each zoom step returns a new value.
 */
#include "views/preview/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace brim::views::preview {

namespace {
constexpr double kInset = 24;
constexpr double kWheelSnap = 0.06;
constexpr double kPinchSnap = 0.07;

// Only settled values are clamped; pinchChanged leaves live unclamped.
double clampZoom(double z) { return std::clamp(z, Zoom::minimum, Zoom::maximum); }
}  // namespace

QSizeF canvasPixels(models::AspectRatio aspect) {
    switch (aspect) {
    case models::AspectRatio::vertical: return {1080, 1920};
    case models::AspectRatio::landscape: return {1920, 1080};
    case models::AspectRatio::square: return {1080, 1080};
    }
    // Reached only for a value outside the enum's cases: the vertical canvas.
    return {1080, 1920};
}

CanvasFit fitCanvas(QSizeF area, QSizeF canvas) {
    // Written as !(x >= kInset) so a NaN size is rejected too.
    if (!(area.width() >= kInset) || !(area.height() >= kInset) || canvas.isEmpty()) return {};
    // Area 424 × 824, canvas 1080 × 1920: min(400 / 1080, 800 / 1920) = 0.370, giving 400 × 711 at
    // (12, 56.4).
    const double f = std::min((area.width() - kInset) / canvas.width(), (area.height() - kInset) / canvas.height());
    // An area exactly 24 points wide gives 0 here, and NaN fails too: an empty fit.
    if (!(f > 0)) return {};
    const double w = canvas.width() * f;
    const double h = canvas.height() * f;
    return {f, QRectF((area.width() - w) / 2, (area.height() - h) / 2, w, h)};
}

Zoom Zoom::wheel(double delta) const {
    // delta 30 gives about 1.046, within 0.06 of 1, so snapped to 1; delta 100 gives about 1.16
    // and stays.
    double s = settled * std::pow(1.0015, delta);
    if (std::abs(s - 1) < kWheelSnap) s = 1;
    return {clampZoom(s), live};
}

Zoom Zoom::pinchChanged(double m) const {
    // live is picked so the effective zoom is exactly 1: settled 0.5, m 1.96 gives 0.98, so live
    // 2.
    const double shown = std::abs(m * settled - 1) < kPinchSnap ? 1 / settled : m;
    return {settled, shown};
}

Zoom Zoom::pinchEnded(double m) const {
    double s = m * settled;
    if (std::abs(s - 1) < kPinchSnap) s = 1;
    // The pinch is over, so live goes back to 1.
    return {clampZoom(s), 1};
}

Zoom Zoom::zoomOut() const { return {std::max(settled - 0.25, minimum), live}; }
Zoom Zoom::zoomIn() const { return {std::min(settled + 0.25, maximum), live}; }

QString zoomLabel(double settled) {
    return QString::number(static_cast<long long>(std::round(settled * 100))) + QLatin1Char('%');
}

}  // namespace brim::views::preview
