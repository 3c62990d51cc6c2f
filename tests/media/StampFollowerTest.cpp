// The rules by which sound laid end to end follows its timestamps, on the
// times files really give: rounded, laced, jittered, drifting, and jumping
// where sound was lost.
#include "media/StampFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace brim::media {
namespace {

constexpr double kAacFrame = 1024.0 / 48000;  // an AAC frame at 48 kHz, 21.33 ms

double roundedToMs(double t) { return std::round(t * 1000) / 1000; }

struct Followed {
    int jumps = 0;             // frames placed at their time after the first
    double mostRate = 0;       // the largest change of rate asked for
    double farthest = 0;       // how far a frame's time lay from where it was laid, at most
    double lastOff = 0;        // the same, for the last frame
    double sinceLastJump = 0;  // seconds of sound after the last jump
    // How far the rate, from frame to frame over the second half, strays
    // from a straight line through the two frames before, at most: the
    // noise of the times that reaches it.
    double roughest = 0;
};

// Frames of kAacFrame seconds of sound, frame k stamped stamp(k, its true
// time), laid as a decoder lays them: the first at its time, each next one
// after the one before, stretched by the rate asked for it, and at its time
// wherever the follower places it.
Followed followStamps(double seconds, const std::function<double(int, double)>& stamp, double tick = 0,
                      int firstFrame = 0) {
    StampFollower follower(tick);
    Followed run;
    double laidAt = 0;
    bool first = true;
    double rates[2] = {0, 0};  // of the two frames before
    for (int k = firstFrame; k * kAacFrame < seconds; ++k) {
        const double at = stamp(k, k * kAacFrame);
        const StampFollower::Step step = follower.frame(at, laidAt, kAacFrame);
        if (step.placed) {
            if (!first) ++run.jumps;
            first = false;
            laidAt = at;
            run.sinceLastJump = 0;
        }
        run.lastOff = at - laidAt;
        run.farthest = std::max(run.farthest, std::abs(run.lastOff));
        run.mostRate = std::max(run.mostRate, std::abs(step.rate));
        if (k * kAacFrame > seconds / 2)
            run.roughest = std::max(run.roughest, std::abs(step.rate - 2 * rates[1] + rates[0]));
        rates[0] = rates[1];
        rates[1] = step.rate;
        laidAt += kAacFrame * (1 + step.rate);
        run.sinceLastJump += kAacFrame;
    }
    return run;
}

// Eight frames laced into a block, as mkvmerge writes them: the first at the
// block's time rounded to the millisecond, each next one a rounded lace
// duration (23 ms for 21.33 ms) on, wrong by more at every frame.
double lacedStamp(int k, double) {
    const int block = k / 8;
    return roundedToMs(block * 8 * kAacFrame) + (k % 8) * 0.023;
}

TEST(StampFollower, NoiseInTheTimesNeverMovesTheSoundNorChangesItsRate) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.003, 0.003);
    const struct {
        const char* what;
        std::function<double(int, double)> stamp;
        int firstFrame = 0;
    } cases[] = {
        {"exact", [](int, double t) { return t; }},
        {"rounded to milliseconds", [](int, double t) { return roundedToMs(t); }},
        {"cut down to milliseconds", [](int, double t) { return std::floor(t * 1000) / 1000; }},
        {"laced", lacedStamp},
        // A seek that lands on the last frame of a block places the sound by
        // the time furthest off; the blocks after it are then all early.
        {"laced, from a block's last frame", lacedStamp, 7},
        {"jittered by up to 3 ms", [&](int, double t) { return roundedToMs(t + jitter(random)); }},
        {"laced and jittered", [&](int k, double t) { return lacedStamp(k, t) + jitter(random); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Followed run = followStamps(120, c.stamp, 0.001, c.firstFrame);
        // Laid end to end throughout, sample for sample.
        EXPECT_EQ(run.jumps, 0);
        EXPECT_EQ(run.mostRate, 0);
    }
}

TEST(StampFollower, ADriftingClockIsFollowedSmoothlyWithinAPictureFrame) {
    const struct {
        const char* what;
        double drift;
        double tick;
    } cases[] = {
        {"0.1 % fast", 0.001, 0.001},
        {"0.3 % fast", 0.003, 0.001},
        {"0.2 % slow", -0.002, 0.001},
        {"0.45 % fast, exact times", 0.0045, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Followed run = followStamps(
            120, [&](int, double t) { return c.tick > 0 ? roundedToMs(t * (1 + c.drift)) : t * (1 + c.drift); },
            c.tick);
        EXPECT_EQ(run.jumps, 0);
        EXPECT_LE(run.mostRate, StampFollower::kMostRate);
        EXPECT_LT(run.mostRate, std::abs(c.drift) * 1.5);
        EXPECT_LT(run.farthest, 0.020);
        // Settled where the correction balances the drift: the dead band and
        // a millisecond per 0.1 % behind (or ahead of) the times.
        EXPECT_NEAR(std::abs(run.lastOff), StampFollower::kDeadBand + std::abs(c.drift) * StampFollower::kCatchUp,
                    0.002);
        EXPECT_GT(run.lastOff * c.drift, 0);
        // Settled, the rate hardly follows the noise of the times: from frame
        // to frame it strays from a straight line by less than 0.001 %.
        EXPECT_LT(run.roughest, 1e-5);
    }
    // A drift faster than any correction is placed anew whenever it strays
    // too far, and never further.
    const Followed fast = followStamps(120, [](int, double t) { return t * 1.01; });
    EXPECT_GT(fast.jumps, 10);
    EXPECT_LT(fast.farthest, StampFollower::kFarthest + 0.001);
    EXPECT_EQ(fast.mostRate, StampFollower::kMostRate);
}

TEST(StampFollower, AJumpInTheTimesIsKeptAndTheSoundIsInStepAfterIt) {
    const struct {
        const char* what;
        double jump;  // seconds the times jump by after 5 s
        double tick;
        double drift = 0;  // of the clock that stamped the sound
    } cases[] = {
        {"0.2 s lost", 0.2, 0.001},
        {"1.1 s lost", 1.1, 0.001},
        {"one AAC frame lost, exact times", kAacFrame, 0},
        {"0.1 s back (an overlap)", -0.1, 0.001},
        {"0.5 s lost from a drifting clock", 0.5, 0.001, 0.002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Followed run = followStamps(
            20,
            [&](int, double t) {
                const double stamped = t * (1 + c.drift) + (t >= 5 ? c.jump : 0);
                return c.tick > 0 ? roundedToMs(stamped) : stamped;
            },
            c.tick);
        EXPECT_EQ(run.jumps, 1);
        EXPECT_NEAR(run.sinceLastJump, 15, 0.03);
        // In step after it: as close as before it.
        EXPECT_LT(std::abs(run.lastOff), c.drift != 0 ? 0.020 : 0.001);
    }
    // Times as coarse as a container keeps them never make a jump, even
    // where its ticks are longer than any jump the follower takes alone.
    const double tick = 0.05;
    const Followed coarse = followStamps(
        30, [&](int, double t) { return std::round(t / tick) * tick; }, tick + 1.0 / 48000);
    EXPECT_EQ(coarse.jumps, 0);
}

}  // namespace
}  // namespace brim::media
