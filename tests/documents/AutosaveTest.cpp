// Autosave on the virtual clock: what is written, when, and what is not.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "DocumentsFixture.h"
#include "platform/Log.h"

namespace brim::documents::testing {
namespace {

namespace fs = std::filesystem;
using editor::EditorViewModel;
using SaveState = EditorViewModel::SaveState;

// Each test opens a document holding one clip and waits until it settles.
class AutosaveTest : public DocumentsTest {
protected:
    fs::path document;
    void SetUp() override {
        // touch creates the media file, so the clip's source exists on disk.
        const auto media = touch(temp_ / "media" / "a.mov");
        document = writeDocument("Trip", projectWithClips({media}));
        openAndSettle(document);
        // The counter is reset after opening, so only writes the test itself causes are counted.
        writes = 0;
    }
};

TEST_F(AutosaveTest, OpeningAndClosingWithoutEditsWritesNothing) {
    const std::string before = brim::testing::readFile(document);
    // Both the bytes and the modification time are compared, so even a rewrite of identical
    // content would fail.
    const auto date = fs::last_write_time(document);
    // advance moves the virtual clock. 5 s is well past the autosave wait, which the tests below
    // pin near 0.6 s.
    scheduler.advance(5);
    editor->goHome();
    scheduler.advance(5);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(brim::testing::readFile(document), before);
    EXPECT_EQ(fs::last_write_time(document), date);
    EXPECT_EQ(editor->saveState.get(), SaveState::saved);
}

TEST_F(AutosaveTest, AnEditUndoneWithinTheWaitWritesNothing) {
    // The undo comes before the wait ends, so the content matches what was saved and the timer
    // finds nothing to write.
    editTarget(-20);
    scheduler.advance(0.3);
    editor->undo();
    scheduler.advance(5);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(editor->saveState.get(), SaveState::saved);
    // The save state stays saved while hasUnsavedChanges still reports true; the two are tracked
    // apart.
    EXPECT_TRUE(editor->hasUnsavedChanges.get());
}

TEST_F(AutosaveTest, EditsHalfASecondApartGiveOneWriteAfterTheLast) {
    editTarget(-20, "a");
    // The second edit restarts the wait. It ends between 0.59 and 0.61 s after that edit, so
    // nothing is written at 1.09 s and one write at 1.11 s holds both edits.
    scheduler.advance(0.5);
    editTarget(-18, "b");
    scheduler.advance(0.59);
    EXPECT_EQ(writes, 0);
    scheduler.advance(0.02);
    EXPECT_EQ(writes, 1);
    scheduler.advance(10);
    EXPECT_EQ(writes, 1) << "the save's own announcements find nothing changed";
    EXPECT_FALSE(editor->hasUnsavedChanges.get());
    // The single write holds the last edit's value, -18.
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(document)).loudnessTargetLUFS, -18);
}

TEST_F(AutosaveTest, TheFileIsDatedNowWhileTheChangeKeyHoldsNineteenSeventy) {
    // wallClock fixes the time that the save stamps into the file.
    wallClock = models::Date{123456};
    editTarget(-20);
    scheduler.advance(1);
    ASSERT_EQ(writes, 1);
    const auto written = models::ProjectStore::decode(brim::testing::readFile(document));
    EXPECT_EQ(written.modifiedAt, wallClock);
    // createdAt keeps the fixture's stored value, and the save does not restamp it.
    EXPECT_EQ(written.createdAt, models::Date{100});
    ASSERT_TRUE(documents->lastSavedContent());
    // The kept copy used for change detection holds the epoch as modifiedAt, so two saves that
    // differ only in their time compare equal.
    EXPECT_EQ(models::ProjectStore::decode(*documents->lastSavedContent()).modifiedAt, models::Date::unixEpoch());
}

