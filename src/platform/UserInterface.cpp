#include "platform/UserInterface.h"

#include <mutex>

namespace brim::platform {

bool UserInterfacePort::runWithProgress(const std::string&, const ProgressWork& work) {
    std::jthread worker([&work](std::stop_token stop) { work(stop, [](double) {}); });
    return true;
}

bool ScriptedUserInterface::runWithProgress(const std::string& title, const ProgressWork& work) {
    progressTitles.push_back(title);
    std::stop_source stop;
    if (cancelProgress) stop.request_stop();
    std::mutex seen;
    std::thread worker([&] {
        lastWorkThread = std::this_thread::get_id();
        work(stop.get_token(), [&](double p) {
            std::lock_guard lock(seen);
            progressSeen.push_back(p);
        });
    });
    worker.join();
    return !cancelProgress;
}

int ScriptedUserInterface::alert(const std::string& title, const std::string& message,
                                 const std::vector<std::string>&) {
    questions.push_back("alert: " + title + ": " + message);
    if (alertAnswers.empty()) return 0;
    int answer = alertAnswers.front();
    alertAnswers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedUserInterface::nextPanel(const std::string& title) {
    questions.push_back("panel: " + title);
    if (panelAnswers.empty()) return std::nullopt;
    auto answer = panelAnswers.front();
    panelAnswers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedUserInterface::chooseFileToOpen(
    const std::string& title, const std::vector<std::string>&) {
    return nextPanel(title);
}
std::optional<std::filesystem::path> ScriptedUserInterface::chooseFileToSave(
    const std::string& title, const std::string&) {
    return nextPanel(title);
}
std::optional<std::filesystem::path> ScriptedUserInterface::chooseFolder(const std::string& title) {
    return nextPanel(title);
}

}  // namespace brim::platform
