#pragma once
// The lane machinery grade segments and text overlays share, as pure
// functions of their lists. A lane is an item's non-negative `lane` number;
// items on one lane never overlap in time (touching is no overlap), items on
// different lanes may. Higher numbers are drawn lower.
//
// - Lane count: the highest lane in use plus one, 0 for no items.
// - Compaction renumbers the lanes in use to 0 ... n-1, keeping their order.
// - Resolution removes the overlaps of one lane by pushing items right
//   (never left) and keeps every length: around an anchor slotted by its
//   centre (LanePacking::insertPushing), or without one by sorting and
//   sweeping (LanePacking::resolveOverlaps). A lane of two or more items
//   leaves the whole list sorted by start (stable); a lane of fewer is left
//   alone entirely.
// - The free lane is the lowest lane where a span fits, else a new last one.
//
// A segment's span is its timelineStart and duration; an overlay's is its
// start and max(end - start, 0), and moving it keeps that length.
#include <optional>
#include <vector>

#include "models/CowList.h"
#include "models/FilterClip.h"
#include "models/TextOverlay.h"
#include "models/Uuid.h"

namespace brim::editor {

int laneCount(const models::CowList<models::FilterClip>& segments);
int laneCount(const models::CowList<models::TextOverlay>& overlays);

void normalizeLanes(models::CowList<models::FilterClip>& segments);
void normalizeLanes(models::CowList<models::TextOverlay>& overlays);

// `anchor` counts only when an item of `lane` has that id.
void resolveLane(models::CowList<models::FilterClip>& segments, int lane, std::optional<models::Uuid> anchor);
void resolveLane(models::CowList<models::TextOverlay>& overlays, int lane, std::optional<models::Uuid> anchor);

// The lowest lane on which no item other than `ignoring` collides with
// start ..< start + duration; laneCount when none is free.
int freeLane(const models::CowList<models::FilterClip>& segments, double start, double duration,
             std::optional<models::Uuid> ignoring);
int freeLane(const models::CowList<models::TextOverlay>& overlays, double start, double duration,
             std::optional<models::Uuid> ignoring);

// Puts the first item with `id` on `target`: below 0 opens a new lane 0 (every
// lane moves down one), beyond the last opens exactly one new last lane.
// Neither resolves nor compacts.
void setLane(models::CowList<models::FilterClip>& segments, const models::Uuid& id, int target);
void setLane(models::CowList<models::TextOverlay>& overlays, const models::Uuid& id, int target);

// Appends a copy of `segment` with a new id (its group kept) starting at
// max(timelineStart + offset, 0), resolves its lane around it and returns
// the copy's id.
models::Uuid appendFilterCopy(models::CowList<models::FilterClip>& segments, const models::FilterClip& segment,
                              double offset);

// The index of the first item with `id`, if any.
template <class List>
std::optional<std::size_t> indexOf(const List& list, const models::Uuid& id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i;
    return std::nullopt;
}

}  // namespace brim::editor
