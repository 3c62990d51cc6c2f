/*
 * Implements the lane rules once, as templates over the item type. SpanOf selects how a grade
 * segment or a text overlay reads and moves its span, and the public overloads only forward to the
 * templates. Reads go through std::as_const. Writes use the non-const index only for items whose
 * value actually changes.
 */
#include "editor/LaneRules.h"

#include <algorithm>
#include <set>
#include <utility>

#include "models/LanePacking.h"

namespace brim::editor {

using models::CowList;
using models::FilterClip;
using models::LaneSpan;
using models::TextOverlay;
using models::Uuid;

namespace {

// How each kind of lane item exposes its span.
struct SegmentSpan {
    static double start(const FilterClip& s) { return s.timelineStart; }
    static double end(const FilterClip& s) { return s.timelineStart + s.duration; }
    static double length(const FilterClip& s) { return s.duration; }
    static void moveTo(FilterClip& s, double start) { s.timelineStart = start; }
};
struct OverlaySpan {
    static double start(const TextOverlay& o) { return o.start; }
    static double end(const TextOverlay& o) { return o.end; }
    // An inverted overlay clamps to length 0: start 5 and end 3 give 0, and moving it then puts
    // end on start.
    static double length(const TextOverlay& o) { return std::max(o.end - o.start, 0.0); }
    static void moveTo(TextOverlay& o, double start) {
        const double length = OverlaySpan::length(o);
        o.start = start;
        o.end = start + length;
    }
};

// Only the primary template is declared, so a type without a specialization fails to compile.
template <class T>
struct SpanOf;
template <>
struct SpanOf<FilterClip> : SegmentSpan {};
template <>
struct SpanOf<TextOverlay> : OverlaySpan {};

template <class T>
LaneSpan spanOf(const T& item) {
    return LaneSpan{item.id, SpanOf<T>::start(item), SpanOf<T>::length(item)};
}

template <class T>
int countLanes(const CowList<T>& items) {
    // Starting at -1 makes an empty list count 0 lanes. Gaps are counted: lanes 0 and 3 give 4.
    int highest = -1;
    for (const auto& item : items) highest = std::max(highest, item.lane);
    return highest + 1;
}

template <class T>
void compact(CowList<T>& items) {
    std::set<int> used;
    for (const auto& item : std::as_const(items)) used.insert(item.lane);
    // The set is sorted and unique, so a first value of 0 and a last of size-1 means the lanes are
    // already 0 to n-1 (for example {0,1,2}).
    if (used.empty() || (*used.begin() == 0 && *used.rbegin() == static_cast<int>(used.size()) - 1)) return;
    const std::vector<int> order(used.begin(), used.end());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int old = std::as_const(items)[i].lane;
        // Example: with lanes {1,4,7} in use, lane 4 sits at position 1 and becomes 1; lane 1
        // becomes 0.
        const int position = static_cast<int>(std::lower_bound(order.begin(), order.end(), old) - order.begin());
        if (position != old) items[i].lane = position;  // writes only what moves
    }
}

template <class T>
void resolve(CowList<T>& items, int lane, std::optional<Uuid> anchor) {
    std::vector<LaneSpan> others;
    std::optional<LaneSpan> moving;
    for (const auto& item : std::as_const(items)) {
        if (item.lane != lane) continue;
        // Only the first item carrying the anchor id becomes the anchor; any later duplicates are
        // packed with the others.
        if (anchor && item.id == *anchor && !moving)
            moving = spanOf(item);
        else
            others.push_back(spanOf(item));
    }
    // Fewer than two spans cannot overlap, so the list is left unsorted and unwritten.
    if (others.size() + (moving ? 1 : 0) < 2) return;
    std::vector<LaneSpan> spans;
    if (moving) {
        spans = models::LanePacking::insertPushing(others, *moving, moving->start);
    } else {
        spans = models::LanePacking::resolveOverlaps(others);
    }
    for (const auto& span : spans) {
        const auto i = indexOf(items, span.id);
        if (!i) continue;
        // Comparing before moving leaves items whose start did not change unwritten.
        if (SpanOf<T>::start(std::as_const(items)[*i]) != span.start) SpanOf<T>::moveTo(items[*i], span.start);
    }
    // The whole list is sorted by start, across every lane, not only the resolved one.
    items.stableSort([](const T& a, const T& b) { return SpanOf<T>::start(a) < SpanOf<T>::start(b); });
}

template <class T>
int findFreeLane(const CowList<T>& items, double start, double duration, std::optional<Uuid> ignoring) {
    const int n = countLanes(items);
    for (int lane = 0; lane < n; ++lane) {
        const bool collides = std::any_of(items.begin(), items.end(), [&](const T& item) {
            // With no `ignoring`, the comparison is true for every item. The strict comparisons
            // let touching spans share a lane: an item from 2 to 4 does not collide with a span
            // starting at 4.
            return item.lane == lane && item.id != ignoring && start + duration > SpanOf<T>::start(item) &&
                   start < SpanOf<T>::end(item);
        });
        if (!collides) return lane;
    }
    // No existing lane fits, so the span goes on a new lane just past the last.
    return n;
}

template <class T>
void assignLane(CowList<T>& items, const Uuid& id, int target) {
    const auto i = indexOf(items, id);
    if (!i) return;
    if (target < 0) {
        // Every item moves down one, including the target, which is then set to 0. Lane 0
        // therefore holds only the target, and its old lane may be left with a gap.
        for (auto& item : items) item.lane += 1;
        items[*i].lane = 0;
        return;
    }
    // The count includes the item on its old lane. Example: lanes 0 and 1 with target 5 give
    // min(5, 2) = 2.
    items[*i].lane = std::min(target, countLanes(items));
}

}  // namespace

int laneCount(const CowList<FilterClip>& segments) { return countLanes(segments); }
int laneCount(const CowList<TextOverlay>& overlays) { return countLanes(overlays); }

void normalizeLanes(CowList<FilterClip>& segments) { compact(segments); }
void normalizeLanes(CowList<TextOverlay>& overlays) { compact(overlays); }

void resolveLane(CowList<FilterClip>& segments, int lane, std::optional<Uuid> anchor) {
    resolve(segments, lane, anchor);
}
void resolveLane(CowList<TextOverlay>& overlays, int lane, std::optional<Uuid> anchor) {
    resolve(overlays, lane, anchor);
}

int freeLane(const CowList<FilterClip>& segments, double start, double duration, std::optional<Uuid> ignoring) {
    return findFreeLane(segments, start, duration, ignoring);
}
int freeLane(const CowList<TextOverlay>& overlays, double start, double duration, std::optional<Uuid> ignoring) {
    return findFreeLane(overlays, start, duration, ignoring);
}

void setLane(CowList<FilterClip>& segments, const Uuid& id, int target) { assignLane(segments, id, target); }
void setLane(CowList<TextOverlay>& overlays, const Uuid& id, int target) { assignLane(overlays, id, target); }

Uuid appendFilterCopy(CowList<FilterClip>& segments, const FilterClip& segment, double offset) {
    FilterClip copy = segment;
    copy.id = Uuid::random();
    // Example: a segment starting at 1 copied with offset -3 starts at 0.
    copy.timelineStart = std::max(segment.timelineStart + offset, 0.0);
    segments.push_back(copy);
    // The copy is the anchor, so it is slotted by LanePacking::insertPushing among its lane's
    // items.
    resolveLane(segments, copy.lane, copy.id);
    return copy.id;
}

}  // namespace brim::editor
