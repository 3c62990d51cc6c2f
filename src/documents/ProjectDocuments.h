#pragma once
// The editor's document service: saving the open project when its content
// changed, discarding an empty untitled one, renaming library folders,
// creating, opening and relinking projects, and loading an opened project's
// media library off the main thread.
//
// Saving never loses what is on disk: every write replaces the whole file
// in one step (the file is the old bytes or the new ones, even when the
// process is killed mid-write), and a project opened with clips left off
// because their media was missing, or with parts this version could not
// read (or written by a later version), is copied, as it was opened, to a
// backup beside it ("<file>.before-relink", numbered when taken) before the
// first save that would drop them. The user is told of such a backup when
// the project opens, by its name.
//
// Main thread only. It keeps the change key of what was last saved or
// loaded and the history of library renames.
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "documents/ProjectLibrary.h"
#include "editor/EditorServices.h"
#include "models/Date.h"
#include "platform/JobRunner.h"
#include "platform/Scheduler.h"
#include "platform/UserInterface.h"

namespace brim::documents {

class ProjectDocuments final : public editor::DocumentService {
public:
    using Clock = std::function<models::Date()>;
    // Writes the document's bytes; false with `error` filled on failure,
    // a sentence naming the document as `shownName` (the project's title).
    using Writer = std::function<bool(const std::filesystem::path&, const std::string& bytes,
                                      const std::string& shownName, std::string* error)>;

    // `ui` answers the relink alert and the file panels; `clock` dates
    // written documents.
    ProjectDocuments(platform::Scheduler& scheduler, platform::UserInterfacePort& ui, Clock clock = models::Date::now);
    ~ProjectDocuments() override;

    // The atomic whole-file write of the platform; tests put a failing one
    // in its place.
    void setWriter(Writer writer) { writer_ = std::move(writer); }
    // Cancels the media probes still running and joins their workers (at
    // quit); no load completes afterwards.
    void drain() { loader_.drain(); }

    editor::SaveOutcome autosave(const editor::OpenProject& project) override;
    void markLoadedBaseline(const editor::OpenProject& project) override;
    void forgetBaseline() override { lastSavedContent_.reset(); }
    bool discardIfEmpty(const editor::OpenProject& project) override;
    std::optional<editor::ProjectMove> reconcileProjectFolder(const editor::OpenProject& project) override;
    std::optional<editor::ProjectMove> renameLibraryProject(const models::Url& document, const std::string& name,
                                                            const std::string& previousName) override;
    editor::LibraryUndo undoLibraryRename() override;
    bool canUndoLibraryRename() const override { return !renames_.entries().empty(); }
    editor::ProjectMove newProject(const models::Uuid& id) override;
    editor::OpenOutcome open(const models::Url& document, const std::optional<models::Url>& locateIn) override;
    std::optional<models::Url> chooseProjectToOpen() override;
    // The open and save panels of projects: ".brimloft" files, opening in
    // the library folder.
    static platform::FilePanel projectPanel(const std::string& title);
    std::optional<std::string> saveCopyAs(const editor::OpenProject& project) override;
    void loadMediaLibrary(const std::vector<models::Url>& files,
                          std::function<void(std::vector<std::shared_ptr<media::MediaItem>>)> done) override;

    // The change key last saved or loaded (the document dated 1970).
    const std::optional<std::string>& lastSavedContent() const { return lastSavedContent_; }
    // The first regular file named `name` in `folder` or below it (hidden
    // entries skipped, names sorted, symbolic links to folders not
    // followed).
    static std::optional<std::filesystem::path> findByName(const std::filesystem::path& folder,
                                                           const std::string& name);
    // The same search for many names in one walk of the folder: for each
    // name, the first regular file of that name in the order above. The
    // walk ends once every name is found, or when `stop` is requested;
    // `progress` gets the share of the names found so far.
    struct NameSearch {
        std::map<std::string, std::filesystem::path> matches;
        std::size_t foldersRead = 0;  // each folder is listed once at most
        bool stopped = false;
    };
    static NameSearch findByNames(const std::filesystem::path& folder, const std::set<std::string>& names,
                                  std::stop_token stop = {}, const std::function<void(double)>& progress = {});
    // "Could not relink N file(s): a, b, c, d, e and M more. Clips using
    // them were skipped.": at most five names, so the alert stays small.
    static std::string relinkFailureMessage(const std::vector<std::string>& names);
    // What the user is told when a project opens that this version could
    // not read whole (`whole` false) or that a later version wrote: that
    // parts of it could not (or may not) be read, and where the document as
    // opened is kept before the first save changes it.
    static std::string partlyReadMessage(bool whole, bool newer, const std::filesystem::path& backup);
    static constexpr std::size_t relinkNamesShown = 5;

private:
    // Writes the pending backup when it is of `path`, before something is
    // written over the document; false, with `error` set, when it cannot be.
    bool keepPendingBackup(const std::filesystem::path& path, const std::string& shownName, std::string& error);
    bool relinkMissing(const std::vector<std::string>& missing, std::map<std::string, models::Url>& urlMap,
                       const std::optional<models::Url>& locateIn, std::optional<std::string>& message);

    platform::Scheduler& scheduler_;
    platform::UserInterfacePort& ui_;
    Clock clock_;
    Writer writer_;
    std::optional<std::string> lastSavedContent_;
    LibraryRenames renames_;
    // The bytes of a document opened with clips left off or with parts
    // this version could not read, kept until its first save has backed
    // them up under the name given when it opened (or the next free one,
    // should that have been taken since).
    struct PendingBackup {
        std::filesystem::path document;
        std::string bytes;
        std::string backupName;
        std::string holding;  // what the backup holds that the save drops, for the log
    };
    std::optional<PendingBackup> pendingBackup_;
    platform::JobRunner loader_;
};

}  // namespace brim::documents
