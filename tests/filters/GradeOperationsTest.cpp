/*
 * Tests the floating-point grading path. This covers GradeImage conversion to and from 8-bit sRGB,
 * the sRGB transfer curve beyond [0, 1], each FilterStep kind one at a time, MonotoneCurve, and
 * the composition of chains (applyChain) and stacks (applyGrade). Images hold linear light. Many
 * expectations are written on sRGB-encoded levels, which is where contrast, brightness and the
 * tone curve pivot, so colours are often built with fromEncoded and read back through srgbEncode.
 * run and runStep push a single colour through a one-pixel image.
 */
#include "filters/GradeOperations.h"

#include "GradeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace brim::filters {
namespace {

using testing::chainOf;
using testing::fromEncoded;
using testing::fullStrengthChains;
using testing::gradeToneCurve;
using testing::rowOf;
using testing::warmth;

// Wraps the colour in a 1×1 image, runs the chain and reads the one pixel back.
Rgba run(const FilterChain& chain, Rgba colour) { return applyChain(chain, rowOf({colour})).pixel(0, 0); }
Rgba runStep(const FilterStep& step, Rgba colour) { return run(FilterChain{step}, colour); }

// The range of the encoded channels. It is zero for any grey and grows with saturation, which is
// how the saturation and vibrance tests measure strength.
float encodedSpread(Rgba c) {
    const float r = srgbEncode(c.r), g = srgbEncode(c.g), b = srgbEncode(c.b);
    return std::max({r, g, b}) - std::min({r, g, b});
}

// ---- the working image -------------------------------------------------

TEST(GradeImage, EightBitRoundTripIsExactAndHonoursStrides) {
    // Width 256 puts every code on R and G. The input rows carry 12 padding bytes and the output
    // rows 4. The output padding is pre-filled with 0xCD and must still hold it afterwards.
    const int width = 256, height = 2;
    const std::size_t inStride = width * 4 + 12, outStride = width * 4 + 4;
    std::vector<std::uint8_t> in(inStride * height, 0xAB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &in[y * inStride + 4 * x];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(255 - x);
            p[2] = static_cast<std::uint8_t>((x * 7 + y) & 255);
            p[3] = static_cast<std::uint8_t>(y ? x : 255 - x);
        }
    const GradeImage image = GradeImage::fromSRGB8(in.data(), width, height, inStride);
    EXPECT_FLOAT_EQ(image.pixel(128, 0).r, srgbDecode(128 / 255.0f));
    std::vector<std::uint8_t> out(outStride * height, 0xCD);
    image.toSRGB8(out.data(), outStride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 4; ++x) ASSERT_EQ(out[y * outStride + x], in[y * inStride + x]) << x << "," << y;
        for (std::size_t pad = width * 4; pad < outStride; ++pad) EXPECT_EQ(out[y * outStride + pad], 0xCD);
    }
}

