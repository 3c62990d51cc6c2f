#include "app/Application.h"
#include "app/PreviewWiring.h"

#include "audio/LoudnessMeterRefresh.h"
#include "captions/WhisperCaptions.h"
#include "diagnostics/DiagnosticRegistry.h"
#include "documents/ProjectDocuments.h"
#include "documents/ProjectLibrary.h"
#include "editor/EditorViewModel.h"
#include "editor/MediaJobs.h"
#include "editor/WaveformJobs.h"
#include "media/InputFile.h"
#include "export/ExportJob.h"
#include "export/SDRCopies.h"
#include "platform/Folders.h"
#include "platform/Processors.h"
#include "platform/qt/QtFolders.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtSettings.h"
#include "playback/Preview.h"
#include "render/AppFont.h"
#include "app/AppDelegate.h"
#include "app/EditorCaptionJob.h"
#include "app/LaunchFlags.h"
#include "app/LibraryBridge.h"
#include "app/SingleInstance.h"
#include "views/Icons.h"
#include "views/MainWindow.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/WidgetUserInterface.h"
#include "views/about/AboutWindow.h"
#include "views/panels/InspectorView.h"
#include "views/panels/captions/CaptionPanel.h"
#include "views/sheets/ExportSheet.h"
#include "views/sheets/FilterLibrarySheet.h"
#include "views/timeline/TimelinePanel.h"
#include "views/sheets/ThumbnailDesigner.h"
#include "views/menus/MenuCommands.h"
#include "views/window/ContentView.h"
#include "views/panels/TextPanelView.h"
#include "views/panels/media/MediaLibraryView.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <memory>

namespace brim::app {

namespace {

// The user's settings reach their file: a diagnostic run ends with
// endProcess and no event loop has run, and the settings object is never
// destroyed.
void flushSettings() {
    platform::QtSettings::user().sync();
}

[[noreturn]] void exitProcess(int status) {
    flushSettings();
    // Skips static destructors: process-wide shared objects are never destroyed.
    platform::endProcess(status);
}

// The application's document service, made once the window exists.
documents::ProjectDocuments* projectDocuments = nullptr;

// Cancels the process-wide jobs and joins their workers, so that none is left
// running into objects that the exit takes away. Every owner of such jobs is
// drained here.
void stopBackgroundJobs() {
    // Reads of outside files end at their next chance, so no drain below
    // waits on a slow or stalled file.
    media::interruptAllReads();
    editor::WaveformJobs::shared().drain();
    exporting::ExportJob::stopShared();  // a running export is abandoned, its partial movie removed
    // Kills a speech engine that is still running.
    captions::WhisperCaptions::shared().drain();
    if (projectDocuments) projectDocuments->drain();
    loudnessMeter().drain();
    editor::MediaJobs::shared().drain();
    if (auto* preview = playback::Preview::shared()) preview->shutdown();
}

// Project documents: the editor saves, opens and relinks through the
// service. The launch tidy-up of the library, saving when the application
// loses focus and at quit, and showing the window belong to the delegate.
views::WidgetUserInterface* installDocuments(views::MainWindow* window) {
    // The desktop's own file chooser where the session offers one.
    auto* dialogs = new views::WidgetUserInterface(window, views::FileChoosers::desktopWhereOffered);
    projectDocuments = new documents::ProjectDocuments(platform::QtScheduler::shared(), *dialogs);
    auto& editor = editor::EditorViewModel::shared();
    editor.installDocumentService(projectDocuments);
    return dialogs;
}

// The media library's preview players: one CompositionPlayer per popover
// over the preview engine's builder; none headless.
views::media_panel::PlayerHolderFactory mediaPreviewPlayers() {
    return []() -> std::unique_ptr<views::media_panel::PlayerHolder> {
        playback::Preview* preview = playback::Preview::shared();
        if (!preview) return nullptr;
        auto player = std::make_unique<playback::CompositionPlayer>(platform::QtScheduler::shared());
        playback::CompositionPlayer* raw = player.get();
        auto holder = std::make_unique<views::media_panel::PlayerHolder>(
            std::move(player), [preview](const models::Document& document, auto done) {
                preview->engine.playerComposition(document, std::move(done));
            });
        holder->onSurfaceSize = [raw](int w, int h) { raw->setSurfaceSize(w, h); };
        return holder;
    };
}

void pumpMainLoop(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), &loop, &QEventLoop::quit);
    loop.exec();
}

