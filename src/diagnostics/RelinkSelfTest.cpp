/*
 * Runs the relink check as a chain of steps on the scheduler, held together by one shared `Run`.
 * The order is begin, first project, first open, second open, partial relink, partial open,
 * summary, finish. Each open polls until the project has loaded before the next step runs. A write
 * that fails skips ahead: a failed first project or a path that was not written back goes to the
 * partial relink, and a failed two-file project goes straight to the summary. `Questions` counts
 * every prompt the open makes, and `questionsBefore_` marks where each open started.
 */
#include "diagnostics/RelinkSelfTest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "diagnostics/WaveformSelfTest.h"
#include "documents/ProjectDocuments.h"
#include "editor/EditorViewModel.h"
#include "media/MediaItem.h"
#include "models/ProjectFile.h"
#include "platform/Folders.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

namespace brim::diagnostics::RelinkSelfTest {

namespace fs = std::filesystem;
using editor::EditorViewModel;
using models::Url;

// Cuts the 8 characters of "/private", so "/private/tmp/x" becomes "/tmp/x". A path that is just
// "/private" is kept.
std::string normalised(const std::string& path) {
    if (path.starts_with("/private/")) return path.substr(8);
    return path;
}

namespace {

// Polls every 0.05 s up to 200 times (polls 0 through 199), which is about 10 s. Then there is a
// 0.2 s settle wait whether the project is ready or not.
constexpr double pollInterval = 0.05;
constexpr int pollLimit = 199;
constexpr double settleTail = 0.2;

// Sorted, so comparisons ignore clip order. Clips without a file path are left out, and a file
// that cannot be read or decoded gives an empty list.
std::vector<std::string> clipPaths(const fs::path& document) {
    std::vector<std::string> paths;
    try {
        std::ifstream in(document, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto project = models::ProjectStore::decode(bytes);
        for (const auto& row : std::as_const(project.tracks))
            for (const auto& clip : std::as_const(row.clips))
                if (auto path = clip.sourceURL.filePath()) paths.push_back(path->string());
    } catch (const std::exception&) {
        return {};
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What the open may ask the user: whether to look for missing media, then
// where. Every question is counted; the first is answered "Skip".
class Questions final : public platform::UserInterfacePort {
public:
    int asked = 0;

    int alert(const std::string&, const std::string&, const std::vector<std::string>&) override {
        ++asked;
        return 1;  // "Skip"
    }
    std::optional<fs::path> chooseFileToOpen(const platform::FilePanel&) override {
        ++asked;
        return std::nullopt;
    }
    std::vector<fs::path> chooseFilesToOpen(const platform::FilePanel&) override {
        ++asked;
        return {};
    }
    std::optional<fs::path> chooseFileToSave(const platform::FilePanel&) override {
        ++asked;
        return std::nullopt;
    }
    std::optional<fs::path> chooseFolder(const std::string&) override {
        ++asked;
        return std::nullopt;
    }
};

// One run: its work folder, the document service it installs in the editor,
// and the steps chained on the scheduler (each open waits for the project to
// load).
class Run : public std::enable_shared_from_this<Run> {
public:
    // `questions_` is declared before `documents_`, so it exists when the service is made over it.
    Run(EditorViewModel& editor, platform::Scheduler& scheduler, std::ostream& out, std::function<void(bool)> done,
        const DocumentsMaker& makeDocuments)
        : scheduler_(scheduler),
          out_(out),
          done_(std::move(done)),
          documents_(makeDocuments ? makeDocuments(scheduler, questions_)
                                   : std::make_unique<documents::ProjectDocuments>(scheduler, questions_)),
          editor_(editor) {
        editor_.installDocumentService(documents_.get());
    }

    void begin() {
        std::error_code ec;
        const auto fixture = WaveformSelfTest::makeDelayedAudioFixture(out_);
        if (!fixture) {
            out_ << "[relinktest] could not write the fixture" << std::endl;
            finish(false);
            return;
        }
        fixture_ = *fixture;
        // A random id in the folder name keeps separate runs from sharing files.
        root_ = platform::temporaryFolder() / ("brimloft-relinktest-" + models::Uuid::random().string());
        // Errors are ignored here; a missing folder shows up later as a project that fails to
        // write.
        fs::create_directories(root_ / "before", ec);
        fs::create_directories(root_ / "after" / "deeper", ec);
        firstProject();
    }

private:
    void check(bool passed, const std::string& label) {
        out_ << (passed ? "[relinktest] ok   \u2014 " : "[relinktest] FAIL \u2014 ") << label << std::endl;
        if (!passed) failures_.push_back(label);
    }

    // Each name gets a fresh copy of the fixture in "before". Clips follow each other at 5 s
    // steps, so {"b.mov", "c.mov"} gives clips at 0–5 and 5–10. Returns nothing when the document
    // cannot be written.
    std::optional<fs::path> writeProject(const std::vector<std::string>& names) {
        models::ProjectFile project;
        project.name = "Relink";
        models::Track row;
        row.kind = models::TrackKind::video;
        row.name = "Video 1";
        for (std::size_t k = 0; k < names.size(); ++k) {
            const fs::path media = root_ / "before" / names[k];
            std::error_code ec;
            // Removed first because `copy_file` with default options fails when the target exists.
            fs::remove(media, ec);
            fs::copy_file(fixture_, media, ec);
            models::Clip clip;
            clip.sourceURL = Url::fromFilePath(media);
            clip.kind = models::TrackKind::video;
            clip.name = names[k];
            clip.timelineStart = 5.0 * static_cast<double>(k);
            clip.duration = 5;
            clip.sourceDuration = 30;
            clip.hasAudio = true;
            row.clips.push_back(clip);
            project.mediaPaths.push_back(media.string());
        }
        project.tracks.push_back(row);
        const fs::path document = root_ / (project.id.string() + ".brimloft");
        try {
            std::ofstream file(document, std::ios::binary | std::ios::trunc);
            file << models::ProjectStore::encode(project);
            // A failed flush counts as a failed write.
            if (!file.flush()) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return document;
    }

    void move(const std::string& name) {
        std::error_code ec;
        // The file goes one level below "after" while the opens search "after", so a relink must
        // look into subfolders.
        fs::rename(root_ / "before" / name, root_ / "after" / "deeper" / name, ec);
    }

    // The open just made asked the user something.
    bool askedSinceOpen() const { return questions_.asked != questionsBefore_; }

    // The library's items whose files were found (missing ones are listed too).
    std::size_t foundItems() const {
        const auto& items = editor_.mediaItems.get();
        return static_cast<std::size_t>(
            std::count_if(items.begin(), items.end(), [](const auto& item) { return item && !item->isMissing(); }));
    }
    std::size_t clipCount() const {
        std::size_t n = 0;
        for (const auto& row : std::as_const(editor_.tracks.get())) n += row.clips.size();
        return n;
    }

    // Opens and calls `then` once the project has loaded (or after about
    // ten seconds, ready or not).
    void openThen(const fs::path& document, std::optional<fs::path> locateIn, std::function<void()> then) {
        std::optional<Url> folder;
        if (locateIn) folder = Url::fromFilePath(*locateIn);
        questionsBefore_ = questions_.asked;
        editor_.openProject(Url::fromFilePath(document), folder);
        poll(0, std::move(then));
    }
    void poll(int polls, std::function<void()> then) {
        // The Run is kept alive by `self` in each scheduled callback; after `start` returns,
        // nothing else owns it.
        auto self = shared_from_this();
        scheduler_.after(pollInterval, [self, polls, then = std::move(then)]() mutable {
            // Ready means every clip's item has been found and autosave is no longer suppressed.
            const bool ready = self->foundItems() == self->clipCount() && !self->editor_.suppressAutosave;
            if (!ready && polls < pollLimit) {
                self->poll(polls + 1, std::move(then));
                return;
            }
            self->scheduler_.after(settleTail, std::move(then));
        });
    }

    void firstProject() {
        project_ = writeProject({"a.mov"});
        if (!project_) {
            check(false, "the project writes");
            partialRelink();
            return;
        }
        move("a.mov");
        openThen(*project_, root_ / "after", [self = shared_from_this()] { self->afterFirstOpen(); });
    }

    void afterFirstOpen() {
        // Relinked in the folder given, without asking the user anything.
        check(editor_.lastOpenNeededRelink && !askedSinceOpen(), "the moved file had to be relinked on the first open");
        const std::string expected = normalised((root_ / "after" / "deeper" / "a.mov").string());
        std::string loaded;
        const auto& rows = editor_.tracks.get();
        if (!rows.empty() && !rows[0].clips.empty())
            if (auto path = rows[0].clips[0].sourceURL.filePath()) loaded = normalised(path->string());
        check(loaded == expected, "the loaded clip points at the new location");
        std::vector<std::string> onDisk = clipPaths(*project_);
        for (auto& path : onDisk) path = normalised(path);
        // Exactly one clip path on disk, and it must be the new location.
        const bool written = onDisk == std::vector<std::string>{expected};
        check(written, "the relinked path is on disk without any further edit");
        // Goes home before the next open, so each open starts from the home screen.
        editor_.goHome();
        if (!written) {
            partialRelink();
            return;
        }
        // No search folder this time: the file must be found at the path written back.
        openThen(*project_, std::nullopt, [self = shared_from_this()] { self->afterSecondOpen(); });
    }

    void afterSecondOpen() {
        check(!editor_.lastOpenNeededRelink && !askedSinceOpen(), "the second open finds the file on its own");
        const auto& rows = editor_.tracks.get();
        check(!rows.empty() && rows[0].clips.size() == 1, "\u2026and the clip is there");
        editor_.goHome();
        partialRelink();
    }

    void partialRelink() {
        // "b.mov" can be relinked but "c.mov" is deleted, so the relink can only be partial.
        project_ = writeProject({"b.mov", "c.mov"});
        if (!project_) {
            check(false, "the two-file project writes");
            summary();
            return;
        }
        // Read before opening, to show that the open does not rewrite the document.
        written_ = clipPaths(*project_);
        move("b.mov");
        std::error_code ec;
        fs::remove(root_ / "before" / "c.mov", ec);
        openThen(*project_, root_ / "after", [self = shared_from_this()] { self->afterPartialOpen(); });
    }

    void afterPartialOpen() {
        check(clipCount() == 1 && !askedSinceOpen(), "the clip whose file is still missing is left off the timeline");
        check(clipPaths(*project_) == written_,
              "a partial relink leaves the file on disk alone, so the missing clip can still come back");
        editor_.goHome();
        summary();
    }

    void summary() {
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::remove(fixture_, ec);
        finish(failures_.empty());
    }

    void finish(bool passed) {
        // Moved out so `done` runs at most once from this run.
        auto done = std::move(done_);
        // The run (and the document service it installed) goes once nothing
        // of it is on the stack; the editor stays on the home screen without
        // it. The verdict is the run's last line: written here, right before
        // the mode ends, no timer of the editor's (a rebuild going home
        // asked for) can log after it.
        scheduler_.post([self = shared_from_this(), done, passed] {
            self->editor_.suppressAutosave = true;
            self->editor_.installDocumentService(nullptr);
            if (passed) {
                self->out_ << "[relinktest] PASSED" << std::endl;
            } else if (!self->failures_.empty()) {
                std::string labels;
                for (const auto& label : self->failures_) labels += (labels.empty() ? "" : "; ") + label;
                self->out_ << "[relinktest] FAILED (" << self->failures_.size() << "): " << labels << std::endl;
            }
            done(passed);
        });
    }

    platform::Scheduler& scheduler_;
    std::ostream& out_;
    std::function<void(bool)> done_;
    Questions questions_;
    int questionsBefore_ = 0;
    // Owned here while the editor holds it; it is uninstalled in `finish` before the Run can go.
    std::unique_ptr<editor::DocumentService> documents_;
    EditorViewModel& editor_;
    fs::path root_;
    fs::path fixture_;
    std::optional<fs::path> project_;
    std::vector<std::string> written_;
    std::vector<std::string> failures_;
};

}  // namespace

void start(EditorViewModel& editor, platform::Scheduler& scheduler, std::ostream& out, std::function<void(bool)> done,
           DocumentsMaker makeDocuments) {
    // Only the callbacks scheduled from `begin` keep `run` alive once this function returns.
    auto run = std::make_shared<Run>(editor, scheduler, out, std::move(done), makeDocuments);
    run->begin();
}

void start(platform::Scheduler& scheduler, std::ostream& out, std::function<void(bool)> done) {
    start(EditorViewModel::shared(), scheduler, out, std::move(done));
}

}  // namespace brim::diagnostics::RelinkSelfTest
