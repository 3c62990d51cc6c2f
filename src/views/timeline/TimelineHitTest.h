#pragma once
// What lies under the pointer on the timeline, from the geometry and the
// editor's lists alone (never from the drawing), so what the mouse grabs is
// exactly what is drawn. Points are lane-area points (x = time × pps, y = 0
// at the ruler's top).
//
// Zones: the ruler scrubs; a text, caption or grade item takes 3 points of
// slack either side, its edges an edge zone of min(max(0.22 w, 4), 9) (grade
// segments 0.25 w, 4 … 10) and the lead edge wins where the two overlap; a
// clip takes no slack: in its row's top 15 points a clip with sound or a still offers
// its fade handles (9 points either side of the handle), then the edges
// (min(max(0.28 w, 4), 11)), then the volume line of a clip with sound
// (7 points either side), else the body. An empty part of a row, a row gap
// and the space below the rows start a marquee; empty lane space and gaps
// between lanes give none.
//
// hit() runs on every mouse move: it walks the lists linearly, stops at the
// first match and allocates nothing.
#include <functional>
#include <optional>

#include <QPointF>
#include <Qt>

#include "editor/Snapping.h"
#include "models/Uuid.h"
#include "views/timeline/TimelineDrag.h"
#include "views/timeline/TimelineGeometry.h"

namespace brim::editor {
class EditorViewModel;
}
namespace brim::models {
struct Clip;
struct FilterClip;
}  // namespace brim::models

namespace brim::views::timeline {

namespace HitZones {
inline constexpr double laneSlack = 3;
inline constexpr double fadeBand = 15;      // from the row's top
inline constexpr double fadeReach = 9;
inline constexpr double volumeReach = 7;
inline constexpr double diamondCentre = 11;  // below a video row's top
inline constexpr double diamondBand = 22;
inline constexpr double diamondReachX = 8;
inline constexpr double diamondReachY = 9;
// The edge zone of an item w points wide.
double clipEdge(double w);    // min(max(0.28 w, 4), 11)
double laneEdge(double w);    // min(max(0.22 w, 4), 9): text overlays and cues
double filterEdge(double w);  // min(max(0.25 w, 4), 10)
}  // namespace HitZones

struct Hit {
    TLMode mode = TLMode::none;
    std::optional<models::Uuid> clipID;
    int trackIndex = -1;  // the row, for clip gestures and a marquee started on a row
    std::optional<models::Uuid> captionID;
    std::optional<models::Uuid> filterID;
    std::optional<models::Uuid> textID;
    friend bool operator==(const Hit&, const Hit&) = default;
};

// What a press or hover at `point` would grab. Without an editor, or at a
// point that is not finite: none.
Hit hit(QPointF point, const TimelineGeometry& geometry, const editor::EditorViewModel* editor);

// The level of a linear gain on the volume line's scale: 0 at or below
// 0.0001 (and for a gain that is not a number), else (20 log10 g + 40) / 64
// inside 0 … 1. −40 dB lies on a row's bottom, +24 dB on its top, unity at
// 0.625 from the bottom.
float volumeLevel(float gain);

// The transform keyframe diamond under `point`: video rows only, within
// 8 points in x of its time and 9 in y of the diamond's centre; the earlier
// row, clip and keyframe win. The press tests these before hit().
struct KeyframeHit {
    models::Uuid clipID;
    models::Uuid keyframeID;
    int trackIndex = -1;
    double time = 0;  // the keyframe's clip time
};
std::optional<KeyframeHit> keyframeAt(QPointF point, const TimelineGeometry& geometry,
                                      const editor::EditorViewModel* editor);

// ---- Lookups the gestures share. The pointers are into the editor's lists
// and valid until its next change.
// The first clip with `id`, rows in order; null for no id or no editor.
const models::Clip* clip(const editor::EditorViewModel* editor, const std::optional<models::Uuid>& id);
// The first grade segment with `id`.
const models::FilterClip* filterClip(const editor::EditorViewModel* editor, const std::optional<models::Uuid>& id);
// The lock of the first row holding the clip; false for no id, no editor or
// no such row.
bool trackLocked(const editor::EditorViewModel* editor, const std::optional<models::Uuid>& clipID);

// The cursor a hover over `mode` shows: left-right resize over any trim
// edge, the pointing hand over a fade handle, up-down resize over the
// volume line, the arrow elsewhere.
Qt::CursorShape hoverCursor(TLMode mode);

// ---- Edge snapping for trims and grade-segment moves.
struct SnapExclusions {
    std::optional<models::Uuid> clip;
    std::optional<models::Uuid> caption;
    std::optional<models::Uuid> filter;
};
// The snap of a time `t` within `threshold` seconds, leaving the excluded
// items out.
using SnapFunction = std::function<editor::SnapResult(double t, double threshold, const SnapExclusions&)>;
// EditorViewModel::snapTime over `editor` (which must outlive the function).
SnapFunction editorSnap(const editor::EditorViewModel& editor);

// The offset in points for an edge at `edge` seconds dragged by `rawDX`
// points, kept inside [minDX, maxDX] and snapped within 9 points (never
// less than 0.04 s). drag.snapX is the snapped x when the snap survived the
// clamp, else none. Without a snap function: rawDX unchanged, unclamped,
// snapX left alone. A limit may be infinite (no limit on that side); any
// other input that is not finite, or a zoom not above 0, places nothing: 0,
// and no snap line.
double snapEdge(double edge, double rawDX, double minDX, double maxDX, const SnapExclusions& exclusions, double pps,
                const SnapFunction& snap, TimelineDrag& drag);

}  // namespace brim::views::timeline
