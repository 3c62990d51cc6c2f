#pragma once
// What the window's views need from the subsystems beside the editor object:
// the project library and documents, and the caption generation job. The
// application installs the real ones; a service that is not installed is
// never pretended: its actions log once that they were skipped and change
// nothing, and the library lists no projects.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/Url.h"
#include "views/home/ProjectSummary.h"

namespace brim::views {

class LibraryActions {
public:
    virtual ~LibraryActions() = default;
    // The library's projects, newest first.
    virtual std::vector<ProjectSummary> list() = 0;
    virtual void duplicate(const models::Url& project) = 0;
    // Nothing when the project went to the Trash, else why it did not (it is
    // then where it was).
    virtual std::optional<std::string> trash(const models::Url& project) = 0;
    // Renames a library project (undoable on the home screen).
    virtual void rename(const models::Url& project, const std::string& newName, const std::string& previousName) = 0;
    virtual void newProject() = 0;
    virtual void openProject(const models::Url& project) = 0;
    virtual void openProjectPanel() = 0;
    virtual void saveProjectAs() = 0;
    virtual void importPanel() = 0;
    // Start-up housekeeping, best effort.
    virtual void migrateFlatProjects() = 0;
    virtual void discardEmptyUntitledProjects() = 0;
    // Documents/BrimLoft.
    virtual std::filesystem::path libraryFolder() const = 0;
    // Called by the library when its listing changed other than through the
    // home screen's own actions (a rename undone with Ctrl+Z).
    std::function<void()> libraryChanged;
};

class CaptionJob {
public:
    virtual ~CaptionJob() = default;
    virtual bool isTranscribing() const = 0;
    virtual std::string transcriptionStatus() const = 0;
    virtual void generateCaptions() = 0;
    // Called when the two values above change.
    std::function<void()> changed;
};

// A sheet over the window: shows itself over `parent` and calls `dismissed`
// once when it closes.
using SheetPresenter = std::function<void(QWidget* parent, std::function<void()> dismissed)>;
// A pane of the editor layout, made afresh each time the editor is shown.
using PaneFactory = std::function<QWidget*(QWidget* parent)>;

// fullscreenPreview: laid over the whole window while the editor shows and
// isPreviewFullscreen is true; nothing is shown for it without a factory.
enum class Pane { mediaLibrary, preview, timeline, inspector, captions, text, fullscreenPreview };
enum class Sheet { exportVideo, filterLibrary, thumbnail };

// The library used when none is installed: lists nothing, does nothing, and
// says so once per action.
LibraryActions& missingLibrary();

}  // namespace brim::views
