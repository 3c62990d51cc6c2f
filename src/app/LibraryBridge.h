#pragma once
// The home screen's and the menus' view of the project library and the
// editor's document operations: the real library folder and the editor's
// own new, open, rename and save-as.
#include <deque>
#include <functional>

#include "editor/EditorViewModel.h"
#include "platform/UserInterface.h"
#include "views/ShellServices.h"

namespace brim::app {

class LibraryBridge final : public views::LibraryActions {
public:
    // `dialogs`: the window's file panels, for the import panel (none: the
    // import is skipped and logged).
    explicit LibraryBridge(editor::EditorViewModel& editor, platform::UserInterfacePort* dialogs = nullptr);

    std::vector<views::ProjectSummary> list() override;
    void duplicate(const models::Url& project) override;
    std::optional<std::string> trash(const models::Url& project) override;
    void rename(const models::Url& project, const std::string& newName, const std::string& previousName) override;
    void newProject() override;
    void openProject(const models::Url& project) override;
    void openProjectPanel() override;
    void saveProjectAs() override;
    void importPanel() override;
    void migrateFlatProjects() override;
    void discardEmptyUntitledProjects() override;
    std::filesystem::path libraryFolder() const override;

    // True while an open, a new project or a save-as runs (their dialogs
    // run event loops of their own, in which other requests can arrive).
    bool busy() const { return depth_ > 0; }
    // Runs `work` now when not busy, else once the operation in progress has
    // finished; queued work runs in the order it came.
    void whenIdle(std::function<void()> work);

private:
    editor::EditorViewModel& editor_;
    platform::UserInterfacePort* dialogs_;
    editor::Subscription libraryVersion_;
    bool loggedNoImport_ = false;

    template <class F>
    void guarded(F&& operation);

    int depth_ = 0;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace brim::app
