// The relinking check: its path comparison, a whole run on a virtual clock
// (the media probes run on real workers), and runs on faulty document
// services, each failing the rule that exists to catch it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "diagnostics/RelinkSelfTest.h"
#include "documents/ProjectDocuments.h"
#include "editor/EditorViewModel.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/VirtualScheduler.h"
#include "TemporaryFolderScope.h"

namespace brim::diagnostics {
namespace {

// Tests the relink self-check in three ways: how it compares paths, a whole run with a virtual
// clock, and runs in which a wrapped document service adds one fault. FaultyDocuments passes each
// call it overrides to a real ProjectDocuments, and only open() adds behaviour. runCheck builds an
// editor and starts the check. For a fault it supplies a maker that returns the faulty service. It
// then moves the virtual clock forward in step with real time until the check reports a verdict or
// 90 real seconds pass. It returns the verdict and the captured report. Each TEST then looks in
// that report for the rule lines it expects to pass or fail.
TEST(RelinkSelfTest, PathsCompareWithoutALeadingPrivateFolder) {
    EXPECT_EQ(RelinkSelfTest::normalised("/private/var/folders/a.mov"), "/var/folders/a.mov");
    EXPECT_EQ(RelinkSelfTest::normalised("/var/folders/a.mov"), "/var/folders/a.mov");
    // Only a whole leading folder named private is removed. A name that merely starts with those
    // letters is returned unchanged, and so is the bare folder with nothing after it.
    EXPECT_EQ(RelinkSelfTest::normalised("/privatevar/a.mov"), "/privatevar/a.mov");
    EXPECT_EQ(RelinkSelfTest::normalised("/private"), "/private");
}

// The real document service with one fault switched on.
class FaultyDocuments final : public editor::DocumentService {
public:
    // none passes open() through unchanged. asksWithASearchFolder raises the missing-media alert
    // before opening. relinksTheWrongFile rewrites the relinked URLs after the real open returns.
    enum class Fault { none, asksWithASearchFolder, relinksTheWrongFile };
    // The wrapped service gets the same scheduler and UI port, so alerts from the fault and from
    // the real service reach the same ui.
    FaultyDocuments(platform::Scheduler& scheduler, platform::UserInterfacePort& ui, Fault fault)
        : real_(scheduler, ui), ui_(ui), fault_(fault) {}

