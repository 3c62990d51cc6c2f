#include "documents/ProjectLibrary.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "models/ProjectFile.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/ReadFile.h"
#include "platform/qt/AtomicFile.h"

namespace brim::documents {

namespace fs = std::filesystem;
using models::Date;
using models::Uuid;

namespace {

// Only a regular file (or a link to one) is read: a folder or a pipe named
// like a document is left alone, and nothing here throws or blocks.
std::optional<std::string> readWhole(const fs::path& path) { return platform::readRegularFile(path); }

bool hasDocumentExtension(const fs::path& path) {
    return path.extension() == std::string(".") + ProjectLibrary::documentExtension;
}

// A folder's entries sorted by name: the file system's own order is
// arbitrary, and the list's ties and a folder's first document must not
// change from one run to the next. A listing failure gives what was read.
std::vector<fs::directory_entry> entriesOf(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    while (!ec && it != end) {
        entries.push_back(*it);
        it.increment(ec);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

bool isFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec);  // follows symbolic links
}

// The project documents directly in `folder`, in name order.
std::vector<fs::path> documentsIn(const fs::path& folder) {
    std::vector<fs::path> documents;
    for (const auto& entry : entriesOf(folder))
        if (hasDocumentExtension(entry.path())) documents.push_back(entry.path());
    return documents;
}

// Every project document where the library looks: directly in it (flat
// documents) and in each of its folders, every one of them. A folder may
// hold more than one (a copy saved into it, or a document put there by
// hand); each is a project of its own, listed as its own row, and one left
// out could be reached by nothing but the open panel.
std::vector<fs::path> libraryDocuments(const fs::path& library) {
    std::vector<fs::path> documents;
    for (const auto& entry : entriesOf(library)) {
        if (isFolder(entry)) {
            for (auto& document : documentsIn(entry.path())) documents.push_back(std::move(document));
        } else if (hasDocumentExtension(entry.path())) {
            documents.push_back(entry.path());
        }
    }
    return documents;
}

bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

fs::path standardised(const fs::path& path) { return path.lexically_normal(); }

bool samePath(const fs::path& a, const fs::path& b) {
    auto strip = [](fs::path p) {
        p = standardised(p);
        auto s = p.string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    return strip(a) == strip(b);
}

// Trims white space as `summary` and `duplicate` do: the Unicode space
// separators and the tab (not line breaks), to test for a blank name.
bool isBlank(const std::string& name) {
    const QString text = QString::fromUtf8(name);
    for (QChar c : text) {
        if (c == QChar('\t')) continue;
        if (c.category() == QChar::Separator_Space) continue;
        return false;
    }
    return true;
}

// The project document's four header keys; a key of the wrong type fails
// the whole header.
struct Header {
    std::optional<Uuid> id;
    std::optional<std::string> name;
    std::optional<Date> createdAt;
    std::optional<Date> modifiedAt;
};

std::optional<Header> decodeHeader(const std::string& bytes) {
    nlohmann::json tree = nlohmann::json::parse(bytes, nullptr, false);
    if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
    Header header;
    if (auto it = tree.find("id"); it != tree.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        header.id = Uuid::parse(it->get<std::string>());
        if (!header.id) return std::nullopt;
    }
    if (auto it = tree.find("name"); it != tree.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        header.name = it->get<std::string>();
    }
    auto date = [&](const char* key, std::optional<Date>& out) {
        auto it = tree.find(key);
        if (it == tree.end() || it->is_null()) return true;
        if (!it->is_number()) return false;
        out = Date{it->get<double>()};
        return true;
    };
    if (!date("createdAt", header.createdAt) || !date("modifiedAt", header.modifiedAt)) return std::nullopt;
    return header;
}

std::optional<Date> fileModificationDate(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(time);
    const double unix = std::chrono::duration<double>(system.time_since_epoch()).count();
    return Date::fromUnixSeconds(unix);
}

// A document's bytes as read, with what the reading lost; nothing when
// they are not a document at all.
std::optional<models::ProjectReading> readingOf(const std::string& bytes) {
    try {
        return models::ProjectStore::read(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<models::ProjectReading> readStored(const fs::path& document) {
    auto bytes = readWhole(document);
    if (!bytes) return std::nullopt;
    return readingOf(*bytes);
}

// Whether `bytes` are the very bytes this version writes for `project`.
bool isWrittenForm(const models::ProjectFile& project, const std::string& bytes) {
    try {
        return models::ProjectStore::encode(project) == bytes;
    } catch (const std::exception&) {
        return false;
    }
}

// Keeps `bytes`, a document as it lies before `what` replaces it, at
// backupPath() when this version did not read all of it (`stored`) or a
// later version wrote it: what replaces it holds only what this version
// read. False, with `error` set, when that copy cannot be written.
bool keepIfReadInPart(const fs::path& document, const std::string& bytes, const models::ProjectReading& stored,
                      const std::string& what, std::string* error) {
    if (stored.readWhole() && !stored.isNewer()) return true;
    const fs::path backup = ProjectLibrary::backupPath(document);
    if (!platform::writeFileAtomically(backup, QByteArray::fromStdString(bytes), error)) return false;
    platform::log("kept the project as it was, before " + what + ", in " + backup.string());
    return true;
}

std::optional<models::ProjectFile> readProject(const fs::path& document) {
    auto stored = readStored(document);
    if (!stored) return std::nullopt;
    return std::move(stored->project);
}

bool writeProject(const fs::path& document, const models::ProjectFile& project) {
    try {
        const std::string bytes = models::ProjectStore::encode(project);
        return platform::writeFileAtomically(document, QByteArray::fromStdString(bytes));
    } catch (const std::exception&) {
        return false;
    }
}

bool createFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return !ec && fs::is_directory(folder, ec);
}

// The backups backupPath() names after the document:
// "<file>.before-relink", then "<file>.before-relink 2", "... 3", ...
bool isBackupOf(const fs::path& document, const std::string& name) {
    const std::string base = document.filename().string() + ".before-relink";
    if (name == base) return true;
    if (!name.starts_with(base + " ")) return false;
    const std::string number = name.substr(base.size() + 1);
    return !number.empty() && number.front() != '0' && number != "1" &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The backups of a document that lie beside it, by name.
std::vector<fs::path> backupsOf(const fs::path& document) {
    std::vector<fs::path> backups;
    for (const auto& entry : entriesOf(document.parent_path()))
        if (isBackupOf(document, entry.path().filename().string())) backups.push_back(entry.path());
    return backups;
}

// Whether the project folder holds a project document besides `document`:
// another project, listed as a row of its own.
bool holdsAnotherDocument(const fs::path& folder, const fs::path& document) {
    const auto documents = documentsIn(folder);
    return std::any_of(documents.begin(), documents.end(),
                       [&](const fs::path& other) { return other.filename() != document.filename(); });
}

// Whether all the project folder holds is the project's own: its document,
// the document's backups and the leftovers of its interrupted saves. Not so
// when another project's document lies there too, or anything else the
// user put there.
bool holdsOnlyItsProject(const fs::path& folder, const fs::path& document) {
    const std::string own = document.filename().string();
    for (const auto& entry : entriesOf(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != own && !isBackupOf(document, name) && !platform::isSaveLeftoverName(name)) return false;
    }
    return true;
}

// Renames each (from, to) in turn; when one fails, the ones done are put
// back and the result is false.
bool moveAll(const std::vector<std::pair<fs::path, fs::path>>& moves) {
    for (std::size_t i = 0; i < moves.size(); ++i) {
        std::error_code ec;
        fs::rename(moves[i].first, moves[i].second, ec);
        if (!ec) continue;
        platform::log("could not move " + moves[i].first.string() + " to " + moves[i].second.string() + ": " +
                      ec.message());
        for (std::size_t j = i; j-- > 0;) {
            fs::rename(moves[j].second, moves[j].first, ec);
            if (ec)
                platform::log("could not put " + moves[j].second.string() + " back at " + moves[j].first.string() +
                              ": " + ec.message());
        }
        return false;
    }
    return true;
}

bool isEmptyProject(const models::ProjectFile& project) {
    // The same content test as discarding the open project: clips, cues,
    // grade segments and text overlays count (a project of titles alone is
    // not empty).
    const bool anyClip = std::any_of(project.tracks.begin(), project.tracks.end(),
                                     [](const models::Track& row) { return !row.clips.empty(); });
    return !anyClip && project.captions.empty() && project.filters.empty() && project.textOverlays.empty();
}

}  // namespace

fs::path ProjectLibrary::folder() {
    fs::path documents = platform::standardFolders().documents;
    if (documents.empty()) {
        const char* home = std::getenv("HOME");
        documents = fs::path(home ? home : "") / "Documents";
    }
    return documents / "BrimLoft";
}

fs::path ProjectLibrary::ensureFolder() {
    const fs::path library = folder();
    const fs::path legacy = library.parent_path() / "Brimloft";
    if (library.string() != legacy.string() && pathExists(legacy) && !pathExists(library)) {
        std::error_code ec;
        fs::rename(legacy, library, ec);
    }
    std::error_code ec;
    fs::create_directories(library, ec);
    return library;
}

std::string ProjectLibrary::sanitize(const std::string& name) {
    QString text = QString::fromUtf8(name).trimmed();
    text.replace(QChar('/'), QChar('-'));
    text.replace(QChar(':'), QChar('-'));
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() > 0x1F) kept.append(c);
    // Dots and spaces trimmed from both ends: no hidden folder, and never
    // "." or "..".
    qsizetype first = 0, last = kept.size();
    auto trimmable = [](QChar c) { return c == QChar('.') || c == QChar(' '); };
    while (first < last && trimmable(kept[first])) ++first;
    while (last > first && trimmable(kept[last - 1])) --last;
    kept = kept.mid(first, last - first);
    if (kept.isEmpty()) return "Untitled";

    // The cut: at most 120 user-perceived characters and 200 UTF-8 bytes, on
    // a grapheme boundary (a file name holds 255 bytes; CJK and emoji names
    // would pass 120 characters long before that, and every save would fail).
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, kept);
    qsizetype cut = 0;
    int characters = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (characters == maximumNameCharacters) break;
        if (static_cast<std::size_t>(kept.left(next).toUtf8().size()) > maximumNameBytes) break;
        cut = next;
        ++characters;
    }
    if (cut == 0) return "Untitled";  // one cluster longer than the byte cap
    return kept.left(cut).toUtf8().toStdString();
}

std::string ProjectLibrary::uniqueCandidate(const std::string& name, const std::optional<fs::path>& ignoring) {
    const fs::path library = folder();
    auto free = [&](const std::string& candidate) {
        const fs::path place = library / candidate;
        if (ignoring && samePath(place, *ignoring)) return true;
        return !pathExists(place);
    };
    if (free(name)) return name;
    for (int n = 2;; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (free(candidate)) return candidate;
    }
}

std::string ProjectLibrary::uniqueFolderName(const std::string& base, const std::optional<fs::path>& ignoring) {
    return uniqueCandidate(sanitize(base), ignoring);
}

LibraryLocation ProjectLibrary::newProject(const Uuid& id, const std::string& baseName) {
    const fs::path library = ensureFolder();
    const std::string name = uniqueFolderName(baseName);
    createFolders(library / name);
    return {name, library / name / (id.string() + "." + documentExtension)};
}

std::optional<ProjectSummary> ProjectLibrary::summary(const fs::path& document) {
    auto bytes = readWhole(document);
    if (!bytes) return std::nullopt;
    const Header header = decodeHeader(*bytes).value_or(Header{});
    ProjectSummary summary;
    summary.id = header.id.value_or(Uuid::random());
    if (header.name && !isBlank(*header.name)) {
        summary.name = *header.name;
    } else if (auto project = projectFolder(document)) {
        summary.name = project->filename().string();
    } else {
        summary.name = document.stem().string();
    }
    const auto fileDate = fileModificationDate(document);
    summary.modifiedAt = header.modifiedAt.value_or(fileDate.value_or(Date::distantPast()));
    // Creation dates are not kept by every Linux file system; the
    // modification date stands in.
    summary.createdAt = header.createdAt.value_or(summary.modifiedAt);
    summary.url = document;
    return summary;
}

std::vector<ProjectSummary> ProjectLibrary::list() {
    const fs::path library = ensureFolder();
    std::vector<ProjectSummary> summaries;
    for (const auto& document : libraryDocuments(library))
        if (auto found = summary(document)) summaries.push_back(std::move(*found));
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const ProjectSummary& a, const ProjectSummary& b) { return a.modifiedAt > b.modifiedAt; });
    return summaries;
}

