/*
 * Turns presses, drags, scroll steps and releases on the timeline into editor edits, with one
 * gesture at a time held in op_. A press cancels any running gesture, tests keyframe diamonds
 * before hit(), records a TimelineOp and makes the press-time selection. Each drag event rebuilds
 * the preview in the shared TimelineDrag from the offset to the press point, runs the release's
 * commit as a dry run to show where items would land, publishes, and feeds auto-scroll. The
 * release commits (a locked row or locked grade segments only select), then finish() clears the
 * gesture and the drag state and stops auto-scroll. lastPoint_ and lastModifiers_ let a scroll
 * under a still pointer replay the last drag step.
 */
#include "views/timeline/TimelineInteraction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "editor/EditorViewModel.h"
#include "editor/RowRules.h"
#include "views/timeline/TimelineDrops.h"
#include "views/timeline/TimelineHitTest.h"
#include "views/timeline/TimelineLanding.h"

namespace brim::views::timeline {

using Edge = editor::EditorViewModel::Edge;
using models::Uuid;

namespace {

// Ctrl or Shift makes a click's selection add to the current one; Alt (copyKey) makes a moved item
// commit as a duplicate.
bool additiveKeys(Qt::KeyboardModifiers m) { return m & (Qt::ControlModifier | Qt::ShiftModifier); }
bool copyKey(Qt::KeyboardModifiers m) { return m & Qt::AltModifier; }

// The first cue whose id matches, found by a linear walk; null when no id is given or nothing
// matches.
const models::Caption* findCaption(const editor::EditorViewModel& editor, const std::optional<Uuid>& id) {
    if (!id) return nullptr;
    for (const auto& cue : editor.captions.get())
        if (cue.id == *id) return &cue;
    return nullptr;
}

const models::TextOverlay* findText(const editor::EditorViewModel& editor, const std::optional<Uuid>& id) {
    if (!id) return nullptr;
    for (const auto& overlay : editor.textOverlays.get())
        if (overlay.id == *id) return &overlay;
    return nullptr;
}

// The body and both trims of a cue: the modes that the caption style's lock refuses and that
// previewLaneTrim and commitLaneTrim route to cues.
bool isCaptionMode(TLMode m) {
    return m == TLMode::caption || m == TLMode::captionTrimLead || m == TLMode::captionTrimTrail;
}
bool isTextMode(TLMode m) { return m == TLMode::text || m == TLMode::textTrimLead || m == TLMode::textTrimTrail; }

// A trim's limits never make the edge move at rest: an item already shorter
// than its minimum (a loaded file may hold one) can only be lengthened.
void keepRest(double& lo, double& hi) {
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
}

// Two closed rectangles overlap (touching counts, and a marquee of no
// height still touches what it crosses).
bool touches(const QRectF& a, const QRectF& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

// The gain a volume drag gives at the position x of the line (0 bottom, 1
// top): −40 dB … +24 dB, silence at and below the bottom.
float gainAt(double x) {
    // Inverse of volumeLevel: position x maps to (64 x − 40) dB. For example, x = 0.625 gives 0
    // dB, a gain of 1, and x = 1 or more gives +24 dB, about 15.85.
    if (x < 0) return 0;
    if (x >= 1) return static_cast<float>(std::pow(10.0, 24.0 / 20.0));
    if (x <= 0.0001) return 0;
    return static_cast<float>(std::pow(10.0, (64 * x - 40) / 20));
}

}  // namespace

// Rows or lanes crossed by a drag, from a fractional count: 1.6 gives 2 and −0.4 gives 0. A count
// that is not finite gives 0, and the result is clamped to half of int's range so that a huge drag
// still yields a bounded int.
int roundSteps(double steps) {
    if (!std::isfinite(steps)) return 0;
    return static_cast<int>(std::clamp(std::round(steps), static_cast<double>(INT_MIN / 2),
                                       static_cast<double>(INT_MAX / 2)));
}

TimelineInteraction::TimelineInteraction(editor::EditorViewModel& editor, TimelineDrag& drag)
    : editor_(editor), drag_(drag) {}

// Rebuilt from the editor at each call, so it always reflects the current zoom, rows and lanes.
TimelineGeometry TimelineInteraction::geometry() const { return TimelineGeometry::of(editor_); }

double TimelineInteraction::pps() const { return geometry().pps(); }

// The last pointer position, but only while a gesture runs.
std::optional<QPointF> TimelineInteraction::lastPoint() const {
    if (!op_) return std::nullopt;
    return lastPoint_;
}

// A gesture is refused when its target is locked: an edit mode on a clip whose row is locked, a
// grade-segment mode while filters are locked, a cue mode while the caption style is locked, or a
// text mode on a locked overlay.
bool TimelineInteraction::refused(const TimelineOp& op) const {
    if (editModes.contains(op.mode) && trackLocked(&editor_, op.clipID)) return true;
    if (filterModes.contains(op.mode) && editor_.filtersLocked.get()) return true;
    if (isCaptionMode(op.mode) && editor_.style.get().locked) return true;
    if (isTextMode(op.mode))
        if (const auto* overlay = findText(editor_, op.textID); overlay && overlay->locked) return true;
    return false;
}

// Whether the running gesture is in scrollModes and is allowed to act.
bool TimelineInteraction::scrolls() const { return op_ && scrollModes.contains(op_->mode) && !refused(*op_); }

// ---- Press

void TimelineInteraction::press(QPointF point, Qt::KeyboardModifiers modifiers) {
    // A press while a gesture runs means its release was lost.
    cancel();
    // A point that is not finite starts no gesture; the cancel above has already run.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) return;
    const auto g = geometry();
    // Seeded here for a release that comes with no drag events and for scrolled().
    lastPoint_ = point;
    lastModifiers_ = modifiers;

    // Diamonds are tested before hit(), so a diamond drawn over a clip body takes the press.
    if (const auto key = keyframeAt(point, g, &editor_)) {
        editor_.selectKeyframe(key->clipID, key->keyframeID);
        // Selecting may have changed the state: look the keyframe up again.
        double origin = 0;
        // Walks every row and clip; the last match wins, and origin stays 0 if the keyframe has
        // vanished.
        for (const auto& row : editor_.tracks.get())
            for (const auto& c : row.clips)
                for (const auto& k : c.keyframes)
                    if (k.id == key->keyframeID) origin = k.time;
        TimelineOp op;
        op.mode = TLMode::keyframe;
        op.clipID = key->clipID;
        op.start = point;
        op.keyframeID = key->keyframeID;
        op.kfOriginTime = origin;
        op_ = op;
        return;
    }

    // Any other press clears a selected keyframe; it is written only when one is set.
    if (editor_.selectedKeyframeID.get()) editor_.selectedKeyframeID.set(std::nullopt);
    const Hit h = hit(point, g, &editor_);
    TimelineOp op;
    op.mode = h.mode;
    op.clipID = h.clipID;
    op.trackIndex = h.trackIndex;
    op.captionID = h.captionID;
    op.filterID = h.filterID;
    op.textID = h.textID;
    op.start = point;
    // Runs before op_ is stored, so the start volume or fade it records travels with the gesture.
    pressActions(op);
    op_ = op;
}

// Edge and handle grabs select their item at the press, and volume and fade grabs record their
// starting value, because their drags are relative to it.
void TimelineInteraction::pressActions(TimelineOp& op) {
    switch (op.mode) {
    case TLMode::trimLead:
    case TLMode::trimTrail:
        if (op.clipID) editor_.select(*op.clipID, false);
        break;
    case TLMode::volume:
        if (const auto* c = clip(&editor_, op.clipID)) {
            op.startVolume = c->volume;
            editor_.select(c->id, false);
        }
        break;
    case TLMode::fadeIn:
    case TLMode::fadeOut:
        if (const auto* c = clip(&editor_, op.clipID)) {
            op.startFade = op.mode == TLMode::fadeIn ? c->fadeIn : c->fadeOut;
            editor_.select(c->id, false);
        }
        break;
    case TLMode::marquee:
        // The marquee starts as a zero-size rectangle at the press point, so it is drawn before
        // the first move.
        drag_.marqueeRect = QRectF(op.start, QSizeF(0, 0));
        drag_.publish();
        break;
    case TLMode::scrub:
        // Playback pauses before the playhead moves to x / pps seconds; for example, x = 200 at
        // 100 points per second scrubs to 2 s.
        if (editor_.isPlaying.get()) editor_.pause();
        editor_.scrub(op.start.x() / pps());
        break;
    case TLMode::captionTrimLead:
    case TLMode::captionTrimTrail:
        if (op.captionID) {
            // The cue alone, as a click selects it, but the playhead stays.
            editor_.selectAlone({.cues = {*op.captionID}});
        }
        break;
    case TLMode::filterTrimLead:
    case TLMode::filterTrimTrail:
        if (op.filterID) editor_.selectFilter(*op.filterID, false);
        break;
    case TLMode::textTrimLead:
    case TLMode::textTrimTrail:
        if (op.textID) editor_.selectText(*op.textID, false);
        break;
    default:
        // Bodies are selected at the release, once it is known whether the
        // pointer moved; an empty lane does nothing yet.
        break;
    }
}

// ---- Drag

void TimelineInteraction::drag(QPointF point, Qt::KeyboardModifiers modifiers) {
    // Without a gesture, or at a point that is not finite, the event is ignored.
    if (!op_ || !std::isfinite(point.x()) || !std::isfinite(point.y())) return;
    lastPoint_ = point;
    lastModifiers_ = modifiers;
    dragStep(point, modifiers);
}

// The view scrolled under a still pointer: the last point moves by the scroll delta and the step
// replays with the last modifiers, so the dragged item follows the content.
void TimelineInteraction::scrolled(QPointF delta) {
    if (!op_ || !std::isfinite(delta.x()) || !std::isfinite(delta.y())) return;
    lastPoint_ += delta;
    dragStep(lastPoint_, lastModifiers_);
}

void TimelineInteraction::dragStep(QPointF point, Qt::KeyboardModifiers modifiers) {
    TimelineOp& op = *op_;
    // Offsets are measured from the press point, not the previous event, so each step recomputes
    // the whole preview.
    const double dx = point.x() - op.start.x();
    const double dy = point.y() - op.start.y();
    // moved latches once either offset passes the threshold and never resets during the gesture.
    if (std::abs(dx) > Gesture::threshold || std::abs(dy) > Gesture::threshold) op.moved = true;
    // A refused gesture still records that it moved, but it previews, lands and publishes nothing.
    if (refused(op)) return;
    const bool option = copyKey(modifiers);

    switch (op.mode) {
    case TLMode::move: previewMove(op, dx, dy); break;
    case TLMode::trimLead:
    case TLMode::trimTrail: previewClipTrim(op, dx); break;
    case TLMode::volume: previewVolume(op, dy); break;
    case TLMode::fadeIn:
    case TLMode::fadeOut: previewFade(op, dx); break;
    case TLMode::marquee:
        // Normalised so that a drag up or left still gives a positive width and height.
        drag_.marqueeRect = QRectF(std::min(op.start.x(), point.x()), std::min(op.start.y(), point.y()),
                                   std::abs(dx), std::abs(dy));
        break;
    case TLMode::scrub: editor_.scrub(point.x() / pps()); break;
    case TLMode::caption: previewCaption(op, dx); break;
    case TLMode::text: previewText(op, dx, dy); break;
    case TLMode::filter: previewFilter(op, dx, dy); break;
    case TLMode::captionTrimLead:
    case TLMode::captionTrimTrail:
    case TLMode::textTrimLead:
    case TLMode::textTrimTrail:
    case TLMode::filterTrimLead:
    case TLMode::filterTrimTrail: previewLaneTrim(op, dx); break;
    case TLMode::keyframe:
        // A jittery click must not move the keyframe: it moves from the
        // first event past the threshold on, then at every event.
        if (op.keyframeID && op.moved) editor_.moveKeyframe(*op.keyframeID, op.kfOriginTime + dx / pps());
        break;
    case TLMode::none: break;
    }
    // The keyframe's own edit may have ended the gesture (an observer
    // cancelling it): then there is nothing left to publish.
    if (!op_) return;
    // Only gestures that place items show a landing; Alt on this event stands for Alt at the
    // release.
    if (placesItems(op.mode)) land(op, option);
    drag_.publish();
    // Auto-scroll is fed after publishing, and only for modes in scrollModes.
    if (scrollModes.contains(op.mode) && autoScroll_.update) autoScroll_.update(point);
}

// Fills the move preview: the moving ids, a snapped horizontal offset in points and the raw
// vertical offset.
void TimelineInteraction::previewMove(const TimelineOp& op, double dx, double dy) {
    const auto* found = clip(&editor_, op.clipID);
    if (!found) return;
    const models::Clip& c = *found;
    const double p = pps();
    const double s = c.timelineStart;
    drag_.clipID = c.id;
    drag_.mode = TLMode::move;
    drag_.movingGroupID = c.groupID;
    const auto& selected = editor_.selectedClipIDs.get();
    // A group move happens only when two or more clips are selected and the grabbed clip is one of
    // them; otherwise the grabbed clip moves alone.
    const bool group = selected.size() >= 2 && selected.contains(c.id);
    drag_.movingIDs = group ? selected : std::set<Uuid>{c.id};
    if (group) {
        // The group's delta is snapped in seconds (threshold clipSnap / p), then converted back to
        // points.
        drag_.dx = editor_.snappedGroupDelta(dx / p, Gesture::clipSnap / p) * p;
    } else {
        // dx is clamped so the start stays at or after 0: with s = 2, p = 50 and dx = −150,
        // max(−150, −100) gives −100 and a proposed start of 0.
        const double proposed = s + std::max(dx, -s * p) / p;
        drag_.dx = (editor_.snappedStart(c.id, proposed, c.duration, Gesture::clipSnap / p) - s) * p;
    }
    drag_.dy = dy;
    // The right end of the moved clip in points, used as the live extent of the content.
    drag_.liveMaxX = (s + c.duration) * p + drag_.dx;

    // Where it lands, with the neighbours it pushes and the rows it opens,
    // is the landing of the release (land()).
}

void TimelineInteraction::previewClipTrim(const TimelineOp& op, double dx) {
    const auto* found = clip(&editor_, op.clipID);
    if (!found) return;
    const models::Clip& c = *found;
    const double p = pps();
    // A speed of 0 or below counts as 1, so the source-time limits below never divide by it.
    const double speed = c.speed > 0 ? c.speed : 1;
    const auto snap = editorSnap(editor_);
    drag_.clipID = c.id;
    drag_.mode = op.mode;
    if (op.mode == TLMode::trimLead) {
        const double s = c.timelineStart;
        // A still can be stretched to the left without limit; footage back
        // to the first frame of its source.
        double lo = c.isImage ? std::numeric_limits<double>::lowest() : -(c.sourceStart / speed) * p;
        // The lead edge can move right only until clipMinimum is left.
        double hi = (c.duration - Gesture::clipMinimum) * p;
        keepRest(lo, hi);
        drag_.dx = snapEdge(s, dx, lo, hi, {c.id, std::nullopt, std::nullopt}, p, snap, drag_);
        // Pulled before time 0, the edge makes room by moving everything
        // else right: the landing shows that shift.
        double shift = 0;
        // The plan is asked with the offset in seconds; only a positive worldShift widens the
        // drawn extent.
        if (const auto plan = editor_.leadingTrimPlan(c.id, drag_.dx / p); plan && plan->worldShift > 0)
            shift = plan->worldShift;
        drag_.liveMaxX = (s + c.duration + shift) * p;
    } else {
        const double end = c.timelineStart + c.duration;
        double lo = -(c.duration - Gesture::clipMinimum) * p;
        // The trail edge can extend only over the source left after the clip's end: sourceDuration
        // 10, sourceStart 2, speed 1 and duration 5 leave 3 s, which is 3 p points.
        double hi = p * (c.sourceDuration - (c.sourceStart + speed * c.duration)) / speed;
        keepRest(lo, hi);
        drag_.dx = snapEdge(end, dx, lo, hi, {c.id, std::nullopt, std::nullopt}, p, snap, drag_);
        drag_.liveMaxX = end * p + drag_.dx;
    }
}

void TimelineInteraction::previewVolume(const TimelineOp& op, double dy) {
    if (!op.clipID) return;
    const auto& rows = editor_.tracks.get();
    if (!editor::validRow(rows, op.trackIndex)) return;
    drag_.clipID = op.clipID;
    drag_.mode = TLMode::volume;
    // Height of the grabbed row's kind, looked up after the row index has been checked.
    const double h = rowHeight(rows[static_cast<std::size_t>(op.trackIndex)].kind);
    // Up raises, down lowers; one row height spans the whole range.
    const double x = volumeLevel(op.startVolume) - dy / h;
    drag_.volumeLive = gainAt(x);
}

void TimelineInteraction::previewFade(const TimelineOp& op, double dx) {
    const auto* c = clip(&editor_, op.clipID);
    if (!c) return;
    const double p = pps();
    drag_.clipID = c->id;
    drag_.mode = op.mode;
    // Fades do not snap; dragging the fade-out handle left lengthens it.
    if (op.mode == TLMode::fadeIn)
        drag_.fadeLive = std::max(std::min(op.startFade + dx / p, c->duration - c->fadeOut), 0.0);
    else
        drag_.fadeLive = std::max(std::min(op.startFade - dx / p, c->duration - c->fadeIn), 0.0);
}

namespace {

// The move of a span [s, e] by d0 seconds with both edges offered to the
// snap; the start wins a tie; never before 0. Sets the snap line.
double snapSpan(double s, double e, double d0, double p, const SnapExclusions& ex,
                const editor::EditorViewModel& editor, TimelineDrag& drag) {
    // 9 points expressed in seconds, but never under 0.04 s: 0.09 s at 100 points per second, and
    // 0.04 s at 500, where 9 points would be 0.018 s.
    const double threshold = std::max(9 / p, 0.04);
    const auto start = editor.snapTime(s + d0, threshold, ex.clip, ex.caption, ex.filter);
    const auto end = editor.snapTime(e + d0, threshold, ex.clip, ex.caption, ex.filter);
    double d = d0;
    drag.snapX.reset();
    // The start snaps when the end does not, or when the start's pull is no longer than the end's.
    if (start.snapped && (!end.snapped || std::abs(s + d0 - start.time) <= std::abs(e + d0 - end.time))) {
        d = start.time - s;
        drag.snapX = start.time * p;
    } else if (end.snapped) {
        d = end.time - e;
        drag.snapX = end.time * p;
    }
    // A move that would start before 0 is pinned at 0, and the snap line is dropped because the
    // item no longer sits on it.
    if (s + d < 0) {
        drag.snapX.reset();
        d = -s;
    }
    return d;
}

}  // namespace

void TimelineInteraction::previewCaption(const TimelineOp& op, double dx) {
    const auto* cue = findCaption(editor_, op.captionID);
    if (!cue) return;
    const double p = pps();
    drag_.captionID = cue->id;
    drag_.mode = TLMode::caption;
    // The raw offset is clamped so the cue cannot start before 0, before it is offered to the
    // snap.
    const double d0 = std::max(dx, -cue->start * p) / p;
    const double d = snapSpan(cue->start, cue->end, d0, p, {std::nullopt, cue->id, std::nullopt}, editor_, drag_);
    drag_.captionDX = d * p;
}

void TimelineInteraction::previewText(const TimelineOp& op, double dx, double dy) {
    const auto* overlay = findText(editor_, op.textID);
    if (!overlay) return;
    const double p = pps();
    drag_.textID = overlay->id;
    drag_.mode = TLMode::text;
    const double d0 = std::max(dx, -overlay->start * p) / p;
    // Overlays are no snap candidates, so nothing is left out.
    const double d = snapSpan(overlay->start, overlay->end, d0, p, {}, editor_, drag_);
    drag_.textDX = d * p;
    drag_.dy = dy;
}

void TimelineInteraction::previewFilter(const TimelineOp& op, double dx, double dy) {
    const auto* g = filterClip(&editor_, op.filterID);
    if (!g) return;
    const double p = pps();
    drag_.filterID = g->id;
    drag_.mode = TLMode::filter;
    // Only the start edge snaps.
    drag_.dx = snapEdge(g->timelineStart, dx, -g->timelineStart * p, Gesture::noLimit,
                        {std::nullopt, std::nullopt, g->id}, p, editorSnap(editor_), drag_);
    drag_.dy = dy;
}

// One trim preview for cues, text overlays and grade segments: each branch picks the dragged edge,
// its limits in points and what the snap leaves out.
void TimelineInteraction::previewLaneTrim(const TimelineOp& op, double dx) {
    const double p = pps();
    double edge = 0, lo = 0, hi = Gesture::noLimit;
    SnapExclusions ex;
    const bool lead =
        op.mode == TLMode::captionTrimLead || op.mode == TLMode::textTrimLead || op.mode == TLMode::filterTrimLead;
    if (isCaptionMode(op.mode)) {
        const auto* cue = findCaption(editor_, op.captionID);
        if (!cue) return;
        // room is the length beyond the minimum. A lead edge moves left until time 0 and right by
        // room; a trail edge moves left by room and right without limit.
        const double room = (cue->end - cue->start - Gesture::laneMinimum) * p;
        edge = lead ? cue->start : cue->end;
        lo = lead ? -cue->start * p : -room;
        hi = lead ? room : Gesture::noLimit;
        ex.caption = cue->id;
        drag_.captionID = cue->id;
    } else if (isTextMode(op.mode)) {
        const auto* overlay = findText(editor_, op.textID);
        if (!overlay) return;
        // A negative overlay length counts as 0 before the minimum is taken off.
        const double room = (std::max(overlay->end - overlay->start, 0.0) - Gesture::laneMinimum) * p;
        edge = lead ? overlay->start : overlay->end;
        lo = lead ? -overlay->start * p : -room;
        hi = lead ? room : Gesture::noLimit;
        drag_.textID = overlay->id;
    } else {
        const auto* g = filterClip(&editor_, op.filterID);
        if (!g) return;
        const double room = (g->duration - Gesture::gradeMinimum) * p;
        edge = lead ? g->timelineStart : g->timelineStart + g->duration;
        lo = lead ? -g->timelineStart * p : -room;
        hi = lead ? room : Gesture::noLimit;
        ex.filter = g->id;
        drag_.filterID = g->id;
    }
    // An item shorter than its minimum would otherwise have crossed limits
    // that start it before 0 (lead) or lengthen it at rest (trail).
    keepRest(lo, hi);
    drag_.mode = op.mode;
    drag_.dx = snapEdge(edge, dx, lo, hi, ex, p, editorSnap(editor_), drag_);
}

// ---- The landing

bool TimelineInteraction::placesItems(TLMode mode) {
    switch (mode) {
    case TLMode::move:
    case TLMode::trimLead:
    case TLMode::trimTrail:
    case TLMode::caption:
    case TLMode::captionTrimLead:
    case TLMode::captionTrimTrail:
    case TLMode::filter:
    case TLMode::filterTrimLead:
    case TLMode::filterTrimTrail:
    case TLMode::text:
    case TLMode::textTrimLead:
    case TLMode::textTrimTrail: return true;
    default: return false;
    }
}

void TimelineInteraction::land(const TimelineOp& op, bool copy) {
    // The release's own commit, run as a dry run: what it would leave is
    // what is drawn. The modifiers of a drag event stand for the release's:
    // Alt copies; Ctrl and Shift only make a click's selection additive,
    // and a click leaves nothing to draw.
    drag_.landing = landingOf(editor_, [&] { commit(op, lastPoint_, false, copy); });
    // With nothing to land, every shifted neighbour returns to rest.
    if (!drag_.landing) {
        setShift({});
        return;
    }
    // The dragged clip and the moving group are passed to springStarts as held; setShift turns the
    // starts it returns into drawn offsets.
    std::set<Uuid> held = drag_.movingIDs;
    if (drag_.clipID) held.insert(*drag_.clipID);
    setShift(springStarts(editor_, *drag_.landing, held));
}

// ---- Release

void TimelineInteraction::release(QPointF point, Qt::KeyboardModifiers modifiers) {
    if (!op_) return;
    // Copied because finish() resets op_ after the commit.
    const TimelineOp op = *op_;
    // A release at a point that is not finite commits at the last drag point.
    if (std::isfinite(point.x()) && std::isfinite(point.y())) lastPoint_ = point;
    const bool additive = additiveKeys(modifiers);
    const bool copy = copyKey(modifiers);
    // On a locked row, or with grade segments locked, the release only selects the item. Cue and
    // text locks are checked inside their commits.
    if (editModes.contains(op.mode) && trackLocked(&editor_, op.clipID)) {
        if (op.clipID) editor_.select(*op.clipID, additive);
    } else if (filterModes.contains(op.mode) && editor_.filtersLocked.get()) {
        if (op.filterID) editor_.selectFilter(*op.filterID, additive);
    } else {
        commit(op, lastPoint_, additive, copy);
    }
    // Runs on every path, so the gesture always ends here.
    finish();
}

void TimelineInteraction::cancel() {
    if (!op_) return;
    finish();
}

// op_ is reset before publishing, so anything reacting to the publish sees no gesture running.
void TimelineInteraction::finish() {
    op_.reset();
    drag_.clear();
    drag_.publish();
    if (autoScroll_.stop) autoScroll_.stop();
}

// Shared by the release and by the dry run in land(). Apart from a scrub, it reads the offsets and
// live values from the last preview instead of recomputing them from point.
void TimelineInteraction::commit(const TimelineOp& op, QPointF point, bool additive, bool copy) {
    const double p = pps();
    switch (op.mode) {
    case TLMode::none: emptyClick(additive); break;
    case TLMode::move: commitMove(op, additive, copy); break;
    case TLMode::trimLead:
    case TLMode::trimTrail:
        // The press selected the clip; a click there changes nothing else.
        if (op.moved && op.clipID)
            editor_.trimClip(*op.clipID, op.mode == TLMode::trimLead ? Edge::leading : Edge::trailing, drag_.dx / p);
        break;
    case TLMode::volume:
        if (op.moved && op.clipID) editor_.setClipVolume(*op.clipID, drag_.volumeLive);
        break;
    case TLMode::fadeIn:
    case TLMode::fadeOut:
        if (op.moved && op.clipID) {
            if (op.mode == TLMode::fadeIn)
                editor_.setClipFade(*op.clipID, drag_.fadeLive, std::nullopt);
            else
                editor_.setClipFade(*op.clipID, std::nullopt, drag_.fadeLive);
        }
        break;
    case TLMode::keyframe: break;  // moved at every drag event
    case TLMode::marquee:
        if (op.moved && drag_.marqueeRect)
            selectInMarquee(*drag_.marqueeRect, additive);
        else
            emptyClick(additive);
        break;
    // A scrub ends with a seek to the release point.
    case TLMode::scrub: editor_.seek(point.x() / p); break;
    case TLMode::caption: commitCaption(op, additive, copy); break;
    case TLMode::text: commitText(op, additive, copy); break;
    case TLMode::filter: commitFilter(op, additive, copy); break;
    case TLMode::captionTrimLead:
    case TLMode::captionTrimTrail:
    case TLMode::textTrimLead:
    case TLMode::textTrimTrail:
    case TLMode::filterTrimLead:
    case TLMode::filterTrimTrail: commitLaneTrim(op); break;
    }
}

void TimelineInteraction::emptyClick(bool additive) {
    if (!additive) editor_.deselectAll();
}

// An unmoved press is a click that selects. A moved press either moves the whole selection or
// moves or copies the clip alone, to another row, to a new row or within its own row.
void TimelineInteraction::commitMove(const TimelineOp& op, bool additive, bool copy) {
    const auto* found = clip(&editor_, op.clipID);
    if (!found) return;
    const models::Clip c = *found;  // the edits below replace the lists
    const double p = pps();
    if (!op.moved) {
        // The click's selection and its widening to groups happen inside one ChangeBatch.
        editor::ChangeBatch batch(editor_.objectWillChange);
        editor_.select(c.id, additive);
        // A plain click on a grouped clip selects the whole group.
        if (!additive) editor_.expandSelectionToGroups();
        return;
    }
    if (!editor_.selectedClipIDs.get().contains(c.id)) {
        // The grabbed clip alone, widened to its groups: a cue, overlay or
        // grade segment selected before must not move with it unseen.
        editor::ChangeBatch batch(editor_.objectWillChange);
        editor_.select(c.id, false);
        editor_.expandSelectionToGroups();
    }
    // Two or more selected items of any kind move together in time only, ignoring the vertical
    // offset.
    if (editor_.selectedItemCount() >= 2) {
        editor_.moveGroupedSelection(drag_.dx / p);
        return;
    }
    const auto& rows = editor_.tracks.get();
    const int k = op.trackIndex;
    if (!editor::validRow(rows, k)) return;
    // Rows crossed, with row height plus gap as the stride: for a row 60 high with a gap of 4, dy
    // = 100 gives 1.56, which rounds to 2.
    const int steps = roundSteps(drag_.dy / (rowHeight(rows[static_cast<std::size_t>(k)].kind) + Metrics::rowGap));
    const double newStart = std::max(c.timelineStart + drag_.dx / p, 0.0);
    // Computed in long long, so adding the step count to the row index cannot overflow.
    const long long t = static_cast<long long>(k) + steps;
    std::optional<Uuid> target;
    // A target exists only for a non-zero step onto an existing row that accepts the clip.
    if (steps != 0 && t >= 0 && t < static_cast<long long>(rows.size()) &&
        editor::accepts(rows[static_cast<std::size_t>(t)], c))
        target = rows[static_cast<std::size_t>(t)].id;
    const Uuid ownRow = rows[static_cast<std::size_t>(k)].id;
    // A new row's index: −1 above the first row, the count below the last.
    const int aimed = static_cast<int>(std::clamp<long long>(t, -1, static_cast<long long>(rows.size())));
    if (copy) {
        // A vertical move with no accepting target, including an existing row that rejects the
        // clip, goes to a new row at aimed.
        if (steps != 0 && !target)
            editor_.duplicateClipToNewRow(c.id, newStart, aimed);
        else
            editor_.duplicateClip(c.id, newStart, target ? *target : ownRow);
    } else if (!target && steps != 0) {
        editor_.moveClipToNewRow(c.id, newStart, aimed);
    } else if (!target) {
        // No vertical move: the clip stays on its row at the new start.
        editor_.moveClipSwappingIfNeeded(c.id, newStart);
    } else {
        editor_.moveClip(c.id, newStart, *target);
    }
}

void TimelineInteraction::commitCaption(const TimelineOp& op, bool additive, bool copy) {
    const auto* cue = findCaption(editor_, op.captionID);
    if (!cue) return;
    const Uuid id = cue->id;
    // A click selects the cue, and a plain click widens the selection to its groups.
    if (!op.moved) {
        editor::ChangeBatch batch(editor_.objectWillChange);
        editor_.selectCaption(id, additive);
        if (!additive) editor_.expandSelectionToGroups();
        return;
    }
    // The caption lock is checked again here, because release() does not test it.
    if (editor_.style.get().locked) return;
    const double seconds = drag_.captionDX / pps();
    if (copy)
        editor_.duplicateCaption(id, seconds);
    else if (editor_.selectedCaptionIDs.get().contains(id) && editor_.selectedItemCount() >= 2)
        editor_.moveGroupedSelection(seconds);
    else
        editor_.moveCaption(id, seconds);
}

// The lane a vertical drag of dy lands on, or nullopt to stay. For example, lane 1 with dy = 50
// and a stride of 24 crosses 2.08, rounded to 2, giving lane 3, clamped to −1 … laneCount.
std::optional<int> TimelineInteraction::wantedLane(int lane, double dy, double stride, int laneCount) {
    const int lanes = roundSteps(dy / stride);
    if (lanes == 0) return std::nullopt;
    // One past the last lane opens a new bottom lane, −1 a new top lane.
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(lane) + lanes, -1, laneCount));
}