// The filter library's frames: the preview's exact, ungraded stills of the
// open timeline, the newest request superseding the older ones.
class FilterLibraryFrames final : public views::FilterStillSource {
public:
    FilterLibraryFrames(playback::StillFrames& stills, editor::EditorViewModel& editor)
        : latest_(stills), editor_(editor) {}
    void requestFrame(double t, Done done) override { latest_.ungradedFrame(editor_.document(), t, std::move(done)); }

private:
    playback::LatestStill latest_;
    editor::EditorViewModel& editor_;
};

}  // namespace

audio::LoudnessMeterRefresh& loudnessMeter() {
    static auto* meter = new audio::LoudnessMeterRefresh(
        platform::QtScheduler::shared(), [](const std::string& fingerprint, std::optional<audio::LoudnessScan> scan) {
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

    // Arguments that name no file end the launch with a sentence saying so,
    // before any window, and before a running editor is asked to do anything.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::error_code cwdError;
    const std::filesystem::path workingFolder = std::filesystem::current_path(cwdError);
    if (auto problem = launchArgumentProblem(arguments, workingFolder)) {
        std::cerr << "brimloft: " << *problem << std::endl;
        return usageErrorStatus;
    }

    QApplication app(argc, argv);
    platform::setStandardFolders(platform::desktopStandardFolders());
    render::AppFont::registerBundled();
    views::Style::install();

    // One editor per user: a later launch hands its project (or a plain
    // "show") to the running one and ends; its paths are made absolute
    // here, where its working folder is known.
    auto claim = std::make_unique<SingleInstance>(SingleInstance::defaultPlaces());
    if (claim->claimOrHandOver(launchRequest(arguments, workingFolder)) == SingleInstance::Role::handedOver)
        return 0;
    SingleInstance* instance = claim.release();  // the editor's: lives as long as the process

    // The window hides instead of closing; the process ends only by Quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(views::Icons::applicationIconSet());
    auto& editor = editor::EditorViewModel::shared();
    editor.installTranscriptionService(&captions::WhisperCaptions::shared());
    // The toolbar's caption button drives the editor's caption generation.
    auto* captionJob = new EditorCaptionJob(editor);  // lives as long as the process
    // The preview player and its service behind the editor; the loudness
    // meter's refreshes go through the service to the application's meter.
    auto& preview = installPreview(editor);
    preview.engine.setLoudnessMeterRefresh(
        [](const models::Document& document) { loudnessMeter().refresh(document); });

    // The main window lives as long as the process.
    auto* window = new views::MainWindow;
    auto* dialogs = installDocuments(window);
    // Asks before a quit, an open or a new project loses unsaved changes.
    editor.setDialogs(dialogs);
    auto* library = new LibraryBridge(editor, dialogs);  // lives as long as the process
    auto* content = new views::ContentView(editor, library, captionJob, window);
    window->setCentralWidget(content);
    // The "Media" pane; each preview plays on a player of its own, fed the
    // preview engine's composition of the one file.
    content->setPaneFactory(views::Pane::mediaLibrary, [&editor, library](QWidget* parent) -> QWidget* {
        return new views::media_panel::MediaLibraryView(editor, *library, mediaPreviewPlayers(), parent);
    });
    // The Adjust panel follows the smooth-preview copies' progress.
    content->setPaneFactory(views::Pane::inspector, [&editor, &preview](QWidget* parent) {
        return views::makeInspectorPane(editor, &preview.engine.retime().retimeProgress, parent);
    });
    // "Filters" and "Browse filters" open the filter library over the
    // window; it tries presets on the preview's stills.
    content->setSheetPresenter(views::Sheet::filterLibrary,
                               [&editor, &preview](QWidget* parent, std::function<void()> dismissed) {
                                   auto* sheet = views::showFilterLibrarySheet(
                                       parent, editor, std::make_unique<FilterLibraryFrames>(preview.stills, editor),
                                       std::make_unique<views::JobFilterGrader>(editor.scheduler()));
                                   QObject::connect(sheet, &QDialog::finished, sheet,
                                                    [dismissed = std::move(dismissed)](int) { dismissed(); });
                               });
    // The preview pane and the full-screen preview draw the preview player.
    installPreviewPanes(*content, editor);
    // The editor's export request opens a fresh export sheet over the
    // window; a failed export reaches the user through the editor's alert.
    content->setExportSheetPresenter([&editor, dialogs](QWidget* parent, std::function<void()> dismissed) {
        auto* sheet = views::showExportSheet(parent, editor, exporting::ExportJob::shared(), *dialogs);
        QObject::connect(sheet, &QDialog::finished, sheet, [dismissed = std::move(dismissed)](int) { dismissed(); });
    });
    // The right-hand "Text" panel.
    content->setPaneFactory(views::Pane::text,
                            [&editor](QWidget* parent) { return new views::TextPanelView(editor, parent); });
    // The timeline pane: header, control column and lanes; the lanes read
    // the preview's retime progress (none headless), the lane and row
    // confirmations ask through the window's dialogs.
    content->setPaneFactory(views::Pane::timeline, [&editor, dialogs](QWidget* parent) -> QWidget* {
        auto* preview = playback::Preview::shared();
        return new views::timeline::TimelinePanel(
            editor, preview ? &preview->engine.retime().retimeProgress : nullptr, *dialogs, parent);
    });
    // The captions side panel: the caption style and the cue list.
    content->setPaneFactory(views::Pane::captions, [&editor](QWidget* parent) -> QWidget* {
        return new views::captionpanel::CaptionPanel(editor, parent);
    });
    // The toolbar's Thumbnail button and "--thumbnail" open the cover
    // designer; its frames are the preview's graded stills of the timeline.
    content->setSheetPresenter(views::Sheet::thumbnail, [&editor, dialogs](QWidget* parent,
                                                                           std::function<void()> dismissed) {
        auto frames = [&editor](double t, bool skim, std::function<void(std::optional<QImage>)> done) {
            playback::Preview* preview = playback::Preview::shared();
            if (!preview) return done(std::nullopt);
            preview->stills.gradedFrame(editor.document(), t, skim, std::move(done));
        };
        auto* sheet = views::showThumbnailDesigner(parent, editor, *dialogs, std::move(frames));
        QObject::connect(sheet, &QDialog::finished, sheet, [dismissed = std::move(dismissed)](int) { dismissed(); });
    });
    // Exports make the SDR copies their HDR and wide-gamut footage needs.
    exporting::ExporterParts exportParts;
    exportParts.ensureSDRCopies = exporting::makeSDRCopies;
    exporting::ExportJob::shared().setParts(std::move(exportParts));
    exporting::ExportJob::shared().setErrorSink(
        [](const std::string& message) { editor::EditorViewModel::shared().errorMessage.set(message); });
    auto* delegate = new AppDelegate(editor, *window, library);
    // A project created or opened brings the window forward.
    editor.shouldShowWindow = [delegate] { delegate->showMainWindow(); };
    // Quit asks the application to quit: the delegate decides (saving, and
    // asking when the project's changes cannot be written).
    new views::MenuCommands(*window, editor, library, [] { views::AboutWindow::show(); },
                            [] { QCoreApplication::quit(); });
    delegate->setSingleInstance(instance);
    // Forwarded opens wait for an open in progress (its relink alert).
    delegate->setOpenGate([library](std::function<void()> work) { library->whenIdle(std::move(work)); });
    // The library is tidied before the home screen first lists it, so a
    // project the tidy-up deletes is never shown.
    delegate->applicationDidFinishLaunching(arguments);
    window->show();
    delegate->openFiles(fileArguments(arguments));
    // Requests of launches made meanwhile are served from here on.
    instance->listen([delegate](const LaunchRequest& request) { delegate->handleForwarded(request); });
    // Quitting saves through the delegate (the quit event, and aboutToQuit).
    const int status = app.exec();
    stopBackgroundJobs();
    editor::EditorViewModel::shared().stopLoudnessJobs();
    flushSettings();
    return status;
}

}  // namespace brim::app
