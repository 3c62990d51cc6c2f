/*
 * Tests VirtualScheduler, a clock that moves only when advance() is called and then runs the work
 * that has come due, and Debouncer, which runs only the last work triggered once its delay passes
 * without another trigger.
 */
#include "platform/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brim::platform::Debouncer;
using brim::platform::VirtualScheduler;

TEST(VirtualScheduler, RunsDueWorkInTimeOrderWithTiesInSchedulingOrder) {
    VirtualScheduler clock(0);
    std::vector<std::string> order;
    clock.after(0.3, [&] { order.push_back("c@0.3"); });
    clock.after(0.1, [&] { order.push_back("a@0.1"); });
    clock.after(0.1, [&] { order.push_back("b@0.1"); });
    // Posted work is due now, so it runs first at the next advance, ahead of the work due at 0.1.
    clock.post([&] { order.push_back("posted"); });
    // Advancing to 0.2 runs both tasks due at 0.1, in the order they were scheduled, but not the
    // one due at 0.3.
    clock.advance(0.2);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "a@0.1", "b@0.1"}));
    EXPECT_DOUBLE_EQ(clock.now(), 0.2);
    clock.advance(1);
    EXPECT_EQ(order.back(), "c@0.3");
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(VirtualScheduler, WorkSeesItsOwnDueTimeAndMayScheduleMore) {
    VirtualScheduler clock(10);
    std::vector<double> seen;
    clock.after(0.5, [&] {
        // During the work, now() is its due time, 10.5, not the end of the advance, 11.0; the task
        // it adds is due at 10.75, still inside the advance, so it runs too.
        seen.push_back(clock.now());
        clock.after(0.25, [&] { seen.push_back(clock.now()); });
    });
    clock.advance(1.0);
    EXPECT_EQ(seen, (std::vector<double>{10.5, 10.75}));
    EXPECT_DOUBLE_EQ(clock.now(), 11.0);
}

TEST(VirtualScheduler, CancelBeforeFiringPreventsWorkAndCancelAfterIsHarmless) {
    VirtualScheduler clock(0);
    int ran = 0;
    auto task = clock.after(0.1, [&] { ++ran; });
    EXPECT_TRUE(task.isActive());
    task.cancel();
    EXPECT_FALSE(task.isActive());
    clock.advance(1);
    EXPECT_EQ(ran, 0);

    auto fired = clock.after(0.1, [&] { ++ran; });
    clock.advance(1);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(fired.isActive());
    fired.cancel();
    fired.cancel();
    clock.advance(1);
    EXPECT_EQ(ran, 1);
}

TEST(Debouncer, EachTriggerRestartsTheDelaySoWorkRunsOnceAfterTheLast) {
    VirtualScheduler clock(0);
    Debouncer debounce(clock, 0.12);
    std::vector<int> runs;
    debounce.trigger([&] { runs.push_back(1); });
    clock.advance(0.1);
    debounce.trigger([&] { runs.push_back(2); });
    clock.advance(0.1);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(debounce.isPending());
    // Triggered at 0 and again at 0.1, the work is due at 0.22; nothing ran by 0.2, and advancing
    // to 0.23 runs only the second closure.
    clock.advance(0.03);
    EXPECT_EQ(runs, std::vector<int>{2});
    EXPECT_FALSE(debounce.isPending());

    debounce.trigger([&] { runs.push_back(3); });
    // cancel() drops the pending work, so the third closure never runs.
    debounce.cancel();
    clock.advance(1);
    EXPECT_EQ(runs, std::vector<int>{2});
}

TEST(Debouncer, DestroyingItCancelsPendingWork) {
    VirtualScheduler clock(0);
    int ran = 0;
    {
        Debouncer debounce(clock, 0.6);
        debounce.trigger([&] { ++ran; });
    }
    clock.advance(1);
    EXPECT_EQ(ran, 0);
}
