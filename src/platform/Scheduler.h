#pragma once
// The main-thread scheduler and clock. Everything that touches published
// editor state runs on the main thread; jobs hop back through post(). Every
// debounce and the undo coalescing rule read time through this interface, so
// tests drive them with a virtual clock instead of waiting.
#include <cstdint>
#include <functional>
#include <memory>

namespace brim::platform {

// A scheduled piece of work that can be cancelled. Cancelling after it ran,
// or twice, does nothing. Dropping the handle does not cancel. The shared
// flag is set both by cancel() and by the scheduler when the work starts, so
// isActive() means "will still run".
class ScheduledTask {
public:
    ScheduledTask() = default;
    explicit ScheduledTask(std::shared_ptr<bool> done) : done_(std::move(done)) {}
    void cancel() {
        if (done_) *done_ = true;
    }
    bool isActive() const { return done_ && !*done_; }

private:
    std::shared_ptr<bool> done_;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Monotonic seconds; only differences mean anything.
    virtual double now() const = 0;
    // Runs `work` on the main thread soon. Safe to call from any thread.
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` on the main thread after `seconds` (negative counts as 0).
    // Call from the main thread.
    virtual ScheduledTask after(double seconds, std::function<void()> work) = 0;
};

// Restartable single-shot delay: each trigger() cancels the pending run and
// schedules a fresh one, so the work runs once, `delay` after the last call.
class Debouncer {
public:
    Debouncer(Scheduler& scheduler, double delaySeconds)
        : scheduler_(&scheduler), delay_(delaySeconds) {}
    ~Debouncer() { cancel(); }
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void trigger(std::function<void()> work) {
        pending_.cancel();
        pending_ = scheduler_->after(delay_, std::move(work));
    }
    void cancel() { pending_.cancel(); pending_ = {}; }
    bool isPending() const { return pending_.isActive(); }
    double delay() const { return delay_; }

private:
    Scheduler* scheduler_;
    double delay_;
    ScheduledTask pending_;
};

}  // namespace brim::platform
