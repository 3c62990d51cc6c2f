/*
 * Builds one flat list of candidate times and picks from it by a strict nearest-distance scan.
 * snapCandidates reads the document's tracks, cues, overlays and segments through a SnapSources
 * filter. snapToNearest and snapTime try a single time against that list. snappedStart and
 * snappedGroupDelta run their own scans over clip-only lists so that they can try two edges per
 * clip. Every function returns a time raised to 0 or a shift bounded so the earliest moved clip
 * stays at 0 or later.
 */
#include "editor/Snapping.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brim::editor {

namespace {
// The clip drags offer clip edges only (with 0 and the playhead).
SnapSources clipEdgesBut(std::set<models::Uuid> excluded) {
    // SnapSources turns every layer on by default, so the three layers are switched off here by
    // hand. What remains is 0, the playhead and the edges of clips not in `excluded`.
    SnapSources sources;
    sources.excludedClips = std::move(excluded);
    sources.captions = false;
    sources.textOverlays = false;
    sources.filters = false;
    return sources;
}
}  // namespace

std::vector<double> snapCandidates(const models::Document& document, double playhead, const SnapSources& sources) {
    // 0 and the playhead go in first, so at equal distance they win over any item edge.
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
    // The running best starts at the threshold, so only strictly nearer candidates win. For
    // example, with proposed 4.9, threshold 0.2 and candidates {0, 5, 5.05}, 5 wins at 0.1 and
    // 5.05 at 0.15 does not replace it.
    double best = threshold;
    for (double c : candidates) {
        const double distance = std::fabs(proposed - c);
        if (distance < best) {
            result = {c, true};
            best = distance;
        }
    }
    // A negative proposal with no candidate in reach comes back raised to 0 with snapped still
    // false; for example, -0.3 becomes {0, false}.
    result.time = std::max(result.time, 0.0);
    return result;
}

double snappedStart(const models::Document& document, double playhead, const models::Uuid& dragged,
                    double proposedStart, double duration, double thresholdSeconds) {
    double result = proposedStart;
    double best = thresholdSeconds;
    const double proposedEnd = proposedStart + duration;
    // Each candidate is tested against both dragged edges. For example, with start 3.9, duration
    // 2, threshold 0.25 and candidate 6.0, the start is 2.1 away, but the end 5.9 is 0.1 away, so
    // the start becomes 6.0 - 2 = 4.0.
    for (double c : snapCandidates(document, playhead, clipEdgesBut({dragged}))) {
        if (std::fabs(proposedStart - c) < best) {
            result = c;
            best = std::fabs(proposedStart - c);
        }
        if (std::fabs(proposedEnd - c) < best) {
            result = c - duration;
            best = std::fabs(proposedEnd - c);
        }
    }
    // An end snap can give a negative start, such as an end meeting a playhead at 1 with a
    // duration of 2; it is raised to 0.
    return std::max(result, 0.0);
}

double snappedGroupDelta(const models::Document& document, double playhead, const std::set<models::Uuid>& selected,
                         double rawDelta, double thresholdSeconds) {
    if (selected.empty()) return rawDelta;
    std::vector<const models::Clip*> moving;
    for (const auto& row : std::as_const(document.tracks))
        for (const auto& clip : row.clips)
            if (selected.contains(clip.id)) moving.push_back(&clip);
    // When no selected id matches a clip, earliest stays 0 and a negative rawDelta is raised to 0.
    double earliest = 0;
    for (std::size_t i = 0; i < moving.size(); ++i)
        earliest = i == 0 ? moving[i]->timelineStart : std::min(earliest, moving[i]->timelineStart);
    // The raw shift is bounded before snapping: with earliest 1.5 and rawDelta -2, delta is -1.5,
    // which puts the earliest clip at 0.
    const double delta = std::max(rawDelta, -earliest);

    const std::vector<double> candidates = snapCandidates(document, playhead, clipEdgesBut(selected));
    double adjustment = 0;
    double best = thresholdSeconds;
    // One best distance is shared across all moving clips and both edges of each, so the single
    // closest edge-to-candidate pair in the whole selection sets the adjustment.
    for (const auto* clip : moving) {
        const double s = clip->timelineStart + delta;
        const double e = s + clip->duration;
        for (double c : candidates) {
            if (std::fabs(c - s) < best) {
                adjustment = c - s;
                best = std::fabs(c - s);
            }
            if (std::fabs(c - e) < best) {
                adjustment = c - e;
                best = std::fabs(c - e);
            }
        }
    }
    // The adjustment can pull left again; for example, a later clip's end at 4.05 meeting 4.0
    // gives -0.05. The bound is therefore applied a second time.
    return std::max(delta + adjustment, -earliest);
}

SnapResult snapTime(const models::Document& document, double playhead, double t, double snap,
                    std::optional<models::Uuid> excludingClip, std::optional<models::Uuid> excludingCaption,
                    std::optional<models::Uuid> excludingFilter) {
    // Captions and filters stay on from the defaults, minus the named items; only text overlays
    // are switched off.
    SnapSources sources;
    if (excludingClip) sources.excludedClips.insert(*excludingClip);
    sources.excludedCaption = excludingCaption;
    sources.textOverlays = false;
    sources.excludedFilter = excludingFilter;
    return snapToNearest(t, snap, snapCandidates(document, playhead, sources));
}

}  // namespace brim::editor
