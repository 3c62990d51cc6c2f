#pragma once
// Auto-scroll while something is dragged on the timeline: near an edge of
// the visible part the content scrolls that way, faster the deeper the
// pointer is inside a 45-point band (the depth in points per tick, at most
// 26, and 26 beyond the edge), and keeps scrolling while the pointer rests
// there. Each tick adds the scrolled distance to the live drag offsets of
// the gesture's mode, so the dragged item stays under the pointer; a
// moved clip's preview never goes before time 0.
//
// A mouse gesture scrolls only in the modes of scrollModes and only while
// the gesture cycle has not refused it. A library drag (no gesture) comes in
// from outside, through a band (the media panel sits above the timeline):
// it scrolls only once the pointer has been over the view outside the bands
// of the directions it can scroll, so passing through a band on the way in
// moves nothing; each entry starts over. The controller is plain code over a ScrollPort: the widget ticks it
// from a timer at 1/60 s, re-reading the pointer after every tick, so the
// speeds follow the pointer with no new mouse event and auto-scroll stops
// once it leaves the bands. Only the offsets are adjusted by a tick; the
// previews the drag computes from the pointer are refreshed by its next
// event (or by the widget's after-tick hook). Main thread only.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

#include "models/Uuid.h"
#include "views/timeline/TimelineDrag.h"

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::timeline {

namespace AutoScrollMetrics {
inline constexpr double edgeBand = 45;   // points from each visible edge
inline constexpr double maxStep = 26;    // points per tick
inline constexpr double tickSeconds = 1.0 / 60;
}  // namespace AutoScrollMetrics

// What auto-scroll reads and moves: the visible rectangle and the whole
// document in content points, and a scroll that says where it really got
// (a port may round).
class ScrollPort {
public:
    virtual ~ScrollPort() = default;
    virtual QRectF visibleRect() const = 0;
    virtual QSizeF documentSize() const = 0;
    // Puts the visible rectangle's top-left at `to` (inside the range);
    // returns where it is now.
    virtual QPointF scrollTo(QPointF to) = 0;
};

// The gesture in progress, as auto-scroll needs it.
struct AutoScrollGesture {
    TLMode mode = TLMode::none;
    std::optional<models::Uuid> clipID;  // the clip whose move must not pass time 0
    bool refused = false;                // the cycle refused its drag steps (a lock)
};

// The speed for a pointer at `position` between the visible edges `lo` and
// `hi`: −min(lo + 45 − position, 26) in the low band, min(position − (hi −
// 45), 26) in the high band, else 0 (and 0 for a position that is not a
// number).
double edgeSpeed(double position, double lo, double hi);

class TimelineAutoScroll {
public:
    // `editor` may be null: a move then has no lower limit.
    TimelineAutoScroll(ScrollPort& port, TimelineDrag& drag, const editor::EditorViewModel* editor)
        : port_(port), drag_(drag), editor_(editor) {}

    // The gesture in progress, nothing when none; asked at every update and
    // tick. Without a source there is never a gesture.
    void setGestureSource(std::function<std::optional<AutoScrollGesture>()> source) { gesture_ = std::move(source); }
    // Whether a library drag hovers over the timeline.
    void setLibraryDragging(std::function<bool()> dragging) { libraryDragging_ = std::move(dragging); }
    // A library drag came into the view: it does not scroll until the
    // pointer has been outside the bands.
    void libraryDragEntered() { libraryArmed_ = false; }

    // The pointer is at `pointer` (content points): both speeds again; a
    // gesture that may not scroll, or speeds of 0, stop.
    void update(QPointF pointer);
    // Both speeds 0. Harmless when nothing runs.
    void stop();
    // A speed is not 0: the ticks should run (also while the scroll sits at
    // the end of its range).
    bool running() const { return vx_ != 0 || vy_ != 0; }
    double vx() const { return vx_; }
    double vy() const { return vy_; }

    // One tick: scrolls by the speeds inside the range and compensates the
    // gesture's offsets; returns the distance really scrolled.
    QPointF step();

    // The document is wider (taller) than the visible part by more than 1
    // point.
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;

private:
    std::optional<AutoScrollGesture> gesture() const;
    bool dragging() const { return libraryDragging_ && libraryDragging_(); }
    void compensateX(const AutoScrollGesture& gesture, double delta);

    ScrollPort& port_;
    TimelineDrag& drag_;
    const editor::EditorViewModel* editor_;
    std::function<std::optional<AutoScrollGesture>()> gesture_;
    std::function<bool()> libraryDragging_;
    double vx_ = 0;
    double vy_ = 0;
    bool libraryArmed_ = false;  // the library drag has been outside the bands since it came in
};

}  // namespace brim::views::timeline
