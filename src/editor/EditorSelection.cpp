// The five timeline selections: clips, caption cues, text overlays, one
// grade segment and one keyframe. Each primary id stays a member of its set.
// Every change of the selection is one batch: views see the set and its
// primary id change together. A selection made by a plain click holds one
// kind only (with its groups, which the timeline widens to): Delete and a
// drag act on what the user clicked, never on an item of another kind left
// selected from before. An operation that selects what it made (selectAlone)
// follows the same rule. The keyframe is the finer selection inside its clip
// selected alone: whatever adds to the selection or toggles it (Ctrl, Shift,
// Select All, a group) drops the keyframe, so Delete and the header's count
// go by what is outlined rather than by the keyframe alone.
#include <algorithm>

#include "editor/EditorViewModel.h"

namespace brim::editor {

using models::Uuid;

namespace {
std::optional<Uuid> primaryAfterToggle(const std::set<Uuid>& ids, const Uuid& toggled) {
    if (ids.contains(toggled)) return toggled;
    if (ids.empty()) return std::nullopt;
    return *ids.begin();
}

void toggleOrReplace(std::set<Uuid>& ids, const Uuid& id, bool additive) {
    if (!additive) {
        ids = {id};
    } else if (!ids.erase(id)) {
        ids.insert(id);
    }
}
}  // namespace

void EditorViewModel::select(const Uuid& clipID, bool additive) {
    ChangeBatch batch(objectWillChange);
    if (additive)
        selectedKeyframeID.set(std::nullopt);
    else
        clearSelectionsOtherThan(SelectionKind::clips);
    selectedClipIDs.mutate([&](std::set<Uuid>& ids) { toggleOrReplace(ids, clipID, additive); });
    selectedClipID.set(primaryAfterToggle(selectedClipIDs.get(), clipID));
}

void EditorViewModel::selectText(const Uuid& textID, bool additive) {
    ChangeBatch batch(objectWillChange);
    if (additive)
        selectedKeyframeID.set(std::nullopt);
    else
        clearSelectionsOtherThan(SelectionKind::texts);
    selectedTextIDs.mutate([&](std::set<Uuid>& ids) { toggleOrReplace(ids, textID, additive); });
    selectedTextID.set(primaryAfterToggle(selectedTextIDs.get(), textID));
}

void EditorViewModel::selectFilter(const Uuid& id, bool additive) {
    ChangeBatch batch(objectWillChange);
    if (additive)
        selectedKeyframeID.set(std::nullopt);
    else
        clearSelectionsOtherThan(SelectionKind::grade);
    selectedFilterID.set(id);
}

void EditorViewModel::selectAlone(const SelectionResult& result) {
    auto primary = [](const std::set<Uuid>& ids, const std::optional<Uuid>& wanted) -> std::optional<Uuid> {
        if (wanted && ids.contains(*wanted)) return wanted;
        if (ids.empty()) return std::nullopt;
        return *ids.begin();
    };
    ChangeBatch batch(objectWillChange);
    selectedClipIDs.set(result.clips);
    selectedClipID.set(primary(result.clips, result.clip));
    selectedCaptionIDs.set(result.cues);
    selectedCaptionID.set(primary(result.cues, result.cue));
    selectedTextIDs.set(result.texts);
    selectedTextID.set(primary(result.texts, result.text));
    selectedFilterID.set(result.segment);
    selectedKeyframeID.set(std::nullopt);
}

void EditorViewModel::clearSelection() {
    ChangeBatch batch(objectWillChange);
    selectedClipIDs.set({});
    selectedClipID.set(std::nullopt);
    selectedKeyframeID.set(std::nullopt);
}

void EditorViewModel::clearSelectionsOtherThan(SelectionKind kept) {
    ChangeBatch batch(objectWillChange);
    if (kept != SelectionKind::clips) {
        selectedClipIDs.set({});
        selectedClipID.set(std::nullopt);
    }
    if (kept != SelectionKind::cues) {
        selectedCaptionIDs.set({});
        selectedCaptionID.set(std::nullopt);
    }
    if (kept != SelectionKind::grade) selectedFilterID.set(std::nullopt);
    selectedKeyframeID.set(std::nullopt);
    if (kept != SelectionKind::texts) {
        selectedTextIDs.set({});
        selectedTextID.set(std::nullopt);
    }
}

void EditorViewModel::deselectAll() {
    ChangeBatch batch(objectWillChange);
    clearSelectionsOtherThan(SelectionKind::texts);
    selectedTextIDs.set({});
    selectedTextID.set(std::nullopt);
}

void EditorViewModel::selectAllClips() {
    ChangeBatch batch(objectWillChange);
    std::set<Uuid> ids;
    for (const auto& row : tracks.get())
        for (const auto& clip : row.clips) ids.insert(clip.id);
    selectedClipIDs.set(ids);
    selectedClipID.set(ids.empty() ? std::nullopt : std::optional<Uuid>(*ids.begin()));
    selectedKeyframeID.set(std::nullopt);
}

void EditorViewModel::selectAllCaptions() {
    ChangeBatch batch(objectWillChange);
    std::set<Uuid> ids;
    for (const auto& cue : captions.get()) ids.insert(cue.id);
    selectedCaptionIDs.set(ids);
    selectedCaptionID.set(captions.get().empty() ? std::nullopt : std::optional<Uuid>(captions.get().front().id));
    selectedKeyframeID.set(std::nullopt);
}

void EditorViewModel::selectAllOnTimeline() {
    if (selectedClipIDs.get().empty() && (!selectedCaptionIDs.get().empty() || !captions.get().empty()))
        selectAllCaptions();
    else
        selectAllClips();
}

std::optional<models::Clip> EditorViewModel::selectedClip() const {
    const auto& id = selectedClipID.get();
    if (!id) return std::nullopt;
    for (const auto& row : tracks.get())
        for (const auto& clip : row.clips)
            if (clip.id == *id) return clip;
    return std::nullopt;
}

std::vector<models::Clip> EditorViewModel::selectedClips() const {
    std::vector<models::Clip> result;
    const auto& ids = selectedClipIDs.get();
    for (const auto& row : tracks.get())
        for (const auto& clip : row.clips)
            if (ids.contains(clip.id)) result.push_back(clip);
    return result;
}

std::optional<models::TextOverlay> EditorViewModel::selectedText() const {
    const auto& id = selectedTextID.get();
    if (!id) return std::nullopt;
    for (const auto& overlay : textOverlays.get())
        if (overlay.id == *id) return overlay;
    return std::nullopt;
}

int EditorViewModel::selectedItemCount() const {
    return static_cast<int>(selectedClipIDs.get().size() + selectedCaptionIDs.get().size() +
                            selectedTextIDs.get().size()) +
           (selectedFilterID.get() ? 1 : 0);
}

}  // namespace brim::editor
