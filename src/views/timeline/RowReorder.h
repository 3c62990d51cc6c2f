#pragma once
// Dragging a row header to a new place: the row swaps with its neighbour
// in the editor as soon as the header has travelled half of that
// neighbour's band (height and gap), so the lanes follow while the drag
// goes on. The whole drag is one undo step and one preview rebuild.
//
// Plain code over the editor: the row headers feed it the vertical
// translation of their handle, the column reads `offset()` to draw the
// lifted header under the pointer.
#include <optional>

#include "models/Uuid.h"

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::timeline {

class RowReorder {
public:
    explicit RowReorder(editor::EditorViewModel& editor) : editor_(editor) {}

    // The handle of row `rowID` has moved `dy` points from where the drag
    // began. The first call for a row starts its drag. Moves the row as many
    // slots as the travel allows, but never back in the direction opposite
    // to a move made in the same call: at exactly half a band the offset
    // after a swap meets the threshold of the swap back, and stepping on
    // would never end.
    void drag(const models::Uuid& rowID, double dy);
    // One slot towards the travel; true when the row moved.
    bool step(const models::Uuid& rowID);
    // The drag is over (released, or its header went away): when a row
    // moved, the preview is rebuilt once.
    void endDrag();

    const std::optional<models::Uuid>& dragID() const { return dragID_; }
    double travel() const { return travel_; }
    double gained() const { return gained_; }
    // The lifted header's offset from its current slot.
    double offset() const { return travel_ + gained_; }

private:
    editor::EditorViewModel& editor_;
    std::optional<models::Uuid> dragID_;
    double travel_ = 0;
    double gained_ = 0;
    int lastDirection_ = 0;  // of the last move in the current call of drag
};

}  // namespace brim::views::timeline
