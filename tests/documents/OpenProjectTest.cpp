// Opening documents: media found, relinked, partly relinked or skipped;
// damaged documents; what reaches the disk afterwards; stale loads.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "DocumentsFixture.h"
#include "media/MediaItem.h"
#include "media/testing/Fixtures.h"
#include "support/TempDir.h"

namespace brim::documents::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> clipPathsOnDisk(const fs::path& document) {
    std::vector<std::string> paths;
    const auto project = models::ProjectStore::decode(brim::testing::readFile(document));
    for (const auto& row : std::as_const(project.tracks))
        for (const auto& clip : std::as_const(row.clips)) paths.push_back(clip.sourceURL.filePath()->string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

class OpenProjectTest : public DocumentsTest {
protected:
    fs::path before() const { return temp_.path() / "before"; }
    fs::path after() const { return temp_.path() / "after"; }
    static fs::path movie(const fs::path& path) {
        fs::create_directories(path.parent_path());
        media::testing::MovieSpec spec;
        spec.frames = 3;
        return media::testing::writeMovie(path, spec);
    }
    void moveToDeeper(const std::string& name) {
        fs::create_directories(after() / "deeper");
        fs::rename(before() / name, after() / "deeper" / name);
    }
};

TEST_F(OpenProjectTest, NothingMissingOpensWithoutADialogAndWritesNothing) {
    const auto a = touch(before() / "a.mov");
    auto stored = projectWithClips({a});
    stored.name = "  Trip\t";
    const auto document = writeDocument("Trip", stored);
    const std::string bytes = brim::testing::readFile(document);
    openAndSettle(document);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_FALSE(editor->lastOpenNeededRelink);
    EXPECT_EQ(clipCount(), 1u);
    EXPECT_EQ(editor->projectName.get(), "Trip");
    EXPECT_FALSE(editor->onHome.get());
    EXPECT_EQ(editor->currentProjectID, stored.id);
    EXPECT_EQ(editor->recentProjects.get().front(), models::Url::fromFilePath(document));
    scheduler.advance(5);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(brim::testing::readFile(document), bytes);
}

TEST_F(OpenProjectTest, EveryMissingFileRelinkedIsWrittenBackOnce) {
    const auto a = touch(before() / "a.mov");
    const auto document = writeDocument("Trip", projectWithClips({a}));
    moveToDeeper("a.mov");
    // A folder of the same name, met first, is not a match.
    fs::create_directories(after() / "a" / "a.mov");
    openAndSettle(document, after());
    EXPECT_TRUE(editor->lastOpenNeededRelink);
    EXPECT_TRUE(ui.questions.empty()) << "a search folder was given";
    const auto moved = (after() / "deeper" / "a.mov").string();
    ASSERT_EQ(clipCount(), 1u);
    EXPECT_EQ(editor->tracks.get()[0].clips[0].sourceURL.filePath()->string(), moved);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(clipPathsOnDisk(document), std::vector<std::string>{moved});
    scheduler.advance(5);
    EXPECT_EQ(writes, 1);

    editor->goHome();
    openAndSettle(document);
    EXPECT_FALSE(editor->lastOpenNeededRelink);
    EXPECT_EQ(clipCount(), 1u);
}

TEST_F(OpenProjectTest, APartialRelinkKeepsTheMissingClipOnDiskAndBacksItUpBeforeASaveDropsIt) {
    const auto b = touch(before() / "b.mov");
    const auto c = touch(before() / "c.mov");
    const auto document = writeDocument("Trip", projectWithClips({b, c}));
    const std::string opened = brim::testing::readFile(document);
    moveToDeeper("b.mov");
    fs::remove(c);
    openAndSettle(document, after());
    EXPECT_EQ(editor->errorMessage.get(), "Could not relink 1 file(s): c.mov. Clips using them were skipped.");
    EXPECT_EQ(clipCount(), 1u);
    scheduler.advance(5);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(brim::testing::readFile(document), opened);

    // The first save that drops the clip keeps the document as opened.
    editTarget(-20);
    scheduler.advance(1);
    const fs::path backup = document.string() + ".before-relink";
    EXPECT_EQ(brim::testing::readFile(backup), opened);
    EXPECT_EQ(clipPathsOnDisk(document), std::vector<std::string>{(after() / "deeper" / "b.mov").string()});
    EXPECT_TRUE(logLines.contains(backup.string()));
    // Later saves add no other backup; a later open that drops clips again
    // gets a numbered one, never overwriting the first.
    editTarget(-19);
    scheduler.advance(1);
    EXPECT_FALSE(fs::exists(document.string() + ".before-relink 2"));
    auto again = projectWithClips({c}, "Again");
    const auto second = writeDocument("Trip", again);
    brim::testing::writeFile(document.string() + ".before-relink", "kept");
    openAndSettle(second, after());
    editTarget(-18);
    scheduler.advance(1);
    EXPECT_TRUE(fs::exists(second.string() + ".before-relink"));
    EXPECT_EQ(brim::testing::readFile(document.string() + ".before-relink"), "kept");
    // No backup is ever taken for a project document: the folder's
    // documents are the two written, and the backups are named after them.
    std::vector<std::string> documents, backups;
    for (const auto& entry : fs::directory_iterator(document.parent_path()))
        (entry.path().extension() == ".brimloft" ? documents : backups).push_back(entry.path().filename().string());
    std::sort(documents.begin(), documents.end());
    std::sort(backups.begin(), backups.end());
    std::vector<std::string> written{document.filename().string(), second.filename().string()};
    std::sort(written.begin(), written.end());
    EXPECT_EQ(documents, written);
    std::vector<std::string> kept{document.filename().string() + ".before-relink",
                                  second.filename().string() + ".before-relink"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(backups, kept);
}

// A document this version could not read whole, or that a later version
// wrote, is kept as it was opened before the first save rewrites it without
// what was not read; the user is told once, on opening, naming that copy,
// and leaving the project or the launch tidy-up never removes it.
TEST_F(OpenProjectTest, AProjectReadInPartIsKeptAsOpenedBeforeItsFirstSave) {
    using Json = nlohmann::json;
    const std::string newerRow = R"({"kind": "future", "items": [{"source": "/m/a.mov", "at": 0}]})";
    const char* const notRead = "Parts of this project could not be read by this version of BrimLoft.";
    const char* const newerNotRead =
        "This project was saved by a newer version of BrimLoft, and parts of it could not be read by this version.";
    const char* const newerMaybe =
        "This project was saved by a newer version of BrimLoft, and parts of it may not be read by this version.";
    struct Case {
        std::string name;
        std::function<void(Json&)> change;
        const char* told;  // the alert's first sentence
        std::function<void(std::string&)> edit = {};  // of the text, for what a JSON tree cannot hold
    };
    const Case cases[] = {
        {"Untitled 16",
         [&](Json& d) {
             d["version"] = 99;
             d["tracks"] = Json::array({Json::parse(newerRow)});
         },
         newerNotRead},
        {"Untitled 17", [](Json& d) { d["tracks"] = {{"main", Json::array()}}; }, notRead},
        {"Trip",
         [&](Json& d) {
             d["version"] = 99;
             d["tracks"].push_back(Json::parse(newerRow));
             d["audioLanes"] = Json::array({{{"gain", -3}}});
         },
         newerNotRead},
        {"Untitled 18", [](Json& d) { d["version"] = 3; }, newerMaybe},
        // Its row, then the key again with no rows: read as the later.
        {"Untitled 199", [](Json&) {}, notRead,
         [](std::string& text) { text.insert(text.rfind('}'), ",\n  \"tracks\": []\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json stored = Json::parse(models::ProjectStore::encode(projectWithClips({}, c.name)));
        c.change(stored);
        std::string opened = stored.dump(2);
        if (c.edit) c.edit(opened);
        fs::create_directories(library() / c.name);
        const fs::path document = library() / c.name / "A.brimloft";
        brim::testing::writeFile(document, opened);
        const fs::path backup = document.string() + ".before-relink";

        openAndSettle(document);
        EXPECT_EQ(editor->errorMessage.get(),
                  std::string(c.told) + " Before the first save changes it, the project as it was opened is kept as "
                                        "\u201c" + backup.string() + "\u201d.");
        editor->errorMessage.set(std::nullopt);  // the alert's OK
        scheduler.advance(5);
        EXPECT_EQ(writes, 0) << "only looked at: nothing is written";

        // The first save keeps the document as opened, then writes the
        // project as this version holds it.
        editor->setAspect(models::AspectRatio::landscape);
        scheduler.advance(1);
        EXPECT_EQ(brim::testing::readFile(backup), opened);
        const auto rewritten = models::ProjectStore::read(brim::testing::readFile(document));
        EXPECT_TRUE(rewritten.readWhole());
        EXPECT_EQ(rewritten.project.aspect, "16:9");
        editor->setAspect(models::AspectRatio::square);
        scheduler.advance(1);
        EXPECT_FALSE(fs::exists(document.string() + ".before-relink 2")) << "one backup per opening";

        // Home, the tidy-up at launch: nothing of it is removed, and the user
        // is not told again.
        editor->goHome();
        ProjectLibrary::discardEmptyUntitledProjects();
        EXPECT_TRUE(fs::exists(document));
        EXPECT_EQ(brim::testing::readFile(backup), opened);
        EXPECT_FALSE(editor->errorMessage.get());
        writes = 0;
    }
    EXPECT_TRUE(logLines.contains("kept the project as opened, with what this version could not read, in " +
                                  (library() / "Untitled 16" / "A.brimloft.before-relink").string()));
    EXPECT_TRUE(logLines.contains("kept " + (library() / "Untitled 16" / "A.brimloft").string() +
                                  ", an empty-looking untitled project: its backup A.brimloft.before-relink lies "
                                  "beside it, the only copy of what a save left out"));
}

// A later version's project renamed or duplicated on the home screen is
// rewritten as this version's, its version too: opened afterwards, it is
// not said to be a later version's and no second copy is taken of what is
// already reduced; the copy as it was is the one the rename kept.
TEST_F(OpenProjectTest, ALaterVersionsProjectRenamedOrDuplicatedOpensAsThisVersions) {
    using Json = nlohmann::json;
    Json later = Json::parse(models::ProjectStore::encode(projectWithClips({}, "Later")));
    later["version"] = 99;
    later["audioLanes"] = Json::array({{{"gain", -3}}});
    const std::string asItWas = later.dump(2);
    fs::create_directories(library() / "Later");
    const fs::path original = library() / "Later" / "A.brimloft";
    brim::testing::writeFile(original, asItWas);

    const auto copy = ProjectLibrary::duplicate(original);
    ASSERT_TRUE(copy);
    editor->renameLibraryProject(models::Url::fromFilePath(original), "Sooner", "Later");
    const fs::path renamed = library() / "Sooner" / "A.brimloft";
    ASSERT_TRUE(fs::exists(renamed));
    EXPECT_EQ(brim::testing::readFile(renamed.string() + ".before-relink"), asItWas);

    for (const fs::path& document : {renamed, copy->url}) {
        SCOPED_TRACE(document.string());
        openAndSettle(document);
        EXPECT_FALSE(editor->errorMessage.get()) << *editor->errorMessage.get();
        editTarget(-20);
        scheduler.advance(1);
        EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(document)).loudnessTargetLUFS, -20);
        editor->goHome();
    }
    EXPECT_EQ(brim::testing::readFile(renamed.string() + ".before-relink"), asItWas);
    EXPECT_FALSE(fs::exists(renamed.string() + ".before-relink 2"));
    EXPECT_FALSE(fs::exists(copy->url.string() + ".before-relink"));
}

// Clips left off for missing media and parts not read, in one document: one
// alert tells both, and one backup keeps both. The backup takes the name
// the user was told while it is free, and the next free one otherwise.
TEST_F(OpenProjectTest, ARelinkReportAndAPartReadAreToldTogether) {
    const auto c = touch(before() / "c.mov");
    auto withClip = nlohmann::json::parse(models::ProjectStore::encode(projectWithClips({c}, "Trip")));
    withClip["tracks"][0]["clips"][0]["blend"] = "screen";
    const std::string opened = withClip.dump(2);
    const fs::path document = library() / "Trip" / "A.brimloft";
    fs::create_directories(document.parent_path());
    brim::testing::writeFile(document, opened);
    brim::testing::writeFile(document.string() + ".before-relink", "an earlier backup");
    fs::remove(c);
    fs::create_directories(after());

    openAndSettle(document, after());
    const fs::path told = document.string() + ".before-relink 2";
    EXPECT_EQ(editor->errorMessage.get(), "Could not relink 1 file(s): c.mov. Clips using them were skipped.\n\n"
                                          "Parts of this project could not be read by this version of BrimLoft. "
                                          "Before the first save changes it, the project as it was opened is kept "
                                          "as \u201c" +
                                              told.string() + "\u201d.");
    editTarget(-20);
    scheduler.advance(1);
    EXPECT_EQ(brim::testing::readFile(told), opened);
    EXPECT_EQ(brim::testing::readFile(document.string() + ".before-relink"), "an earlier backup");
    EXPECT_TRUE(logLines.contains("kept the project as opened, with the clips whose media is missing and what this "
                                  "version could not read, in " +
                                  told.string()));

    // Told one name, and that one taken before the first save: the next.
    editor->goHome();
    brim::testing::writeFile(document, opened);
    openAndSettle(document, after());
    const fs::path third = document.string() + ".before-relink 3";
    EXPECT_NE(editor->errorMessage.get()->find(third.string()), std::string::npos);
    brim::testing::writeFile(third, "taken meanwhile");
    editTarget(-19);
    scheduler.advance(1);
    EXPECT_EQ(brim::testing::readFile(third), "taken meanwhile");
    EXPECT_EQ(brim::testing::readFile(document.string() + ".before-relink 4"), opened);
    EXPECT_TRUE(logLines.contains("since " + third.string() + " has been taken"));
}

TEST_F(OpenProjectTest, SkippingTheRelinkLeavesTheClipsOffWithoutAMessage) {
    const auto a = touch(before() / "a.mov");
    const auto kept = touch(before() / "kept.mov");
    const auto document = writeDocument("Trip", projectWithClips({a, kept}));
    fs::remove(a);
    ui.alertAnswers.push_back(1);  // "Skip"
    openAndSettle(document);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0],
              "alert: Some media files could not be found: 1 file(s) referenced by this project are missing (they may "
              "have been moved). Choose the folder they now live in to relink them.");
    EXPECT_FALSE(editor->errorMessage.get());
    EXPECT_EQ(clipCount(), 1u);

    // "Locate Folder…" then a cancelled panel: the same.
    editor->goHome();
    ui.questions.clear();
    ui.alertAnswers.push_back(0);
    openAndSettle(document);
    EXPECT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(clipCount(), 1u);
}

// After "Skip" the missing file stays in the media library, marked missing,
// on every open; removing it there ends it: the document no longer names
// it, and the next open asks nothing.
TEST_F(OpenProjectTest, ASkippedFileStaysInTheLibraryMarkedMissingUntilItIsRemoved) {
    const auto kept = movie(before() / "kept.mov");
    const auto gone = touch(before() / "gone.mov");
    const auto document = writeDocument("Trip", projectWithClips({kept, gone}));
    fs::remove(gone);
    const auto missingItem = [&]() -> editor::MediaItemRef {
        for (const auto& item : editor->mediaItems.get())
            if (item->isMissing()) return item;
        return nullptr;
    };

    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        ui.questions.clear();
        ui.alertAnswers.push_back(1);  // "Skip"
        openAndSettle(document);
        EXPECT_EQ(ui.questions.size(), 1u) << "asked while the project names the file";
        EXPECT_EQ(clipCount(), 1u) << "its clip is left off the timeline";
        const auto& items = editor->mediaItems.get();
        ASSERT_EQ(items.size(), 2u);
        // In file-name order, the found file and the missing one.
        EXPECT_EQ(items[0]->url(), gone);
        EXPECT_TRUE(items[0]->isMissing());
        EXPECT_EQ(items[1]->url(), kept);
        EXPECT_FALSE(items[1]->isMissing());
        EXPECT_EQ(items[0]->duration(), 0) << "nothing is known of it";
        scheduler.advance(5);
        EXPECT_EQ(writes, 0) << "only looked at: the document is left alone";
        editor->goHome();
        EXPECT_EQ(writes, 0);
    }

    ui.alertAnswers.push_back(1);
    openAndSettle(document);
    const auto item = missingItem();
    ASSERT_TRUE(item);
    editor->removeMedia(item->id());
    EXPECT_FALSE(missingItem());
    scheduler.advance(1);
    EXPECT_EQ(writes, 2) << "the document as opened, kept aside, then the document";
    const auto onDisk = models::ProjectStore::decode(brim::testing::readFile(document));
    EXPECT_EQ(onDisk.mediaPaths, std::vector<std::string>{kept.string()});
    EXPECT_EQ(clipPathsOnDisk(document), std::vector<std::string>{kept.string()});
    EXPECT_TRUE(fs::exists(document.string() + ".before-relink")) << "the document as opened is kept";

    editor->goHome();
    ui.questions.clear();
    openAndSettle(document);
    EXPECT_TRUE(ui.questions.empty()) << "nothing missing any more";
    EXPECT_FALSE(editor->lastOpenNeededRelink);
    ASSERT_EQ(editor->mediaItems.get().size(), 1u);
    EXPECT_EQ(editor->mediaItems.get()[0]->url(), kept);
}

TEST_F(OpenProjectTest, MissingFilesAreSearchedInSortedOrderAndNamedExactly) {
    const auto z = touch(before() / "z.mov");
    const auto m = touch(before() / "m.mov");
    const auto clip = touch(before() / "clip.mov");
    const auto document = writeDocument("Trip", projectWithClips({z, m, clip}));
    fs::remove(z);
    fs::remove(m);
    fs::remove(clip);
    touch(after() / "Clip.mov");  // letter case counts
    openAndSettle(document, after());
    EXPECT_EQ(editor->errorMessage.get(),
              "Could not relink 3 file(s): clip.mov, m.mov, z.mov. Clips using them were skipped.");
    EXPECT_EQ(clipCount(), 0u);
    EXPECT_TRUE(editor->tracks.get().empty()) << "a row left empty is dropped";
}

TEST_F(OpenProjectTest, ADamagedDocumentLeavesTheOpenProjectAsItWas) {
    const auto a = touch(before() / "a.mov");
    const auto good = writeDocument("Trip", projectWithClips({a}));
    openAndSettle(good);
    fs::create_directories(library() / "Broken");
    const auto broken = library() / "Broken" / "b.brimloft";
    brim::testing::writeFile(broken, "{ not json");
    editor->openProject(models::Url::fromFilePath(broken));
    ASSERT_TRUE(editor->errorMessage.get());
    EXPECT_TRUE(editor->errorMessage.get()->starts_with("Could not open project: ")) << *editor->errorMessage.get();
    EXPECT_EQ(editor->currentProjectURL.get(), models::Url::fromFilePath(good));
    EXPECT_EQ(clipCount(), 1u);

    editor->openProject(models::Url::fromFilePath(library() / "nowhere.brimloft"));
    EXPECT_TRUE(editor->errorMessage.get()->starts_with("Could not open project: "));
    EXPECT_EQ(editor->currentProjectURL.get(), models::Url::fromFilePath(good));
}

TEST_F(OpenProjectTest, AForcedSaveWhileLoadingKeepsLibraryOnlyMedia) {
    const auto a = touch(before() / "a.mov");
    const auto onlyInLibrary = touch(before() / "library-only.mov");
    auto stored = projectWithClips({a});
    stored.mediaPaths.push_back(onlyInLibrary.string());
    const auto document = writeDocument("Trip", stored);
    editor->openProject(models::Url::fromFilePath(document));
    ASSERT_TRUE(editor->isLoadingProject());
    editTarget(-20);
    editor->goHome();  // saves before the library has loaded
    ASSERT_GE(writes, 1);
    const auto written = models::ProjectStore::decode(brim::testing::readFile(document));
    EXPECT_NE(std::find(written.mediaPaths.begin(), written.mediaPaths.end(), onlyInLibrary.string()),
              written.mediaPaths.end());
    settle();
}

// An untitled project that holds only library media is not empty while that
// library is still loading: going home, starting a new project or saving a
// copy within the load keeps the project and its media.
TEST_F(OpenProjectTest, AnUntitledProjectIsNotEmptyWhileItsLibraryLoads) {
    const auto onlyInLibrary = movie(before() / "library-only.mov");
    auto stored = project("Untitled");
    stored.mediaPaths.push_back(onlyInLibrary.string());
    const auto document = writeDocument("Untitled", stored);

    struct Case {
        const char* leave;
        std::function<void()> run;
    } cases[] = {
        {"going home", [&] { editor->goHome(); }},
        {"a new project", [&] { editor->newProject(); }},
    };
    for (const auto& c : cases) {
        editor->openProject(models::Url::fromFilePath(document));
        ASSERT_TRUE(editor->isLoadingProject()) << c.leave;
        c.run();
        ASSERT_TRUE(fs::exists(document)) << c.leave << " deleted the project while its library loaded";
        const auto kept = models::ProjectStore::decode(brim::testing::readFile(document));
        EXPECT_EQ(kept.mediaPaths, std::vector<std::string>{onlyInLibrary.string()}) << c.leave;
        settle();
    }

    editor->openProject(models::Url::fromFilePath(document));
    ASSERT_TRUE(editor->isLoadingProject());
    ui.panelAnswers.push_back(temp_ / "copy.brimloft");
    editor->saveProjectAs();
    const auto copy = models::ProjectStore::decode(brim::testing::readFile(temp_ / "copy.brimloft"));
    EXPECT_EQ(copy.mediaPaths, std::vector<std::string>{onlyInLibrary.string()})
        << "a copy saved during the load keeps the library's media";
    settle();
    // Once loaded the library holds the item, and the project is still kept.
    ASSERT_EQ(editor->mediaItems.get().size(), 1u);
    editor->goHome();
    EXPECT_TRUE(fs::exists(document));
}

TEST_F(OpenProjectTest, AnOlderOpensLoadNeverAppliesAfterANewerOne) {
    const auto a = movie(before() / "a.mov");
    const auto b = movie(before() / "b.mov");
    const auto first = writeDocument("A", projectWithClips({a}, "A"));
    const auto second = writeDocument("B", projectWithClips({b}, "B"));
    // The same document twice, then another: only the last load applies.
    editor->openProject(models::Url::fromFilePath(first));
    editor->openProject(models::Url::fromFilePath(first));
    editor->openProject(models::Url::fromFilePath(second));
    settle();
    ASSERT_EQ(editor->mediaItems.get().size(), 1u);
    EXPECT_EQ(editor->mediaItems.get()[0]->url(), b);
    // Let any straggler of the older loads arrive.
    for (int i = 0; i < 50; ++i) {
        scheduler.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(editor->mediaItems.get().size(), 1u);
    EXPECT_EQ(editor->mediaItems.get()[0]->url(), b);
    EXPECT_EQ(editor->projectName.get(), "B");
}

TEST_F(OpenProjectTest, TheLibraryIsOrderedByFileNameAndSharedFilesLoadOnce) {
    const auto upper = movie(before() / "B.mov");
    const auto lower = movie(before() / "a.mov");
    auto stored = projectWithClips({lower, upper});
    const auto document = writeDocument("Trip", stored);
    fs::remove(upper);
    fs::remove(lower);
    // Both relink to files in the search folder; a.mov lies deeper.
    movie(after() / "z" / "a.mov");
    movie(after() / "B.mov");
    openAndSettle(document, after());
    ASSERT_EQ(editor->mediaItems.get().size(), 2u);
    EXPECT_EQ(editor->mediaItems.get()[0]->url().filename(), "B.mov");  // by character code
    EXPECT_EQ(editor->mediaItems.get()[1]->url().filename(), "a.mov");
}

// A relative reference (written by hand or by another program: the editor
// stores absolute paths) has no folder to be taken against: it is a missing
// file, kept in the library with its text, and saved as it was read, whatever
// the working folder and whatever lies beside the project.
TEST_F(OpenProjectTest, ARelativeReferenceStaysMissingWithItsTextWhateverTheWorkingFolder) {
    const auto kept = movie(before() / "kept.mov");
    const fs::path one = temp_.path() / "one", other = temp_.path() / "other";
    for (const auto& folder : {one, other, library() / "Trip"}) {
        touch(folder / "x.mov");
        touch(folder / "file:y.mov");
        touch(folder / "clips" / "z.mov");
    }
    const std::string keptURL = models::Url::fromFilePath(kept).absoluteString();
    const std::string text = R"({"id":"6B29FC40-CA47-4067-B31D-00DD010662DA","name":"Trip","createdAt":100,
        "modifiedAt":100,"mediaPaths":[")" + kept.string() + R"(","x.mov","file:file:y.mov"],
        "tracks":[{"name":"V","kind":"video","clips":[{"sourceURL":")" + keptURL + R"(","duration":2},
                  {"sourceURL":"file:clips/z.mov","timelineStart":2,"duration":2}]}]})";
    const fs::path document = library() / "Trip" / "6B29FC40-CA47-4067-B31D-00DD010662DA.brimloft";
    brim::testing::writeFile(document, text);
    const std::vector<std::string> storedPaths = {kept.string(), "clips/z.mov", "file:file:y.mov", "x.mov"};

    std::string saved;
    {
        brim::testing::WorkingFolder in(one);
        ui.alertAnswers.push_back(1);  // "Skip"
        openAndSettle(document);
        EXPECT_EQ(clipCount(), 1u);
        std::vector<std::string> missing;
        for (const auto& item : editor->mediaItems.get())
            if (item->isMissing()) missing.push_back(item->url().string());
        EXPECT_EQ(missing, (std::vector<std::string>{"file:y.mov", "x.mov", "clips/z.mov"}));  // by file name
        editTarget(-20);
        scheduler.advance(1);
        saved = brim::testing::readFile(document);
        EXPECT_EQ(nlohmann::json::parse(saved)["mediaPaths"], storedPaths);
        EXPECT_EQ(saved.find(one.string()), std::string::npos) << saved;
        editor->goHome();
    }

    // Read and saved again from another working folder: the same bytes.
    brim::testing::WorkingFolder in(other);
    ui.alertAnswers.push_back(1);
    openAndSettle(document);
    editTarget(-19);
    scheduler.advance(1);
    editTarget(-20);
    scheduler.advance(1);
    EXPECT_EQ(brim::testing::readFile(document), saved);
}

}  // namespace
}  // namespace brim::documents::testing
