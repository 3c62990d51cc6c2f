#include "documents/ProjectDocuments.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "media/MediaItem.h"
#include "media/MediaLoader.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"
#include "platform/ReadFile.h"
#include "platform/qt/AtomicFile.h"

namespace brim::documents {

namespace fs = std::filesystem;
using editor::OpenProject;
using editor::ProjectMove;
using editor::SaveOutcome;
using models::Url;

namespace {

std::optional<fs::path> pathOf(const Url& url) { return url.filePath(); }

std::string storedPath(const Url& url) {
    auto path = url.filePath();
    return path ? path->string() : url.absoluteString();
}

// The whole file, or why it cannot be read: only a regular file (or a link
// to one) is opened, so a folder or a pipe named like a document gives a
// message instead of an exception or a wait for ever.
std::optional<std::string> readDocument(const fs::path& path, std::string& error) {
    return platform::readRegularFile(path, &error);
}

// The change key: the document's bytes with its modification date fixed, so
// a project that was only looked at compares equal to what was saved.
std::optional<std::string> changeKey(models::ProjectFile project) {
    project.modifiedAt = models::Date::unixEpoch();
    try {
        return models::ProjectStore::encode(project);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool atomicWrite(const fs::path& path, const std::string& bytes, const std::string& shownName, std::string* error) {
    return platform::writeFileAtomically(path, QByteArray::fromStdString(bytes), error, shownName);
}

// What the user knows the project by, never the document's id.
std::string projectTitle(const OpenProject& open) { return models::displayedProjectName(open.project.name, open.url); }

bool isHidden(const fs::path& path) { return path.filename().string().starts_with("."); }

}  // namespace

ProjectDocuments::ProjectDocuments(platform::Scheduler& scheduler, platform::UserInterfacePort& ui, Clock clock)
    : scheduler_(scheduler),
      ui_(ui),
      clock_(std::move(clock)),
      writer_(atomicWrite),
      loader_(scheduler, "media library") {}

ProjectDocuments::~ProjectDocuments() = default;

SaveOutcome ProjectDocuments::autosave(const OpenProject& open) {
    const auto content = changeKey(open.project);
    if (content && lastSavedContent_ && *content == *lastSavedContent_) return {SaveOutcome::Kind::unchanged, {}};

    const auto path = pathOf(open.url);
    if (!path) return {SaveOutcome::Kind::failed, "the project's location is not a file"};
    models::ProjectFile written = open.project;
    written.modifiedAt = clock_();
    std::string bytes;
    try {
        bytes = models::ProjectStore::encode(written);
    } catch (const std::exception& e) {
        return {SaveOutcome::Kind::failed, e.what()};
    }

    std::string error;
    if (!keepPendingBackup(*path, projectTitle(open), error)) return {SaveOutcome::Kind::failed, error};
    if (!writer_(*path, bytes, projectTitle(open), &error)) return {SaveOutcome::Kind::failed, error};
    lastSavedContent_ = content;
    return {SaveOutcome::Kind::written, {}};
}

bool ProjectDocuments::keepPendingBackup(const fs::path& path, const std::string& shownName, std::string& error) {
    // The document as it was opened still holds clips the editor left off,
    // or what this version could not read; it is kept beside the project
    // before anything written over it drops them, under the name the user
    // was told when it is still free.
    if (!pendingBackup_ || pendingBackup_->document != path) return true;
    fs::path backup = path.parent_path() / pendingBackup_->backupName;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(backup, ec))) {
        const fs::path told = backup;
        backup = ProjectLibrary::backupPath(path);
        platform::log("keeping the project as opened in " + backup.string() + ", since " + told.string() +
                      " has been taken");
    }
    std::string why;
    if (!writer_(backup, pendingBackup_->bytes, shownName, &why)) {
        error = "could not keep the project as it was opened (" + why + ")";
        return false;
    }
    platform::log("kept the project as opened, " + pendingBackup_->holding + ", in " + backup.string());
    pendingBackup_.reset();
    return true;
}

void ProjectDocuments::markLoadedBaseline(const OpenProject& open) { lastSavedContent_ = changeKey(open.project); }

bool ProjectDocuments::discardIfEmpty(const OpenProject& open) {
    const auto path = pathOf(open.url);
    if (!path || !ProjectLibrary::isInLibrary(*path)) return false;
    if (open.hasContent || open.hasMedia || !ProjectLibrary::isUntitledName(open.project.name)) return false;
    // Empty as the editor holds it; the stored document may still hold what
    // this version could not read, and the folder files the user put there.
    if (!ProjectLibrary::discardProject(*path)) return false;
    lastSavedContent_.reset();
    pendingBackup_.reset();
    return true;
}

std::optional<ProjectMove> ProjectDocuments::reconcileProjectFolder(const OpenProject& open) {
    const auto path = pathOf(open.url);
    if (!path || !ProjectLibrary::isInLibrary(*path)) return std::nullopt;
    const auto folder = ProjectLibrary::projectFolder(*path);
    if (folder && folder->filename().string() == ProjectLibrary::sanitize(open.project.name)) return std::nullopt;
    auto moved = ProjectLibrary::renameFolder(*path, open.project.name);
    if (!moved) return std::nullopt;
    if (pendingBackup_ && pendingBackup_->document == *path) pendingBackup_->document = moved->url;
    return ProjectMove{open.url, Url::fromFilePath(moved->url), moved->name};
}

std::optional<ProjectMove> ProjectDocuments::renameLibraryProject(const Url& document, const std::string& name,
                                                                  const std::string& previousName) {
    const auto path = pathOf(document);
    if (!path) return std::nullopt;
    auto moved = renames_.rename(*path, name, previousName);
    if (!moved) return std::nullopt;
    if (pendingBackup_ && pendingBackup_->document == moved->from) pendingBackup_->document = moved->to;
    return ProjectMove{document, Url::fromFilePath(moved->to), moved->name};
}

editor::LibraryUndo ProjectDocuments::undoLibraryRename() {
    auto undone = renames_.undo();
    editor::LibraryUndo result{undone.taken, std::nullopt};
    if (undone.moved) {
        if (pendingBackup_ && pendingBackup_->document == undone.moved->from)
            pendingBackup_->document = undone.moved->to;
        result.moved = ProjectMove{Url::fromFilePath(undone.moved->from), Url::fromFilePath(undone.moved->to),
                                   undone.moved->name};
    }
    return result;
}

ProjectMove ProjectDocuments::newProject(const models::Uuid& id) {
    const auto place = ProjectLibrary::newProject(id, "Untitled");
    lastSavedContent_.reset();
    pendingBackup_.reset();
    return ProjectMove{{}, Url::fromFilePath(place.url), place.name};
}

editor::OpenOutcome ProjectDocuments::open(const Url& document, const std::optional<Url>& locateIn) {
    editor::OpenOutcome outcome;
    const auto path = pathOf(document);
    if (!path) {
        outcome.error = "The location is not a file.";
        return outcome;
    }
    auto bytes = readDocument(*path, outcome.error);
    if (!bytes) return outcome;
    editor::OpenedProject opened;
    bool readWhole = true, newer = false;
    try {
        models::ProjectReading reading = models::ProjectStore::read(*bytes);
        readWhole = reading.readWhole();
        newer = reading.isNewer();
        opened.project = std::move(reading.project);
    } catch (const std::exception& e) {
        outcome.error = std::string("The data couldn\u2019t be read because it isn\u2019t in the correct format. (") +
                        e.what() + ")";
        return outcome;
    }

    // Every path the project refers to, in sorted order so the missing list
    // and the relink report are the same on every run.
    std::set<std::string> paths(opened.project.mediaPaths.begin(), opened.project.mediaPaths.end());
    for (const auto& row : std::as_const(opened.project.tracks))
        for (const auto& clip : std::as_const(row.clips)) {
            paths.insert(storedPath(clip.sourceURL));
            if (clip.audioURL) paths.insert(storedPath(*clip.audioURL));
        }
    std::vector<std::string> missing;
    for (const auto& stored : paths) {
        std::error_code ec;
        if (!stored.empty() && stored.front() == '/' && fs::exists(stored, ec))
            opened.urlMap[stored] = Url::fromFilePath(stored);
        else
            missing.push_back(stored);
    }
    if (!missing.empty()) {
        opened.neededRelink = true;
        opened.saveAfterLoad = relinkMissing(missing, opened.urlMap, locateIn, opened.message);
    }

    // The editor leaves off every clip whose source was not found, and saves
    // nothing of what this version could not read (nor knows what a later
    // version's document means beyond that); the document as opened is kept
    // until a save would drop them.
    bool clipsLeftOff = false;
    for (const auto& row : std::as_const(opened.project.tracks))
        for (const auto& clip : std::as_const(row.clips))
            clipsLeftOff = clipsLeftOff || !opened.urlMap.contains(storedPath(clip.sourceURL));
    const bool partlyRead = !readWhole || newer;
    if (clipsLeftOff || partlyRead) {
        const fs::path backup = ProjectLibrary::backupPath(*path);
        std::string holding = clipsLeftOff ? "with the clips whose media is missing" : "";
        if (partlyRead)
            holding += std::string(clipsLeftOff ? " and " : "with ") +
                       (readWhole ? "what a later version may mean by it" : "what this version could not read");
        pendingBackup_ = PendingBackup{*path, std::move(*bytes), backup.filename().string(), std::move(holding)};
        if (partlyRead) {
            std::string why = readWhole ? "" : "this version could not read all of it";
            if (newer)
                why += (readWhole ? "" : ", and ") + std::string("a later version wrote it (version ") +
                       std::to_string(opened.project.version) + ")";
            platform::log("opened " + path->string() + ": " + why + "; the first save keeps it as opened in " +
                          backup.string());
            // One alert tells both: what was not relinked, and this.
            const std::string told = partlyReadMessage(readWhole, newer, backup);
            opened.message = opened.message ? *opened.message + "\n\n" + told : told;
        }
    } else {
        pendingBackup_.reset();
    }
    lastSavedContent_.reset();
    outcome.opened = std::move(opened);
    return outcome;
}

bool ProjectDocuments::relinkMissing(const std::vector<std::string>& missing, std::map<std::string, Url>& urlMap,
                                     const std::optional<Url>& locateIn, std::optional<std::string>& message) {
    std::optional<fs::path> folder;
    if (locateIn) {
        folder = pathOf(*locateIn);
    } else {
        const std::string text = std::to_string(missing.size()) +
                                 " file(s) referenced by this project are missing "
                                 "(they may have been moved). Choose the folder they now live in to relink them.";
        if (ui_.alert("Some media files could not be found", text, {"Locate Folder\u2026", "Skip"}) != 0) return false;
        folder = ui_.chooseFolder("Relink");
        if (!folder) return false;
    }
    // One walk of the folder for every missing name, off the main thread,
    // while the user sees its progress and may cancel it (then nothing is
    // relinked, as with "Skip").
    std::set<std::string> names;
    for (const auto& stored : missing) {
        const std::string name = fs::path(stored).filename().string();
        if (!name.empty()) names.insert(name);
    }
    NameSearch search;
    if (folder && !names.empty()) {
        const bool finished = ui_.runWithProgress(
            "Searching for the missing media\u2026",
            [&](std::stop_token stop, const std::function<void(double)>& progress) {
                search = findByNames(*folder, names, stop, progress);
            });
        if (!finished || search.stopped) return false;
    }
    std::vector<std::string> notFound;
    for (const auto& stored : missing) {
        const std::string name = fs::path(stored).filename().string();
        const auto match = search.matches.find(name);
        if (!name.empty() && match != search.matches.end())
            urlMap[stored] = Url::fromFilePath(match->second);
        else
            notFound.push_back(name);
    }
    if (notFound.empty()) return true;
    message = relinkFailureMessage(notFound);
    return false;
}

std::string ProjectDocuments::relinkFailureMessage(const std::vector<std::string>& names) {
    std::string listed;
    const std::size_t shown = std::min(names.size(), relinkNamesShown);
    for (std::size_t i = 0; i < shown; ++i) listed += (i ? ", " : "") + names[i];
    if (names.size() > shown) listed += " and " + std::to_string(names.size() - shown) + " more";
    return "Could not relink " + std::to_string(names.size()) + " file(s): " + listed +
           ". Clips using them were skipped.";
}

std::string ProjectDocuments::partlyReadMessage(bool whole, bool newer, const fs::path& backup) {
    std::string first;
    if (!newer)
        first = "Parts of this project could not be read by this version of BrimLoft.";
    else if (!whole)
        first = "This project was saved by a newer version of BrimLoft, and parts of it could not be read by this "
                "version.";
    else
        first = "This project was saved by a newer version of BrimLoft, and parts of it may not be read by this "
                "version.";
    return first + " Before the first save changes it, the project as it was opened is kept as \u201c" +
           backup.string() + "\u201d.";
}

std::optional<fs::path> ProjectDocuments::findByName(const fs::path& folder, const std::string& name) {
    auto search = findByNames(folder, {name});
    const auto match = search.matches.find(name);
    if (match == search.matches.end()) return std::nullopt;
    return match->second;
}

ProjectDocuments::NameSearch ProjectDocuments::findByNames(const fs::path& folder, const std::set<std::string>& names,
                                                          std::stop_token stop,
                                                          const std::function<void(double)>& progress) {
    NameSearch search;
    // Depth first, each folder's entries sorted by name: the same match on
    // every run whatever order the file system lists them in.
    std::vector<fs::path> pending{folder};
    while (!pending.empty() && search.matches.size() < names.size()) {
        if (stop.stop_requested()) {
            search.stopped = true;
            break;
        }
        const fs::path current = pending.back();
        pending.pop_back();
        ++search.foldersRead;
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, ec), end;
        while (!ec && it != end) {
            entries.push_back(*it);
            it.increment(ec);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        std::vector<fs::path> subfolders;
        const std::size_t before = search.matches.size();
        for (const auto& entry : entries) {
            if (isHidden(entry.path())) continue;
            std::error_code e;
            const std::string name = entry.path().filename().string();
            if (names.contains(name) && !search.matches.contains(name) && entry.is_regular_file(e))
                search.matches.emplace(name, entry.path());
            if (entry.is_directory(e) && !entry.is_symlink(e)) subfolders.push_back(entry.path());
        }
        if (progress && search.matches.size() != before)
            progress(static_cast<double>(search.matches.size()) / static_cast<double>(names.size()));
        // Visited in name order: pushed in reverse onto the stack.
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) pending.push_back(*sub);
    }
    return search;
}

