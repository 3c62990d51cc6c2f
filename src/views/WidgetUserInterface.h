#pragma once
// Alerts and file panels as real dialogs over the main window. The file
// panels are the desktop's own chooser where the desktop offers one (the
// XDG desktop portal), else the application's own panel (FilePanelDialog);
// either way the panel's types, start folder, suggested name, default
// suffix and the question before replacing a file hold.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/UserInterface.h"
#include "views/files/FilePanelDialog.h"

class QMessageBox;
class QWidget;

namespace brim::views {

namespace files {
class DesktopFileChooser;
}

// Which file panels the window shows.
enum class FileChoosers {
    own,                  // always the application's own panel (tests, headless runs)
    desktopWhereOffered,  // the desktop's chooser when the session offers one
};

class WidgetUserInterface final : public platform::UserInterfacePort {
public:
    explicit WidgetUserInterface(QWidget* parent, FileChoosers choosers = FileChoosers::own);
    // The desktop's chooser to ask instead of the session's (a test's).
    WidgetUserInterface(QWidget* parent, std::unique_ptr<files::DesktopFileChooser> desktop);
    ~WidgetUserInterface() override;

    // The first button is the default one, which Return presses; a button
    // titled "Cancel" also answers Escape.
    int alert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override;
    // The same with the warning sign.
    int warn(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override;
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
    std::optional<std::vector<std::filesystem::path>> askDesktop(const platform::FilePanel& panel,
                                                                 FilePanelDialog::Mode mode,
                                                                 const std::filesystem::path& startIn);
    files::DesktopFileChooser* desktop();
    void prepareDesktop();

    QWidget* parent_;
    FileChoosers choosers_;
    std::unique_ptr<files::DesktopFileChooser> desktop_;
    std::map<std::string, std::filesystem::path> remembered_;
    QObject context_;  // last: gone first, with the deferred work it holds
};

}  // namespace brim::views
