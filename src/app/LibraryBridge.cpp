#include "app/LibraryBridge.h"

#include "documents/ProjectLibrary.h"
#include "media/MediaLoader.h"
#include "platform/Log.h"
#include "views/panels/media/MediaImport.h"

namespace brim::app {

namespace {

std::optional<std::filesystem::path> pathOf(const models::Url& url) { return url.filePath(); }

}  // namespace

LibraryBridge::LibraryBridge(editor::EditorViewModel& editor, platform::UserInterfacePort* dialogs)
    : editor_(editor), dialogs_(dialogs), libraryVersion_(editor.libraryVersion.subscribe([this](const int&) {
          // A library rename or its undo (Ctrl+Z on the home screen).
          if (libraryChanged) libraryChanged();
      })) {}

std::vector<views::ProjectSummary> LibraryBridge::list() {
    std::vector<views::ProjectSummary> out;
    for (const auto& p : documents::ProjectLibrary::list())
        out.push_back({p.id, models::Url::fromFilePath(p.url), p.name, p.createdAt, p.modifiedAt});
    return out;
}

void LibraryBridge::duplicate(const models::Url& project) {
    if (auto path = pathOf(project)) documents::ProjectLibrary::duplicate(*path);
}

std::optional<std::string> LibraryBridge::trash(const models::Url& project) {
    if (auto path = pathOf(project)) return documents::ProjectLibrary::trash(*path);
    return "It is not a file.";
}

void LibraryBridge::rename(const models::Url& project, const std::string& newName, const std::string& previousName) {
    editor_.renameLibraryProject(project, newName, previousName);
}

template <class F>
void LibraryBridge::guarded(F&& operation) {
    ++depth_;
    struct Leave {
        LibraryBridge* self;
        ~Leave() { --self->depth_; }
    };
    {
        Leave leave{this};
        operation();
    }
    // What arrived meanwhile runs now, one at a time: each may be an open
    // with dialogs of its own, behind which the rest waits again.
    while (depth_ == 0 && !waiting_.empty()) {
        auto work = std::move(waiting_.front());
        waiting_.pop_front();
        work();
    }
}

void LibraryBridge::whenIdle(std::function<void()> work) {
    if (depth_ > 0) {
        waiting_.push_back(std::move(work));
        return;
    }
    work();
}

void LibraryBridge::newProject() {
    guarded([this] { editor_.newProject(); });
}

void LibraryBridge::openProject(const models::Url& project) {
    guarded([this, &project] { editor_.openProject(project); });
}

void LibraryBridge::openProjectPanel() {
    guarded([this] { editor_.openProjectPanel(); });
}

void LibraryBridge::saveProjectAs() {
    guarded([this] { editor_.saveProjectAs(); });
}

// The open panel offers the movie, sound and picture types the loader
// reads; the chosen files are imported as one job in the panel's order.
// Cancelling changes nothing.
void LibraryBridge::importPanel() {
    if (!dialogs_) {
        if (!std::exchange(loggedNoImport_, true)) platform::log("importing media skipped: no file panels in this build");
        return;
    }
    const auto files = dialogs_->chooseFilesToOpen(media::MediaLoader::importPanel());
    if (files.empty()) return;
    views::media_panel::importFiles(editor_, files);
}

void LibraryBridge::migrateFlatProjects() { documents::ProjectLibrary::migrateFlatProjects(); }

void LibraryBridge::discardEmptyUntitledProjects() { documents::ProjectLibrary::discardEmptyUntitledProjects(); }

std::filesystem::path LibraryBridge::libraryFolder() const { return documents::ProjectLibrary::folder(); }

}  // namespace brim::app
