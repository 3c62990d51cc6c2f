#pragma once
// Snapping a dragged time to the edges of what else is on the timeline, as
// pure functions of the document: the candidate list and the pick of the
// nearest candidate, and on top of them the three clip drags. The clip drags
// and the lane-layer edits differ only in which items' edges they offer
// (SnapSources) and in how many dragged edges they try.
//
// Candidate order decides ties: 0, the playhead, then every clip (rows in
// order, clips in row order), caption cue, text overlay and grade segment in
// list order, each item's start before its end. Every comparison with the
// running best distance is strict: a candidate exactly as far as the
// threshold, or as an earlier winner, does not win, so a threshold of 0 or
// less never snaps. The list is built again at every call; the timeline view
// calls these on every mouse move and nothing is cached.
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
// `proposed`. Either way raised to 0 when negative.
SnapResult snapToNearest(double proposed, double threshold, const std::vector<double>& candidates);

// ---- The clip drags. Their candidates are 0, the playhead and clip edges
// only; snapTime adds cue and segment edges. Text overlays are never theirs.

// The start for one dragged clip (`dragged`'s own edges are no candidates):
// its start or its end meets a candidate; at one candidate the start is
// tried first, so it wins a tie there. Never negative.
double snappedStart(const models::Document& document, double playhead, const models::Uuid& dragged,
                    double proposedStart, double duration, double thresholdSeconds);

// The shift for the whole clip selection: the nearest pair of a selected
// clip's edge and an unselected candidate wins. The shift never moves the
// earliest selected clip before 0; with nothing selected it is `rawDelta`.
double snappedGroupDelta(const models::Document& document, double playhead, const std::set<models::Uuid>& selected,
                         double rawDelta, double thresholdSeconds);

// One time (a dragged edge), with clip, cue and segment edges as candidates
// but those of the excluded items.
SnapResult snapTime(const models::Document& document, double playhead, double t, double snap,
                    std::optional<models::Uuid> excludingClip, std::optional<models::Uuid> excludingCaption,
                    std::optional<models::Uuid> excludingFilter);

}  // namespace brim::editor
