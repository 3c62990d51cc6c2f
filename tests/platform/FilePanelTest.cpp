// File panels as the jobs ask for them: the save panel's name rule, where a
// panel opens, and the stand-in that answers them in tests.
#include "platform/UserInterface.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace brim::platform {
namespace {

namespace fs = std::filesystem;

FilePanel moviePanel() {
    FilePanel panel;
    panel.title = "Export Video";
    panel.types = {{"MPEG-4 movie", {"mp4"}}};
    panel.defaultSuffix = "mp4";
    return panel;
}

// The file a save panel asks about (and returns) for what was typed. It must
// never need anything added afterwards: that is how a file was replaced
// without a question.
TEST(FilePanel, TheSaveNameGetsItsSuffixBeforeAnythingIsChecked) {
    const FilePanel panel = moviePanel();
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {"/v/film", "/v/film.mp4"},
        {"/v/film.mp4", "/v/film.mp4"},
        {"/v/film.v2", "/v/film.v2.mp4"},      // a dot in the name is no extension of ours
        {"/v/film.", "/v/film.mp4"},           // no empty extension
        {"/v/film.mov", "/v/film.mov.mp4"},    // not an MPEG-4 name
        {"/v/film.MP4", "/v/film.MP4.mp4"},    // letter case counts here, so a caller's
                                               // case-sensitive check adds nothing either
        {"/v/.mp4", "/v/.mp4.mp4"},            // a hidden name, as the file system reads it
        {"/v/my film 2026", "/v/my film 2026.mp4"},
    };
    for (const auto& [typed, settled] : cases) EXPECT_EQ(withDefaultSuffix(typed, panel), settled) << typed;

    FilePanel plain;  // no default suffix: the name stays as typed
    EXPECT_EQ(withDefaultSuffix("/v/film", plain), "/v/film");
    FilePanel suffixOnly;  // a suffix without a type list still knows its own
    suffixOnly.defaultSuffix = "brimloft";
    EXPECT_EQ(withDefaultSuffix("/p/a.brimloft", suffixOnly), "/p/a.brimloft");
    EXPECT_EQ(withDefaultSuffix("/p/a", suffixOnly), "/p/a.brimloft");
}

TEST(FilePanel, OffersItsTypesInAnyLetterCase) {
    FilePanel panel;
    panel.types = {{"Movies", {"mov", "mp4"}}, {"Pictures", {"png"}}};
    EXPECT_TRUE(offers(panel, "/a/IMG_0001.MOV"));
    EXPECT_TRUE(offers(panel, "/a/b.png"));
    EXPECT_FALSE(offers(panel, "/a/b.txt"));
    EXPECT_FALSE(offers(panel, "/a/mov"));
    EXPECT_TRUE(offers(FilePanel{}, "/a/anything"));
}

TEST(FilePanel, OpensInTheNearestFolderThatExists) {
    brim::testing::TempDir dir;
    fs::create_directories(dir / "Videos");
    EXPECT_EQ(existingFolderFor(dir / "Videos"), dir / "Videos");
    EXPECT_EQ(existingFolderFor(dir / "Videos" / "gone" / "deeper"), dir / "Videos");
    EXPECT_EQ(existingFolderFor(""), fs::path());
    EXPECT_EQ(existingFolderFor("relative/gone"), fs::path());
}

// The stand-in answers several files in order, takes an unanswered panel as
// cancelled, records the panel it was shown, and settles a save name the
// way a real panel does.
TEST(ScriptedUserInterface, AnswersPanelsFromItsScript) {
    ScriptedUserInterface ui;
    FilePanel media;
    media.title = "Import Media";
    media.types = {{"Movies", {"mov"}}};
    ui.filesAnswers.push_back({"/v/a.mov", "/v/b.mov"});
    EXPECT_EQ(ui.chooseFilesToOpen(media), (std::vector<fs::path>{"/v/a.mov", "/v/b.mov"}));
    EXPECT_TRUE(ui.chooseFilesToOpen(media).empty());  // cancelled
    ASSERT_EQ(ui.panels.size(), 2u);
    EXPECT_EQ(ui.panels[0].types[0].extensions, std::vector<std::string>{"mov"});
    EXPECT_EQ(ui.questions, (std::vector<std::string>{"panel: Import Media", "panel: Import Media"}));

    ui.panelAnswers.push_back(fs::path("/v/film"));
    EXPECT_EQ(ui.chooseFileToSave(moviePanel()), fs::path("/v/film.mp4"));
    EXPECT_EQ(ui.chooseFileToSave(moviePanel()), std::nullopt);
}

}  // namespace
}  // namespace brim::platform