TEST_F(AutosaveTest, FlushWritesAtOnceEvenWhileSuppressedButNotAtHome) {
    editTarget(-20);
    // flushSaveNow writes at once despite suppressAutosave, and clears it.
    editor->suppressAutosave = true;
    editor->flushSaveNow();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(editor->suppressAutosave);

    editTarget(-19);
    // Once onHome is set, neither the flush nor autosaveNow writes the second edit.
    editor->onHome.set(true);
    editor->flushSaveNow();
    editor->autosaveNow();
    EXPECT_EQ(writes, 1);
}

TEST_F(AutosaveTest, AFailingSaveAlertsOnceRetriesQuietlyAndRecovers) {
    const std::string before = brim::testing::readFile(document);
    const auto baseline = documents->lastSavedContent();
    // failWith makes the fixture's writes fail with this reason.
    failWith = "No space left on device";
    editTarget(-20);
    // The first attempt comes at 0.6 s and fails. It still counts as a write, the state becomes
    // error and the alert carries the reason.
    scheduler.advance(0.6);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(editor->saveState.get(), SaveState::error);
    EXPECT_EQ(editor->errorMessage.get(), "Could not save project: No space left on device");

    // The user dismisses the alert: it does not come back, and the retries
    // go on with growing waits instead of every 0.6 s.
    editor->errorMessage.set(std::nullopt);
    // The retries back off: 4 to 8 attempts over 60 s, where a fixed 0.6 s wait would give about
    // 100.
    scheduler.advance(60);
    EXPECT_FALSE(editor->errorMessage.get());
    EXPECT_EQ(editor->saveState.get(), SaveState::error);
    EXPECT_GE(writes, 4);
    EXPECT_LE(writes, 8);
    // A failed save leaves both the kept copy and the file on disk untouched.
    EXPECT_EQ(documents->lastSavedContent(), baseline);
    EXPECT_EQ(brim::testing::readFile(document), before);

    failWith.reset();
    // Once writes succeed, a later retry within 60 s saves the pending edit.
    scheduler.advance(60);
    EXPECT_EQ(editor->saveState.get(), SaveState::saved);
    EXPECT_FALSE(editor->hasUnsavedChanges.get());
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(document)).loudnessTargetLUFS, -20);
    const int settled = writes;
    // After a successful save no retry stays scheduled.
    scheduler.advance(300);
    EXPECT_EQ(writes, settled) << "no retries once saved";
}

TEST_F(AutosaveTest, NewProjectFirstSavesTheOutgoingEdits) {
    editTarget(-21);
    scheduler.advance(0.2);  // younger than the autosave wait
    // newProject saves the outgoing edit itself, although the edit is only 0.2 s old.
    editor->newProject();
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(document)).loudnessTargetLUFS, -21);
    // The new project is written at once, in a library folder of its own.
    ASSERT_TRUE(editor->currentProjectURL.get());
    const auto fresh = editor->currentProjectURL.get()->filePath().value();
    // The fresh project is written at once into a library folder named "Untitled".
    EXPECT_EQ(fresh.parent_path(), library() / "Untitled");
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(fresh)).name, "Untitled");
    EXPECT_EQ(editor->projectName.get(), "Untitled");
    EXPECT_FALSE(editor->onHome.get());
    EXPECT_EQ(clipCount(), 0u);

    // A second new project deletes the first, still empty, and takes its
    // folder name again.
    editor->newProject();
    // The first new project, still empty, is deleted, and the second takes the same folder name
    // again.
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(editor->currentProjectURL.get()->filePath()->parent_path(), library() / "Untitled");
}

TEST_F(AutosaveTest, OpeningAnotherProjectFirstSavesTheOutgoingEdits) {
    const auto other = writeDocument("Other", projectWithClips({}, "Other"));
    editTarget(-22);
    // Opening another document saves the open one's pending edit first.
    openAndSettle(other);
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(document)).loudnessTargetLUFS, -22);
    EXPECT_EQ(editor->projectName.get(), "Other");
}

