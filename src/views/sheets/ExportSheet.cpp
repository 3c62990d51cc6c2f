#include "views/sheets/ExportSheet.h"

#include "editor/EditorViewModel.h"
#include "media/FileNames.h"
#include "platform/UserInterface.h"
#include "views/Theme.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace brim::views {

namespace {

QString sheetText(const std::string& s) { return QString::fromStdString(s); }

// A row of exclusive buttons standing for a segmented picker.
QButtonGroup* segmented(QWidget* parent, QGridLayout* grid, int row, const QString& label,
                        const std::vector<std::pair<QString, int>>& segments, int checked) {
    auto* name = new QLabel(label, parent);
    auto* box = new QWidget(parent);
    box->setFixedWidth(240);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The chosen segment must read at a glance: cream with dark text, the
    // others quiet.
    box->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 4px 0; }"
                               "QPushButton:checked { background: %4; color: %5; border-color: %4; }")
                           .arg(Theme::surfaceRaised().name(), Theme::cream().name(), Theme::surface().name(),
                                Theme::accent().name(), Theme::onAccent().name()));
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (const auto& [text, id] : segments) {
        auto* button = new QPushButton(text, box);
        button->setCheckable(true);
        button->setChecked(id == checked);
        button->setAccessibleName(label + " " + text);
        layout->addWidget(button);
        group->addButton(button, id);
    }
    grid->addWidget(name, row, 0, Qt::AlignLeading | Qt::AlignVCenter);
    grid->addWidget(box, row, 1, Qt::AlignLeading);
    return group;
}

QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::sand());
    label->setPalette(p);
    return label;
}

}  // namespace

std::string exportAspectText(models::AspectRatio aspect, double shortEdge) {
    return std::string(models::rawValue(aspect)) + "  \u00b7  " + exporting::resolutionLabel(shortEdge, aspect);
}

std::string exportProgressText(double progress) {
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100) : 0;
    return "Exporting\u2026 " + std::to_string(static_cast<long long>(percent)) + "%";
}

std::filesystem::path mpeg4Path(std::filesystem::path chosen) {
    if (media::lowerCaseExtension(chosen) != "mp4") chosen += ".mp4";
    return chosen;
}

ExportSheet::ExportSheet(editor::EditorViewModel& editor, exporting::ExportJob& job,
                         platform::UserInterfacePort& panels, QWidget* parent)
    : QDialog(parent), editor_(editor), job_(job), panels_(panels) {
    setWindowTitle("Export Video");
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* title = new QLabel("Export Video", this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    grid->addWidget(new QLabel("Aspect", this), 0, 0);
    aspect_ = secondary({}, this);
    grid->addWidget(aspect_, 0, 1);
    resolution_ = segmented(this, grid, 1, "Resolution", {{"1080p", 1080}, {"720p", 720}, {"480p", 480}}, 1080);
    frameRate_ = segmented(this, grid, 2, "Frame rate", {{"24", 24}, {"30", 30}, {"60", 60}}, 30);
    std::vector<std::pair<QString, int>> qualities;
    for (auto quality : exporting::allQualities)
        qualities.emplace_back(sheetText(std::string(exporting::rawValue(quality))), static_cast<int>(quality));
    qualityGroup_ = segmented(this, grid, 3, "Quality", qualities, static_cast<int>(exporting::Quality::high));
    grid->addWidget(new QLabel("Format", this), 4, 0);
    grid->addWidget(secondary("MP4 \u00b7 H.264", this), 4, 1);
    column->addLayout(grid);

    progressRow_ = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(progressRow_);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progressLabel_ = new QLabel(progressRow_);
    progressLayout->addWidget(progress_);
    progressLayout->addWidget(progressLabel_);
    column->addWidget(progressRow_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setAutoDefault(false);
    exportButton_ = new QPushButton(QIcon::fromTheme("document-send"), "Export\u2026", this);
    exportButton_->setAutoDefault(false);
    exportButton_->setStyleSheet(QString("QPushButton { background: %1; color: %2; border-radius: 6px; padding: 5px 14px; }"
                                         "QPushButton:disabled { background: %3; }")
                                     .arg(Theme::accent().name(), Theme::onAccent().name(), Theme::sand().name()));
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(exportButton_);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { startExport(); });
    connect(resolution_, &QButtonGroup::idClicked, this, [this](int id) {
        shortEdge_ = id;
        refresh();
    });
    connect(frameRate_, &QButtonGroup::idClicked, this, [this](int id) { fps_ = id; });
    connect(qualityGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { quality_ = static_cast<exporting::Quality>(id); });

    wasExporting_ = job_.isExporting();
    observation_ = job_.observe([this] { jobChanged(); });
    refresh();
}

ExportSheet::~ExportSheet() { job_.unobserve(observation_); }

void ExportSheet::choose(double shortEdge, int fps, exporting::Quality quality) {
    shortEdge_ = shortEdge;
    fps_ = fps;
    quality_ = quality;
    if (auto* b = resolution_->button(static_cast<int>(shortEdge))) b->setChecked(true);
    if (auto* b = frameRate_->button(fps)) b->setChecked(true);
    if (auto* b = qualityGroup_->button(static_cast<int>(quality))) b->setChecked(true);
    refresh();
}

void ExportSheet::startExport() {
    // End any text editing in progress before the panel takes the focus.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    const auto chosen = panels_.chooseFileToSave(exporting::savePanel(editor_.projectName.get()));
    if (!chosen || chosen->empty()) return;
    exporting::ExportSettings settings;
    settings.shortEdge = shortEdge_;
    settings.fps = fps_;
    settings.quality = quality_;
    settings.outputURL = mpeg4Path(*chosen);
    started_ = true;
    job_.start(exporting::ExportRequest::from(editor_.document(), editor_.loudnessGains(), settings));
    refresh();
}

void ExportSheet::jobChanged() {
    const bool exporting = job_.isExporting();
    const bool ended = wasExporting_ && !exporting;
    wasExporting_ = exporting;
    refresh();
    if (ended && started_) accept();
}

void ExportSheet::refresh() {
    aspect_->setText(aspectText());
    const bool exporting = job_.isExporting();
    progressRow_->setVisible(exporting);
    progress_->setValue(static_cast<int>(std::clamp(job_.progress(), 0.0, 1.0) * 1000));
    progressLabel_->setText(progressText());
    exportButton_->setEnabled(!exporting);
}

QString ExportSheet::aspectText() const { return sheetText(exportAspectText(editor_.aspect.get(), shortEdge_)); }
QString ExportSheet::progressText() const { return sheetText(exportProgressText(job_.progress())); }
bool ExportSheet::progressShown() const { return !progressRow_->isHidden(); }
bool ExportSheet::exportEnabled() const { return exportButton_->isEnabled(); }

ExportSheet* showExportSheet(QWidget* window, editor::EditorViewModel& editor, exporting::ExportJob& job,
                             platform::UserInterfacePort& panels) {
    auto* sheet = new ExportSheet(editor, job, panels, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

}  // namespace brim::views