std::optional<ProjectSummary> ProjectLibrary::duplicate(const fs::path& document) {
    auto project = readProject(document);
    if (!project) return std::nullopt;
    std::string base;
    if (!isBlank(project->name))
        base = project->name;
    else if (auto folder = projectFolder(document))
        base = folder->filename().string();
    else
        base = "Untitled";
    // The suffix goes after the cut, so a long name keeps its " copy".
    const std::string name = uniqueCandidate(sanitize(base) + " copy", std::nullopt);
    project->id = Uuid::random();
    project->name = name;
    project->createdAt = project->modifiedAt = Date::now();
    const fs::path library = ensureFolder();
    if (!createFolders(library / name)) return std::nullopt;
    const fs::path copy = library / name / (project->id.string() + "." + documentExtension);
    if (!writeProject(copy, *project)) return std::nullopt;
    return summary(copy);
}

std::optional<fs::path> ProjectLibrary::homeTrash() {
    const auto absolute = [](const char* variable) -> std::optional<fs::path> {
        const char* value = std::getenv(variable);
        if (!value || value[0] != '/') return std::nullopt;
        return fs::path(value);
    };
    if (auto data = absolute("XDG_DATA_HOME")) return *data / "Trash";
    if (auto home = absolute("HOME")) return *home / ".local" / "share" / "Trash";
    return std::nullopt;
}

