#include "media/WaveformLimiter.h"

#include <algorithm>

namespace brim::media {

WaveformLimiter& WaveformLimiter::shared() {
    static WaveformLimiter limiter(2);
    return limiter;
}

void WaveformLimiter::acquire(std::function<void()> granted) {
    {
        std::lock_guard lock(mutex_);
        if (active_ >= limit_) {
            waiters_.push_back(std::move(granted));
            return;
        }
        ++active_;
    }
    granted();
}

void WaveformLimiter::release() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            active_ = std::max(active_ - 1, 0);
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next();  // outside the lock: the continuation may acquire or release
}

int WaveformLimiter::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

std::size_t WaveformLimiter::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace brim::media
