#include "platform/Limiter.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace brim::platform {
namespace {

TEST(Limiter, GrantsInOrderAndNeverMoreThanTheLimit) {
    Limiter limiter(2);
    std::vector<Limiter::Slot> held(5);
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        limiter.acquire([&, i](Limiter::Slot slot) {
            order.push_back(i);
            held[static_cast<std::size_t>(i)] = std::move(slot);
        });
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(limiter.active(), 2);
    EXPECT_EQ(limiter.waiting(), 3u);

    held[0].release();  // straight to the longest waiter
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(limiter.active(), 2);
    held[0].release();  // already given back: nothing
    EXPECT_EQ(order.size(), 3u);

    Limiter::Slot moved = std::move(held[1]);  // moving hands nothing back
    EXPECT_FALSE(held[1]);
    EXPECT_EQ(order.size(), 3u);
    moved = {};  // assigning over a slot gives it back
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));

    held.clear();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(limiter.active(), 0);
    EXPECT_EQ(limiter.waiting(), 0u);

    EXPECT_EQ(Limiter(0).limit(), 1);
}

TEST(Limiter, ASlotGoesBackOnEveryWayOut) {
    Limiter limiter(1);
    // Granted at once, the continuation throws: the error comes out of
    // acquire() and the slot is back.
    EXPECT_THROW(limiter.acquire([](Limiter::Slot) { throw std::runtime_error("no start"); }), std::runtime_error);
    EXPECT_EQ(limiter.active(), 0);

    // Granted later, on the thread that freed the slot: logged, and the slot
    // passes on to the next waiter.
    Limiter::Slot first;
    limiter.acquire([&](Limiter::Slot s) { first = std::move(s); });
    limiter.acquire([](Limiter::Slot) { throw std::runtime_error("queue full"); });
    bool lastGranted = false;
    limiter.acquire([&](Limiter::Slot) { lastGranted = true; });
    {
        LogCapture log;
        first.release();
        EXPECT_TRUE(log.contains("could not start: queue full"));
    }
    EXPECT_TRUE(lastGranted);
    EXPECT_EQ(limiter.active(), 0);

    // A withdrawn request is never granted and holds nothing.
    limiter.acquire([&](Limiter::Slot s) { first = std::move(s); });
    bool withdrawnRan = false;
    const Limiter::Ticket ticket = limiter.acquire([&](Limiter::Slot) { withdrawnRan = true; });
    EXPECT_NE(ticket, 0u);
    EXPECT_TRUE(limiter.withdraw(ticket));
    EXPECT_FALSE(limiter.withdraw(ticket));
    EXPECT_FALSE(limiter.withdraw(0));
    first.release();
    EXPECT_FALSE(withdrawnRan);
    EXPECT_EQ(limiter.active(), 0);

    // A slot may outlive its limiter.
    auto shortLived = std::make_unique<Limiter>(1);
    Limiter::Slot survivor;
    shortLived->acquire([&](Limiter::Slot s) { survivor = std::move(s); });
    shortLived.reset();
    survivor.release();
}

TEST(Limiter, LongChainsOfHandOversDoNotNest) {
    // Each waiter drops its slot as soon as it gets it, so one release hands
    // the slot down the whole line. Nested, that would be a stack as deep as
    // the line; it must stay flat.
    Limiter limiter(1);
    Limiter::Slot first;
    limiter.acquire([&](Limiter::Slot s) { first = std::move(s); });
    constexpr int kWaiters = 100000;
    int granted = 0;
    std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
    for (int i = 0; i < kWaiters; ++i)
        limiter.acquire([&](Limiter::Slot) {
            int local = 0;
            const auto at = reinterpret_cast<std::uintptr_t>(&local);
            lowest = std::min(lowest, at);
            highest = std::max(highest, at);
            ++granted;
        });
    first.release();
    EXPECT_EQ(granted, kWaiters);
    EXPECT_LT(highest - lowest, 4096u);
    EXPECT_EQ(limiter.active(), 0);
}

}  // namespace
}  // namespace brim::platform
