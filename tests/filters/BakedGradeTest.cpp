/*
 * Checks that BakedGrade, which grades 8-bit RGBA frames from a table built out of a filter chain,
 * stays within one byte level of the exact path: decoding to a floating-point GradeImage, running
 * applyChain, and encoding back. The helpers build test frames with padded rows and produce the
 * exact result for comparison. Whole-buffer comparisons also cover the padding bytes, so apply
 * must leave them alone. The tests also cover the fallback to the exact chain, in-place grading,
 * thread-count independence and the global wide-kernel switch. WorkerPool is tested last: disjoint
 * parts from concurrent callers, rethrowing, nested calls and its default thread count.
 */
#include "filters/BakedGrade.h"

#include "filters/WorkerPool.h"

#include "GradeTestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brim::filters {
namespace {

using testing::chainOf;
using testing::fullStrengthChains;
using testing::warmth;

// Every grey level, and a cube of colours every 7 codes.
std::vector<Rgb> encodedRamp() {
    std::vector<Rgb> ramp;
    for (int v = 0; v < 256; ++v) ramp.push_back({v / 255.0f, v / 255.0f, v / 255.0f});
    // Codes 0, 7, …, 252 give 37 values per channel, so 37³ = 50653 colours. Code 255 itself is
    // only reached on the grey line above.
    for (int r = 0; r < 256; r += 7)
        for (int g = 0; g < 256; g += 7)
            for (int b = 0; b < 256; b += 7) ramp.push_back({r / 255.0f, g / 255.0f, b / 255.0f});
    return ramp;
}

// An 8-bit RGBA image whose rows are stride bytes apart. The stride may be larger than 4 * width,
// leaving unused padding at each row's end.
struct Frame {
    int width = 0, height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bytes;
    // Returns the first of the four bytes of pixel (x, y), laid out R, G, B, A.
    std::uint8_t* at(int x, int y) { return bytes.data() + y * stride + 4 * x; }
};

// Hues across, brightness down, alpha varying; rows padded.
Frame patternFrame(int width, int height) {
    // Eight padding bytes per row. They are pre-filled with 0x5A, and because the comparisons run
    // over the whole buffer, any write into the padding shows up as a difference.
    Frame f{width, height, static_cast<std::size_t>(width) * 4 + 8, {}};
    f.bytes.assign(f.stride * height, 0x5A);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = f.at(x, y);
            // Level runs from 0 on the top row to 1 on the bottom. The max(1, …) keeps a one-row
            // frame from dividing by zero.
            const double level = static_cast<double>(y) / std::max(1, height - 1);
            // Hue runs from 0 to 6 across the frame, one unit per sixth of the colour wheel.
            const double hue = 6.0 * x / width;
            const auto channel = [&](double offset) {
                // Each channel peaks where its offset hue is near 0 (mod 6) and is zero around 3.
                // At x = 0 on the bottom row, R gets d = 0 and v = 1, giving 255. G gets d = 2 and
                // B gets d = 4, both giving v = 0 and a byte of lround(76.5) = 77.
                double d = std::fmod(hue + offset, 6.0);
                double v = std::clamp(std::abs(d - 3) - 1, 0.0, 1.0);
                return static_cast<std::uint8_t>(std::lround(255 * level * (0.3 + 0.7 * v)));
            };
            // The 0.3 floor keeps every channel above zero except on the black top row.
            p[0] = channel(0);
            p[1] = channel(2);
            p[2] = channel(4);
            // Alpha varies with position so that the tests can see it pass through unchanged.
            p[3] = static_cast<std::uint8_t>((x * 13 + y * 7) & 255);
        }
    return f;
}

// The exact path on the same frame, as bytes.
Frame exactlyGraded(const FilterChain& chain, const Frame& in) {
    // Copying first carries the padding bytes over, so only pixel bytes can differ from the baked
    // result.
    Frame out = in;
    const GradeImage graded = applyChain(chain, GradeImage::fromSRGB8(in.bytes.data(), in.width, in.height, in.stride));
    graded.toSRGB8(out.bytes.data(), out.stride);
    return out;
}

