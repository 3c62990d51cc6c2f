// The levelling rules on numbers: the gain towards the target held where
// the true peak reaches the levels' ceiling (−2 dBTP in the mix, so the
// exported file stays under −1), "Even out"'s ±24 dB limit, how far a held
// clip stays under the target, and the trim of the mix.
#include "audio/LoudnessLevelling.h"

#include <gtest/gtest.h>

namespace brim::audio {
namespace {

TEST(LevellingRules, GainsAreHeldWhereThePeakReachesTheCeiling) {
    struct Case {
        const char* what;
        double lufs, peak;
        double gain, evenOut, held;
    };
    const Case cases[] = {
        {"room under the ceiling: the full gain", -30, -20, 16, 16, 0},
        {"held at the ceiling", -30, -6, 4, 4, 12},
        {"turning down is never held back", -10, -1, -4, -4, 0},
        {"on the target but over the ceiling: down to it", -14, 3, -5, -5, 5},
        {"silence gets nothing", -100, -180, 0, 0, 0},
        {"silence with a peak over the ceiling is brought under it", -100, 1, -3, -3, 3},
        {"far under the target: 24 dB at most from Even out", -50, -45, 36, 24, 0},
        {"far over it", 20, 19, -34, -24, 0},
    };
    for (const auto& c : cases) {
        const ClipLoudness measured{c.lufs, c.peak, "x"};
        EXPECT_NEAR(Levelling::peakHeldGain(-14, c.lufs, c.peak), c.gain, 1e-9) << c.what;
        EXPECT_NEAR(Levelling::evenOutGain(-14, measured), c.evenOut, 1e-9) << c.what;
        EXPECT_NEAR(Levelling::peakHoldDB(-14, measured), c.held, 1e-9) << c.what;
    }
}

TEST(LevellingRules, TheMixTrimObeysTheSameCeiling) {
    auto mix = [](double lufs, double peak) {
        LoudnessScan scan;
        scan.integratedLUFS = lufs;
        scan.truePeakDB = peak;
        return scan;
    };
    EXPECT_NEAR(Levelling::mixTrim(-14, mix(-16, -10)).value_or(99), 2, 1e-9);
    EXPECT_NEAR(Levelling::mixTrim(-14, mix(-16, -3)).value_or(99), 1, 1e-9);   // held
    EXPECT_NEAR(Levelling::mixTrim(-14, mix(-15, 1)).value_or(99), -3, 1e-9);   // lowered under it
    EXPECT_NEAR(Levelling::mixTrim(-14, mix(-10, -8)).value_or(99), -4, 1e-9);
    EXPECT_FALSE(Levelling::mixTrim(-14, mix(-100, -3)));  // silence: no trim
}

// A level brought over to other bytes at its clip's file keeps the clip as
// loud as it made what it measured before, past "Even out"'s own ±24 dB
// (the trim of the mix is kept in it), held where the new true peak would
// pass the levels' ceiling; silence has no loudness to keep.
TEST(LevellingRules, ALevelCarriedOverToOtherBytesKeepsTheClipAsLoud) {
    struct Case {
        const char* what;
        ClipLoudness before, now;
        double gain, carried;
    };
    const Case cases[] = {
        {"40 dB quieter", {-10, -3, "x"}, {-50, -43, "x"}, -3.5, 36.5},
        {"louder", {-30, -20, "x"}, {-20, -12, "x"}, 15, 5},
        {"quieter but peaky: held at the ceiling", {-20, -10, "x"}, {-30, -3, "x"}, 6, 1},
        {"now silent", {-20, -10, "x"}, {-100, -180, "x"}, 5.5, -0.5},  // Even out's change: 6 less
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Levelling::carriedOverGain(c.gain, -14, c.before, c.now), c.carried, 1e-9) << c.what;
}

}  // namespace
}  // namespace brim::audio
