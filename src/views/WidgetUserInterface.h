#pragma once
// Alerts and file panels as real dialogs over the main window. The panels
// are Qt's own widget dialogs (never the desktop's), so the application's
// style draws them like every other window.
#include <QFileDialog>
#include <QPointer>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

class QMessageBox;
class QWidget;

namespace brim::views {

// The name-filter line of one file type: "MPEG-4 movie (*.mp4 *.MP4)".
// Both letter cases are listed, so "CLIP.MOV" from a phone is offered too.
QString nameFilter(const platform::FileType& type);

// One file panel. A save panel settles the file name before it accepts:
// the default suffix is added first (`platform::withDefaultSuffix`), then,
// when that file exists, it asks whether to replace it ("Cancel" is the
// default) and stays open unless the answer is "Replace". The file it
// returns is exactly the file it asked about.
class FilePanelDialog : public QFileDialog {
public:
    enum class Mode { openOne, openMany, save };
    FilePanelDialog(const platform::FilePanel& panel, Mode mode, const std::filesystem::path& startIn,
                    QWidget* parent = nullptr);

    // What was chosen, after the panel accepted.
    const std::vector<std::filesystem::path>& chosen() const { return chosen_; }
    // The replace question while it is up.
    QMessageBox* replaceQuestion() const { return question_; }
    // The file a save panel would settle on for what is typed now.
    std::filesystem::path target() const;

    void accept() override;

private:
    void askToReplace(const std::filesystem::path& file);

    platform::FilePanel panel_;
    Mode mode_;
    std::vector<std::filesystem::path> chosen_;
    QPointer<QMessageBox> question_;
};

class WidgetUserInterface final : public platform::UserInterfacePort {
public:
    explicit WidgetUserInterface(QWidget* parent) : parent_(parent) {}

    // The first button is the default one, which Return presses; a button
    // titled "Cancel" also answers Escape.
    int alert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override;
    std::optional<std::filesystem::path> chooseFileToOpen(const platform::FilePanel& panel) override;
    std::vector<std::filesystem::path> chooseFilesToOpen(const platform::FilePanel& panel) override;
    std::optional<std::filesystem::path> chooseFileToSave(const platform::FilePanel& panel) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;
    bool runWithProgress(const std::string& title, const ProgressWork& work) override;

    // Where a panel opens: the folder last chosen under its `remembers` key
    // in this run, else its own folder (the nearest existing one).
    std::filesystem::path startFolder(const platform::FilePanel& panel) const;

private:
    std::vector<std::filesystem::path> run(const platform::FilePanel& panel, FilePanelDialog::Mode mode);

    QWidget* parent_;
    std::map<std::string, std::filesystem::path> remembered_;
};

}  // namespace brim::views
