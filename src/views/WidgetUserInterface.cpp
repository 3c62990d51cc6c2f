#include "views/WidgetUserInterface.h"

#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <thread>

namespace brim::views {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

std::optional<std::filesystem::path> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    // The platform's bytes of the name, so a name that is not UTF-8 is kept.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}
}  // namespace

int WidgetUserInterface::alert(const std::string& title, const std::string& message,
                               const std::vector<std::string>& buttons) {
    QMessageBox box(parent_);
    box.setWindowTitle(q(title));
    box.setText(q(title));
    box.setInformativeText(q(message));
    std::vector<QPushButton*> added;
    for (const auto& b : buttons) added.push_back(box.addButton(q(b), QMessageBox::AcceptRole));
    if (added.empty()) box.addButton(QMessageBox::Ok);
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return static_cast<int>(i);
    return 0;
}

std::optional<std::filesystem::path> WidgetUserInterface::chooseFileToOpen(const std::string& title,
                                                                           const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const auto& e : extensions) patterns << "*." + q(e);
    const QString filter = patterns.isEmpty() ? QString() : QObject::tr("Files (%1)").arg(patterns.join(' '));
    return chosen(QFileDialog::getOpenFileName(parent_, q(title), QString(), filter));
}

std::optional<std::filesystem::path> WidgetUserInterface::chooseFileToSave(const std::string& title,
                                                                           const std::string& suggestedName) {
    return chosen(QFileDialog::getSaveFileName(parent_, q(title), q(suggestedName)));
}

std::optional<std::filesystem::path> WidgetUserInterface::chooseFolder(const std::string& title) {
    return chosen(QFileDialog::getExistingDirectory(parent_, q(title)));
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
