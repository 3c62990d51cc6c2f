#include "app/Application.h"

#include "audio/LoudnessMeterRefresh.h"
#include "captions/WhisperCaptions.h"
#include "diagnostics/DiagnosticRegistry.h"
#include "documents/ProjectDocuments.h"
#include "documents/ProjectLibrary.h"
#include "editor/EditorViewModel.h"
#include "editor/WaveformJobs.h"
#include "platform/Folders.h"
#include "platform/qt/QtFolders.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtSettings.h"
#include "render/AppFont.h"
#include "views/MainWindow.h"
#include "views/Theme.h"
#include "views/WidgetUserInterface.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace brim::app {

namespace {

// The user's settings reach their file: a diagnostic run ends with _Exit and
// no event loop has run, and the settings object is never destroyed.
void flushSettings() {
    platform::QtSettings::user().sync();
}

[[noreturn]] void exitProcess(int status) {
    flushSettings();
    std::fflush(stdout);
    std::fflush(stderr);
    // Skip static destructors: process-wide shared objects are never destroyed.
    std::_Exit(status);
}

// The application's document service, made once the window exists.
documents::ProjectDocuments* projectDocuments = nullptr;

// Cancels the process-wide jobs and joins their workers, so that none is left
// running into objects that the exit takes away. Every owner of such jobs is
// drained here.

void stopBackgroundJobs() {
    editor::WaveformJobs::shared().drain();
    // Kills a speech engine that is still running.
    captions::WhisperCaptions::shared().drain();
    if (projectDocuments) projectDocuments->drain();
    loudnessMeter().drain();
}

// Project documents: the library is tidied (older flat projects foldered,
// then empty untitled ones removed), the editor saves through the service,
// and the open project is saved whenever the application loses focus.
void installDocuments(QApplication& app, views::MainWindow* window) {
    documents::ProjectLibrary::migrateFlatProjects();
    documents::ProjectLibrary::discardEmptyUntitledProjects();
    auto* dialogs = new views::WidgetUserInterface(window);
    projectDocuments = new documents::ProjectDocuments(platform::QtScheduler::shared(), *dialogs);
    auto& editor = editor::EditorViewModel::shared();
    editor.installDocumentService(projectDocuments);
    editor.shouldShowWindow = [window] {
        window->show();
        window->raise();
        window->activateWindow();
    };
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) editor::EditorViewModel::shared().flushSaveNow();
    });
}

void pumpMainLoop(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

audio::LoudnessMeterRefresh& loudnessMeter() {
    static auto* meter = new audio::LoudnessMeterRefresh(
        platform::QtScheduler::shared(), [](const std::string& fingerprint, audio::LoudnessScan scan) {
            editor::EditorViewModel::shared().loudnessMeasured(fingerprint, std::move(scan));
        });
    return *meter;
}

int runApplication(int argc, char** argv) {
    diagnostics::Arguments args(argv + 1, argv + argc);
    auto& registry = diagnostics::DiagnosticRegistry::shared();
    const bool diagnostic = registry.selectsDiagnostic(args);

    QCoreApplication::setApplicationName("BrimLoft");
    QCoreApplication::setOrganizationName("BrimLoft");
    QCoreApplication::setApplicationVersion(BRIMLOFT_VERSION);

    if (diagnostic) {
        // Headless: no display is needed and no widget is ever created.
        const QByteArray previousPlatform = qgetenv("QT_QPA_PLATFORM");
        const bool hadPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        {
            QGuiApplication app(argc, argv);
            platform::setStandardFolders(platform::desktopStandardFolders());
            render::AppFont::registerBundled();
            if (auto status = registry.dispatch(args, pumpMainLoop)) {
                stopBackgroundJobs();
                exitProcess(*status);
            }
        }
        // Every mode passed over its flag (for example one that needs an
        // argument and stands last): the editor starts as for any other flag.
        if (hadPlatform)
            qputenv("QT_QPA_PLATFORM", previousPlatform);
        else
            qunsetenv("QT_QPA_PLATFORM");
    }

    QApplication app(argc, argv);
    platform::setStandardFolders(platform::desktopStandardFolders());
    render::AppFont::registerBundled();
    QApplication::setStyle("Fusion");
    QApplication::setPalette(views::Theme::darkPalette());

    editor::EditorViewModel::shared().installTranscriptionService(&captions::WhisperCaptions::shared());

    // The main window lives as long as the process.
    auto* window = new views::MainWindow;
    installDocuments(app, window);
    window->show();
    const int status = app.exec();
    // Quitting: the open project's latest edits reach the disk, and an empty
    // untitled project is removed.
    editor::EditorViewModel::shared().flushSaveNow();
    editor::EditorViewModel::shared().discardIfEmpty();
    stopBackgroundJobs();
    editor::EditorViewModel::shared().stopLoudnessJobs();
    flushSettings();
    return status;
}

}  // namespace brim::app
