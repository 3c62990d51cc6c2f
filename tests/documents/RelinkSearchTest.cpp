// Relinking many missing files: the chosen folder is walked once for all of
// them, off the main thread, with progress and a way to cancel; the message
// for the files not found names a few and counts the rest.
#include <gtest/gtest.h>

#include <thread>

#include "DocumentsFixture.h"

namespace brim::documents::testing {
namespace {

namespace fs = std::filesystem;

class RelinkSearchTest : public DocumentsTest {
protected:
    // 1,000 media files spread over 100 folders two levels deep, among as
    // many other files; and a project that lost all of them.
    fs::path tree() const { return temp_.path() / "moved"; }
    fs::path makeProject(int files) {
        models::ProjectFile p;
        p.name = "Many";
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "clip%04d.mov", i);
            p.mediaPaths.push_back((temp_.path() / "gone" / name).string());
            const fs::path folder = tree() / ("group" + std::to_string(i % 10)) / ("set" + std::to_string(i % 100));
            fs::create_directories(folder);
            brim::testing::writeFile(folder / name, "m");
            brim::testing::writeFile(folder / ("other" + std::string(name)), "m");
        }
        return writeDocument("Many", p);
    }
};

TEST_F(RelinkSearchTest, AThousandMissingFilesAreFoundInOneWalkOffTheMainThread) {
    const auto document = makeProject(1000);
    const auto outcome = documents->open(models::Url::fromFilePath(document), models::Url::fromFilePath(tree()));
    ASSERT_TRUE(outcome.opened) << outcome.error;
    EXPECT_EQ(outcome.opened->urlMap.size(), 1000u);
    EXPECT_FALSE(outcome.opened->message);
    EXPECT_TRUE(outcome.opened->saveAfterLoad);
    EXPECT_EQ(ui.progressTitles, (std::vector<std::string>{"Searching for the missing media\u2026"}));
    EXPECT_NE(ui.lastWorkThread, std::this_thread::get_id());
    ASSERT_FALSE(ui.progressSeen.empty());
    EXPECT_EQ(ui.progressSeen.back(), 1.0);

    // One walk: every folder of the tree listed at most once (1 + 10 + 100).
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%04d.mov", i);
        names.insert(name);
    }
    const auto search = ProjectDocuments::findByNames(tree(), names);
    EXPECT_EQ(search.matches.size(), 1000u);
    EXPECT_LE(search.foldersRead, 111u);
    EXPECT_EQ(search.matches.at("clip0042.mov"), tree() / "group2" / "set42" / "clip0042.mov");
}

TEST_F(RelinkSearchTest, CancellingTheSearchRelinksNothingAndSaysNothing) {
    const auto document = makeProject(20);
    ui.cancelProgress = true;
    const auto outcome = documents->open(models::Url::fromFilePath(document), models::Url::fromFilePath(tree()));
    ASSERT_TRUE(outcome.opened);
    EXPECT_TRUE(outcome.opened->urlMap.empty());
    EXPECT_FALSE(outcome.opened->message);
    EXPECT_FALSE(outcome.opened->saveAfterLoad);
}

TEST_F(RelinkSearchTest, TheMessageNamesFiveFilesAndCountsTheRest) {
    EXPECT_EQ(ProjectDocuments::relinkFailureMessage({"a.mov", "b.mov"}),
              "Could not relink 2 file(s): a.mov, b.mov. Clips using them were skipped.");
    std::vector<std::string> many;
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%d.mov", i);
        many.emplace_back(name);
    }
    EXPECT_EQ(ProjectDocuments::relinkFailureMessage(many),
              "Could not relink 10000 file(s): f0.mov, f1.mov, f2.mov, f3.mov, f4.mov and 9995 more. "
              "Clips using them were skipped.");
}

}  // namespace
}  // namespace brim::documents::testing