// Assumes both frames have the same size and stride. Padding bytes are compared too.
int maxByteDifference(const Frame& a, const Frame& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) worst = std::max(worst, std::abs(a.bytes[i] - b.bytes[i]));
    return worst;
}

// Each full-strength chain must bake into a table, and a table lookup on encoded values must land
// within one 8-bit level of evaluating the chain exactly.
TEST(BakedGrade, TableStaysWithinOneLevelOfTheExactChain) {
    const std::vector<Rgb> ramp = encodedRamp();
    for (const auto& [id, chain] : fullStrengthChains()) {
        const BakedGrade baked(chain);
        ASSERT_TRUE(baked.usesTable()) << id;
        // The exact evaluation takes and returns linear light, so the ramp is decoded on the way
        // in and the result encoded on the way out.
        const PreparedChain exact(chain);
        // Values below black are compared as black: only a vignette follows
        // the table, and darkening cannot bring them back. Values above white
        // count in full, since a vignette can.
        const auto seen = [](float encoded) { return std::max(encoded, 0.0f); };
        float worst = 0;
        for (const Rgb& e : ramp) {
            const Rgb want = exact.evaluateColour({srgbDecode(e.r), srgbDecode(e.g), srgbDecode(e.b)});
            const Rgb got = baked.lookup(e);
            worst = std::max({worst, std::abs(seen(got.r) - seen(srgbEncode(want.r))),
                              std::abs(seen(got.g) - seen(srgbEncode(want.g))),
                              std::abs(seen(got.b) - seen(srgbEncode(want.b)))});
        }
        // The failure message reports the worst error in 8-bit levels.
        EXPECT_LT(worst, 1.0f / 255) << id << ": " << worst * 255 << " levels";
    }
}

// Moody and vintage end in a vignette, which depends on position, so this compares whole frames
// rather than single colours.
TEST(BakedGrade, FramesMatchTheExactPathIncludingTheVignette) {
    const Frame in = patternFrame(64, 36);
    for (const auto& [id, chain] : fullStrengthChains()) {
        const BakedGrade baked(chain);
        Frame fast = in;
        baked.apply(in.bytes.data(), in.stride, fast.bytes.data(), fast.stride, in.width, in.height);
        EXPECT_LE(maxByteDifference(fast, exactlyGraded(chain, in)), 1) << id;
    }
}

