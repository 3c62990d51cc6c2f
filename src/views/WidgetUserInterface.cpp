#include "views/WidgetUserInterface.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace brim::views {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

std::optional<std::filesystem::path> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return std::filesystem::path(path.toStdString());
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

}  // namespace brim::views