void TimelineInteraction::commitText(const TimelineOp& op, bool additive, bool copy) {
    const auto* overlay = findText(editor_, op.textID);
    if (!overlay) return;
    const Uuid id = overlay->id;
    if (!op.moved) {
        editor::ChangeBatch batch(editor_.objectWillChange);
        editor_.selectText(id, additive);
        if (!additive) {
            editor_.expandSelectionToGroups();
            // A plain click also advances textRequestToken, which others can observe.
            editor_.textRequestToken.set(editor_.textRequestToken.get() + 1);
        }
        return;
    }
    // Checked here because release() does not test overlay locks.
    if (overlay->locked) return;
    const double seconds = drag_.textDX / pps();
    if (copy) {
        // A copy moves in time only and stays on the dragged overlay's lane.
        editor_.duplicateTextOverlay(id, seconds);
    } else if (editor_.selectedTextIDs.get().contains(id) && editor_.selectedItemCount() >= 2) {
        editor_.moveGroupedSelection(seconds);
    } else {
        const auto lane =
            wantedLane(overlay->lane, drag_.dy, Metrics::textRow + Metrics::rowGap, editor_.textLaneCount());
        editor_.moveTextOverlay(id, seconds, lane);
    }
}

void TimelineInteraction::commitFilter(const TimelineOp& op, bool additive, bool copy) {
    const auto* g = filterClip(&editor_, op.filterID);
    if (!g) return;
    const Uuid id = g->id;
    // Unlike the other commits, the whole grade-segment commit runs in one batch.
    editor::ChangeBatch batch(editor_.objectWillChange);
    if (!op.moved) {
        // Always asks for the inspector, even for the selected segment.
        editor_.selectFilter(id, additive);
        if (!additive) editor_.expandSelectionToGroups();
        editor_.inspectorRequestToken.set(editor_.inspectorRequestToken.get() + 1);
        return;
    }
    // A segment grabbed unselected is dragged alone: what was selected
    // before must not move with it unseen.
    if (editor_.selectedFilterID.get() != id) editor_.selectFilter(id, false);
    const double seconds = drag_.dx / pps();
    if (copy) {
        editor_.duplicateFilter(id, seconds);
    } else if (editor_.selectedItemCount() >= 2) {
        editor_.moveGroupedSelection(seconds);
    } else {
        const auto lane =
            wantedLane(g->lane, drag_.dy, Metrics::filterRow + Metrics::rowGap, editor_.filterLaneCount());
        editor_.moveFilter(id, seconds, 0, lane);
    }
}

