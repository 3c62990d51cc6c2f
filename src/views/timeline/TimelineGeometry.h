#pragma once
// Where every band and every time of the timeline lies, and the zoom rules.
//
// The lane area's coordinates: x = time × pixelsPerSecond (x = 0 is time 0
// at the left edge of the lane area, right of the control column), y = 0 at
// the top of the ruler. From the top: the ruler, the text lanes, the
// captions lane (while at least one cue exists, shown or not), the grade
// lanes, then the clip rows in the order of `tracks` (66 points for a video
// row, 46 for an audio row). One gap of 6 points lies above every band but
// the ruler and belongs to no band; no gap follows the last band. A band
// spans [top, top + height): its bottom edge belongs to the gap below.
//
// A TimelineGeometry is a value computed in one pass from plain inputs. The
// drawing, the hit test, the marquee, the drops, the control column and the
// scroll ranges all read one, built when they need it and never kept across
// a change of the editor. Everything stays in double (a project may reach
// 10,000,000 s, 3.2e9 points at the highest zoom); a double that becomes an
// index is clamped before the conversion, and a y that is not finite lies in
// no band.
//
// The zoom operations return the new points per second; the caller stores
// it with `editor.pixelsPerSecond.set(...)`, the one place the zoom is
// written.
#include <optional>
#include <vector>

