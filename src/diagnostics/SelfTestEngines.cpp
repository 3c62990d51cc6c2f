// The engines the media checks drive in this build. An engine is installed
// here only once its subsystem exists; a check whose engines are missing is
// not offered, so its flag starts the editor like any unknown flag.
#include "diagnostics/SelfTest.h"

#include "captions/WhisperLocator.h"
#include "captions/WhisperTranscriber.h"
#include "export/Exporter.h"
#include "media/HDRFlattener.h"
#include "media/InputFile.h"
#include "media/MediaLoader.h"
#include "media/StillVideo.h"
#include "models/Url.h"

#include <memory>

namespace brim::diagnostics::SelfTest {

namespace {

// The SDR copies an export's footage needs, made before the export reads it
// (the composition then picks them up): every clip that is not a still
// picture and whose first video track is tagged HDR or wide-gamut.
void ensureSDRCopies(const models::Rows& rows) {
    for (const models::Track& row : rows) {
        for (const models::Clip& clip : row.clips) {
            if (clip.isImage) continue;
            const auto path = clip.sourceURL.filePath();
            if (!path) continue;
            try {
                media::InputFile input(*path);
                if (input.videoTracks().empty() || !media::MediaLoader::needsSDRCopy(input.videoTracks()[0].colour))
                    continue;
            } catch (const std::exception&) {
                continue;  // unreadable footage shows nothing either way
            }
            media::HDRFlattener::shared().flattened(*path);
        }
    }
}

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
    parts.ensureSDRCopies = ensureSDRCopies;
    exporting::exportMovie(request, [](double) {}, {}, parts);
}

}  // namespace

const Engines& installedEngines() {
    static const Engines engines = [] {
        Engines e;
        e.exportMovie = exportWithExporter;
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