TEST_F(AutosaveTest, RenamingTheProjectRenamesItsFolderAndUndoRenamesItBack) {
    // Names are trimmed, so "  Trip  " equals the current name and nothing is written.
    editor->renameProject("  Trip  ");
    EXPECT_EQ(writes, 0) << "the same name padded does nothing";
    editor->renameProject("My/Trip");
    // A '/' in the name becomes '-', so the name can serve as a folder name.
    EXPECT_EQ(editor->projectName.get(), "My-Trip");
    const auto moved = editor->currentProjectURL.get()->filePath().value();
    // The folder is renamed, and the document keeps its file name.
    EXPECT_EQ(moved, library() / "My-Trip" / document.filename());
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(moved)).name, "My-Trip");
    editor->undo();
    EXPECT_EQ(editor->projectName.get(), "Trip");
    EXPECT_EQ(editor->currentProjectURL.get()->filePath().value(), document);
    // Undo moves the document back and removes the new folder.
    EXPECT_FALSE(fs::exists(library() / "My-Trip"));
}

TEST_F(AutosaveTest, DiscardingAnEmptyProjectKeepsTitlesAndNamedProjects) {
    struct Case {
        std::string name;
        bool withTitle;
        bool discarded;
    } cases[] = {
        {"Untitled 3", false, true}, {"untitled", false, false}, {"Untitled3", false, false},
        {"My project", false, false}, {"Untitled", true, false},
    };
    // Of these, only "Untitled 3" without a title is discarded on going home. Lower case, no
    // space, another name or a single text overlay keeps the project.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = projectWithClips({}, c.name);
        if (c.withTitle) stored.textOverlays.push_back(models::TextOverlay{});
        const auto doc = writeDocument(c.name, stored);
        openAndSettle(doc);
        editor->goHome();
        EXPECT_EQ(!fs::exists(doc), c.discarded);
        // A discarded project leaves the editor with no current URL.
        EXPECT_EQ(!editor->currentProjectURL.get(), c.discarded);
        // Nothing is saved once it is gone.
        const int written = writes;
        editor->flushSaveNow();
        // After the discard, neither call writes or brings the document back.
        editor->autosaveNow();
        EXPECT_EQ(writes, written);
        EXPECT_EQ(!fs::exists(doc), c.discarded);
    }
    // An empty untitled project opened from outside the library stays.
    fs::create_directories(temp_ / "outside");
    // An empty untitled project outside the library is never discarded.
    const auto outside = temp_ / "outside" / "x.brimloft";
    brim::testing::writeFile(outside, models::ProjectStore::encode(projectWithClips({}, "Untitled")));
    openAndSettle(outside);
    editor->goHome();
    EXPECT_TRUE(fs::exists(outside));
}

