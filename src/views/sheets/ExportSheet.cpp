/*
 * Builds and drives the export sheet. The constructor lays out the settings grid and a hidden
 * progress row, and wires the pickers into shortEdge_, fps_ and quality_. It then observes the
 * job. startExport combines those choices with a file from the save panel into an ExportRequest,
 * refuses destinations that checkDestination rejects, and starts the job. jobChanged tracks the
 * job's isExporting edge and closes the sheet when an export this sheet started ends. refresh
 * redraws everything shown from the job and the current choices.
 */
#include "views/sheets/ExportSheet.h"

#include "editor/EditorViewModel.h"
#include "export/ExportDestination.h"
#include "media/FileNames.h"
#include "media/MediaItem.h"
#include "platform/UserInterface.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/kit/SegmentedPicker.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace brim::views {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString sheetText(const std::string& s) { return QString::fromStdString(s); }

// A labelled segmented picker in the sheet's grid.
kit::SegmentedPicker* segmentedRow(QWidget* parent, QGridLayout* grid, int row, const QString& label,
                                   const std::vector<std::pair<QString, int>>& segments, int checked) {
    std::vector<kit::Segment> list;
    // Segment ids are what onPicked reports and what setCurrent takes; for example, 1080 stands
    // for "1080p".
    for (const auto& [text, id] : segments) list.push_back({text, id});
    auto* picker = new kit::SegmentedPicker(std::move(list), checked, parent);
    // A fixed width makes the three pickers line up in the grid's second column.
    picker->setFixedWidth(240);
    picker->setAccessibleName(label);
    auto* name = new QLabel(label, parent);
    name->setBuddy(picker);
    grid->addWidget(name, row, 0, Qt::AlignLeading | Qt::AlignVCenter);
    grid->addWidget(picker, row, 1, Qt::AlignLeading);
    return picker;
}

QLabel* secondary(const QString& text, QWidget* parent) {
    return kit::makeLabel(text, Tokens::Type::body, Tokens::Text::secondary(), parent);
}

}  // namespace

std::string exportAspectText(models::AspectRatio aspect, double shortEdge, exporting::Quality quality) {
    return std::string(models::rawValue(aspect)) + "  \u00b7  " +
           exporting::resolutionLabel(shortEdge, aspect, quality);
}

std::string exportProgressText(double progress) {
    // Truncated, not rounded: 0.999 gives 99.9 and shows "99%". A NaN or infinite progress shows
    // "0%".
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100) : 0;
    return "Exporting\u2026 " + std::to_string(static_cast<long long>(percent)) + "%";
}

std::vector<std::filesystem::path> projectFiles(const editor::EditorViewModel& editor) {
    std::vector<std::filesystem::path> files;
    // An unsaved project has no URL, and a URL may have no file path; either way, only the media
    // items are listed.
    if (const auto& document = editor.currentProjectURL.get())
        if (auto path = document->filePath()) files.push_back(*path);
    for (const auto& item : editor.mediaItems.get())
        if (item) files.push_back(item->url());
    return files;
}

std::filesystem::path mpeg4Path(std::filesystem::path chosen) {
    // "Trip" becomes "Trip.mp4" and "Trip.MP4" is kept as it is, but "Trip.mov" becomes
    // "Trip.mov.mp4".
    if (media::lowerCaseExtension(chosen) != "mp4") chosen += ".mp4";
    return chosen;
}

ExportSheet::ExportSheet(editor::EditorViewModel& editor, exporting::ExportJob& job,
                         platform::UserInterfacePort& panels, QWidget* parent)
    : kit::Sheet(&editor, QStringLiteral("Export Video"), 460, parent), editor_(editor), job_(job), panels_(panels) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    grid->addWidget(new QLabel("Aspect", this), 0, 0);
    aspect_ = secondary({}, this);
    grid->addWidget(aspect_, 0, 1);
    // Ids are the short edge in pixels; the 1080 checked here matches the default of shortEdge_.
    resolution_ = segmentedRow(this, grid, 1, "Resolution", {{"1080p", 1080}, {"720p", 720}, {"480p", 480}}, 1080);
    frameRate_ = segmentedRow(this, grid, 2, "Frame rate", {{"24", 24}, {"30", 30}, {"60", 60}}, 30);
    std::vector<std::pair<QString, int>> qualities;
    // Quality ids are the enum's integer values, which onPicked casts back.
    for (auto quality : exporting::allQualities)
        qualities.emplace_back(sheetText(std::string(exporting::rawValue(quality))), static_cast<int>(quality));
    qualityGroup_ = segmentedRow(this, grid, 3, "Quality", qualities, static_cast<int>(exporting::Quality::high));
    grid->addWidget(new QLabel("Format", this), 4, 0);
    grid->addWidget(secondary("MP4 \u00b7 H.264", this), 4, 1);
    grid->setColumnStretch(1, 1);
    body()->addLayout(grid);

    progressRow_ = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(Tokens::Space::xs);
    progress_ = new QProgressBar(progressRow_);
    // A range of 0 to 1000 gives tenths of a percent; refresh scales the job's 0–1 progress onto
    // it.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progressLabel_ = kit::makeLabel({}, Tokens::Type::caption, Tokens::Text::secondary(), progressRow_);
    progressLayout->addWidget(progress_);
    progressLayout->addWidget(progressLabel_);
    body()->addWidget(progressRow_);

    addCancelButton();
    exportButton_ = addPrimaryButton("Export\u2026", QStringLiteral("square.and.arrow.up"));
    connect(exportButton_, &QPushButton::clicked, this, [this] { startExport(); });
    resolution_->onPicked = [this](int id) {
        shortEdge_ = id;
        refresh();
    };
    // The frame rate does not change the size text, so no refresh is needed.
    frameRate_->onPicked = [this](int id) { fps_ = id; };
    qualityGroup_->onPicked = [this](int id) {
        quality_ = static_cast<exporting::Quality>(id);
        refresh();  // the quality's cap may change the size written
    };

    // Seeded with the job's current state, so an export already running when the sheet opens is
    // not later taken for one this sheet saw begin.
    wasExporting_ = job_.isExporting();
    observation_ = job_.observe([this] { jobChanged(); });
    refresh();
}

