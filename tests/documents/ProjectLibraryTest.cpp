// The project library: folder names, listing, new projects, duplicates,
// renames with undo, the launch clean-up and the Trash.
#include <gtest/gtest.h>

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "LibraryFixture.h"
#include "platform/Log.h"
#include "support/PinnedFile.h"
#include "support/TempDir.h"

namespace brim::documents::testing {
namespace {

namespace fs = std::filesystem;
using models::ProjectFile;

std::size_t graphemes(const std::string& text) {
    const QString q = QString::fromUtf8(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
    std::size_t n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

// A name is safe as a folder name when it is one path component that stays
// inside its parent.
void expectSafeComponent(const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find('\0'), std::string::npos);
    EXPECT_NE(name.front(), '.');
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    EXPECT_LE(name.size(), ProjectLibrary::maximumNameBytes);
    const fs::path place = (fs::path("/library") / name).lexically_normal();
    EXPECT_EQ(place.parent_path(), fs::path("/library"));
}

TEST(SanitizeTest, TableOfNames) {
    const std::string emoji = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";  // woman technologist: 3 scalars
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  My: Trip/Day 1.  ", "My- Trip-Day 1"},
        {"...", "Untitled"},
        {"  . . ", "Untitled"},
        {"./.", "-"},
        {"a/b:c", "a-b-c"},
        {std::string("\tA\x01" "B "), "AB"},
        {"", "Untitled"},
        {"..", "Untitled"},
        {"../etc", "-etc"},
        {"../../etc/passwd", "-..-etc-passwd"},
        {".hidden", "hidden"},
        {std::string("a\0b", 3), "ab"},
        {"\xE2\x80\xA8line\xC2\x85", "line"},  // line separator and next line are white space
        {"caf\xC3\xA9\x7F", "caf\xC3\xA9\x7F"},  // DEL and letters above U+001F stay
        {emoji + " x", emoji + " x"},
    };
    for (const auto& c : cases) {
        const std::string got = ProjectLibrary::sanitize(c.in);
        EXPECT_EQ(got, c.out) << "for " << c.in;
        expectSafeComponent(got);
    }
}

TEST(SanitizeTest, CutsOnGraphemesAndBytes) {
    const std::string emoji = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";  // 11 bytes, one character
    // 130 ASCII characters: the first 120, nothing trimmed after the cut.
    std::string ascii(119, 'a');
    ascii += ' ';
    ascii += std::string(10, 'b');
    std::string expected(119, 'a');
    expected.push_back(' ');
    EXPECT_EQ(ProjectLibrary::sanitize(ascii), expected);

    // 200 emoji: the byte cap decides, and the cut keeps whole emoji.
    std::string emojis;
    for (int i = 0; i < 200; ++i) emojis += emoji;
    const std::string cut = ProjectLibrary::sanitize(emojis);
    EXPECT_EQ(cut.size(), 18 * emoji.size());
    EXPECT_EQ(graphemes(cut), 18u);
    expectSafeComponent(cut);

    // CJK: 3 bytes each, 66 fit in 200 bytes.
    std::string cjk;
    for (int i = 0; i < 130; ++i) cjk += "\xE6\x97\x85";
    EXPECT_EQ(ProjectLibrary::sanitize(cjk).size(), 66u * 3);
}

class ProjectLibraryTest : public LibraryTest {};

TEST_F(ProjectLibraryTest, NewProjectsTakeNumberedFoldersAndFreeNamesComeBack) {
    std::vector<LibraryLocation> made;
    for (int i = 0; i < 3; ++i) made.push_back(ProjectLibrary::newProject(models::Uuid::random(), "Untitled"));
    EXPECT_EQ(made[0].name, "Untitled");
    EXPECT_EQ(made[1].name, "Untitled 2");
    EXPECT_EQ(made[2].name, "Untitled 3");
    EXPECT_TRUE(fs::is_directory(library() / "Untitled 2"));
    EXPECT_EQ(made[1].url.parent_path(), library() / "Untitled 2");
    EXPECT_EQ(made[1].url.extension(), ".brimloft");
    EXPECT_FALSE(fs::exists(made[1].url));  // the caller writes it
    fs::remove_all(library() / "Untitled 2");
    EXPECT_EQ(ProjectLibrary::newProject(models::Uuid::random(), "Untitled").name, "Untitled 2");
}

TEST_F(ProjectLibraryTest, HostileNamesStayInsideTheLibrary) {
    for (const std::string& name : std::vector<std::string>{"../etc", "..", "../../outside", "/abs/path", ".", std::string("x\0/..", 5)}) {
        const auto made = ProjectLibrary::newProject(models::Uuid::random(), name);
        expectSafeComponent(made.name);
        EXPECT_EQ(made.url.parent_path().parent_path(), library()) << name;
    }
    EXPECT_FALSE(fs::exists(library().parent_path() / "etc"));
    EXPECT_FALSE(fs::exists(library().parent_path() / "outside"));

    // A long emoji name keeps room for its number.
    std::string emojis;
    for (int i = 0; i < 200; ++i) emojis += "\xF0\x9F\x8E\x89";
    const auto first = ProjectLibrary::newProject(models::Uuid::random(), emojis);
    const auto second = ProjectLibrary::newProject(models::Uuid::random(), emojis);
    EXPECT_EQ(second.name, first.name + " 2");
    EXPECT_TRUE(fs::is_directory(second.url.parent_path()));
}

TEST_F(ProjectLibraryTest, ListIsNewestFirstWithFallbacks) {
    auto a = project("Alpha", 100);
    auto b = project("Beta", 300);
    auto c = project("   ", 200);  // blank: the folder's name
    const auto da = writeDocument("Alpha", a);
    writeDocument("Beta", b);
    writeDocument("Holiday", c);
    const auto flat = writeDocument("", project("Flat", 50));
    // Not a project document but readable: listed under its folder name,
    // with a new id each time.
    fs::create_directories(library() / "Odd");
    brim::testing::writeFile(library() / "Odd" / "x.brimloft", R"({"name": 5})");
    // A folder without a document and a deeper document are not listed.
    fs::create_directories(library() / "Empty");
    fs::create_directories(library() / "Deep" / "inner");
    brim::testing::writeFile(library() / "Deep" / "inner" / "y.brimloft", "{}");
    // A second document of a folder is a project of its own, and so is a
    // third that carries the first one's id (a copy saved beside it).
    auto second = project("Second", 999);
    second.id = models::Uuid::parse("FFFFFFFF-0000-4000-8000-000000000000").value();
    const auto db = library() / "Alpha" / (second.id.string() + ".brimloft");
    brim::testing::writeFile(db, models::ProjectStore::encode(second));
    const auto copy = library() / "Alpha" / "Alpha copy.brimloft";
    auto alphaCopy = a;
    alphaCopy.modifiedAt = models::Date{150};
    brim::testing::writeFile(copy, models::ProjectStore::encode(alphaCopy));

    const auto list = ProjectLibrary::list();
    std::vector<std::string> names;
    for (const auto& s : list) names.push_back(s.name);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(names[0], "Odd");  // file date: now
    EXPECT_EQ((std::vector<std::string>(names.begin() + 1, names.end())),
              (std::vector<std::string>{"Second", "Beta", "Holiday", "Alpha", "Alpha", "Flat"}));
    EXPECT_EQ(list[1].url, db);
    EXPECT_EQ(list[4].url, copy);
    EXPECT_EQ(list[4].id, a.id);
    EXPECT_EQ(list[5].url, da);
    EXPECT_EQ(list[5].id, a.id);
    EXPECT_EQ(list[6].url, flat);
    EXPECT_NE(ProjectLibrary::list()[0].id, list[0].id);
}

TEST_F(ProjectLibraryTest, FileDatesStandInForMissingStoredDates) {
    writeDocument("Dated", project("Dated", 10));
    fs::create_directories(library() / "Undated");
    brim::testing::writeFile(library() / "Undated" / "u.brimloft", R"({"name": "Undated"})");
    // Without a stored date the file's date stands in.
    fs::last_write_time(library() / "Undated" / "u.brimloft",
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{1950} / 1 / 1}}));
    const auto list = ProjectLibrary::list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "Undated");
    EXPECT_LT(list[1].modifiedAt, list[0].modifiedAt);
    EXPECT_EQ(list[1].createdAt, list[1].modifiedAt);
}