// Leaving an empty untitled project (going home, or quitting, which
// discards it the same way) removes only what the editor made, and only
// when the stored document was read whole, no later version wrote it and
// no backup of it lies beside it; otherwise the project stays open in the
// editor as a kept one does.
TEST_F(AutosaveTest, DiscardingAnEmptyProjectRemovesOnlyWhatTheEditorMade) {
    // stored gives the JSON of an empty project, changed by change when it is given, and printed
    // with an indent of 2.
    const auto stored = [](const std::string& name, const std::function<void(nlohmann::json&)>& change = {}) {
        auto document = nlohmann::json::parse(models::ProjectStore::encode(projectWithClips({}, name)));
        if (change) change(document);
        return document.dump(2);
    };
    struct Case {
        std::string folder;
        std::string document;
        std::vector<std::pair<std::string, std::string>> beside;  // other files in the folder
        std::optional<std::vector<std::string>> left;             // none: the folder is gone
        bool discarded;
    } cases[] = {
        {"Untitled 2", stored("Untitled 2"), {{"keep-me.mp4", "movie"}}, std::vector<std::string>{"keep-me.mp4"}, true},
        {"Untitled 3", stored("Untitled 3"),
         {{".brimloft-save-0123456789ab", "half a save"}, {"A.brimloft.before-relink", "as opened"}},
         std::vector<std::string>{".brimloft-save-0123456789ab", "A.brimloft", "A.brimloft.before-relink"}, false},
        {"Untitled 5", stored("Untitled 5"), {{".brimloft-save-0123456789ab", "half a save"}}, std::nullopt, true},
        {"Untitled 4", stored("Untitled 4", [](nlohmann::json& d) { d["tracks"] = {{"main", nlohmann::json::array()}}; }),
         {}, std::vector<std::string>{"A.brimloft"}, false},
        {"Untitled 6",
         stored("Untitled 6",
                [](nlohmann::json& d) {
                    // Version 99 and a tracks value of another shape make a document that a later
                    // version wrote.
                    d["version"] = 99;
                    d["tracks"] = nlohmann::json::parse(R"([{"type": "video", "layers": [{"items": []}]}])");
                }),
         {}, std::vector<std::string>{"A.brimloft"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = library() / c.folder;
        fs::create_directories(folder);
        const fs::path document = folder / "A.brimloft";
        brim::testing::writeFile(document, c.document);
        for (const auto& [name, bytes] : c.beside) brim::testing::writeFile(folder / name, bytes);
        openAndSettle(document);
        // Precondition for every case: the project opens with no content.
        ASSERT_FALSE(editor->hasContent());
        editor->goHome();

        EXPECT_EQ(!editor->currentProjectURL.get(), c.discarded);
        // With no list of what is left, the folder itself must be gone.
        if (!c.left) {
            EXPECT_FALSE(fs::exists(folder));
            continue;
        }
        // This check comes before directory_iterator, which would throw on a missing folder.
        if (!fs::is_directory(folder)) {
            ADD_FAILURE() << "the folder is gone";
            continue;
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted before comparing.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, *c.left);
        if (fs::exists(document)) {
            // A kept document is byte for byte what was written, so opening it did not rewrite it.
            EXPECT_EQ(brim::testing::readFile(document), c.document);
        }
    }
    // Each kept folder or document logs its reason.
    EXPECT_TRUE(logLines.contains("kept the folder " + (library() / "Untitled 2").string() +
                                  " of a discarded empty untitled project: it holds files the editor did not make"));
    EXPECT_TRUE(logLines.contains("kept " + (library() / "Untitled 6" / "A.brimloft").string() +
                                  ", an empty-looking untitled project: a later version wrote it (version 99)"));
    EXPECT_TRUE(logLines.contains("kept " + (library() / "Untitled 3" / "A.brimloft").string() +
                                  ", an empty-looking untitled project: its backup A.brimloft.before-relink lies "
                                  "beside it, the only copy of what a save left out"));

    // A new project's document not written yet has nothing of it to remove;
    // a folder in the document's place is not removed.
    editor::OpenProject unsaved;
    // This project's document was never written, so its URL points at a path with no file.
    unsaved.project.name = "Untitled 11";
    unsaved.url = models::Url::fromFilePath(library() / "Untitled 11" / "A.brimloft");
    brim::testing::writeFile(library() / "Untitled 11" / "keep-me.mp4", "movie");
    // Returns true with nothing to delete, and leaves the foreign file in place.
    EXPECT_TRUE(documents->discardIfEmpty(unsaved));
    EXPECT_TRUE(fs::exists(library() / "Untitled 11" / "keep-me.mp4"));
    unsaved.url = models::Url::fromFilePath(library() / "Untitled 12" / "A.brimloft");
    fs::create_directories(library() / "Untitled 12" / "A.brimloft" / "inside");
    // A folder standing where the document should be makes discardIfEmpty return false, and the
    // folder stays.
    EXPECT_FALSE(documents->discardIfEmpty(unsaved));
    EXPECT_TRUE(fs::is_directory(library() / "Untitled 12" / "A.brimloft" / "inside"));
}

TEST_F(AutosaveTest, RecentProjectsMoveToTheFrontAndKeepTwelve) {
    std::vector<models::Url> urls;
    for (int i = 0; i < 13; ++i) urls.push_back(models::Url::fromFilePath("/p/" + std::to_string(i) + ".brimloft"));
    editor->clearRecentProjects();
    // noteRecent moves a noted URL to the front, and the list holds at most 12.
    for (int i = 0; i < 3; ++i) editor->noteRecent(urls[i]);
    editor->noteRecent(urls[0]);  // third in the list
    // Noting urls[0] again moves it from third place to the front: 0, 2, 1.
    EXPECT_EQ(editor->recentProjects.get(), (std::vector<models::Url>{urls[0], urls[2], urls[1]}));
    for (int i = 3; i < 13; ++i) editor->noteRecent(urls[i]);
    ASSERT_EQ(editor->recentProjects.get().size(), 12u);
    EXPECT_EQ(editor->recentProjects.get().front(), urls[12]);
    // The 13 distinct URLs give 12, 11, … 3, 0, 2, 1, and the cap drops urls[1], so urls[2] is
    // last.
    EXPECT_EQ(editor->recentProjects.get().back(), urls[2]);
    // Paths that differ only in a ".." are different entries.
    editor->noteRecent(models::Url::fromFilePath("/p/x/../12.brimloft"));
    // The ".." path is a new front entry, so urls[12] moves to second place.
    EXPECT_EQ(editor->recentProjects.get()[1], urls[12]);
    const auto stored = settings.stringList(platform::settings_keys::recentProjects);
    ASSERT_TRUE(stored);
    // The path is stored as given, not normalised, and the list stays at 12.
    EXPECT_EQ(stored->front(), "/p/x/../12.brimloft");
    EXPECT_EQ(stored->size(), 12u);
}

TEST_F(AutosaveTest, LibraryRenamesMoveTheOpenProjectAndBumpTheVersion) {
    editor->goHome();
    // Each library rename and each undo adds one to libraryVersion.
    const int version = editor->libraryVersion.get();
    EXPECT_FALSE(editor->canUndoLibraryRename());
    editor->renameLibraryProject(models::Url::fromFilePath(document), "Holiday", "Trip");
    // A rename of the open project's library entry moves the open project too.
    EXPECT_TRUE(editor->canUndoLibraryRename());  // the home screen's Edit ▸ Undo is enabled
    EXPECT_EQ(editor->libraryVersion.get(), version + 1);
    EXPECT_EQ(editor->projectName.get(), "Holiday");
    EXPECT_EQ(editor->currentProjectURL.get()->filePath().value(), library() / "Holiday" / document.filename());
    EXPECT_TRUE(editor->undoLibraryRename());
    EXPECT_EQ(editor->libraryVersion.get(), version + 2);
    EXPECT_EQ(editor->projectName.get(), "Trip");
    EXPECT_EQ(editor->currentProjectURL.get()->filePath().value(), document);
    EXPECT_FALSE(editor->canUndoLibraryRename());
    // Only one rename can be undone: the second undo fails and leaves the version as it was.
    EXPECT_FALSE(editor->undoLibraryRename());
    EXPECT_EQ(editor->libraryVersion.get(), version + 2);
}

// The project file is always either its old bytes or its new ones: a
// writer killed at any moment of its write leaves no mix and no truncation.
TEST(AtomicWriteKillTest, AKilledWriteLeavesTheOldOrTheNewBytes) {
    brim::testing::TempDir dir;
    const auto path = dir / "p.brimloft";
    // The old file is 1 MiB and the new one 24 MiB, so the kill can land during the write.
    const std::string oldBytes(1 << 20, 'o');
    const std::string newBytes(24 << 20, 'n');
    for (int round = 0; round < 6; ++round) {
        brim::testing::writeFile(path, oldBytes);
        int ready[2];
        // The pipe lets the child tell the parent that it is about to write.
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            const char go = 1;
            (void)!write(ready[1], &go, 1);
            platform::writeFileAtomically(path, QByteArray::fromStdString(newBytes));
            // _exit skips atexit handlers and destructors, so the child ends without running the
            // test framework's exit code.
            _exit(0);
        }
        close(ready[1]);
        char go = 0;
        (void)!read(ready[0], &go, 1);
        close(ready[0]);
        // Killed at a different point of the write each round (or after it).
        for (int spin = 0; spin < round * 20000; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
        // Round 0 kills at once, and each later round spins 20000 more fences first, so the kill
        // lands later in the write.
        kill(child, SIGKILL);
        int status = 0;
        // The child is reaped before the file is read.
        waitpid(child, &status, 0);
        const std::string now = brim::testing::readFile(path);
        // Only an exact match to the old or the new bytes passes.
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "round " << round << ": " << now.size() << " bytes";
    }
}

}  // namespace
}  // namespace brim::documents::testing

