#pragma once
// The rules of editing one clip, as pure functions of clips and rows: copies
// with fresh identities, the split that leaves playback as it was, the
// limits of trims and the shift of the whole timeline.
#include <optional>
#include <utility>

#include "models/Clip.h"
#include "models/Document.h"
#include "models/Uuid.h"

namespace brim::editor {

// A copy of the clip with a new id and new keyframe ids: keyframe ids stay
// unique in the project, so a keyframe operation never finds one of a copy
// in place of the original's.
models::Clip copyWithFreshIds(const models::Clip& clip);

// The two halves of a clip cut at `atClipTime` (seconds after its start),
// playing exactly what the clip played. The first half keeps the id, the
// fade-in and the keyframes up to the cut; the second half gets a new id,
// starts at the cut with its in-point moved by the cut × speed, keeps the
// fade-out and the keyframes after the cut (moved to its own clip time,
// with new ids). Where the transform is keyframed, each half that needs it
// gets a keyframe at the cut holding the transform shown there, so the
// animation goes on across the cut instead of restarting, and a half
// without keyframes of its own holds that transform instead of falling back
// to the static one.
std::pair<models::Clip, models::Clip> splitClip(const models::Clip& clip, double atClipTime);

// How far a leading edge may move: the source's beginning (not for images),
// at least 0.1 s of clip left, and, without ripple, the end of the row's
// clip in front. A new start below 0 stops at 0, unless the clip is the
// earliest of the whole timeline: then it starts at 0 and everything else
// moves right by the overshoot (`worldShift`).
struct TrimPlan {
    double delta = 0;
    double worldShift = 0;
    friend bool operator==(const TrimPlan&, const TrimPlan&) = default;
};
std::optional<TrimPlan> leadingTrimPlan(const models::Rows& rows, const models::Uuid& clipID, double deltaSeconds,
                                        bool ripple);

// The length a trailing edge moved by `deltaSeconds` gives, kept inside the
// source; nothing when less than 0.1 s would be left.
std::optional<double> trailingTrimLength(const models::Clip& clip, double deltaSeconds);

// Moves everything on the timeline right by `seconds` (nothing when it is
// not above 0): every clip but `excluding`, caption cues with their words,
// the transcript, text overlays, grade segments and, when the cover design
// is enabled, its frame time.
void shiftTimelineContents(models::Document& document, double seconds, std::optional<models::Uuid> excluding);

// ---- A clip's own settings

// The clip at `requested` speed, limited to 0.1 ... 100 and so that its
// length stays at least 0.1 s (while it covers at least 0.01 s of source):
// the same source seconds over a new length, keyframes riding with their
// frames, fades kept unless they no longer fit. Nothing for an image, or
// when the speed would change by 1e-9 or less.
std::optional<models::Clip> retimed(const models::Clip& clip, double requested);

// Sets the given fades (below 0 counts as 0); when both no longer fit the
// clip, the fade being set wins (the fade-out when both are given).
void setFades(models::Clip& clip, std::optional<double> fadeIn, std::optional<double> fadeOut);

// The highest clip and row gain, +24 dB.
inline constexpr float maximumGain = 15.848932f;
// A linear gain limited to 0 ... maximumGain.
float clampGain(float gain);

// Edits the transform shown at `clipTime` (clamped onto the clip): the
// static transform of a clip without keyframes, else the first keyframe
// within 0.08 s, else a new keyframe there. Absent values keep what is
// shown; the scale is at least 0.1.
void editTransformAt(models::Clip& clip, double clipTime, std::optional<double> scale,
                     std::optional<double> offsetX, std::optional<double> offsetY, std::optional<double> rotation);

// A keyframe (new id) holding what the clip shows at `clipTime` (clamped
// onto the clip), replacing the first one within 0.05 s; keyframes stay in
// time order.
void addKeyframeAt(models::Clip& clip, double clipTime);

}  // namespace brim::editor
