#pragma once
// The filter library sheet's rules, without a widget: what opening takes
// from the selection, the strength it shows and writes, the thumbnail
// scale, the frame slider's range, the hint and which controls are enabled.
#include <QString>

#include <optional>
#include <string>

#include "models/CowList.h"
#include "models/FilterClip.h"
#include "models/Uuid.h"

namespace brim::views::filterlibrary {

// The sheet's chosen preset and the trial it starts with.
struct Opening {
    std::optional<std::string> chosen;      // the card outlined
    std::optional<std::string> trialID;     // previewFilterID to set, when any
    std::optional<double> trialStrength;    // previewFilterStrength to set, when any
};
// A selected, existing segment preselects its preset and sets the trial to
// its preset and strength; otherwise nothing changes.
Opening opening(const std::optional<models::Uuid>& selectedFilterID,
                const models::CowList<models::FilterClip>& filters);

// The strength shown: the trial's while a trial preset is set, else the
// selected existing segment's, else the trial's.
double shownStrength(const std::optional<std::string>& previewFilterID, double previewFilterStrength,
                     const std::optional<models::FilterClip>& selectedSegment);

// Card thumbnails are 220 pixels wide: the scale for a frame `width`
// pixels wide (a width of 1 or less counts as 1).
inline constexpr double thumbnailWidth = 220;
double thumbnailScale(double width);

// The frame slider spans 0 … this.
double frameRangeEnd(double duration);
bool frameRowEnabled(double duration);
// The strength row works with a chosen preset or a selected, existing
// segment to follow it.
bool strengthRowEnabled(const std::optional<std::string>& chosen, const std::optional<models::FilterClip>& segment);
bool addEnabled(const std::optional<std::string>& chosen);

// The footer's hint, with and without a frame of the timeline.
QString hint(bool hasFrame);
// The right panel's title: the chosen preset's name, else "Filtered".
QString gradedTitle(const std::optional<std::string>& chosen);

}  // namespace brim::views::filterlibrary
