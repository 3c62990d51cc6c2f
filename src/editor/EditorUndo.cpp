// Undo and redo by whole copies of the document part of the editor state.
#include <algorithm>

#include "editor/EditorViewModel.h"

namespace brim::editor {

using models::Uuid;

EditorSnapshot EditorViewModel::snapshot() const {
    EditorSnapshot step;
    step.tracks = tracks.get();
    step.captions = captions.get();
    step.textOverlays = textOverlays.get();
    step.textVisible = textVisible.get();
    step.captionWords = captionWords.get();
    step.filters = filters.get();
    step.style = style.get();
    step.aspect = aspect.get();
    step.platform = platform.get();
    step.captionsVisible = captionsVisible.get();
    step.mediaItems = mediaItems.get();
    step.projectName = projectName.get();
    step.loudnessTargetLUFS = loudnessTargetLUFS.get();
    step.clipLevelDB = clipLevelDB.get();
    return step;
}

void EditorViewModel::pushUndo(const std::string& key) {
    hasUnsavedChanges.set(true);
    const double now = scheduler_.now();
    if (!key.empty() && lastPush_ && lastPush_->key == key && now - lastPush_->time < undoMergeWindow) {
        lastPush_ = LastPush{key, now};
        return;
    }
    const bool full = undoStack_.size() >= undoLimit;
    undoStack_.push_back(snapshot());
    if (full) undoStack_.erase(undoStack_.begin());
    redoStack_.clear();
    lastPush_ = LastPush{key, now};
}

void EditorViewModel::undo() { exchangeStep(undoStack_, redoStack_); }

void EditorViewModel::redo() { exchangeStep(redoStack_, undoStack_); }

void EditorViewModel::exchangeStep(std::vector<EditorSnapshot>& source, std::vector<EditorSnapshot>& target) {
    if (source.empty()) return;
    EditorSnapshot step = std::move(source.back());
    source.pop_back();
    target.push_back(snapshot());
    lastPush_.reset();
    apply(step);
}

namespace {
// The set's first member in its own order, or nothing.
std::optional<Uuid> firstOf(const std::set<Uuid>& ids) {
    if (ids.empty()) return std::nullopt;
    return *ids.begin();
}
}  // namespace

void EditorViewModel::apply(const EditorSnapshot& step) {
    tracks.set(step.tracks);
    captions.set(step.captions);
    textOverlays.set(step.textOverlays);
    textVisible.set(step.textVisible);
    captionWords.set(step.captionWords);
    filters.set(step.filters);
    style.set(step.style);
    aspect.set(step.aspect);
    platform.set(step.platform);
    captionsVisible.set(step.captionsVisible);
    mediaItems.set(step.mediaItems);
    if (loudnessTargetLUFS.get() != step.loudnessTargetLUFS) loudnessTargetLUFS.set(step.loudnessTargetLUFS);
    if (clipLevelDB.get() != step.clipLevelDB) clipLevelDB.set(step.clipLevelDB);
    if (projectName.get() != step.projectName) {
        projectName.set(step.projectName);
        reconcileProjectFolder();
    }

    // Prune the selection to what exists.
    std::set<Uuid> clipIDs, keyframeIDs;
    for (const auto& row : tracks.get()) {
        for (const auto& clip : row.clips) {
            clipIDs.insert(clip.id);
            for (const auto& keyframe : clip.keyframes) keyframeIDs.insert(keyframe.id);
        }
    }
    std::set<Uuid> keptClips;
    for (const auto& id : selectedClipIDs.get())
        if (clipIDs.contains(id)) keptClips.insert(id);
    selectedClipIDs.set(keptClips);
    selectedClipID.set(firstOf(keptClips));

    std::set<Uuid> cueIDs;
    for (const auto& cue : captions.get()) cueIDs.insert(cue.id);
    std::set<Uuid> keptCues;
    for (const auto& id : selectedCaptionIDs.get())
        if (cueIDs.contains(id)) keptCues.insert(id);
    selectedCaptionIDs.set(keptCues);
    if (selectedCaptionID.get() && !cueIDs.contains(*selectedCaptionID.get())) selectedCaptionID.set(firstOf(keptCues));

    std::set<Uuid> overlayIDs;
    for (const auto& overlay : textOverlays.get()) overlayIDs.insert(overlay.id);
    std::set<Uuid> keptTexts;
    for (const auto& id : selectedTextIDs.get())
        if (overlayIDs.contains(id)) keptTexts.insert(id);
    selectedTextIDs.set(keptTexts);
    if (selectedTextID.get() && !overlayIDs.contains(*selectedTextID.get())) selectedTextID.set(firstOf(keptTexts));

    if (selectedFilterID.get()) {
        const auto& segments = filters.get();
        const bool exists = std::any_of(segments.begin(), segments.end(),
                                        [&](const models::FilterClip& f) { return f.id == *selectedFilterID.get(); });
        if (!exists) selectedFilterID.set(std::nullopt);
    }
    if (selectedKeyframeID.get() && !keyframeIDs.contains(*selectedKeyframeID.get()))
        selectedKeyframeID.set(std::nullopt);

    recomputeDuration();
    scheduleRebuild();
}

void EditorViewModel::recomputeDuration() {
    double end = 0;
    for (const auto& row : tracks.get())
        for (const auto& clip : row.clips) end = std::max(end, clip.timelineStart + clip.duration);
    for (const auto& cue : captions.get()) end = std::max(end, cue.end);
    for (const auto& overlay : textOverlays.get()) end = std::max(end, overlay.end);
    for (const auto& segment : filters.get()) end = std::max(end, segment.timelineStart + segment.duration);
    duration.set(end);
    if (end < clock.time.get()) seek(end);
}

}  // namespace brim::editor
