/*
 * Tests the jobs that extract waveform peaks on worker threads, at most two at once through a
 * limiter, and post each result to a main-thread scheduler that the test runs by hand. JobsHarness
 * swaps in an extractor that blocks on a gate per file path until the test opens it, then returns
 * peaks, nothing, an error or a cancellation, or waits for the stop token. Once the jobs are
 * installed, the editor's ensureWaveform requests go through them: a request sits in
 * waveformsInFlight until its posted result runs, and only non-empty peaks land in waveformCache.
 * The tests cover duplicate requests, waiting for a slot, failed and empty results, draining, and
 * one real extraction.
 */
#include <algorithm>
#include "editor/EditorViewModel.h"
#include "editor/WaveformJobs.h"
#include "media/testing/Fixtures.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "support/Sync.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

namespace brim::editor {
namespace {

namespace fs = std::filesystem;
using brim::testing::Signal;
using models::Url;

// Extractions that start on workers and end when the test says so. The main
// thread is a virtual scheduler the test runs by hand.
struct JobsHarness {
    // peaks returns 400 values of 0.5; nothing returns no envelope; error and cancelled throw;
    // untilStopped blocks until its stop token is requested.
    enum class Outcome { peaks, nothing, error, cancelled, untilStopped };
    // started is set when the extractor enters, finish is opened by the test, and stopped is set
    // once an untilStopped job has seen its stop.
    struct Gate {
        Signal started, finish, stopped;
        Outcome outcome = Outcome::peaks;
    };

    testing::WatchedScheduler main;
    platform::InMemorySettings settings;
    // Two slots, so a third request waits until one of the running extractions ends.
    platform::Limiter limiter{2};
    // Workers only look gates up and never insert into the map, so every path a test uses gets its
    // gate in the constructor before any job starts.
    std::map<std::string, Gate> gates;  // filled before the jobs start
    std::mutex mutex;
    // Records the order in which extractions started, guarded by the mutex because workers append
    // to it.
    std::vector<std::string> extracted;
    std::unique_ptr<WaveformJobs> jobs = std::make_unique<WaveformJobs>(
        main, limiter, [this](const fs::path& p, std::stop_token stop) -> std::optional<media::Waveform::Envelope> {
            {
                std::lock_guard lock(mutex);
                extracted.push_back(p.string());
            }
            Gate& gate = gates.at(p.string());
            gate.started.set();
            if (gate.outcome == Outcome::untilStopped) {
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock lock(m);
                // The predicate is never true, so the wait ends only when stop is requested on the
                // job's token.
                cv.wait(lock, stop, [] { return false; });
                gate.stopped.set();
                return std::nullopt;
            }
            EXPECT_TRUE(gate.finish.wait());
            switch (gate.outcome) {
            case Outcome::nothing: return std::nullopt;
            case Outcome::error: throw std::runtime_error("decoder broke");
            case Outcome::cancelled: throw platform::JobCancelled();
            // peaks, and any outcome not listed above, return 400 samples of 0.5.
            default: return media::Waveform::Envelope(400, 0.5f);
            }
        });
    EditorViewModel editor{EditorEnvironment{main, settings}};

