#pragma once
// The application's delegate: start-up housekeeping, the launch flags, the
// main window that hides instead of closing, saving when the editor loses
// focus and when it quits, project files handed over to open, and requests
// forwarded by a second launch.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/LaunchFlags.h"
#include "app/SingleInstance.h"
#include "editor/EditorViewModel.h"
#include "platform/JobRunner.h"
#include "platform/Scheduler.h"
#include "views/ShellServices.h"

namespace brim::views {
class MainWindow;
}

namespace brim::app {

class AppDelegate : public QObject {
public:
    // Launch-flag delays, seconds after launching finished.
    static constexpr double shotSizeDelay = 1.0;
    static constexpr double requestDelay = 2.5;
    static constexpr double aboutDelay = 1.5;

    AppDelegate(editor::EditorViewModel& editor, views::MainWindow& window, views::LibraryActions* library);
    ~AppDelegate() override;

    // Housekeeping, key handling, and the launch flags scheduled on the
    // editor's scheduler. `arguments` excludes the program name.
    void applicationDidFinishLaunching(const std::vector<std::string>& arguments);
    // Opens the first path whose extension is exactly "brimloft".
    void openFiles(const std::vector<std::string>& paths);
    // Shows the main window and brings it to the front.
    void showMainWindow();
    // The close button: goes home (saving) and hides the window; the window
    // is never closed.
    bool windowShouldClose();
    // Quitting: saves and discards an empty untitled project, once.
    void applicationWillTerminate();
    // Another application became active: saves.
    void applicationDidResignActive();
    // A request from a later launch: shows the window, and opens its
    // project once no open is in progress (see setOpenGate).
    void handleForwarded(const LaunchRequest& request);
    // How a forwarded open waits for the open in progress (a relink alert, a
    // long read) to end: the gate runs the work now or when that open has
    // finished. Without one the work runs at once.
    void setOpenGate(std::function<void(std::function<void()>)> gate) { openGate_ = std::move(gate); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleLaunchFlags(const LaunchFlags& flags);
    void adjust(const AdjustRequest& request);

    editor::EditorViewModel& editor_;
    QPointer<views::MainWindow> window_;
    views::LibraryActions* library_;
    std::vector<platform::ScheduledTask> pending_;
    // The phone demo's media probe ("--makephonedemo"); made when asked for.
    std::unique_ptr<platform::JobRunner> demoJobs_;
    bool terminated_ = false;
    std::function<void(std::function<void()>)> openGate_;
};

}  // namespace brim::app