// Without unobserve, the job would call jobChanged on a destroyed sheet.
ExportSheet::~ExportSheet() { job_.unobserve(observation_); }

void ExportSheet::choose(double shortEdge, int fps, exporting::Quality quality) {
    shortEdge_ = shortEdge;
    fps_ = fps;
    quality_ = quality;
    // The pickers are set to match the values passed in; shortEdge is cast to the integer id its
    // segment uses.
    resolution_->setCurrent(static_cast<int>(shortEdge));
    frameRate_->setCurrent(fps);
    qualityGroup_->setCurrent(static_cast<int>(quality));
    refresh();
}

void ExportSheet::startExport() {
    // End any text editing in progress before the panel takes the focus.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    const auto chosen = panels_.chooseFileToSave(exporting::savePanel(editor_.projectName.get()));
    // A cancelled panel or an empty path does nothing, and the sheet stays as it was.
    if (!chosen || chosen->empty()) return;
    exporting::ExportSettings settings;
    settings.shortEdge = shortEdge_;
    settings.fps = fps_;
    settings.quality = quality_;
    settings.outputURL = mpeg4Path(*chosen);
    // The request captures the document and the loudness gains as they are at this moment.
    auto request = exporting::ExportRequest::from(editor_.document(), editor_.loudnessGains(), settings);
    request.projectFiles = projectFiles(editor_);
    // A file the project uses, or a name the disk cannot take: said at once,
    // and the sheet stays as it is for another name.
    try {
        exporting::checkDestination(request);
    } catch (const exporting::ExportError& refused) {
        panels_.alert("The movie cannot be saved there", refused.what(), {});
        return;
    }
    // started_ is set only after the destination check passes, so a refused destination never lets
    // the job's end close this sheet.
    started_ = true;
    job_.start(std::move(request));
    refresh();
}

void ExportSheet::jobChanged() {
    const bool exporting = job_.isExporting();
    // ended is the falling edge of isExporting (true, then false), seen once per export.
    const bool ended = wasExporting_ && !exporting;
    wasExporting_ = exporting;
    refresh();
    // An export started elsewhere that ends only refreshes the sheet; it closes only for its own
    // export.
    if (ended && started_) accept();
}

void ExportSheet::refresh() {
    aspect_->setText(aspectText());
    const bool exporting = job_.isExporting();
    progressRow_->setVisible(exporting);
    // Progress is clamped first: 0.4567 gives 456, and anything outside 0–1 pins to an end.
    progress_->setValue(static_cast<int>(std::clamp(job_.progress(), 0.0, 1.0) * 1000));
    progressLabel_->setText(progressText());
    // Disabled while running, so a second export cannot start from this sheet.
    exportButton_->setEnabled(!exporting);
}

QString ExportSheet::aspectText() const {
    return sheetText(exportAspectText(editor_.aspect.get(), shortEdge_, quality_));
}
QString ExportSheet::progressText() const { return sheetText(exportProgressText(job_.progress())); }
// isHidden reads the row's own flag, so the result holds even before the sheet itself is shown.
bool ExportSheet::progressShown() const { return !progressRow_->isHidden(); }
bool ExportSheet::exportEnabled() const { return exportButton_->isEnabled(); }

ExportSheet* showExportSheet(QWidget* window, editor::EditorViewModel& editor, exporting::ExportJob& job,
                             platform::UserInterfacePort& panels) {
    auto* sheet = new ExportSheet(editor, job, panels, window);
    sheet->present();
    return sheet;
}

}  // namespace brim::views