TEST_F(ProjectLibraryTest, DuplicateMakesNumberedCopiesWithNewIds) {
    auto trip = project("Trip");
    trip.mediaPaths = {"/media/a.mov"};
    const auto document = writeDocument("Trip", trip);
    const auto first = ProjectLibrary::duplicate(document);
    const auto second = ProjectLibrary::duplicate(document);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, "Trip copy");
    EXPECT_EQ(second->name, "Trip copy 2");
    EXPECT_NE(first->id, trip.id);
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->url.parent_path(), library() / "Trip copy");
    const auto copy = models::ProjectStore::decode(brim::testing::readFile(first->url));
    EXPECT_EQ(copy.mediaPaths, trip.mediaPaths);
    EXPECT_GT(copy.createdAt.secondsSinceReferenceDate, 1000);
    EXPECT_EQ(copy.createdAt, copy.modifiedAt);

    const auto blank = writeDocument("Holiday", project(" "));
    EXPECT_EQ(ProjectLibrary::duplicate(blank)->name, "Holiday copy");
    // An unreadable document makes nothing.
    brim::testing::writeFile(library() / "Broken" / "b.brimloft", "not json");
    EXPECT_FALSE(ProjectLibrary::duplicate(library() / "Broken" / "b.brimloft"));
    EXPECT_FALSE(fs::exists(library() / "Broken copy"));
}

TEST_F(ProjectLibraryTest, RenameFolderKeepsOrNumbersTheName) {
    const auto a = writeDocument("A", project("A"));
    writeDocument("B", project("B"));
    // Its own name, or one that sanitises to it: nothing moves.
    auto same = ProjectLibrary::renameFolder(a, " A. ");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->url, a);
    auto moved = ProjectLibrary::renameFolder(a, "B");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->name, "B 2");
    EXPECT_TRUE(fs::exists(moved->url));
    EXPECT_FALSE(fs::exists(library() / "A"));
    // A flat document moves into a folder of its own, keeping its file name.
    const auto flat = writeDocument("", project("F"));
    auto foldered = ProjectLibrary::renameFolder(flat, "Trip");
    ASSERT_TRUE(foldered);
    EXPECT_EQ(foldered->url, library() / "Trip" / flat.filename());
}

TEST_F(ProjectLibraryTest, LibraryMembershipAndProjectFolders) {
    const auto inFolder = library() / "P" / "x.brimloft";
    const auto flat = library() / "x.brimloft";
    const auto deep = library() / "P" / "Q" / "x.brimloft";
    EXPECT_TRUE(ProjectLibrary::isInLibrary(inFolder));
    EXPECT_TRUE(ProjectLibrary::isInLibrary(flat));
    EXPECT_FALSE(ProjectLibrary::isInLibrary(deep));
    EXPECT_FALSE(ProjectLibrary::isInLibrary(temp_.path() / "x.brimloft"));
    EXPECT_TRUE(ProjectLibrary::isInLibrary(library() / "P" / ".." / "P" / "x.brimloft"));
    EXPECT_EQ(ProjectLibrary::projectFolder(inFolder), library() / "P");
    EXPECT_FALSE(ProjectLibrary::projectFolder(flat));
    EXPECT_FALSE(ProjectLibrary::projectFolder(deep));
}

TEST_F(ProjectLibraryTest, LaunchMigratesFlatProjectsThenDiscardsEmptyUntitledOnes) {
    auto old = project("Trip");
    fs::create_directories(library());
    brim::testing::writeFile(library() / "old.brimloft", models::ProjectStore::encode(old));
    writeDocument("Trip", project("Other"));  // takes "Trip"

    // Empty untitled projects of every kind.
    const auto plain = writeDocument("Untitled", project("Untitled"));
    const auto numbered = writeDocument("Untitled 7", project("Untitled 7"));
    auto withMedia = project("Untitled 3");
    withMedia.mediaPaths = {"/m.mov"};
    const auto media = writeDocument("Untitled 3", withMedia);
    const auto lower = writeDocument("untitled", project("untitled"));
    const auto glued = writeDocument("Untitled2", project("Untitled2"));
    auto titles = project("Untitled 4");
    titles.textOverlays.push_back(models::TextOverlay{});
    const auto titled = writeDocument("Untitled 4", titles);

    ProjectLibrary::migrateFlatProjects();
    ProjectLibrary::discardEmptyUntitledProjects();

    EXPECT_TRUE(fs::exists(library() / "Trip 2" / "old.brimloft"));
    EXPECT_FALSE(fs::exists(library() / "old.brimloft"));
    EXPECT_FALSE(fs::exists(plain.parent_path()));
    EXPECT_FALSE(fs::exists(numbered.parent_path()));
    EXPECT_TRUE(fs::exists(media));
    EXPECT_TRUE(fs::exists(lower));
    EXPECT_TRUE(fs::exists(glued));
    // A project holding only titles is the user's work.
    EXPECT_TRUE(fs::exists(titled));
}

