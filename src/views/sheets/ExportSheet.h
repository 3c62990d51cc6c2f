#pragma once
// The export sheet: the size, frame rate and quality of the finished movie,
// the output file from a save panel, and the progress of the export it
// started. A fresh sheet is made every time it is shown, so it always opens
// at 1080p, 30 fps, High. It closes itself when the export it started ends
// (a failure's message is already on the editor's error alert by then);
// "Cancel" closes it without stopping a running export.
//
// The window calls showExportSheet() on the editor's export request.
#include "export/ExportJob.h"
#include "export/ExportSettings.h"

#include "views/kit/Sheet.h"

#include <filesystem>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace brim::platform {
class UserInterfacePort;
}
namespace brim::editor {
class EditorViewModel;
}

namespace brim::views {

namespace kit {
class SegmentedPicker;
}

// "9:16  ·  1080 × 1920": the aspect and the size of the movie written.
std::string exportAspectText(models::AspectRatio aspect, double shortEdge, exporting::Quality quality);
// "Exporting… 99%" for 0.999: the percentage truncated.
std::string exportProgressText(double progress);
// The files the open project uses besides its clips' own: its document and
// its media library's items; an export never writes over them.
std::vector<std::filesystem::path> projectFiles(const editor::EditorViewModel& editor);
// The save panel's answer as an MPEG-4 file: ".mp4" added unless the name
// already ends in it (any letter case).
std::filesystem::path mpeg4Path(std::filesystem::path chosen);

class ExportSheet : public kit::Sheet {
public:
    ExportSheet(editor::EditorViewModel& editor, exporting::ExportJob& job, platform::UserInterfacePort& panels,
                QWidget* parent = nullptr);
    ~ExportSheet() override;

    double shortEdge() const { return shortEdge_; }
    int fps() const { return fps_; }
    exporting::Quality quality() const { return quality_; }
    bool started() const { return started_; }
    void choose(double shortEdge, int fps, exporting::Quality quality);

    // Asks for the file and, when one is chosen, starts the export; a file
    // the export may not write (ExportDestination.h) is refused with an
    // alert before anything starts, and the sheet stays open.
    void startExport();

    // What the sheet shows, for tests.
    QString aspectText() const;
    QString progressText() const;
    bool progressShown() const;
    bool exportEnabled() const;
    QPushButton* exportButton() const { return exportButton_; }
    kit::SegmentedPicker* resolutionPicker() const { return resolution_; }
    kit::SegmentedPicker* qualityPicker() const { return qualityGroup_; }

private:
    void refresh();
    void jobChanged();

    editor::EditorViewModel& editor_;
    exporting::ExportJob& job_;
    platform::UserInterfacePort& panels_;
    int observation_ = 0;
    double shortEdge_ = 1080;
    int fps_ = 30;
    exporting::Quality quality_ = exporting::Quality::high;
    bool started_ = false;
    bool wasExporting_ = false;

    QLabel* aspect_ = nullptr;
    kit::SegmentedPicker* resolution_ = nullptr;
    kit::SegmentedPicker* frameRate_ = nullptr;
    kit::SegmentedPicker* qualityGroup_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QPushButton* exportButton_ = nullptr;
};

// Shows a fresh export sheet, window-modal over `window`; it deletes itself
// when closed. While it is up the editor's `isModalPresented` is set.
ExportSheet* showExportSheet(QWidget* window, editor::EditorViewModel& editor, exporting::ExportJob& job,
                             platform::UserInterfacePort& panels);

}  // namespace brim::views
