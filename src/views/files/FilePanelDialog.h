#pragma once
// The application's own file panel, for desktops that offer no file chooser
// of their own (a bare X server): the sheet chrome, the places of the home
// folder beside the folder's list (whole names, sizes, kinds, dates), the
// path of the folder shown, the panel's file types and, for saving, the
// name. Folders and names are read as bytes, so every file is listed and
// chosen, also one whose name is not valid UTF-8. Nothing is remembered
// between panels here; the window's `remembers` rule is the caller's.
//
// A save panel settles the file name before it accepts: the default suffix
// is added first (`platform::withDefaultSuffix`), then, when that file
// exists, it asks whether to replace it ("Cancel" is the default) and stays
// open unless the answer is "Replace". The file it returns is exactly the
// file it asked about.
#include <QPointer>
#include <filesystem>
#include <vector>

#include "platform/UserInterface.h"
#include "views/files/FileListing.h"
#include "views/kit/Sheet.h"

class QComboBox;
class QFileSystemWatcher;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QPushButton;
class QToolButton;
class QTreeView;

namespace brim::views {

namespace files {
class FileListModel;
}

// The question before a file is replaced, not yet shown: "Cancel" is the
// default and the Escape button, "Replace" (object name "Replace") replaces.
QMessageBox* replaceQuestion(const std::filesystem::path& file, const QString& title, QWidget* parent);

class FilePanelDialog : public kit::Sheet {
public:
    enum class Mode { openOne, openMany, save, folder };
    // `startIn` is where it opens; empty or missing: the home folder.
    FilePanelDialog(const platform::FilePanel& panel, Mode mode, const std::filesystem::path& startIn,
                    QWidget* parent = nullptr);
    ~FilePanelDialog() override;

    // What was chosen, after the panel accepted, in the list's order.
    const std::vector<std::filesystem::path>& chosen() const { return chosen_; }
    // The replace question while it is up.
    QMessageBox* replaceQuestion() const { return question_; }
    // The file a save panel would settle on for what is typed now.
    std::filesystem::path target() const;

    // The folder listed, and going to another one.
    const std::filesystem::path& folder() const { return folder_; }
    void showFolder(const std::filesystem::path& folder);
    // The names listed, in order.
    QStringList listedNames() const;
    // The entry shown in row `row` of the list.
    const files::FileEntry* entryAt(int row) const;

    QTreeView* list() const { return list_; }
    QListWidget* places() const { return places_; }
    QLineEdit* pathField() const { return path_; }
    QLineEdit* nameField() const { return name_; }  // save panels only
    QComboBox* typeMenu() const { return types_; }   // with two types or more
    QPushButton* acceptButton() const { return accept_; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void fitColumns();
    void fitNameColumn();
    void selectionChanged();
    void updateAccept();
    void opened(int row);
    void goUp();
    void goToTypedPath();
    std::vector<int> selectedRows() const;
    std::filesystem::path typedPath() const;
    std::vector<std::string> offeredExtensions() const;
    void askToReplace(const std::filesystem::path& file);
    void markPlace();

    platform::FilePanel panel_;
    Mode mode_;
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> chosen_;
    QPointer<QMessageBox> question_;
    bool showHidden_ = false;
    // The bytes of the name last taken from the list into the name field;
    // used while the field still shows that name unchanged.
    std::filesystem::path pickedName_;
    QString pickedText_;
    int otherColumnsWidth_ = 0;  // size, kind and date together, for this listing

    QListWidget* places_;
    QToolButton* up_;
    QLineEdit* path_;
    QLineEdit* name_ = nullptr;
    QTreeView* list_;
    files::FileListModel* model_;
    QComboBox* types_ = nullptr;
    QPushButton* accept_;
    QFileSystemWatcher* watcher_;
};

}  // namespace brim::views
