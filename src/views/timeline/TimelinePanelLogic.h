#pragma once
// The timeline panel's plain rules: the lane headers' titles, the texts of
// its confirmations, the row fader's scale and read-out, the selection
// read-out and the zoom control's arithmetic. No widget here.
#include <QString>
#include <optional>
#include <string>

#include "views/timeline/TimelineGeometry.h"

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::timeline {

// "Text" for lane 0, "Text 2" for lane 1, …; the same with "Filters".
QString textLaneTitle(int lane);
QString filterLaneTitle(int lane);

// "Delete 1 text overlay on this lane?", "Delete 3 text overlays on this lane?".
std::string textLaneDeletePrompt(int overlays);
// "Delete 1 filter segment on this lane?", with the "s" from 2 on (and at 0).
std::string filterLaneDeletePrompt(int segments);
// "Delete all 14 caption cues?", in that form for a single cue too.
std::string captionsDeletePrompt(int cues);
// Delete “Video 1” and its 3 clip(s)?
std::string rowDeleteTitle(const std::string& rowName, long long clips);

// The row fader: 0 silence, 0.5 unity gain, 1 +24 dB; linear in dB on each
// side (−48 dB … 0 on the left half). Computed in single precision, as the
// volume is stored. EditorViewModel::trackVolumeFromFader is the way back.
double faderPosition(float volume);
// "−∞ dB" at 0.0001 and below, else the level rounded: "+0 dB", "+6 dB", "-6 dB".
QString volumeLevelText(float volume);

// The header's read-out, beside the Delete button it counts for: "3
// selected" while that button removes two or more items (of every kind:
// clips, cues, overlays, the grade segment), the selected clip's name while
// it removes one (the clip, or the keyframe selected inside it), nothing
// without a selected clip (the button is not offered then).
std::optional<QString> selectionReadout(const editor::EditorViewModel& editor);

// The zoom slider counts in hundredths of a point per second.
int zoomSliderTicks(double pps);
double zoomFromSliderTicks(int ticks);
// Ctrl + wheel: pps × (1 / 0.7)^(angle ÷ 120), one zoom button step per
// notch (120 units), clamped into `range`. Zero keeps the zoom.
double wheelZoom(double pps, double angleDelta, ZoomRange range);
// The horizontal scroll that keeps `time` at `viewX` (points from the lane
// area's left edge) after zooming to `newPPS`; never below 0.
double anchoredScroll(double time, double viewX, double newPPS);

}  // namespace brim::views::timeline