// The launch tidy-up removes only what the editor made: an empty untitled
// project's document and its save leftovers, then its folder when nothing
// else is left in it. A document this version could not read whole (at any
// depth), or one a later version wrote, is never taken for empty; one with
// a backup beside it stays whole, since the backup is the only copy of
// what a save left out.
TEST_F(ProjectLibraryTest, LaunchDiscardRemovesOnlyWhatTheEditorMade) {
    platform::LogCapture log;
    const auto stored = [](const std::string& name) { return models::ProjectStore::encode(project(name)); };
    const auto edited = [](const std::string& name, const std::function<void(nlohmann::json&)>& change) {
        auto document = nlohmann::json::parse(models::ProjectStore::encode(project(name)));
        change(document);
        return document.dump(2);
    };
    const std::string newerRows = R"([{"type": "video", "layers": [{"items": [{"source": "/m/a.mov"}]}]}])";
    ProjectFile withClip = project("Untitled 7");
    withClip.tracks.push_back(models::Track{});
    withClip.tracks[0].name = "Video 1";
    withClip.tracks[0].clips.push_back(models::Clip{});
    withClip.tracks[0].clips[0].sourceURL = models::Url::fromFilePath("/m/a.mov");
    withClip.tracks[0].clips[0].duration = 2;

    // Its rows, then the same key again with none: read as the later.
    ProjectFile rowsTwice = withClip;
    rowsTwice.name = "Untitled 199";
    std::string namedTwice = models::ProjectStore::encode(rowsTwice);
    namedTwice.replace(namedTwice.find("\n  \"version\""), 0, "\n  \"tracks\": [],");

    const fs::path outside = temp_.path() / "outside.mov";
    brim::testing::writeFile(outside, "the user's movie");
    struct Case {
        std::string folder;
        // Name in the folder and bytes; "A.brimloft" is the project's
        // document, and "->" makes a link to the file outside.
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<std::vector<std::string>> left;  // none: the folder is gone
    };
    const std::vector<Case> cases = {
        {"Untitled", {{"A.brimloft", stored("Untitled")}}, std::nullopt},
        {"Untitled 2", {{"A.brimloft", stored("Untitled 2")}, {"keep-me.mp4", "movie"}},
         std::vector<std::string>{"keep-me.mp4"}},
        {"Untitled 13", {{"A.brimloft", stored("Untitled 13")}, {".brimloft-save-0123456789ab", "half a save"}},
         std::nullopt},
        {"Untitled 3",
         {{"A.brimloft", stored("Untitled 3")},
          {".brimloft-save-0123456789ab", "half a save"},
          {"A.brimloft.before-relink", "as opened"},
          {"A.brimloft.before-relink 2", "as opened again"}},
         std::vector<std::string>{".brimloft-save-0123456789ab", "A.brimloft", "A.brimloft.before-relink",
                                  "A.brimloft.before-relink 2"}},
        {"Untitled 12", {{"A.brimloft", stored("Untitled 12")}, {"A.brimloft.before-relink 7", "as opened"}},
         std::vector<std::string>{"A.brimloft", "A.brimloft.before-relink 7"}},
        {"Untitled 4",
         {{"A.brimloft", edited("Untitled 4",
                                [](nlohmann::json& d) {
                                    d["tracks"] = {{"main", nlohmann::json::array()}};
                                    d["mediaPaths"] = {{"a", "/m/a.mov"}};
                                })}},
         std::vector<std::string>{"A.brimloft"}},
        {"Untitled 5",
         {{"A.brimloft", stored("Untitled 5")},
          {"A.brimloft.before-relink copy", "the user's copy"},
          {"B.brimloft", stored("Trip")},
          {"B.brimloft.before-relink", "another project's backup"}},
         std::vector<std::string>{"A.brimloft.before-relink copy", "B.brimloft", "B.brimloft.before-relink"}},
        // Each document of a folder is a project of its own: an empty one goes
        // also when another project's comes first.
        {"Untitled 14", {{"0.brimloft", stored("Trip")}, {"A.brimloft", stored("Untitled 14")}},
         std::vector<std::string>{"0.brimloft"}},
        {"Untitled 6",
         {{"A.brimloft", edited("Untitled 6",
                                [&](nlohmann::json& d) {
                                    d["version"] = 99;
                                    d["tracks"] = nlohmann::json::parse(newerRows);
                                })}},
         std::vector<std::string>{"A.brimloft"}},
        {"Untitled 7", {{"A.brimloft", models::ProjectStore::encode(withClip)}}, std::vector<std::string>{"A.brimloft"}},
        {"Untitled 8", {{"A.brimloft", edited("Untitled 8", [](nlohmann::json& d) { d["version"] = 3; })}},
         std::vector<std::string>{"A.brimloft"}},
        {"Untitled 9",
         {{"A.brimloft", edited("Untitled 9", [&](nlohmann::json& d) { d["audioLanes"] = nlohmann::json::parse(newerRows); })}},
         std::vector<std::string>{"A.brimloft"}},
        {"Untitled 10",
         {{"A.brimloft", stored("Untitled 10")}, {".brimloft-save-00000000000a", "->"}},
         std::vector<std::string>{".brimloft-save-00000000000a"}},
        {"Untitled 41",
         {{"A.brimloft", edited("Untitled 41",
                                [](nlohmann::json& d) {
                                    d["tracks"] = nlohmann::json::parse(
                                        R"([{"kind": "video", "name": "Video 1",
                                             "items": [{"sourceURL": "file:///m/a.mov", "duration": 2}]}])");
                                })}},
         std::vector<std::string>{"A.brimloft"}},
        {"Trip", {{"A.brimloft", stored("Trip")}}, std::vector<std::string>{"A.brimloft"}},
        {"Untitled 199", {{"A.brimloft", namedTwice}}, std::vector<std::string>{"A.brimloft"}},
    };
    for (const auto& c : cases) {
        fs::create_directories(library() / c.folder);
        for (const auto& [name, bytes] : c.files) {
            if (bytes == "->")
                fs::create_symlink(outside, library() / c.folder / name);
            else
                brim::testing::writeFile(library() / c.folder / name, bytes);
        }
    }

    ProjectLibrary::discardEmptyUntitledProjects();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = library() / c.folder;
        if (!c.left) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
            continue;
        }
        if (!fs::is_directory(fs::symlink_status(folder))) {
            ADD_FAILURE() << "the folder is gone";
            continue;
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            left.push_back(entry.path().lexically_relative(folder).string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, *c.left);
        for (const auto& [name, bytes] : c.files) {
            if (bytes != "->" && fs::is_regular_file(fs::symlink_status(folder / name))) {
                EXPECT_EQ(brim::testing::readFile(folder / name), bytes) << name;
            }
        }
    }
    EXPECT_EQ(brim::testing::readFile(outside), "the user's movie");
    EXPECT_TRUE(log.contains("removed the empty untitled project " + (library() / "Untitled").string()));
    EXPECT_TRUE(log.contains("kept the folder " + (library() / "Untitled 2").string() +
                             " of a discarded empty untitled project: it holds files the editor did not make"));
    EXPECT_TRUE(log.contains("kept " + (library() / "Untitled 4" / "A.brimloft").string() +
                             ", an empty-looking untitled project: this version could not read all of it"));
    EXPECT_TRUE(log.contains("kept " + (library() / "Untitled 6" / "A.brimloft").string() +
                             ", an empty-looking untitled project: a later version wrote it (version 99)"));
    EXPECT_TRUE(log.contains("kept " + (library() / "Untitled 3" / "A.brimloft").string() +
                             ", an empty-looking untitled project: its backup A.brimloft.before-relink lies beside "
                             "it, the only copy of what a save left out"));
    EXPECT_TRUE(log.contains("kept " + (library() / "Untitled 41" / "A.brimloft").string() +
                             ", an empty-looking untitled project: this version could not read all of it"));
    EXPECT_TRUE(log.contains("kept " + (library() / "Untitled 199" / "A.brimloft").string() +
                             ", an empty-looking untitled project: this version could not read all of it"));
}

