// Groups: items that share a group id are selected and moved together.
#include <algorithm>
#include <cmath>

#include "editor/CaptionRules.h"
#include "editor/EditorViewModel.h"
#include "editor/FiniteArguments.h"
#include "editor/LaneRules.h"
#include "editor/RowRules.h"
#include "platform/Log.h"

namespace brim::editor {

using models::Uuid;

// Collects the group ids of everything selected: clips from currentRows, and cues, text overlays
// and the one selected grade segment from editing_ when it is set, else from the live lists;
// ungrouped items add nothing.
std::set<Uuid> EditorViewModel::selectedGroupIDs() const {
    std::set<Uuid> groups;
    const auto& clips = selectedClipIDs.get();
    // With no clip selected the row scan is skipped.
    if (!clips.empty())
        for (const auto& row : currentRows())
            for (const auto& clip : row.clips)
                if (clips.contains(clip.id) && clip.groupID) groups.insert(*clip.groupID);
    const auto& cues = selectedCaptionIDs.get();
    for (const auto& cue : editing_ ? editing_->captions : captions.get())
        if (cues.contains(cue.id) && cue.groupID) groups.insert(*cue.groupID);
    const auto& texts = selectedTextIDs.get();
    for (const auto& overlay : editing_ ? editing_->textOverlays : textOverlays.get())
        if (texts.contains(overlay.id) && overlay.groupID) groups.insert(*overlay.groupID);
    if (const auto& segment = selectedFilterID.get()) {
        for (const auto& f : editing_ ? editing_->filters : filters.get()) {
            // Only the first segment with the selected id is looked at.
            if (f.id != *segment) continue;
            if (f.groupID) groups.insert(*f.groupID);
            break;
        }
    }
    return groups;
}

void EditorViewModel::groupSelection() {
    // Fewer than two selected items leave everything as it was.
    if (selectedItemCount() < 2) return;
    // The selection is copied before the edit, and the edit reads these copies.
    const auto clips = selectedClipIDs.get();
    const auto cues = selectedCaptionIDs.get();
    const auto segment = selectedFilterID.get();
    // Grouping changes no timing: nothing to rebuild. Text overlays keep
    // their groups; the count of two items still allows grouping.
    edit(
        "group",
        [&](EditorDocument& d) {
            // One new id per call: every chosen clip, cue and segment takes it, replacing whatever
            // group it had before.
            const Uuid group = Uuid::random();
            for (auto& row : d.tracks) {
                for (std::size_t i = 0; i < row.clips.size(); ++i)
                    if (clips.contains(std::as_const(row.clips)[i].id)) row.clips[i].groupID = group;
            }
            for (std::size_t i = 0; i < d.captions.size(); ++i)
                if (cues.contains(std::as_const(d.captions)[i].id)) d.captions[i].groupID = group;
            if (segment) {
                for (std::size_t i = 0; i < d.filters.size(); ++i) {
                    if (std::as_const(d.filters)[i].id != *segment) continue;
                    d.filters[i].groupID = group;
                    break;
                }
            }
        },
        PreviewUpdate::none);
}

void EditorViewModel::ungroupSelection() {
    // Ungrouping works on whole groups: every member of a group touched by the selection loses its
    // group id, selected or not.
    const auto groups = selectedGroupIDs();
    if (groups.empty()) return;
    auto inGroups = [&](const auto& item) { return item.groupID && groups.contains(*item.groupID); };
    edit(
        "ungroup",
        [&](EditorDocument& d) {
            for (std::size_t r = 0; r < d.tracks.size(); ++r) {
                const auto& clips = std::as_const(d.tracks)[r].clips;
                // Rows with no member of these groups are not written.
                if (std::none_of(clips.begin(), clips.end(), inGroups)) continue;
                auto& row = d.tracks[r];
                for (std::size_t i = 0; i < row.clips.size(); ++i)
                    if (inGroups(std::as_const(row.clips)[i])) row.clips[i].groupID.reset();
            }
            for (std::size_t i = 0; i < d.captions.size(); ++i)
                if (inGroups(std::as_const(d.captions)[i])) d.captions[i].groupID.reset();
            // Text overlays keep their group ids here.
            for (std::size_t i = 0; i < d.filters.size(); ++i)
                if (inGroups(std::as_const(d.filters)[i])) d.filters[i].groupID.reset();
        },
        PreviewUpdate::none);
}

// Widens the clip and cue selections to every member of the selected items' groups; text overlays
// are not added.
void EditorViewModel::expandSelectionToGroups() {
    const auto groups = selectedGroupIDs();
    if (groups.empty()) return;
    auto inGroups = [&](const auto& item) { return item.groupID && groups.contains(*item.groupID); };
    ChangeBatch batch(objectWillChange);
    auto clips = selectedClipIDs.get();
    for (const auto& row : currentRows())
        for (const auto& clip : row.clips)
            if (inGroups(clip)) clips.insert(clip.id);
    auto cues = selectedCaptionIDs.get();
    for (const auto& cue : editing_ ? editing_->captions : captions.get())
        if (inGroups(cue)) cues.insert(cue.id);
    // Worked out before the sets below, while the old selections can still be compared.
    bool widened = clips != selectedClipIDs.get() || cues != selectedCaptionIDs.get();
    if (clips != selectedClipIDs.get()) selectedClipIDs.set(clips);
    if (cues != selectedCaptionIDs.get()) selectedCaptionIDs.set(cues);
    // A grade segment is added only when none is selected, and then only the first group member in
    // list order.
    if (!selectedFilterID.get()) {
        const auto& segments = editing_ ? editing_->filters : filters.get();
        const auto first = std::find_if(segments.begin(), segments.end(), inGroups);
        if (first != segments.end()) {
            selectedFilterID.set(first->id);
            widened = true;
        }
    }
    // A keyframe is selected only with its clip alone.
    if (widened) selectedKeyframeID.set(std::nullopt);
    // With no primary clip or cue, the first id in set order becomes it.
    if (!selectedClipID.get() && !clips.empty()) selectedClipID.set(*clips.begin());
    if (!selectedCaptionID.get() && !cues.empty()) selectedCaptionID.set(*cues.begin());
}

// Moves every selected, unlocked item by one shared delta; overlaps then left among text overlays
// or grade segments are pushed right.
void EditorViewModel::moveGroupedSelection(double seconds) {
    if (refusedNonFinite("moving the selection", {seconds})) return;
    // A locked item stays where it is while the rest of the selection moves:
    // clips on locked rows, locked text overlays, every cue while the caption
    // style is locked, the grade segment while the grade lanes are.
    std::set<Uuid> clips;
    for (const auto& row : currentRows())
        if (!row.locked)
            for (const auto& clip : row.clips)
                if (selectedClipIDs.get().contains(clip.id)) clips.insert(clip.id);
    const auto cues = style.get().locked ? std::set<Uuid>{} : selectedCaptionIDs.get();
    std::set<Uuid> texts;
    for (const auto& overlay : textOverlays.get())
        if (!overlay.locked && selectedTextIDs.get().contains(overlay.id)) texts.insert(overlay.id);
    const auto segment = filtersLocked.get() ? std::nullopt : selectedFilterID.get();
    const bool ripple = rippleEnabled.get();
    edit("groupmove", [&](EditorDocument& d) {
        // earliest ends as the smallest start among the items that will move.
        std::optional<double> earliest;
        auto consider = [&](double start) { earliest = earliest ? std::min(*earliest, start) : start; };
        for (const auto& row : std::as_const(d.tracks))
            for (const auto& clip : row.clips)
                if (clips.contains(clip.id)) consider(clip.timelineStart);
        for (const auto& cue : std::as_const(d.captions))
            if (cues.contains(cue.id)) consider(cue.start);
        for (const auto& overlay : std::as_const(d.textOverlays))
            if (texts.contains(overlay.id)) consider(overlay.start);
        std::optional<std::size_t> segmentIndex;
        for (std::size_t i = 0; segment && !segmentIndex && i < d.filters.size(); ++i)
            if (std::as_const(d.filters)[i].id == *segment) segmentIndex = i;
        if (segmentIndex) consider(std::as_const(d.filters)[*segmentIndex].timelineStart);
        // With nothing movable selected the document is left as it was. Otherwise the earliest
        // start bounds a move left: -5 with earliest at 3 gives a delta of -3, landing that item
        // at 0, while +4 stays +4.
        if (!earliest) return;
        // Nothing selected is carried before 0; a move right is never limited.
        const double delta = std::max(seconds, -*earliest);

        for (std::size_t r = 0; r < d.tracks.size(); ++r) {
            const auto& before = std::as_const(d.tracks)[r].clips;
            // Only rows holding a moved clip are changed and settled.
            if (std::none_of(before.begin(), before.end(), [&](const auto& c) { return clips.contains(c.id); })) continue;
            auto& row = d.tracks[r];
            for (std::size_t i = 0; i < row.clips.size(); ++i)
                if (clips.contains(std::as_const(row.clips)[i].id)) row.clips[i].timelineStart += delta;
            // The row's earliest start after the move, from which settleRow works; the row cannot
            // be empty, since one of its clips moved. Clips at 4 and 7 with the 4 moved by -2 give
            // 2.
            double from = std::as_const(row.clips)[0].timelineStart;
            for (const auto& c : std::as_const(row.clips)) from = std::min(from, c.timelineStart);
            settleRow(row, ripple, from);
        }
        for (std::size_t i = 0; i < d.captions.size(); ++i)
            if (cues.contains(std::as_const(d.captions)[i].id))
                d.captions[i] = movedCue(std::as_const(d.captions)[i], delta);  // its words move alike
        for (std::size_t i = 0; i < d.textOverlays.size(); ++i) {
            if (!texts.contains(std::as_const(d.textOverlays)[i].id)) continue;
            auto& overlay = d.textOverlays[i];
            // Both ends move by delta, so the overlay keeps its length.
            overlay.start += delta;
            overlay.end += delta;
        }
        if (segmentIndex) d.filters[*segmentIndex].timelineStart += delta;

        // What the move left overlapping on a lane is pushed right, lane by
        // lane (no anchor: each lane is sorted and swept).
        auto resolveEveryLane = [](auto& items) {
            // Each lane from 0 below laneCount is resolved with no anchor; clips were already
            // settled per row, and cues are not resolved here.
            for (int lane = 0, lanes = laneCount(items); lane < lanes; ++lane) resolveLane(items, lane, std::nullopt);
        };
        resolveEveryLane(d.textOverlays);
        resolveEveryLane(d.filters);
    });
}

}  // namespace brim::editor