void TimelineInteraction::commitLaneTrim(const TimelineOp& op) {
    // The press selected the item; an edge click trims nothing.
    if (!op.moved) return;
    const double seconds = drag_.dx / pps();
    const bool lead =
        op.mode == TLMode::captionTrimLead || op.mode == TLMode::textTrimLead || op.mode == TLMode::filterTrimLead;
    const Edge edge = lead ? Edge::leading : Edge::trailing;
    if (isCaptionMode(op.mode)) {
        // Cue and overlay locks are checked here because release() tests neither.
        if (op.captionID && !editor_.style.get().locked) editor_.trimCaption(*op.captionID, edge, seconds, 0);
    } else if (isTextMode(op.mode)) {
        const auto* overlay = findText(editor_, op.textID);
        if (overlay && !overlay->locked) editor_.trimTextOverlay(overlay->id, edge, seconds, 0);
    } else if (op.filterID) {
        editor_.trimFilter(*op.filterID, edge, seconds, 0);
    }
}

// ---- Shared operations

void TimelineInteraction::setShift(const std::map<Uuid, double>& starts) {
    // drag_.shiftX is replaced only when the offsets differ from the current ones.
    auto offsets = shiftOffsets(editor_, starts, pps());
    if (offsets != drag_.shiftX) drag_.shiftX = std::move(offsets);
}

