#pragma once
// Snapping a dragged time to the edges of what else is on the timeline, as
// pure functions of the document: the candidate list and the pick of the
// nearest candidate. The clip drags and the lane-layer edits differ only in
// which items' edges they offer (SnapSources).
//
// Candidate order decides ties: 0, the playhead, then every clip (rows in
// order, clips in row order), caption cue, text overlay and grade segment in
// list order, each item's start before its end.
#include <optional>
#include <set>
#include <vector>

#include "models/Document.h"
#include "models/Uuid.h"

namespace brim::editor {

// Whose edges are candidates. Left out: the clips in `excludedClips`, and the
// one cue, overlay and segment named; a layer switched off offers nothing.
// Hidden, muted and locked rows and layers count like any other.
struct SnapSources {
    std::set<models::Uuid> excludedClips;
    bool captions = true;
    std::optional<models::Uuid> excludedCaption;
    bool textOverlays = true;
    std::optional<models::Uuid> excludedText;
    bool filters = true;
    std::optional<models::Uuid> excludedFilter;
};

std::vector<double> snapCandidates(const models::Document& document, double playhead, const SnapSources& sources);

struct SnapResult {
    double time = 0;       // never negative
    bool snapped = false;  // a candidate was taken
    friend bool operator==(const SnapResult&, const SnapResult&) = default;
};

// The candidate nearest `proposed` when it lies strictly nearer than
// `threshold` and strictly nearer than every earlier candidate; otherwise
// `proposed`. Either way raised to 0 when negative. A threshold of 0 or less
// never snaps.
SnapResult snapToNearest(double proposed, double threshold, const std::vector<double>& candidates);

}  // namespace brim::editor
