/*
 * Turns the document a dry run of the editor would leave into a DragLanding for the drawing: it
 * copies the landed rows and lanes, flags whether the row order or any lane changed, and records
 * which clips and lane items the edit would create or move. landingOf runs the operation through
 * EditorViewModel::landing and describes the result; springStarts and landedClip then only read a
 * finished DragLanding. Lists that identical() finds unchanged are skipped.
 */
#include "views/timeline/TimelineLanding.h"

#include <algorithm>

namespace brim::views::timeline {

using models::Uuid;

namespace {

// Where and how long a clip is drawn: what a landing may change of it.
bool drawnAlike(const models::Clip& a, const models::Clip& b) {
    // Only these three fields decide whether a clip counts as moved, so a landing that changes
    // only other fields of a clip, such as its mute state, leaves it out of `moved`.
    return a.timelineStart == b.timelineStart && a.duration == b.duration && a.sourceStart == b.sourceStart;
}

template <class T>
void collectCreated(const models::CowList<T>& now, const models::CowList<T>& landed, std::set<Uuid>& created) {
    // An unchanged list holds nothing new. Otherwise any id in the landed list that is absent from
    // the current list is recorded as created; items the edit removes are not recorded anywhere.
    if (identical(now, landed)) return;
    std::set<Uuid> existing;
    for (const auto& item : now) existing.insert(item.id);
    for (const auto& item : landed)
        if (!existing.contains(item.id)) created.insert(item.id);
}

}  // namespace

std::shared_ptr<DragLanding> landingOf(editor::EditorViewModel& editor,
                                       const std::function<void()>& operation) {
    const auto landed = editor.landing(operation);
    // No edit means no landing: the caller gets a null pointer.
    if (!landed) return nullptr;
    return describeLanding(editor, *landed);
}

std::shared_ptr<DragLanding> describeLanding(const editor::EditorViewModel& editor,
                                             const editor::EditorDocument& landed) {
    auto out = std::make_shared<DragLanding>();
    out->rows = landed.tracks;
    out->captions = landed.captions;
    out->textOverlays = landed.textOverlays;
    out->filters = landed.filters;
    out->end = landed.end();

    const auto& rows = editor.tracks.get();
    // Rows count as changed when their number differs or any index holds another row id. For
    // example, a new row inserted at index 0 shifts every id by one place, so the first comparison
    // already sets the flag and ends the loop.
    if (rows.size() != landed.tracks.size()) out->rowsChanged = true;
    for (std::size_t r = 0; !out->rowsChanged && r < rows.size(); ++r)
        out->rowsChanged = rows[r].id != landed.tracks[r].id;

    // Only rows whose clip lists differ are looked into: an edit shares every
    // list it left alone.
    std::map<Uuid, std::size_t> rowOf;
    for (std::size_t r = 0; r < rows.size(); ++r) rowOf.emplace(rows[r].id, r);
    std::map<Uuid, std::pair<Uuid, const models::Clip*>> before;  // clip id → its row id and itself
    std::vector<std::size_t> changedRows;
    for (std::size_t r = 0; r < landed.tracks.size(); ++r) {
        const auto& row = landed.tracks[r];
        const auto at = rowOf.find(row.id);
        // A row is skipped only when it already existed and its clip list is unchanged. A row new
        // to the landing has no clips in `before`, so each of its clips is either created or found
        // through the row it left.
        if (at != rowOf.end() && identical(rows[at->second].clips, row.clips)) continue;
        changedRows.push_back(r);
        if (at != rowOf.end())
            for (const auto& c : rows[at->second].clips) before.emplace(c.id, std::make_pair(row.id, &c));
    }
    // A clip that changes rows leaves a row whose list differs too, so every
    // clip that existed before and lies on a changed row now is in `before`;
    // one that is not was made by the release.
    for (const auto r : changedRows) {
        const auto& row = landed.tracks[r];
        for (const auto& c : row.clips) {
            const auto it = before.find(c.id);
            // A clip made by the release is counted among the moved clips as well as the created
            // ones.
            if (it == before.end()) {
                out->created.insert(c.id);
                out->moved.insert(c.id);
                continue;
            }
            // A clip is moved when its row id differs from the one it was on, or its start,
            // duration or source start differ.
            if (it->second.first != row.id || !drawnAlike(*it->second.second, c)) out->moved.insert(c.id);
        }
    }

    // One flag covers all three lanes: any caption, overlay or filter list that is not identical
    // sets it.
    out->lanesChanged = !identical(editor.captions.get(), landed.captions) ||
                        !identical(editor.textOverlays.get(), landed.textOverlays) ||
                        !identical(editor.filters.get(), landed.filters);
    collectCreated(editor.captions.get(), landed.captions, out->created);
    collectCreated(editor.textOverlays.get(), landed.textOverlays, out->created);
    collectCreated(editor.filters.get(), landed.filters, out->created);
    return out;
}

std::map<Uuid, double> springStarts(const editor::EditorViewModel& editor, const DragLanding& landing,
                                    const std::set<Uuid>& held) {
    std::map<Uuid, double> out;
    if (landing.moved.empty()) return out;
    // Maps each moved clip to its current row id; a created clip has no current row, so it never
    // gets an entry.
    std::map<Uuid, Uuid> rowOfClip;
    for (const auto& row : editor.tracks.get())
        for (const auto& c : row.clips)
            if (landing.moved.contains(c.id)) rowOfClip.emplace(c.id, row.id);
    for (const auto& row : landing.rows)
        for (const auto& c : row.clips) {
            if (!landing.moved.contains(c.id) || held.contains(c.id)) continue;
            const auto it = rowOfClip.find(c.id);
            // Only a moved clip that stays on its current row and is not held gets a spring start,
            // given in seconds as the landed timelineStart. Clips that change rows or are new are
            // drawn without a spring.
            if (it != rowOfClip.end() && it->second == row.id) out.emplace(c.id, c.timelineStart);
        }
    return out;
}

std::optional<LandedClip> landedClip(const DragLanding& landing, const Uuid& clipID) {
    for (std::size_t r = 0; r < landing.rows.size(); ++r)
        for (const auto& c : landing.rows[r].clips)
            if (c.id == clipID) return LandedClip{static_cast<int>(r), &c};
    return std::nullopt;
}

}  // namespace brim::views::timeline
