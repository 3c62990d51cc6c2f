// Grade segments on their lanes, and the edge snapping of the lane layers.
#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/EditorViewModel.h"
#include "editor/FiniteArguments.h"
#include "editor/LaneRules.h"
#include "editor/Snapping.h"
#include "platform/Log.h"

namespace brim::editor {

using models::FilterClip;
using models::Uuid;

namespace {
// A timeline this short gets a segment of its own length instead.
constexpr double shortTimeline = 0.5;
constexpr double shortTimelineSegment = 4;
// The shortest segment an edge trim leaves.
constexpr double shortestSegment = 0.3;
}  // namespace

// Collects snap candidates at the playhead's current time, leaving out the grade whose id is
// passed so an edge never snaps to itself, and returns the time of the candidate that
// snapToNearest picks.
double EditorViewModel::snappedEdge(const EditorDocument& document, double t, double snap,
                                    std::optional<Uuid> excludingCaption, std::optional<Uuid> excludingFilter,
                                    std::optional<Uuid> excludingText) const {
    SnapSources sources;
    sources.excludedCaption = excludingCaption;
    sources.excludedFilter = excludingFilter;
    sources.excludedText = excludingText;
    return snapToNearest(t, snap, snapCandidates(document, clock.time.get(), sources)).time;
}

int EditorViewModel::filterLaneCount() const { return laneCount(filters.get()); }

void EditorViewModel::addFilter(const std::string& presetID, double strength) {
    if (refusedNonFinite("adding a grade", {strength})) return;
    edit("filter", [&](EditorDocument& d) {
        const double end = d.end();
        // The new grade spans the whole timeline unless the timeline is too short: an end of 10
        // gives a 10-second segment, while an end of 0.3 is not above 0.5 and gives 4 seconds.
        const double length = end > shortTimeline ? end : shortTimelineSegment;
        FilterClip segment;
        segment.id = Uuid::random();
        segment.presetID = presetID;
        segment.timelineStart = 0;
        segment.duration = length;
        segment.strength = strength;
        // The lane comes from freeLane over the same span the segment covers, with no segment
        // excluded.
        segment.lane = freeLane(d.filters, 0, length, std::nullopt);
        d.filters.push_back(segment);
        selectAlone({.segment = segment.id});
    });
}

void EditorViewModel::setFilterStrength(const Uuid& id, double strength) {
    // Only NaN is refused here: std::clamp turns positive infinity into 1 and -0.4 into 0.
    if (std::isnan(strength)) {
        platform::log("setting a grade's strength refused: it is not a number");
        return;
    }
    edit("filterstrength", [&](EditorDocument& d) {
        if (auto i = indexOf(d.filters, id)) d.filters[*i].strength = std::clamp(strength, 0.0, 1.0);
    });
}

void EditorViewModel::moveFilter(const Uuid& id, double bySeconds, double snap, std::optional<int> toLane) {
    // The grade lanes' lock holds every segment where it is.
    if (filtersLocked.get() || refusedNonFinite("moving a grade", {bySeconds})) return;
    edit("filtermove", [&](EditorDocument& d) {
        auto i = indexOf(d.filters, id);
        if (!i) return;
        const double proposed = std::as_const(d.filters)[*i].timelineStart + bySeconds;
        // The start is snapped with this grade excluded, then floored at zero, so a proposed start
        // of -1.2 becomes 0.
        const double start = std::max(snappedEdge(d, proposed, snap, std::nullopt, id, std::nullopt), 0.0);
        const int oldLane = std::as_const(d.filters)[*i].lane;
        d.filters[*i].timelineStart = start;
        // The start is written before any lane change, so the lane this grade moves into is
        // resolved with its new position.
        if (toLane && *toLane != oldLane) setLane(d.filters, id, *toLane);
        const int newLane = std::as_const(d.filters)[*i].lane;
        resolveLane(d.filters, newLane, id);
        // The old lane only lost a segment, so it is resolved with no id passed, and only when the
        // lane actually changed.
        if (newLane != oldLane) resolveLane(d.filters, oldLane, std::nullopt);
        normalizeLanes(d.filters);
    });
}

void EditorViewModel::trimFilter(const Uuid& id, Edge edge, double deltaSeconds, double snap) {
    if (filtersLocked.get() || refusedNonFinite("trimming a grade", {deltaSeconds})) return;
    edit("filtertrim", [&](EditorDocument& d) {
        auto i = indexOf(d.filters, id);
        if (!i) return;
        // A copy, so start, end and lane keep their pre-trim values while the segment is changed
        // through the reference below.
        const FilterClip before = std::as_const(d.filters)[*i];
        const double start = before.timelineStart;
        const double end = before.end();
        FilterClip& segment = d.filters[*i];
        if (edge == Edge::trailing) {
            const double t = snappedEdge(d, end + deltaSeconds, snap, std::nullopt, id, std::nullopt);
            // The trailing edge stays at least 0.3 after the start: start 2, end 5 and an
            // unsnapped delta of -4 give t = 1, and the duration becomes max(2.3, 1) - 2 = 0.3.
            segment.duration = std::max(start + shortestSegment, t) - start;
        } else {
            const double t = snappedEdge(d, start + deltaSeconds, snap, std::nullopt, id, std::nullopt);
            // The end stays fixed: start 2, end 5 and an unsnapped delta of +4 give t = 6, which
            // is held to 4.7 and then floored at 0.
            const double newStart = std::max(std::min(t, end - shortestSegment), 0.0);
            segment.duration = end - newStart;
            segment.timelineStart = newStart;
        }
        // A trim never changes the lane, so only the grade's own lane is resolved.
        resolveLane(d.filters, before.lane, id);
    });
}

void EditorViewModel::duplicateFilter(const Uuid& id, double bySeconds) {
    if (refusedNonFinite("duplicating a grade", {bySeconds})) return;
    edit("duplicate", [&](EditorDocument& d) {
        auto i = indexOf(d.filters, id);
        if (!i) return;
        const FilterClip source = std::as_const(d.filters)[*i];
        // The offset is at least smallestLaneStep, so the copy never starts exactly where its
        // source does; the copy's id is then selected alone.
        selectAlone({.segment = appendFilterCopy(d.filters, source, std::max(bySeconds, smallestLaneStep))});
    });
}

void EditorViewModel::splitSelectedFilterAtPlayhead() {
    const auto& selected = selectedFilterID.get();
    if (!selected) return;
    const auto i = indexOf(filters.get(), *selected);
    if (!i) return;
    const FilterClip segment = filters.get()[*i];
    const double p = clock.time.get();
    // The split point must lie more than smallestLaneStep inside both edges, so neither half is
    // shorter than that step; a playhead outside the segment returns without an edit.
    if (!(segment.timelineStart + smallestLaneStep < p && p < segment.end() - smallestLaneStep)) return;
    edit("", [&](EditorDocument& d) {
        FilterClip second = segment;
        second.id = Uuid::random();
        second.timelineStart = p;
        second.duration = segment.end() - p;
        // The first half is shortened in place, and the second half is inserted right after it,
        // keeping the two halves next to each other in the list.
        d.filters[*i].duration = p - segment.timelineStart;
        d.filters.insert(d.filters.cbegin() + static_cast<std::ptrdiff_t>(*i) + 1, second);
        selectAlone({.segment = second.id});
    });
}

void EditorViewModel::deleteFilter(const Uuid& id) {
    edit("", [&](EditorDocument& d) {
        // Every grade with this id is erased, the selection is cleared if it pointed at it, and
        // the lanes are normalized after the removal.
        erase_if(d.filters, [&](const FilterClip& s) { return s.id == id; });
        if (selectedFilterID.get() == id) selectedFilterID.set(std::nullopt);
        normalizeLanes(d.filters);
    });
}

void EditorViewModel::clearFilterLane(int lane) {
    edit("", [&](EditorDocument& d) {
        const auto removed = erase_if(d.filters, [&](const FilterClip& s) { return s.lane == lane; });
        // Nothing matched the lane, so the lanes are left as they were.
        if (removed == 0) return;
        // The transaction drops the selected segment when it was among them.
        normalizeLanes(d.filters);
    });
}

void EditorViewModel::clearAllFilters() {
    edit("", [&](EditorDocument& d) {
        // With no grades left there are no lanes to normalize.
        d.filters.clear();
        selectedFilterID.set(std::nullopt);
    });
}

}  // namespace brim::editor
