#include "media/StampFollower.h"

#include <algorithm>
#include <cmath>

namespace brim::media {

StampFollower::Step StampFollower::placeAnew() {
    // Placed at its time, the frame is where its stamp says: nothing is
    // owed, and nothing from before the jump carries over.
    started_ = true;
    averaging_ = error_ = 0;
    rate_ = 0;
    return Step{true, 0};
}

StampFollower::Step StampFollower::frame(double stamp, double laidAt, double duration) {
    if (!started_) return placeAnew();
    const double raw = stamp - laidAt;
    if (std::abs(raw - error_) > std::max(kStep, tick_) || std::abs(raw) > std::max(kFarthest, tick_))
        return placeAnew();
    // An average over time, not frames: a long frame's error counts for
    // more, and the follower settles alike whatever the frames' length.
    const double weight = 1 - std::exp(-std::max(duration, 0.0) / kSettle);
    averaging_ += (raw - averaging_) * weight;
    error_ += (averaging_ - error_) * weight;
    const double excess = std::abs(error_) - kDeadBand;
    rate_ = excess > 0 ? std::copysign(std::min(excess / kCatchUp, kMostRate), error_) : 0;
    return Step{false, rate_};
}

}  // namespace brim::media
