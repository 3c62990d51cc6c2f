#pragma once
// A scheduler whose clock moves only when a test says so. Due work runs in
// time order (ties in the order it was scheduled) on the calling thread.
#include "platform/Scheduler.h"

#include <deque>
#include <mutex>
#include <vector>

namespace brim::platform {

class VirtualScheduler final : public Scheduler {
public:
    explicit VirtualScheduler(double start = 1000.0) : now_(start) {}

    double now() const override;
    void post(std::function<void()> work) override;
    ScheduledTask after(double seconds, std::function<void()> work) override;

    // Moves the clock forward by `seconds`, running every piece of work that
    // falls due on the way (including work scheduled by work that ran), each
    // with the clock set to its own due time.
    void advance(double seconds);
    // Runs posted work and work due now, until nothing is left to run now.
    void runPending();
    // Number of pieces of work not yet run nor cancelled.
    std::size_t pendingCount() const;

private:
    struct Entry {
        double due;
        std::uint64_t sequence;
        std::function<void()> work;
        std::shared_ptr<bool> cancelled;
    };
    bool runOneDueBy(double limit);

    mutable std::mutex mutex_;
    double now_;
    std::uint64_t nextSequence_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace brim::platform