// A flat document moves into a folder of its own with every backup of it
// (numbered ones too), at launch and when renamed on the home screen: a
// backup left in the library folder is listed nowhere, and the document
// without it beside could be taken for an empty project and removed.
TEST_F(ProjectLibraryTest, AFlatDocumentMovesWithAllItsBackups) {
    platform::LogCapture log;
    fs::create_directories(library());
    const auto place = [&](const std::string& name, const std::string& bytes) {
        brim::testing::writeFile(library() / name, bytes);
    };
    // An empty untitled project that a save left clips out of.
    place("A.brimloft", models::ProjectStore::encode(project("Untitled")));
    place("A.brimloft.before-relink", "as opened");
    place("A.brimloft.before-relink 3", "as opened again");
    place("A.brimloft.before-relink copy", "the user's own file");  // not a backup
    place("B.brimloft", models::ProjectStore::encode(project("Trip")));
    place("B.brimloft.before-relink", "B as opened");
    place("BA.brimloft.before-relink", "no document's backup");

    ProjectLibrary::migrateFlatProjects();
    ProjectLibrary::discardEmptyUntitledProjects();

    const auto namesIn = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(namesIn(library()), (std::vector<std::string>{"A.brimloft.before-relink copy",
                                                             "BA.brimloft.before-relink", "Trip", "Untitled"}));
    EXPECT_EQ(namesIn(library() / "Untitled"),
              (std::vector<std::string>{"A.brimloft", "A.brimloft.before-relink", "A.brimloft.before-relink 3"}));
    EXPECT_EQ(brim::testing::readFile(library() / "Untitled" / "A.brimloft.before-relink 3"), "as opened again");
    EXPECT_EQ(namesIn(library() / "Trip"), (std::vector<std::string>{"B.brimloft", "B.brimloft.before-relink"}));

    // Renamed on the home screen, a flat project takes its backups along too.
    place("C.brimloft", models::ProjectStore::encode(project("Beach")));
    place("C.brimloft.before-relink 2", "C as opened");
    LibraryRenames renames;
    const auto moved = renames.rename(library() / "C.brimloft", "Holiday", "Beach");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->to, library() / "Holiday" / "C.brimloft");
    EXPECT_EQ(namesIn(library() / "Holiday"), (std::vector<std::string>{"C.brimloft", "C.brimloft.before-relink 2"}));
    EXPECT_FALSE(fs::exists(library() / "C.brimloft.before-relink 2"));
}

// What killed saves left: their old hidden partial documents go, in the
// library and its project folders, and so does a folder they were all that
// was in; a save in progress, anything named otherwise, what links lead to
// and the links themselves stay.
TEST_F(ProjectLibraryTest, LaunchRemovesOldSaveLeftoversAndFoldersHoldingNothingElse) {
    platform::LogCapture log;
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    auto place = [&](const fs::path& path, bool aged) {
        fs::create_directories(path.parent_path());
        brim::testing::writeFile(path, "half a document");
        if (aged) fs::last_write_time(path, old);
        return path;
    };
    const auto trip = writeDocument("Trip", project("Trip"));
    const fs::path killed = place(library() / "Trip" / ".brimloft-save-0123456789ab", true);
    const fs::path saving = place(library() / "Trip" / ".brimloft-save-ba9876543210", false);
    const fs::path firstSave = place(library() / "Beach" / ".brimloft-save-00000000ffff", true);
    const fs::path young = place(library() / "Now" / ".brimloft-save-0000000000aa", false);
    const fs::path flat = place(library() / ".brimloft-save-0000000000bb", true);
    // Names of the pattern only: upper case, too short, with more after it.
    const fs::path upper = place(library() / "Cove" / ".brimloft-save-0123456789AB", true);
    const fs::path shorter = place(library() / "Cove" / ".brimloft-save-0123456789a", true);
    const fs::path longer = place(library() / "Cove" / ".brimloft-save-0123456789abc", true);
    const fs::path besideUsers = place(library() / "Notes" / ".brimloft-save-0000000000cc", true);
    const fs::path users = place(library() / "Notes" / "notes.txt", true);
    fs::create_directories(library() / "Cove" / ".brimloft-save-0000000000dd");
    // A link to a folder outside, and a link named like a leftover.
    const fs::path outside = place(temp_.path() / "Outside" / ".brimloft-save-0000000000ee", true);
    fs::create_directory_symlink(temp_.path() / "Outside", library() / "Linked");
    fs::create_symlink(outside, library() / "Trip" / ".brimloft-save-0000000000ff");

    EXPECT_EQ(ProjectLibrary::removeSaveLeftovers(), 4);
    for (const auto& gone : {killed, firstSave, flat, besideUsers}) EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_FALSE(fs::exists(library() / "Beach"));
    for (const auto& kept : {trip, saving, young, upper, shorter, longer, users, outside})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(library() / "Trip" / ".brimloft-save-0000000000ff"));
    EXPECT_TRUE(fs::is_directory(library() / "Cove" / ".brimloft-save-0000000000dd"));
    EXPECT_TRUE(fs::is_symlink(library() / "Linked"));
    // A folder that held only a save still running stays until it is old.
    EXPECT_TRUE(fs::is_directory(library() / "Now"));
    // The name the killed first save took is free again.
    EXPECT_EQ(ProjectLibrary::uniqueFolderName("Beach"), "Beach");
}

