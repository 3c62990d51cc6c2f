/*
 * Lays out the timeline's vertical bands from plain inputs, all at once in the constructor. Lane
 * counts and row kinds become the tops of each block: filterTop_, rowsTop_, one top per row and
 * newRowTop_. The factories of, landed and shown only fill an Input, from the editor or from a
 * drag's landing, and pass it to that constructor, so every geometry is sanitised the same way.
 * Lookups by y reuse these tops: equal lanes are found by dividing by a stride, and rows of mixed
 * height by a binary search over rowTops_. The zoom helpers all take their floor from fitPPS, so
 * Fit, the steps, the slider and a pinch share one range.
 */
#include "views/timeline/TimelineGeometry.h"

#include <algorithm>
#include <cmath>

#include "editor/EditorViewModel.h"
#include "editor/LaneRules.h"
#include "views/timeline/TimelineDrag.h"

namespace brim::views::timeline {

namespace {

// NaN and the infinities become the fallback, and a finite value passes unchanged, so every stored
// field is finite.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The lane of a block of `count` equal lanes starting at `top` under y, or
// nothing in a gap, outside the block or for a y that is not finite.
std::optional<int> laneIn(double y, double top, double laneHeight, int count) {
    if (count <= 0 || !std::isfinite(y)) return std::nullopt;
    // One lane plus the gap above the next lane: for text lanes, 26 + 6 = 32.
    const double stride = laneHeight + Metrics::rowGap;
    if (y < top || y >= top + stride * count) return std::nullopt;
    // Clamped before the conversion so rounding at the block's bottom cannot give count or more.
    // With top 28 and y 75: (75 - 28) / 32 = 1.47, so index 1.
    const double index = std::clamp(std::floor((y - top) / stride), 0.0, static_cast<double>(count - 1));
    const int i = static_cast<int>(index);
    // Past the lane's height, y lies in the gap below the lane. Lane 1 spans [60, 86), so y 75
    // gives 1, and y 86 is at offset 26, which is not below 26, so it gives nothing.
    if (y - (top + stride * i) >= laneHeight) return std::nullopt;
    return i;
}

}  // namespace

double rowHeight(models::TrackKind kind) {
    return kind == models::TrackKind::audio ? Metrics::audioRow : Metrics::videoRow;
}

// Negative lane counts become 0, and duration and liveMaxX are floored at 0. A pps that is not
// finite or not above 0 falls back to 60, so time() and the zoom arithmetic never divide by zero.
TimelineGeometry::TimelineGeometry(Input input)
    : rowKinds_(std::move(input.rows)),
      textLanes_(std::max(input.textLanes, 0)),
      filterLanes_(std::max(input.filterLanes, 0)),
      hasCaptions_(input.hasCaptions),
      duration_(std::max(finiteOr(input.duration, 0), 0.0)),
      pps_(finiteOr(input.pps, 60) > 0 ? finiteOr(input.pps, 60) : 60),
      viewportWidth_(finiteOr(input.viewportWidth, Metrics::initialViewport)),
      liveMaxX_(std::max(finiteOr(input.liveMaxX, 0), 0.0)) {
    // Text lanes start one gap under the ruler, at 28, and the captions band follows them. With 2
    // text lanes and captions: 28 + 2 × 32 + 32 = 124.
    filterTop_ = textTop() + (Metrics::textRow + Metrics::rowGap) * textLanes_ +
                 (hasCaptions_ ? Metrics::captionRow + Metrics::rowGap : 0);
    // With one filter lane after that: 124 + 32 = 156.
    rowsTop_ = filterTop_ + (Metrics::filterRow + Metrics::rowGap) * filterLanes_;
    rowTops_.reserve(rowKinds_.size());
    double top = rowsTop_;
    // Each top is the previous top plus that row's height and a gap, so rowTops_ rises strictly,
    // which rowAt's binary search relies on. Video then audio from 156 gives tops 156 and 228, and
    // newRowTop_ 280.
    for (const auto kind : rowKinds_) {
        rowTops_.push_back(top);
        top += rowHeight(kind) + Metrics::rowGap;
    }
    // With no rows this stays rowsTop_; with no lanes and no rows everything is 28, and
    // contentHeight is 22.
    newRowTop_ = top;
}

TimelineGeometry TimelineGeometry::of(const editor::EditorViewModel& editor, double viewportWidth, double liveMaxX) {
    Input input;
    const auto& rows = editor.tracks.get();
    input.rows.reserve(rows.size());
    for (const auto& row : rows) input.rows.push_back(row.kind);
    input.textLanes = editor.textLaneCount();
    input.filterLanes = editor.filterLaneCount();
    input.hasCaptions = !editor.captions.get().empty();
    input.duration = editor.duration.get();
    input.pps = editor.pixelsPerSecond.get();
    input.viewportWidth = viewportWidth;
    input.liveMaxX = liveMaxX;
    return TimelineGeometry(std::move(input));
}

TimelineGeometry TimelineGeometry::shown(const editor::EditorViewModel& editor, const TimelineDrag& drag,
                                         double viewportWidth) {
    // Without a landing the editor's own bands are drawn; with one, the landing's rows, lanes,
    // cues and end replace them.
    if (!drag.landing) return of(editor, viewportWidth, drag.liveMaxX);
    return landed(editor, *drag.landing, viewportWidth, drag.liveMaxX);
}

TimelineGeometry TimelineGeometry::landed(const editor::EditorViewModel& editor, const DragLanding& landing,
                                          double viewportWidth, double liveMaxX) {
    Input input;
    input.rows.reserve(landing.rows.size());
    for (const auto& row : landing.rows) input.rows.push_back(row.kind);
    input.textLanes = editor::laneCount(landing.textOverlays);
    input.filterLanes = editor::laneCount(landing.filters);
    input.hasCaptions = !landing.captions.empty();
    // The landing's end serves as the duration, so the content width follows where the dragged
    // items would end.
    input.duration = landing.end;
    input.pps = editor.pixelsPerSecond.get();
    input.viewportWidth = viewportWidth;
    input.liveMaxX = liveMaxX;
    return TimelineGeometry(std::move(input));
}

Band TimelineGeometry::textLane(int i) const {
    return {textTop() + (Metrics::textRow + Metrics::rowGap) * i, Metrics::textRow};
}

std::optional<Band> TimelineGeometry::captionLane() const {
    if (!hasCaptions_) return std::nullopt;
    // The captions band starts where a text lane numbered textLanes_ would start.
    return Band{textTop() + (Metrics::textRow + Metrics::rowGap) * textLanes_, Metrics::captionRow};
}

Band TimelineGeometry::filterLane(int j) const {
    return {filterTop_ + (Metrics::filterRow + Metrics::rowGap) * j, Metrics::filterRow};
}

Band TimelineGeometry::row(int k) const {
    const auto index = static_cast<std::size_t>(k);
    return {rowTops_[index], rowHeight(rowKinds_[index])};
}

std::optional<int> TimelineGeometry::textLaneAt(double y) const {
    return laneIn(y, textTop(), Metrics::textRow, textLanes_);
}

bool TimelineGeometry::inCaptionLane(double y) const {
    const auto band = captionLane();
    return band && band->contains(y);
}

std::optional<int> TimelineGeometry::filterLaneAt(double y) const {
    return laneIn(y, filterTop_, Metrics::filterRow, filterLanes_);
}

std::optional<int> TimelineGeometry::rowAt(double y) const {
    // y in the trailing gap below the last row passes this test and is rejected by the contains
    // check below.
    if (!std::isfinite(y) || y < rowsTop_ || y >= newRowTop_) return std::nullopt;
    // The first row whose top is above y; rows differ in height, so search.
    const auto after = std::upper_bound(rowTops_.begin(), rowTops_.end(), y);
    if (after == rowTops_.begin()) return std::nullopt;
    // The last row whose top is at or below y.
    const int k = static_cast<int>(after - rowTops_.begin()) - 1;
    // y lies in the gap under row k. With tops 156 and 228, y 225 picks row 0, which spans [156,
    // 222), so the result is nothing.
    if (!row(k).contains(y)) return std::nullopt;
    return k;
}

double TimelineGeometry::contentWidth() const {
    // For 5 s at 60 pps: max(5, 10) × 60 + 240 = 840. A live item ending at 1000 widens this to
    // 1240.
    const double width = std::max(duration_, Metrics::shortestSpan) * pps_ + Metrics::endRoom;
    if (liveMaxX_ > 0) return std::max(width, liveMaxX_ + Metrics::endRoom);
    return width;
}

double TimelineGeometry::frameWidth(double visibleWidth) const {
    return std::max(contentWidth(), finiteOr(visibleWidth, 0));
}

double TimelineGeometry::frameHeight(double visibleHeight) const {
    return std::max(contentHeight(), finiteOr(visibleHeight, 0));
}

double TimelineGeometry::fitPPS() const {
    // The 80-point minimum and the 1-second floor guard a tiny viewport and a zero duration. For
    // an 800-wide viewport and 120 s: 780 / 120 = 6.5; for an empty timeline: 780.
    return std::max(viewportWidth_ - 20, 80.0) / std::max(duration_, 1.0);
}

// A 10,000 s project at 800 wide fits at 0.078 pps, which then becomes the floor, so zooming out
// can reach the fit.
double TimelineGeometry::zoomFloor() const { return std::min(fitPPS(), Metrics::minPPS); }

double TimelineGeometry::stepZoom(double factor) const {
    if (!std::isfinite(factor) || factor <= 0) return pps_;
    // For 60 pps and factor 0.7 the result is 42; for 300 pps and factor 1 / 0.7, 428.6 is clamped
    // to 320.
    return std::min(std::max(zoomFloor(), factor * pps_), Metrics::maxPPS);
}

// No lower clamp is needed here, since zoomFloor is never above fitPPS.
double TimelineGeometry::fit() const { return std::min(fitPPS(), Metrics::maxPPS); }

double TimelineGeometry::sliderValue() const { return std::clamp(pps_, zoomFloor(), Metrics::maxPPS); }

double PinchZoom::apply(double scale, const TimelineGeometry& geometry) {
    // Taken even when this first scale is rejected below. Later calls scale from this value until
    // end(), so scales 1.2 then 1.5 give 1.5 × start, not 1.8 × start.
    if (!start_) start_ = geometry.pps();
    if (!std::isfinite(scale) || scale <= 0) return geometry.pps();
    return std::min(std::max(geometry.zoomFloor(), scale * *start_), Metrics::maxPPS);
}

}  // namespace brim::views::timeline