    explicit JobsHarness(std::map<std::string, Outcome> outcomes) {
        for (const auto& [path, outcome] : outcomes) gates[path].outcome = outcome;
        // From here on, the editor's ensureWaveform requests go to these jobs.
        editor.installWaveformSource(jobs.get());
    }
    Gate& gate(const std::string& path) { return gates.at(path); }
    // Waits until `count` results in all are posted, then runs them.
    void deliver(std::size_t count) {
        // The count is the scheduler's running total of posts, not new ones, so later calls pass
        // totals such as 3 and 4.
        ASSERT_TRUE(main.waitForPosts(count));
        main.runPending();
    }
};

TEST(WaveformJobs, OneExtractionPerFileTwoAtOnceResultsOnTheMainThread) {
    using O = JobsHarness::Outcome;
    JobsHarness h({{"/a", O::peaks}, {"/b", O::nothing}, {"/c", O::peaks}});
    const Url a = Url::fromFilePath("/a"), b = Url::fromFilePath("/b"), c = Url::fromFilePath("/c");
    int announced = 0;
    auto subscription = h.editor.objectWillChange.connect([&] { ++announced; });

    h.editor.ensureWaveform(a);
    // The second request for "a" comes while the first is in flight, so it starts no second
    // extraction.
    h.editor.ensureWaveform(a);  // already in flight
    h.editor.ensureWaveform(b);
    h.editor.ensureWaveform(c);  // waits for a slot
    ASSERT_TRUE(h.gate("/a").started.wait() && h.gate("/b").started.wait());
    EXPECT_EQ(h.limiter.active(), 2);
    EXPECT_EQ(h.limiter.waiting(), 1u);
    EXPECT_FALSE(h.gate("/c").started.isSet());
    EXPECT_TRUE(h.editor.waveformsInFlight.contains(c));

    // Ending "a" frees a slot, and the waiting "c" takes it.
    h.gate("/a").finish.set();  // its slot passes to "c"
    ASSERT_TRUE(h.gate("/c").started.wait());
    ASSERT_TRUE(h.main.waitForPosts(1));
    // The result has been posted but not run, so the cache must not have it yet.
    EXPECT_FALSE(h.editor.waveformCache.contains(a)) << "not before the main thread runs the result";
    h.main.runPending();
    ASSERT_TRUE(h.editor.waveformCache.contains(a));
    EXPECT_EQ(h.editor.waveformCache.at(a)->size(), 400u);
    EXPECT_FALSE(h.editor.waveformsInFlight.contains(a));
    // One change announcement per result applied; the empty result for "b" announces nothing, so
    // three results end at 2.
    EXPECT_EQ(announced, 1);

    h.gate("/b").finish.set();  // nothing comes back
    h.gate("/c").finish.set();
    h.deliver(3);
    EXPECT_FALSE(h.editor.waveformCache.contains(b));
    EXPECT_FALSE(h.editor.waveformsInFlight.contains(b));
    EXPECT_TRUE(h.editor.waveformCache.contains(c));
    EXPECT_TRUE(h.editor.waveformsInFlight.empty());
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(h.limiter.active(), 0);

    h.editor.ensureWaveform(a);  // cached: no work
    // A cached URL posts nothing, so the total stays at 3.
    EXPECT_EQ(h.main.posts(), 3u);
    // "a" and "b" start together, in either order; "c" only after a slot frees.
    auto extracted = h.extracted;
    ASSERT_EQ(extracted.size(), 3u);
    EXPECT_EQ(extracted.back(), "/c");
    std::sort(extracted.begin(), extracted.end());
    EXPECT_EQ(extracted, (std::vector<std::string>{"/a", "/b", "/c"}));
}

TEST(WaveformJobs, AFailedOrCancelledExtractionStillEndsTheRequest) {
    using O = JobsHarness::Outcome;
    JobsHarness h({{"/error", O::error}, {"/cancelled", O::cancelled}});
    const Url error = Url::fromFilePath("/error"), cancelled = Url::fromFilePath("/cancelled");
    // The remote URL has no gate, so it never reaches the extractor, yet its request still ends in
    // one of the three posts.
    const Url remote = *Url::parse("https://example.invalid/clip.mov");
    platform::LogCapture log;
    for (const Url& url : {error, cancelled, remote}) h.editor.ensureWaveform(url);
    h.gate("/error").finish.set();
    h.gate("/cancelled").finish.set();
    h.deliver(3);
    EXPECT_TRUE(h.editor.waveformsInFlight.empty()) << "every request ended";
    EXPECT_TRUE(h.editor.waveformCache.empty()) << "empty peaks are not cached";
    EXPECT_EQ(h.limiter.active(), 0);
    EXPECT_TRUE(log.contains("waveform of file:///error failed: decoder broke"));
    // Only the decoder error is logged; the cancellation and the remote URL add no lines.
    EXPECT_EQ(log.lines().size(), 1u);

    // Nothing was remembered: asking again tries again.
    h.editor.ensureWaveform(error);
    EXPECT_TRUE(h.editor.waveformsInFlight.contains(error));
    // The retry is the fourth post in all.
    h.deliver(4);
    EXPECT_FALSE(h.editor.waveformsInFlight.contains(error));
}

TEST(WaveformJobs, DrainStopsRunningExtractionsAndDeliversNothing) {
    using O = JobsHarness::Outcome;
    JobsHarness h({{"/a", O::untilStopped}, {"/b", O::untilStopped}, {"/c", O::peaks}});
    for (const char* path : {"/a", "/b", "/c"}) h.editor.ensureWaveform(Url::fromFilePath(path));
    ASSERT_TRUE(h.gate("/a").started.wait() && h.gate("/b").started.wait());

    // Draining requests stop on both running jobs and drops the one waiting for a slot.
    h.jobs->drain();
    EXPECT_TRUE(h.gate("/a").stopped.isSet() && h.gate("/b").stopped.isSet()) << "the running ones saw the stop";
    EXPECT_FALSE(h.gate("/c").started.isSet()) << "the waiting one never started";
    EXPECT_EQ(h.limiter.active(), 0);
    EXPECT_EQ(h.limiter.waiting(), 0u);

    // After a drain, new requests are dropped and post nothing.
    h.editor.ensureWaveform(Url::fromFilePath("/d"));  // dropped
    h.main.runPending();
    EXPECT_EQ(h.main.posts(), 0u);
    EXPECT_TRUE(h.editor.waveformCache.empty());
    h.jobs.reset();  // destroying drained jobs is quiet
}

TEST(WaveformJobs, RealExtractionOnAWorker) {
    brim::testing::TempDir dir;
    const fs::path file =
        media::testing::writeTone(dir / "tone.wav", media::testing::Tone{0, 1.0, 1000, 0.5}, 8000, 1);
    testing::WatchedScheduler main;
    std::vector<float> peaks;
    {
        WaveformJobs jobs(main);  // the process-wide limiter and the real extraction
        jobs.extract(Url::fromFilePath(file), [&](std::vector<float> p) { peaks = std::move(p); });
        ASSERT_TRUE(main.waitForPosts(1));
        // The callback runs only when the main thread runs the post, so the peaks are still empty
        // here.
        EXPECT_TRUE(peaks.empty()) << "delivered on the main thread only";
        main.runPending();
    }
    ASSERT_EQ(peaks.size(), 400u);
    // Sample 200 is the middle of the 400 peaks, and it must be close to 0.5.
    EXPECT_NEAR(peaks[200], 0.5, 0.01);
    // Once the jobs are destroyed, the shared limiter has no extraction running.
    EXPECT_EQ(media::waveformLimiter().active(), 0);
}

}  // namespace
}  // namespace brim::editor
