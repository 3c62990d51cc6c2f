#pragma once
// Whole widgets fading in and out, for views laid over the window. The
// drawn opacity runs on a Qt animation; the removal of a widget that fades
// out is timed by the editor's scheduler, so tests see it go on a virtual
// clock.
#include <QWidget>

#include "platform/Scheduler.h"

namespace brim::views {

// A widget told that it is on its way out: it takes no more input from then
// on and should stop what it drives (a player surface, timers).
class FadingOut {
public:
    virtual ~FadingOut() = default;
    virtual void fadingOut() = 0;
};

inline constexpr double overlayFade = 0.2;  // seconds, ease in and out

// Fades `widget` in from transparent over `seconds`; the effect is removed
// when the fade ends, so the widget draws as usual afterwards.
void fadeIn(QWidget* widget, double seconds = overlayFade);
// Makes `widget` take no input, tells it (FadingOut), fades it out and
// deletes it `seconds` later on `scheduler`.
void fadeOutAndDelete(QWidget* widget, platform::Scheduler& scheduler, double seconds = overlayFade);

}  // namespace brim::views
