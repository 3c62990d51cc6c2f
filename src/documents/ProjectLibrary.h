#pragma once
// The project library: one folder, Documents/BrimLoft, holding one folder
// per project with the project's document inside it
// (<library>/<folder name>/<PROJECT-ID>.brimloft). Older versions kept
// documents directly in the library folder ("flat" projects); they are
// listed too and moved into folders at launch. A folder can come to hold
// more than one document (a copy saved into it, or one put there by hand):
// each is a project of its own, and nothing done to one of them (a move to
// the Trash, a rename) takes another along.
//
// The library keeps no state in memory: it is whatever the folder holds.
// Every operation is synchronous, runs on the main thread and never throws;
// file-system failures make a result empty where the operation cannot go
// on, and are otherwise ignored (a library that cannot be listed is empty).
//
// Folder names come from project names typed by the user, so they are
// always passed through sanitize(): the result is one plain path component
// (no "/", no NUL or control character, never "." or "..", no leading dot)
// that fits the file system's 255-byte name limit even with a numbered
// suffix, so a name can never reach outside the library folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/Date.h"
#include "models/Uuid.h"

namespace brim::documents {

// One library project as the home screen shows it.
struct ProjectSummary {
    models::Uuid id;
    std::filesystem::path url;  // the project document
    std::string name;
    models::Date createdAt;
    models::Date modifiedAt;  // the list's sort key, newest first

    friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

struct LibraryLocation {
    std::string name;           // the folder name used
    std::filesystem::path url;  // the project document inside it
};

class ProjectLibrary {
public:
    static constexpr const char* documentExtension = "brimloft";
    // Grapheme clusters and UTF-8 bytes a sanitised name keeps at most.
    static constexpr int maximumNameCharacters = 120;
    static constexpr std::size_t maximumNameBytes = 200;

    // <Documents>/BrimLoft (the standard Documents folder, else ~/Documents).
    // Computed on each use; not created.
    static std::filesystem::path folder();
    // The library folder after moving an older "Brimloft" folder to it and
    // creating it.
    static std::filesystem::path ensureFolder();

    // A folder-safe name, never empty: white space trimmed, "/" and ":" as
    // "-", control characters removed, dots and spaces trimmed from both
    // ends, "Untitled" when nothing is left, then cut on a grapheme boundary
    // to 120 characters and 200 UTF-8 bytes.
    static std::string sanitize(const std::string& name);
    // sanitize(base), or "<name> 2", "<name> 3", ... when that is taken in
    // the library; the folder `ignoring` never counts as taken.
    static std::string uniqueFolderName(const std::string& base,
                                        const std::optional<std::filesystem::path>& ignoring = std::nullopt);

    // Creates the folder of a new project and gives its document's place
    // (the document is not written).
    static LibraryLocation newProject(const models::Uuid& id, const std::string& baseName);
    // The home screen's view of one document; nothing when it cannot be read.
    static std::optional<ProjectSummary> summary(const std::filesystem::path& document);
    // Every library project, newest first (equal dates keep the listing
    // order, which is by name): each document in the library folder and in
    // its folders, every one of a folder that holds several.
    static std::vector<ProjectSummary> list();
    // A copy in a folder "<name> copy" (numbered when taken), with a new id
    // and both dates now; it refers to the same media files.
    static std::optional<ProjectSummary> duplicate(const std::filesystem::path& document);
    // Moves the project to the Trash: its folder when all the folder holds
    // is the project's own (the document, its backups, backupPath(), and
    // leftovers of interrupted saves); else, and for a flat document, the
    // document, then each of its backups, while another project's document
    // and the user's other files stay where they are.
    // The user's trash folder is made first when it is missing, and a move
    // counts only when the item is then in a trash with its restore record.
    // Without a trash folder nothing is moved; anything else puts it back
    // where it was. A document that goes without its folder goes with all
    // its backups or not at all: when one cannot go, what went is taken back
    // out of the Trash and the reason names that backup. Either way it logs
    // and returns the reason.
    static std::optional<std::string> trash(const std::filesystem::path& document);
    // The user's own trash folder, the one files on the home's disk go to:
    // $XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash, each only when
    // the variable holds an absolute path (a relative one is ignored). None
    // without an absolute home: never a place under the working folder.
    static std::optional<std::filesystem::path> homeTrash();
    // Moves flat documents into folders named after their projects.
    static void migrateFlatProjects();
    // Deletes (for good) library projects stored as "Untitled" or
    // "Untitled <...>" with no content and no media, as discardProject()
    // does, each document by itself (a folder may hold several). A document counts as empty only when it was read whole and no
    // later version wrote it: one that this version could not read all of
    // may hold the user's work. Nor does one with a backup beside it go.
    static void discardEmptyUntitledProjects();
    // Removes for good a project found empty, keeping what the editor did
    // not make: the document goes with the leftovers of interrupted saves
    // beside it (platform::isSaveLeftoverName), then the project folder when
    // nothing else is in it; a folder that still holds other files (another
    // project's document among them) stays with them, and the log names it.
    // Of a flat document only it goes. Touches nothing, and gives false
    // (the log says why), when the document stored there cannot be read
    // whole or a later version wrote it, when a backup of the document
    // ("<file>.before-relink", numbered, backupPath()) lies
    // beside it: the only copy of what a save left out, kept with the whole
    // project so that it does not vanish from the home screen and leave the
    // backup behind; when it is not a regular file (a folder or a link in
    // its place), or when the project folder is a link. A document that is
    // not there has nothing else of it to remove. No symbolic link is
    // followed.
    static bool discardProject(const std::filesystem::path& document);
    // Removes what saves a kill interrupted left: the hidden partial
    // documents (platform::isSaveLeftoverName) last changed more than
    // `minimumAge` ago (a save in progress is younger), in the library folder
    // and in each project folder in it; then each project folder that held
    // nothing else, so its name is free again. Nothing else is ever removed,
    // and no symbolic link is followed. Returns how many files went.
    static int removeSaveLeftovers(std::chrono::seconds minimumAge = std::chrono::seconds(60));
    // Renames the project's folder. A flat document, and one whose folder
    // holds another project's document too, moves instead, with its
    // backups, into a new folder of its own, leaving the other project
    // where it was. Nothing when the move fails.
    static std::optional<LibraryLocation> renameFolder(const std::filesystem::path& document,
                                                       const std::string& name);
    // The document lies in the library folder or in one of its folders.
    static bool isInLibrary(const std::filesystem::path& document);
    // The project folder holding the document; nothing for a flat document
    // or one outside the library.
    static std::optional<std::filesystem::path> projectFolder(const std::filesystem::path& document);

