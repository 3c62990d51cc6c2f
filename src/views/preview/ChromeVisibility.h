#pragma once
// Whether the full-screen preview's controls show: up on any activity,
// down 2.5 s after the last, and held up for as long as the time slider is
// dragged. Time comes from the scheduler, so tests drive it with a virtual
// clock. Main thread only.
#include <functional>

#include "platform/Scheduler.h"

namespace brim::views::preview {

class ChromeVisibility {
public:
    static constexpr double hideDelay = 2.5;  // seconds after the last activity
    static constexpr double fade = 0.25;      // seconds each way

    explicit ChromeVisibility(platform::Scheduler& scheduler) : scheduler_(scheduler) {}
    ~ChromeVisibility() { hideWork_.cancel(); }
    ChromeVisibility(const ChromeVisibility&) = delete;
    ChromeVisibility& operator=(const ChromeVisibility&) = delete;

    bool shown() const { return shown_; }
    bool held() const { return held_; }
    bool hidePending() const { return hideWork_.isActive(); }

    // Called after every change of shown().
    std::function<void(bool)> onChange;

    // Pointer movement or the overlay coming up: shows, and restarts the
    // hide.
    void activity();
    // Cancels any pending hide and, unless held, hides 2.5 s from now.
    void scheduleHide();
    // The slider drag begins: shown, and no hide until release().
    void hold();
    // The slider drag ends: the hide is scheduled afresh.
    void release();

private:
    void setShown(bool shown);

    platform::Scheduler& scheduler_;
    bool shown_ = true;
    bool held_ = false;
    platform::ScheduledTask hideWork_;
};

}  // namespace brim::views::preview