namespace brim::documents::testing {
namespace {

class SaveAsTest : public DocumentsTest {};

TEST_F(SaveAsTest, WritesACopyWithTheExtensionAndLeavesTheOpenProjectAlone) {
    // The project is named only with spaces.
    const auto document = writeDocument("Trip", projectWithClips({}, "  "));
    openAndSettle(document);
    struct Case {
        std::string typed, written;
    } cases[] = {
        {"copy.brimloft", "copy.brimloft"},
        {"copy.json", "copy.json.brimloft"},
        {"copy.Brimloft", "copy.Brimloft.brimloft"},
    };
    for (const auto& c : cases) {
        // panelAnswers queues the path that the next save panel returns.
        ui.panelAnswers.push_back(temp_ / c.typed);
        editor->saveProjectAs();
        // ".brimloft" is appended unless the name already ends in exactly ".brimloft", case
        // included: "copy.json" becomes "copy.json.brimloft".
        EXPECT_TRUE(fs::exists(temp_ / c.written)) << c.typed;
    }
    EXPECT_EQ(ui.questions.back(), "panel: Save As");
    // A panel of projects that adds ".brimloft" itself (before it asks about
    // replacing a file), opening in the library folder.
    ASSERT_FALSE(ui.panels.empty());
    EXPECT_EQ(ui.panels.back().defaultSuffix, "brimloft");
    EXPECT_EQ(ui.panels.back().folder, ProjectLibrary::folder());
    EXPECT_TRUE(ui.panels.back().suggestedName.ends_with(".brimloft"));
    const auto copy = models::ProjectStore::decode(brim::testing::readFile(temp_ / "copy.brimloft"));
    // The copy keeps the project's id and is stamped with wallClock.
    EXPECT_EQ(copy.id, editor->currentProjectID);
    EXPECT_EQ(copy.modifiedAt, wallClock);
    // The open project still points at its own document, not at the copy.
    EXPECT_EQ(editor->currentProjectURL.get(), models::Url::fromFilePath(document));

    failWith = "Permission denied";
    ui.panelAnswers.push_back(temp_ / "denied.brimloft");
    editor->saveProjectAs();
    // A failing save-as reports with "export" wording, plus the reason.
    EXPECT_EQ(editor->errorMessage.get(), "Could not export project: Permission denied");
    // Cancelling changes nothing.
    editor->errorMessage.set(std::nullopt);
    // With no queued answer the panel acts as cancelled.
    editor->saveProjectAs();
    EXPECT_FALSE(editor->errorMessage.get());
}

// A copy saved over a project document never loses what this version could
// not read of it: the open project, opened so and not saved since, is kept
// first under the name the user was told; another one is kept beside itself.
// A document read whole is simply replaced.
TEST_F(SaveAsTest, ACopySavedOverADocumentReadInPartKeepsItFirst) {
    auto later = nlohmann::json::parse(models::ProjectStore::encode(projectWithClips({}, "Later")));
    // Version 99 and an unknown key make a document that this version reads only in part.
    later["version"] = 99;
    later["audioLanes"] = nlohmann::json::array();
    const std::string asOpened = later.dump(2);
    fs::create_directories(library() / "Later");
    const fs::path document = library() / "Later" / "A.brimloft";
    brim::testing::writeFile(document, asOpened);
    // The backup name that the editor tells the user about when it opens the document.
    const fs::path told = document.string() + ".before-relink";
    openAndSettle(document);
    // Opening it alerts, naming the backup path.
    ASSERT_TRUE(editor->errorMessage.get());
    ASSERT_NE(editor->errorMessage.get()->find(told.string()), std::string::npos);
    editor->errorMessage.set(std::nullopt);

    ui.panelAnswers.push_back(document);
    editor->saveProjectAs();
    EXPECT_FALSE(editor->errorMessage.get());
    // Saving over the open document first keeps the bytes as opened under the told name.
    EXPECT_EQ(brim::testing::readFile(told), asOpened);
    // After the save, the document no longer reads as written by a later version.
    EXPECT_FALSE(models::ProjectStore::read(brim::testing::readFile(document)).isNewer());
    editTarget(-20);
    scheduler.advance(1);
    // A later autosave makes no second backup.
    EXPECT_FALSE(fs::exists(document.string() + ".before-relink 2")) << "kept once";

    const fs::path other = temp_ / "other.brimloft";
    // This document, not the open one, has an unknown key. It is kept as a backup beside itself
    // before being replaced.
    const std::string otherBytes = R"({"name": "Other", "audioLanes": []})";
    brim::testing::writeFile(other, otherBytes);
    const fs::path whole = temp_ / "whole.brimloft";
    brim::testing::writeFile(whole, models::ProjectStore::encode(projectWithClips({}, "Whole")));
    for (const auto& target : {other, whole}) {
        ui.panelAnswers.push_back(target);
        editor->saveProjectAs();
        EXPECT_FALSE(editor->errorMessage.get());
        EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(target)).name, "Later");
    }
    EXPECT_EQ(brim::testing::readFile(other.string() + ".before-relink"), otherBytes);
    // A document read whole is replaced without a backup.
    EXPECT_FALSE(fs::exists(whole.string() + ".before-relink"));
}

