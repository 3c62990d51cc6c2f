// The grade at a timeline time: the active segments, a graded picture, and
// the preview's change key and filter chain.
#include "editor/EditorViewModel.h"
#include "editor/GradeStack.h"
#include "filters/GradeOperations.h"

namespace brim::editor {

std::vector<models::FilterClip> EditorViewModel::filtersAt(double t) const { return activeSegments(filters.get(), t); }

brim::filters::GradeImage EditorViewModel::applyGrade(double t, brim::filters::GradeImage picture) const {
    return brim::filters::applyGrade(gradeChains(filtersAt(t)), std::move(picture));
}

std::optional<std::string> EditorViewModel::previewFilterKey(double t) const {
    return editor::previewFilterKey(filtersAt(t), filtersVisible.get(),
                                    GradeTrial{previewFilterID.get(), previewFilterStrength.get()});
}

brim::filters::FilterChain EditorViewModel::previewFilterStack(double t) const {
    return editor::previewFilterStack(filtersAt(t), filtersVisible.get(),
                                      GradeTrial{previewFilterID.get(), previewFilterStrength.get()});
}

}  // namespace brim::editor
