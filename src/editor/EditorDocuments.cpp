// The editor's side of project documents: it decides when to save, applies
// what the document service reports (save state, moved files, an opened
// project) to its own state, and loads an opened project's media library.
// The file work itself is the document service's (src/documents).
#include <QString>
#include <algorithm>

#include "editor/EditorViewModel.h"
#include "media/MediaItem.h"
#include "media/MediaLoader.h"
#include "models/JsonWriter.h"
#include "platform/Log.h"

namespace brim::editor {

using models::Url;
using models::Uuid;

namespace {

constexpr std::size_t recentLimit = 12;
// A failing save is retried quietly, each wait twice the last, up to this.
constexpr double firstSaveRetry = 1.2;
constexpr double longestSaveRetry = 60;

std::string trimmedName(const std::string& name) { return QString::fromUtf8(name).trimmed().toUtf8().toStdString(); }

std::string pathOf(const Url& url) {
    auto path = url.filePath();
    return path ? path->string() : url.absoluteString();
}

}  // namespace

std::string recentSettingEntry(const Url& document) {
    // Settings files hold text: a path that is not UTF-8 (a legal Linux name)
    // would come back with U+FFFD in it, a project that "is not there". Such
    // a path is kept as its percent-encoded file URL; the others as they
    // always were, plain paths.
    const std::string path = pathOf(document);
    return models::coding::isValidUtf8(path) ? path : document.absoluteString();
}

Url recentFromSettingEntry(const std::string& entry) {
    if (entry.rfind("file://", 0) == 0)
        if (auto url = Url::parse(entry); url && url->filePath()) return *url;
    return Url::fromFilePath(entry);
}

std::optional<OpenProject> EditorViewModel::openProject() const {
    if (!currentProjectURL.get()) return std::nullopt;
    return openProjectAt(*currentProjectURL.get());
}

OpenProject EditorViewModel::openProjectAt(const Url& url) const {
    const EditorDocument d = document();
    OpenProject open{url, projectFile(), d.hasContent(), !d.mediaItems.empty()};
    // While the media library loads, the library is still empty: the stored
    // paths count as media (an untitled project holding only library media is
    // not empty), and a save or copy made meanwhile keeps them instead of
    // dropping them.
    if (loadingMediaPaths_) {
        auto& paths = open.project.mediaPaths;
        paths.insert(paths.end(), loadingMediaPaths_->begin(), loadingMediaPaths_->end());
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        if (!loadingMediaPaths_->empty()) open.hasMedia = true;
    }
    return open;
}

void EditorViewModel::autosaveNow() {
    if (demonstrationUnsaved || suppressAutosave || onHome.get() || !currentProjectURL.get()) return;
    if (!documents_) {
        logMissing("saving the project", loggedNoDocuments_);
        return;
    }
    noteSaveOutcome(documents_->autosave(*openProject()), true);
}

std::optional<std::string> EditorViewModel::saveOnceMore() {
    if (demonstrationUnsaved || !currentProjectURL.get()) return std::nullopt;
    // On the home screen nothing is edited: only changes whose save failed
    // on the way there are still to write.
    if (onHome.get() && saveState.get() != SaveState::error) return std::nullopt;
    if (!documents_) {
        logMissing("saving the project", loggedNoDocuments_);
        return std::nullopt;
    }
    suppressAutosave = false;
    const SaveOutcome outcome = documents_->autosave(*openProject());
    noteSaveOutcome(outcome, false);
    if (outcome.kind == SaveOutcome::Kind::failed) return outcome.error;
    return std::nullopt;
}

bool EditorViewModel::saveBeforeLeaving(Leaving leaving) {
    const char* consequence = leaving == Leaving::quit   ? "If you quit without saving"
                              : leaving == Leaving::open ? "If you open another project without saving"
                                                         : "If you make a new project without saving";
    const char* leave = leaving == Leaving::quit   ? "Quit Without Saving"
                        : leaving == Leaving::open ? "Open Without Saving"
                                                   : "Continue Without Saving";
    while (const auto failure = saveOnceMore()) {
        if (!dialogs_) return true;
        const std::string title = "\u201c" + projectName.get() + "\u201d could not be saved";
        const std::string message = *failure + "\n\n" + consequence +
                                    ", the changes made since the project was last saved are lost.";
        const int answer = dialogs_->warn(title, message, {"Try Again", leave, "Cancel"});
        if (answer == 0) continue;
        return answer == 1;
    }
    return true;
}

void EditorViewModel::noteSaveOutcome(const SaveOutcome& outcome, bool alert) {
    switch (outcome.kind) {
    case SaveOutcome::Kind::unchanged:
        if (saveState.get() != SaveState::saved) saveState.set(SaveState::saved);
        break;
    case SaveOutcome::Kind::written:
        saveRetry_.cancel();
        saveRetryDelay_ = 0;
        if (hasUnsavedChanges.get()) hasUnsavedChanges.set(false);
        if (saveState.get() != SaveState::saved) saveState.set(SaveState::saved);
        break;
    case SaveOutcome::Kind::failed:
        // The alert is raised once, when saving goes wrong; the retries that
        // follow are quiet (re-raising it would also restart the wait, and
        // dismissing it would retry at once, for as long as the failure
        // lasts).
        if (saveState.get() != SaveState::error) {
            saveState.set(SaveState::error);
            if (alert) errorMessage.set("Could not save project: " + outcome.error);
        }
        scheduleSaveRetry();
        break;
    }
}

void EditorViewModel::scheduleSaveRetry() {
    if (saveRetry_.isActive()) return;
    saveRetryDelay_ = saveRetryDelay_ == 0 ? firstSaveRetry : std::min(saveRetryDelay_ * 2, longestSaveRetry);
    std::weak_ptr<bool> alive = alive_;
    saveRetry_ = scheduler_.after(saveRetryDelay_, [this, alive] {
        auto living = alive.lock();
        if (living && *living) autosaveNow();
    });
}

void EditorViewModel::flushSaveNow() {
    if (onHome.get() || !currentProjectURL.get()) return;
    suppressAutosave = false;
    autosaveNow();
}

void EditorViewModel::markLoadedBaseline() {
    if (documents_) {
        if (auto open = openProject()) documents_->markLoadedBaseline(*open);
    }
    suppressAutosave = false;
    saveState.set(SaveState::saved);
}

void EditorViewModel::discardIfEmpty() {
    if (!currentProjectURL.get()) return;
    if (!documents_) {
        logMissing("discarding an empty project", loggedNoDocuments_);
        return;
    }
    if (documents_->discardIfEmpty(*openProject())) {
        currentProjectURL.set(std::nullopt);
        currentProjectID.reset();
    }
}

void EditorViewModel::reconcileProjectFolder() {
    if (!currentProjectURL.get()) return;
    if (!documents_) {
        logMissing("renaming the project folder", loggedNoDocuments_);
        return;
    }
    const bool wasSuppressed = suppressAutosave;
    suppressAutosave = true;
    if (auto moved = documents_->reconcileProjectFolder(*openProject())) {
        currentProjectURL.set(moved->to);
        // A sanitised or numbered folder name becomes the project's name,
        // without an undo step of its own.
        if (moved->name != projectName.get())
            edit(noUndo, [&](EditorDocument& d) { d.projectName = moved->name; });
    }
    suppressAutosave = wasSuppressed;
}

bool EditorViewModel::canUndoLibraryRename() const { return documents_ && documents_->canUndoLibraryRename(); }

bool EditorViewModel::undoLibraryRename() {
    if (!documents_) {
        if (!libraryRenameUndo.empty()) logMissing("undoing a library rename", loggedNoDocuments_);
        return false;
    }
    const LibraryUndo undone = documents_->undoLibraryRename();
    if (!undone.taken) return false;
    if (undone.moved && currentProjectURL.get() == undone.moved->from) {
        currentProjectURL.set(undone.moved->to);
        const std::string name = undone.moved->name;
        edit(noUndo, [&](EditorDocument& d) { d.projectName = name; });
    }
    libraryVersion.set(libraryVersion.get() + 1);
    return true;
}

void EditorViewModel::renameLibraryProject(const Url& document, const std::string& name,
                                           const std::string& previousName) {
    if (!documents_) {
        logMissing("renaming a library project", loggedNoDocuments_);
        return;
    }
    auto moved = documents_->renameLibraryProject(document, name, previousName);
    if (!moved) return;
    if (currentProjectURL.get() == document) {
        currentProjectURL.set(moved->to);
        edit(noUndo, [&](EditorDocument& d) { d.projectName = moved->name; });
    }
    libraryVersion.set(libraryVersion.get() + 1);
}

void EditorViewModel::noteRecent(const Url& document) {
    std::vector<Url> list;
    const std::string path = pathOf(document);
    list.push_back(document);
    for (const auto& url : recentProjects.get())
        if (pathOf(url) != path && list.size() < recentLimit) list.push_back(url);
    std::vector<std::string> paths;
    for (const auto& url : list) paths.push_back(recentSettingEntry(url));
    recentProjects.set(std::move(list));
    settings_.setStringList(platform::settings_keys::recentProjects, paths);
}

void EditorViewModel::clearRecentProjects() {
    recentProjects.set({});
    settings_.remove(platform::settings_keys::recentProjects);
}

void EditorViewModel::newProject() {
    if (!documents_) {
        logMissing("creating a project", loggedNoDocuments_);
        return;
    }
    // Edits younger than the autosave wait are written before the switch
    // (an empty untitled project goes unsaved: nothing of it can be lost).
    discardIfEmpty();
    if (!saveBeforeLeaving(Leaving::create)) return;
    suppressAutosave = true;
    demonstrationUnsaved = false;
    pause();
    if (player_) player_->removeCurrentItem();
    ++stillRevision;
    ++loadGeneration_;  // an older open's media load no longer applies
    loadingMediaPaths_.reset();

    EditorDocument fresh;
    fresh.style = models::CaptionStyle::savedDefault(settings_);
    const Uuid id = Uuid::random();
    const ProjectMove place = documents_->newProject(id);
    fresh.projectName = place.name;
    {
        ChangeBatch batch(objectWillChange);
        replaceDocument(std::move(fresh));
        previewFilterID.set(std::nullopt);
        clearSelection();
        selectedCaptionID.set(std::nullopt);
        clock.time.set(0);
        currentProjectID = id;
        currentProjectCreatedAt = models::Date::now();
        currentProjectURL.set(place.to);
        hasUnsavedChanges.set(false);
        onHome.set(false);
    }
    documents_->forgetBaseline();
    suppressAutosave = false;
    autosaveNow();
    if (shouldShowWindow) shouldShowWindow();
}

void EditorViewModel::saveProjectAs() {
    if (!documents_) {
        logMissing("saving a copy of the project", loggedNoDocuments_);
        return;
    }
    const OpenProject open = openProjectAt(currentProjectURL.get().value_or(Url{}));
    if (auto error = documents_->saveCopyAs(open)) errorMessage.set("Could not export project: " + *error);
}

void EditorViewModel::renameProject(const std::string& name) {
    const std::string trimmed = trimmedName(name);
    if (trimmed.empty() || trimmed == projectName.get()) return;
    edit("rename", [&](EditorDocument& d) { d.projectName = trimmed; });
    reconcileProjectFolder();
    autosaveNow();
}

void EditorViewModel::openProjectPanel() {
    if (!documents_) {
        logMissing("opening a project", loggedNoDocuments_);
        return;
    }
    if (auto document = documents_->chooseProjectToOpen()) openProject(*document);
}

void EditorViewModel::openProject(const Url& document, const std::optional<Url>& locateIn) {
    if (!documents_) {
        logMissing("opening a project", loggedNoDocuments_);
        return;
    }
    // The outgoing project's latest edits are written before it goes; when
    // they cannot be, the user decides whether they may be lost.
    if (!saveBeforeLeaving(Leaving::open)) return;
    OpenOutcome outcome = documents_->open(document, locateIn);
    if (!outcome.opened) {
        errorMessage.set("Could not open project: " + outcome.error);
        return;
    }
    lastOpenNeededRelink = outcome.opened->neededRelink;
    if (outcome.opened->message) errorMessage.set(*outcome.opened->message);
    applyProject(std::move(*outcome.opened), document);
}

void EditorViewModel::applyProject(OpenedProject opened, const Url& document) {
    suppressAutosave = true;
    demonstrationUnsaved = false;
    pause();
    // The outgoing project's picture goes at once: the preview shows its
    // empty canvas until the opened project's first frame (only a rebuild
    // within one project keeps the picture on screen meanwhile).
    if (player_) player_->removeCurrentItem();
    const models::ProjectFile& stored = opened.project;
    const auto& urlMap = opened.urlMap;

    EditorDocument d;
    static_cast<models::Document&>(d) = models::Document::fromProjectFile(stored);
    // Clips point at where their media is now; a clip whose source was not
    // found is left off (the document on disk keeps it), and so is every
    // row left empty.
    models::Rows rows;
    for (const auto& row : std::as_const(d.tracks)) {
        models::Track kept = row;
        kept.clips = {};
        for (const auto& clip : std::as_const(row.clips)) {
            auto source = urlMap.find(pathOf(clip.sourceURL));
            if (source == urlMap.end()) continue;
            models::Clip moved = clip;
            moved.sourceURL = source->second;
            moved.waveform.reset();
            if (moved.audioURL) {
                if (auto audio = urlMap.find(pathOf(*moved.audioURL)); audio != urlMap.end())
                    moved.audioURL = audio->second;
            }
            kept.clips.push_back(std::move(moved));
        }
        if (!kept.clips.empty()) rows.push_back(std::move(kept));
    }
    d.tracks = std::move(rows);
    d.projectName = models::displayedProjectName(stored.name, document);

    // The media library's files: each found file once, by file name.
    std::vector<Url> files;
    for (const auto& [path, url] : urlMap)
        if (std::find(files.begin(), files.end(), url) == files.end()) files.push_back(url);
    std::stable_sort(files.begin(), files.end(), [](const Url& a, const Url& b) {
        auto an = a.filePath(), bn = b.filePath();
        return (an ? an->filename().string() : "") < (bn ? bn->filename().string() : "");
    });

    // What the project names but was neither found nor relinked ("Skip"):
    // it stays in the library marked missing, where the user sees it and
    // can remove it from the project, which the next open then no longer
    // asks about.
    std::set<std::string> missing;
    for (const auto& path : stored.mediaPaths)
        if (!urlMap.contains(path)) missing.insert(path);
    for (const auto& row : std::as_const(stored.tracks))
        for (const auto& clip : std::as_const(row.clips))
            if (const std::string path = pathOf(clip.sourceURL); !urlMap.contains(path)) missing.insert(path);
    missing.erase("");

    ++stillRevision;
    const std::uint64_t generation = ++loadGeneration_;
    loadingMediaPaths_ = stored.mediaPaths;
    {
        ChangeBatch batch(objectWillChange);
        replaceDocument(std::move(d));
        clearSelection();
        selectedCaptionID.set(std::nullopt);
        clock.time.set(0);
        currentProjectURL.set(document);
        currentProjectID = stored.id;
        currentProjectCreatedAt = stored.createdAt;
        hasUnsavedChanges.set(false);
        onHome.set(false);
    }
    documents_->forgetBaseline();

    const bool saveAfterLoad = opened.saveAfterLoad;
    std::weak_ptr<bool> alive = alive_;
    documents_->loadMediaLibrary(files, [this, alive, generation, saveAfterLoad, missing = std::move(missing)](
                                            std::vector<std::shared_ptr<media::MediaItem>> items) {
        auto living = alive.lock();
        // A project created or opened since then owns the editor now.
        if (!living || !*living || generation != loadGeneration_) return;
        for (const auto& path : missing) items.push_back(media::MediaLoader::missing(path));
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return a->url().filename().string() < b->url().filename().string();
        });
        edit(noUndo, [&](EditorDocument& doc) { doc.mediaItems = std::move(items); }, PreviewUpdate::none);
        loadingMediaPaths_.reset();
        for (const auto& row : std::as_const(tracks.get()))
            for (const auto& clip : std::as_const(row.clips))
                if (clip.hasAudio) ensureWaveform(clip.audioURL.value_or(clip.sourceURL));
        // HDR and wide-gamut footage of the opened project gets its SDR copy
        // now, not at the first edit or export.
        flattenHDRMediaIfNeeded();
        markLoadedBaseline();
        if (saveAfterLoad) {
            // Every missing file was found: the new places are stored now,
            // without waiting for an edit.
            documents_->forgetBaseline();
            autosaveNow();
        }
    });
    noteRecent(document);
    if (shouldShowWindow) shouldShowWindow();
}

}  // namespace brim::editor
