#include "views/WidgetUserInterface.h"

#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <thread>

#include "views/Alerts.h"

namespace brim::views {

namespace fs = std::filesystem;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// The platform's bytes of the name, so a name that is not UTF-8 is kept.
fs::path pathOf(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }

// Names a long list of extensions would make too wide for the type menu are
// shown without their patterns.
constexpr std::size_t kPatternsShownUpTo = 3;
}  // namespace

QString nameFilter(const platform::FileType& type) {
    QStringList patterns;
    for (const auto& e : type.extensions) {
        const QString ext = q(e);
        patterns << "*." + ext.toLower();
        if (ext.toUpper() != ext.toLower()) patterns << "*." + ext.toUpper();
    }
    patterns.removeDuplicates();
    return QStringLiteral("%1 (%2)").arg(q(type.name), patterns.join(' '));
}

// ---- FilePanelDialog

FilePanelDialog::FilePanelDialog(const platform::FilePanel& panel, Mode mode, const fs::path& startIn,
                                 QWidget* parent)
    : QFileDialog(parent), panel_(panel), mode_(mode) {
    setObjectName("FilePanel");
    // Qt's own panel, which the application's style themes; the save panel
    // settles the name and asks about replacing itself.
    setOption(QFileDialog::DontUseNativeDialog, true);
    if (!panel.title.empty()) setWindowTitle(q(panel.title));
    switch (mode) {
    case Mode::openOne: setFileMode(QFileDialog::ExistingFile); break;
    case Mode::openMany: setFileMode(QFileDialog::ExistingFiles); break;
    case Mode::save:
        setFileMode(QFileDialog::AnyFile);
        setAcceptMode(QFileDialog::AcceptSave);
        setOption(QFileDialog::DontConfirmOverwrite, true);
        setDefaultSuffix(q(panel.defaultSuffix));
        break;
    }
    QStringList filters;
    bool longList = false;
    for (const auto& type : panel.types) {
        filters << nameFilter(type);
        longList = longList || type.extensions.size() > kPatternsShownUpTo;
    }
    if (!filters.isEmpty()) {
        setOption(QFileDialog::HideNameFilterDetails, longList);
        setNameFilters(filters);
        selectNameFilter(filters.first());
    }
    if (!startIn.empty()) setDirectory(q(startIn.string()));
    if (mode == Mode::save && !panel.suggestedName.empty()) selectFile(q(panel.suggestedName));
}

fs::path FilePanelDialog::target() const {
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return {};
    return platform::withDefaultSuffix(pathOf(files.first()), panel_);
}

void FilePanelDialog::accept() {
    if (mode_ != Mode::save) {
        QFileDialog::accept();
        if (result() == QDialog::Accepted) {
            chosen_.clear();
            for (const QString& f : selectedFiles()) chosen_.push_back(pathOf(f));
        }
        return;
    }
    if (question_) return;
    const QStringList files = selectedFiles();
    if (files.isEmpty() || QFileInfo(files.first()).isDir()) {
        // Nothing typed, or a folder: the panel's own handling (it opens it).
        QFileDialog::accept();
        return;
    }
    const fs::path file = target();
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
        setDirectory(q(file.string()));
        if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->clear();
        return;
    }
    if (fs::exists(fs::symlink_status(file, ec))) {
        askToReplace(file);
        return;
    }
    chosen_ = {file};
    QDialog::accept();
}

void FilePanelDialog::askToReplace(const fs::path& file) {
    const QString name = q(file.filename().string());
    const QString folder = q(file.parent_path().filename().string());
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?").arg(name),
                                QMessageBox::NoButton, this);
    box->setObjectName("ReplaceQuestion");
    styleAlert(*box, AlertGlyph::warning);
    box->setInformativeText(
        QStringLiteral("A file with the same name already exists in \u201C%1\u201D. Replacing it will overwrite its "
                       "current contents.")
            .arg(folder.isEmpty() ? q(file.parent_path().string()) : folder));
    QPushButton* replace = box->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return keeps the old file; replacing takes a deliberate click.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, replace, file] {
        if (box->clickedButton() != replace) return;
        chosen_ = {file};
        QDialog::accept();
    });
    question_ = box;
    box->open();
}

// ---- WidgetUserInterface

int WidgetUserInterface::alert(const std::string& title, const std::string& message,
                               const std::vector<std::string>& buttons) {
    QMessageBox box(parent_);
    box.setObjectName("Alert");
    box.setWindowTitle(q(title));
    box.setText(q(title));
    box.setInformativeText(q(message));
    styleAlert(box);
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

fs::path WidgetUserInterface::startFolder(const platform::FilePanel& panel) const {
    if (!panel.remembers.empty())
        if (auto it = remembered_.find(panel.remembers); it != remembered_.end())
            if (auto folder = platform::existingFolderFor(it->second); !folder.empty()) return folder;
    return platform::existingFolderFor(panel.folder);
}

std::vector<fs::path> WidgetUserInterface::run(const platform::FilePanel& panel, FilePanelDialog::Mode mode) {
    FilePanelDialog dialog(panel, mode, startFolder(panel), parent_);
    if (dialog.exec() != QDialog::Accepted) return {};
    const auto chosen = dialog.chosen();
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
    const QString folder = QFileDialog::getExistingDirectory(
        parent_, q(title), QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty()) return std::nullopt;
    return pathOf(folder);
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
