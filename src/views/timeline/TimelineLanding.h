#pragma once
// What a drag will leave when it is let go, for the drawing to show while it
// lasts.
//
// A gesture's release and a library drop each end in one editor operation.
// The live picture of the drag is made by that same operation: it runs as a
// dry run of the editor (EditorViewModel::landing) with the arguments the
// release would pass now, and the rows and lanes it would leave are
// described here, against the project as it stands. So the drawing cannot
// place a clip, a row or a chip anywhere the release does not: snapping,
// pushed neighbours, ripple packing, the row a clip really goes to, new rows
// and lanes and their names all come from the one function.
//
// Main thread only, as the editor.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "editor/EditorViewModel.h"
#include "models/Uuid.h"
#include "views/timeline/TimelineDrag.h"

namespace brim::views::timeline {

// Runs `operation` as a dry run of `editor` and describes what it would
// leave; none when it would make no edit.
std::shared_ptr<DragLanding> landingOf(editor::EditorViewModel& editor,
                                       const std::function<void()>& operation);

// The landing of an edited document against the editor's own.
std::shared_ptr<DragLanding> describeLanding(const editor::EditorViewModel& editor,
                                             const editor::EditorDocument& landed);

// The starts (seconds) the landing gives the clips that stay on their own
// row and are not among `held` (the dragged clips, which are drawn where
// they land without a spring): what the drawing springs its neighbours to.
std::map<models::Uuid, double> springStarts(const editor::EditorViewModel& editor, const DragLanding& landing,
                                            const std::set<models::Uuid>& held);

// Where a clip of the landing lies: its row's index in the landed rows and
// the clip itself; none when the landing has no such clip.
struct LandedClip {
    int row = -1;
    const models::Clip* clip = nullptr;
};
std::optional<LandedClip> landedClip(const DragLanding& landing, const models::Uuid& clipID);

}  // namespace brim::views::timeline
