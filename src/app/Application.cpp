#include "app/Application.h"

#include "captions/WhisperCaptions.h"
#include "audio/LoudnessMeterRefresh.h"
#include "diagnostics/DiagnosticRegistry.h"
#include "editor/EditorViewModel.h"
#include "editor/WaveformJobs.h"
#include "export/ExportJob.h"
#include "platform/Folders.h"
#include "platform/qt/QtFolders.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtSettings.h"
#include "render/AppFont.h"
#include "views/MainWindow.h"
#include "views/Theme.h"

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

// Cancels the process-wide jobs and joins their workers, so that none is left
// running into objects that the exit takes away. Every owner of such jobs is
// drained here.
void stopBackgroundJobs() {
    editor::WaveformJobs::shared().drain();
    // Kills a speech engine that is still running.
    captions::WhisperCaptions::shared().drain();
    exporting::ExportJob::stopShared();  // a running export is abandoned, its partial movie removed
    loudnessMeter().drain();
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
    // A failed export reaches the user through the editor's error alert; the
    // window opens the export sheet (views::showExportSheet) on the
    // editor's export request.
    exporting::ExportJob::shared().setErrorSink(
        [](const std::string& message) { editor::EditorViewModel::shared().errorMessage.set(message); });
    window->show();
    const int status = app.exec();
    stopBackgroundJobs();
    editor::EditorViewModel::shared().stopLoudnessJobs();
    flushSettings();
    return status;
}

}  // namespace brim::app
