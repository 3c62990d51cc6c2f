#pragma once
// Media-library items dropped on the timeline: the live preview while a
// drag hovers (a ghost where the clip will land, the clips it moves shown
// making room) and the drop, one editor operation.
//
// The drag carries only an item's id (MediaDragPayload); the item is looked
// up in the open project's library at every step. The drop asks the editor
// to add the item at the pointer's time (never below 0) on the row under
// the pointer, with no snapping; the editor decides where it really goes (a
// row that refuses the item sends sound to the first audio row and anything
// else to a new row; ripple packs footage). A new row is made where the
// pointer is, as far as its kind's block allows: over a row that refuses the
// item it takes that row's place (the row moves down), above the rows it is
// the first, below them the last; so the ghost stays under the pointer
// rather than in a row drawn elsewhere. The preview is that very call
// run as a dry run (TimelineLanding.h): the ghost, the item's length wide
// (at least 6 points) and its row's height, sits where the clip lands, in a
// new row's band when it makes one, and the clips it moves are shown moved.
// An item the editor would refuse shows no ghost. Everything but the drop
// only writes the drag state. Points are lane-area points. Main thread only.
#include <QPointF>
#include <map>
#include <optional>

#include "editor/EditorViewModel.h"
#include "models/Uuid.h"
#include "views/timeline/TimelineDrag.h"
#include "views/timeline/TimelineGeometry.h"

namespace brim::views::timeline {

// The narrowest ghost, in points.
inline constexpr double minimumGhostWidth = 6;

// The drawn offsets (points) of previewed starts (seconds): (start − the
// clip's current start) × pps per clip; ids of no current clip are dropped.
std::map<models::Uuid, double> shiftOffsets(const editor::EditorViewModel& editor,
                                            const std::map<models::Uuid, double>& starts, double pps);

// The id of the clip row whose band holds `y`; nothing above the rows, in
// a gap or below them.
std::optional<models::Uuid> trackID(double y, const TimelineGeometry& geometry, const editor::EditorViewModel& editor);

// The index a new row made at `y` takes: that of the row whose band holds
// `y` or lies below it (0 above the rows, the count below them); nothing for
// a y that is not finite.
std::optional<int> newRowPlace(double y, const TimelineGeometry& geometry);

class TimelineDrops {
public:
    TimelineDrops(editor::EditorViewModel& editor, TimelineDrag& drag) : editor_(editor), drag_(drag) {}

    // A drag is hovering over the timeline (whatever it carries).
    bool libraryDragging() const { return libraryDragging_; }

    // The drag entered or moved to `point`. `payload` is the id it carries,
    // nothing when it carries no id; for that, or an id of no library item,
    // the preview stays as it was.
    void hover(const std::optional<models::Uuid>& payload, QPointF point, const TimelineGeometry& geometry);
    // The drag left or ended: the ghost goes, the neighbours spring back.
    void cleanUp();
    // The drop at `point`: clean-up, then one clip of the item through the
    // editor. True only when a clip was added (an id of no item, or an item
    // the editor refuses, is refused).
    bool drop(const std::optional<models::Uuid>& payload, QPointF point, const TimelineGeometry& geometry);

    // The library item with `id`, or null.
    editor::MediaItemRef item(const std::optional<models::Uuid>& id) const;

private:
    // The drop's one editor operation, for `media` at `point`.
    bool add(const editor::MediaItemRef& media, QPointF point, const TimelineGeometry& geometry);

    editor::EditorViewModel& editor_;
    TimelineDrag& drag_;
    bool libraryDragging_ = false;
};

}  // namespace brim::views::timeline
