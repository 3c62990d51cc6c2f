/*
 * Implements the player surface's decisions as free functions plus one small cache, none of which
 * touch a player or a window. GradeKeyCache holds the last change key and the chain built for it,
 * so a caller rebuilds the grade only when update reports a change. gradeTime and playheadWrite
 * choose between the player's time and the playhead's. letterbox fits the frame into a target, and
 * pixelAligned decides whether a drawn rect can be copied unscaled. wheelZoomDelta turns a scroll
 * event into a zoom amount.
 */
#include "views/preview/SurfaceLogic.h"

#include <cmath>

namespace brim::views::preview {

bool GradeKeyCache::update(const std::optional<std::string>& key,
                           const std::function<filters::FilterChain()>& stack) {
    // An absent key reports a change only on the first absence after a present key; later absences
    // return false without touching the empty chain.
    if (!key) {
        if (!key_) return false;
        key_.reset();
        chain_.clear();
        return true;
    }
    // The same present key never calls `stack`, so the chain built for it stays.
    if (key_ == key) return false;
    // An empty `stack` function gives an empty chain, yet the key is still recorded and true is
    // returned.
    chain_ = stack ? stack() : filters::FilterChain{};
    key_ = key;
    return true;
}

double gradeTime(bool playing, double playerTime, double playheadTime) {
    const double t = playing ? playerTime : playheadTime;
    // A NaN or infinite time reads as 0, so the grade is always taken at a real time.
    return std::isfinite(t) ? t : 0;
}

std::optional<double> playheadWrite(bool playing, double playerTime, double playheadTime) {
    // A player time equal to the playhead's gives nothing, so no write is made that would leave
    // the playhead unchanged.
    if (!playing || !std::isfinite(playerTime) || playerTime == playheadTime) return std::nullopt;
    return playerTime;
}

QRectF letterbox(QSizeF frame, const QRectF& target) {
    if (frame.isEmpty() || target.isEmpty()) return {};
    // The smaller ratio wins so the whole frame fits: 1920×1080 into 400×400 gives s = min(0.208,
    // 0.370) = 0.208, a 400×225 rect, 87.5 down from the target's top.
    const double s = std::min(target.width() / frame.width(), target.height() / frame.height());
    const double w = frame.width() * s;
    const double h = frame.height() * s;
    return {target.x() + (target.width() - w) / 2, target.y() + (target.height() - h) / 2, w, h};
}

std::optional<QPoint> pixelAligned(const QTransform& toDevice, const QRectF& where, QSize frame) {
    // QTransform types are ordered by complexity, so anything past TxTranslate (scale, rotate,
    // shear, project) rules out a pixel copy.
    if (frame.isEmpty() || where.isEmpty() || toDevice.type() > QTransform::TxTranslate) return std::nullopt;
    const QRectF device = toDevice.mapRect(where);
    // The player rounds its frame size down from the size asked for, and the
    // drawn size is fractional: within two pixels it is the drawn size.
    if (!(std::abs(device.width() - frame.width()) < 2) || !(std::abs(device.height() - frame.height()) < 2))
        return std::nullopt;
    // Centred on where the resampled frame would have been.
    const QPointF centre = device.center();
    // Rounded from the centre: a device centre of (200.4, 150.6) with a 300×200 frame gives
    // lround(50.4) = 50 and lround(50.6) = 51.
    return QPoint(static_cast<int>(std::lround(centre.x() - frame.width() / 2.0)),
                  static_cast<int>(std::lround(centre.y() - frame.height() / 2.0)));
}

double wheelZoomDelta(QPoint pixelDelta, QPoint angleDelta) {
    if (!pixelDelta.isNull()) return pixelDelta.y();
    // A mouse notch of 120 gives 10; a nonzero pixel delta from a trackpad takes precedence over
    // the angle delta.
    return angleDelta.y() / 120.0 * 10;
}

}  // namespace brim::views::preview