// Exposure −1 halves linear values, so 1.6 becomes 0.8 and −0.2 becomes −0.1. Values outside [0,
// 1] are therefore kept between steps, not clamped.
TEST(GradeImage, OutOfRangeValuesSurviveUntilTheFinalEncode) {
    // Above white and below black between steps, brought back by a later step.
    const GradeImage graded =
        applyChain({ExposureAdjust{-1}}, rowOf({{1.6f, -0.2f, 0.4f, 1}}));
    EXPECT_FLOAT_EQ(graded.pixel(0, 0).r, 0.8f);
    EXPECT_FLOAT_EQ(graded.pixel(0, 0).g, -0.1f);

    std::uint8_t bytes[12];
    // Passing sizeof bytes as the stride makes this one row of three pixels.
    rowOf({{1.6f, -0.2f, NAN, 1.5f}, {0.5f, 0.5f, 0.5f, -1}, {0, 1, 0.2159f, 0.5f}}).toSRGB8(bytes, sizeof bytes);
    // Encoding clamps: 1.6 and alpha 1.5 give 255, while −0.2, NaN and alpha −1 give 0. Linear 0.5
    // encodes to 188, and linear 0.2159 and alpha 0.5 both give 128.
    const std::uint8_t expected[12] = {255, 0, 0, 255, 188, 188, 188, 0, 0, 255, 128, 128};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

TEST(GradeImage, TransferCurveIsOddAndInvertibleBeyondTheUnitRange) {
    // The step of 1/16 is exact in binary, so the loop covers −2 to 2 inclusive, 65 values in all.
    for (double e = -2; e <= 2; e += 0.0625) {
        // Encoding must undo decoding to 1e-12, and decoding must be an odd function, for values
        // outside the unit range too.
        EXPECT_NEAR(srgbEncode(srgbDecode(e)), e, 1e-12);
        EXPECT_DOUBLE_EQ(srgbDecode(-e), -srgbDecode(e));
    }
}

// ---- each step -----------------------------------------------------------

TEST(GradeSteps, NeutralParametersGiveTheIdentity) {
    // Includes out-of-range channels and alpha 0 and 0.5, so neutral steps must also pass those
    // through unchanged.
    const std::vector<Rgba> colours = {{0, 0, 0, 1},         {1, 1, 1, 1},         {0.2f, 0.5f, 0.05f, 0.5f},
                                       {0.9f, 0.1f, 0.3f, 0}, {1.3f, -0.05f, 0.6f, 1}, fromEncoded(0.3, 0.6, 0.9)};
    const FilterStep neutral[] = {
        ExposureAdjust{0},
        TemperatureAndTint{{6500, 0}, {6500, 0}},
        ColorControls{1, 1, 0},
        Vibrance{0},
        GammaAdjust{1},
        ToneCurve{{Vec2{0, 0}, Vec2{0.25, 0.25}, Vec2{0.5, 0.5}, Vec2{0.75, 0.75}, Vec2{1, 1}}},
        Vignette{0, 2},
    };
    for (const FilterStep& step : neutral) {
        const GradeImage out = applyChain({step}, rowOf(colours));
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const Rgba got = out.pixel(static_cast<int>(i), 0), want = colours[i];
            // Allows 2e-6 absolute plus 2e-6 relative per colour channel. Alpha must match
            // exactly.
            const auto near = [](float a, float b) { return std::abs(a - b) <= 2e-6f + 2e-6f * std::abs(b); };
            EXPECT_TRUE(near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b) && got.a == want.a)
                << filterName(step) << " colour " << i << ": " << got.r << " " << got.g << " " << got.b;
        }
    }
}

TEST(GradeSteps, ExposureScalesLinearLight) {
    // Exposure is in stops on linear light: +1 doubles, and −2 divides by four, taking 0.4 to 0.1.
    const Rgba up = runStep(ExposureAdjust{1}, {0.1f, 0.2f, 0.4f, 1});
    EXPECT_FLOAT_EQ(up.r, 0.2f);
    EXPECT_FLOAT_EQ(up.b, 0.8f);
    EXPECT_FLOAT_EQ(runStep(ExposureAdjust{-2}, {0.4f, 0.4f, 0.4f, 1}).g, 0.1f);
}

TEST(GradeSteps, TemperatureAndTintMoveTheWhiteBalanceTheNamedWay) {
    const Rgba grey{0.2f, 0.2f, 0.2f, 1};
    struct Case {
        TemperatureAndTint step;
        // Cases with 0 here are not checked for tint.
        int warmer;   // +1 red gains on blue, -1 blue gains on red, 0 neither by much
        int magenta;  // +1 green loses to red and blue, -1 gains
    };
    const Case cases[] = {
        {warmth(900, 0), +1, 0},   {warmth(500, 0), +1, 0},  {warmth(-700, 0), -1, 0},
        {warmth(0, 10), 0, +1},    {warmth(0, -14), 0, -1},  {warmth(900, 8), +1, +1},  // "golden"
        {warmth(-700, -6), -1, -1},                                                     // "coolcine"
    };
    for (const Case& c : cases) {
        const Rgba out = runStep(c.step, grey);
        // Positive when red exceeds blue.
        const double warm = std::log(out.r / out.b);
        // Compares green against the geometric mean of red and blue, so a magenta tint makes this
        // positive.
        const double magenta = std::log(std::sqrt(out.r * out.b) / out.g);
        const auto label = ::testing::Message() << c.step.targetNeutral.x << "K tint " << c.step.targetNeutral.y;
        if (c.warmer != 0) {
            EXPECT_GT(warm * c.warmer, 0.02) << label;
        } else {
            // When no warmth is intended, red and blue must stay within about 2% of each other.
            EXPECT_LT(std::abs(warm), 0.02) << label;
        }
        if (c.magenta != 0) {
            EXPECT_GT(magenta * c.magenta, 0.01) << label;
        }
        // A white balance changes colour, not the overall level.
        EXPECT_NEAR(0.2126 * out.r + 0.7152 * out.g + 0.0722 * out.b, 0.2, 0.01) << label;
    }
    // Hotter targets warm the picture more.
    EXPECT_GT(runStep(warmth(900, 0), grey).r, runStep(warmth(500, 0), grey).r);
}

