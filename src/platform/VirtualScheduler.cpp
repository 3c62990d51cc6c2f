/*
 * Keeps all scheduled work in one list, each entry with a due time, a sequence number and a shared
 * cancelled flag, and runs work only when advance or runPending moves the clock. The mutex guards
 * the list and the clock but is released before each piece of work runs, so work may post,
 * schedule or cancel more work. The same flag is both what ScheduledTask cancels and the mark that
 * an entry has run.
 */
#include "platform/VirtualScheduler.h"

#include <algorithm>

namespace brim::platform {

double VirtualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualScheduler::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    entries_.push_back({now_, nextSequence_++, std::move(work), std::make_shared<bool>(false)});
}

ScheduledTask VirtualScheduler::after(double seconds, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    auto cancelled = std::make_shared<bool>(false);
    // A zero or negative delay is due now, so the work runs after any work due at the same time
    // that was scheduled earlier.
    const double delay = seconds > 0 ? seconds : 0.0;
    entries_.push_back({now_ + delay, nextSequence_++, std::move(work), cancelled});
    return ScheduledTask(cancelled);
}

bool VirtualScheduler::runOneDueBy(double limit) {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        // Cancelled entries are dropped first, so they can never win the minimum below.
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [](const Entry& e) { return *e.cancelled; }),
                       entries_.end());
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
        // Entries due at 1001 and 1002 with a limit of 1001.5: the first runs and the clock moves
        // to 1001; the second stays.
        if (next == entries_.end() || next->due > limit) return false;
        // Posted work is due at the clock it was posted at, which may be earlier than now_, and
        // running it must not move the clock back.
        if (next->due > now_) now_ = next->due;
        work = std::move(next->work);
        *next->cancelled = true;  // marks it spent so a late cancel() is harmless
        entries_.erase(next);
    }
    work();
    return true;
}

void VirtualScheduler::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + (seconds > 0 ? seconds : 0.0);
    }
    // Each pass searches the list again, so work scheduled by work that ran also runs if it is due
    // by the target.
    while (runOneDueBy(target)) {
    }
    std::lock_guard lock(mutex_);
    // advance(5) from 1000 with one task due at 1002 runs it at 1002 and then leaves the clock at
    // 1005.
    if (now_ < target) now_ = target;
}

void VirtualScheduler::runPending() {
    advance(0);
}

std::size_t VirtualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [](const Entry& e) { return !*e.cancelled; }));
}

}  // namespace brim::platform
