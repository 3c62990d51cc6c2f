#pragma once
// Lets at most `limit` waveform extractions run at once; later requests wait
// in the order they came. Waiting holds no thread: a waiting request's
// continuation runs when a slot is handed to it.
#include <deque>
#include <functional>
#include <mutex>

namespace brim::media {

class WaveformLimiter {
public:
    explicit WaveformLimiter(int limit) : limit_(limit) {}
    // The process-wide limiter, two at once.
    static WaveformLimiter& shared();

    // Calls `granted` once the caller holds a slot: at once on this thread
    // when one is free, otherwise later on the thread that calls release().
    void acquire(std::function<void()> granted);
    // Gives a slot back: straight to the longest waiter when there is one
    // (the count of holders stays), else one holder fewer (never below 0).
    void release();

    int active() const;
    std::size_t waiting() const;

private:
    mutable std::mutex mutex_;
    int limit_;
    int active_ = 0;
    std::deque<std::function<void()>> waiters_;
};

}  // namespace brim::media
