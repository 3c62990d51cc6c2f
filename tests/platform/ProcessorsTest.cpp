#include "platform/JobRunner.h"
#include "platform/Processors.h"
#include "platform/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <sched.h>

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

}  // namespace
}  // namespace brim::platform
