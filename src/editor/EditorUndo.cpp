// The document value, its one edit transaction, and undo and redo by copies
// of it (the copies share whatever later edits left alone).
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "editor/EditorViewModel.h"
#include "media/MediaItem.h"
#include "models/Bounds.h"
#include "platform/Log.h"

namespace brim::editor {

using models::Uuid;

namespace {
// Whether a property's value and a document field are the same: lists by
// identity (a list an edit did not touch is still the same list), other
// values by equality.
template <class T>
bool same(const models::CowList<T>& a, const models::CowList<T>& b) {
    return identical(a, b);
}
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}

enum class Undone { yes, no };

// Every document field beside the published property that shows it, in one
// list: reading the document, assigning it and what undo restores all
// follow from here. `visit(field, property, undone, shown)`; `shown` marks
// what the player's composition is built from (a change asks for a
// rebuild). The lane layers (cues, overlays, grades, their visibility and the
// caption style) are drawn live over the player and rebuild nothing. This is
// the default of every edit; an edit of the rows that the composition does
// not draw passes PreviewUpdate::none on top of it.
template <class Editor, class Visit>
void visitDocument(Editor& e, Visit&& visit) {
    using D = EditorDocument;
    visit(&D::tracks, e.tracks, Undone::yes, true);
    visit(&D::captions, e.captions, Undone::yes, false);
    visit(&D::textOverlays, e.textOverlays, Undone::yes, false);
    visit(&D::textVisible, e.textVisible, Undone::yes, false);
    visit(&D::captionWords, e.captionWords, Undone::yes, false);
    visit(&D::filters, e.filters, Undone::yes, false);
    visit(&D::style, e.style, Undone::yes, false);
    visit(&D::aspect, e.aspect, Undone::yes, true);
    visit(&D::platform, e.platform, Undone::yes, true);
    visit(&D::captionsVisible, e.captionsVisible, Undone::yes, false);
    visit(&D::mediaItems, e.mediaItems, Undone::yes, false);
    visit(&D::projectName, e.projectName, Undone::yes, false);
    visit(&D::loudnessTargetLUFS, e.loudnessTargetLUFS, Undone::yes, true);
    // A level's basis before the level: whoever hears of a level finds it
    // with the basis it was measured on.
    visit(&D::clipLevelBasis, e.clipLevelBasis, Undone::yes, false);
    visit(&D::clipLevelDB, e.clipLevelDB, Undone::yes, true);
    visit(&D::filtersVisible, e.filtersVisible, Undone::no, false);
    visit(&D::filtersLocked, e.filtersLocked, Undone::no, false);
    visit(&D::thumbnail, e.thumbnail, Undone::no, false);
}

// What the project file would not keep among the elements of `after` that
// are not shared with `before` at the same place (an edit copies only what it
// writes, so this looks at what the edit changed), by `check`.
template <class T, class Check>
std::optional<std::string> changedProblem(const models::CowList<T>& before, const models::CowList<T>& after,
                                          Check&& check) {
    if (identical(before, after)) return std::nullopt;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i < before.size() && after.sharesElement(i, before)) continue;
        if (auto p = check(after[i], i)) return p;
    }
    return std::nullopt;
}

// Why the project file would not keep what an edit made of the document
// (models/Bounds.h), naming the item; nothing when it would keep all of it.
std::optional<std::string> unkeptChange(const EditorDocument& before, const EditorDocument& after) {
    auto named = [](const char* what) {
        return [what](const auto& item, std::size_t) -> std::optional<std::string> {
            if (auto p = models::bounds::problem(item)) return std::string(what) + ": " + *p;
            return std::nullopt;
        };
    };
    static const models::CowList<models::Clip> noClips;
    if (auto p = changedProblem(before.tracks, after.tracks, [&](const models::Track& row, std::size_t r) {
            const auto& old = r < before.tracks.size() ? before.tracks[r].clips : noClips;
            return changedProblem(old, row.clips, named("a clip"));
        }))
        return p;
    if (auto p = changedProblem(before.captions, after.captions, named("a caption cue"))) return p;
    if (auto p = changedProblem(before.captionWords, after.captionWords, named("a transcript word"))) return p;
    if (auto p = changedProblem(before.textOverlays, after.textOverlays, named("a text overlay"))) return p;
    if (auto p = changedProblem(before.filters, after.filters, named("a grade segment"))) return p;
    if (!(before.style == after.style))
        if (auto p = models::bounds::problem(after.style)) return "the caption style: " + *p;
    if (!(before.thumbnail == after.thumbnail))
        if (auto p = models::bounds::problem(after.thumbnail)) return "the cover picture: " + *p;
    if (!std::isfinite(after.loudnessTargetLUFS)) return std::string("the loudness target is not a finite number");
    if (before.clipLevelDB != after.clipLevelDB)
        for (const auto& [clip, db] : after.clipLevelDB)
            if (!std::isfinite(db)) return "the level of clip " + clip.string() + " is not a finite number";
    return std::nullopt;
}

