// Editing clips on the rows: moving and duplicating, the live previews of a
// drag, snapping, trimming, the clipboard, split and delete.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "editor/CaptionRules.h"
#include "editor/EditorViewModel.h"
#include "editor/FiniteArguments.h"
#include "editor/LaneRules.h"
#include "editor/RowRules.h"
#include "platform/Log.h"

namespace brim::editor {

using models::Clip;
using models::Track;
using models::TrackKind;
using models::Uuid;

namespace {
// Gives 0 for a row without clips, and otherwise the smallest timelineStart, images included. For
// example, clips at 4, 2 and 7 give 2.
double earliestStart(const Track& row) {
    double earliest = 0;
    bool any = false;
    for (const auto& c : row.clips) {
        earliest = any ? std::min(earliest, c.timelineStart) : c.timelineStart;
        any = true;
    }
    return earliest;
}

// The start the ripple placement of a clip dropped at `dropStart` lays the
// row's footage from: the row keeps its first footage start, or begins at
// the drop when that lies earlier (0 for a row without footage).
double rippleFrom(const Track& row, double dropStart) {
    // Images are skipped, so only footage sets the row's beginning. For example, with footage at 3
    // and 5, a drop at 1 gives 1 and a drop at 4 gives 3. A negative drop gives 0.
    std::optional<double> first;
    for (const auto& c : row.clips)
        if (!c.isImage) first = first ? std::min(*first, c.timelineStart) : c.timelineStart;
    return std::max(std::min(first.value_or(0.0), dropStart), 0.0);
}

// The clip that holds the keyframe: the selected clip first (selecting a
// keyframe selects its clip), else the first that does, rows from the top.
std::optional<ClipIndex> keyframeHolder(const models::Rows& rows, const std::optional<Uuid>& selectedClip,
                                        const Uuid& keyframe) {
    auto holds = [&](const Clip& c) {
        return std::any_of(c.keyframes.begin(), c.keyframes.end(), [&](const auto& k) { return k.id == keyframe; });
    };
    // The selected clip is tried first. Only when it does not hold the keyframe are all rows
    // scanned from the top.
    if (selectedClip)
        if (auto found = indexOf(rows, *selectedClip); found && holds(rows[found->row].clips[found->clip])) return found;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].clips.size(); ++c)
            if (holds(rows[r].clips[c])) return ClipIndex{r, c};
    return std::nullopt;
}

