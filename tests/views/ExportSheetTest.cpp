// The export sheet: its labels, its defaults on every showing, the save
// panel, and closing itself when the export it started ends.
#include "views/sheets/ExportSheet.h"

#include "editor/EditorViewModel.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "support/Sync.h"
#include "support/TempDir.h"
#include "views/kit/SegmentedPicker.h"
#include "views/Style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace brim::views {
namespace {

class Panels : public platform::UserInterfacePort {
public:
    std::optional<std::filesystem::path> answer;
    std::vector<std::string> suggested;
    std::vector<std::string> alerts;  // their messages
    int alert(const std::string&, const std::string& message, const std::vector<std::string>&) override {
        alerts.push_back(message);
        return 0;
    }
    std::vector<platform::FilePanel> panels;
    std::optional<std::filesystem::path> chooseFileToOpen(const platform::FilePanel&) override { return std::nullopt; }
    std::vector<std::filesystem::path> chooseFilesToOpen(const platform::FilePanel&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToSave(const platform::FilePanel& panel) override {
        suggested.push_back(panel.suggestedName);
        panels.push_back(panel);
        return answer;
    }
    std::optional<std::filesystem::path> chooseFolder(const std::string&) override { return std::nullopt; }
};

struct SheetFixture : ::testing::Test {
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    brim::testing::WatchedScheduler main;
    exporting::ExportJob job{main};
    Panels panels;
    SheetFixture() {
        job.setErrorSink([this](const std::string& m) { editor.errorMessage.set(m); });
    }
    void runJobToEnd() {
        std::size_t seen = 0;
        while (job.isExporting()) {
            ASSERT_TRUE(main.waitForPosts(seen + 1));
            seen = main.posts();
            main.runPending();
        }
    }
};

TEST(ExportSheetTextTest, LabelsAndProgress) {
    using exporting::Quality;
    EXPECT_EQ(exportAspectText(models::AspectRatio::vertical, 1080, Quality::high), "9:16  \u00b7  1080 \u00d7 1920");
    EXPECT_EQ(exportAspectText(models::AspectRatio::vertical, 480, Quality::low), "9:16  \u00b7  360 \u00d7 640");
    EXPECT_EQ(exportAspectText(models::AspectRatio::landscape, 720, Quality::medium), "16:9  \u00b7  1280 \u00d7 720");
    EXPECT_EQ(exportAspectText(models::AspectRatio::square, 1080, Quality::medium), "1:1  \u00b7  720 \u00d7 720");
    EXPECT_EQ(exportProgressText(0.999), "Exporting\u2026 99%");
    EXPECT_EQ(exportProgressText(0), "Exporting\u2026 0%");
    EXPECT_EQ(exportProgressText(1), "Exporting\u2026 100%");
    EXPECT_EQ(mpeg4Path("/m/film"), "/m/film.mp4");
    EXPECT_EQ(mpeg4Path("/m/film.MP4"), "/m/film.MP4");
    EXPECT_EQ(mpeg4Path("/m/film.mov"), "/m/film.mov.mp4");
}

TEST_F(SheetFixture, EveryShowingStartsFromTheDefaults) {
    {
        ExportSheet sheet(editor, job, panels);
        sheet.choose(480, 60, exporting::Quality::low);
        EXPECT_EQ(sheet.aspectText(), QString::fromUtf8("9:16  \u00b7  360 \u00d7 640"));
    }
    ExportSheet sheet(editor, job, panels);
    EXPECT_EQ(sheet.shortEdge(), 1080);
    EXPECT_EQ(sheet.fps(), 30);
    EXPECT_EQ(sheet.quality(), exporting::Quality::high);
    EXPECT_FALSE(sheet.progressShown());
    EXPECT_TRUE(sheet.exportEnabled());
}

TEST_F(SheetFixture, TheSizeShownFollowsTheQualityPicked) {
    // 1080p at Medium writes 720 × 1280: picking the quality changes the
    // size shown, as picking the resolution does.
    ExportSheet sheet(editor, job, panels);
    EXPECT_EQ(sheet.aspectText(), QString::fromUtf8("9:16  \u00b7  1080 \u00d7 1920"));
    sheet.qualityPicker()->pick(static_cast<int>(exporting::Quality::medium));
    EXPECT_EQ(sheet.aspectText(), QString::fromUtf8("9:16  \u00b7  720 \u00d7 1280"));
    sheet.resolutionPicker()->pick(480);
    EXPECT_EQ(sheet.aspectText(), QString::fromUtf8("9:16  \u00b7  480 \u00d7 854"));
    sheet.qualityPicker()->pick(static_cast<int>(exporting::Quality::low));
    EXPECT_EQ(sheet.aspectText(), QString::fromUtf8("9:16  \u00b7  360 \u00d7 640"));
}

TEST_F(SheetFixture, TheShownSheetIsAsWideAsTheDesignSays) {
    // Narrower content must not pull the sheet in once its layout runs.
    ExportSheet sheet(editor, job, panels);
    sheet.show();
    QApplication::processEvents();
    EXPECT_EQ(sheet.width(), 460);
}

TEST_F(SheetFixture, ACancelledPanelLeavesTheSheetAsItWas) {
    ExportSheet sheet(editor, job, panels);
    sheet.startExport();
    EXPECT_EQ(panels.suggested, std::vector<std::string>{"Untitled.mp4"});
    // An MPEG-4 panel that adds ".mp4" itself, before it checks for a file
    // to replace, opening in Videos or where the last export went.
    ASSERT_EQ(panels.panels.size(), 1u);
    const platform::FilePanel& panel = panels.panels[0];
    EXPECT_EQ(panel.defaultSuffix, "mp4");
    ASSERT_EQ(panel.types.size(), 1u);
    EXPECT_EQ(panel.types[0].extensions, std::vector<std::string>{"mp4"});
    EXPECT_EQ(panel.folder, platform::standardFolders().videos);
    EXPECT_FALSE(panel.remembers.empty());
    // What the panel returns is what the export writes: nothing is added
    // after the panel asked about replacing it.
    for (const char* typed : {"/m/film", "/m/film.v2", "/m/film.", "/m/film.MP4", "/m/film.mov"}) {
        const auto settled = platform::withDefaultSuffix(typed, panel);
        EXPECT_EQ(mpeg4Path(settled), settled) << typed;
    }
    EXPECT_FALSE(sheet.started());
    EXPECT_FALSE(job.isExporting());
}

// Return presses "Export…", the sheet's default button, drawn as its
// primary one: it asks where to save.
TEST_F(SheetFixture, ReturnPressesExport) {
    ExportSheet sheet(editor, job, panels);
    sheet.show();
    EXPECT_TRUE(sheet.exportButton()->isDefault());
    EXPECT_EQ(Style::buttonKind(sheet.exportButton()), ButtonKind::primary);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &press);
    EXPECT_EQ(panels.suggested, std::vector<std::string>{"Untitled.mp4"});
    EXPECT_FALSE(sheet.started());  // the panel was cancelled
}

TEST_F(SheetFixture, TheSheetClosesWhenItsExportEndsAndTheErrorIsInPlace) {
    auto* sheet = new ExportSheet(editor, job, panels);
    sheet->show();
    panels.answer = std::filesystem::temp_directory_path() / "brimloft-sheet-test";
    sheet->startExport();
    EXPECT_TRUE(sheet->started());
    EXPECT_TRUE(job.isExporting());
    EXPECT_TRUE(sheet->progressShown());
    EXPECT_FALSE(sheet->exportEnabled());
    EXPECT_EQ(sheet->progressText(), QString::fromUtf8("Exporting\u2026 0%"));
    // A sheet opened again meanwhile shows the progress but stays open.
    ExportSheet second(editor, job, panels);
    second.show();
    EXPECT_TRUE(second.progressShown());
    EXPECT_FALSE(second.exportEnabled());
    runJobToEnd();  // the timeline is empty: the export fails
    EXPECT_EQ(editor.errorMessage.get(), std::optional<std::string>("There is nothing on the timeline to export."));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_TRUE(second.isVisible());
    EXPECT_TRUE(second.exportEnabled());
    delete sheet;
}

// Exporting onto one of the project's own clips: the sheet says so at once,
// starts nothing, and stays open for another name.
TEST_F(SheetFixture, AFileTheProjectUsesIsRefusedAndTheSheetStaysOpen) {
    brim::testing::TempDir dir;
    // The check works out where the clip's derived copies would be cached.
    const platform::StandardFolders before = platform::standardFolders();
    platform::setStandardFolders({dir / "Documents", dir / "Caches", before.videos});
    struct Restore {
        platform::StandardFolders folders;
        ~Restore() { platform::setStandardFolders(folders); }
    } restore{before};
    brim::testing::writeFile(dir / "clip.mp4", "the footage");
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath(dir / "clip.mp4");
    clip.duration = 1;
    models::Track row;
    row.clips = {clip};
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.tracks = {row}; });
    editor.currentProjectURL.set(models::Url::fromFilePath(dir / "Trip" / "Trip.brimloft"));
    EXPECT_EQ(projectFiles(editor), std::vector<std::filesystem::path>{dir / "Trip" / "Trip.brimloft"});

    ExportSheet sheet(editor, job, panels);
    sheet.show();
    panels.answer = dir / "clip";  // ".mp4" is added
    sheet.startExport();
    EXPECT_EQ(panels.alerts, std::vector<std::string>{"\u201cclip.mp4\u201d is used by this project: choose another name"});
    EXPECT_FALSE(sheet.started());
    EXPECT_FALSE(job.isExporting());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.exportEnabled());
    EXPECT_EQ(brim::testing::readFile(dir / "clip.mp4"), "the footage");
}

}  // namespace
}  // namespace brim::views

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