namespace {

// A trash folder of the freedesktop.org layout: the home trash, or a disk's
// own ".Trash-<uid>" or ".Trash/<uid>".
bool isTrashFolder(const fs::path& folder) {
    std::error_code ec;
    if (const auto home = ProjectLibrary::homeTrash(); home && fs::equivalent(folder, *home, ec)) return true;
    const std::string name = folder.filename().string();
    return name.starts_with(".Trash-") || folder.parent_path().filename() == ".Trash";
}

// Whether `moved` lies in a trash's "files" with its record in "info", so
// the file manager can put it back.
bool reachedTrash(const fs::path& moved) {
    if (!moved.is_absolute() || moved.parent_path().filename() != "files") return false;
    const fs::path trash = moved.parent_path().parent_path();
    return isTrashFolder(trash) && pathExists(moved) &&
           pathExists(trash / "info" / (moved.filename().string() + ".trashinfo"));
}

// Makes the home trash with its two folders, private to the user, when it
// is missing. Nothing when it cannot be made.
std::optional<std::string> ensureHomeTrash(const fs::path& trash) {
    std::error_code ec;
    const bool existed = fs::is_directory(trash, ec);
    fs::create_directories(trash / "files", ec);
    fs::create_directories(trash / "info", ec);
    if (!existed && fs::is_directory(trash, ec))
        fs::permissions(trash, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (fs::is_directory(trash / "files", ec) && fs::is_directory(trash / "info", ec)) return std::nullopt;
    return "the Trash folder " + trash.string() + " could not be made";
}

// QFile::moveToTrash takes the home trash from QStandardPaths, which keeps
// a relative XDG_DATA_HOME or HOME as it is, and files the project in the
// working folder when that trash is missing. It is asked only when its
// home trash is the one made above.
bool qtFilesInto(const fs::path& trash) {
    const fs::path qt =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "Trash";
    std::error_code ec;
    return qt.is_absolute() && fs::equivalent(qt, trash, ec);
}

// Where one item went in the Trash, or why it did not go (it is then where
// it was).
struct TrashMove {
    std::optional<fs::path> moved;
    std::string failure;
};

TrashMove moveToTrash(const fs::path& target) {
    const auto fail = [](std::string reason) { return TrashMove{std::nullopt, std::move(reason)}; };
    if (!pathExists(target)) return fail("No such file or directory");
    const auto home = ProjectLibrary::homeTrash();
    if (!home) return fail("no Trash folder is known (HOME is not an absolute path)");
    if (auto problem = ensureHomeTrash(*home)) return fail(*problem);
    if (!qtFilesInto(*home)) return fail("no Trash folder is known (XDG_DATA_HOME is not an absolute path)");
    QFile file(QString::fromStdString(target.string()));
    if (!file.moveToTrash()) return fail(file.errorString().toStdString());
    const fs::path moved = file.fileName().toStdString();
    if (reachedTrash(moved) && !pathExists(target)) return TrashMove{moved, {}};

    // Moved somewhere that is no trash: put it back, and tidy what the move
    // left beside it (its record, and the two folders if they are empty).
    std::error_code ec;
    if (!pathExists(target) && pathExists(moved)) fs::rename(moved, target, ec);
    if (ec) return fail("it was moved to " + moved.string() + " and could not be put back: " + ec.message());
    const fs::path place = moved.parent_path().parent_path();
    if (!isTrashFolder(place)) {
        fs::remove(place / "info" / (moved.filename().string() + ".trashinfo"), ec);
        fs::remove(place / "files", ec);
        fs::remove(place / "info", ec);
    }
    return fail("it could not be moved into the Trash");
}

// Takes an item the Trash holds back to where it was, with its restore
// record; nothing when it is back, else why not.
std::optional<std::string> takeOutOfTrash(const fs::path& moved, const fs::path& original) {
    // Never over something that has come to lie there meanwhile.
    if (pathExists(original)) return "something else now lies at " + original.string();
    std::error_code ec;
    fs::rename(moved, original, ec);
    if (ec) return ec.message();
    const fs::path trash = moved.parent_path().parent_path();
    fs::remove(trash / "info" / (moved.filename().string() + ".trashinfo"), ec);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ProjectLibrary::trash(const fs::path& document) {
    // The project folder goes whole when all it holds is this project's own.
    // One that holds another project's document (a row of its own) or files
    // the user put there keeps them: only this document goes, with its
    // backups, as a flat document does.
    const auto folder = projectFolder(document);
    const fs::path target = folder && holdsOnlyItsProject(*folder, document) ? *folder : document;
    const auto fail = [&](const std::string& reason) {
        // The one library failure the log reports, in its own form.
        platform::log("[BrimLoft] Move to Trash failed for " + target.string() + " — " + reason);
        return reason;
    };
    // A document that goes without its folder takes its backups along, as a
    // project folder takes them with it: left behind, nothing would list
    // them. All of them go or none does, so a project that stays keeps its
    // backups beside it.
    const std::vector<fs::path> backups = target == document ? backupsOf(document) : std::vector<fs::path>{};
    const TrashMove first = moveToTrash(target);
    if (!first.moved) return fail(first.failure);
    std::vector<std::pair<fs::path, fs::path>> gone{{target, *first.moved}};
    for (const fs::path& backup : backups) {
        const TrashMove move = moveToTrash(backup);
        if (move.moved) {
            gone.emplace_back(backup, *move.moved);
            continue;
        }
        std::string reason =
            "its backup \u201c" + backup.filename().string() + "\u201d could not go with it (" + move.failure + ")";
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
            if (auto stuck = takeOutOfTrash(it->second, it->first))
                reason += "; \u201c" + it->first.filename().string() + "\u201d stays in the Trash, at " +
                          it->second.string() + " (" + *stuck + ")";
        }
        return fail(reason);
    }
    return std::nullopt;
}

void ProjectLibrary::migrateFlatProjects() {
    const fs::path library = ensureFolder();
    for (const auto& entry : entriesOf(library)) {
        if (!hasDocumentExtension(entry.path())) continue;
        if (auto found = summary(entry.path())) moveIntoOwnFolder(entry.path(), found->name);
    }
}

std::optional<LibraryLocation> ProjectLibrary::moveIntoOwnFolder(const fs::path& document, const std::string& name) {
    const fs::path library = ensureFolder();
    const std::string folderName = uniqueFolderName(name);
    const fs::path folder = library / folderName;
    if (!createFolders(folder)) return std::nullopt;
    // The document's backups go with it: left behind nothing would list
    // them, and the project, no longer beside them, could be taken for
    // empty and removed. All of them or none move.
    std::vector<std::pair<fs::path, fs::path>> moves{{document, folder / document.filename()}};
    for (const auto& backup : backupsOf(document)) moves.emplace_back(backup, folder / backup.filename());
    if (!moveAll(moves)) return std::nullopt;
    return LibraryLocation{folderName, moves.front().second};
}

fs::path ProjectLibrary::backupPath(const fs::path& document) {
    const std::string base = document.string() + ".before-relink";
    if (!pathExists(base)) return base;
    for (int n = 2;; ++n) {
        fs::path candidate = base + " " + std::to_string(n);
        if (!pathExists(candidate)) return candidate;
    }
}

bool ProjectLibrary::isUntitledName(const std::string& name) {
    return name == "Untitled" || name.starts_with("Untitled ");
}

namespace {

// Whether the stored document of a project that looks empty may go: only
// when it was read whole and no later version wrote it, since what this
// version could not read may be the user's work. Logs why it stays.
bool mayDiscard(const fs::path& document, const std::optional<models::ProjectReading>& stored) {
    const auto kept = [&](const std::string& why) {
        platform::log("kept " + document.string() + ", an empty-looking untitled project: " + why);
        return false;
    };
    if (!stored) return kept("it cannot be read");
    if (stored->isNewer())
        return kept("a later version wrote it (version " + std::to_string(stored->project.version) + ")");
    if (!stored->readWhole()) return kept("this version could not read all of it");
    return true;
}

fs::file_type typeOf(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type();
}

// Whether a backup of the document lies beside it: the only copy of what a
// save dropped (clips whose media was missing, what this version could not
// read), so the project stays whole, its document too, and is not taken
// from the home screen while its backup is left behind. Logs why it stays.
bool keptForItsBackup(const fs::path& document) {
    const auto backups = backupsOf(document);
    if (backups.empty()) return false;
    platform::log("kept " + document.string() + ", an empty-looking untitled project: its backup " +
                  backups.front().filename().string() + " lies beside it, the only copy of what a save left out");
    return true;
}

// Removes the document and the save leftovers beside it, then the project
// folder when that left it empty. Only regular files are removed, each by
// itself: no link is followed and no folder is emptied. False, with nothing
// touched, when something stands in the document's place or the project
// folder is a link.
bool removeOwnFiles(const fs::path& document) {
    const fs::file_type type = typeOf(document);
    if (type != fs::file_type::not_found && type != fs::file_type::regular) return false;
    const auto folder = ProjectLibrary::projectFolder(document);
    if (folder) {
        const fs::file_type folderType = typeOf(*folder);
        if (folderType == fs::file_type::not_found) return true;  // nothing of it is left
        if (folderType != fs::file_type::directory) return false;
    }
    std::error_code ec;
    // A document that cannot be removed keeps its folder and its files.
    if (type == fs::file_type::regular && !fs::remove(document, ec)) return true;
    // Save leftovers cannot be told apart by document: beside a flat
    // document they may be another project's, and are left to the launch
    // sweep of old ones. A backup of a document is never removed.
    if (folder) {
        for (const auto& entry : entriesOf(*folder)) {
            const std::string name = entry.path().filename().string();
            if (platform::isSaveLeftoverName(name) && typeOf(entry.path()) == fs::file_type::regular)
                fs::remove(entry.path(), ec);
        }
    }
    if (!folder) {
        platform::log("removed the empty untitled project " + document.string());
        return true;
    }
    // Removing a folder removes only an empty one.
    if (fs::remove(*folder, ec)) {
        platform::log("removed the empty untitled project " + folder->string());
    } else if (!entriesOf(*folder).empty()) {
        platform::log("kept the folder " + folder->string() +
                      " of a discarded empty untitled project: it holds files the editor did not make");
    }
    return true;
}

}  // namespace

bool ProjectLibrary::discardProject(const fs::path& document) {
    // A project whose document was never written has nothing stored to read.
    if (typeOf(document) != fs::file_type::not_found && !mayDiscard(document, readStored(document))) return false;
    if (keptForItsBackup(document)) return false;
    return removeOwnFiles(document);
}

void ProjectLibrary::discardEmptyUntitledProjects() {
    const fs::path library = ensureFolder();
    // Each document by itself, as the home screen lists it: an empty one
    // beside another project's goes alone, whichever of them comes first.
    for (const auto& document : libraryDocuments(library)) {
        const auto stored = readStored(document);
        if (!stored) continue;
        const models::ProjectFile& project = stored->project;
        if (!isEmptyProject(project) || !project.mediaPaths.empty() || !isUntitledName(project.name)) continue;
        if (mayDiscard(document, stored) && !keptForItsBackup(document)) removeOwnFiles(document);
    }
}

int ProjectLibrary::removeSaveLeftovers(std::chrono::seconds minimumAge) {
    const auto cutoff = fs::file_time_type::clock::now() - minimumAge;
    // The leftovers directly in `folder` that went.
    auto sweep = [&](const fs::path& folder) {
        int removed = 0;
        for (const auto& entry : entriesOf(folder)) {
            if (!platform::isSaveLeftoverName(entry.path().filename().string())) continue;
            std::error_code ec;
            if (!fs::is_regular_file(fs::symlink_status(entry.path(), ec))) continue;
            const auto changed = fs::last_write_time(entry.path(), ec);
            if (ec || changed > cutoff) continue;
            if (fs::remove(entry.path(), ec)) {
                ++removed;
                platform::log("removed the leftover of an interrupted save: " + entry.path().string());
            }
        }
        return removed;
    };
    const fs::path library = folder();
    int removed = sweep(library);
    for (const auto& entry : entriesOf(library)) {
        std::error_code ec;
        // Project folders only: never a link, never a hidden folder.
        if (!fs::is_directory(fs::symlink_status(entry.path(), ec)) ||
            entry.path().filename().string().starts_with("."))
            continue;
        const int here = sweep(entry.path());
        removed += here;
        // Removing a folder removes only an empty one.
        if (here > 0 && fs::remove(entry.path(), ec))
            platform::log("removed a project folder that held only an interrupted save: " + entry.path().string());
    }
    return removed;
}

std::optional<LibraryLocation> ProjectLibrary::renameFolder(const fs::path& document, const std::string& name) {
    const auto folder = projectFolder(document);
    if (!folder) return moveIntoOwnFolder(document, name);
    const std::string newName = uniqueFolderName(name, *folder);
    if (newName == folder->filename().string()) return LibraryLocation{newName, document};
    // A folder shared with another project is not renamed under it: that
    // project would move unsaid, and under a name that is not its own. This
    // document moves out, with its backups, into a folder of its own.
    if (holdsAnotherDocument(*folder, document)) return moveIntoOwnFolder(document, name);
    const fs::path library = ProjectLibrary::folder();
    std::error_code ec;
    fs::rename(*folder, library / newName, ec);
    if (ec) return std::nullopt;
    return LibraryLocation{newName, library / newName / document.filename()};
}

bool ProjectLibrary::isInLibrary(const fs::path& document) {
    const fs::path library = folder();
    const fs::path parent = standardised(document).parent_path();
    return samePath(parent, library) || samePath(parent.parent_path(), library);
}

std::optional<fs::path> ProjectLibrary::projectFolder(const fs::path& document) {
    const fs::path parent = document.parent_path();
    if (samePath(standardised(parent).parent_path(), folder())) return parent;
    return std::nullopt;
}

bool ProjectLibrary::rewriteStoredName(const fs::path& document, const std::string& name) {
    auto bytes = readWhole(document);
    if (!bytes) return false;
    auto stored = readingOf(*bytes);
    if (!stored) return false;
    // The rewrite keeps only what this version read, in this version's
    // form (its version too): a document it could not read whole, or a
    // later version's, is first kept as it was, unless it already is what
    // this version writes (as after an earlier rename), so that the rewrite
    // changes nothing but the name.
    std::string error;
    if (!isWrittenForm(stored->project, *bytes) &&
        !keepIfReadInPart(document, *bytes, *stored, "its name was rewritten", &error)) {
        platform::log("left the name stored in " + document.string() + " as it was: " + error);
        return false;
    }
    stored->project.name = name;
    return writeProject(document, stored->project);
}

bool ProjectLibrary::keepBeforeReplacing(const fs::path& document, std::string* error) {
    // Only a regular file that reads as a project document can have been
    // read in part; anything else is replaced as the caller asked.
    if (typeOf(document) == fs::file_type::not_found) return true;
    auto bytes = readWhole(document);
    if (!bytes) return true;
    const auto stored = readingOf(*bytes);
    if (!stored) return true;
    return keepIfReadInPart(document, *bytes, *stored, "it was replaced", error);
}

std::optional<Uuid> ProjectLibrary::storedId(const fs::path& document) {
    auto bytes = readWhole(document);
    if (!bytes) return std::nullopt;
    auto header = decodeHeader(*bytes);
    if (!header) return std::nullopt;
    return header->id;
}

// ---- LibraryRenames

namespace {
std::string trimmedAll(const std::string& text) { return QString::fromUtf8(text).trimmed().toUtf8().toStdString(); }

std::optional<LibraryRenames::FolderIdentity> folderIdentity(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return LibraryRenames::FolderIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
}  // namespace

std::optional<LibraryRenames::Moved> LibraryRenames::rename(const fs::path& document, const std::string& name,
                                                            const std::string& previousName) {
    const std::string trimmed = trimmedAll(name);
    if (trimmed.empty() || trimmed == previousName) return std::nullopt;
    // The home screen renames library projects only: a document elsewhere
    // is never moved into the library.
    if (!ProjectLibrary::isInLibrary(document)) return std::nullopt;
    const auto id = ProjectLibrary::storedId(document);
    auto result = ProjectLibrary::renameFolder(document, trimmed);
    if (!result) return std::nullopt;
    ProjectLibrary::rewriteStoredName(result->url, result->name);
    entries_.push_back(Entry{result->url, previousName, id, folderIdentity(result->url.parent_path())});
    return Moved{document, result->url, result->name};
}

LibraryRenames::Undone LibraryRenames::undo() {
    if (entries_.empty()) return {};
    Entry entry = std::move(entries_.back());
    entries_.pop_back();
    Undone undone{true, std::nullopt};
    // Only the project the entry recorded is renamed back: whatever lies at
    // that place now (another project, or nothing) is left alone.
    const auto id = ProjectLibrary::storedId(entry.url);
    const bool sameFolder = !entry.folder || folderIdentity(entry.url.parent_path()) == entry.folder;
    if (!id || (entry.id && *id != *entry.id) || !sameFolder) {
        platform::log("library rename not undone: " + entry.url.string() + " no longer holds the renamed project");
        return undone;
    }
    auto result = ProjectLibrary::renameFolder(entry.url, entry.previousName);
    if (!result) return undone;
    ProjectLibrary::rewriteStoredName(result->url, result->name);
    undone.moved = Moved{entry.url, result->url, result->name};
    return undone;
}

}  // namespace brim::documents