platform::FilePanel ProjectDocuments::projectPanel(const std::string& title) {
    platform::FilePanel panel;
    panel.title = title;
    panel.types = {{"BrimLoft project", {ProjectLibrary::documentExtension}}};
    panel.folder = ProjectLibrary::folder();
    return panel;
}

std::optional<Url> ProjectDocuments::chooseProjectToOpen() {
    auto chosen = ui_.chooseFileToOpen(projectPanel("Open Project"));
    if (!chosen) return std::nullopt;
    return Url::fromFilePath(*chosen);
}

std::optional<std::string> ProjectDocuments::saveCopyAs(const OpenProject& open) {
    std::string suggested = QString::fromUtf8(open.project.name).trimmed().toUtf8().toStdString();
    if (suggested.empty()) suggested = "Untitled";
    platform::FilePanel panel = projectPanel("Save As");
    panel.suggestedName = suggested + ".brimloft";
    panel.defaultSuffix = ProjectLibrary::documentExtension;
    auto chosen = ui_.chooseFileToSave(panel);
    if (!chosen) return std::nullopt;
    // The panel has added the extension already (and asked about the file
    // with it); the same rule here changes nothing it returned.
    const fs::path target = platform::withDefaultSuffix(*chosen, panel);
    models::ProjectFile copy = open.project;
    copy.modifiedAt = clock_();
    std::string bytes;
    try {
        bytes = models::ProjectStore::encode(copy);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    // The copy may replace a project document: the open one, as it was
    // opened, while its backup is still to be made, or another one that
    // this version could not read whole or a later version wrote. Either is
    // kept first, as a save would keep it.
    std::string error;
    std::error_code ec;
    if (pendingBackup_ && fs::equivalent(pendingBackup_->document, target, ec)) {
        const fs::path opened = pendingBackup_->document;
        if (!keepPendingBackup(opened, projectTitle(open), error)) return error;
    } else if (!ProjectLibrary::keepBeforeReplacing(target, &error)) {
        return "could not keep the project it would replace as it was (" + error + ")";
    }
    // Named by the file the user just chose.
    if (!writer_(target, bytes, {}, &error)) return error;
    return std::nullopt;
}

void ProjectDocuments::loadMediaLibrary(const std::vector<Url>& files,
                                        std::function<void(std::vector<std::shared_ptr<media::MediaItem>>)> done) {
    using Item = std::shared_ptr<media::MediaItem>;
    if (files.empty()) {
        scheduler_.post([done = std::move(done)] { done({}); });
        return;
    }
    // One probe per file, all at once; the library keeps the order given
    // whatever order they finish in.
    struct Gathering {
        std::vector<Item> items;
        std::size_t remaining = 0;
        std::function<void(std::vector<Item>)> done;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->items.resize(files.size());
    gathering->remaining = files.size();
    gathering->done = std::move(done);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto path = files[i].filePath();
        loader_.submit(
            "probe " + files[i].absoluteString(),
            [path](std::stop_token, const platform::ProgressFn&) -> Item {
                return path ? media::MediaLoader::load(*path) : nullptr;
            },
            [gathering, i](platform::JobResult<Item> result) {
                if (result.succeeded()) gathering->items[i] = std::move(result.value());
                if (--gathering->remaining > 0) return;
                std::vector<Item> loaded;
                for (auto& item : gathering->items)
                    if (item) loaded.push_back(std::move(item));
                gathering->done(std::move(loaded));
            });
    }
}

}  // namespace brim::documents
