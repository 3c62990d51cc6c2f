#include "editor/EditorViewModel.h"
#include "editor/WaveformJobs.h"
#include "media/testing/Fixtures.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace brim::editor {
namespace {

namespace fs = std::filesystem;
using models::Url;

// Jobs run when the test says so; the main thread is a virtual scheduler.
struct JobsHarness {
    platform::VirtualScheduler main;
    platform::InMemorySettings settings;
    media::WaveformLimiter limiter{2};
    std::vector<std::function<void()>> ready;  // jobs handed to a worker, not yet run
    std::vector<std::string> extracted;
    std::map<std::string, std::optional<media::Waveform::Envelope>> results;
    WaveformJobs jobs{main, limiter,
                      [this](const fs::path& p) {
                          extracted.push_back(p.string());
                          return results[p.string()];
                      },
                      [this](std::function<void()> work) { ready.push_back(std::move(work)); }};
    EditorViewModel editor{EditorEnvironment{main, settings}};

    JobsHarness() { editor.installWaveformSource(&jobs); }
    void runJob(std::size_t index) {
        auto work = std::move(ready[index]);
        ready.erase(ready.begin() + static_cast<long>(index));
        work();
    }
};

TEST(WaveformJobs, OneExtractionPerFileAtMostTwoAtOnceResultsOnTheMainThread) {
    JobsHarness h;
    const Url a = Url::fromFilePath("/a"), b = Url::fromFilePath("/b"), c = Url::fromFilePath("/c");
    h.results["/a"] = media::Waveform::Envelope(400, 0.5f);
    h.results["/b"] = std::nullopt;  // no usable sound
    h.results["/c"] = media::Waveform::Envelope(400, 0.25f);
    int announced = 0;
    auto subscription = h.editor.objectWillChange.connect([&] { ++announced; });

    h.editor.ensureWaveform(a);
    h.editor.ensureWaveform(a);  // already in flight
    h.editor.ensureWaveform(b);
    h.editor.ensureWaveform(c);  // waits for a slot
    EXPECT_EQ(h.ready.size(), 2u);
    EXPECT_TRUE(h.editor.waveformsInFlight.contains(c));

    h.runJob(0);  // "a": its slot passes to "c" before the result is stored
    EXPECT_EQ(h.ready.size(), 2u);
    EXPECT_FALSE(h.editor.waveformCache.contains(a)) << "not before the hop to the main thread";
    h.main.runPending();
    ASSERT_TRUE(h.editor.waveformCache.contains(a));
    EXPECT_EQ(h.editor.waveformCache.at(a)->size(), 400u);
    EXPECT_FALSE(h.editor.waveformsInFlight.contains(a));
    EXPECT_EQ(announced, 1);

    h.runJob(0);  // "b": nothing comes back
    h.runJob(0);  // "c"
    h.main.runPending();
    EXPECT_FALSE(h.editor.waveformCache.contains(b));
    EXPECT_FALSE(h.editor.waveformsInFlight.contains(b));
    EXPECT_TRUE(h.editor.waveformCache.contains(c));
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(h.limiter.active(), 0);

    h.editor.ensureWaveform(a);  // cached: no work
    EXPECT_TRUE(h.ready.empty());
    h.editor.ensureWaveform(b);  // not remembered: tried again
    EXPECT_EQ(h.ready.size(), 1u);
    EXPECT_EQ(h.extracted, (std::vector<std::string>{"/a", "/b", "/c"}));
}

TEST(WaveformJobs, RealExtractionWithAWorkerThread) {
    brim::testing::TempDir dir;
    const fs::path file =
        media::testing::writeTone(dir / "tone.wav", media::testing::Tone{0, 1.0, 1000, 0.5}, 8000, 1);
    platform::VirtualScheduler main;
    media::WaveformLimiter limiter(2);
    std::vector<std::thread> threads;
    std::vector<float> peaks;
    {
        WaveformJobs jobs(main, limiter, media::Waveform::extract,
                          [&](std::function<void()> work) { threads.emplace_back(std::move(work)); });
        jobs.extract(Url::fromFilePath(file), [&](std::vector<float> p) { peaks = std::move(p); });
        for (auto& t : threads) t.join();
        EXPECT_TRUE(peaks.empty()) << "delivered on the main thread only";
        main.runPending();
    }
    ASSERT_EQ(peaks.size(), 400u);
    EXPECT_NEAR(peaks[200], 0.5, 0.01);
    EXPECT_EQ(limiter.active(), 0);
}

}  // namespace
}  // namespace brim::editor
