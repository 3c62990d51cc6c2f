// Things that are not project documents but are named like one: a folder, a
// named pipe, a symbolic link loop, an unreadable file, and a real document
// whose name is not UTF-8. Opening one gives a message; the library listing
// and the launch tidy-up leave them alone; nothing throws or waits for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "DocumentsFixture.h"
#include "platform/ReadFile.h"
#include "support/PipeUnblocker.h"

namespace brim::documents::testing {
namespace {

namespace fs = std::filesystem;
using brim::testing::PipeUnblocker;

struct Hostile {
    // Names the kind of path; it is also used as the trace label and as the file or folder name
    // the path is given.
    const char* what;
    // Turns the path it is given into the hostile kind; it may also create things beside it, as
    // the folder link does.
    std::function<void(const fs::path&)> make;
    const char* because;  // part of the open message
};

std::vector<Hostile> hostiles() {
    return {
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "it is a folder"},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, "couldn\u2019t be opened"},
        {"link to a folder", [](const fs::path& p) {
             // The link's relative target "target" is resolved from the link's own folder, so the
             // folder is made beside the link.
             fs::create_directories(p.parent_path() / "target");
             fs::create_symlink("target", p);
         }, "it is a folder"},
    };
}

class HostilePathsTest : public DocumentsTest {};

// A good project with one clip is opened first, so each failed open can be checked against it: the
// project stays current and its clip count stays at one.
TEST_F(HostilePathsTest, OpeningOneGivesAMessageAndKeepsTheOpenProject) {
    const auto good = writeDocument("Trip", projectWithClips({touch(temp_.path() / "a.mov")}));
    openAndSettle(good);
    for (const auto& hostile : hostiles()) {
        SCOPED_TRACE(hostile.what);
        const fs::path place = temp_.path() / "outside" / (std::string(hostile.what) + ".brimloft");
        fs::create_directories(place.parent_path());
        hostile.make(place);
        // Made before the open, so readerCame can tell afterwards whether the open read the path.
        PipeUnblocker unblocker(place);
        // Cleared each round so the checks below see this open's message, not the previous
        // hostile's.
        editor->errorMessage.set(std::nullopt);
        editor->openProject(models::Url::fromFilePath(place));
        EXPECT_FALSE(unblocker.readerCame()) << "the open read the pipe";
        ASSERT_TRUE(editor->errorMessage.get());
        EXPECT_TRUE(editor->errorMessage.get()->starts_with("Could not open project: ")) << *editor->errorMessage.get();
        EXPECT_NE(editor->errorMessage.get()->find(hostile.because), std::string::npos) << *editor->errorMessage.get();
        EXPECT_EQ(editor->currentProjectURL.get(), models::Url::fromFilePath(good));
        EXPECT_EQ(clipCount(), 1u);
    }
}

// Each hostile is placed twice, flat and as a project folder's document, and the pipes are not
// opened by the library's migration, tidy-up or listing.
TEST_F(HostilePathsTest, TheLibraryListsTidiesAndMigratesAroundThem) {
    fs::create_directories(library());
    std::vector<fs::path> placed;
    for (const auto& hostile : hostiles()) {
        // Flat in the library, and as the document of a project folder.
        const fs::path flat = library() / (std::string(hostile.what) + ".brimloft");
        hostile.make(flat);
        // The folder takes the hostile's name; for "link to a folder", the inner link is
        // library/link to a folder/A.brimloft, and its "target" folder is made beside it.
        fs::create_directories(library() / hostile.what);
        const fs::path inner = library() / hostile.what / "A.brimloft";
        hostile.make(inner);
        placed.push_back(flat);
        placed.push_back(inner);
    }
    std::vector<std::unique_ptr<PipeUnblocker>> unblockers;
    for (const auto& p : placed) unblockers.push_back(std::make_unique<PipeUnblocker>(p));
    const auto real = writeDocument("Real", project("Real"));
    const auto empty = writeDocument("Untitled", project("Untitled"));

    // Migration runs first, then the tidy-up, then the listing; the checks below cover all three
    // together.
    ProjectLibrary::migrateFlatProjects();
    ProjectLibrary::discardEmptyUntitledProjects();
    const auto listed = ProjectLibrary::list();
    for (std::size_t i = 0; i < placed.size(); ++i)
        EXPECT_FALSE(unblockers[i]->readerCame()) << placed[i] << " was opened";

    // Only "Real" is listed: the empty "Untitled" is gone, and none of the eight hostile paths
    // appears.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].url, real);
    EXPECT_FALSE(fs::exists(empty));
    for (const auto& p : placed) {
        std::error_code ec;
        // symlink_status looks at the links themselves without following them, and the error code
        // keeps the loop from throwing.
        EXPECT_TRUE(fs::exists(fs::symlink_status(p, ec))) << p << " was moved or removed";
    }
}

