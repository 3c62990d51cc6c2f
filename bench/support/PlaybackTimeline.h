#pragma once
// The timeline the playback benchmarks play, the composition benchmark's:
// 1080 × 1920 at 30 fps, landscape footage filling the canvas, a portrait
// picture-in-picture zooming by keyframes from 0.35 to 0.6 of the canvas
// over the timeline, a 600 × 200 PNG below the centre. And the ffmpeg
// filtergraph that draws the same picture at a given output size (decode,
// scale, overlay, RGBA out), for the tool's side of a comparison.
#include "composition/CompositionBuilder.h"
#include "media/testing/Fixtures.h"
#include "support/Footage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brim::bench {

struct PlaybackFiles {
    std::filesystem::path landscape;  // 1920 × 1080, 30 s
    std::filesystem::path portrait;   // 1080 × 1920, 30 s
    std::filesystem::path logo;       // 600 × 200 PNG with transparency
};

// Made once in `folder` and reused (the names the other benchmarks use, so
// they share the files).
inline PlaybackFiles playbackFiles(const std::filesystem::path& folder) {
    PlaybackFiles f;
    f.landscape = makeFootage(folder / "landscape-1920x1080.mp4", {1920, 1080, 900, 3});
    f.portrait = makeFootage(folder / "portrait-1080x1920.mp4", {1080, 1920, 900, 5});
    f.logo = folder / "logo-600x200.png";
    if (!std::filesystem::exists(f.logo)) media::testing::writePng(f.logo, 600, 200, true);
    return f;
}

// The timeline's rows, top first: the picture-in-picture, the landscape
// footage, the PNG.
inline std::vector<models::Track> playbackRows(const std::filesystem::path& landscape,
                                               const std::filesystem::path& portrait, const std::filesystem::path& logo,
                                               double length) {
    auto clipOf = [](const std::filesystem::path& file, double start, double duration) {
        models::Clip c;
        c.sourceURL = models::Url::fromFilePath(file);
        c.timelineStart = start;
        c.duration = duration;
        return c;
    };
    auto rowOf = [](std::vector<models::Clip> clips) {
        models::Track t;
        t.kind = models::TrackKind::video;
        t.name = "Row";
        t.clips = std::move(clips);
        return t;
    };
    models::Clip pip = clipOf(portrait, 0, length);
    pip.keyframes.resize(2);
    pip.keyframes[0].time = 0;
    pip.keyframes[0].scale = 0.35;
    pip.keyframes[1].time = length;
    pip.keyframes[1].scale = 0.6;
    for (auto& k : pip.keyframes) {
        k.offsetX = 0.2;
        k.offsetY = 0.25;
    }
    models::Clip overlay = clipOf(logo, 0, length);
    overlay.isImage = true;
    overlay.hasAudio = false;
    overlay.offsetY = -0.35;
    return {rowOf({pip}), rowOf({clipOf(landscape, 0, length)}), rowOf({overlay})};
}

inline std::shared_ptr<const composition::BuiltComposition> playbackTimeline(const std::filesystem::path& landscape,
                                                                             const std::filesystem::path& portrait,
                                                                             const std::filesystem::path& logo,
                                                                             double length) {
    composition::BuildRequest request;
    request.tracks = playbackRows(landscape, portrait, logo, length);
    request.canvasSize = {1080, 1920};
    return std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
}

// The crop of a landscape picture that fills a width × height canvas, then
// its scaling to the canvas: what a user of the ffmpeg tool writes (cropping
// first scales a third of the picture, not all of it).
inline std::string fillFilters(int width, int height) {
    char filters[128];
    std::snprintf(filters, sizeof filters, "crop=ih*%d/%d:ih,scale=%d:%d", width, height, width, height);
    return filters;
}

// The timeline's picture at width × height (the canvas scaled) from the
// three inputs in the order landscape, portrait, logo; `length` as given to
// playbackTimeline.
inline std::string playbackFiltergraph(int width, int height, double length) {
    const double k = width / 1080.0;
    auto even = [](double v) { return 2 * static_cast<int>(std::lround(v / 2)); };
    char graph[1024];
    std::snprintf(graph, sizeof graph,
                  "[0:v]%s[bg];"
                  "[1:v]scale=w='2*trunc(%d*(0.35+0.25*t/%g)/2)':h='2*trunc(%d*(0.35+0.25*t/%g)/2)':eval=frame[pip];"
                  "[bg][pip]overlay=x='(W-w)/2+W*0.2':y='(H-h)/2-H*0.25':eval=frame[v1];"
                  "[2:v]scale=%d:%d[logo];"
                  "[v1][logo]overlay=x='(W-w)/2':y='(H-h)/2+H*0.35',format=rgba",
                  fillFilters(width, height).c_str(), width, length, height, length, std::max(2, even(600 * k)),
                  std::max(2, even(200 * k)));
    return graph;
}

}  // namespace brim::bench
