/*
 * Holds whether the chrome is shown and calls onChange only when that actually changes. Activity
 * and release re-arm a single scheduled hide; hold cancels it and blocks any rescheduling until
 * release.
 */
#include "views/preview/ChromeVisibility.h"

namespace brim::views::preview {

void ChromeVisibility::setShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    if (onChange) onChange(shown_);
}

void ChromeVisibility::activity() {
    setShown(true);
    scheduleHide();
}

void ChromeVisibility::scheduleHide() {
    hideWork_.cancel();
    hideWork_ = {};
    if (held_) return;
    // The task dies with this object (the destructor cancels it).
    hideWork_ = scheduler_.after(hideDelay, [this] { setShown(false); });
}

void ChromeVisibility::hold() {
    setShown(true);
    held_ = true;
    hideWork_.cancel();
    hideWork_ = {};
}

void ChromeVisibility::release() {
    held_ = false;
    scheduleHide();
}

}  // namespace brim::views::preview
