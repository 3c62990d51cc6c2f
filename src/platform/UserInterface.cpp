/*
 * These are helpers that decide which files a panel offers, what suffix a saved name gets and
 * which folder to start a panel in. They also run progress work on a separate thread, joined
 * before returning. ScriptedUserInterface answers each request from its own queue of scripted
 * answers and records every question, panel and progress value for tests to inspect.
 */
#include "platform/UserInterface.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

namespace brim::platform {

namespace {
std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

bool offers(const FilePanel& panel, const std::filesystem::path& file) {
    if (panel.types.empty()) return true;
    std::string ext = file.extension().string();
    // A name with no extension, or ending in a bare dot, has an extension shorter than two
    // characters and is refused.
    if (ext.size() < 2) return false;
    ext = lowerCase(ext.substr(1));
    for (const auto& type : panel.types)
        for (const auto& offered : type.extensions)
            if (lowerCase(offered) == ext) return true;
    return false;
}

std::filesystem::path withDefaultSuffix(const std::filesystem::path& typed, const FilePanel& panel) {
    if (panel.defaultSuffix.empty() || typed.empty() || !typed.has_filename()) return typed;
    const std::string ext = typed.extension().string();
    // Unlike offers(), these comparisons are exact, so the case of an extension matters here.
    if (ext.size() > 1 && ext.substr(1) == panel.defaultSuffix) return typed;
    if (ext.size() > 1)
        for (const auto& type : panel.types)
            for (const auto& offered : type.extensions)
                if (ext.substr(1) == offered) return typed;
    std::string name = typed.string();
    // With suffix "txt", "notes" becomes "notes.txt" and "notes." becomes "notes.txt", with no
    // second dot.
    if (name.back() != '.') name += '.';
    return name + panel.defaultSuffix;
}

std::filesystem::path existingFolderFor(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    for (std::filesystem::path p = folder;; p = p.parent_path()) {
        if (std::filesystem::is_directory(p, ec)) return p;
        // This stops at the root, whose parent is itself. A relative path climbs to the empty
        // path, which is not a folder, so a missing relative folder gives an empty result rather
        // than the current folder.
        if (!p.has_relative_path() || p.parent_path() == p) return {};
    }
}

bool UserInterfacePort::runWithProgress(const std::string&, const ProgressWork& work) {
    // No one can cancel here: the work runs to its end on its own thread. (A
    // std::jthread would ask it to stop as soon as it is joined.)
    std::stop_source never;
    // The caller blocks until the work ends, progress reports are dropped, and the result is
    // always true.
    std::thread worker([&work, token = never.get_token()] { work(token, [](double) {}); });
    worker.join();
    return true;
}

bool ScriptedUserInterface::runWithProgress(const std::string& title, const ProgressWork& work) {
    progressTitles.push_back(title);
    std::stop_source stop;
    // The stop is requested before the work starts, so the work sees a stopped token from its
    // first check. The result is then false.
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
    // With no scripted answer left, the first button, 0, is returned.
    if (alertAnswers.empty()) return 0;
    int answer = alertAnswers.front();
    alertAnswers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedUserInterface::nextPanel(const std::string& title) {
    questions.push_back("panel: " + title);
    // Running out of answers reads as the panel being cancelled.
    if (panelAnswers.empty()) return std::nullopt;
    auto answer = panelAnswers.front();
    panelAnswers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedUserInterface::chooseFileToOpen(const FilePanel& panel) {
    panels.push_back(panel);
    return nextPanel(panel.title);
}

std::vector<std::filesystem::path> ScriptedUserInterface::chooseFilesToOpen(const FilePanel& panel) {
    panels.push_back(panel);
    questions.push_back("panel: " + panel.title);
    // Multi-file answers come from a separate queue, filesAnswers, and an empty queue gives an
    // empty list.
    if (filesAnswers.empty()) return {};
    auto answer = std::move(filesAnswers.front());
    filesAnswers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedUserInterface::chooseFileToSave(const FilePanel& panel) {
    panels.push_back(panel);
    auto answer = nextPanel(panel.title);
    // The default suffix is added as a save panel would, and only to non-empty answers.
    if (answer && !answer->empty()) answer = withDefaultSuffix(*answer, panel);
    return answer;
}

std::optional<std::filesystem::path> ScriptedUserInterface::chooseFolder(const std::string& title) {
    return nextPanel(title);
}

}  // namespace brim::platform
