// Text overlays on their lanes.
#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/EditorViewModel.h"
#include "editor/FiniteArguments.h"
#include "editor/LaneRules.h"
#include "models/JsonCoding.h"
#include "platform/Log.h"

namespace brim::editor {

using models::TextOverlay;
using models::Uuid;

namespace {
constexpr double newOverlayLength = 3;
// The least length the editing funnel keeps, and the one an edge trim keeps.
constexpr double shortestEdited = 0.1;
constexpr double shortestTrimmed = 0.2;

// Sorted with a stable sort, so overlays with equal starts keep their order and a just-appended
// overlay lands after the ones already starting at that time.
void sortByStart(models::CowList<TextOverlay>& overlays) {
    overlays.stableSort([](const TextOverlay& a, const TextOverlay& b) { return a.start < b.start; });
}

// Returns a copy of the overlay, so callers may change it freely without touching the list it came
// from.
std::optional<TextOverlay> findOverlay(const models::CowList<TextOverlay>& overlays, const Uuid& id) {
    if (auto i = indexOf(overlays, id)) return overlays[*i];
    return std::nullopt;
}

// Whether every number of the overlay can be written (the project must stay
// savable).
bool writable(const TextOverlay& overlay) {
    // Encoding the overlay is the test: only an EncodingError counts as unwritable, and any other
    // exception passes to the caller.
    try {
        (void)overlay.toJSON();
        return true;
    } catch (const models::EncodingError&) {
        return false;
    }
}
}  // namespace

int EditorViewModel::textLaneCount() const { return laneCount(textOverlays.get()); }

// The start falls back to the playhead and is clamped at zero, so at = -2 gives start 0 and end 3;
// a non-finite time is refused before any edit runs.
std::optional<Uuid> EditorViewModel::addTextOverlay(std::optional<double> at, std::optional<std::string> text) {
    const double t = at.value_or(clock.time.get());
    if (refusedNonFinite("adding text", {t})) return std::nullopt;
    TextOverlay overlay = TextOverlay::savedDefault(settings_);
    overlay.id = Uuid::random();
    if (text) overlay.text = std::move(*text);
    overlay.start = std::max(t, 0.0);
    overlay.end = overlay.start + newOverlayLength;
    edit("addtext", [&](EditorDocument& d) {
        // The lane is chosen inside the transaction, so it sees the edited list rather than the
        // published one.
        overlay.lane = freeLane(d.textOverlays, overlay.start, newOverlayLength, std::nullopt);
        d.textOverlays.push_back(overlay);
        sortByStart(d.textOverlays);
        d.textVisible = true;
        selectAlone({.texts = {overlay.id}});
        textRequestToken.set(textRequestToken.get() + 1);
    });
    return overlay.id;
}

// The change runs on a copy before the transaction, and the result is clamped: start -1 and end
// 0.05 become start 0 and end 0.1. An unwritable result is refused with a log line and leaves no
// undo step.
void EditorViewModel::withTextOverlay(const Uuid& id, const std::optional<std::string>& undoKey,
                                      const std::function<void(TextOverlay&)>& change) {
    auto found = findOverlay(textOverlays.get(), id);
    if (!found) return;
    TextOverlay edited = *found;
    change(edited);
    edited.id = id;  // the edit changes the overlay, never which one it is
    edited.start = std::max(edited.start, 0.0);
    edited.end = std::max(edited.end, edited.start + shortestEdited);
    edited.lane = std::max(edited.lane, 0);
    if (!writable(edited)) {
        platform::log("editing text refused: the edit leaves a number that is not finite");
        return;
    }
    edit(undoKey, [&](EditorDocument& d) {
        auto i = indexOf(d.textOverlays, id);
        if (!i) return;
        d.textOverlays[*i] = edited;
        TextOverlay::saveAsDefault(edited, settings_);
        // The edited overlay keeps the lane it asked for; resolveLane runs on that lane for this
        // id, and normalizeLanes then runs over the whole list.
        resolveLane(d.textOverlays, edited.lane, id);
        normalizeLanes(d.textOverlays);
    });
}

void EditorViewModel::moveTextOverlay(const Uuid& id, double bySeconds, std::optional<int> toLane) {
    auto found = findOverlay(textOverlays.get(), id);
    if (!found || found->locked || refusedNonFinite("moving text", {bySeconds})) return;
    edit("textmove", [&](EditorDocument& d) {
        auto i = indexOf(d.textOverlays, id);
        if (!i) return;
        TextOverlay& overlay = d.textOverlays[*i];
        // The shift is cut short so the start stops at zero and the length stays the same: start
        // 1.5 moved by -4 gives shift -1.5, so start 0 and end reduced by 1.5.
        const double shift = std::max(overlay.start + bySeconds, 0.0) - overlay.start;
        overlay.start += shift;
        overlay.end += shift;
        const int oldLane = overlay.lane;
        if (toLane && *toLane != oldLane) setLane(d.textOverlays, id, *toLane);
        const int newLane = std::as_const(d.textOverlays)[*i].lane;
        resolveLane(d.textOverlays, newLane, id);
        // When the overlay changed lanes, the lane it left is resolved too.
        if (newLane != oldLane) resolveLane(d.textOverlays, oldLane, std::nullopt);
        normalizeLanes(d.textOverlays);
    });
}

// The overlay is copied before writing so both edges come from its state before the trim. A
// trailing trim keeps the end at least 0.2 past the start: start 2 dragged to about 1 gives end
// 2.2. A leading trim keeps the start between 0 and end - 0.2: end 5 with t = 9 gives start 4.8.
void EditorViewModel::trimTextOverlay(const Uuid& id, Edge edge, double deltaSeconds, double snap) {
    auto found = findOverlay(textOverlays.get(), id);
    if (!found || found->locked || refusedNonFinite("trimming text", {deltaSeconds})) return;
    edit("texttrim", [&](EditorDocument& d) {
        auto i = indexOf(d.textOverlays, id);
        if (!i) return;
        const TextOverlay before = std::as_const(d.textOverlays)[*i];
        if (edge == Edge::trailing) {
            const double t = snappedEdge(d, before.end + deltaSeconds, snap, std::nullopt, std::nullopt, id);
            d.textOverlays[*i].end = std::max(before.start + shortestTrimmed, t);
        } else {
            const double t = snappedEdge(d, before.start + deltaSeconds, snap, std::nullopt, std::nullopt, id);
            d.textOverlays[*i].start = std::max(std::min(t, before.end - shortestTrimmed), 0.0);
        }
        resolveLane(d.textOverlays, before.lane, id);
    });
}

void EditorViewModel::duplicateTextOverlay(const Uuid& id, double bySeconds) {
    if (refusedNonFinite("duplicating text", {bySeconds})) return;
    edit("duplicate", [&](EditorDocument& d) {
        auto source = findOverlay(d.textOverlays, id);
        if (!source) return;
        // The offset is at least smallestLaneStep, so a zero or negative bySeconds still moves the
        // copy forward; the copy gets a new id and no group.
        const double shift = std::max(bySeconds, smallestLaneStep);
        TextOverlay copy = *source;
        copy.id = Uuid::random();
        copy.groupID.reset();
        copy.start = std::max(source->start + shift, 0.0);
        copy.end = std::max(copy.start + smallestLaneStep, source->end + shift);
        d.textOverlays.push_back(copy);
        sortByStart(d.textOverlays);
        resolveLane(d.textOverlays, copy.lane, copy.id);
        selectAlone({.texts = {copy.id}});
    });
}

// The transaction keeps each selection to existing overlays, with the
// primary one a member of the set (or none).
void EditorViewModel::deleteTextOverlay(const Uuid& id) {
    // An empty undo key still records a step, because pushUndo merges only non-empty keys.
    edit("", [&](EditorDocument& d) {
        erase_if(d.textOverlays, [&](const TextOverlay& o) { return o.id == id; });
        normalizeLanes(d.textOverlays);
    });
}

void EditorViewModel::deleteSelectedText() {
    // With nothing selected it returns before the transaction, so no undo step is recorded.
    if (selectedTextIDs.get().empty()) return;
    edit("", [&](EditorDocument& d) {
        // The selection is copied before the selection properties are cleared below.
        const auto selected = selectedTextIDs.get();
        erase_if(d.textOverlays, [&](const TextOverlay& o) { return selected.contains(o.id); });
        selectedTextIDs.set({});
        selectedTextID.set(std::nullopt);
        normalizeLanes(d.textOverlays);
    });
}

void EditorViewModel::clearTextLane(int lane) {
    edit("", [&](EditorDocument& d) {
        // normalizeLanes runs only when at least one overlay was removed.
        if (erase_if(d.textOverlays, [&](const TextOverlay& o) { return o.lane == lane; }) == 0) return;
        normalizeLanes(d.textOverlays);
    });
}

void EditorViewModel::clearAllText() {
    edit("", [&](EditorDocument& d) {
        // An empty list has no lanes to normalize; only the text selection is cleared here.
        d.textOverlays.clear();
        selectedTextIDs.set({});
        selectedTextID.set(std::nullopt);
    });
}

std::vector<TextOverlay> EditorViewModel::textOverlaysAt(double t) const {
    std::vector<TextOverlay> shown;
    if (!textVisible.get()) return shown;
    for (const auto& overlay : textOverlays.get())
        if (overlay.start <= t && t < overlay.end) shown.push_back(overlay);
    // The overlays are ordered by start, and those with equal starts keep their list order.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const TextOverlay& a, const TextOverlay& b) { return a.start < b.start; });
    return shown;
}

}  // namespace brim::editor
