#pragma once
// The real editor over the real document service, in a library of its own:
// a virtual clock for the autosave waits, a fixed wall clock for the dates
// written, scripted dialogs, and a writer that counts (and can fail) every
// document write.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LibraryFixture.h"
#include "documents/ProjectDocuments.h"
#include "editor/EditorViewModel.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/VirtualScheduler.h"
#include "platform/qt/AtomicFile.h"
#include "support/Sync.h"

namespace brim::documents::testing {

class DocumentsTest : public LibraryTest {
protected:
    platform::LogCapture logLines;  // keeps the expected log lines out of the output
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    platform::ScriptedUserInterface ui;
    models::Date wallClock{5000};
    int writes = 0;
    std::optional<std::string> failWith;  // every write fails with this while set
    std::unique_ptr<ProjectDocuments> documents;
    std::unique_ptr<editor::EditorViewModel> editor;

    DocumentsTest() {
        documents = std::make_unique<ProjectDocuments>(scheduler, ui, [this] { return wallClock; });
        documents->setWriter([this](const std::filesystem::path& path, const std::string& bytes,
                                    const std::string& shownName, std::string* error) {
            ++writes;
            if (failWith) {
                if (error) *error = *failWith;
                return false;
            }
            return platform::writeFileAtomically(path, QByteArray::fromStdString(bytes), error, shownName);
        });
        editor = std::make_unique<editor::EditorViewModel>(editor::EditorEnvironment{scheduler, settings});
        editor->installDocumentService(documents.get());
    }
    ~DocumentsTest() override {
        editor.reset();
        documents.reset();  // drains the probes before the scheduler goes
    }

    // Runs the main thread's work until the opened project's library has
    // loaded (probes run on workers; their results are posted back).
    void settle() {
        const auto limit = std::chrono::steady_clock::now() + brim::testing::kHangLimit;
        while (editor->isLoadingProject() || editor->suppressAutosave) {
            scheduler.runPending();
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the project never finished loading";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        scheduler.runPending();
    }

    // A stored project with one video row holding a clip per media file.
    static models::ProjectFile projectWithClips(const std::vector<std::filesystem::path>& media,
                                                const std::string& name = "Trip") {
        models::ProjectFile p;
        p.name = name;
        p.createdAt = p.modifiedAt = models::Date{100};
        models::Track row;
        row.name = "Video 1";
        double start = 0;
        for (const auto& file : media) {
            models::Clip clip;
            clip.sourceURL = models::Url::fromFilePath(file);
            clip.timelineStart = start;
            clip.duration = 5;
            start += 5;
            row.clips.push_back(clip);
            p.mediaPaths.push_back(file.string());
        }
        p.tracks.push_back(row);
        return p;
    }
    // A file at `path` (not real media: it only has to exist).
    std::filesystem::path touch(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        brim::testing::writeFile(path, "not media");
        return path;
    }
    void openAndSettle(const std::filesystem::path& document, std::optional<std::filesystem::path> locateIn = {}) {
        std::optional<models::Url> folder;
        if (locateIn) folder = models::Url::fromFilePath(*locateIn);
        editor->openProject(models::Url::fromFilePath(document), folder);
        settle();
    }
    std::size_t clipCount() const {
        std::size_t n = 0;
        for (const auto& row : std::as_const(editor->tracks.get())) n += row.clips.size();
        return n;
    }
    // An edit that the document stores (the loudness target).
    void editTarget(double lufs, const std::string& key = "target") {
        editor->edit(key, [&](editor::EditorDocument& d) { d.loudnessTargetLUFS = lufs; });
    }
};

}  // namespace brim::documents::testing
