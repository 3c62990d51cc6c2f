#pragma once
// The home screen's and the menus' view of the project library and the
// editor's document operations: the real library folder and the editor's
// own new, open, rename and save-as.
#include "editor/EditorViewModel.h"
#include "views/ShellServices.h"

namespace brim::app {

class LibraryBridge final : public views::LibraryActions {
public:
    explicit LibraryBridge(editor::EditorViewModel& editor);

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

private:
    editor::EditorViewModel& editor_;
    editor::Subscription libraryVersion_;
    bool loggedNoImport_ = false;
};

}  // namespace brim::app
