#pragma once
// Alerts and file panels, as the editor's jobs ask for them. The window
// answers them with real dialogs; headless runs and tests answer them with a
// scripted implementation, so no job ever needs a window.
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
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

    // Long work the user waits for (a search through a large folder): runs
    // `work` on a thread of its own, never the calling one, while the user
    // sees `title`, its progress (0…1) and a Cancel button; returns once the
    // work has ended. False when the user cancelled: the work's stop token
    // was set, and the work should end soon after. This default shows
    // nothing and waits.
    using ProgressWork = std::function<void(std::stop_token, const std::function<void(double)>&)>;
    virtual bool runWithProgress(const std::string& title, const ProgressWork& work);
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
    // Its title is recorded; the work runs on a thread of its own.
    bool runWithProgress(const std::string& title, const ProgressWork& work) override;

    std::vector<std::string> progressTitles;
    bool cancelProgress = false;       // the user presses Cancel at once
    std::thread::id lastWorkThread;    // where the last progress work ran
    std::vector<double> progressSeen;  // every progress it reported

private:
    std::optional<std::filesystem::path> nextPanel(const std::string& title);
};

}  // namespace brim::platform