// The set's first member in its own order, or nothing.
std::optional<Uuid> firstOf(const std::set<Uuid>& ids) {
    if (ids.empty()) return std::nullopt;
    return *ids.begin();
}
}  // namespace

EditorDocument EditorViewModel::document() const {
    if (editing_) return *editing_;
    if (landing_) return landing_->document;
    EditorDocument d;
    visitDocument(*this, [&](auto field, const auto& property, Undone, bool) { d.*field = property.get(); });
    return d;
}

models::ProjectFile EditorViewModel::projectFile() const {
    const EditorDocument d = document();
    std::vector<std::string> paths = d.sourcePaths();
    for (const auto& item : d.mediaItems)
        if (item) paths.push_back(item->url().string());
    const models::Date now = models::Date::now();
    return d.projectFile(currentProjectID.value_or(Uuid::random()), currentProjectCreatedAt.value_or(now), now,
                         std::move(paths));
}

EditorViewModel::Changes EditorViewModel::assign(const EditorDocument& d, bool undoableOnly) {
    Changes changes;
    visitDocument(*this, [&](auto field, auto& property, Undone undone, bool shown) {
        if (undoableOnly && undone == Undone::no) return;
        if (same(property.get(), d.*field)) return;
        property.set(d.*field);
        changes.shown = changes.shown || shown;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(d.*field)>, std::string>)
            changes.projectName = true;
    });
    return changes;
}

// The selection and the panel requests as an edit found them: a refused or
// failed edit puts them back, so it changes nothing at all.
struct EditorViewModel::SelectionState {
    std::optional<Uuid> clip, caption, filter, text, keyframe;
    std::set<Uuid> clips, captions, texts;
    int inspectorRequest = 0, textRequest = 0;

    explicit SelectionState(const EditorViewModel& e)
        : clip(e.selectedClipID.get()), caption(e.selectedCaptionID.get()), filter(e.selectedFilterID.get()),
          text(e.selectedTextID.get()), keyframe(e.selectedKeyframeID.get()), clips(e.selectedClipIDs.get()),
          captions(e.selectedCaptionIDs.get()), texts(e.selectedTextIDs.get()),
          inspectorRequest(e.inspectorRequestToken.get()), textRequest(e.textRequestToken.get()) {}

    void restore(EditorViewModel& e) const {
        auto put = [](auto& property, const auto& value) {
            if (property.get() != value) property.set(value);
        };
        put(e.selectedClipIDs, clips);
        put(e.selectedClipID, clip);
        put(e.selectedCaptionIDs, captions);
        put(e.selectedCaptionID, caption);
        put(e.selectedFilterID, filter);
        put(e.selectedTextIDs, texts);
        put(e.selectedTextID, text);
        put(e.selectedKeyframeID, keyframe);
        put(e.inspectorRequestToken, inspectorRequest);
        put(e.textRequestToken, textRequest);
    }
};

bool EditorViewModel::edit(std::optional<std::string> undoKey, const std::function<void(EditorDocument&)>& change,
                           PreviewUpdate preview) {
    if (editing_) {  // nested: the outer edit records, publishes and settles
        change(*editing_);
        return true;
    }
    if (landing_) {
        // A dry run: the change is made on the run's own copy, and only
        // kept there; what the project file would refuse is not made here
        // either.
        EditorDocument working = landing_->document;
        editing_ = &working;
        try {
            change(working);
        } catch (...) {
            editing_ = nullptr;
            throw;
        }
        editing_ = nullptr;
        if (unkeptChange(landing_->document, working)) return false;
        landing_->document = std::move(working);
        landing_->edited = true;
        return true;
    }
    // Opened first: selection changes made inside `change` are published with
    // the document, not before it.
    ChangeBatch batch(objectWillChange);
    const SelectionState selection(*this);
    EditorDocument working = document();
    editing_ = &working;
    try {
        change(working);
    } catch (...) {
        // A change that fails leaves the document, the history and the
        // selection as they were.
        editing_ = nullptr;
        selection.restore(*this);
        throw;
    }
    editing_ = nullptr;
    // What the project file would drop or could not write is never made: the
    // edit is refused as a whole, with no undo step.
    if (auto problem = unkeptChange(document(), working)) {
        platform::log("an edit refused, nothing changed: " + *problem + ", which the project file would not keep");
        selection.restore(*this);
        return false;
    }
    // The published properties still hold the state before the change, which
    // is what the undo step records.
    if (undoKey) pushUndo(*undoKey);
    Changes changes = assign(working, false);
    if (preview == PreviewUpdate::none) changes.shown = false;
    settle(changes, false, false);
    return true;
}

