// The five timeline selections: clips, caption cues, text overlays, one
// grade segment and one keyframe. Each primary id stays a member of its set.
// Every change of the selection is one batch: views see the set and its
// primary id change together.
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
    selectedClipIDs.mutate([&](std::set<Uuid>& ids) { toggleOrReplace(ids, clipID, additive); });
    selectedClipID.set(primaryAfterToggle(selectedClipIDs.get(), clipID));
}

void EditorViewModel::selectText(const Uuid& textID, bool additive) {
    ChangeBatch batch(objectWillChange);
    selectedTextIDs.mutate([&](std::set<Uuid>& ids) { toggleOrReplace(ids, textID, additive); });
    if (!additive) clearSelectionsOtherThanText();
    selectedTextID.set(primaryAfterToggle(selectedTextIDs.get(), textID));
}

void EditorViewModel::clearSelection() {
    ChangeBatch batch(objectWillChange);
    selectedClipIDs.set({});
    selectedClipID.set(std::nullopt);
    selectedKeyframeID.set(std::nullopt);
}

void EditorViewModel::clearSelectionsOtherThanText() {
    ChangeBatch batch(objectWillChange);
    selectedClipIDs.set({});
    selectedClipID.set(std::nullopt);
    selectedCaptionIDs.set({});
    selectedCaptionID.set(std::nullopt);
    selectedFilterID.set(std::nullopt);
    selectedKeyframeID.set(std::nullopt);
}

void EditorViewModel::deselectAll() {
    ChangeBatch batch(objectWillChange);
    clearSelectionsOtherThanText();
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
}

void EditorViewModel::selectAllCaptions() {
    ChangeBatch batch(objectWillChange);
    std::set<Uuid> ids;
    for (const auto& cue : captions.get()) ids.insert(cue.id);
    selectedCaptionIDs.set(ids);
    selectedCaptionID.set(captions.get().empty() ? std::nullopt : std::optional<Uuid>(captions.get().front().id));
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
