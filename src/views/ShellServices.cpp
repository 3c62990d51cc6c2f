/*
 * Supplies the LibraryActions used when the application has installed none. It lists nothing,
 * refuses every trash with a reason, names Documents/BrimLoft as its folder, and otherwise only
 * logs that an action was skipped. missingLibrary returns one function-local static, so its
 * log-once set lasts the whole run.
 */
#include "views/ShellServices.h"

#include <set>

#include "platform/Folders.h"
#include "platform/Log.h"

namespace brim::views {

namespace {

class MissingLibrary final : public LibraryActions {
public:
    std::vector<ProjectSummary> list() override { return {}; }
    void duplicate(const models::Url&) override { skipped("duplicating a project"); }
    std::optional<std::string> trash(const models::Url&) override {
        skipped("moving a project to the Trash");
        return "Not available in this build.";
    }
    void rename(const models::Url&, const std::string&, const std::string&) override { skipped("renaming a project"); }
    void newProject() override { skipped("creating a project"); }
    void openProject(const models::Url&) override { skipped("opening a project"); }
    void openProjectPanel() override { skipped("opening a project"); }
    void saveProjectAs() override { skipped("saving a copy of the project"); }
    void importPanel() override { skipped("importing media"); }
    void migrateFlatProjects() override {}
    void discardEmptyUntitledProjects() override {}
    std::filesystem::path libraryFolder() const override { return platform::standardFolders().documents / "BrimLoft"; }

private:
    void skipped(const std::string& what) {
        // insert().second is true only for a description not seen before, so each description logs
        // once; openProject and openProjectPanel pass the same text and so share one log line.
        if (logged_.insert(what).second) platform::log(what + " skipped: not available in this build");
    }
    std::set<std::string> logged_;
};

}  // namespace

LibraryActions& missingLibrary() {
    static MissingLibrary library;
    return library;
}

}  // namespace brim::views