TEST_F(ProjectLibraryTest, LegacyFolderIsMovedOnlyWhenTheLibraryIsAbsent) {
    const fs::path legacy = library().parent_path() / "Brimloft";
    fs::create_directories(legacy / "Old");
    ProjectLibrary::ensureFolder();
    EXPECT_TRUE(fs::exists(library() / "Old"));
    EXPECT_FALSE(fs::exists(legacy));

    fs::create_directories(legacy / "Again");
    ProjectLibrary::ensureFolder();
    EXPECT_TRUE(fs::exists(legacy / "Again"));
    EXPECT_FALSE(fs::exists(library() / "Again"));
}

// A fresh home: HOME points at an empty folder (no ~/.local/share), no
// XDG_DATA_HOME, and the working folder is a folder of its own, where a move
// that misses the Trash would leave "files" and "info". `set` gives a
// variable another value, or none, until the home goes.
class FreshHome {
public:
    explicit FreshHome(const fs::path& root)
        : home_(made(root / "home")), work_(made(root / "work")), in_(work_) {
        set("HOME", home_.string());
        set("XDG_DATA_HOME", std::nullopt);
    }
    ~FreshHome() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (std::none_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; })) {
            const char* v = std::getenv(name.c_str());
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    const fs::path& home() const { return home_; }
    const fs::path& work() const { return work_; }

private:
    static fs::path made(const fs::path& folder) {
        fs::create_directories(folder);
        return folder;
    }
    fs::path home_, work_;
    brim::testing::WorkingFolder in_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// In a home of its own, so that no run files anything in the user's Trash.
TEST_F(ProjectLibraryTest, TrashMovesTheFolderAndLogsAFailure) {
    FreshHome fresh(temp_.path());
    const auto document = writeDocument("Gone", project("Gone"));
    EXPECT_EQ(ProjectLibrary::trash(document), std::nullopt);
    EXPECT_FALSE(fs::exists(document.parent_path()));

    platform::LogCapture log;
    EXPECT_TRUE(ProjectLibrary::trash(document).has_value());  // already gone
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("[BrimLoft] Move to Trash failed for " + document.parent_path().string() + " — "));
}

TEST_F(ProjectLibraryTest, TrashInAFreshHomeMakesTheTrashFirst) {
    FreshHome fresh(temp_.path());
    const auto document = writeDocument("Holiday", project("Holiday"));
    const fs::path folder = document.parent_path();
    EXPECT_EQ(ProjectLibrary::homeTrash(), fresh.home() / ".local" / "share" / "Trash");

    EXPECT_EQ(ProjectLibrary::trash(document), std::nullopt);
    EXPECT_FALSE(fs::exists(folder));
    const fs::path trash = fresh.home() / ".local" / "share" / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / "Holiday" / document.filename()));
    EXPECT_TRUE(fs::exists(trash / "info" / "Holiday.trashinfo"));
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
    // Nothing was filed in the working folder.
    EXPECT_TRUE(fs::is_empty(fresh.work()));
}

// A flat document goes to the Trash with its backups, as a project folder
// goes with everything in it; another document's backup stays.
TEST_F(ProjectLibraryTest, AFlatDocumentGoesToTheTrashWithItsBackups) {
    FreshHome fresh(temp_.path());
    fs::create_directories(library());
    const fs::path flat = library() / "F.brimloft";
    brim::testing::writeFile(flat, models::ProjectStore::encode(project("Flat")));
    for (const char* name : {"F.brimloft.before-relink", "F.brimloft.before-relink 2", "G.brimloft.before-relink"})
        brim::testing::writeFile(library() / name, name);

    EXPECT_EQ(ProjectLibrary::trash(flat), std::nullopt);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(library())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"G.brimloft.before-relink"});
    const fs::path files = fresh.home() / ".local" / "share" / "Trash" / "files";
    EXPECT_TRUE(fs::exists(files / "F.brimloft"));
    EXPECT_EQ(brim::testing::readFile(files / "F.brimloft.before-relink 2"), "F.brimloft.before-relink 2");
    EXPECT_TRUE(fs::exists(files / "F.brimloft.before-relink"));
}

// A flat document goes with all its backups or not at all: a backup that
// cannot be moved (another owner's, in a sticky folder) keeps the project
// whole where it was, the backups that had gone taken back out of the
// Trash, and the reason names that backup.
TEST_F(ProjectLibraryTest, AFlatDocumentWhoseBackupCannotGoStaysWithItsBackupsAndSaysSo) {
    FreshHome fresh(temp_.path());
    fs::create_directories(library());
    const fs::path flat = library() / "F.brimloft";
    brim::testing::writeFile(flat, models::ProjectStore::encode(project("Flat")));
    for (const char* name : {"F.brimloft.before-relink", "F.brimloft.before-relink 2"})
        brim::testing::writeFile(library() / name, name);
    brim::testing::PinnedFile stuck(library() / "F.brimloft.before-relink 2");
    if (!stuck.pinned()) GTEST_SKIP() << "cannot pin a file here";

    platform::LogCapture log;
    const auto failure = ProjectLibrary::trash(flat);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("\u201cF.brimloft.before-relink 2\u201d"), std::string::npos) << *failure;
    EXPECT_EQ(brim::testing::namesIn(library()),
              (std::vector<std::string>{"F.brimloft", "F.brimloft.before-relink", "F.brimloft.before-relink 2"}));
    EXPECT_EQ(brim::testing::readFile(library() / "F.brimloft.before-relink"), "F.brimloft.before-relink");
    ASSERT_EQ(ProjectLibrary::list().size(), 1u);
    EXPECT_EQ(ProjectLibrary::list()[0].name, "Flat");
    // Nothing is left in the Trash, neither a file nor its restore record.
    const fs::path trash = fresh.home() / ".local" / "share" / "Trash";
    EXPECT_TRUE(fs::is_empty(trash / "files"));
    EXPECT_TRUE(fs::is_empty(trash / "info"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("[BrimLoft] Move to Trash failed for " + flat.string() + " — its backup"));
}

