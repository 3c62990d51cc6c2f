#pragma once
// The timeline's mouse cycle: press, drag, release, as plain code fed with
// lane-area points and modifier keys (no widget; TimelineBody converts its
// viewport's Qt events and forwards them).
//
// A press hit-tests the point (keyframe diamonds first, then hit()) and
// records the gesture in a TimelineOp; a few gestures act at once (the
// press on a trim edge, the volume line or a fade handle selects the clip,
// a ruler press pauses and scrubs, an empty row starts a marquee). Each drag
// event publishes only a live preview in TimelineDrag: the snapped offsets,
// computed with the editor's non-mutating snapping, and, for every gesture
// that places items, the landing of the release as it would run now (the
// release's commit as a dry run, TimelineLanding.h), which is what the
// drawing shows: what is drawn is what letting go makes. The release makes
// the gesture a click when the pointer never went more than 4 points from
// the press point (in x or in y), otherwise one editor operation commits it
// with its own undo step; then the drag state is cleared, in the same call,
// so no frame shows the old place between the two. Keyframe drags are the
// one exception: they move the keyframe at every drag event once past the
// threshold, their steps merging by key.
//
// Modifiers are read per event: Alt copies (read at the release; the
// preview shows the copy while it is held), Ctrl or Shift at the release
// make a click's selection additive.
//
// Locks: a locked row refuses clip moves, trims, volume and fade drags; the
// grade lanes' lock refuses grade drags; the caption style's lock refuses
// cue moves and trims; an overlay's own lock refuses its moves and trims. A
// refused gesture previews nothing and does not auto-scroll; on a locked
// row or grade lane its release only selects, and a click on a locked cue
// or overlay still selects it.
//
// Auto-scroll is not done here: the hook below is told the pointer at every
// drag event of a gesture that may scroll, and `scrolled` replays the last
// event after the view moved under a still pointer.
//
// Main thread only, as the editor.
#include <QPointF>
#include <QRectF>
#include <Qt>
#include <functional>
#include <map>
#include <optional>

#include "models/Uuid.h"
#include "views/timeline/TimelineDrag.h"
#include "views/timeline/TimelineGeometry.h"

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::timeline {

namespace Gesture {
inline constexpr double threshold = 4;       // points: further than this is a drag
inline constexpr double clipSnap = 10;       // points, for clip moves
inline constexpr double clipMinimum = 0.1;   // seconds a clip trim leaves
inline constexpr double laneMinimum = 0.2;   // seconds a cue or overlay trim leaves
inline constexpr double gradeMinimum = 0.3;  // seconds a grade segment trim leaves
inline constexpr double noLimit = 1'000'000;  // points: an offset with no upper limit
}  // namespace Gesture

// What the auto-scroll of the timeline needs from a gesture. `update` is
// called with the pointer's lane-area point at every drag event of a
// gesture whose mode is in scrollModes and that no lock refuses; `stop` when
// the gesture ends, is cancelled or is refused. Either may be empty.
struct AutoScrollHook {
    std::function<void(QPointF contentPoint)> update;
    std::function<void()> stop;
};

class TimelineInteraction {
public:
    TimelineInteraction(editor::EditorViewModel& editor, TimelineDrag& drag);
    TimelineInteraction(const TimelineInteraction&) = delete;
    TimelineInteraction& operator=(const TimelineInteraction&) = delete;

    // ---- The cycle. Points are lane-area points (x = time × pps, y = 0 at
    // the ruler's top), as the geometry has them.
    void press(QPointF point, Qt::KeyboardModifiers modifiers);
    void drag(QPointF point, Qt::KeyboardModifiers modifiers);
    void release(QPointF point, Qt::KeyboardModifiers modifiers);
    // The release never comes (the window lost focus, a menu or dialog took
    // the mouse): nothing is committed, the drag state is cleared and
    // auto-scroll stops. Keyframe moves already made stay. Nothing when no
    // gesture runs.
    void cancel();

    // ---- For auto-scroll and the panel around the body.
    // A gesture is in progress (between press and release).
    bool active() const { return op_.has_value(); }
    const std::optional<TimelineOp>& op() const { return op_; }
    // The pointer's lane-area point at the last press or drag event.
    std::optional<QPointF> lastPoint() const;
    // The gesture may auto-scroll now: in progress, its mode in scrollModes
    // and not refused by a lock.
    bool scrolls() const;
    // The view scrolled by `delta` points under a pointer that did not move:
    // the pointer now lies `delta` further into the content, and the drag
    // event is replayed there with the last modifiers. Nothing without a
    // gesture.
    void scrolled(QPointF delta);
    void setAutoScroll(AutoScrollHook hook) { autoScroll_ = std::move(hook); }

    // ---- Shared operations.
    // Publishes, per clip, the offset at which a neighbour pushed by the
    // preview is drawn: (previewed start − current start) × pps. Ids that
    // name no clip are dropped; equal maps are not re-written. Does not
    // publish the drag state.
    void setShift(const std::map<models::Uuid, double>& starts);
    // Selects what a marquee rectangle touches: the clips (replacing the clip
    // selection, or added to it when additive), the text overlays and the
    // caption cues (only when at least one is touched). Grade segments and
    // keyframes are left alone. One change of the selection.
    void selectInMarquee(const QRectF& rect, bool additive);

private:
    TimelineGeometry geometry() const;
    double pps() const;
    bool refused(const TimelineOp& op) const;
    void finish();
    void dragStep(QPointF point, Qt::KeyboardModifiers modifiers);

    // Press actions.
    void pressActions(TimelineOp& op);
    // Previews, one per family.
    void previewMove(const TimelineOp& op, double dx, double dy);
    void previewClipTrim(const TimelineOp& op, double dx);
    void previewVolume(const TimelineOp& op, double dy);
    void previewFade(const TimelineOp& op, double dx);
    void previewCaption(const TimelineOp& op, double dx);
    void previewText(const TimelineOp& op, double dx, double dy);
    void previewFilter(const TimelineOp& op, double dx, double dy);
    void previewLaneTrim(const TimelineOp& op, double dx);
    // Whether a release of this mode places items (clips, cues, overlays,
    // grade segments): its drag then shows the release's landing.
    static bool placesItems(TLMode mode);
    // Publishes the landing of a release now (with `copy` as the Alt key)
    // and the springs of the neighbours it moves.
    void land(const TimelineOp& op, bool copy);
    // Commits and clicks.
    void commit(const TimelineOp& op, QPointF point, bool additive, bool copy);
    void commitMove(const TimelineOp& op, bool additive, bool copy);
    void commitCaption(const TimelineOp& op, bool additive, bool copy);
    void commitText(const TimelineOp& op, bool additive, bool copy);
    void commitFilter(const TimelineOp& op, bool additive, bool copy);
    void commitLaneTrim(const TimelineOp& op);
    void emptyClick(bool additive);
    // The lane a lane item lands on after a vertical offset of dy points
    // with lanes `stride` points apart: none when it stays.
    static std::optional<int> wantedLane(int lane, double dy, double stride, int laneCount);

    editor::EditorViewModel& editor_;
    TimelineDrag& drag_;
    std::optional<TimelineOp> op_;
    QPointF lastPoint_;
    Qt::KeyboardModifiers lastModifiers_;
    AutoScrollHook autoScroll_;
};

// Rounds to the nearest whole number, halves away from zero (0.5 → 1,
// −0.5 → −1), kept inside the range of int.
int roundSteps(double steps);

}  // namespace brim::views::timeline
