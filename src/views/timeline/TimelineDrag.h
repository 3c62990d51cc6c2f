#pragma once
// The live state of one timeline gesture, shared by the gestures that write
// it and the drawing that reads it.
//
// Nothing in the project changes while a gesture runs (keyframe drags
// aside): the gesture writes the numbers of its preview here and the
// drawing shows them. Points are lane-area points (x = time × pps, y = 0 at
// the ruler's top). Writers change the fields they need, then call
// publish() once per event; `changed` tells the drawing, with whether the
// neighbour-shift map (shiftX) changed, so the drawing restarts its spring
// only then. Main thread only.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>

#include <QPointF>
#include <QRectF>

#include <memory>

#include "editor/Published.h"
#include "models/Caption.h"
#include "models/Document.h"
#include "models/FilterClip.h"
#include "models/TextOverlay.h"
#include "models/Uuid.h"

namespace brim::views::timeline {

// The gesture modes, in this order (the raw values 0 ... 18).
enum class TLMode : std::uint8_t {
    none,              // empty text, caption or grade lane, a gap between lanes
    move,              // clip body: move, Option-copy, group move
    trimLead,          // clip leading edge
    trimTrail,         // clip trailing edge
    volume,            // clip volume line
    fadeIn,            // clip fade-in handle
    fadeOut,           // clip fade-out handle
    marquee,           // empty part of a row or below the rows
    scrub,             // ruler
    caption,           // cue body
    captionTrimLead,   // cue start edge
    captionTrimTrail,  // cue end edge
    filter,            // grade segment body
    filterTrimLead,    // grade segment start edge
    filterTrimTrail,   // grade segment end edge
    keyframe,          // transform keyframe diamond of a video clip
    text,              // text overlay body
    textTrimLead,      // text overlay start edge
    textTrimTrail,     // text overlay end edge
};
inline constexpr int tlModeCount = 19;

// A fixed set of modes.
class ModeSet {
public:
    constexpr ModeSet(std::initializer_list<TLMode> modes) {
        for (const auto mode : modes) bits_ |= bit(mode);
    }
    constexpr bool contains(TLMode mode) const { return (bits_ & bit(mode)) != 0; }
    constexpr ModeSet complement() const {
        ModeSet out{};
        out.bits_ = ~bits_ & ((1u << tlModeCount) - 1);
        return out;
    }

private:
    static constexpr std::uint32_t bit(TLMode mode) { return 1u << static_cast<unsigned>(mode); }
    std::uint32_t bits_ = 0;
};

// The clip gestures a locked row refuses.
inline constexpr ModeSet editModes{TLMode::move,   TLMode::trimLead, TLMode::trimTrail,
                                   TLMode::volume, TLMode::fadeIn,   TLMode::fadeOut};
// The grade gestures the grade lanes' lock refuses.
inline constexpr ModeSet filterModes{TLMode::filter, TLMode::filterTrimLead, TLMode::filterTrimTrail};
// The modes that show the left-right resize cursor.
inline constexpr ModeSet trimHoverModes{TLMode::trimLead,        TLMode::trimTrail,        TLMode::captionTrimLead,
                                        TLMode::captionTrimTrail, TLMode::filterTrimLead,   TLMode::filterTrimTrail,
                                        TLMode::textTrimLead,     TLMode::textTrimTrail};
// The gestures that auto-scroll: all but none, marquee, scrub and keyframe.
inline constexpr ModeSet scrollModes =
    ModeSet{TLMode::none, TLMode::marquee, TLMode::scrub, TLMode::keyframe}.complement();

// Where a gesture's release (or a library drop) would leave the rows and
// the lanes, worked out by the very operation the release runs, as a dry run
// of the editor (TimelineLanding.h). While a drag holds one, the drawing
// shows it in place of the project, so what is drawn is what letting go
// makes: snapping, pushes, ripple packing, new rows and lanes included.
struct DragLanding {
    models::Rows rows;
    models::CowList<models::Caption> captions;
    models::CowList<models::TextOverlay> textOverlays;
    models::CowList<models::FilterClip> filters;
    double end = 0;                      // the landed timeline's end, seconds
    std::set<models::Uuid> created;      // what the release makes: copies, a dropped clip
    std::set<models::Uuid> moved;        // clips whose row, place or span differ from now (created ones too)
    bool rowsChanged = false;            // a row is added (or the order differs): bands below move
    bool lanesChanged = false;           // a cue, an overlay or a grade segment differs
    bool drop = false;                   // a library drop: its clip is drawn as the ghost
};

struct TimelineDrag {
    using Uuid = models::Uuid;

    std::optional<Uuid> clipID;       // the clip under a clip gesture
    std::set<Uuid> movingIDs;         // the clips drawn moving during a clip move
    TLMode mode = TLMode::none;       // the preview's mode; none when no preview
    double dx = 0;                    // points: move offset, or a trim's edge offset, after clamp and snap
    double dy = 0;                    // points: raw vertical offset of a move
    std::optional<Uuid> movingGroupID;
    float volumeLive = 1;             // linear gain shown during a volume drag (kept by clear())
    double fadeLive = 0;              // seconds shown during a fade drag (kept by clear())
    std::optional<Uuid> captionID;
    double captionDX = 0;
    std::optional<Uuid> textID;
    double textDX = 0;
    std::optional<Uuid> filterID;
    std::optional<QRectF> marqueeRect;  // never of negative size
    std::optional<double> snapX;        // x of the snap line; none while unsnapped
    // What the release would leave; none when it would change nothing (a
    // click, a refused or not yet moved gesture) or for gestures that place
    // nothing (volume, fades, keyframes, marquee, scrub).
    std::shared_ptr<const DragLanding> landing;
    // Per clip that stays on its row, how far the landing draws it from
    // where it rests now: (landed start − current start) × pps. The drawing
    // springs towards it, so pushed neighbours slide rather than jump.
    std::map<Uuid, double> shiftX;
    double liveMaxX = 0;                // right end of the dragged clip's preview; 0 when none
    // The drop ghost (kept by clear(): the drop preview owns it).
    std::optional<double> dropX;
    double dropWidth = 0;
    double dropTop = 0;
    double dropHeight = 0;

    // Told once per publish(), with whether shiftX differs from what was
    // last published.
    editor::Signal<bool> changed;

    TimelineDrag() = default;
    TimelineDrag(const TimelineDrag&) = delete;
    TimelineDrag& operator=(const TimelineDrag&) = delete;

    // Puts back every field but volumeLive, fadeLive and the four drop
    // fields. Does not publish.
    void clear();
    // Tells `changed` once.
    void publish();
    // A drag state that differs from a cleared one in what is drawn.
    bool previewing() const;

private:
    std::map<Uuid, double> publishedShift_;
};

// The record of one gesture, made at the press and dropped at the release.
struct TimelineOp {
    TLMode mode = TLMode::none;
    std::optional<models::Uuid> clipID;
    int trackIndex = -1;  // the row under the press (clip gestures, empty rows); -1 otherwise
    std::optional<models::Uuid> captionID;
    std::optional<models::Uuid> filterID;
    std::optional<models::Uuid> textID;
    QPointF start;         // the press point
    bool moved = false;    // went more than 4 points away at some drag event
    float startVolume = 0;
    std::optional<models::Uuid> keyframeID;
    double kfOriginTime = 0;  // seconds of clip time
    double startFade = 0;     // seconds
};

}  // namespace brim::views::timeline