// A project folder goes to the Trash whole only when all it holds is the
// project's own: its document, the document's backups and the leftovers of
// its interrupted saves. Beside another project's document (a copy saved
// into the folder, or one put there by hand) or files of the user's, the
// document goes alone with its backups, whichever document of the folder it
// is, and everything else stays where it was: the other project is still
// listed.
TEST_F(ProjectLibraryTest, AProjectSharingItsFolderGoesToTheTrashAlone) {
    const std::string trip = models::ProjectStore::encode(project("Trip"));
    const std::string road = models::ProjectStore::encode(project("Road"));
    const std::string leftover = ".brimloft-save-0123456789ab";
    struct Case {
        std::string folder;
        std::vector<std::pair<std::string, std::string>> files;  // path in the folder, bytes
        std::string trashed;                                     // the row's document
        std::vector<std::string> inTrash;
        std::optional<std::vector<std::string>> left;  // none: the folder went
        std::vector<std::string> listed;               // the rows left, by name
    };
    const std::vector<Case> cases = {
        {"Own",
         {{"A.brimloft", trip}, {"A.brimloft.before-relink", "as opened"}, {leftover, "half a save"}},
         "A.brimloft",
         {"Own"},
         std::nullopt,
         {}},
        {"Copied",
         {{"A.brimloft", trip},
          {"A.brimloft.before-relink", "as opened"},
          {"A.brimloft.before-relink 2", "as opened again"},
          {"B.brimloft", road},
          {"B.brimloft.before-relink", "B as opened"},
          {leftover, "half a save"}},
         "A.brimloft",
         {"A.brimloft", "A.brimloft.before-relink", "A.brimloft.before-relink 2"},
         std::vector<std::string>{leftover, "B.brimloft", "B.brimloft.before-relink"},
         {"Road"}},
        {"Second", {{"A.brimloft", trip}, {"B.brimloft", road}}, "B.brimloft", {"B.brimloft"},
         std::vector<std::string>{"A.brimloft"}, {"Trip"}},
        {"Notes",
         {{"A.brimloft", trip}, {"notes.txt", "the user's notes"}, {"media/clip.mov", "the user's movie"}},
         "A.brimloft",
         {"A.brimloft"},
         std::vector<std::string>{"media", "notes.txt"},
         {}},
        {"Orphan", {{"A.brimloft", trip}, {"C.brimloft.before-relink", "another document's backup"}}, "A.brimloft",
         {"A.brimloft"}, std::vector<std::string>{"C.brimloft.before-relink"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        brim::testing::TempDir root;
        FreshHome fresh(root.path());
        const fs::path folder = library() / c.folder;
        for (const auto& [name, bytes] : c.files) {
            fs::create_directories((folder / name).parent_path());
            brim::testing::writeFile(folder / name, bytes);
        }

        EXPECT_EQ(ProjectLibrary::trash(folder / c.trashed), std::nullopt);

        EXPECT_EQ(brim::testing::namesIn(fresh.home() / ".local" / "share" / "Trash" / "files"), c.inTrash);
        if (!c.left) {
            EXPECT_FALSE(fs::exists(folder));
        } else {
            ASSERT_TRUE(fs::is_directory(folder));
            EXPECT_EQ(brim::testing::namesIn(folder), *c.left);
            for (const auto& [name, bytes] : c.files) {
                if (fs::exists(folder / name)) {
                    EXPECT_EQ(brim::testing::readFile(folder / name), bytes) << name;
                }
            }
        }
        std::vector<std::string> listed;
        for (const auto& row : ProjectLibrary::list()) listed.push_back(row.name);
        EXPECT_EQ(listed, c.listed);
        fs::remove_all(folder);
    }
}

// A rename never carries another project along: a document that shares its
// folder with another project's moves out, with its backups, into a folder
// of its own, and the other project stays where its row finds it. A
// project alone in its folder, beside files of the user's or not, has its
// folder renamed as before.
TEST_F(ProjectLibraryTest, ARenameMovesADocumentSharingItsFolderIntoOneOfItsOwn) {
    const auto original = writeDocument("Trip", project("Trip"));
    const fs::path originalBackup = original.string() + ".before-relink";
    brim::testing::writeFile(originalBackup, "the original as opened");
    // A copy saved beside it, carrying its id and its name.
    const fs::path copy = library() / "Trip" / "Trip.brimloft";
    brim::testing::writeFile(copy, brim::testing::readFile(original));
    brim::testing::writeFile(copy.string() + ".before-relink", "the copy as opened");
    const std::string originalBytes = brim::testing::readFile(original);
    const auto rows = [] {
        std::vector<fs::path> urls;
        for (const auto& row : ProjectLibrary::list()) urls.push_back(row.url);
        std::sort(urls.begin(), urls.end());
        return urls;
    };

    // To the shared folder's own name: nothing moves.
    const auto same = ProjectLibrary::renameFolder(copy, " Trip. ");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->url, copy);

    LibraryRenames renames;
    const auto moved = renames.rename(copy, "Road", "Trip");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->to, library() / "Road" / "Trip.brimloft");
    EXPECT_EQ(moved->name, "Road");
    EXPECT_EQ(brim::testing::namesIn(library() / "Road"),
              (std::vector<std::string>{"Trip.brimloft", "Trip.brimloft.before-relink"}));
    EXPECT_EQ(brim::testing::namesIn(library() / "Trip"),
              (std::vector<std::string>{original.filename().string(), originalBackup.filename().string()}));
    EXPECT_EQ(brim::testing::readFile(original), originalBytes);
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(moved->to)).name, "Road");
    EXPECT_EQ(rows(), (std::vector<fs::path>{moved->to, original}));

    // Undone, the copy is alone in its folder and takes the name back, in
    // its numbered form while the original holds "Trip".
    const auto undone = renames.undo();
    ASSERT_TRUE(undone.moved);
    EXPECT_EQ(undone.moved->to, library() / "Trip 2" / "Trip.brimloft");
    EXPECT_EQ(brim::testing::readFile(original), originalBytes);
    EXPECT_EQ(rows(), (std::vector<fs::path>{original, undone.moved->to}));

    // Alone in its folder with the user's notes, the original's folder is
    // renamed whole.
    brim::testing::writeFile(library() / "Trip" / "notes.txt", "the user's notes");
    const auto whole = renames.rename(original, "Holiday", "Trip");
    ASSERT_TRUE(whole);
    EXPECT_FALSE(fs::exists(library() / "Trip"));
    EXPECT_EQ(brim::testing::namesIn(library() / "Holiday"),
              (std::vector<std::string>{original.filename().string(), originalBackup.filename().string(),
                                        "notes.txt"}));
}

