#include "audio/LoudnessLevelling.h"

#include "composition/CompositionBuilder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace brim::audio::Levelling {

namespace {

std::string pathOf(const models::Clip& clip) {
    const auto& url = clip.audioURL ? *clip.audioURL : clip.sourceURL;
    const auto path = url.filePath();
    return path ? path->string() : url.absoluteString();
}

std::string fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, hash, 16).ptr;
    return std::string(buffer, end);
}

}  // namespace

std::string shortest(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string shortest(float value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::vector<models::Clip> levelableClips(const models::Rows& rows) {
    std::vector<models::Clip> out;
    for (const auto& row : rows) {
        if (row.isMuted) continue;
        for (const auto& clip : row.clips)
            if (clip.hasAudio && !clip.isMuted) out.push_back(clip);
    }
    return out;
}

// The fades and the pitch mode are part of it: the measurement hears them
// (a long fade lowers a short clip's loudness; varispeed moves its pitch
// through the K-weighting), so a measurement made without them is stale.
std::string clipFingerprint(const models::Clip& clip) {
    std::string text = pathOf(clip);
    for (double v : {clip.sourceStart, clip.duration * clip.speed, clip.fadeIn, clip.fadeOut}) {
        text.push_back('|');
        text.append(shortest(v));
    }
    text.append(clip.preservesPitch ? "|pitch" : "|varispeed");
    return text;
}

std::string audioFingerprint(const models::Document& document) {
    std::string text;
    for (const auto& row : document.tracks) {
        if (row.isMuted) continue;
        for (const auto& clip : row.clips) {
            if (!clip.hasAudio || clip.isMuted) continue;
            text.append(pathOf(clip));
            for (double v : {clip.sourceStart, clip.duration, clip.speed, clip.timelineStart}) {
                text.push_back('|');
                text.append(shortest(v));
            }
            for (float v : {clip.volume, row.volume}) {
                text.push_back('|');
                text.append(shortest(v));
            }
            text.push_back('|');
            if (auto level = document.clipLevelDB.find(clip.id); level != document.clipLevelDB.end()) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.2f", level->second);
                text.append(buffer);
            } else {
                text.push_back('0');
            }
            for (double v : {clip.fadeIn, clip.fadeOut}) {
                text.push_back('|');
                text.append(shortest(v));
            }
            text.append(clip.preservesPitch ? "|pitch;" : "|varispeed;");
        }
    }
    return text.empty() ? "empty" : fnv1a(text);
}

double gainToTarget(double targetLUFS, double lufs) {
    return lufs > LoudnessScan::kFloorLUFS ? targetLUFS - lufs : 0.0;
}

double limitedTarget(double lufs) {
    if (!std::isfinite(lufs)) return models::ProjectFile::defaultLoudnessTarget;
    return std::clamp(std::round(lufs), models::ProjectFile::minimumLoudnessTarget,
                      models::ProjectFile::maximumLoudnessTarget);
}

std::optional<LoudnessScan> scanRows(const models::Rows& rows, models::AspectRatio aspect,
                                     const std::map<models::Uuid, float>& gains, std::stop_token stop) {
    composition::BuildRequest request;
    request.tracks = rows;
    request.aspect = aspect;
    request.canvasSize = composition::CompositionBuilder::canvasFor(aspect);
    request.fps = 30;
    request.minDuration = 0;
    request.loudnessGains = gains;
    request.retimeProxies = false;
    auto built = std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
    if (!(built->duration > 0)) return std::nullopt;
    auto mix = built->audioMix;
    return LoudnessAnalyzer::scan(std::move(built), std::move(mix), std::nullopt, stop);
}

std::optional<ClipLoudness> measureClip(const models::Clip& clip, models::AspectRatio aspect, std::stop_token stop) {
    models::Clip copy = clip;
    copy.timelineStart = 0;
    copy.volume = 1;
    models::Track row;
    row.kind = models::TrackKind::video;
    row.name = "m";
    row.clips = {copy};
    models::Rows rows;
    rows.push_back(std::move(row));
    const auto scan = scanRows(rows, aspect, {}, stop);
    if (!scan) return std::nullopt;
    return ClipLoudness{scan->integratedLUFS, scan->truePeakDB, clipFingerprint(clip)};
}

std::optional<LoudnessScan> scanTimeline(const models::Document& document, const std::map<models::Uuid, float>& gains,
                                         std::stop_token stop) {
    auto built = std::make_shared<const composition::BuiltComposition>(
        composition::CompositionBuilder::build(composition::BuildRequest::full(document, gains)));
    if (!(built->duration > 0)) return std::nullopt;
    auto mix = built->audioMix;
    return LoudnessAnalyzer::scan(std::move(built), std::move(mix), std::nullopt, stop);
}

}  // namespace brim::audio::Levelling