TEST(GradeSteps, WhiteFollowsThePlanckianLocus) {
    // The default tint of 0 puts the white on the temperature locus itself. 6500 K lands near xy
    // (0.3135, 0.3237), and 3000 K near (0.4369, 0.4041).
    const Vec2 w6500 = whiteChromaticity({6500, 0});
    EXPECT_NEAR(w6500.x, 0.3135, 5e-4);
    EXPECT_NEAR(w6500.y, 0.3237, 5e-4);
    const Vec2 w3000 = whiteChromaticity({3000, 0});
    EXPECT_NEAR(w3000.x, 0.4369, 1e-3);
    EXPECT_NEAR(w3000.y, 0.4041, 1e-3);
    // Out of the fitted range the temperature is held at its ends.
    EXPECT_EQ(whiteChromaticity({100, 0}), whiteChromaticity({1667, 0}));
    EXPECT_EQ(whiteChromaticity({-500, 0}), whiteChromaticity({1667, 0}));
    // Identical source and target whites must give exactly the identity matrix, with no rounding
    // residue.
    const auto m = whiteBalanceMatrix({6500, 0}, {6500, 0});
    EXPECT_EQ(m, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(GradeSteps, ColorControlsSaturateAboutLumaAndContrastAboutMidGrey) {
    const Rgba colour = fromEncoded(0.7, 0.45, 0.3);
    const float spread = encodedSpread(colour);
    // Saturation 1.35 must widen the encoded spread by more than 30%, 0.85 must narrow it by more
    // than 10%, and 0 leaves grey.
    EXPECT_GT(encodedSpread(runStep(ColorControls{1.35, 1, 0}, colour)), spread * 1.3f);
    EXPECT_LT(encodedSpread(runStep(ColorControls{0.85, 1, 0}, colour)), spread * 0.9f);
    const Rgba grey = runStep(ColorControls{0, 1, 0}, colour);
    EXPECT_FLOAT_EQ(grey.r, grey.g);
    EXPECT_FLOAT_EQ(grey.g, grey.b);

    // Contrast pivots on encoded mid-grey: darks darker, lights lighter.
    const auto encodedAfter = [](ColorControls cc, double e) { return srgbEncode(runStep(cc, fromEncoded(e, e, e)).g); };
    // Contrast scales encoded distance from 0.5. At 1.2, 0.5 stays put.
    EXPECT_NEAR(encodedAfter({1, 1.2, 0}, 0.5), 0.5, 1e-6);
    // 0.5 + (0.2 − 0.5) × 1.2 = 0.14.
    EXPECT_NEAR(encodedAfter({1, 1.2, 0}, 0.2), 0.14, 1e-5);
    // 0.5 + 0.3 × 1.2 = 0.86.
    EXPECT_NEAR(encodedAfter({1, 1.2, 0}, 0.8), 0.86, 1e-5);
    // Contrast 0.9 lifts the darks: 0.5 − 0.3 × 0.9 = 0.23.
    EXPECT_NEAR(encodedAfter({1, 0.9, 0}, 0.2), 0.23, 1e-5);
    // Brightness is added on the encoded level: 0.6 − 0.03 = 0.57.
    EXPECT_NEAR(encodedAfter({1, 1, -0.03}, 0.6), 0.57, 1e-5);
    // Brightness comes after contrast.
    EXPECT_NEAR(encodedAfter({1, 2, 0.1}, 0.6), 0.8, 1e-5);
}

TEST(GradeSteps, VibranceLiftsWeakColoursMoreThanStrongOnes) {
    // The weak colour has an encoded spread of 0.08, and the strong one 0.8.
    const Rgba weak = fromEncoded(0.5, 0.45, 0.42), strong = fromEncoded(0.9, 0.25, 0.1);
    const Vibrance step{0.5};
    // The gains are ratios of spread after to spread before.
    const float weakGain = encodedSpread(runStep(step, weak)) / encodedSpread(weak);
    const float strongGain = encodedSpread(runStep(step, strong)) / encodedSpread(strong);
    EXPECT_GT(weakGain, 1.4f);
    EXPECT_GT(strongGain, 1.0f);
    EXPECT_GT(weakGain, strongGain + 0.2f);
    // A grey has no chroma to lift, so vibrance must leave it at 0.4 encoded.
    const Rgba grey = runStep(step, fromEncoded(0.4, 0.4, 0.4));
    EXPECT_NEAR(srgbEncode(grey.r), 0.4, 1e-6);
    EXPECT_NEAR(srgbEncode(grey.b), 0.4, 1e-6);
}

TEST(GradeSteps, GammaAboveOneDarkensMidTonesAndKeepsTheEnds) {
    const GammaAdjust step{1.1};
    // Black and white are fixed points of the power, at 0 and 1.
    EXPECT_FLOAT_EQ(runStep(step, {0, 0, 0, 1}).r, 0.0f);
    EXPECT_FLOAT_EQ(runStep(step, {1, 1, 1, 1}).r, 1.0f);
    const float mid = srgbEncode(runStep(step, fromEncoded(0.5, 0.5, 0.5)).r);
    // Gamma 1.1 must pull encoded mid-grey more than six levels below 0.5, and gamma 0.9 more than
    // six levels above.
    EXPECT_LT(mid, 0.5f - 6 / 255.0f);
    EXPECT_GT(srgbEncode(runStep(GammaAdjust{0.9}, fromEncoded(0.5, 0.5, 0.5)).r), 0.5f + 6 / 255.0f);
    // Below zero the power mirrors instead of failing.
    EXPECT_FLOAT_EQ(runStep(step, {-0.25f, 0, 0, 1}).r, -std::pow(0.25f, 1.1f));
}

TEST(GradeSteps, ToneCurvePassesThroughItsPointsWithoutOvershoot) {
    // The first four come from the grade formula, covering a highlight pull, a shadows lift, a
    // zero highlights level and a fully crushed start.
    const std::vector<ToneCurve> curves = {
        gradeToneCurve(0, 0.92),    // golden
        gradeToneCurve(0.25, 1),    // moody
        gradeToneCurve(0, 0),       // highlights fully pulled down
        gradeToneCurve(-1, 1),      // crushed shadows: flat start
        // Steep step that a plain cubic spline would overshoot.
        ToneCurve{{Vec2{0, 0}, Vec2{0.25, 0.01}, Vec2{0.5, 0.02}, Vec2{0.75, 0.95}, Vec2{1, 1}}},
    };
    for (const ToneCurve& tc : curves) {
        const MonotoneCurve curve(tc.points);
        // The curve must pass through each control point to 1e-6.
        for (const Vec2& p : tc.points) EXPECT_NEAR(curve(static_cast<float>(p.x)), p.y, 1e-6) << p.x;
        // Samples 1000 steps over [0, 1], checking that the curve never decreases.
        float previous = curve(0);
        for (int i = 1; i <= 1000; ++i) {
            const float x = i / 1000.0f, y = curve(x);
            ASSERT_GE(y, previous) << x;
            // Picks the quarter-wide segment containing x. At x = 1, 4x = 4 is capped to 3, the
            // last segment.
            const int k = std::min(3, static_cast<int>(x * 4));
            // The curve must stay within the y-values of its segment's end points, with no
            // overshoot.
            ASSERT_GE(y, tc.points[k].y - 1e-6) << x;
            ASSERT_LE(y, tc.points[k + 1].y + 1e-6) << x;
            previous = y;
        }
        // As a grading step it works on encoded levels, the same on R, G, B.
        const Rgba quarter = runStep(tc, fromEncoded(0.25, 0.5, 0.75));
        EXPECT_NEAR(srgbEncode(quarter.r), tc.points[1].y, 1e-5);
        EXPECT_NEAR(srgbEncode(quarter.g), tc.points[2].y, 1e-5);
        EXPECT_NEAR(srgbEncode(quarter.b), tc.points[3].y, 1e-5);
    }
    // Beyond the end points the curve carries on with its end slopes.
    const MonotoneCurve golden(gradeToneCurve(0, 0.92).points);
    EXPECT_GT(golden(1.2f), golden(1.0f));
    EXPECT_LT(golden(-0.1f), golden(0.0f));
}

TEST(GradeSteps, MonoGivesEqualChannelsAndKeepsTheOrderOfBrightness) {
    // The white entry has alpha 0.25, to show alpha passing through.
    const std::vector<Rgba> colours = {fromEncoded(0.9, 0.2, 0.1), fromEncoded(0.1, 0.8, 0.3),
                                       fromEncoded(0.2, 0.3, 0.95), {0, 0, 0, 1}, {1, 1, 1, 0.25f}};
    // The grey value must be equal on all three channels exactly, not just nearly.
    const GradeImage out = applyChain({PhotoEffectMono{}}, rowOf(colours));
    for (int i = 0; i < out.width(); ++i) {
        const Rgba p = out.pixel(i, 0);
        EXPECT_EQ(p.r, p.g) << i;
        EXPECT_EQ(p.g, p.b) << i;
        EXPECT_EQ(p.a, colours[i].a) << i;
    }
    // Black stays exactly 0, and white stays at 1 within 1e-6.
    EXPECT_FLOAT_EQ(out.pixel(3, 0).r, 0.0f);
    EXPECT_NEAR(out.pixel(4, 0).r, 1.0f, 1e-6);
    // Green carries most luminance, blue least.
    EXPECT_GT(out.pixel(1, 0).r, out.pixel(0, 0).r);
    // Ranking: the green-heavy colour comes out brightest, the red-heavy next, and the blue-heavy
    // darkest.
    EXPECT_GT(out.pixel(0, 0).r, out.pixel(2, 0).r);
}

TEST(GradeSteps, VignetteKeepsTheCentreAndDarkensTowardsTheCorners) {
    // Odd sizes give an exact centre pixel at (50, 30).
    const int w = 101, h = 61;
    // Every pixel starts at 0.5 linear with alpha 0.7.
    const GradeImage flat(w, h, {0.5f, 0.5f, 0.5f, 0.7f});
    const GradeImage out = applyChain({Vignette{0.35, 2}}, flat);
    // The centre pixel keeps its value exactly.
    EXPECT_FLOAT_EQ(out.pixel(50, 30).r, 0.5f);
    const float corner = out.pixel(0, 0).r;
    // A corner is darkened by about the full intensity: 0.5 × (1 − 0.35) = 0.325, within 0.005.
    EXPECT_NEAR(corner, 0.5f * (1 - 0.35f), 0.005f);
    // Opposite corners must be bit-identical, so the falloff is symmetric about the centre.
    EXPECT_EQ(out.pixel(w - 1, h - 1).r, corner);
    EXPECT_EQ(out.pixel(0, h - 1).g, corner);
    // Darker step by step along the diagonal; alpha untouched.
    float previous = out.pixel(50, 30).r;
    // The walk from the centre to (0, 0) uses integer steps: x falls by i × 50 / 30 (truncated)
    // and y by i. Each step must be strictly darker than the last.
    for (int i = 1; i <= 30; ++i) {
        const Rgba p = out.pixel(50 - i * 50 / 30, 30 - i);
        EXPECT_LT(p.b, previous) << i;
        EXPECT_EQ(p.a, 0.7f);
        previous = p.b;
    }
    // A larger radius reaches less far in; a stronger one darkens more.
    EXPECT_GT(applyChain({Vignette{0.35, 4}}, flat).pixel(0, 0).r, corner + 0.05f);
    // Raising the intensity from 0.35 to 0.6 must darken the corner by more than 0.1.
    EXPECT_LT(applyChain({Vignette{0.6, 2}}, flat).pixel(0, 0).r, corner - 0.1f);
    // Never below black, even past full intensity.
    EXPECT_EQ(applyChain({Vignette{3, 2}}, flat).pixel(0, 0).r, 0.0f);
}

// ---- chains and stacks -----------------------------------------------------

GradeImage ramp() {
    // Twenty-one pixels: encoded red rises from 0 to 1, green falls from 1 to 0, and blue rises
    // from 0.3 to 0.7.
    std::vector<Rgba> colours;
    for (int i = 0; i <= 20; ++i) colours.push_back(fromEncoded(i / 20.0, 1 - i / 20.0, 0.3 + i / 50.0));
    return rowOf(colours);
}

// Largest channel difference over R, G and B, ignoring alpha. Both images must be the same size.
float maxDifference(const GradeImage& a, const GradeImage& b) {
    float worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgba p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

TEST(GradeChain, TheOrderOfTheStepsMatters) {
    // The same two steps in swapped order must differ by more than 0.01 somewhere on the ramp.
    const FilterChain forward = {GammaAdjust{1.4}, ColorControls{1, 1.3, 0.05}};
    const FilterChain backward = {ColorControls{1, 1.3, 0.05}, GammaAdjust{1.4}};
    EXPECT_GT(maxDifference(applyChain(forward, ramp()), applyChain(backward, ramp())), 0.01f);
    const FilterChain monoFirst = {PhotoEffectMono{}, warmth(900, 0)};
    const FilterChain monoLast = {warmth(900, 0), PhotoEffectMono{}};
    // Pixel 5 has a colour, so any tint there shows up.
    const Rgba a = applyChain(monoFirst, ramp()).pixel(5, 0), b = applyChain(monoLast, ramp()).pixel(5, 0);
    // Warmth after mono tints the grey.
    EXPECT_GT(a.r, a.b);   // tinted after going grey
    EXPECT_EQ(b.r, b.b);   // grey after tinting
}

TEST(GradeChain, EmptyChainsAndStacksReturnTheInputUnchanged) {
    GradeImage image = ramp();
    // An out-of-range pixel checks that empty chains and stacks leave such values alone too.
    image.setPixel(3, 0, {1.7f, -0.4f, 0.25f, 0.3f});
    // Equality compares the whole image. Empty chains and stacks, including a stack of empty
    // chains, must leave it unchanged.
    EXPECT_EQ(applyChain({}, image), image);
    EXPECT_EQ(applyGrade({}, image), image);
    EXPECT_EQ(applyGrade({FilterChain{}, FilterChain{}}, image), image);
    // Running a step on a default-constructed image gives an empty image.
    EXPECT_TRUE(applyChain({ExposureAdjust{1}}, GradeImage()).empty());
}

TEST(GradeChain, StackRunsEachChainOnTheResultOfTheOneBefore) {
    const FilterChain lane0 = chainOf("vintage"), lane1 = chainOf("golden");
    // A 9×5 image whose alpha varies from 0.5 upward along x.
    GradeImage image(9, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) image.setPixel(x, y, fromEncoded(x / 8.0, y / 4.0, 0.5, 0.5 + x / 32.0));
    const GradeImage stacked = applyGrade({lane0, lane1}, image);
    EXPECT_EQ(stacked.width(), 9);
    EXPECT_EQ(stacked.height(), 5);
    // A stack must equal running its chains in turn, to 1e-6.
    EXPECT_LT(maxDifference(stacked, applyChain(lane1, applyChain(lane0, image))), 1e-6f);
    // Swapping the stack's order must change the result by more than 1e-3.
    EXPECT_GT(maxDifference(stacked, applyGrade({lane1, lane0}, image)), 1e-3f);
}

TEST(GradeChain, FullStrengthGradesLookTheWayTheyAreNamed) {
    const Rgba grey = fromEncoded(0.5, 0.5, 0.5, 0.6);
    // Starts from grey with alpha 0.6.
    const Rgba golden = run(chainOf("golden"), grey);
    EXPECT_GT(golden.r, golden.b * 1.05f);
    const Rgba cool = run(chainOf("coolcine"), grey);
    EXPECT_GT(cool.b, cool.r * 1.05f);
    // A low-saturation skin tone. Vivid must widen its encoded spread by more than 20%.
    const Rgba skin = fromEncoded(0.8, 0.6, 0.5);
    EXPECT_GT(encodedSpread(run(chainOf("vivid"), skin)), encodedSpread(skin) * 1.2f);
    const Rgba mono = run(chainOf("mono"), skin);
    EXPECT_EQ(mono.r, mono.g);
    EXPECT_EQ(mono.g, mono.b);
    // Every grade keeps alpha, size and finite colours.
    for (const auto& [id, chain] : fullStrengthChains()) {
        // The ramp is fully opaque, so every grade must leave alpha exactly 1, keep the width and
        // produce finite colours.
        const GradeImage out = applyChain(chain, ramp());
        ASSERT_EQ(out.width(), ramp().width()) << id;
        for (int x = 0; x < out.width(); ++x) {
            const Rgba p = out.pixel(x, 0);
            EXPECT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b)) << id;
            EXPECT_EQ(p.a, 1.0f) << id;
        }
    }
}

}  // namespace
}  // namespace brim::filters
