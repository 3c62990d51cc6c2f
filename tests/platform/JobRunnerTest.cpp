/*
 * Runs JobRunner with a VirtualScheduler as its main thread. Work runs on the runner's workers,
 * while progress reports and completions are posted to the scheduler and run only when the test
 * calls runPending(). waitUntilIdle() lets the workers finish before runPending() delivers what
 * they posted, and Signal lets a job and the test take turns. The tests cover merged progress,
 * cancelling however a job ends, queued jobs and jobs waiting on a Limiter, how workers start,
 * drain, and a destroyed runner.
 */
#include "platform/JobRunner.h"
#include "platform/Processors.h"
#include "platform/VirtualScheduler.h"
#include "support/Sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brim::platform {
namespace {

using brim::testing::Signal;

// Blocks the calling job until its stop is requested.
void waitForStop(const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait returns only once the stop token is requested; the
    // mutex and condition variable are local, as nothing else notifies them.
    never.wait(lock, stop, [] { return false; });
}

TEST(JobRunner, ProgressAndResultsArriveOnlyWhenTheMainThreadRunsItsWork) {
    VirtualScheduler main;
    JobRunner runner(main, "test", 1);
    const auto mainThread = std::this_thread::get_id();
    bool everythingOnMain = true;
    std::vector<std::string> seen;
    Signal reported, finish;

    runner.submit(
        "answer",
        [&](std::stop_token, const ProgressFn& progress) {
            progress(0.25);
            progress(0.5);  // replaces 0.25, whose delivery has not run yet
            reported.set();
            // The job blocks here so the test can see that nothing was delivered before the main
            // thread ran its work.
            EXPECT_TRUE(finish.wait());
            progress(std::nan(""));  // ignored
            progress(7);             // clamped
            return 42;
        },
        [&](JobResult<int> result) {
            everythingOnMain = everythingOnMain && std::this_thread::get_id() == mainThread;
            seen.push_back(result.name() + " " + std::to_string(result.value()));
        },
        {.onProgress = [&](double p) {
            everythingOnMain = everythingOnMain && std::this_thread::get_id() == mainThread;
            seen.push_back("progress " + std::to_string(p).substr(0, 4));
        }});

    ASSERT_TRUE(reported.wait());
    EXPECT_TRUE(seen.empty()) << "nothing runs before the main thread runs its work";
    EXPECT_EQ(main.pendingCount(), 1u) << "reports made in a row wait as one delivery";
    // Running the pending work delivers only the latest value, 0.5; the 0.25 is never shown.
    main.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"progress 0.50"}));

    finish.set();
    // Waits for the worker; the clamped progress and the result are then posted but not yet run,
    // as the next check shows.
    runner.waitUntilIdle();
    EXPECT_EQ(seen.size(), 1u) << "the result waits for the main thread too";
    main.runPending();
    // The NaN report never appears and 7 arrives as 1.00, ahead of the result.
    EXPECT_EQ(seen, (std::vector<std::string>{"progress 0.50", "progress 1.00", "answer 42"}));
    EXPECT_TRUE(everythingOnMain);
}

