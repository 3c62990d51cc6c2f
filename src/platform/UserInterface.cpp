#include "platform/UserInterface.h"

namespace brim::platform {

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
