/*
 * Lets a row header be dragged to a new place, swapping the row with its neighbours while the drag
 * goes on. `travel_` holds the handle's translation since the drag began, and `gained_` holds the
 * bands taken up by the swaps made so far, so `travel_ + gained_` is how far the lifted header
 * sits from its current slot. `drag` calls `step` until the row stops moving. `endDrag` clears
 * this state and, only if the editor reported an undo step pushed, recomputes the duration and
 * schedules one rebuild.
 */
#include "views/timeline/RowReorder.h"

#include <cmath>

#include "editor/EditorViewModel.h"
#include "views/timeline/TimelineGeometry.h"

namespace brim::views::timeline {

namespace {

std::optional<int> indexOf(const models::Rows& rows, const models::Uuid& id) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return static_cast<int>(i);
    return std::nullopt;
}

}  // namespace

void RowReorder::drag(const models::Uuid& rowID, double dy) {
    if (!std::isfinite(dy)) return;
    // A new row starts a fresh drag: no bands gained yet, and the editor flag that `endDrag`
    // checks is cleared.
    if (dragID_ != rowID) {
        dragID_ = rowID;
        gained_ = 0;
        editor_.rowReorderPushedUndo = false;
    }
    travel_ = dy;
    lastDirection_ = 0;
    // Each step brings the offset closer to 0 by a band of at least 52
    // points, so this ends for any finite travel; the direction rule stops
    // the swing at exactly half a band.
    while (step(rowID)) {
    }
    lastDirection_ = 0;
}

bool RowReorder::step(const models::Uuid& rowID) {
    const auto& rows = editor_.tracks.get();
    const auto i = indexOf(rows, rowID);
    if (!i) return false;
    const double t = travel_ + gained_;
    const int direction = t < 0 ? -1 : 1;
    // With a band of 60, a travel of 30 swaps down and leaves t = −30. The next step points up,
    // and this test stops it there.
    if (lastDirection_ != 0 && direction != lastDirection_) return false;
    const int n = *i + direction;
    if (n < 0 || n >= static_cast<int>(rows.size())) return false;
    const double band = rowHeight(rows[static_cast<std::size_t>(n)].kind) + Metrics::rowGap;
    if (std::abs(t) < band / 2) return false;
    // Moves only where the editor's own drop index agrees with the neighbour slot.
    if (editor_.rowDropIndex(rowID, n) != n) return false;
    editor_.reorderRowLive(rowID, n);
    const auto now = indexOf(editor_.tracks.get(), rowID);
    // The band is credited only once the row really sits at `n`.
    if (now != n) return false;
    // Moving down takes a band off the offset, and moving up adds one, so the header stays under
    // the pointer relative to its new slot.
    gained_ += direction < 0 ? band : -band;
    lastDirection_ = direction;
    return true;
}

void RowReorder::endDrag() {
    dragID_.reset();
    travel_ = 0;
    gained_ = 0;
    lastDirection_ = 0;
    if (editor_.rowReorderPushedUndo) {
        editor_.rowReorderPushedUndo = false;
        editor_.recomputeDuration();
        editor_.scheduleRebuild();
    }
}

}  // namespace brim::views::timeline