TEST(JobRunner, CancellingReportsCancelledHoweverTheWorkEnds) {
    enum class End { returns, throwsCancelled, throwsError, finishedBeforeCancel };
    // Each way the work can end must still give a cancelled result: returning a value, throwing
    // through throwIfStopped, throwing another error, or having returned before cancel was called.
    for (End end : {End::returns, End::throwsCancelled, End::throwsError, End::finishedBeforeCancel}) {
        SCOPED_TRACE(static_cast<int>(end));
        VirtualScheduler main;
        JobRunner runner(main, "test", 1);
        Signal started;
        bool sawStop = false;
        std::optional<JobResult<int>> result;
        JobHandle job = runner.submit(
            "cancel me",
            [&](std::stop_token stop, const ProgressFn&) {
                // Returns at once without setting started, so the test waits for idle instead of
                // for the signal.
                if (end == End::finishedBeforeCancel) return 7;
                started.set();
                waitForStop(stop);
                sawStop = stop.stop_requested();
                if (end == End::throwsCancelled) throwIfStopped(stop);
                if (end == End::throwsError) throw std::runtime_error("interrupted read");
                return 1;
            },
            [&](JobResult<int> r) { result = std::move(r); });
        ASSERT_TRUE(job.valid());
        if (end == End::finishedBeforeCancel) {
            runner.waitUntilIdle();  // its result is posted, not yet delivered
        } else {
            ASSERT_TRUE(started.wait());
        }
        // For finishedBeforeCancel the result 7 is already posted but not delivered; cancel still
        // turns it into a cancelled result, as checked below.
        job.cancel();
        runner.waitUntilIdle();
        main.runPending();
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->cancelled());
        // A cancelled result carries no error message even when the work threw runtime_error, and
        // value() throws JobCancelled instead of returning 1 or 7.
        EXPECT_EQ(result->errorMessage(), "");
        EXPECT_THROW(result->value(), JobCancelled);
        // sawStop shows that the stop was requested for every job that was still running.
        EXPECT_TRUE(sawStop || end == End::finishedBeforeCancel);
        job.cancel();  // once it has completed: harmless
        main.runPending();
    }
}

TEST(JobRunner, ACancelledQueuedJobNeverStartsAndIsReportedAtOnce) {
    VirtualScheduler main;
    JobRunner runner(main, "test", 1);
    Signal started, finish;
    std::vector<std::string> seen;
    runner.submit(
        "first",
        [&](std::stop_token, const ProgressFn&) {
            started.set();
            EXPECT_TRUE(finish.wait());
        },
        [&](JobResult<void> r) { seen.push_back(r.succeeded() ? "first done" : "first not done"); });
    // The single worker is busy with "first", so "second" can only sit in the queue.
    ASSERT_TRUE(started.wait());
    bool secondRan = false;
    JobHandle second = runner.submit(
        "second", [&](std::stop_token, const ProgressFn&) { secondRan = true; },
        [&](JobResult<void> r) { seen.push_back(r.cancelled() ? "second cancelled" : "second not cancelled"); });
    // Cancelling a queued job posts its cancelled result at once, without waiting for the worker
    // to reach it.
    second.cancel();
    main.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"second cancelled"})) << "while the first still runs";

    finish.set();
    // Submitted after finish is set, "third" runs after "first" on the one worker, which gives the
    // order checked below.
    runner.submit(
        "third", [](std::stop_token, const ProgressFn&) { return std::string("ok"); },
        [&](JobResult<std::string> r) { seen.push_back("third " + r.value()); });
    runner.waitUntilIdle();
    main.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"second cancelled", "first done", "third ok"}));
    // The cancelled job's work never ran, even after the worker was free.
    EXPECT_FALSE(secondRan);
}

TEST(JobRunner, AnErrorReachesTheCompletionAndGivesItsLimiterSlotBack) {
    VirtualScheduler main;
    // One slot shared by jobs on two workers: the limiter, not the worker count, keeps these jobs
    // one at a time.
    Limiter limiter(1);
    JobRunner runner(main, "test", 2);
    std::vector<std::string> seen;
    // Generic so it takes both JobResult<int> and JobResult<void>; a failed result is recorded
    // with its error message.
    const auto record = [&](auto result) {
        seen.push_back(result.name() + (result.failed() ? ": " + result.errorMessage() : " ok"));
    };
    runner.submit(
        "decode", [](std::stop_token, const ProgressFn&) -> int { throw std::runtime_error("decoder broke"); },
        [&](JobResult<int> r) {
            // value() on a failed result rethrows the job's exception type, here
            // std::runtime_error.
            EXPECT_THROW(r.value(), std::runtime_error);
            record(std::move(r));
        },
        {.limiter = &limiter});
    runner.submit(
        "odd", [](std::stop_token, const ProgressFn&) { throw 5; }, record, {.limiter = &limiter});
    // Runs only once both failed jobs gave the only slot back.
    runner.submit(
        "after", [](std::stop_token, const ProgressFn&) { return 1; }, record, {.limiter = &limiter});
    runner.waitUntilIdle();
    // Both failures gave their slot back, so nothing is held once the runner is idle.
    EXPECT_EQ(limiter.active(), 0);
    main.runPending();
    // A slot goes back before its job's result is posted, so the results may
    // come in any order.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"after ok", "decode: decoder broke", "odd: unknown error"}));
}

