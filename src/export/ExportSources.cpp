#include "export/ExportSources.h"

#include "composition/CompositionBuilder.h"
#include "platform/Log.h"

#include <set>

namespace brim::exporting {

namespace fs = std::filesystem;

namespace {

// Whether the probe reads anything from the file: a picture or a sound track.
bool opens(composition::AssetProvider& assets, const fs::path& file) {
    return assets.videoTrack(file) || assets.audioTrack(file);
}

}  // namespace

std::vector<fs::path> unreadableSources(const ExportRequest& request, composition::AssetProvider& assets) {
    std::vector<fs::path> unreadable;
    std::set<fs::path> looked;  // each file is judged once, however many clips use it
    auto judge = [&](const fs::path& file, auto&& readable) {
        if (!looked.insert(file).second) return;
        if (!readable()) unreadable.push_back(file);
    };
    for (const models::Track& row : request.tracks) {
        const bool pictures = row.kind == models::TrackKind::video && row.isVisible;
        for (const models::Clip& clip : row.clips) {
            const auto source = clip.sourceURL.filePath();
            if (pictures && source) {
                // The file the composition shows for the clip (the export
                // plays no retime proxies).
                if (clip.isImage) {
                    judge(*source, [&] { return assets.still(*source).has_value(); });
                } else if (!assets.sdrCopy(*source)) {
                    judge(*source, [&] { return opens(assets, *source); });
                }
            }
            if (!composition::CompositionBuilder::soundHeard(row, clip)) continue;
            const auto sound = clip.audioURL ? clip.audioURL->filePath() : source;
            if (sound) judge(*sound, [&] { return opens(assets, *sound); });
        }
    }
    return unreadable;
}

std::string unreadableSourcesMessage(const std::vector<fs::path>& files) {
    if (files.empty()) return {};
    if (files.size() == 1) return quotedName(files[0]) + " is missing or cannot be read.";
    if (files.size() == 2) return quotedName(files[0]) + " and " + quotedName(files[1]) + " are missing or cannot be read.";
    return quotedName(files[0]) + " and " + std::to_string(files.size() - 1) +
           " other files are missing or cannot be read.";
}

void checkSources(const ExportRequest& request) {
    composition::MediaAssets assets;
    const std::vector<fs::path> unreadable = unreadableSources(request, assets);
    if (unreadable.empty()) return;
    for (const fs::path& file : unreadable) platform::log("export: " + file.filename().string() + " is missing or cannot be read");
    throw ExportError(ExportErrorKind::failed, unreadableSourcesMessage(unreadable));
}

}  // namespace brim::exporting