#include "models/MediaKind.h"

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::timeline {

struct TimelineDrag;
struct DragLanding;

// The fixed sizes, in points.
namespace Metrics {
inline constexpr double leftColumn = 160;  // the track-control column
inline constexpr double ruler = 22;
inline constexpr double rowGap = 6;
inline constexpr double textRow = 26;
inline constexpr double captionRow = 26;
inline constexpr double filterRow = 26;
inline constexpr double videoRow = 66;
inline constexpr double audioRow = 46;
inline constexpr double minPPS = 3;    // the zoom floor, lowered further by Fit
inline constexpr double maxPPS = 320;  // the zoom ceiling
inline constexpr double endRoom = 240;        // lane area beyond the last item
inline constexpr double shortestSpan = 10;    // seconds the lane area always shows
inline constexpr double initialViewport = 800;
}  // namespace Metrics

// 46 for an audio row, 66 for every other.
double rowHeight(models::TrackKind kind);

// One horizontal band: [top, top + height).
struct Band {
    double top = 0;
    double height = 0;
    double bottom() const { return top + height; }
    bool contains(double y) const { return y >= top && y < top + height; }
    friend bool operator==(const Band&, const Band&) = default;
};

struct ZoomRange {
    double lo = Metrics::minPPS;
    double hi = Metrics::maxPPS;
};

class TimelineGeometry {
public:
    struct Input {
        std::vector<models::TrackKind> rows;  // the clip rows' kinds, in order
        int textLanes = 0;
        int filterLanes = 0;
        bool hasCaptions = false;  // at least one caption cue exists
        double duration = 0;       // seconds
        double pps = 60;           // points per second
        double viewportWidth = Metrics::initialViewport;  // the visible lane-area width
        double liveMaxX = 0;       // right end of a live-dragged item, 0 when none
    };

    TimelineGeometry() : TimelineGeometry(Input{}) {}
    explicit TimelineGeometry(Input input);
    // The editor's rows, lane counts, cues, duration and zoom.
    static TimelineGeometry of(const editor::EditorViewModel& editor,
                               double viewportWidth = Metrics::initialViewport, double liveMaxX = 0);
    // What is drawn: the rows, lanes and end of the drag's landing while it
    // has one (a new row or lane moves the bands below it), else the
    // editor's. The hit test and the drops keep the editor's bands.
    static TimelineGeometry shown(const editor::EditorViewModel& editor, const TimelineDrag& drag,
                                  double viewportWidth = Metrics::initialViewport);
    // The bands of a landing at the editor's zoom.
    static TimelineGeometry landed(const editor::EditorViewModel& editor, const DragLanding& landing,
                                   double viewportWidth = Metrics::initialViewport, double liveMaxX = 0);

    double pps() const { return pps_; }
    double duration() const { return duration_; }
    double viewportWidth() const { return viewportWidth_; }
    double liveMaxX() const { return liveMaxX_; }
    int textLanes() const { return textLanes_; }
    int filterLanes() const { return filterLanes_; }
    bool hasCaptions() const { return hasCaptions_; }
    int rowCount() const { return static_cast<int>(rowTops_.size()); }
    models::TrackKind rowKind(int k) const { return rowKinds_[static_cast<std::size_t>(k)]; }

    // ---- Horizontal: x = t × pps.
    double x(double seconds) const { return seconds * pps_; }
    double time(double x) const { return pps_ > 0 ? x / pps_ : 0; }

    // ---- Bands. Indices must lie inside the counts.
    Band ruler() const { return {0, Metrics::ruler}; }
    Band textLane(int i) const;
    // Only while a cue exists.
    std::optional<Band> captionLane() const;
    Band filterLane(int j) const;
    Band row(int k) const;
    double textTop() const { return Metrics::ruler + Metrics::rowGap; }
    double filterTop() const { return filterTop_; }
    double rowsTop() const { return rowsTop_; }
    // Where a new row would start: one gap below the last row, or rowsTop.
    double newRowTop() const { return newRowTop_; }

    // ---- What lies at a y: nothing in a gap, outside the block or for a y
    // that is not finite.
    std::optional<int> textLaneAt(double y) const;
    bool inCaptionLane(double y) const;
    std::optional<int> filterLaneAt(double y) const;
    std::optional<int> rowAt(double y) const;

    // ---- Content size.
    // max(duration, 10) × pps + 240, widened to liveMaxX + 240 during a drag.
    double contentWidth() const;
    // Every band and the gaps between them (22 for the ruler alone).
    double contentHeight() const { return newRowTop_ - Metrics::rowGap; }
    // The scrolled frame: never smaller than the visible area.
    double frameWidth(double visibleWidth) const;
    double frameHeight(double visibleHeight) const;

    // ---- Zoom. Each returns the new points per second.
    // The zoom at which the whole timeline fits the visible width less 20.
    double fitPPS() const;
    // The floor of every zoom operation but Fit: min(fitPPS, 3).
    double zoomFloor() const;
    ZoomRange zoomRange() const { return {zoomFloor(), Metrics::maxPPS}; }
    // factor × pps inside the range (0.7 zooms out, 1 / 0.7 in); a factor
    // that is not finite or not above 0 keeps the zoom.
    double stepZoom(double factor) const;
    // min(fitPPS, 320).
    double fit() const;
    // The zoom slider: its value (pps inside the range) and its range; a
    // moved slider's value is stored unchanged.
    double sliderValue() const;
    ZoomRange sliderRange() const { return zoomRange(); }

private:
    std::vector<models::TrackKind> rowKinds_;
    std::vector<double> rowTops_;
    int textLanes_ = 0;
    int filterLanes_ = 0;
    bool hasCaptions_ = false;
    double duration_ = 0;
    double pps_ = 60;
    double viewportWidth_ = Metrics::initialViewport;
    double liveMaxX_ = 0;
    double filterTop_ = 0;
    double rowsTop_ = 0;
    double newRowTop_ = 0;
};

// A pinch in progress: the zoom it started from is taken at its first
// change, so values set during the gesture do not compound.
class PinchZoom {
public:
    // The zoom for the gesture's cumulative `scale`, from the zoom at the
    // first change, clamped into [floor, 320]. A scale that is not finite
    // or not above 0 keeps the current zoom.
    double apply(double scale, const TimelineGeometry& geometry);
    // The gesture ended: the next one starts from the zoom then current.
    void end() { start_.reset(); }
    bool active() const { return start_.has_value(); }
    std::optional<double> startPPS() const { return start_; }

private:
    std::optional<double> start_;
};

}  // namespace brim::views::timeline