TEST(BakedGrade, VignetteWorkedOutOnEncodedValuesMatchesLinearLight) {
    // Every code on R and B, the dark codes on G (where the darkening crosses
    // into the linear part of the sRGB curve), full intensity included.
    Frame in{256, 64, 256 * 4, {}};
    // The stride equals 4 * width, so this frame has no padding. Alpha is held at 200.
    in.bytes.resize(in.stride * in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            std::uint8_t* p = in.at(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(x / 4);
            p[2] = static_cast<std::uint8_t>(255 - x);
            p[3] = 200;
        }
    // For each strength, at most one level of difference is allowed, and fewer than 100 of the
    // 65536 bytes may differ at all.
    for (const double intensity : {0.35, 0.6, 1.0}) {
        const FilterChain chain = {Vignette{intensity, 2}};
        Frame fast = in;
        BakedGrade(chain).apply(in.bytes.data(), in.stride, fast.bytes.data(), fast.stride, in.width, in.height);
        const Frame exact = exactlyGraded(chain, in);
        EXPECT_LE(maxByteDifference(fast, exact), 1) << intensity;
        // Only values sitting on a rounding boundary may differ.
        int differing = 0;
        for (std::size_t i = 0; i < fast.bytes.size(); ++i) differing += fast.bytes[i] != exact.bytes[i];
        EXPECT_LT(differing, 100) << intensity;
    }
}

// Moody ends in a vignette, and golden's colour steps follow it when the two are stacked. A
// per-colour table cannot express that, so the baked grade must not use one and must match the
// joined exact chain byte for byte.
TEST(BakedGrade, VignetteBeforeAColourStepRunsTheExactChain) {
    // Two stacked grades, the lower one with a vignette.
    const std::vector<FilterChain> stack = {chainOf("moody"), chainOf("golden")};
    const BakedGrade baked = BakedGrade::fromStack(stack);
    EXPECT_FALSE(baked.usesTable());
    const Frame in = patternFrame(40, 24);
    Frame out = in;
    baked.apply(in.bytes.data(), in.stride, out.bytes.data(), out.stride, in.width, in.height);
    // Exact equality holds here, not just a one-level tolerance, because the untabled baked grade
    // runs the same chain.
    EXPECT_EQ(out.bytes, exactlyGraded(joinChains(stack), in).bytes);
    // A vignette-free lower grade still bakes.
    EXPECT_TRUE(BakedGrade::fromStack({chainOf("golden"), chainOf("vintage")}).usesTable());
}

// With no steps, apply must copy the pixel bytes unchanged. Grading in place, with source and
// destination the same buffer, must give the same bytes as grading into a copy.
TEST(BakedGrade, EmptyChainCopiesAndGradingInPlaceMatchesACopy) {
    const Frame in = patternFrame(17, 9);
    const BakedGrade none(FilterChain{});
    EXPECT_TRUE(none.isIdentity());
    // Same layout as the input but zeroed, so a skipped pixel would show. Only the pixel bytes are
    // compared, not the padding.
    Frame copy = patternFrame(17, 9);
    std::fill(copy.bytes.begin(), copy.bytes.end(), 0);
    none.apply(in.bytes.data(), in.stride, copy.bytes.data(), copy.stride, in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width * 4; ++x) ASSERT_EQ(copy.bytes[y * copy.stride + x], in.bytes[y * in.stride + x]);

    const BakedGrade vintage(chainOf("vintage"));
    Frame outOfPlace = in, inPlace = in;
    vintage.apply(in.bytes.data(), in.stride, outOfPlace.bytes.data(), outOfPlace.stride, in.width, in.height);
    // The source and destination are the same buffer here.
    vintage.apply(inPlace.bytes.data(), inPlace.stride, inPlace.bytes.data(), inPlace.stride, in.width, in.height);
    EXPECT_EQ(inPlace.bytes, outOfPlace.bytes);
    // Guards against the in-place comparison passing only because vintage left the pixels
    // unchanged.
    EXPECT_NE(inPlace.bytes, in.bytes);
    // Alpha must come through untouched.
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) ASSERT_EQ(inPlace.at(x, y)[3], in.bytes[y * in.stride + 4 * x + 3]);
}

// The pool is passed both when building the table and when applying it. One thread and three
// threads must give identical bytes.
TEST(BakedGrade, ResultDoesNotDependOnTheNumberOfThreads) {
    WorkerPool one(1), three(3);
    const Frame in = patternFrame(50, 31);
    for (const char* id : {"vintage", "vivid", "mono"}) {
        const BakedGrade a(chainOf(id), BakedGrade::kDefaultGridSize, &one);
        const BakedGrade b(chainOf(id), BakedGrade::kDefaultGridSize, &three);
        Frame outA = in, outB = in;
        a.apply(in.bytes.data(), in.stride, outA.bytes.data(), outA.stride, in.width, in.height, &one);
        b.apply(in.bytes.data(), in.stride, outB.bytes.data(), outB.stride, in.width, in.height, &three);
        EXPECT_EQ(outA.bytes, outB.bytes) << id;
    }
}

