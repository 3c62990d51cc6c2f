#pragma once
// Media time as whole ticks at 600 per second: the resolution compositions
// and derived-media recipes round to. 600 divides evenly by 24, 25, 30, 50
// and 60, so the common frame durations are exact.
#include <cmath>
#include <compare>
#include <cstdint>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

namespace brim::media {

struct MediaTime {
    static constexpr int64_t kTimescale = 600;
    static constexpr AVRational kTimeBase{1, static_cast<int>(kTimescale)};

    int64_t ticks = 0;

    // Nearest tick, halves away from zero. Non-finite seconds give 0.
    static MediaTime fromSeconds(double seconds) {
        if (!std::isfinite(seconds)) return {};
        return {static_cast<int64_t>(std::llround(seconds * kTimescale))};
    }
    // As fromSeconds, after raising the value to at least 0.
    static MediaTime fromSecondsClamped(double seconds) {
        return fromSeconds(std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
    }
    // A timestamp in an FFmpeg time base, rounded to the nearest tick.
    static MediaTime fromTimeBase(int64_t ts, AVRational timeBase) {
        return {av_rescale_q_rnd(ts, timeBase, kTimeBase, AV_ROUND_NEAR_INF)};
    }

    double seconds() const { return static_cast<double>(ticks) / kTimescale; }
    // This time in another time base, rounded to the nearest unit.
    int64_t inTimeBase(AVRational timeBase) const {
        return av_rescale_q_rnd(ticks, kTimeBase, timeBase, AV_ROUND_NEAR_INF);
    }

    friend constexpr auto operator<=>(MediaTime, MediaTime) = default;
    friend constexpr MediaTime operator+(MediaTime a, MediaTime b) { return {a.ticks + b.ticks}; }
    friend constexpr MediaTime operator-(MediaTime a, MediaTime b) { return {a.ticks - b.ticks}; }
};

}  // namespace brim::media
