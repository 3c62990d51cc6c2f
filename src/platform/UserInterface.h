#pragma once
// Alerts and file panels, as the editor's jobs ask for them. The window
// answers them with real dialogs; headless runs and tests answer them with a
// scripted implementation, so no job ever needs a window.
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brim::platform {

struct AlertButton {
    std::string title;
};

class UserInterfacePort {
public:
    virtual ~UserInterfacePort() = default;
    // Shows a message with the given buttons and returns the index of the
    // one chosen (0 when there are none).
    virtual int alert(const std::string& title, const std::string& message,
                      const std::vector<std::string>& buttons) = 0;
    // File and folder panels; nullopt when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFileToOpen(
        const std::string& title, const std::vector<std::string>& extensions) = 0;
    virtual std::optional<std::filesystem::path> chooseFileToSave(
        const std::string& title, const std::string& suggestedName) = 0;
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& title) = 0;
};

// Answers from a script, in order; records every question. An unscripted
// alert answers 0 and an unscripted panel is cancelled.
class ScriptedUserInterface final : public UserInterfacePort {
public:
    std::deque<int> alertAnswers;
    std::deque<std::optional<std::filesystem::path>> panelAnswers;
    std::vector<std::string> questions;  // "alert: <title>: <message>" or "panel: <title>"

    int alert(const std::string& title, const std::string& message,
              const std::vector<std::string>& buttons) override;
    std::optional<std::filesystem::path> chooseFileToOpen(
        const std::string& title, const std::vector<std::string>& extensions) override;
    std::optional<std::filesystem::path> chooseFileToSave(
        const std::string& title, const std::string& suggestedName) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;

private:
    std::optional<std::filesystem::path> nextPanel(const std::string& title);
};

}  // namespace brim::platform