    editor::OpenOutcome open(const models::Url& document, const std::optional<models::Url>& locateIn) override {
        // The alert is raised before the real open and offers the choices a user would see. The
        // check therefore sees the open ask, and the first-open, second-open and missing-clip
        // rules trip on it.
        if (fault_ == Fault::asksWithASearchFolder)
            ui_.alert("Some media files could not be found", "1 file(s) referenced by this project are missing.",
                      {"Locate Folder\u2026", "Skip"});
        editor::OpenOutcome outcome = real_.open(document, locateIn);
        // Only a project that opened and reports neededRelink is rewritten. A failed open, or one
        // that needed no relink, is returned as it is.
        if (fault_ == Fault::relinksTheWrongFile && outcome.opened && outcome.opened->neededRelink) {
            // Every relinked file becomes another file of the same folder.
            for (auto& [stored, now] : outcome.opened->urlMap) {
                // An entry whose current path still equals its stored path was not relinked, so it
                // is left alone.
                if (now.filePath() == std::filesystem::path(stored)) continue;
                const auto wrong = now.filePath()->parent_path() / "wrong.mov";
                // The wrong file is a real copy beside the relinked one, so it exists on disk.
                // skip_existing keeps the first copy when several entries share a folder.
                std::filesystem::copy_file(*now.filePath(), wrong, std::filesystem::copy_options::skip_existing);
                now = models::Url::fromFilePath(wrong);
            }
        }
        return outcome;
    }
    // Each remaining override only forwards, so open() is the only place this service differs from
    // the real one.
    editor::SaveOutcome autosave(const editor::OpenProject& p) override { return real_.autosave(p); }
    void markLoadedBaseline(const editor::OpenProject& p) override { real_.markLoadedBaseline(p); }
    void forgetBaseline() override { real_.forgetBaseline(); }
    bool discardIfEmpty(const editor::OpenProject& p) override { return real_.discardIfEmpty(p); }
    std::optional<editor::ProjectMove> reconcileProjectFolder(const editor::OpenProject& p) override {
        return real_.reconcileProjectFolder(p);
    }
    std::optional<editor::ProjectMove> renameLibraryProject(const models::Url& d, const std::string& n,
                                                            const std::string& previous) override {
        return real_.renameLibraryProject(d, n, previous);
    }
    editor::LibraryUndo undoLibraryRename() override { return real_.undoLibraryRename(); }
    bool canUndoLibraryRename() const override { return real_.canUndoLibraryRename(); }
    editor::ProjectMove newProject(const models::Uuid& id) override { return real_.newProject(id); }
    std::optional<models::Url> chooseProjectToOpen() override { return real_.chooseProjectToOpen(); }
    std::optional<std::string> saveCopyAs(const editor::OpenProject& p) override { return real_.saveCopyAs(p); }
    void loadMediaLibrary(const std::vector<models::Url>& files,
                          std::function<void(std::vector<std::shared_ptr<media::MediaItem>>)> done) override {
        real_.loadMediaLibrary(files, std::move(done));
    }

private:
    documents::ProjectDocuments real_;
    // A reference: the UI port must outlive this object.
    platform::UserInterfacePort& ui_;
    Fault fault_;
};

struct Outcome {
    // Stays empty until the check's completion callback runs. If it is still empty after runCheck,
    // the wait timed out.
    std::optional<bool> passed;
    std::string text;
};

Outcome runCheck(FaultyDocuments::Fault fault) {
    // Created first so it is destroyed last, after everything the run made inside it. The run is
    // expected to leave it empty.
    testing::TemporaryFolderScope tmp;
    platform::LogCapture quiet;
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    Outcome outcome;
    std::ostringstream out;
    {
        editor::EditorViewModel editor(editor::EditorEnvironment{scheduler, settings});
        // The maker stays empty for Fault::none, so a faulty service is handed to the check only
        // when a fault is asked for.
        RelinkSelfTest::DocumentsMaker maker;
        if (fault != FaultyDocuments::Fault::none)
            maker = [fault](platform::Scheduler& s, platform::UserInterfacePort& ui) {
                return std::make_unique<FaultyDocuments>(s, ui, fault);
            };
        // The callback stores the verdict in outcome.passed, which ends the wait loop below. The
        // check's report lines go to out.
        RelinkSelfTest::start(editor, scheduler, out, [&](bool ok) { outcome.passed = ok; }, maker);
        // The virtual clock keeps pace with the real one: the media probes
        // run on real workers, and the check waits for them about ten
        // seconds of its clock, which must not pass before they could end.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        // Each pass moves the virtual clock 0.05 s and sleeps 50 ms, so virtual time runs at
        // roughly real speed. For example, 10 virtual seconds take about 200 passes, or 10 real
        // seconds, which gives the workers time to finish. The 90 s limit stops a check that never
        // reports.
        while (!outcome.passed && std::chrono::steady_clock::now() < limit) {
            scheduler.advance(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The work folder and the fixture are gone, whatever the outcome.
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
            ADD_FAILURE() << "left behind: " << entry.path();
    }
    // Read after the block so that it also holds anything written while the editor was torn down.
    outcome.text = out.str();
    return outcome;
}

TEST(RelinkSelfTest, EveryRulePassesAndTheWorkFolderIsRemoved) {
    const Outcome o = runCheck(FaultyDocuments::Fault::none);
    // ASSERT rather than EXPECT: *o.passed below is only meaningful once the callback has run.
    ASSERT_TRUE(o.passed) << o.text;
    EXPECT_TRUE(*o.passed) << o.text;
    // A clean run writes exactly eight newline-terminated lines. The last is the PASSED summary,
    // and no line anywhere contains FAIL.
    EXPECT_EQ(std::count(o.text.begin(), o.text.end(), '\n'), 8) << o.text;
    EXPECT_NE(o.text.find("[relinktest] ok   \u2014 \u2026and the clip is there\n"), std::string::npos);
    EXPECT_TRUE(o.text.ends_with("[relinktest] PASSED\n"));
    EXPECT_EQ(o.text.find("FAIL"), std::string::npos);
}

// One unwanted alert trips three rules. The relinked clip still points at the right place, so that
// rule passes and the summary counts exactly 3 failures.
TEST(RelinkSelfTest, AnOpenThatAsksFailsItsRule) {
    const Outcome o = runCheck(FaultyDocuments::Fault::asksWithASearchFolder);
    ASSERT_TRUE(o.passed) << o.text;
    EXPECT_FALSE(*o.passed) << o.text;
    for (const char* rule : {"[relinktest] FAIL \u2014 the moved file had to be relinked on the first open\n",
                             "[relinktest] FAIL \u2014 the second open finds the file on its own\n",
                             "[relinktest] FAIL \u2014 the clip whose file is still missing is left off the timeline\n"})
        EXPECT_NE(o.text.find(rule), std::string::npos) << rule << o.text;
    EXPECT_NE(o.text.find("[relinktest] ok   \u2014 the loaded clip points at the new location\n"), std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("[relinktest] FAILED (3): "), std::string::npos) << o.text;
}

// Rewriting the URL after the open fails both location rules. The rule that a relink was needed
// still passes, because the real open did find the moved file.
TEST(RelinkSelfTest, RelinkingTheWrongFileFailsItsRule) {
    const Outcome o = runCheck(FaultyDocuments::Fault::relinksTheWrongFile);
    ASSERT_TRUE(o.passed) << o.text;
    EXPECT_FALSE(*o.passed) << o.text;
    EXPECT_NE(o.text.find("[relinktest] FAIL \u2014 the loaded clip points at the new location\n"), std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("[relinktest] FAIL \u2014 the relinked path is on disk without any further edit\n"),
              std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("[relinktest] ok   \u2014 the moved file had to be relinked on the first open\n"),
              std::string::npos)
        << o.text;
}

}  // namespace
}  // namespace brim::diagnostics
