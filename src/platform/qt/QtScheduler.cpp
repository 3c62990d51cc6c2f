/*
 * Runs posted and delayed work through Qt's event loop on the thread of a private QObject, which
 * is moved to the application's thread when an application exists, and measures time from
 * construction with QElapsedTimer. Delayed work shares a done flag with its ScheduledTask, and the
 * timer skips work already marked, so it runs at most once.
 */
#include "platform/qt/QtScheduler.h"

#include <QCoreApplication>
#include <QTimer>
#include <cmath>

namespace brim::platform {

QtScheduler::QtScheduler() : context_(new QObject) {
    if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
    clock_.start();
}

QtScheduler::~QtScheduler() {
    // deleteLater lets the context's own event loop delete it, and queued calls and timers aimed
    // at it go with it.
    context_->deleteLater();
}

double QtScheduler::now() const {
    return static_cast<double>(clock_.nsecsElapsed()) / 1e9;
}

void QtScheduler::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_, [w = std::move(work)] { w(); }, Qt::QueuedConnection);
}

ScheduledTask QtScheduler::after(double seconds, std::function<void()> work) {
    auto done = std::make_shared<bool>(false);
    // Seconds round to the nearest millisecond: 1.2345 s becomes 1235 ms, and a negative delay
    // becomes 0.
    const int ms = seconds > 0 ? static_cast<int>(std::lround(seconds * 1000.0)) : 0;
    QTimer::singleShot(ms, context_, [done, w = std::move(work)] {
        if (*done) return;
        *done = true;
        w();
    });
    return ScheduledTask(done);
}

QtScheduler& QtScheduler::shared() {
    static QtScheduler* instance = new QtScheduler;  // never destroyed, like the editor
    return *instance;
}

}  // namespace brim::platform
