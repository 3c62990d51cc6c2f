#include "app/AppDelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include <iostream>

#include "diagnostics/PhoneDemo.h"
#include "documents/ProjectLibrary.h"
#include "export/ExportLeftovers.h"
#include "media/CacheFiles.h"
#include "platform/Log.h"
#include "views/MainWindow.h"
#include "views/about/AboutWindow.h"
#include "views/menus/MenuCommands.h"

namespace brim::app {

AppDelegate::AppDelegate(editor::EditorViewModel& editor, views::MainWindow& window, views::LibraryActions* library)
    : QObject(&window), editor_(editor), window_(&window), library_(library ? library : &views::missingLibrary()) {
    window.shouldClose = [this] { return windowShouldClose(); };
    // Ctrl+W hides the application: the window goes out of sight where it
    // is (a second launch brings it back), saved as when focus is lost.
    editor_.setApplicationHider([this] {
        applicationDidResignActive();
        if (window_) window_->hide();
    });
}

AppDelegate::~AppDelegate() {
    for (auto& task : pending_) task.cancel();
    qApp->removeEventFilter(this);
}

void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
    // Hidden partial documents of saves a kill interrupted, and project
    // folders left holding nothing else, before the library is listed.
    documents::ProjectLibrary::removeSaveLeftovers();
    library_->migrateFlatProjects();
    library_->discardEmptyUntitledProjects();
    // A home screen that listed the library before the tidy-up lists it
    // again: a project just deleted must not stay on it.
    if (library_->libraryChanged) library_->libraryChanged();
    // Derived files whose names the current scheme cannot make (older
    // schemes, writes a crash interrupted) go before anything looks for them.
    media::CacheFiles::pruneAtLaunch();
    // Hidden partial movies of exports a kill interrupted, in the folders
    // exports went to.
    exporting::removeExportLeftovers();
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Back from elsewhere, the media files may have been replaced.
        if (state == Qt::ApplicationActive)
            editor_.recheckMediaFiles(editor::EditorViewModel::MediaCheck::library);
        else
            applicationDidResignActive();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
    scheduleLaunchFlags(parseLaunchFlags(arguments));
}

void AppDelegate::scheduleLaunchFlags(const LaunchFlags& flags) {
    auto& scheduler = editor_.scheduler();
    if (flags.open) {
        if (const auto url = launchFileUrl(*flags.open))
            pending_.push_back(scheduler.after(0, [this, url = *url] { library_->openProject(url); }));
        else
            platform::log("--open: no project to open at \"" + *flags.open + "\"");
    }
    // Queued after "--open", so a project opened on the command line is
    // opened first and then replaced by the demo.
    if (flags.makePhoneDemo)
        pending_.push_back(scheduler.after(0, [this, path = *flags.makePhoneDemo] {
            if (!demoJobs_) demoJobs_ = std::make_unique<platform::JobRunner>(editor_.scheduler(), "phonedemo", 1);
            diagnostics::PhoneDemo::start(editor_, *demoJobs_, path, std::cout);
        }));
    if (flags.shotSize)
        pending_.push_back(scheduler.after(shotSizeDelay, [this] {
            if (!window_) return;
            // Qt measures from the top, so keeping the top edge is a resize.
            window_->resize(shotWidth, shotHeight);
            window_->update();
        }));
    if (flags.captions)
        pending_.push_back(scheduler.after(requestDelay, [this] {
            editor_.captionsRequestToken.set(editor_.captionsRequestToken.get() + 1);
        }));
    if (flags.thumbnail)
        pending_.push_back(scheduler.after(requestDelay, [this] {
            editor_.thumbnailRequestToken.set(editor_.thumbnailRequestToken.get() + 1);
        }));
    if (flags.adjust)
        pending_.push_back(scheduler.after(requestDelay, [this, request = *flags.adjust] { adjust(request); }));
    if (flags.about) pending_.push_back(scheduler.after(aboutDelay, [] { views::AboutWindow::show(); }));
}

void AppDelegate::adjust(const AdjustRequest& request) {
    const auto clip = firstClipToAdjust(editor_.tracks.get(), request.audio);
    if (!clip) return;
    if (request.speed) {
        // A demonstration: the project file must not take the change, by
        // any save path (a flush lifts suppressAutosave, not this).
        editor_.suppressAutosave = true;
        editor_.demonstrationUnsaved = true;
        editor_.setClipSpeed(*clip, *request.speed);
    }
    editor_.select(*clip, false);
    editor_.inspectorRequestToken.set(editor_.inspectorRequestToken.get() + 1);
}

void AppDelegate::openFiles(const std::vector<std::string>& paths) {
    const auto path = pickProjectToOpen(paths);
    if (!path) return;
    if (const auto url = launchFileUrl(*path))
        library_->openProject(*url);
    else
        platform::log("no project to open at \"" + *path + "\"");
}

void AppDelegate::showMainWindow() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool AppDelegate::windowShouldClose() {
    // A decided quit closes the window on its way out: nothing is saved
    // again (the user may have chosen to quit without saving) nor listed.
    if (terminated_) return true;
    editor_.goHome();
    if (window_) window_->hide();
    return false;
}

bool AppDelegate::applicationShouldTerminate() {
    if (terminated_) return true;
    // A second request while the first one asks (the session ending over
    // the alert) waits for that answer.
    if (decidingToQuit_) return false;
    decidingToQuit_ = true;
    // Launches made while the user decides wait: their projects must not
    // open under the question, nor be taken by an editor that then quits.
    if (instance_) instance_->hold();
    // An empty untitled project goes unsaved: nothing of it can be lost, so
    // its failing save asks nothing.
    editor_.discardIfEmpty();
    const bool quit = editor_.saveBeforeLeaving(editor::EditorViewModel::Leaving::quit);
    decidingToQuit_ = false;
    if (!quit) {
        if (instance_) instance_->resume();
        return false;
    }
    terminate();
    return true;
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    editor_.flushSaveNow();
    terminate();
}

void AppDelegate::terminate() {
    if (std::exchange(terminated_, true)) return;
    if (instance_) instance_->refuse();
    editor_.discardIfEmpty();
}

void AppDelegate::applicationDidResignActive() { editor_.flushSaveNow(); }

void AppDelegate::handleForwarded(const LaunchRequest& request) {
    showMainWindow();
    if (!request.open) return;
    const auto url = launchFileUrl(*request.open);
    if (!url) {
        platform::log("a later launch asked to open \"" + *request.open + "\", which names no project");
        return;
    }
    // Opened only once no other open is in progress: inside a relink alert's
    // event loop it would be replaced by the open that alert belongs to.
    auto open = [this, url = *url] { library_->openProject(url); };
    if (openGate_)
        openGate_(std::move(open));
    else
        open();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Every way of quitting reaches the application as its quit event
    // (QCoreApplication::quit, the session manager's end of the session),
    // before it closes any window; a quit the user cancels ends here.
    if (event->type() == QEvent::Quit && watched == qApp && !applicationShouldTerminate()) {
        event->ignore();
        return true;
    }
    // Keys reach the editor's key handling once, at the main window, before
    // any widget of it sees them; letters of a non-Latin layout as the
    // Latin letter at their place.
    if (event->type() == QEvent::KeyPress && window_ && watched->isWindowType() &&
        watched == window_->windowHandle()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (editor_.handleKeyDown(views::shortcutKey(*key), key->modifiers(), views::textHasFocus(),
                                  views::listHasFocus()))
            return true;
    }
    // In every window, Return clicks the focused button.
    if (views::activateFocusedButton(watched, event)) return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace brim::app
