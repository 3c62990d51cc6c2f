// The engines the media checks drive in this build. An engine is installed
// here only once its subsystem exists; a check whose engines are missing is
// not offered, so its flag starts the editor like any unknown flag.
#include "diagnostics/SelfTest.h"

#include "captions/WhisperLocator.h"
#include "captions/WhisperTranscriber.h"
#include "editor/EditorViewModel.h"
#include "export/Exporter.h"
#include "export/SDRCopies.h"
#include "media/HDRFlattener.h"
#include "media/InputFile.h"
#include "media/MediaLoader.h"
#include "media/StillVideo.h"
#include "models/Url.h"
#include "platform/qt/QtScheduler.h"
#include "playback/ImagePreviews.h"
#include "playback/Preview.h"
#include "playback/StillFrames.h"

#include <future>

#include <memory>

namespace brim::diagnostics::SelfTest {

namespace {

void exportWithExporter(const ExportJob& job) {
    exporting::ExportRequest request;
    request.tracks = job.tracks;
    request.captions = job.captions;
    request.style = job.style;
    request.textOverlays = job.textOverlays;
    request.filters = job.filters;
    request.aspect = job.aspect;
    request.settings.shortEdge = job.shortEdge;
    request.settings.fps = job.fps;
    request.settings.quality = exporting::Quality::high;
    request.settings.outputURL = job.output;
    exporting::ExporterParts parts;
    parts.ensureSDRCopies = exporting::makeSDRCopies;
    exporting::exportMovie(request, [](double) {}, {}, parts);
}

// The still frames of the editor: the application's preview's when it has
// one, else (a headless run) the same engine made once over the editor.
// Main thread only.
playback::StillFrames& editorStills() {
    if (auto* preview = playback::Preview::shared()) return preview->stills;
    struct Headless {
        playback::PlaybackHost host;
        playback::ImagePreviews images{platform::QtScheduler::shared()};
        std::unique_ptr<playback::StillFrames> stills;
    };
    static Headless* headless = [] {
        auto* h = new Headless;  // lives as long as the process
        auto& editor = editor::EditorViewModel::shared();
        h->host.playheadTime = [&editor] { return editor.clock.time.get(); };
        h->host.isPlaying = [&editor] { return editor.isPlaying.get(); };
        h->host.seek = [&editor](double t) { editor.seek(t); };
        h->host.scheduleRebuild = [&editor] { editor.scheduleRebuild(); };
        h->host.stillRevision = [&editor] { return editor.stillRevision; };
        h->host.bumpStillRevision = [&editor] { ++editor.stillRevision; };
        h->host.projectID = [&editor] { return editor.currentProjectID; };
        h->host.documentGeneration = [&editor] { return editor.documentGeneration(); };
        h->host.mediaFacts = [](const models::Url&) -> std::optional<playback::MediaFacts> { return std::nullopt; };
        h->stills = std::make_unique<playback::StillFrames>(platform::QtScheduler::shared(), h->host, h->images);
        return h;
    }();
    return *headless->stills;
}

// The graded frame as the cover designer fetches it: the rows and grades put
// into the one editor state object (autosave off, grades shown, no undo
// step), then its finished frame at t, exact and full size. Called from the
// check's thread; the work runs on the main thread, whose loop runs
// meanwhile.
std::optional<QImage> editorGradedFrame(const models::Rows& rows, const std::vector<models::FilterClip>& grades,
                                        models::AspectRatio aspect, double t) {
    auto promise = std::make_shared<std::promise<std::optional<QImage>>>();
    auto future = promise->get_future();
    platform::QtScheduler::shared().post([promise, rows, grades, aspect, t] {
        auto& editor = editor::EditorViewModel::shared();
        editor.suppressAutosave = true;
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
            d.tracks = rows;
            d.filters = models::CowList<models::FilterClip>(grades);
            d.filtersVisible = true;
            d.aspect = aspect;
        });
        const double at = std::clamp(t, 0.0, std::max(0.0, editor.duration.get() - 0.05));
        editorStills().gradedFrame(editor.document(), at, false,
                                   [promise](std::optional<QImage> frame) { promise->set_value(std::move(frame)); });
    });
    return future.get();
}

}  // namespace

const Engines& installedEngines() {
    static const Engines engines = [] {
        Engines e;
        e.exportMovie = exportWithExporter;
        e.thumbnailFrame = editorGradedFrame;
        e.sdrCopy = [](const std::filesystem::path& source) { return media::HDRFlattener::shared().flattened(source); };
        e.stillVideo = [](const std::filesystem::path& image) {
            return media::ImageVideoCache::shared().videoURL(image);
        };
        // The speech engine's search roots need the application object, so
        // they are read on the main thread before the check's task starts.
        auto roots = std::make_shared<std::vector<std::filesystem::path>>();
        e.prepare = [roots] { *roots = captions::WhisperLocator::searchRoots(); };
        e.transcribe = [roots](const composition::BuiltComposition& built,
                               const std::function<void(const std::string&)>& progress) {
            return captions::WhisperTranscriber::transcribe(
                std::make_shared<const composition::BuiltComposition>(built), *roots, progress);
        };
        return e;
    }();
    return engines;
}

}  // namespace brim::diagnostics::SelfTest
