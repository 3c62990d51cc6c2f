#pragma once
// The real main-thread scheduler: Qt's event loop and timers, with a
// monotonic clock. Create it on the main thread after the application object.
#include "platform/Scheduler.h"

#include <QElapsedTimer>
#include <QObject>

namespace brim::platform {

class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    double now() const override;
    void post(std::function<void()> work) override;
    ScheduledTask after(double seconds, std::function<void()> work) override;

    // The one scheduler of the running application.
    static QtScheduler& shared();

private:
    QObject* context_;  // lives on the main thread; timers and posts target it
    QElapsedTimer clock_;
};

}  // namespace brim::platform
