/*
 * Pure functions behind the filter library sheet's state. Each reads only its arguments, or the
 * preset library in gradedTitle, so the sheet's rules can be checked without widgets.
 */
#include "views/sheets/FilterLibraryLogic.h"

#include "filters/FilterPreset.h"
#include "views/panels/InspectorLogic.h"

#include <algorithm>

namespace brim::views::filterlibrary {

Opening opening(const std::optional<models::Uuid>& selectedFilterID,
                const models::CowList<models::FilterClip>& filters) {
    const auto segment = inspector::selectedSegment(selectedFilterID, filters);
    // When no segment is selected or the id is not found, the Opening is empty and the editor's
    // trial is left unchanged.
    if (!segment) return {};
    return {segment->presetID, segment->presetID, segment->strength};
}

double shownStrength(const std::optional<std::string>& previewFilterID, double previewFilterStrength,
                     const std::optional<models::FilterClip>& selectedSegment) {
    if (previewFilterID) return previewFilterStrength;
    if (selectedSegment) return selectedSegment->strength;
    return previewFilterStrength;
}

// A frame 1100 wide gives a scale of 0.2; a width of 0 or 1 gives 220.
double thumbnailScale(double width) { return thumbnailWidth / (width <= 1 ? 1 : width); }

// The 0.1-second floor keeps the slider's position-to-time math from dividing by zero on an empty
// timeline.
double frameRangeEnd(double duration) { return std::max(duration, 0.1); }

bool frameRowEnabled(double duration) { return duration > 0; }

bool strengthRowEnabled(const std::optional<std::string>& chosen, const std::optional<models::FilterClip>& segment) {
    return chosen.has_value() || segment.has_value();
}

bool addEnabled(const std::optional<std::string>& chosen) { return chosen.has_value(); }

QString hint(bool hasFrame) {
    return hasFrame ? QStringLiteral("Click a preset to preview it. Drag its ends in the timeline to set where it "
                                     "applies.")
                    : QStringLiteral("Add a clip to the timeline to preview filters on your footage.");
}

QString gradedTitle(const std::optional<std::string>& chosen) {
    // An id the library does not know falls back to "Filtered".
    if (chosen)
        if (const auto preset = filters::FilterLibrary::preset(*chosen)) return QString::fromStdString(preset->name);
    return QStringLiteral("Filtered");
}

}  // namespace brim::views::filterlibrary