std::optional<EditorDocument> EditorViewModel::landing(const std::function<void()>& operation) {
    if (editing_ || landing_) return std::nullopt;
    Landing run{document(), false};
    const SelectionState selection(*this);
    // Everything the operation assigns goes unheard and is put back.
    objectWillChange.mute();
    landing_ = &run;
    const auto restore = [&] {
        landing_ = nullptr;
        selection.restore(*this);
        objectWillChange.unmute();
    };
    try {
        operation();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (!run.edited) return std::nullopt;
    return std::move(run.document);
}

void EditorViewModel::replaceDocument(EditorDocument d) {
    ChangeBatch batch(objectWillChange);
    // Another project's document: a caption generation, an import, a look at
    // a changed file or a levelling of the one before must not land in it.
    ++documentGeneration_;
    abandonTranscription();
    stopLevellingNotOwned();
    // The media jobs of the project before end without a word (their
    // files may be imported or looked at anew here).
    importsInFlight_.clear();
    rechecksInFlight_.clear();
    undoStack_.clear();
    redoStack_.clear();
    lastPush_.reset();
    // Another project: its measurements and meter reading start afresh.
    clipMeasurements.clear();
    lastMeterFingerprint.reset();
    liveLoudness.set(std::nullopt);
    settle(assign(d, false), true, false);
}

void EditorViewModel::settle(const Changes& changes, bool forceRebuild, bool undoing) {
    pruneSelection(undoing);
    recomputeDuration();
    if (changes.shown || forceRebuild) scheduleRebuild();
}

void EditorViewModel::pruneSelection(bool undoing) {
    // Looks up only what is selected: an edit of a large project with
    // nothing selected costs one pass over the rows and no allocation.
    const auto& clipSelection = selectedClipIDs.get();
    const auto& keyframe = selectedKeyframeID.get();
    std::set<Uuid> clipsFound;
    bool keyframeFound = false;
    if (!clipSelection.empty() || keyframe) {
        for (const auto& row : tracks.get()) {
            for (const auto& clip : row.clips) {
                if (clipSelection.contains(clip.id)) clipsFound.insert(clip.id);
                if (keyframe)
                    for (const auto& k : clip.keyframes) keyframeFound = keyframeFound || k.id == *keyframe;
            }
        }
    }
    auto existing = [](const std::set<Uuid>& selected, const auto& list) {
        std::set<Uuid> found;
        if (selected.empty()) return found;
        for (const auto& item : list)
            if (selected.contains(item.id)) found.insert(item.id);
        return found;
    };

    // Each set keeps its existing members, and its primary id stays a member
    // (or becomes the first member that is left).
    auto prune = [](Published<std::set<Uuid>>& set, Published<std::optional<Uuid>>& primary,
                    const std::set<Uuid>& kept, bool reassign) {
        if (kept != set.get()) set.set(kept);
        const auto& current = primary.get();
        if (reassign || (current && !kept.contains(*current))) {
            if (primary.get() != firstOf(kept)) primary.set(firstOf(kept));
        } else if (!current && !kept.empty()) {
            primary.set(firstOf(kept));
        }
    };
    // Undo and redo make the first remaining clip the primary one, even when
    // the primary still exists.
    prune(selectedClipIDs, selectedClipID, clipsFound, undoing);
    // A cue's or an overlay's primary id is replaced only when its item is
    // gone.
    auto pruneLane = [&](Published<std::set<Uuid>>& set, Published<std::optional<Uuid>>& primary, const auto& list) {
        const auto kept = existing(set.get(), list);
        if (kept != set.get()) set.set(kept);
        const auto& current = primary.get();
        if (current && std::none_of(list.begin(), list.end(), [&](const auto& item) { return item.id == *current; }))
            primary.set(firstOf(kept));
    };
    pruneLane(selectedCaptionIDs, selectedCaptionID, captions.get());
    pruneLane(selectedTextIDs, selectedTextID, textOverlays.get());
    if (const auto& segment = selectedFilterID.get()) {
        const auto& segments = filters.get();
        if (std::none_of(segments.begin(), segments.end(), [&](const auto& f) { return f.id == *segment; }))
            selectedFilterID.set(std::nullopt);
    }
    if (keyframe && !keyframeFound) selectedKeyframeID.set(std::nullopt);
    // The media library's selection and its open preview name items of the
    // library, or nothing: an item that left it (removed, undone, another
    // project opened) ends them.
    auto inLibrary = [&](const std::optional<Uuid>& id) {
        const auto& items = mediaItems.get();
        return std::any_of(items.begin(), items.end(), [&](const MediaItemRef& item) { return item && item->id() == *id; });
    };
    if (selectedMediaID.get() && !inLibrary(selectedMediaID.get())) clearMediaSelection();
    if (previewMediaID.get() && !inLibrary(previewMediaID.get())) previewMediaID.set(std::nullopt);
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
    if (source.empty() || editing_) return;
    EditorSnapshot step = std::move(source.back());
    source.pop_back();
    target.push_back(snapshot());
    lastPush_.reset();
    apply(step);
}

void EditorViewModel::apply(const EditorSnapshot& step) {
    ChangeBatch batch(objectWillChange);
    const Changes changes = assign(step, true);
    if (changes.projectName) reconcileProjectFolder();
    settle(changes, true, true);
}

void EditorViewModel::recomputeDuration() {
    const double end = documentEnd_.of(document());
    if (duration.get() != end) duration.set(end);
    if (end < clock.time.get()) seek(end);
}

}  // namespace brim::editor
