#include "editor/Snapping.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brim::editor {

std::vector<double> snapCandidates(const models::Document& document, double playhead, const SnapSources& sources) {
    std::vector<double> out{0.0, playhead};
    auto edges = [&](double start, double end) {
        out.push_back(start);
        out.push_back(end);
    };
    for (const auto& row : std::as_const(document.tracks))
        for (const auto& clip : row.clips)
            if (!sources.excludedClips.contains(clip.id)) edges(clip.timelineStart, clip.end());
    if (sources.captions)
        for (const auto& cue : std::as_const(document.captions))
            if (cue.id != sources.excludedCaption) edges(cue.start, cue.end);
    if (sources.textOverlays)
        for (const auto& overlay : std::as_const(document.textOverlays))
            if (overlay.id != sources.excludedText) edges(overlay.start, overlay.end);
    if (sources.filters)
        for (const auto& segment : std::as_const(document.filters))
            if (segment.id != sources.excludedFilter) edges(segment.timelineStart, segment.end());
    return out;
}

SnapResult snapToNearest(double proposed, double threshold, const std::vector<double>& candidates) {
    SnapResult result{proposed, false};
    double best = threshold;
    for (double c : candidates) {
        const double distance = std::fabs(proposed - c);
        if (distance < best) {
            result = {c, true};
            best = distance;
        }
    }
    result.time = std::max(result.time, 0.0);
    return result;
}

}  // namespace brim::editor
