#pragma once
// Thread hand-offs for tests of background work. Tests wait on these for
// events, never on time; the long limit on each wait only turns a broken
// test into a failure instead of a hang.
#include "platform/VirtualScheduler.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace brim::testing {

inline constexpr std::chrono::seconds kHangLimit{60};

// A one-shot event: set() once, wait() returns once it is set.
class Signal {
public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }
    // True once set; false only if it never came within the hang limit.
    [[nodiscard]] bool wait() const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHangLimit, [this] { return set_; });
    }
    bool isSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// A virtual main thread that counts the work posted to it from any thread,
// so a test can wait until a job's result is on its way and then run it with
// runPending(). Nothing runs until then.
class WatchedScheduler final : public platform::Scheduler {
public:
    double now() const override { return inner_.now(); }
    void post(std::function<void()> work) override {
        inner_.post(std::move(work));
        {
            std::lock_guard lock(mutex_);
            ++posts_;
        }
        posted_.notify_all();
    }
    platform::ScheduledTask after(double seconds, std::function<void()> work) override {
        return inner_.after(seconds, std::move(work));
    }

    // Waits until `count` pieces of work have been posted since the start.
    [[nodiscard]] bool waitForPosts(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, kHangLimit, [&] { return posts_ >= count; });
    }
    std::size_t posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    void runPending() { inner_.runPending(); }
    std::size_t pendingCount() const { return inner_.pendingCount(); }
    void advance(double seconds) { inner_.advance(seconds); }
    // Runs posted work until `done` holds, waiting for workers to post
    // between rounds. False when nothing more came within the hang limit.
    [[nodiscard]] bool runUntil(const std::function<bool()>& done) {
        for (;;) {
            const std::size_t seen = posts();
            inner_.runPending();
            if (done()) return true;
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, kHangLimit, [&] { return posts_ != seen; })) return false;
        }
    }

private:
    platform::VirtualScheduler inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable posted_;
    std::size_t posts_ = 0;
};

// Polls `done` until it holds, for work that posts nothing when it is done
// (a worker rendering ahead); false after the hang limit.
inline bool waitFor(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + kHangLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace brim::testing
