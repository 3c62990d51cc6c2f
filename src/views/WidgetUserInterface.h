#pragma once
// Alerts and file panels as real dialogs over the main window.
#include "platform/UserInterface.h"

class QWidget;

namespace brim::views {

class WidgetUserInterface final : public platform::UserInterfacePort {
public:
    explicit WidgetUserInterface(QWidget* parent) : parent_(parent) {}

    int alert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override;
    std::optional<std::filesystem::path> chooseFileToOpen(const std::string& title,
                                                          const std::vector<std::string>& extensions) override;
    std::optional<std::filesystem::path> chooseFileToSave(const std::string& title,
                                                          const std::string& suggestedName) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;
    bool runWithProgress(const std::string& title, const ProgressWork& work) override;

private:
    QWidget* parent_;
};

}  // namespace brim::views
