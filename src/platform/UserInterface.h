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

// One entry of a file panel's type list: what the user reads ("MPEG-4
// movie") and the extensions it offers, without the dot, in lower case.
// Letter case never matters when a file is matched ("CLIP.MOV" is a "mov").
struct FileType {
    std::string name;
    std::vector<std::string> extensions;
};

// What a file panel lists and where it opens.
struct FilePanel {
    std::string title;
    // Offered types, the first one chosen; empty lists every file.
    std::vector<FileType> types;
    // Where the panel opens. A folder that does not exist opens its nearest
    // existing parent; empty leaves the choice to the panel.
    std::filesystem::path folder;
    // Save panels: the name filled in, and the extension (no dot) added to a
    // name whose extension is none of `types`. The panel adds it before it
    // checks for a file to replace, so the file it asks about is the file it
    // returns (see `withDefaultSuffix`).
    std::string suggestedName;
    std::string defaultSuffix;
    // When set, the panel opens where the last file chosen under this key
    // was (for the rest of the run) instead of `folder`.
    std::string remembers;
};

// Whether `file`'s extension, in any letter case, is one of the panel's.
// A panel without types offers every file.
bool offers(const FilePanel& panel, const std::filesystem::path& file);

// The file a save panel settles on for the path typed: unchanged when its
// extension is exactly one the panel lists (or there is no default suffix),
// else with "." and the default suffix added ("film" and "film.v2" become
// "film.mp4" and "film.v2.mp4"; "film." becomes "film.mp4"). Letter case
// counts here, so the result always ends in an extension a caller checking
// either way accepts as it is: nothing is appended after the panel asked.
std::filesystem::path withDefaultSuffix(const std::filesystem::path& typed, const FilePanel& panel);

// The folder a panel should open: `folder` itself when it exists, else its
// nearest existing parent; empty when there is none.
std::filesystem::path existingFolderFor(const std::filesystem::path& folder);

class UserInterfacePort {
public:
    virtual ~UserInterfacePort() = default;
    // Shows a message with the given buttons and returns the index of the
    // one chosen (0 when there are none).
    virtual int alert(const std::string& title, const std::string& message,
                      const std::vector<std::string>& buttons) = 0;
    // The same for a question whose answer can lose the user's work (the
    // window marks it with a warning sign). The first button is the default.
    virtual int warn(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) {
        return alert(title, message, buttons);
    }
    // File and folder panels; nullopt (or no files) when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFileToOpen(const FilePanel& panel) = 0;
    // Several files at once, in the order the panel gives them.
    virtual std::vector<std::filesystem::path> chooseFilesToOpen(const FilePanel& panel) = 0;
    // Asks before replacing an existing file; the path returned already
    // carries the default suffix.
    virtual std::optional<std::filesystem::path> chooseFileToSave(const FilePanel& panel) = 0;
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
// alert answers 0 and an unscripted panel is cancelled. A scripted save
// answer gets the panel's default suffix, as a real panel's would.
class ScriptedUserInterface final : public UserInterfacePort {
public:
    std::deque<int> alertAnswers;
    std::deque<std::optional<std::filesystem::path>> panelAnswers;   // one-file and folder panels
    std::deque<std::vector<std::filesystem::path>> filesAnswers;     // several-file panels
    std::vector<std::string> questions;  // "alert: <title>: <message>" or "panel: <title>"
    std::vector<FilePanel> panels;       // every file panel asked for, in order

    int alert(const std::string& title, const std::string& message,
              const std::vector<std::string>& buttons) override;
    std::optional<std::filesystem::path> chooseFileToOpen(const FilePanel& panel) override;
    std::vector<std::filesystem::path> chooseFilesToOpen(const FilePanel& panel) override;
    std::optional<std::filesystem::path> chooseFileToSave(const FilePanel& panel) override;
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