TEST(JobRunner, LimitedJobsStartFirstComeFirstServedAndNeverMoreThanTheLimit) {
    VirtualScheduler main;
    Limiter limiter(2);
    JobRunner runner(main, "test", 4);
    // Five jobs, four workers and a limit of two: the limiter, not the workers, holds jobs 2 to 4
    // back.
    constexpr int kJobs = 5;
    std::array<Signal, kJobs> started, finish;
    std::atomic<int> running{0}, mostAtOnce{0};
    int completed = 0;
    for (int i = 0; i < kJobs; ++i) {
        runner.submit(
            "job " + std::to_string(i),
            [&, i](std::stop_token, const ProgressFn&) {
                // Keeps the highest number of jobs running at once; the compare-exchange loop only
                // raises mostAtOnce and retries if another job changed it between the load and the
                // exchange.
                const int now = ++running;
                int most = mostAtOnce.load();
                while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
                }
                started[static_cast<std::size_t>(i)].set();
                EXPECT_TRUE(finish[static_cast<std::size_t>(i)].wait());
                --running;
            },
            [&](JobResult<void> r) { completed += r.succeeded(); }, {.limiter = &limiter});
    }
    const auto startedSet = [&] {
        std::set<int> s;
        for (int i = 0; i < kJobs; ++i)
            if (started[static_cast<std::size_t>(i)].isSet()) s.insert(i);
        return s;
    };
    ASSERT_TRUE(started[0].wait() && started[1].wait());
    // Three jobs wait for a slot: five submitted minus the two granted.
    EXPECT_EQ(limiter.waiting(), 3u);
    EXPECT_EQ(startedSet(), (std::set<int>{0, 1}));
    // Each freed slot goes to the longest waiter.
    for (int next = 2; next < kJobs; ++next) {
        // Finishing job next-2 frees one slot, and job next must be the one to start; for example,
        // finishing job 0 starts job 2, so jobs 0 to 2 have started while 3 and 4 still wait.
        finish[static_cast<std::size_t>(next - 2)].set();
        ASSERT_TRUE(started[static_cast<std::size_t>(next)].wait());
        std::set<int> expected;
        for (int i = 0; i <= next; ++i) expected.insert(i);
        EXPECT_EQ(startedSet(), expected);
    }
    for (auto& f : finish) f.set();
    runner.waitUntilIdle();
    main.runPending();
    EXPECT_EQ(completed, kJobs);
    // No more than two jobs ever ran together, and two did.
    EXPECT_EQ(mostAtOnce.load(), 2);
    EXPECT_EQ(limiter.active(), 0);
    EXPECT_LE(runner.workersStarted(), 4u);
}

TEST(JobRunner, WorkersStartAsJobsArriveUpToTheirNumber) {
    VirtualScheduler main;
    // Workers start only as jobs arrive: none before the first submit.
    JobRunner runner(main, "test", 2);
    EXPECT_EQ(runner.workersStarted(), 0u);
    Signal finish;
    std::atomic<int> ran{0};
    for (int i = 0; i < 5; ++i)
        runner.submit(
            "wait",
            [&](std::stop_token, const ProgressFn&) {
                EXPECT_TRUE(finish.wait());
                ++ran;
            },
            [](JobResult<void>) {});
    // Five jobs but only two workers; the other three jobs wait in the queue for them.
    EXPECT_EQ(runner.workersStarted(), 2u);
    finish.set();
    runner.waitUntilIdle();
    EXPECT_EQ(ran.load(), 5);
    EXPECT_EQ(runner.workersStarted(), 2u);
    // Without a worker count, the limit is the number availableCPUs() reports.
    EXPECT_EQ(JobRunner(main, "default").workerLimit(), availableCPUs());
}