// The row a pasted clip goes to: the row it was copied from (as the rows
// stood before the paste) when that row still accepts it and is unlocked,
// else the first unlocked row that accepts it, else a new row in its kind's
// place. Returns its index in `rows`.
std::size_t resolvePasteTrack(models::Rows& rows, std::optional<Uuid> copiedFrom, const Clip& clip) {
    // A row takes a clip only when it is unlocked and accepts reports that it fits.
    auto takes = [&](const Track& row) { return !row.locked && accepts(row, clip); };
    if (copiedFrom) {
        const int original = indexOfRow(rows, *copiedFrom);
        if (original >= 0 && takes(std::as_const(rows)[static_cast<std::size_t>(original)]))
            return static_cast<std::size_t>(original);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (takes(std::as_const(rows)[i])) return i;
    // A new row is added only when no existing row takes the clip. An audio clip goes to the end;
    // any other clip goes to the index rowSlots gives as last for video. Rows at and after that
    // index shift down by one, which is why callers keep rows by id.
    Track row = makeRow(clip.kind, newRowName(clip.kind, clip.isImage, rows));
    const auto at = static_cast<std::size_t>(clip.kind == TrackKind::audio ? static_cast<int>(rows.size())
                                                                           : rowSlots(TrackKind::video, rows).last);
    rows.insert(rows.cbegin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    return at;
}
}  // namespace

// ---- Moving and duplicating

void EditorViewModel::moveClipSwappingIfNeeded(const Uuid& clipID, double toStart) {
    if (refusedNonFinite("moving a clip", {toStart})) return;
    // The clip is located on currentRows() before the edit, and that index is then used on
    // d.tracks inside it.
    const auto at = indexOf(currentRows(), clipID);
    if (!at) return;
    const double s = std::max(toStart, 0.0);
    if (rippleEnabled.get()) {
        // With ripple on, the move is handed over completely to rippleReorder on the clip's own
        // row.
        rippleReorder(clipID, static_cast<int>(at->row), s);
        return;
    }
    edit("move", [&](EditorDocument& d) {
        auto& row = d.tracks[at->row];
        // Without ripple, the clip is placed at the clamped drop, and insertPushingOverlaps
        // handles the clips it would cover.
        insertPushingOverlaps(row, std::as_const(row.clips)[at->clip], s);
        select(clipID, false);
    });
}

void EditorViewModel::rippleReorder(const Uuid& clipID, int inTrack, double toStart) {
    if (refusedNonFinite("moving a clip", {toStart})) return;
    const auto& rows = currentRows();
    // The row index and the clip's membership in that row are checked before any edit, so a stale
    // id or row opens nothing.
    if (!validRow(rows, inTrack)) return;
    const auto& clips = rows[static_cast<std::size_t>(inTrack)].clips;
    if (std::none_of(clips.begin(), clips.end(), [&](const Clip& c) { return c.id == clipID; })) return;
    edit("move", [&](EditorDocument& d) {
        auto& row = d.tracks[static_cast<std::size_t>(inTrack)];
        // The clip is copied by value before the row is rearranged around it.
        const Clip clip = *std::find_if(row.clips.cbegin(), row.clips.cend(), [&](const Clip& c) { return c.id == clipID; });
        if (clip.isImage) {
            // Images never ripple. They are placed at the clamped drop the same way as without
            // ripple.
            insertPushingOverlaps(row, clip, std::max(toStart, 0.0));
        } else {
            // The row keeps its beginning, or begins at the drop when that
            // lies earlier; never later.
            const double from = std::max(std::min(earliestStart(row), toStart), 0.0);
            // The drop itself is passed unclamped, while the row's starting point from has already
            // been clamped to 0 or above.
            rippleInsert(row, clip, toStart, from);
        }
        select(clipID, false);
    });
}

void EditorViewModel::moveClip(const Uuid& clipID, double toStart, std::optional<Uuid> toTrack) {
    if (refusedNonFinite("moving a clip", {toStart})) return;
    const bool ripple = rippleEnabled.get();
    edit("", [&](EditorDocument& d) {
        const auto at = indexOf(d.tracks, clipID);
        if (!at) return;
        const double s = std::max(toStart, 0.0);
        const Clip clip = d.tracks[at->row].clips[at->clip];
        const int target = toTrack ? indexOfRow(d.tracks, *toTrack) : -1;
        // Another row is used only when it exists, differs from the clip's own row and accepts the
        // clip. Anything else falls through to a move within the clip's own row.
        if (target >= 0 && static_cast<std::size_t>(target) != at->row &&
            accepts(std::as_const(d.tracks)[static_cast<std::size_t>(target)], clip)) {
            auto& old = d.tracks[at->row];
            // The old row's beginning is read before the clip is erased, so removing the earliest
            // clip does not move where the row closes up from.
            const double from = earliestStart(old);
            old.clips.erase(old.clips.cbegin() + static_cast<std::ptrdiff_t>(at->clip));
            auto& destination = d.tracks[static_cast<std::size_t>(target)];
            if (ripple) {
                repackContiguously(old, from);  // the old row closes the gap, keeping its beginning
                if (clip.isImage)
                    insertPushingOverlaps(destination, clip, s);
                else
                    rippleInsert(destination, clip, s, rippleFrom(destination, s));
            } else {
                // Without ripple, the destination pushes aside whatever the clip lands on.
                insertPushingOverlaps(destination, clip, s);
            }
            select(clipID, false);
            return;
        }
        // Its own row: the free start nearest to the drop, nothing pushed.
        auto& row = d.tracks[at->row];
        // Within its own row the ripple setting plays no part. The clip takes the free start
        // nearest the drop, and sorting restores start order.
        row.clips[at->clip].timelineStart = editor::nonOverlappingStart(row.clips, clipID, s, clip.duration);
        sortByStart(row.clips);
    });
}

int EditorViewModel::newRowIndex(const Clip& clip, std::optional<int> aimedRow) const {
    return editor::newRowIndex(clip.kind, clip.isImage, currentRows(), aimedRow);
}

// Takes the clip off its row, closing the gap when ripple is on, and makes a new row holding only
// that clip. The old row stays even if it is now empty.
void EditorViewModel::moveClipToNewRow(const Uuid& clipID, double toStart, std::optional<int> aimedRow) {
    if (refusedNonFinite("moving a clip", {toStart})) return;
    const bool ripple = rippleEnabled.get();
    edit("", [&](EditorDocument& d) {
        const auto at = indexOf(d.tracks, clipID);
        if (!at) return;
        Clip clip = d.tracks[at->row].clips[at->clip];
        auto& old = d.tracks[at->row];
        const double from = earliestStart(old);
        old.clips.erase(old.clips.cbegin() + static_cast<std::ptrdiff_t>(at->clip));
        if (ripple) repackContiguously(old, from);
        // With ripple on, footage starts its new row at 0. Images, and any clip without ripple,
        // keep the drop clamped to 0.
        clip.timelineStart = ripple && !clip.isImage ? 0.0 : std::max(toStart, 0.0);
        Track row = makeRow(clip.kind, newRowName(clip.kind, clip.isImage, d.tracks), {clip});
        // The index is worked out on the rows after the clip's removal and before the new row goes
        // in.
        const int index = editor::newRowIndex(clip.kind, clip.isImage, d.tracks, aimedRow);
        d.tracks.insert(d.tracks.cbegin() + index, std::move(row));
        select(clipID, false);
    });
}

void EditorViewModel::duplicateClip(const Uuid& clipID, double toStart, std::optional<Uuid> toTrack) {
    if (refusedNonFinite("duplicating a clip", {toStart})) return;
    edit("duplicate", [&](EditorDocument& d) {
        const auto at = indexOf(d.tracks, clipID);
        if (!at) return;
        // The copy gets a fresh clip id and fresh keyframe ids, so no id is shared with the
        // original.
        Clip copy = copyWithFreshIds(d.tracks[at->row].clips[at->clip]);
        // The given row when it takes the clip, else the clip's own row: a
        // copy never mixes images and footage on one row.
        auto target = static_cast<int>(at->row);
        if (toTrack) {
            const int given = indexOfRow(d.tracks, *toTrack);
            if (given >= 0 && accepts(std::as_const(d.tracks)[static_cast<std::size_t>(given)], copy)) target = given;
        }
        auto& row = d.tracks[static_cast<std::size_t>(target)];
        // The copy takes the free start nearest the clamped drop on the target row. No clip is
        // excluded, so every existing clip counts as occupied.
        copy.timelineStart = editor::nonOverlappingStart(row.clips, std::nullopt, std::max(toStart, 0.0), copy.duration);
        const Uuid id = copy.id;
        row.clips.push_back(std::move(copy));
        sortByStart(row.clips);
        selectAlone({.clips = {id}});
    });
}

void EditorViewModel::duplicateClipToNewRow(const Uuid& clipID, double toStart, std::optional<int> aimedRow) {
    if (refusedNonFinite("duplicating a clip", {toStart})) return;
    edit("duplicate", [&](EditorDocument& d) {
        const auto at = indexOf(d.tracks, clipID);
        if (!at) return;
        Clip copy = copyWithFreshIds(d.tracks[at->row].clips[at->clip]);
        copy.timelineStart = std::max(toStart, 0.0);
        const Uuid id = copy.id;
        const int index = editor::newRowIndex(copy.kind, copy.isImage, d.tracks, aimedRow);
        Track row = makeRow(copy.kind, newRowName(copy.kind, copy.isImage, d.tracks), {std::move(copy)});
        d.tracks.insert(d.tracks.cbegin() + index, std::move(row));
        selectAlone({.clips = {id}});
    });
}

// ---- Snapping

double EditorViewModel::snappedStart(const Uuid& clipID, double proposedStart, double duration,
                                     double thresholdSeconds) const {
    // Snapping is resolved on the current document together with the playhead time.
    return editor::snappedStart(document(), clock.time.get(), clipID, proposedStart, duration, thresholdSeconds);
}

double EditorViewModel::snappedGroupDelta(double rawDelta, double thresholdSeconds) const {
    // The delta for a group drag is snapped with the whole clip selection taken into account.
    return editor::snappedGroupDelta(document(), clock.time.get(), selectedClipIDs.get(), rawDelta, thresholdSeconds);
}

EditorViewModel::SnapResult EditorViewModel::snapTime(double t, double snap, std::optional<Uuid> excludingClip,
                                                      std::optional<Uuid> excludingCaption,
                                                      std::optional<Uuid> excludingFilter) const {
    return editor::snapTime(document(), clock.time.get(), t, snap, excludingClip, excludingCaption, excludingFilter);
}

// ---- Trimming

std::optional<EditorViewModel::TrimPlan> EditorViewModel::leadingTrimPlan(const Uuid& clipID,
                                                                          double deltaSeconds) const {
    // The plan is made on the current rows under the current ripple setting.
    return editor::leadingTrimPlan(currentRows(), clipID, deltaSeconds, rippleEnabled.get());
}

// The new clip is worked out outside the edit, and then a single edit writes it back and settles
// the row. A leading trim moves the in-point by speed × delta. For example, at speed 2 a delta of
// 0.5 s moves the source start by 1 s and shortens the clip by 0.5 s.
void EditorViewModel::trimClip(const Uuid& clipID, Edge edge, double deltaSeconds) {
    if (refusedNonFinite("trimming a clip", {deltaSeconds})) return;
    const auto& rows = currentRows();
    const auto at = indexOf(rows, clipID);
    if (!at) return;
    const bool ripple = rippleEnabled.get();
    Clip c = rows[at->row].clips[at->clip];
    // The row's beginning is taken before the trim, so settling keeps it unless the whole timeline
    // moves.
    double from = earliestStart(rows[at->row]);
    double worldShift = 0;
    if (edge == Edge::trailing) {
        const auto length = trailingTrimLength(c, deltaSeconds);
        if (!length) return;
        c.duration = *length;
    } else {
        const auto plan = editor::leadingTrimPlan(rows, clipID, deltaSeconds, ripple);
        // A missing plan, or a movement of 1e-9 s or less, leaves everything as it was.
        if (!plan || std::fabs(plan->delta) <= 1e-9) return;
        const double d = plan->delta;
        worldShift = plan->worldShift;
        c.sourceStart = c.isImage ? 0.0 : c.sourceStart + c.speed * d;
        // When worldShift is above 0, the clip is pinned to 0. For a clip at 0.3 with a plan of
        // delta −0.5 and shift 0.2, it starts at 0 and grows by 0.5. Everything else moves right
        // by 0.2, so the clip's end stays lined up with the rest.
        c.timelineStart = worldShift > 0 ? 0.0 : c.timelineStart + d;
        c.duration -= d;
    }
    edit("", [&](EditorDocument& d) {
        auto& row = d.tracks[at->row];
        row.clips[at->clip] = c;
        if (worldShift > 0) {
            // Everything except the trimmed clip moves right, and the row then settles from 0.
            shiftTimelineContents(d, worldShift, clipID);
            from = 0;
        }
        settleRow(d.tracks[at->row], ripple, from);
    });
}

// ---- Clipboard, split and delete

void EditorViewModel::copySelectedClips() {
    // Each entry remembers the index of the row it came from, and entries are collected from the
    // top row down. An empty selection leaves the previous clipboard in place.
    const auto& ids = selectedClipIDs.get();
    std::vector<ClipboardEntry> copied;
    const auto& rows = currentRows();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (const auto& clip : rows[r].clips)
            if (ids.contains(clip.id)) copied.push_back({clip, static_cast<int>(r)});
    if (!copied.empty()) clipboard = std::move(copied);
}

// The pasted group keeps its internal spacing and starts at the anchor. The anchor is the given
// time or else the playhead, clamped to 0. For example, clips copied at 5 and 7 pasted at 10 land
// at 10 and 12.
void EditorViewModel::pasteClips(std::optional<double> at) {
    if (clipboard.empty()) return;
    if (at && refusedNonFinite("pasting clips", {*at})) return;
    double earliest = clipboard.front().clip.timelineStart;
    for (const auto& entry : clipboard) earliest = std::min(earliest, entry.clip.timelineStart);
    const double anchor = std::max(at.value_or(clock.time.get()), 0.0);
    const bool ripple = rippleEnabled.get();

    edit("paste", [&](EditorDocument& d) {
        // The rows as they stood before the paste: a row this paste adds does
        // not change which row a copied row index names.
        std::vector<Uuid> rowsBefore;
        for (const auto& row : d.tracks) rowsBefore.push_back(row.id);
        // Entries copied from one row share one target row, as long as that
        // row takes them (a row never mixes images and footage).
        std::map<std::pair<int, bool>, Uuid> targets;
        std::vector<Uuid> touched, pasted;
        for (const auto& entry : clipboard) {
            Clip copy = copyWithFreshIds(entry.clip);
            // Copies leave any group their originals belonged to.
            copy.groupID.reset();
            copy.timelineStart = std::max(anchor + (entry.clip.timelineStart - earliest), 0.0);

            const std::pair<int, bool> key{entry.trackIndex, copy.isImage};
            int r = -1;
            // A target chosen earlier is looked up again by id, because inserted rows shift
            // indices. It is dropped if it became locked or no longer accepts the copy.
            if (auto found = targets.find(key); found != targets.end()) {
                r = indexOfRow(d.tracks, found->second);
                if (r >= 0) {
                    const auto& row = std::as_const(d.tracks)[static_cast<std::size_t>(r)];
                    if (row.locked || !accepts(row, copy)) r = -1;
                }
            }
            if (r < 0) {
                std::optional<Uuid> copiedFrom;
                if (entry.trackIndex >= 0 && static_cast<std::size_t>(entry.trackIndex) < rowsBefore.size())
                    copiedFrom = rowsBefore[static_cast<std::size_t>(entry.trackIndex)];
                r = static_cast<int>(resolvePasteTrack(d.tracks, copiedFrom, copy));
                // The key pairs the source row index with whether the copy is an image. Images and
                // footage from one row can therefore go to different rows.
                targets[key] = std::as_const(d.tracks)[static_cast<std::size_t>(r)].id;
            }
            // The copy takes over the level stored for the original clip's id.
            d.copyLevel(entry.clip.id, copy.id);
            auto& row = d.tracks[static_cast<std::size_t>(r)];
            if (std::find(touched.begin(), touched.end(), row.id) == touched.end()) touched.push_back(row.id);
            pasted.push_back(copy.id);
            row.clips.push_back(std::move(copy));
        }
        // Pasted clips never cover existing ones.
        for (const auto& id : touched) {
            auto& row = d.tracks[static_cast<std::size_t>(indexOfRow(d.tracks, id))];
            // Each touched row is settled once after all copies are in. Its beginning is read with
            // the pasted clips already included.
            settleRow(row, ripple, earliestStart(row));
        }
        // The clipboard is not empty here, so pasted holds at least one id. The last pasted clip
        // becomes the primary selection.
        selectAlone({.clips = std::set<Uuid>(pasted.begin(), pasted.end()), .clip = pasted.back()});
    });
}

bool EditorViewModel::deleteSelectedClip() {
    std::set<Uuid> targets = selectedClipIDs.get();
    // Without a multi-selection, the primary clip alone is deleted.
    if (targets.empty() && selectedClipID.get()) targets.insert(*selectedClipID.get());
    const bool ripple = rippleEnabled.get();
    bool removed = false;
    edit("", [&](EditorDocument& d) {
        if (targets.empty()) return;
        // Each row closes up from where it used to start.
        std::map<std::size_t, double> from;
        // Each affected row's beginning is recorded before anything is erased. Row indices stay
        // valid because rows are removed only after repacking.
        for (const auto& id : targets)
            if (auto at = indexOf(d.tracks, id); at && !from.contains(at->row))
                from[at->row] = earliestStart(std::as_const(d.tracks)[at->row]);
        for (const auto& id : targets) {
            // Each id is located again before its erase, because earlier erases shift the clip
            // indices within a row.
            if (auto at = indexOf(d.tracks, id)) {
                auto& clips = d.tracks[at->row].clips;
                clips.erase(clips.cbegin() + static_cast<std::ptrdiff_t>(at->clip));
                removed = true;
            }
        }
        if (ripple)
            for (const auto& [row, start] : from) repackContiguously(d.tracks[row], start);
        // Rows left without clips are removed only after repacking, since repacking uses the row
        // indices recorded above.
        removeEmptyRows(d.tracks);
        clearSelection();
    });
    return removed;
}

bool EditorViewModel::deleteSelection() {
    // A selected keyframe takes precedence. When it is deleted, nothing else in the selection is
    // touched.
    if (selectedKeyframeID.get() && deleteSelectedKeyframe()) return true;
    if (selectedItemCount() == 0 && !selectedClipID.get()) return false;
    bool removed = false;
    edit("", [&](EditorDocument& d) {
        // The sizes are taken before the removals, so removed also reports overlays, cues or
        // segments that actually went.
        const auto texts = d.textOverlays.size(), cues = d.captions.size(), segments = d.filters.size();
        // Each removal below is part of this one edit: one undo step.
        deleteSelectedText();
        deleteSelectedCaptions();
        if (const auto segment = selectedFilterID.get()) deleteFilter(*segment);
        const bool clips = deleteSelectedClip();
        removed = clips || d.textOverlays.size() != texts || d.captions.size() != cues || d.filters.size() != segments;
    });
    return removed;
}

int EditorViewModel::deleteSelectionCount() const {
    // A selected keyframe counts as one item only while some clip still holds it.
    if (const auto keyframe = selectedKeyframeID.get())
        if (keyframeHolder(currentRows(), selectedClipID.get(), *keyframe)) return 1;
    // A primary clip with no multi-selection counts as one, matching what deleteSelectedClip
    // removes.
    const bool primaryOnly = selectedClipIDs.get().empty() && selectedClipID.get();
    return selectedItemCount() + (primaryOnly ? 1 : 0);
}

void EditorViewModel::duplicateSelection() {
    // Only one kind is duplicated per call, checked in this order: clips, cues, text overlays,
    // then a filter segment.
    if (!selectedClipIDs.get().empty()) {
        const auto ids = selectedClipIDs.get();
        edit("duplicate", [&](EditorDocument& d) {
            std::set<Uuid> copies;
            for (std::size_t r = 0; r < d.tracks.size(); ++r) {
                // The loop reads a snapshot of the row, so the copies pushed during the loop are
                // not duplicated again.
                const models::CowList<Clip> before = d.tracks[r].clips;
                bool changed = false;
                for (const auto& clip : before) {
                    if (!ids.contains(clip.id)) continue;
                    // The free start nearest to the clip's end; copies made
                    // before count as occupied.
                    Clip copy = copyWithFreshIds(clip);
                    auto& clips = d.tracks[r].clips;
                    copy.timelineStart = editor::nonOverlappingStart(clips, std::nullopt, clip.end(), clip.duration);
                    copies.insert(copy.id);
                    clips.push_back(std::move(copy));
                    changed = true;
                }
                if (changed) sortByStart(d.tracks[r].clips);
            }
            if (!copies.empty()) selectAlone({.clips = copies});
        });
        return;
    }
    if (!selectedCaptionIDs.get().empty()) {
        const auto ids = selectedCaptionIDs.get();
        edit("duplicate", [&](EditorDocument& d) {
            // Each copy starts where its cue ends, its words moved alike.
            const auto before = d.captions;
            std::set<Uuid> copies;
            for (const auto& cue : before)
                if (ids.contains(cue.id)) copies.insert(appendCaptionCopy(d.captions, cue, cue.end - cue.start));
            d.captions.stableSort([](const auto& a, const auto& b) { return a.start < b.start; });
            if (!copies.empty()) selectAlone({.cues = copies});
        });
        return;
    }
    if (!selectedTextIDs.get().empty()) {
        const auto ids = selectedTextIDs.get();
        edit("duplicate", [&](EditorDocument& d) {
            const auto before = d.textOverlays;
            std::set<Uuid> copies;
            for (const auto& overlay : before) {
                if (!ids.contains(overlay.id)) continue;
                models::TextOverlay copy = overlay;
                copy.id = Uuid::random();
                copy.groupID.reset();
                const double length = overlay.end - overlay.start;
                // An overlay of zero or negative length keeps its times. Otherwise the copy moves
                // by one length, and its end stays at least 0.05 s after its start.
                if (length > 0) {
                    copy.start = std::max(overlay.start + length, 0.0);
                    copy.end = std::max(overlay.end + length, copy.start + 0.05);
                }
                // The lowest lane where the copy meets no other overlay, so
                // overlays of one lane never overlap.
                copy.lane = freeLane(d.textOverlays, copy.start, copy.end - copy.start, std::nullopt);
                copies.insert(copy.id);
                d.textOverlays.push_back(std::move(copy));
            }
            d.textOverlays.stableSort([](const auto& a, const auto& b) { return a.start < b.start; });
            if (!copies.empty()) selectAlone({.texts = copies});
        });
        return;
    }
    if (const auto segment = selectedFilterID.get()) {
        // While an edit is open, the segments are read from the document being edited. Otherwise
        // the published ones are used.
        const auto& segments = editing_ ? editing_->filters : filters.get();
        const auto i = indexOf(segments, *segment);
        if (!i) return;
        // Right after itself, its lane re-packed around the copy.
        const models::FilterClip source = segments[*i];
        edit("duplicate", [&](EditorDocument& d) {
            selectAlone({.segment = appendFilterCopy(d.filters, source, source.duration)});
        });
    }
}

void EditorViewModel::splitSelectedAtPlayhead() {
    // A selected filter segment is split only when no clip is selected.
    if (selectedFilterID.get() && !selectedClip()) {
        splitSelectedFilterAtPlayhead();
        return;
    }
    const auto& id = selectedClipID.get();
    if (!id) return;
    const auto at = indexOf(currentRows(), *id);
    if (!at) return;
    const Clip clip = currentRows()[at->row].clips[at->clip];
    const double p = clock.time.get();
    const double s = clip.timelineStart;
    const double d = clip.duration;
    // More than 0.05 s must stay on either side.
    if (p <= s + 0.05 || p >= s + d - 0.05) return;
    auto halves = splitClip(clip, p - s);
    const Uuid secondID = halves.second.id;
    edit("", [&](EditorDocument& doc) {
        auto& clips = doc.tracks[at->row].clips;
        clips[at->clip] = std::move(halves.first);
        // The second half goes in right after the first, which keeps the row in start order. It
        // takes over the original clip's level and becomes the only selection.
        clips.insert(clips.cbegin() + static_cast<std::ptrdiff_t>(at->clip + 1), std::move(halves.second));
        doc.copyLevel(clip.id, secondID);
        selectAlone({.clips = {secondID}});
    });
}

// ---- Keyframes

bool EditorViewModel::deleteSelectedKeyframe() {
    const auto keyframe = selectedKeyframeID.get();
    if (!keyframe) return false;
    const auto at = keyframeHolder(currentRows(), selectedClipID.get(), *keyframe);
    // A keyframe id that no clip holds is dropped from the selection, and no edit is opened.
    if (!at) {
        selectedKeyframeID.set(std::nullopt);
        return false;
    }
    edit("keyframe", [&](EditorDocument& d) {
        auto& keyframes = d.tracks[at->row].clips[at->clip].keyframes;
        keyframes.erase(std::find_if(keyframes.begin(), keyframes.end(), [&](const auto& k) { return k.id == *keyframe; }));
        selectedKeyframeID.set(std::nullopt);
    });
    return true;
}

}  // namespace brim::editor
