// The import panel through the stand-in UI port: several files, a cancelled
// panel, and a filter that offers exactly what the loader reads.
#include "media/ImageMedia.h"
#include "media/MediaLoader.h"
#include "platform/Folders.h"
#include "platform/UserInterface.h"

#include <gtest/gtest.h>

#include <set>

namespace brim::media {
namespace {

namespace fs = std::filesystem;

TEST(ImportPanel, OffersWhatTheLoaderReadsAndOpensInVideos) {
    const platform::StandardFolders saved = platform::standardFolders();
    platform::StandardFolders folders = saved;
    folders.videos = "/home/someone/Videos";
    platform::setStandardFolders(folders);
    const platform::FilePanel panel = MediaLoader::importPanel();
    platform::setStandardFolders(saved);

    EXPECT_EQ(panel.folder, fs::path("/home/someone/Videos"));
    ASSERT_FALSE(panel.types.empty());
    // The first type, chosen when the panel opens, offers every kind the
    // loader reads, and nothing it does not.
    std::set<std::string> offered(panel.types[0].extensions.begin(), panel.types[0].extensions.end());
    std::set<std::string> readable = MediaLoader::videoExtensions();
    readable.insert(MediaLoader::audioExtensions().begin(), MediaLoader::audioExtensions().end());
    readable.insert(ImageMedia::imageExtensions().begin(), ImageMedia::imageExtensions().end());
    EXPECT_EQ(offered, readable);
    for (const auto& type : panel.types)
        for (const auto& ext : type.extensions) {
            EXPECT_TRUE(MediaLoader::kind("clip." + ext).has_value()) << ext;
            EXPECT_TRUE(offered.count(ext)) << ext;
        }
    // A phone's upper-case names are offered too.
    EXPECT_TRUE(platform::offers(panel, "/v/IMG_0001.MOV"));
    EXPECT_TRUE(platform::offers(panel, "/v/IMG_0002.HEIC"));
    EXPECT_FALSE(platform::offers(panel, "/v/notes.txt"));
}

TEST(ImportPanel, SeveralFilesInOrderAndACancelledPanelGivesNone) {
    platform::ScriptedUserInterface ui;
    ui.filesAnswers.push_back({"/v/b.mov", "/v/a.wav", "/v/c.png"});
    EXPECT_EQ(ui.chooseFilesToOpen(MediaLoader::importPanel()),
              (std::vector<fs::path>{"/v/b.mov", "/v/a.wav", "/v/c.png"}));
    EXPECT_TRUE(ui.chooseFilesToOpen(MediaLoader::importPanel()).empty());
    ASSERT_EQ(ui.panels.size(), 2u);
    EXPECT_EQ(ui.panels[1].types[0].extensions, MediaLoader::importPanel().types[0].extensions);
}

}  // namespace
}  // namespace brim::media