TEST(JobRunner, DrainCancelsEveryJobJoinsAndDeliversNothingAfterwards) {
    VirtualScheduler main;
    Limiter limiter(1);
    JobRunner runner(main, "test", 1);
    Signal started;
    std::atomic<bool> runningJobEnded{false};
    bool laterJobRan = false;
    int deliveries = 0;
    auto captured = std::make_shared<int>(0);  // held by the completions

    // Running, with its slot and a progress delivery waiting on the main thread.
    runner.submit(
        "running",
        [&](std::stop_token stop, const ProgressFn& progress) {
            progress(0.3);
            started.set();
            waitForStop(stop);
            runningJobEnded = true;
        },
        [&, captured](JobResult<void>) { ++deliveries; },
        {.onProgress = [&](double) { ++deliveries; }, .limiter = &limiter});
    ASSERT_TRUE(started.wait());
    // Queued behind it (one worker), and waiting for the only slot.
    runner.submit(
        "queued", [&](std::stop_token, const ProgressFn&) { laterJobRan = true; },
        [&, captured](JobResult<void>) { ++deliveries; });
    runner.submit(
        "waiting", [&](std::stop_token, const ProgressFn&) { laterJobRan = true; },
        [&, captured](JobResult<void>) { ++deliveries; }, {.limiter = &limiter});
    EXPECT_EQ(limiter.waiting(), 1u);
    // The one pending delivery is the 0.3 progress posted by the running job.
    EXPECT_EQ(main.pendingCount(), 1u);

    // drain requests a stop on every job, takes the queued and limiter-waiting jobs out and drops
    // their completions, and waits for the running job to return.
    runner.drain();
    EXPECT_TRUE(runningJobEnded) << "drain waits for the running job";
    EXPECT_TRUE(runner.isDrained());
    EXPECT_EQ(limiter.active(), 0);
    EXPECT_EQ(limiter.waiting(), 0u) << "the waiting job left the line";
    EXPECT_EQ(captured.use_count(), 1) << "what the dropped completions held is let go";

    JobHandle late = runner.submit(
        "late", [&](std::stop_token, const ProgressFn&) { laterJobRan = true; },
        [&](JobResult<void>) { ++deliveries; });
    // After drain, submit takes no new work: the handle is invalid, and cancelling it does
    // nothing.
    EXPECT_FALSE(late.valid());
    late.cancel();
    runner.waitUntilIdle();
    main.runPending();
    EXPECT_EQ(deliveries, 0) << "neither the posted progress nor any completion";
    EXPECT_FALSE(laterJobRan);
    runner.drain();  // again: nothing left to do
}

TEST(JobRunner, WorkPostedByADestroyedRunnerDoesNothing) {
    VirtualScheduler main;
    int deliveries = 0;
    {
        JobRunner runner(main, "test", 1);
        runner.submit(
            "done", [](std::stop_token, const ProgressFn& progress) { progress(1); },
            [&](JobResult<void>) { ++deliveries; }, {.onProgress = [&](double) { ++deliveries; }});
        runner.waitUntilIdle();
        // One progress report and one result are posted, neither delivered yet.
        EXPECT_EQ(main.pendingCount(), 2u);
    }
    // The runner is gone; what it posted runs but must call none of its handlers, so deliveries
    // stays 0.
    main.runPending();
    EXPECT_EQ(deliveries, 0);
}

}  // namespace
}  // namespace brim::platform
