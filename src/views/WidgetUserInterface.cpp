#include "views/WidgetUserInterface.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <atomic>
#include <thread>

#include "views/Alerts.h"
#include "views/files/DesktopFileChooser.h"

namespace brim::views {

namespace fs = std::filesystem;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

WidgetUserInterface::WidgetUserInterface(QWidget* parent, FileChoosers choosers)
    : parent_(parent), choosers_(choosers) {
    prepareDesktop();
}

WidgetUserInterface::WidgetUserInterface(QWidget* parent, std::unique_ptr<files::DesktopFileChooser> desktop)
    : parent_(parent), choosers_(FileChoosers::desktopWhereOffered), desktop_(std::move(desktop)) {
    prepareDesktop();
}

void WidgetUserInterface::prepareDesktop() {
    if (choosers_ != FileChoosers::desktopWhereOffered) return;
    // The desktop's chooser is asked for its version once the event loop
    // runs, so the first panel finds it known (and a portal that starts
    // slowly has had time to start).
    QTimer::singleShot(0, &context_, [this] {
        if (auto* chooser = desktop()) chooser->prepare();
    });
}

WidgetUserInterface::~WidgetUserInterface() = default;

namespace {

// A modal alert over `parent`; the index of the button chosen.
int ask(QWidget* parent, const std::string& title, const std::string& message,
        const std::vector<std::string>& buttons, AlertGlyph glyph) {
    QMessageBox box(parent);
    box.setObjectName("Alert");
    box.setWindowTitle(q(title));
    box.setText(q(title));
    box.setInformativeText(q(message));
    styleAlert(box, glyph);
    std::vector<QPushButton*> added;
    for (const auto& b : buttons) {
        const bool cancel = b == "Cancel";
        added.push_back(box.addButton(q(b), cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        if (cancel) box.setEscapeButton(added.back());
    }
    if (added.empty()) added.push_back(box.addButton(QMessageBox::Ok));
    box.setDefaultButton(added.front());
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return static_cast<int>(i);
    return 0;
}

}  // namespace

int WidgetUserInterface::alert(const std::string& title, const std::string& message,
                               const std::vector<std::string>& buttons) {
    return ask(parent_, title, message, buttons, AlertGlyph::application);
}

int WidgetUserInterface::warn(const std::string& title, const std::string& message,
                              const std::vector<std::string>& buttons) {
    return ask(parent_, title, message, buttons, AlertGlyph::warning);
}

fs::path WidgetUserInterface::startFolder(const platform::FilePanel& panel) const {
    if (!panel.remembers.empty())
        if (auto it = remembered_.find(panel.remembers); it != remembered_.end())
            if (auto folder = platform::existingFolderFor(it->second); !folder.empty()) return folder;
    return platform::existingFolderFor(panel.folder);
}

files::DesktopFileChooser* WidgetUserInterface::desktop() {
    if (choosers_ != FileChoosers::desktopWhereOffered) return nullptr;
    if (!desktop_) desktop_ = std::make_unique<files::DesktopFileChooser>(QDBusConnection::sessionBus());
    return desktop_.get();
}

std::optional<std::vector<fs::path>> WidgetUserInterface::askDesktop(const platform::FilePanel& panel,
                                                                     FilePanelDialog::Mode mode,
                                                                     const fs::path& startIn) {
    files::DesktopFileChooser* chooser = desktop();
    if (!chooser) return std::nullopt;
    platform::FilePanel asked = panel;
    fs::path folder = startIn;
    for (;;) {
        auto chosen = chooser->choose(files::portalQuestion(asked, mode, folder), parent_);
        if (!chosen || mode != FilePanelDialog::Mode::save || chosen->empty()) return chosen;
        // The chooser asked about the name it returns; the suffix added here
        // may name another file, which is asked about here.
        const fs::path typed = chosen->front();
        const fs::path file = platform::withDefaultSuffix(typed, panel);
        std::error_code ec;
        if (file == typed || !fs::exists(fs::symlink_status(file, ec))) return std::vector<fs::path>{file};
        std::unique_ptr<QMessageBox> question(replaceQuestion(file, q(panel.title), parent_));
        question->exec();
        if (question->clickedButton() == question->findChild<QPushButton*>("Replace"))
            return std::vector<fs::path>{file};
        // Not replaced: the chooser again, where the user was, with the name typed.
        asked.suggestedName = typed.filename().string();
        folder = typed.parent_path();
    }
}

std::vector<fs::path> WidgetUserInterface::run(const platform::FilePanel& panel, FilePanelDialog::Mode mode) {
    // The window that asked (a sheet, or the main window) takes the keyboard
    // back when the panel closes; without a window manager nobody else
    // would give it back, and the sheet's keys would go nowhere.
    QPointer<QWidget> asking = QApplication::activeWindow();
    const auto giveBack = qScopeGuard([&] {
        if (asking && asking->isVisible()) asking->activateWindow();
    });
    const fs::path start = startFolder(panel);
    std::vector<fs::path> chosen;
    if (auto desktopChosen = askDesktop(panel, mode, start)) {
        chosen = std::move(*desktopChosen);
    } else {
        FilePanelDialog dialog(panel, mode, start, parent_);
        if (dialog.exec() != QDialog::Accepted) return {};
        chosen = dialog.chosen();
    }
    if (!chosen.empty() && !panel.remembers.empty()) remembered_[panel.remembers] = chosen.front().parent_path();
    return chosen;
}

std::optional<fs::path> WidgetUserInterface::chooseFileToOpen(const platform::FilePanel& panel) {
    auto chosen = run(panel, FilePanelDialog::Mode::openOne);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

std::vector<fs::path> WidgetUserInterface::chooseFilesToOpen(const platform::FilePanel& panel) {
    return run(panel, FilePanelDialog::Mode::openMany);
}

std::optional<fs::path> WidgetUserInterface::chooseFileToSave(const platform::FilePanel& panel) {
    auto chosen = run(panel, FilePanelDialog::Mode::save);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

std::optional<fs::path> WidgetUserInterface::chooseFolder(const std::string& title) {
    platform::FilePanel panel;
    panel.title = title;
    auto chosen = run(panel, FilePanelDialog::Mode::folder);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

bool WidgetUserInterface::runWithProgress(const std::string& title, const ProgressWork& work) {
    // The work runs on a thread; this thread turns the event loop (so the
    // window stays drawn) and shows a progress dialog with Cancel once the
    // work takes more than a moment.
    std::stop_source stop;
    std::atomic<double> progress{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work(stop.get_token(), [&](double p) { progress = p; });
        done = true;
    });
    QProgressDialog dialog(q(title), QObject::tr("Cancel"), 0, 1000, parent_);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(400);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done) {
            loop.quit();
            return;
        }
        if (dialog.wasCanceled()) stop.request_stop();
        dialog.setValue(static_cast<int>(progress.load() * 1000));
    });
    poll.start(50);
    if (!done) loop.exec();
    worker.join();
    return !stop.stop_requested() && !dialog.wasCanceled();
}

}  // namespace brim::views