TEST_F(ProjectLibraryTest, ATrashThatCannotBeMadeLeavesTheProjectAndSaysSo) {
    FreshHome fresh(temp_.path());
    // "~/.local" is a file: no trash can be made under it.
    brim::testing::writeFile(fresh.home() / ".local", "not a folder");
    const auto document = writeDocument("Kept", project("Kept"));
    platform::LogCapture log;
    const auto failure = ProjectLibrary::trash(document);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    // The project is where it was and reads as before; nothing strewn about.
    EXPECT_TRUE(fs::exists(document));
    ASSERT_EQ(ProjectLibrary::list().size(), 1u);
    EXPECT_EQ(ProjectLibrary::list()[0].name, "Kept");
    EXPECT_TRUE(fs::is_empty(fresh.work()));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("[BrimLoft] Move to Trash failed for " + document.parent_path().string() + " — "));
}

// The Trash is where the desktop's rules put it, from an absolute
// XDG_DATA_HOME or HOME; a variable that is empty, missing or relative never
// makes it a place under the working folder: then nothing moves.
TEST_F(ProjectLibraryTest, TheTrashIsNeverTakenAgainstTheWorkingFolder) {
    struct Setting {
        const char* what;
        std::optional<std::string> home, dataHome;  // "<home>", "<data>": absolute folders
        std::optional<std::string> trash;           // where the project goes, relative to the root
    };
    const std::vector<Setting> settings = {
        {"an empty XDG_DATA_HOME", "<home>", "", "home/.local/share/Trash"},
        {"an absolute XDG_DATA_HOME", "<home>", "<data>", "data/Trash"},
        {"a relative HOME under an absolute XDG_DATA_HOME", "home", "<data>", "data/Trash"},
        {"a relative XDG_DATA_HOME", "<home>", "data", std::nullopt},
        {"no HOME", std::nullopt, std::nullopt, std::nullopt},
        {"an empty HOME", "", std::nullopt, std::nullopt},
        {"a relative HOME", "home", std::nullopt, std::nullopt},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.what);
        brim::testing::TempDir root;
        FreshHome fresh(root.path());
        const auto absolute = [&](const std::optional<std::string>& value) -> std::optional<std::string> {
            if (value == "<home>") return fresh.home().string();
            if (value == "<data>") return (root.path() / "data").string();
            return value;
        };
        fresh.set("HOME", absolute(setting.home));
        fresh.set("XDG_DATA_HOME", absolute(setting.dataHome));
        // What a relative variable would name, there for the taking.
        fs::create_directories(fresh.work() / "home" / ".local" / "share" / "Trash");
        fs::create_directories(fresh.work() / "data" / "Trash");

        const auto document = writeDocument("Gone", project("Gone"));
        platform::LogCapture log;
        const auto failure = ProjectLibrary::trash(document);
        if (setting.trash) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_TRUE(fs::exists(root.path() / *setting.trash / "files" / "Gone" / document.filename()));
            EXPECT_TRUE(fs::exists(root.path() / *setting.trash / "info" / "Gone.trashinfo"));
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->find("no Trash folder is known"), std::string::npos) << *failure;
            EXPECT_TRUE(fs::exists(document)) << "nothing moves";
            EXPECT_EQ(log.lines().size(), 1u);
            fs::remove_all(document.parent_path());
        }
        for (const auto& entry : fs::recursive_directory_iterator(fresh.work()))
            EXPECT_TRUE(entry.is_directory()) << entry.path() << " was filed under the working folder";
    }
}

TEST_F(ProjectLibraryTest, RenamesUndoNewestFirstAndOnlyTheirOwnProject) {
    LibraryRenames renames;
    const auto a = writeDocument("A", project("A"));
    // Blank, equal or padded-equal names do nothing.
    EXPECT_FALSE(renames.rename(a, "  \n", "A"));
    EXPECT_FALSE(renames.rename(a, " A\n", "A"));
    const auto outside = temp_ / "outside.brimloft";
    brim::testing::writeFile(outside, models::ProjectStore::encode(project("Outside")));
    EXPECT_FALSE(renames.rename(outside, "Inside", "Outside"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(renames.entries().empty());

    auto toB = renames.rename(a, "B", "A");
    ASSERT_TRUE(toB);
    auto toC = renames.rename(toB->to, "a:c", "B");
    ASSERT_TRUE(toC);
    EXPECT_EQ(toC->name, "a-c");
    const auto stored = models::ProjectStore::decode(brim::testing::readFile(toC->to));
    EXPECT_EQ(stored.name, "a-c");
    EXPECT_EQ(stored.modifiedAt, models::Date{1000});  // the list keeps its order

    auto first = renames.undo();
    ASSERT_TRUE(first.taken && first.moved);
    EXPECT_EQ(first.moved->name, "B");
    auto second = renames.undo();
    ASSERT_TRUE(second.taken && second.moved);
    EXPECT_EQ(second.moved->name, "A");
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(second.moved->to)).name, "A");
    EXPECT_FALSE(renames.undo().taken);

    // Another project now lies where the renamed one was recorded: it is
    // left alone.
    auto trip = writeDocument("Trip", project("Trip"));
    auto toHoliday = renames.rename(trip, "Holiday", "Trip");
    ASSERT_TRUE(toHoliday);
    fs::remove_all(toHoliday->to.parent_path());
    auto stranger = project("Stranger");
    stranger.id = models::Uuid::random();
    fs::create_directories(toHoliday->to.parent_path());
    brim::testing::writeFile(toHoliday->to, models::ProjectStore::encode(stranger));
    platform::LogCapture log;
    auto undone = renames.undo();
    EXPECT_TRUE(undone.taken);
    EXPECT_FALSE(undone.moved);
    EXPECT_TRUE(fs::exists(toHoliday->to));
    EXPECT_FALSE(fs::exists(library() / "Trip"));
    EXPECT_EQ(log.lines().size(), 1u);
}

// A copy of a project carries its id (saved as a copy, or its folder copied
// in by hand): when such a copy comes to lie where a renamed project was
// recorded, the undo leaves it alone all the same.
TEST_F(ProjectLibraryTest, AnUndoLeavesACopyCarryingTheSameIdAlone) {
    LibraryRenames renames;
    const auto trip = writeDocument("Trip", project("Trip"));
    fs::copy(library() / "Trip", library() / "Trip by hand", fs::copy_options::recursive);
    const auto toRoad = renames.rename(trip, "Road", "Trip");
    ASSERT_TRUE(toRoad);
    // The renamed project goes, and the copy is renamed into its place in
    // the editor (which records no undo entry).
    fs::rename(library() / "Road", temp_ / "gone");
    const auto copy = ProjectLibrary::renameFolder(library() / "Trip by hand" / trip.filename(), "Road");
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->url, toRoad->to);
    ASSERT_EQ(ProjectLibrary::storedId(copy->url), ProjectLibrary::storedId(temp_ / "gone" / trip.filename()));

    platform::LogCapture log;
    const auto undone = renames.undo();
    EXPECT_TRUE(undone.taken);
    EXPECT_FALSE(undone.moved);
    EXPECT_TRUE(fs::exists(toRoad->to));
    EXPECT_FALSE(fs::exists(library() / "Trip"));
    EXPECT_EQ(log.lines().size(), 1u);
}