// The wide run writes into a copy, while the baseline runs in place, so in-place use of the
// baseline loop is covered too. Widths 1, 3 and 37 leave a one-pixel tail after pairs or quads.
TEST(BakedGrade, WideAndBaselineRowLoopsGiveTheSameBytes) {
    // Odd widths leave a tail after the pixel pairs and quads; the textured
    // frame changes the tetrahedron from pixel to pixel. Checked against the
    // exact path too.
    for (const int width : {1, 3, 37}) {
        Frame in = patternFrame(width, 21);
        // A linear congruential sequence. noise >> 29 is 0 to 7, so it flips up to the low three
        // bits of every byte, including alpha and padding.
        std::uint32_t noise = 7;
        for (auto& byte : in.bytes) {
            noise = noise * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(byte ^ (noise >> 29));
        }
        for (const auto& [id, chain] : fullStrengthChains()) {
            const BakedGrade baked(chain);
            Frame wide = in, baseline = in;
            baked.apply(in.bytes.data(), in.stride, wide.bytes.data(), wide.stride, in.width, in.height);
            // The switch is global, so it is turned back on straight after. The checks between use
            // EXPECT, not ASSERT, so a failure cannot skip the reset.
            setWideKernelsEnabled(false);
            baked.apply(baseline.bytes.data(), baseline.stride, baseline.bytes.data(), baseline.stride, in.width,
                        in.height);
            setWideKernelsEnabled(true);
            EXPECT_EQ(wide.bytes, baseline.bytes) << id << ", width " << width;
            // The odd height leaves a middle row without a mirror row.
            EXPECT_LE(maxByteDifference(wide, exactlyGraded(chain, in)), 1) << id << ", width " << width;
        }
    }
}

// A grid size of 1 or 300 must be refused with std::invalid_argument, even for a single warmth
// step.
TEST(BakedGrade, RejectsUnusableGridSizes) {
    EXPECT_THROW(BakedGrade(chainOf("vivid"), 1), std::invalid_argument);
    EXPECT_THROW(BakedGrade(FilterChain{warmth(100, 0)}, 300), std::invalid_argument);
}

// Two threads call parallelFor on the same pool at once, each with 1000 parts writing to its own
// half of hits. Every slot must be hit exactly once.
TEST(WorkerPool, RunsEveryPartOnceFromSeveralCallersAndRethrows) {
    WorkerPool pool(4);
    EXPECT_EQ(pool.threadCount(), 4u);
    std::vector<std::atomic<int>> hits(2000);
    const auto work = [&](int offset) {
        pool.parallelFor(1000, [&](int i) { hits[offset + i].fetch_add(1); });
    };
    std::thread other(work, 1000);
    work(0);
    other.join();
    for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << i;

    std::atomic<int> ran{0};
    // Part 7 throws, yet all 50 parts still run before the exception reaches the caller.
    EXPECT_THROW(pool.parallelFor(50,
                                  [&](int i) {
                                      ran.fetch_add(1);
                                      if (i == 7) throw std::runtime_error("part failed");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 50);
    // Nested use from inside a part does not deadlock.
    std::atomic<int> inner{0};
    // A part that calls parallelFor itself must complete: 8 outer parts × 8 inner parts = 64.
    pool.parallelFor(8, [&](int) { pool.parallelFor(8, [&](int) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 64);
}

TEST(WorkerPool, ByDefaultOneThreadPerCPUThisProcessMayRunOn) {
    // On a thread of its own pinned to one CPU, as `taskset -c 0` would.
    std::thread([] {
        // Runs on a thread of its own so that changing the affinity leaves the test runner's
        // thread alone. The pid 0 refers to the calling thread.
        cpu_set_t original, one;
        ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
        // Finds the lowest-numbered CPU in the thread's current set, to pin to that one alone.
        int first = 0;
        while (!CPU_ISSET(first, &original)) ++first;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        // A default-constructed pool sizes itself from the affinity mask, so the single-CPU mask
        // gives one thread.
        EXPECT_EQ(WorkerPool().threadCount(), 1u);
        // The original mask is restored before the second count, which must match the number of
        // CPUs in that set.
        ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
        EXPECT_EQ(WorkerPool().threadCount(), static_cast<unsigned>(CPU_COUNT(&original)));
    }).join();
}

}  // namespace
}  // namespace brim::filters
