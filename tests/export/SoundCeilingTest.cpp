// The loop that holds an encoded sound under the true-peak ceiling, on
// stand-in encoders: how much quieter each pass goes, and that it stops.
#include "export/SoundCeiling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace brim::exporting {
namespace {

double dB(double gain) { return 20 * std::log10(gain); }

TEST(SoundCeiling, EachPassTakesTheExcessOffAndALittleMoreUntilTheSoundIsUnder) {
    // How each stand-in reads an encoding at a gain, given the first reading.
    const auto scales = [](double first, double gain, int) { return first + dB(gain); };
    const auto overshootsOnce = [](double first, double gain, int pass) { return first + dB(gain) + (pass == 1 ? 0.35 : 0); };
    const auto neverQuieter = [](double first, double, int) { return first; };
    const struct {
        const char* what;
        double first;  // the first encoding's reading
        std::function<double(double, double, int)> reads;
        int passes;
        double kept;  // the kept encoding's reading
    } cases[] = {
        {"already under", -1.5, scales, 0, -1.5},
        {"on the ceiling", -1.0, scales, 0, -1.0},
        {"an encoder that scales with its input", 0.46, scales, 1, -1.3},
        // −0.95 after the first pass; then 0.05 + 0.6 dB more.
        {"one that overshoots a little more once", 0.46, overshootsOnce, 2, -1.95},
        {"one that never comes under", 3.0, neverQuieter, kMaxSoundPasses, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> gains;
        const CeilingHold hold = holdUnderCeiling(c.first, -1.0, [&](double gain, int pass) {
            EXPECT_EQ(pass, static_cast<int>(gains.size()) + 1);
            gains.push_back(gain);
            return c.reads(c.first, gain, pass);
        });
        EXPECT_EQ(hold.passes, c.passes);
        EXPECT_EQ(static_cast<int>(gains.size()), c.passes);
        EXPECT_NEAR(hold.readingDB, c.kept, 1e-9);
        EXPECT_EQ(hold.firstReadingDB, c.first);
        EXPECT_EQ(hold.gain, gains.empty() ? 1.0 : gains.back());
        for (std::size_t i = 1; i < gains.size(); ++i) EXPECT_LT(gains[i], gains[i - 1]);  // always quieter
    }
}

// An encoding that could not be made as the first one was ends the passes:
// the first encoding is kept as it reads, over the ceiling, and said so.
TEST(SoundCeiling, AnEncodingThatCannotBeUsedKeepsTheFirst) {
    for (int unusable : {1, 2}) {
        SCOPED_TRACE(unusable);
        int calls = 0;
        const CeilingHold hold = holdUnderCeiling(0.46, -1.0, [&](double, int pass) -> std::optional<double> {
            ++calls;
            if (pass == unusable) return std::nullopt;
            return -0.9;  // still over: another pass follows
        });
        EXPECT_TRUE(hold.keptFirst);
        EXPECT_EQ(hold.passes, unusable);
        EXPECT_EQ(calls, unusable);
        EXPECT_EQ(hold.readingDB, 0.46);
        EXPECT_EQ(hold.gain, 1.0);
    }
    EXPECT_FALSE(holdUnderCeiling(0.46, -1.0, [](double, int) { return -1.5; }).keptFirst);
}

TEST(SoundCeiling, TheMarginDoublesFromPassToPass) {
    EXPECT_NEAR(dB(quieterGain(1, 0.5, -1, 1)), -1.5 - 0.3, 1e-12);
    EXPECT_NEAR(dB(quieterGain(0.5, -0.9, -1, 2)), dB(0.5) - 0.1 - 0.6, 1e-12);
    EXPECT_NEAR(dB(quieterGain(1, -0.98, -1, 4)), -0.02 - 2.4, 1e-12);
}

}  // namespace
}  // namespace brim::exporting