// A copy saved into the open project's own folder is a project of its own:
// renaming the open project moves it out of the shared folder alone, with
// its backup, and the copy stays where its row finds it.
TEST_F(SaveAsTest, ACopySavedBesideTheProjectStaysWhenTheProjectIsRenamed) {
    const auto document = writeDocument("Trip", projectWithClips({}, "Trip"));
    brim::testing::writeFile(document.string() + ".before-relink", "as opened");
    openAndSettle(document);
    const fs::path copy = library() / "Trip" / "Trip.brimloft";
    ui.panelAnswers.push_back(copy);
    editor->saveProjectAs();
    ASSERT_FALSE(editor->errorMessage.get());
    const std::string copyBytes = brim::testing::readFile(copy);
    // The copy in the same folder counts as a second library project.
    EXPECT_EQ(ProjectLibrary::list().size(), 2u);

    editor->renameProject("Holiday");
    const fs::path moved = library() / "Holiday" / document.filename();
    EXPECT_EQ(editor->currentProjectURL.get(), models::Url::fromFilePath(moved));
    EXPECT_EQ(editor->projectName.get(), "Holiday");
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(moved)).name, "Holiday");
    // The renamed project moves with its backup only, and the copy stays in the old folder.
    EXPECT_EQ(brim::testing::namesIn(library() / "Holiday"),
              (std::vector<std::string>{document.filename().string(), document.filename().string() + ".before-relink"}));
    EXPECT_EQ(brim::testing::namesIn(library() / "Trip"), std::vector<std::string>{"Trip.brimloft"});
    EXPECT_EQ(brim::testing::readFile(copy), copyBytes);
    // Both projects are still listed after the rename.
    EXPECT_EQ(ProjectLibrary::list().size(), 2u);
}

TEST_F(SaveAsTest, AProjectOpenedFromOutsideTheLibraryKeepsItsPlaceWhenRenamed) {
    fs::create_directories(temp_ / "outside");
    const auto outside = temp_ / "outside" / "x.brimloft";
    brim::testing::writeFile(outside, models::ProjectStore::encode(projectWithClips({}, "Outside")));
    openAndSettle(outside);
    // Outside the library a rename rewrites the name in place and creates no library folder.
    editor->renameProject("Renamed");
    EXPECT_EQ(editor->projectName.get(), "Renamed");
    EXPECT_EQ(editor->currentProjectURL.get(), models::Url::fromFilePath(outside));
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(outside)).name, "Renamed");
    EXPECT_FALSE(fs::exists(library() / "Renamed"));
}

}  // namespace
}  // namespace brim::documents::testing
