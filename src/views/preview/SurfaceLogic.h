#pragma once
// The player surface's decisions, without a player or a window: which grade
// applies, when the playhead is written, where the frame is drawn, what a
// scroll event is worth to the zoom.
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QTransform>
#include <functional>
#include <optional>
#include <string>

#include "filters/FilterChain.h"

namespace brim::views::preview {

// The grade chain of the last change key. The chain is asked for only when
// the key changes; an absent key empties it (once).
class GradeKeyCache {
public:
    // Brings the cache up to `key`; true when the chain changed (a redraw is
    // due). `stack` is called only for a new, present key.
    bool update(const std::optional<std::string>& key, const std::function<filters::FilterChain()>& stack);
    const std::optional<std::string>& key() const { return key_; }
    const filters::FilterChain& chain() const { return chain_; }

private:
    std::optional<std::string> key_;
    filters::FilterChain chain_;
};

// The time the grade is taken at: the player's while playing, the
// playhead's while paused; a time that is not finite counts as 0.
double gradeTime(bool playing, double playerTime, double playheadTime);

// What the surface writes to the playhead: the player's time while playing,
// when it is finite and differs; nothing while paused.
std::optional<double> playheadWrite(bool playing, double playerTime, double playheadTime);

// A frame of `frame` pixels drawn into `target`, proportions kept, centred:
// equal bars on both sides. Empty when either size is empty.
QRectF letterbox(QSizeF frame, const QRectF& target);

// Where a frame of `frame` pixels, drawn into `where` (painter units mapped
// to the device by `toDevice`), can be copied pixel for pixel instead: the
// device pixel of its top-left corner when the mapping only moves (no
// scale, no turn) and `where` covers the frame's size within two pixels
// each way, as it does when the frame was made at the drawn size (rounded
// down); else nothing.
std::optional<QPoint> pixelAligned(const QTransform& toDevice, const QRectF& where, QSize frame);

// The zoom's share of a scroll event: the precise vertical delta in points
// when there is one, else the coarse one in notches × 10 (a notch is 120).
// 0 means the event is swallowed with no effect.
double wheelZoomDelta(QPoint pixelDelta, QPoint angleDelta);

}  // namespace brim::views::preview