// Selects the clips, text overlays and cues whose drawn rectangles touch rect; grade segments are
// not collected.
void TimelineInteraction::selectInMarquee(const QRectF& rect, bool additive) {
    const auto g = geometry();
    const double p = g.pps();
    const auto& rows = editor_.tracks.get();
    std::set<Uuid> clips;
    std::optional<Uuid> firstClip;
    // Only rows that are both drawn and present in the track list are tested.
    const int count = std::min(g.rowCount(), static_cast<int>(rows.size()));
    for (int k = 0; k < count; ++k) {
        const Band band = g.row(k);
        for (const auto& c : rows[static_cast<std::size_t>(k)].clips)
            if (touches(QRectF(c.timelineStart * p, band.top, c.duration * p, band.height), rect)) clips.insert(c.id);
    }
    std::set<Uuid> texts;
    // Overlays are tested only when the geometry shows text lanes.
    if (g.textLanes() > 0)
        for (const auto& o : editor_.textOverlays.get()) {
            const Band band = g.textLane(o.lane);
            if (touches(QRectF(o.start * p, band.top, std::max(o.end - o.start, 0.0) * p, band.height), rect))
                texts.insert(o.id);
        }
    std::set<Uuid> cues;
    if (const auto band = g.captionLane())
        for (const auto& cue : editor_.captions.get())
            if (touches(QRectF(cue.start * p, band->top, (cue.end - cue.start) * p, band->height), rect))
                cues.insert(cue.id);

    editor::ChangeBatch batch(editor_.objectWillChange);
    // Without an additive key the clip selection is replaced, even by an empty set; overlay and
    // cue selections change only when the marquee touched some.
    std::set<Uuid> clipSet = additive ? editor_.selectedClipIDs.get() : std::set<Uuid>{};
    clipSet.insert(clips.begin(), clips.end());
    // The primary clip: the first selected one, rows from the top, clips in
    // row order.
    for (const auto& row : rows) {
        for (const auto& c : row.clips)
            if (clipSet.contains(c.id)) {
                firstClip = c.id;
                break;
            }
        if (firstClip) break;
    }
    // Falls back to the set's first id when no row holds a selected id, which can happen for an
    // additive selection.
    if (!firstClip && !clipSet.empty()) firstClip = *clipSet.begin();
    editor_.selectedClipIDs.set(clipSet);
    editor_.selectedClipID.set(firstClip);
    if (!texts.empty()) {
        std::set<Uuid> set = additive ? editor_.selectedTextIDs.get() : std::set<Uuid>{};
        set.insert(texts.begin(), texts.end());
        std::optional<Uuid> first;
        for (const auto& o : editor_.textOverlays.get())
            if (set.contains(o.id)) {
                first = o.id;
                break;
            }
        editor_.selectedTextIDs.set(set);
        // The primary overlay is the first in list order, or else the set's first id.
        editor_.selectedTextID.set(first ? first : std::optional<Uuid>(*set.begin()));
    }
    if (!cues.empty()) {
        std::set<Uuid> set = additive ? editor_.selectedCaptionIDs.get() : std::set<Uuid>{};
        set.insert(cues.begin(), cues.end());
        std::optional<Uuid> first;
        for (const auto& cue : editor_.captions.get())
            if (set.contains(cue.id)) {
                first = cue.id;
                break;
            }
        editor_.selectedCaptionIDs.set(set);
        // The primary cue follows the same rule: the first in cue order, or else the set's first
        // id.
        editor_.selectedCaptionID.set(first ? first : std::optional<Uuid>(*set.begin()));
    }
}

}  // namespace brim::views::timeline