// Renaming rewrites the document through this version's reading: one it
// could not read whole, or a later version's, is kept as it was beside it
// first (once: the renamed document is already this version's form).
TEST_F(ProjectLibraryTest, RenamingAProjectReadInPartKeepsItAsItWas) {
    platform::LogCapture log;
    LibraryRenames renames;
    auto later = nlohmann::json::parse(models::ProjectStore::encode(project("Later")));
    later["version"] = 99;
    later["tracks"] = nlohmann::json::parse(R"([{"kind": "future", "items": []}])");
    later["audioLanes"] = nlohmann::json::array();
    const std::string asItWas = later.dump(2);
    fs::create_directories(library() / "Later");
    brim::testing::writeFile(library() / "Later" / "A.brimloft", asItWas);
    const auto whole = writeDocument("Whole", project("Whole"));

    const auto moved = renames.rename(library() / "Later" / "A.brimloft", "Sooner", "Later");
    ASSERT_TRUE(moved);
    EXPECT_EQ(brim::testing::readFile(moved->to.string() + ".before-relink"), asItWas);
    // The rewritten document is this version's: its version too, so it does
    // not pass for the later version's document it no longer is.
    const std::string rewritten = brim::testing::readFile(moved->to);
    EXPECT_EQ(nlohmann::json::parse(rewritten)["version"], models::ProjectFile::currentVersion);
    const auto reading = models::ProjectStore::read(rewritten);
    EXPECT_EQ(reading.project.name, "Sooner");
    EXPECT_FALSE(reading.isNewer());
    EXPECT_TRUE(reading.readWhole());
    ASSERT_TRUE(renames.undo().moved);
    const fs::path back = library() / "Later" / "A.brimloft";
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(back)).name, "Later");
    EXPECT_EQ(brim::testing::readFile(back.string() + ".before-relink"), asItWas);
    EXPECT_FALSE(fs::exists(back.string() + ".before-relink 2"));

    const auto renamed = renames.rename(whole, "Entire", "Whole");
    ASSERT_TRUE(renamed);
    EXPECT_FALSE(fs::exists(renamed->to.string() + ".before-relink"));

    // A later version's document that this version reads whole, in the very
    // form this version writes but for its version: kept as it was too.
    std::string newerBytes = models::ProjectStore::encode(project("Newer"));
    newerBytes.replace(newerBytes.find("\"version\": 2"), 12, "\"version\": 99");
    fs::create_directories(library() / "Newer");
    const fs::path newerDocument = library() / "Newer" / "A.brimloft";
    brim::testing::writeFile(newerDocument, newerBytes);
    ASSERT_TRUE(models::ProjectStore::read(newerBytes).isNewer());
    const auto renamedNewer = renames.rename(newerDocument, "Older", "Newer");
    ASSERT_TRUE(renamedNewer);
    EXPECT_EQ(brim::testing::readFile(renamedNewer->to.string() + ".before-relink"), newerBytes);
    EXPECT_FALSE(models::ProjectStore::read(brim::testing::readFile(renamedNewer->to)).isNewer());

    // An aspect naming no case is kept as read and written back, so the
    // renamed document still does not read whole; renamed again it keeps
    // nothing more, since the rewrite changes only its name.
    auto wide = nlohmann::json::parse(models::ProjectStore::encode(project("Wide")));
    wide["aspect"] = "4:5";
    fs::create_directories(library() / "Wide");
    brim::testing::writeFile(library() / "Wide" / "A.brimloft", wide.dump());  // not this version's layout
    const auto first = renames.rename(library() / "Wide" / "A.brimloft", "Wider", "Wide");
    ASSERT_TRUE(first);
    const auto second = renames.rename(first->to, "Widest", "Wider");
    ASSERT_TRUE(second);
    EXPECT_EQ(brim::testing::readFile(second->to.string() + ".before-relink"), wide.dump());
    EXPECT_FALSE(fs::exists(second->to.string() + ".before-relink 2"));
}

// A duplicate is a new document this version writes: of a later version's
// document, or one this version could not read whole, it holds what this
// version read, as this version's. The original is not written to.
TEST_F(ProjectLibraryTest, ADuplicateIsThisVersionsDocumentAndTheOriginalStaysAsItWas) {
    platform::LogCapture log;
    auto later = nlohmann::json::parse(models::ProjectStore::encode(project("Later")));
    later["version"] = 99;
    later["audioLanes"] = nlohmann::json::array();
    const std::string asItWas = later.dump(2);
    fs::create_directories(library() / "Later");
    const fs::path original = library() / "Later" / "A.brimloft";
    brim::testing::writeFile(original, asItWas);

    const auto copy = ProjectLibrary::duplicate(original);
    ASSERT_TRUE(copy);
    const std::string written = brim::testing::readFile(copy->url);
    EXPECT_EQ(nlohmann::json::parse(written)["version"], models::ProjectFile::currentVersion);
    const auto reading = models::ProjectStore::read(written);
    EXPECT_FALSE(reading.isNewer());
    EXPECT_TRUE(reading.readWhole());
    EXPECT_EQ(reading.project.name, "Later copy");
    EXPECT_EQ(brim::testing::readFile(original), asItWas);
    EXPECT_FALSE(fs::exists(original.string() + ".before-relink"));
}

TEST_F(ProjectLibraryTest, RenameToATakenNameNumbersItAndUndoRestores) {
    LibraryRenames renames;
    const auto trip = writeDocument("Trip", project("Trip"));
    writeDocument("Holiday", project("Holiday"));
    auto moved = renames.rename(trip, "Holiday", "Trip");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->name, "Holiday 2");
    EXPECT_EQ(models::ProjectStore::decode(brim::testing::readFile(moved->to)).name, "Holiday 2");
    auto undone = renames.undo();
    ASSERT_TRUE(undone.moved);
    EXPECT_EQ(undone.moved->name, "Trip");
}

}  // namespace
}  // namespace brim::documents::testing
