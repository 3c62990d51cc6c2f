// File ▸ Import Media… through the application's library bridge: the panel
// it shows, the order of the import, cancelling, and the message for files
// that could not be used.
#include <QMainWindow>
#include <gtest/gtest.h>

#include <deque>

#include "app/LibraryBridge.h"
#include "editor/EditorServices.h"
#include "editor/EditorViewModel.h"
#include "media/MediaItem.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/VirtualScheduler.h"
#include "support/TempDir.h"
#include "views/menus/MenuCommands.h"

namespace brim::app {
namespace {

namespace fs = std::filesystem;

// Answers every probe at once: an item, or nothing for ".txt".
class InstantMediaJobs final : public editor::MediaJobsService {
public:
    std::vector<fs::path> asked;
    void probe(const fs::path& file, std::function<void(std::shared_ptr<media::MediaItem>)> done) override {
        asked.push_back(file);
        done(file.extension() == ".txt"
                 ? nullptr
                 : std::make_shared<media::MediaItem>(file, models::MediaKind::video, 2, media::PixelSize{64, 64},
                                                      30.f, true));
    }
    bool hasSDRCopy(const media::FileVersion&) override { return true; }
    void flatten(const fs::path&, std::function<void(double)>, std::function<void(bool)>) override {}
};

class MediaImportTest : public ::testing::Test {
protected:
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    platform::ScriptedUserInterface dialogs;
    InstantMediaJobs jobs;
    LibraryBridge bridge{editor, &dialogs};
    QMainWindow window;
    views::MenuCommands menus{window, editor, &bridge, [] {}, [] {}};

    void SetUp() override { editor.installMediaJobs(&jobs); }
    std::vector<fs::path> library() const {
        std::vector<fs::path> out;
        for (const auto& item : editor.mediaItems.get()) out.push_back(item->url());
        return out;
    }
};

TEST_F(MediaImportTest, CtrlIShowsTheImportPanelAndImportsInItsOrder) {
    dialogs.filesAnswers.push_back({"/m/b.mov", "/m/a.mov"});
    QAction* import = menus.action(QString::fromUtf8("Import Media…"));
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    import->trigger();
    ASSERT_EQ(dialogs.panels.size(), 1u);
    // The panel offers the three kinds of files the loader reads.
    ASSERT_FALSE(dialogs.panels[0].types.empty());
    const auto& offered = dialogs.panels[0].types[0].extensions;
    for (const char* ext : {"mov", "mp4", "wav", "png"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), ext), offered.end()) << ext;
    EXPECT_EQ(library(), (std::vector<fs::path>{"/m/b.mov", "/m/a.mov"}));
    EXPECT_FALSE(editor.errorMessage.get());

    // Cancelled: nothing happens.
    import->trigger();
    EXPECT_EQ(dialogs.panels.size(), 2u);
    EXPECT_EQ(jobs.asked.size(), 2u);
}

TEST_F(MediaImportTest, UnreadableFilesAreNamedOnceAndTheRestImported) {
    // The refused files are there: they are not media BrimLoft reads.
    brim::testing::TempDir dir;
    for (const char* name : {"notes.txt", "list.txt"}) brim::testing::writeFile(dir / name, "text");
    dialogs.filesAnswers.push_back({dir / "notes.txt", "/m/a.mov", dir / "list.txt", "/m/b.mov"});
    bridge.importPanel();
    EXPECT_EQ(library(), (std::vector<fs::path>{"/m/a.mov", "/m/b.mov"}));
    EXPECT_EQ(editor.errorMessage.get(), "Could not import \u201Cnotes.txt\u201D and 1 other file: the files are "
                                         "damaged or are not video, audio or image files BrimLoft reads.");
    // Files already in the library are skipped without a word.
    editor.errorMessage.set(std::nullopt);
    dialogs.filesAnswers.push_back({"/m/a.mov"});
    bridge.importPanel();
    EXPECT_FALSE(editor.errorMessage.get());
    EXPECT_EQ(jobs.asked.size(), 4u);
    // A chosen file that is not there (gone since the panel listed it).
    dialogs.filesAnswers.push_back({dir / "gone.txt"});
    bridge.importPanel();
    EXPECT_EQ(editor.errorMessage.get(), "Could not import \u201Cgone.txt\u201D: the file cannot be found.");
}

}  // namespace
}  // namespace brim::app
