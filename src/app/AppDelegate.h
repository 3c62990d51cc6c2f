#pragma once
// The application's delegate: start-up housekeeping, the launch flags, the
// main window that hides instead of closing, saving when the editor loses
// focus and when it quits (asking first when the project's changes cannot
// be written), project files handed over to open, and requests forwarded by
// a second launch.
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
#include "platform/UserInterface.h"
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

    // The hand-over of later launches, held while a quit is decided and
    // refused once it is.
    void setSingleInstance(SingleInstance* instance) { instance_ = instance; }

    // Housekeeping (leftovers of interrupted saves and exports, the
    // library's tidy-up, the caches), key handling, quit requests, and the
    // launch flags scheduled on the editor's scheduler. `arguments` excludes
    // the program name.
    void applicationDidFinishLaunching(const std::vector<std::string>& arguments);
    // Opens the first path whose extension is exactly "brimloft".
    void openFiles(const std::vector<std::string>& paths);
    // Shows the main window and brings it to the front.
    void showMainWindow();
    // The close button: goes home (saving) and hides the window; the window
    // is never closed.
    bool windowShouldClose();
    // A request to quit (File ▸ Quit, Ctrl+Q, the session's end: the
    // application's quit event): saves the open project; when its changes
    // cannot be written, asks whether to try again (the default), quit
    // without them or cancel the quit. True when the quit goes ahead: an
    // empty untitled project is discarded and later launches are no longer
    // taken (they wait for this process to end and start their own editor).
    bool applicationShouldTerminate();
    // Quitting without having been asked (the event loop was ended
    // otherwise): saves and discards an empty untitled project, once.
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
    // The quit goes ahead: nothing more is taken from later launches, and an
    // empty untitled project goes.
    void terminate();

    editor::EditorViewModel& editor_;
    QPointer<views::MainWindow> window_;
    views::LibraryActions* library_;
    std::vector<platform::ScheduledTask> pending_;
    // The phone demo's media probe ("--makephonedemo"); made when asked for.
    std::unique_ptr<platform::JobRunner> demoJobs_;
    bool terminated_ = false;
    bool decidingToQuit_ = false;
    SingleInstance* instance_ = nullptr;
    std::function<void(std::function<void()>)> openGate_;
};

}  // namespace brim::app
