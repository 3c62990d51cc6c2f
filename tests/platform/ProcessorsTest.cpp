#include "platform/JobRunner.h"
#include "platform/Processors.h"
#include "platform/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <vector>

namespace brim::platform {
namespace {

// Runs `check` on a thread of its own whose affinity is `cpus`, so the test's
// own threads keep theirs whatever happens.
void withAffinity(const std::vector<int>& cpus, void (*check)(unsigned expected)) {
    std::thread([&] {
        cpu_set_t original;
        CPU_ZERO(&original);
        ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
        cpu_set_t only;
        CPU_ZERO(&only);
        for (int cpu : cpus) CPU_SET(cpu, &only);
        ASSERT_EQ(sched_setaffinity(0, sizeof only, &only), 0);
        check(static_cast<unsigned>(cpus.size()));
        ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
        EXPECT_EQ(availableCPUs(), static_cast<unsigned>(CPU_COUNT(&original)));
    }).join();
}

TEST(AvailableCPUs, FollowsTheAffinityMask) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine)) allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(availableCPUs(), allowed.size());

    const auto check = [](unsigned expected) {
        EXPECT_EQ(availableCPUs(), expected);
        VirtualScheduler main;
        EXPECT_EQ(JobRunner(main, "sized").workerLimit(), expected) << "a runner's default size follows it";
    };
    withAffinity({allowed.front()}, check);
    if (allowed.size() >= 2) withAffinity({allowed[0], allowed[1]}, check);
}

// Starts threads that lowered their priority (one computing, one waiting)
// and one that did not, ends the lowered ones, and ends the process with 3
// when exactly those are gone (4 otherwise).
[[noreturn]] void endTheLoweredThreadsOfThisProcess() {
    std::atomic<pid_t> computing{0};
    std::atomic<pid_t> waiting{0};
    std::atomic<pid_t> plain{0};
    auto id = [] { return static_cast<pid_t>(::syscall(SYS_gettid)); };
    auto waitForever = [] {
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        never.wait(lock, [] { return false; });
    };
    std::thread([&] {
        lowerThreadPriority();
        computing = id();
        std::atomic<unsigned long> spin{0};
        for (;;) spin.fetch_add(1, std::memory_order_relaxed);
    }).detach();
    std::thread([&] {
        lowerThreadPriority();
        waiting = id();
        waitForever();
    }).detach();
    std::thread([&] {
        plain = id();
        waitForever();
    }).detach();
    while (computing == 0 || waiting == 0 || plain == 0) std::this_thread::yield();
    endLoweredThreads();
    auto exists = [](pid_t t) { return std::filesystem::exists("/proc/self/task/" + std::to_string(t)); };
    const bool right = !exists(computing) && !exists(waiting) && exists(plain);
    std::fputs(right ? "the lowered threads went" : "a lowered thread is left", stderr);
    endProcess(right ? 3 : 4);
}

// The lowered threads are gone before the process ends, wherever they were,
// without being waited for; the others are left alone. In a process of its
// own, which the check ends.
TEST(EndProcess, TheLoweredThreadsGoFirstWhereverTheyAre) {
    EXPECT_EXIT(endTheLoweredThreadsOfThisProcess(), ::testing::ExitedWithCode(3), "the lowered threads went");
}

}  // namespace
}  // namespace brim::platform
