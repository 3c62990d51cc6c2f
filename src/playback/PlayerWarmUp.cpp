/*
 * Runs a low-priority background thread that warms a key-frame cache for one player item at a
 * time. Callers use warm to name the item and time, hold to stop asking, and drop to release the
 * item. They share flags with run under one mutex and wake it through one condition variable. run
 * rebuilds the warm-up when the item changes, restarts it at the asked time, and calls step with
 * the lock released. It adds the counts of earlier items into decoded_.
 */
#include "playback/PlayerThreads.h"

#include "composition/KeyFrameWarmUp.h"
#include "platform/Processors.h"

namespace brim::playback {

CompositionPlayer::WarmUpThread::WarmUpThread(std::shared_ptr<composition::KeyFrameCache> cache)
    : cache_(std::move(cache)), thread_([this] { run(); }) {}

CompositionPlayer::WarmUpThread::~WarmUpThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // run checks stop_ only after its wait, so this join also waits for any step already under way
    // to return.
    thread_.join();
}

void CompositionPlayer::WarmUpThread::warm(const PlayerItem& item, double t) {
    std::lock_guard lock(mutex_);
    if (item != item_) {
        item_ = item;
        itemChanged_ = true;
    } else if (t == time_ && !restart_ && (asked_ || roundOver_)) {
        return;
    }
    time_ = t;
    restart_ = true;
    roundOver_ = false;
    asked_ = true;
    wake_.notify_all();
}

void CompositionPlayer::WarmUpThread::hold() {
    std::lock_guard lock(mutex_);
    // The item and position stay; run finishes its current step and then waits.
    asked_ = false;
}

void CompositionPlayer::WarmUpThread::drop() {
    std::lock_guard lock(mutex_);
    asked_ = false;
    // The thread is woken only when there was an item to release; run then destroys its warm-up.
    if (item_) {
        item_ = nullptr;
        itemChanged_ = true;
        wake_.notify_all();
    }
}

bool CompositionPlayer::WarmUpThread::busy() const {
    std::lock_guard lock(mutex_);
    return asked_ || decoding_;
}

long long CompositionPlayer::WarmUpThread::decoded() const {
    std::lock_guard lock(mutex_);
    return decoded_;
}

void CompositionPlayer::WarmUpThread::run() {
    platform::lowerThreadPriority();
    std::unique_ptr<composition::KeyFrameWarmUp> warmUp;
    long long before = 0;  // decoded by the warm-ups of earlier items
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || asked_ || itemChanged_; });
        if (stop_) return;
        if (itemChanged_) {
            itemChanged_ = false;
            PlayerItem item = item_;
            lock.unlock();
            // The old warm-up's count is folded into before, so decoded_ keeps counting up across
            // items.
            if (warmUp) before += warmUp->decoded();
            // The warm-up is built with the lock released, so warm, hold and busy do not block on
            // it.
            warmUp = item ? std::make_unique<composition::KeyFrameWarmUp>(item, cache_) : nullptr;
            lock.lock();
            continue;
        }
        if (!warmUp) {
            asked_ = false;
            continue;
        }
        if (restart_) {
            restart_ = false;
            warmUp->restart(time_);
        }
        decoding_ = true;
        lock.unlock();
        const bool more = warmUp->step();
        lock.lock();
        decoding_ = false;
        decoded_ = before + warmUp->decoded();
        // A round ends only when no restart or item change arrived during the step; otherwise the
        // loop goes round again.
        if (!more && !restart_ && !itemChanged_) {
            asked_ = false;
            roundOver_ = true;
        }
    }
}

}  // namespace brim::playback
