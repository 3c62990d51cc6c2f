#pragma once
// Pulling a dragged time to the nearest edge of something else, as pure
// functions of the timeline. The timeline view calls them on every mouse
// move, so they visit the candidates where they lie and copy nothing.
//
// Candidates, in this order (the order decides ties): 0, the playhead, then
// every clip of every row (rows from the top, clips in list order; hidden,
// muted and locked rows count), its start before its end; snapTime adds
// every caption cue's start and end, then every grade segment's. A
// candidate wins only when it is strictly nearer than the threshold and than
// every earlier winner, so a threshold of 0 or less never snaps.
#include <optional>
#include <set>

#include "models/Caption.h"
#include "models/CowList.h"
#include "models/Document.h"
#include "models/FilterClip.h"
#include "models/Uuid.h"

namespace brim::editor {

// The start for one dragged clip (`dragged`'s own edges are no candidates):
// its start or its end meets a candidate, the start winning a tie at one
// candidate. Never negative.
double snappedStart(const models::Rows& rows, double playhead, const models::Uuid& dragged, double proposedStart,
                    double duration, double thresholdSeconds);

// The shift for the whole clip selection: the nearest pair of a selected
// clip's edge and an unselected candidate wins. The shift never moves the
// earliest selected clip before 0; with nothing selected it is `rawDelta`.
double snappedGroupDelta(const models::Rows& rows, double playhead, const std::set<models::Uuid>& selected,
                         double rawDelta, double thresholdSeconds);

struct SnappedTime {
    double time = 0;  // never negative
    bool snapped = false;
    friend bool operator==(const SnappedTime&, const SnappedTime&) = default;
};

// One time (a dragged edge), with clip, cue and segment edges as candidates.
SnappedTime snapTime(const models::Rows& rows, const models::CowList<models::Caption>& captions,
                     const models::CowList<models::FilterClip>& filters, double playhead, double t, double snap,
                     std::optional<models::Uuid> excludingClip, std::optional<models::Uuid> excludingCaption,
                     std::optional<models::Uuid> excludingFilter);

}  // namespace brim::editor
