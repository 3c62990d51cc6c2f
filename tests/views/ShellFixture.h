/*
 * Shell widget tests derive from ShellTest, which builds the editor view model on a virtual
 * scheduler and in-memory settings, and they hand its FakeLibrary to the views they build.
 * FakeLibrary serves list from the projects vector a test fills and counts each call. It records
 * each action as one line in calls, so a test checks what the views requested rather than any
 * effect on disk. Only trash changes projects, removing the row with the matching URL unless a
 * failure has been set. settle pumps the Qt event loop before a test reads widget geometry or
 * pixels.
 */
#pragma once
// What the shell's widget tests share: a library in memory, a summary
// maker, and an editor on a virtual clock.
#include <QApplication>
#include <gtest/gtest.h>

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "views/ShellServices.h"

namespace brim::views::shelltest {

// Three rounds, so events posted while earlier ones are handled, such as a layout after a resize,
// also run.
inline void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A library in memory that records what the views asked of it.
class FakeLibrary final : public LibraryActions {
public:
    std::vector<ProjectSummary> projects;
    std::vector<std::string> calls;
    int lists = 0;

    std::vector<ProjectSummary> list() override {
        ++lists;
        return projects;
    }
    void duplicate(const models::Url& u) override { calls.push_back("duplicate " + u.absoluteString()); }
    std::optional<std::string> trashFailure;  // the next trash fails with this
    std::optional<std::string> trash(const models::Url& u) override {
        calls.push_back("trash " + u.absoluteString());
        // std::exchange clears the set failure, so only one trash fails; the call is still
        // recorded and the row stays listed.
        if (auto failure = std::exchange(trashFailure, std::nullopt)) return failure;
        std::erase_if(projects, [&](const ProjectSummary& p) { return p.url == u; });
        return std::nullopt;
    }
    void rename(const models::Url& u, const std::string& to, const std::string& from) override {
        calls.push_back("rename " + u.absoluteString() + " " + from + " -> " + to);
    }
    void newProject() override { calls.push_back("new"); }
    void openProject(const models::Url& u) override { calls.push_back("open " + u.absoluteString()); }
    void openProjectPanel() override { calls.push_back("panel"); }
    void saveProjectAs() override {}
    void importPanel() override {}
    void migrateFlatProjects() override {}
    void discardEmptyUntitledProjects() override {}
    std::filesystem::path libraryFolder() const override { return "/library"; }
};

inline ProjectSummary project(const std::string& name) {
    const double now = models::Date::now().secondsSinceReferenceDate;
    return {models::Uuid::random(), models::Url::fromFilePath("/library/" + name + "/" + name + ".brimloft"), name,
            models::Date{now - 86400}, models::Date{now - 60}};
}

class ShellTest : public ::testing::Test {
protected:
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    FakeLibrary library;

    void openEditor() {
        editor.currentProjectURL.set(models::Url::fromFilePath("/library/P/P.brimloft"));
        editor.onHome.set(false);
    }
};

}  // namespace brim::views::shelltest
