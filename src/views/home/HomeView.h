#pragma once
// The screen shown whenever no project is open: the brand column with New
// Project and Open Other…, and the library's projects, newest first, each
// opened with one click, renamed in place, duplicated, revealed or moved to
// the Trash after a confirmation. It keeps a copy of the listing and two
// markers (the row being renamed, the project awaiting the Trash).
//
// A row is known by its document, never by the id stored in it: a copy
// saved into the library, a document written over another project's or a
// folder copied in by hand carries the id of another project, and an action
// on one row must never reach the other.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "editor/EditorViewModel.h"
#include "views/EditorObserver.h"
#include "views/ShellServices.h"

class QMessageBox;
class QStackedLayout;
class QVBoxLayout;

namespace brim::views {

class ProjectRow;
class HomeActionButton;

class HomeView : public QWidget {
public:
    HomeView(editor::EditorViewModel& editor, LibraryActions& library, QWidget* parent = nullptr);
    ~HomeView() override;

    // Lists the library again and rebuilds the rows.
    void reload();

    const std::vector<ProjectSummary>& projects() const { return projects_; }
    std::vector<ProjectRow*> rows() const;
    bool showsEmptyState() const;
    // The document of the row whose name field is open.
    std::optional<models::Url> renamingProject() const { return renaming_; }
    // The Trash confirmation while one is up.
    QMessageBox* trashConfirmation() const { return confirmation_; }
    HomeActionButton* newProjectButton() const { return newButton_; }
    HomeActionButton* openOtherButton() const { return openButton_; }
    // The project list's widest extent, its 12-point insets included.
    static constexpr int projectListWidth = 760;

private:
    QWidget* makeBrandColumn();
    QWidget* makeProjectsColumn();
    void rebuildRows();
    void askToTrash(const ProjectSummary& project);

    editor::EditorViewModel& editor_;
    LibraryActions& library_;
    std::vector<ProjectSummary> projects_;
    std::optional<models::Url> renaming_;
    std::optional<ProjectSummary> toDelete_;
    QPointer<QMessageBox> confirmation_;
    HomeActionButton* newButton_ = nullptr;
    HomeActionButton* openButton_ = nullptr;
    QStackedLayout* listStack_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* listHolder_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    bool wasOnHome_ = true;
    EditorObserver observer_;
};

}  // namespace brim::views
