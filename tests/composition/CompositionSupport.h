/*
 * Every helper builds in-memory values: clips default to a 1000 s source under /media/, rows take
 * any clip list, and requestOf wraps rows with a minimum. FakeAssets answers from its maps, with a
 * present key overriding the default. The retime-proxy rates asked are recorded for tests to
 * check.
 */
#pragma once
// Builders of rows and clips and a fake asset provider for the composition
// tests: every file a test names is described here, nothing touches a disk.
#include "composition/AssetProvider.h"
#include "composition/CompositionBuilder.h"
#include "models/Track.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brim::composition::testing {

namespace fs = std::filesystem;
using models::Clip;
using models::Track;
using models::TrackKind;

inline fs::path mediaPath(const std::string& name) { return "/media/" + name; }

inline Clip footageClip(double start, double length, const std::string& file = "clip.mov") {
    Clip c;
    c.sourceURL = models::Url::fromFilePath(mediaPath(file));
    c.name = file;
    c.timelineStart = start;
    c.duration = length;
    // Matches FakeAssets' default 1000 s length, so no clip is cut unless a test shortens its
    // asset.
    c.sourceDuration = 1000;
    return c;
}

// Images turn their sound off, so they never add to the audio recipe.
inline Clip imageClip(double start, double length, const std::string& file = "still.png") {
    Clip c = footageClip(start, length, file);
    c.isImage = true;
    c.hasAudio = false;
    return c;
}

inline Clip soundClip(double start, double length, const std::string& file = "sound.m4a") {
    Clip c = footageClip(start, length, file);
    c.kind = TrackKind::audio;
    return c;
}

inline Track makeRow(TrackKind kind, std::vector<Clip> clips) {
    Track t;
    t.kind = kind;
    t.name = "Row";
    t.clips = std::move(clips);
    return t;
}

// A map entry holding nullopt marks a file as unreadable; a file with no entry gets the default.
class FakeAssets final : public AssetProvider {
public:
    // Every file is a 1920 × 1080 movie of 1000 s with sound unless told otherwise.
    std::map<fs::path, std::optional<VideoAsset>> video;
    std::map<fs::path, std::optional<AudioAsset>> audio;
    std::map<fs::path, fs::path> proxies;  // source -> proxy file
    std::map<fs::path, fs::path> sdrCopies;
    std::map<fs::path, std::optional<StillMedia>> stills;
    std::vector<int> proxyRatesAsked;

    std::optional<VideoAsset> videoTrack(const fs::path& file) override {
        if (auto it = video.find(file); it != video.end()) return it->second;
        return VideoAsset{NaturalSize{1920, 1080}, Affine{}, 1000.0};
    }
    std::optional<AudioAsset> audioTrack(const fs::path& file) override {
        if (auto it = audio.find(file); it != audio.end()) return it->second;
        return AudioAsset{1000.0};
    }
    std::optional<fs::path> retimeProxy(const Clip& clip, int fps) override {
        // The rate is recorded before the look-up, so misses are counted too.
        proxyRatesAsked.push_back(fps);
        if (auto it = proxies.find(*clip.sourceURL.filePath()); it != proxies.end()) return it->second;
        return std::nullopt;
    }
    std::optional<fs::path> sdrCopy(const fs::path& source) override {
        if (auto it = sdrCopies.find(source); it != sdrCopies.end()) return it->second;
        return std::nullopt;
    }
    std::optional<StillMedia> still(const fs::path& image) override {
        if (auto it = stills.find(image); it != stills.end()) return it->second;
        // Without an entry, the still is "/cache/still-of-" plus the image's file name, of kind
        // stillVideo.
        return StillMedia{fs::path("/cache/still-of-") += image.filename(), SourceKind::stillVideo};
    }
};

// Rows are moved in; canvas, fps and proxy settings keep BuildRequest's defaults.
inline BuildRequest requestOf(std::vector<Track> rows, double minDuration = 0) {
    BuildRequest r;
    for (auto& row : rows) r.tracks.push_back(std::move(row));
    r.minDuration = minDuration;
    return r;
}

inline int videoTrackCount(const BuiltComposition& b) {
    // Each lane makes one video track, so this equals the lane count.
    return static_cast<int>(b.composition.trackIDs(MediaType::video).size());
}

}  // namespace brim::composition::testing
