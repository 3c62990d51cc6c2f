/*
 * Tests Published, a value that on each set or mutate fires its owner's WillChange signal, then
 * its own subscribers with the new value, then an optional observer with the previous value. It
 * also tests Signal and Subscription: a Subscription disconnects when destroyed or reset, may
 * outlive the signal it came from, and may be reset from inside a callback while the signal is
 * notifying.
 */
#include <gtest/gtest.h>

#include <vector>

#include "editor/Published.h"

namespace brim::editor {
namespace {

// The owner's callback reads get() and sees 1 before the first set, so the owner fires before the
// value is stored; setting 2 a second time still fires both, with no equality check.
TEST(Published, EveryAssignmentNotifiesOwnerFirstThenSubscribersEvenWhenUnchanged) {
    WillChange willChange;
    Published<int> value{&willChange, 1};
    std::vector<std::string> events;
    auto a = willChange.connect([&] { events.push_back("will:" + std::to_string(value.get())); });
    auto b = value.subscribe([&](const int& v) { events.push_back("did:" + std::to_string(v)); });

    value.set(2);
    value.set(2);
    EXPECT_EQ(events, (std::vector<std::string>{"will:1", "did:2", "will:2", "did:2"}));
}

TEST(Published, MutateEditsInPlaceWithOneNotification) {
    WillChange willChange;
    Published<std::vector<int>> list{&willChange};
    int owner = 0, own = 0;
    auto a = willChange.connect([&] { ++owner; });
    auto b = list.subscribe([&](const std::vector<int>&) { ++own; });
    // The lambda gets the stored vector by reference; its two push_backs together cause one owner
    // call and one subscriber call, not one per edit.
    list.mutate([](std::vector<int>& v) {
        v.push_back(1);
        v.push_back(2);
    });
    EXPECT_EQ(list.get(), (std::vector<int>{1, 2}));
    EXPECT_EQ(owner, 1);
    EXPECT_EQ(own, 1);
}

TEST(Published, ObserverSeesThePreviousValueAfterSubscribers) {
    // A null owner is accepted here; only subscribers and the observer are notified.
    Published<bool> flag{nullptr, false};
    std::vector<std::string> events;
    auto s = flag.subscribe([&](const bool& v) { events.push_back(v ? "did:true" : "did:false"); });
    flag.setObserver([&](const bool& previous) { events.push_back(previous ? "was:true" : "was:false"); });
    flag.set(true);
    flag.mutate([](bool& v) { v = false; });
    // Each change yields the subscriber's new value first and then the observer's previous value:
    // true after false, then false after true.
    EXPECT_EQ(events, (std::vector<std::string>{"did:true", "was:false", "did:false", "was:true"}));
}

TEST(Subscription, DisconnectsOnDestructionAndMayOutliveTheSignal) {
    int calls = 0;
    Subscription kept;
    {
        Signal<> signal;
        {
            auto temporary = signal.connect([&] { ++calls; });
            // The first notify reaches the temporary subscription; once it leaves scope, the
            // second notify reaches nothing and the count drops to 0.
            signal.notify();
        }
        signal.notify();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(signal.connectionCount(), 0u);
        kept = signal.connect([&] { ++calls; });
    }
    // The signal was destroyed at the end of the block, so reset has nothing to disconnect.
    kept.reset();  // the signal is gone: nothing to do, no crash
    EXPECT_FALSE(kept.isConnected());
}

TEST(Signal, CallbacksMayDisconnectThemselvesAndOthersWhileNotified) {
    Signal<> signal;
    int first = 0, second = 0;
    Subscription a, b;
    a = signal.connect([&] {
        ++first;
        // Resetting b inside a's callback stops b from running in this same notify pass, and a's
        // own reset means the second notify calls no one.
        a.reset();
        b.reset();
    });
    b = signal.connect([&] { ++second; });
    signal.notify();
    signal.notify();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);  // disconnected before its turn came
}

}  // namespace
}  // namespace brim::editor
