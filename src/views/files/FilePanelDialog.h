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
//
// Folders are read on a worker, never on the window's thread, and the rows
// go into the list up to a thousand at a time between events, so a folder of
// tens of thousands of files neither freezes the window when it opens nor
// when it changes: a change is read again on the worker and only the rows
// that differ are inserted, removed or updated, the selection and the rows
// in view staying where they were.
#include <QHash>
#include <QPointer>
#include <QString>
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/JobRunner.h"
#include "platform/UserInterface.h"
#include "views/files/FileListing.h"
#include "views/kit/Sheet.h"

class QComboBox;
class QLabel;
class QFileSystemWatcher;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QPushButton;
class QTimer;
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
    // Whether the folder is still being read, or its rows still going in.
    bool isListing() const;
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
    // One reading of the folder: the listing it found, and the steps from
    // the one before, taken a batch at a time.
    struct Listing {
        std::shared_ptr<const std::vector<files::FileEntry>> after;
        std::vector<files::ListingEdit> edits;
        std::size_t next = 0;
    };
    void read();
    void applySome();
    void measureRows(std::size_t first, std::size_t count);
    void resetColumns();
    void fitNameColumn();
    void whenListed(std::function<void()> then);
    void releaseOnWorker(std::shared_ptr<const void> listing);
    bool pick(const std::filesystem::path& path);  // false when it is not listed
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
    int otherColumnsWidth_ = 0;  // size, kind and date together, for this folder
    std::array<int, 3> detailWidths_{};
    QHash<QString, int> textWidths_;

    // The newest listing read; the list is on its way to it.
    std::shared_ptr<const std::vector<files::FileEntry>> listed_ =
        std::make_shared<const std::vector<files::FileEntry>>();
    std::deque<Listing> pending_;
    platform::JobHandle reading_;
    bool readingNow_ = false;
    bool readAgain_ = false;
    bool applyQueued_ = false;
    unsigned generation_ = 0;  // the folder shown; a reading of another one is dropped
    std::function<void()> whenListed_;

    QListWidget* places_;
    QToolButton* up_;
    QLineEdit* path_;
    QLineEdit* name_ = nullptr;
    QTreeView* list_;
    files::FileListModel* model_;
    QComboBox* types_ = nullptr;
    QPushButton* accept_;
    QFileSystemWatcher* watcher_;
    QTimer* changed_;  // gathers a burst of changes into one reading
    QTimer* noteDelay_;
    QLabel* readingNote_ = nullptr;
    platform::JobRunner runner_;  // last: drained first, while the panel still lives
};

}  // namespace brim::views
