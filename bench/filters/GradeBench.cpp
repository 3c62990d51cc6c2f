// Time to grade one 1080 × 1920 RGBA8 frame. The second argument of each
// case is the number of threads (1 = the calling thread only), e.g.
//   grade_bench --benchmark_filter='Frame/vintage/.*/2$'
// "vintage" is the heaviest built-in grade (white balance, colour controls,
// gamma, tone curve, vignette); "vivid" and "clean" the lightest (colour
// controls and vibrance).
#include "filters/BakedGrade.h"
#include "filters/GradeOperations.h"
#include "filters/WorkerPool.h"
#include "platform/Processors.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brim::filters;

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

ToneCurve curve(double shadows) {
    return ToneCurve{{Vec2{0, 0.06 * shadows}, Vec2{0.25, 0.25 + 0.12 * shadows}, Vec2{0.5, 0.5 + 0.05 * shadows},
                      Vec2{0.75, 0.75}, Vec2{1, 1}}};
}

FilterChain chainNamed(const std::string& name) {
    if (name == "vintage")
        return {TemperatureAndTint{{6500, 0}, {7000, 0}}, ColorControls{0.85, 0.92, 0}, GammaAdjust{1.1}, curve(0.2),
                Vignette{0.35, 2}};
    if (name == "vivid") return {ColorControls{1.35, 1.12, 0}, Vibrance{0.35}};
    return {ColorControls{1.08, 1.05, 0}, Vibrance{0.12}};  // clean
}

// A frame with smooth gradients and some texture, like decoded footage.
const std::vector<std::uint8_t>& frame() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(kWidth) * kHeight * 4);
        std::uint32_t noise = 12345;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                std::uint8_t* p = &b[(static_cast<std::size_t>(y) * kWidth + x) * 4];
                const int n = static_cast<int>(noise >> 28) - 8;
                p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / kWidth + n, 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / kHeight + n, 0, 255));
                p[2] = static_cast<std::uint8_t>(std::clamp((x + y) * 255 / (kWidth + kHeight) - n, 0, 255));
                p[3] = 255;
            }
        return b;
    }();
    return bytes;
}

const char* const kChains[] = {"vintage", "vivid", "clean"};

unsigned threadsOf(const benchmark::State& state) {
    const auto n = static_cast<unsigned>(state.range(1));
    return n == 0 ? brim::platform::availableCPUs() : n;
}

void Frame(benchmark::State& state) {
    WorkerPool pool(threadsOf(state));
    const BakedGrade grade(chainNamed(kChains[state.range(0)]), BakedGrade::kDefaultGridSize, &pool);
    const auto& in = frame();
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        grade.apply(in.data(), kWidth * 4, out.data(), kWidth * 4, kWidth, kHeight, &pool);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(kChains[state.range(0)]) + ", " + std::to_string(pool.threadCount()) + " threads");
}

void Bake(benchmark::State& state) {
    WorkerPool pool(threadsOf(state));
    for (auto _ : state) {
        BakedGrade grade(chainNamed(kChains[state.range(0)]), BakedGrade::kDefaultGridSize, &pool);
        benchmark::DoNotOptimize(&grade);
    }
    state.SetLabel(std::string(kChains[state.range(0)]) + ", " + std::to_string(pool.threadCount()) + " threads");
}

void ExactFrame(benchmark::State& state) {
    WorkerPool pool(threadsOf(state));
    const FilterChain chain = chainNamed(kChains[state.range(0)]);
    const GradeImage image = GradeImage::fromSRGB8(frame().data(), kWidth, kHeight, kWidth * 4);
    for (auto _ : state) {
        GradeImage graded = applyChain(chain, image, &pool);
        benchmark::DoNotOptimize(graded.row(0));
    }
    state.SetLabel(std::string(kChains[state.range(0)]) + ", " + std::to_string(pool.threadCount()) + " threads");
}

// Best of the repetitions: on a shared machine the other figures mostly
// measure the neighbours (--benchmark_repetitions=5).
double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Threads: 1, 2, 8 and 0 (= every CPU this process may run on, so
// `taskset -c 0,1` makes it 2).
BENCHMARK(Frame)
    ->ArgNames({"chain", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, 8, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", best);
BENCHMARK(Bake)
    ->ArgNames({"chain", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", best);
BENCHMARK(ExactFrame)
    ->ArgNames({"chain", "threads"})
    ->ArgsProduct({{0}, {2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", best);

}  // namespace

BENCHMARK_MAIN();