TEST_F(HostilePathsTest, AnUnreadableDocumentIsLeftOutAndNamedWhenOpened) {
    // For the superuser, no permissions make the file unreadable, so neither check would hold.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser from reading";
    const auto document = writeDocument("Locked", project("Locked"));
    fs::permissions(document, fs::perms::none);
    EXPECT_TRUE(ProjectLibrary::list().empty());
    editor->openProject(models::Url::fromFilePath(document));
    ASSERT_TRUE(editor->errorMessage.get());
    EXPECT_TRUE(editor->errorMessage.get()->starts_with("Could not open project: "));
    // Access is given back so the temporary folder can be removed after the test.
    fs::permissions(document, fs::perms::owner_all);
}

TEST_F(HostilePathsTest, ADocumentWhoseNameIsNotUtf8OpensListsAndSavesInPlace) {
    // "caf\xE9" is Latin-1: a legal Linux name that is not UTF-8.
    fs::create_directories(library() / "Cafe");
    // The path is built from raw bytes, so the name stays in Latin-1 and is never converted.
    const fs::path document = library() / "Cafe" / "caf\xE9.brimloft";
    brim::testing::writeFile(document, models::ProjectStore::encode(projectWithClips({touch(temp_.path() / "a.mov")}, "Cafe")));
    const auto listed = ProjectLibrary::list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].url, document);

    openAndSettle(document);
    ASSERT_FALSE(editor->errorMessage.get()) << *editor->errorMessage.get();
    editTarget(-16);
    scheduler.advance(1);
    EXPECT_EQ(editor->saveState.get(), editor::EditorViewModel::SaveState::saved);
    // The edit reached the very file that was opened, and no other file
    // appeared beside it.
    EXPECT_NE(brim::testing::readFile(document).find("-16"), std::string::npos);
    // An extra file or a renamed copy beside the document would make this count more than one.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(library() / "Cafe")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// Two rounds: the second opens the file that the first round's save wrote, so both Latin-1 names
// must survive a save.
TEST_F(HostilePathsTest, MediaNamedInLatin1IsFoundAgainAfterEverySave) {
    const auto a = touch(temp_.path() / "media" / "caf\xE9.mov");
    const auto b = touch(temp_.path() / "media" / "caf\xE8.mov");
    const auto document = writeDocument("Cafe", projectWithClips({a, b}, "Cafe"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        openAndSettle(document);
        EXPECT_FALSE(editor->lastOpenNeededRelink);
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_EQ(clipCount(), 2u);
        editTarget(-15 - round);
        scheduler.advance(1);
        const auto stored = models::ProjectStore::decode(brim::testing::readFile(document));
        // The stored paths are compared byte for byte with the two files' own names, in the order
        // b then a; a name that was re-encoded would not match.
        EXPECT_EQ(std::vector<std::string>(stored.mediaPaths.begin(), stored.mediaPaths.end()),
                  (std::vector<std::string>{b.string(), a.string()}));
        editor->goHome();
    }
}

// Covers a folder, a device, a missing file, a 100-byte file against a 99-byte limit, and a link
// to that file read at a limit of exactly 100, which succeeds.
TEST(ReadRegularFile, RefusesWhatIsNotARegularFileWithASentence) {
    brim::testing::TempDir dir;
    std::string error;
    EXPECT_FALSE(platform::readRegularFile(dir.path(), &error));
    EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;
    EXPECT_FALSE(platform::readRegularFile("/dev/zero", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(platform::readRegularFile(dir.path() / "none", &error));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
    brim::testing::writeFile(dir.path() / "big", std::string(100, 'x'));
    EXPECT_FALSE(platform::readRegularFile(dir.path() / "big", &error, 99));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    fs::create_symlink("big", dir.path() / "link");
    EXPECT_EQ(platform::readRegularFile(dir.path() / "link", &error, 100), std::string(100, 'x'));
}

}  // namespace
}  // namespace brim::documents::testing