    // Rewrites the name stored in the document, keeping every other field
    // (its modification date too) as this version read it, and writing it
    // as this version does (its version too). A document this version
    // cannot read whole, or that a later version wrote, is first kept as it
    // was at backupPath(). False when it cannot be read or written.
    static bool rewriteStoredName(const std::filesystem::path& document, const std::string& name);
    // Before a file at `document` is replaced by what this version writes:
    // a project document there that this version cannot read whole, or that
    // a later version wrote, is kept as it is at backupPath(). False, with
    // `error` set, when that copy cannot be written; true when nothing
    // needed keeping or it was kept.
    static bool keepBeforeReplacing(const std::filesystem::path& document, std::string* error);
    // The place for a backup of `document`, beside it: "<file>.before-relink",
    // then "<file>.before-relink 2", ... (never a name ending in ".brimloft").
    static std::filesystem::path backupPath(const std::filesystem::path& document);
    // The stored project id of a document; nothing when it cannot be read.
    static std::optional<models::Uuid> storedId(const std::filesystem::path& document);
    // Whether an empty project with this stored name counts as untitled.
    static bool isUntitledName(const std::string& name);

private:
    // Moves the document, with all its backups or none, into a new folder
    // named after `name` (numbered when taken); nothing when it cannot.
    static std::optional<LibraryLocation> moveIntoOwnFolder(const std::filesystem::path& document,
                                                            const std::string& name);
    static std::string uniqueCandidate(const std::string& name, const std::optional<std::filesystem::path>& ignoring);
};

// Undo of library renames made on the home screen. Each entry remembers the
// project's id and its folder, so an undo never renames another project
// that has since come to lie at the recorded place: not even a copy that
// carries the same id (saved as a copy, or copied in by hand), which lies
// in a folder of its own.
class LibraryRenames {
public:
    // A folder as the file system knows it, whatever its name: device and
    // inode.
    struct FolderIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
    };
    struct Entry {
        std::filesystem::path url;  // the document after the rename
        std::string previousName;
        std::optional<models::Uuid> id;
        std::optional<FolderIdentity> folder;  // the document's folder after the rename
    };
    // What a rename or its undo did: the document moved from `from` to `to`,
    // and its stored name is now `name`.
    struct Moved {
        std::filesystem::path from;
        std::filesystem::path to;
        std::string name;
    };

    // Trims `name`; nothing when it is blank, equal to `previousName`, or the
    // folder cannot be moved. Otherwise the project is renamed as
    // ProjectLibrary::renameFolder() does (sanitised and numbered; moved out
    // of a folder it shares with another project), the stored name
    // rewritten and an undo entry recorded.
    std::optional<Moved> rename(const std::filesystem::path& document, const std::string& name,
                                const std::string& previousName);
    // Renames the latest renamed project back. `taken` is true when there
    // was an entry (whether or not the rename back happened).
    struct Undone {
        bool taken = false;
        std::optional<Moved> moved;
    };
    Undone undo();
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace brim::documents
