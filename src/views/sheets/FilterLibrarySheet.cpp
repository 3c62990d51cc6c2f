/*
 * Runs the filter library sheet: a before-and-after comparison, one card per preset, a frame
 * slider and a strength row. showFrameAt asks the still source for a frame, and frameArrived
 * stores it as base_ and shrinks it to thumb_. gradeCards then grades thumb_ with every preset at
 * full strength, and gradePanel grades base_ with the chosen preset at the trial strength. Every
 * asynchronous answer carries a counter and a QPointer, so answers that are superseded or arrive
 * after the sheet is gone are dropped. choose and writeStrength write the editor's trial and the
 * selected segment's strength; refresh reads them back on each editor change. done and the
 * destructor clear the trial.
 */
#include "views/sheets/FilterLibrarySheet.h"

#include "editor/EditorViewModel.h"
#include "filters/GradeImage.h"
#include "filters/GradeOperations.h"
#include "views/EditorObserver.h"
#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Style.h"
#include "views/Tokens.h"
#include "views/kit/PanelScroll.h"
#include "views/kit/KitText.h"
#include "views/kit/SliderRow.h"
#include "views/panels/InspectorLogic.h"
#include "views/sheets/FilterLibraryLogic.h"
#include "views/widgets/EditableNumber.h"
#include "views/widgets/Timecode.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brim::views {

namespace filterlibrary {
namespace {

constexpr int sheetWidth = 660;
constexpr int comparisonHeight = 190;
constexpr int cardPictureHeight = 78;
constexpr int cardMinimumWidth = 118;
constexpr int gridSpacing = 12;
constexpr int rowLabelWidth = 62;
constexpr int strengthNumberWidth = 38;
// Slider positions 0 … 1000 map linearly onto 0 … frameRangeEnd(duration).
constexpr int frameSteps = 1000;

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace
}  // namespace filterlibrary

QImage gradePicture(const filters::FilterPreset& preset, const QImage& image, double strength) {
    if (image.isNull()) return {};
    // The image is converted first so its bytes are in the RGBA8888 order fromSRGB8 reads;
    // bytesPerLine is passed as the row stride because rows may be padded.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const auto graded = filters::applyPreset(
        preset,
        filters::GradeImage::fromSRGB8(rgba.constBits(), rgba.width(), rgba.height(),
                                       static_cast<std::size_t>(rgba.bytesPerLine())),
        strength);
    QImage out(graded.width(), graded.height(), QImage::Format_RGBA8888);
    graded.toSRGB8(out.bits(), static_cast<std::size_t>(out.bytesPerLine()));
    // Carrying over the device pixel ratio keeps the graded picture at the same logical size as
    // its source.
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

JobFilterGrader::JobFilterGrader(platform::Scheduler& mainThread) : runner_(mainThread, "filter library", 2) {}

void JobFilterGrader::grade(const filters::FilterPreset& preset, QImage image, double strength, Done done) {
    runner_.submit(
        "grade a filter preview",
        [preset, image = std::move(image), strength](std::stop_token, const platform::ProgressFn&) {
            return gradePicture(preset, image, strength);
        },
        [done = std::move(done)](platform::JobResult<QImage> result) {
            // A null image counts as a failure and reports nullopt. A cancelled job calls done
            // with nothing at all.
            if (result.succeeded() && !result.value().isNull())
                done(std::move(result.value()));
            else if (!result.cancelled())
                done(std::nullopt);
        });
}

// ---- The comparison panels

class FilterLibrarySheet::Picture : public QWidget {
public:
    Picture(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
        setMinimumHeight(filterlibrary::comparisonHeight);
    }
    void setTitle(const QString& title) {
        title_ = title;
        update();
    }
    const QString& title() const { return title_; }
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }
    // The picture area's size in device pixels, inside its 4-point inset.
    QSize pictureSize() const {
        // The 4-point inset matches the one paintEvent draws the image into.
        const QRect area = pictureArea().adjusted(4, 4, -4, -4);
        return (QSizeF(area.size()) * devicePixelRatioF()).toSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect area = pictureArea();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, static_cast<int>(0.35 * 255)));
        p.drawRoundedRect(QRectF(area), Tokens::Radius::row, Tokens::Radius::row);
        if (!image_.isNull()) {
            const QRect inset = area.adjusted(4, 4, -4, -4);
            // The image's logical size is scaled to fit the inset and centred. For example,
            // 1600×900 at ratio 2 is 800×450 logical; in a 300×150 inset it becomes about 267×150,
            // with about 17 points of margin on each side.
            QSizeF shown = QSizeF(image_.size()) / image_.devicePixelRatio();
            shown.scale(QSizeF(inset.size()), Qt::KeepAspectRatio);
            const QRectF target(inset.x() + (inset.width() - shown.width()) / 2,
                                inset.y() + (inset.height() - shown.height()) / 2, shown.width(), shown.height());
            p.drawImage(target, image_);
        } else {
            const int size = Tokens::Type::largeTitle;
            const QPixmap symbol =
                Icons::pixmap(QStringLiteral("photo"), size, Tokens::Text::tertiary(), devicePixelRatioF());
            p.drawPixmap(area.center().x() - size / 2, area.center().y() - size / 2, symbol);
        }
        p.setPen(Tokens::Text::secondary());
        p.setFont(Tokens::font(Tokens::Type::caption));
        // The title sits in a single caption line, 4 points below the picture area.
        p.drawText(QRect(0, area.bottom() + 1 + 4, width(), titleHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                   title_);
    }

private:
    int titleHeight() const { return QFontMetrics(Tokens::font(Tokens::Type::caption)).height(); }
    // The picture area is the whole widget less the title line and the 4-point gap above it.
    QRect pictureArea() const { return QRect(0, 0, width(), height() - 4 - titleHeight()); }

    QString title_;
    QImage image_;
};

// ---- One preset card

class FilterLibrarySheet::Card : public QWidget {
public:
    Card(const filters::FilterPreset& preset, std::function<void()> choose, QWidget* parent)
        : QWidget(parent), id_(preset.id), name_(filterlibrary::text(preset.name)), choose_(std::move(choose)) {
        setObjectName(filterlibrary::text(preset.id));
        setAccessibleName(name_);
        setToolTip(name_);
        setFocusPolicy(Qt::StrongFocus);
        setProperty("focusRingRadius", 7);
        setCursor(Qt::PointingHandCursor);
        const int nameHeight = QFontMetrics(Tokens::font(Tokens::Type::caption2)).height();
        // The card's height is the picture, a 5-point gap and one caption2 line for the name.
        setFixedHeight(filterlibrary::cardPictureHeight + 5 + nameHeight);
        setMinimumWidth(filterlibrary::cardMinimumWidth);
    }
    const std::string& id() const { return id_; }
    void setChosen(bool chosen) {
        if (chosen_ == chosen) return;
        chosen_ = chosen;
        update();
    }
    bool chosen() const { return chosen_; }
    void setImage(const QImage* image) {
        image_ = image ? *image : QImage();
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The card is chosen on press rather than release, and only with the left button.
        if (event->button() == Qt::LeftButton) choose_();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Space, Return and Enter choose the card. Other keys go to QWidget, so Tab and similar
        // keys still move between cards.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            choose_();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area(1, 1, width() - 2, filterlibrary::cardPictureHeight - 2);
        QPainterPath shape;
        shape.addRoundedRect(area, 7, 7);
        p.fillPath(shape, QColor(0, 0, 0, static_cast<int>(0.40 * 255)));
        if (!image_.isNull()) {
            // Fills the area, cropped, clipped to its rounded shape.
            p.save();
            p.setClipPath(shape);
            QSizeF shown = QSizeF(image_.size());
            // KeepAspectRatioByExpanding covers the whole area; the overflow is cut off by the
            // clip path.
            shown.scale(area.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2,
                               shown.width(), shown.height()),
                        image_);
            p.restore();
        } else {
            const int size = 20;
            p.drawPixmap(QPointF(area.center().x() - size / 2.0, area.center().y() - size / 2.0),
                         Icons::pixmap(QStringLiteral("camera.filters"), size, Tokens::Text::secondary(),
                                       devicePixelRatioF()));
        }
        p.setBrush(Qt::NoBrush);
        // The chosen card gets a 2-pixel accent outline; the others get a faint 1-pixel one.
        p.setPen(chosen_ ? QPen(Theme::accent(), 2) : QPen(Tokens::white(0.10), 1));
        p.drawPath(shape);
        p.setFont(Tokens::font(Tokens::Type::caption2));
        p.setPen(chosen_ ? Theme::accent() : Tokens::Text::primary());
        const QRect nameArea(0, filterlibrary::cardPictureHeight + 5, width(), height() - filterlibrary::cardPictureHeight - 5);
        // Long names are elided to the card's width.
        p.drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(name_, Qt::ElideRight, nameArea.width()));
    }

private:
    std::string id_;
    QString name_;
    std::function<void()> choose_;
    bool chosen_ = false;
    QImage image_;
};

// ---- The sheet

FilterLibrarySheet::FilterLibrarySheet(editor::EditorViewModel& editor, std::unique_ptr<FilterStillSource> stills,
                                       std::unique_ptr<FilterGrader> grader, QWidget* parent)
    : kit::Sheet(&editor, QStringLiteral("Filter Library"), filterlibrary::sheetWidth, parent), editor_(editor),
      stills_(std::move(stills)), grader_(std::move(grader)) {
    using namespace filterlibrary;
    setObjectName(QStringLiteral("FilterLibrarySheet"));
    body()->setSpacing(Tokens::Space::xl);

    doneButton_ = addHeaderButton(QStringLiteral("Done"));
    doneButton_->setObjectName(QStringLiteral("Done"));
    // The sheet's default button, which Return presses, looks like it.
    doneButton_->setDefault(true);
    Style::setButtonKind(doneButton_, ButtonKind::primary);
    // accept goes through done(), which clears the trial preset.
    QObject::connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);

    // The comparison: the ungraded frame beside the graded one.
    auto* comparison = new QWidget(this);
    auto* pair = new QHBoxLayout(comparison);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(Tokens::Space::m);
    original_ = new Picture(QStringLiteral("Original"), comparison);
    gradedPanel_ = new Picture(QStringLiteral("Filtered"), comparison);
    original_->setObjectName(QStringLiteral("Original"));
    gradedPanel_->setObjectName(QStringLiteral("Graded"));
    pair->addWidget(original_, 1);
    pair->addWidget(gradedPanel_, 1);
    comparison->setFixedHeight(comparisonHeight);
    body()->addWidget(comparison);

    // The frame the presets are tried on.
    frameRow_ = new QWidget(this);
    frameRow_->setObjectName(QStringLiteral("Frame"));
    auto* frame = new QHBoxLayout(frameRow_);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(Tokens::Space::s);
    auto* frameLabel = kit::makeLabel(QStringLiteral("Frame"), Tokens::Type::caption, Tokens::Text::secondary(), frameRow_);
    frameLabel->setFixedWidth(rowLabelWidth);
    frameSlider_ = new QSlider(Qt::Horizontal, frameRow_);
    frameSlider_->setRange(0, frameSteps);
    frameSlider_->setAccessibleName(QStringLiteral("Frame"));
    frameSlider_->setFocusPolicy(Qt::StrongFocus);
    frameLabel->setBuddy(frameSlider_);
    frameTimeLabel_ = new QLabel(frameRow_);
    frameTimeLabel_->setFont(Tokens::monospacedDigitFont(Tokens::Type::caption2));
    kit::setTextColor(frameTimeLabel_, Tokens::Text::secondary());
    // The time takes the strength's whole value column (its number and
    // "%"), so the two sliders end at one edge.
    frameTimeLabel_->setFixedWidth(strengthNumberWidth + kit::SliderRow::unitGap + kit::SliderRow::unitWidth);
    frameTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    frame->addWidget(frameLabel);
    frame->addWidget(frameSlider_, 1);
    frame->addWidget(frameTimeLabel_);
    QObject::connect(frameSlider_, &QSlider::valueChanged, this, [this](int position) {
        // Example: position 500 on a 12-second timeline gives 6 s. On an empty timeline the end is
        // 0.1 s.
        showFrameAt(frameRangeEnd(editor_.duration.get()) * position / frameSteps);
    });
    body()->addWidget(frameRow_);

    // The ten cards.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("Presets"));
    kit::setUpPanelScroller(scroll);
    // The scroll bar is always shown so its width, subtracted in room below, is never left empty.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* grid = new QWidget;
    grid->setAutoFillBackground(false);
    auto* cells = new QGridLayout(grid);
    // Room for a card's focus ring at the grid's edges, which the scroller
    // would otherwise cut.
    const int ring = Tokens::Focus::margin;
    cells->setContentsMargins(ring, ring, Tokens::Space::s, ring);
    cells->setSpacing(gridSpacing);
    const int room = sheetWidth - 2 * Tokens::Space::sheet - ring - Tokens::Space::s - Tokens::Size::scrollBar;
    // Fits as many cards of the minimum width as the room allows, counting the gaps between them.
    // For example, 520 points of room gives (520 + 12) / 130 = 4 columns, and there is always at
    // least 1.
    const int columns = std::max(1, (room + gridSpacing) / (cardMinimumWidth + gridSpacing));
    const auto& presets = filters::FilterLibrary::presets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        // Each card's callback captures its own preset id by value.
        auto* card = new Card(presets[i], [this, id = presets[i].id] { choose(id); }, grid);
        // Cards are placed row by row: with 4 columns, card 5 goes to row 1, column 1.
        cells->addWidget(card, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        cards_.push_back(card);
    }
    for (int c = 0; c < columns; ++c) cells->setColumnStretch(c, 1);
    // The row after the last one stretches, keeping the cards at the top. For example, 10 presets
    // in 4 columns fill rows 0–2 and row 3 stretches.
    cells->setRowStretch(static_cast<int>((presets.size() + columns - 1) / columns), 1);
    scroll->setWidget(grid);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setFixedHeight(176);
    body()->addWidget(scroll);

    // The strength, which the selected segment follows.
    strength_ = new kit::SliderRow(QStringLiteral("Strength"), 0, 1, this, 0, strengthNumberWidth, rowLabelWidth);
    strength_->setObjectName(QStringLiteral("Strength"));
    strength_->label()->setFont(Tokens::font(Tokens::Type::caption));
    // The row shows and accepts percentages, while writeStrength always receives a 0–1 strength.
    strength_->numberFor = [](double strength) { return inspector::strengthPercent(strength); };
    strength_->onChanged = [this](double strength) { writeStrength(strength); };
    strength_->onTyped = [this](double percent) { writeStrength(inspector::strengthFromPercent(percent)); };
    strength_->setUnit(QStringLiteral("%"));
    body()->addWidget(strength_);

    hint_ = kit::makeLabel({}, Tokens::Type::caption, Tokens::Text::secondary(), this);
    hint_->setObjectName(QStringLiteral("Hint"));
    hint_->setWordWrap(true);
    footer()->addWidget(hint_, 1);
    add_ = new QPushButton(QStringLiteral("Add to Timeline"), this);
    add_->setObjectName(QStringLiteral("Add to Timeline"));
    // Not auto-default, so Return keeps pressing Done.
    add_->setAutoDefault(false);
    add_->setIcon(Icons::icon(QStringLiteral("plus"), Tokens::Text::primary(), 14));
    add_->setIconSize({14, 14});
    QObject::connect(add_, &QPushButton::clicked, this, [this] { addToTimeline(); });
    footer()->addWidget(add_);

    // Opening: a selected segment's preset is chosen and tried at its
    // strength, and the first frame is the playhead's.
    const auto start = opening(editor_.selectedFilterID.get(), editor_.filters.get());
    chosen_ = start.chosen;
    // The strength is set before the preset id, so when the preview starts trying the preset it
    // already has the segment's strength.
    if (start.trialStrength) editor_.previewFilterStrength.set(*start.trialStrength);
    if (start.trialID) editor_.previewFilterID.set(start.trialID);
    // The observer is created after the opening writes; the explicit refresh then draws the
    // initial state.
    observer_ = std::make_unique<EditorObserver>(editor_, this, [this] { refresh(); });
    refresh();
    // The first frame requested is the one at the playhead.
    showFrameAt(editor_.clock.time.get());
}

FilterLibrarySheet::~FilterLibrarySheet() {
    // However the sheet goes, the preview stops trying its preset; the
    // grader and the still source go first, so no answer reaches it.
    grader_.reset();
    stills_.reset();
    clearTrial();
}

void FilterLibrarySheet::clearTrial() {
    // The value is only written when a trial is set, so clearing it twice sends no extra change.
    if (editor_.previewFilterID.get()) editor_.previewFilterID.set(std::nullopt);
}

void FilterLibrarySheet::done(int result) {
    clearTrial();
    // done covers Done, Cancel and accept from addToTimeline alike.
    kit::Sheet::done(result);
}

QString FilterLibrarySheet::gradedTitle() const { return gradedPanel_->title(); }

QString FilterLibrarySheet::hintText() const { return hint_->text(); }

const QImage* FilterLibrarySheet::cardPicture(const std::string& presetID) const {
    const auto it = cardPictures_.find(presetID);
    return it == cardPictures_.end() ? nullptr : &it->second;
}

void FilterLibrarySheet::refresh() {
    using namespace filterlibrary;
    const auto segment = inspector::selectedSegment(editor_.selectedFilterID.get(), editor_.filters.get());
    const double shown = shownStrength(editor_.previewFilterID.get(), editor_.previewFilterStrength.get(), segment);
    strength_->setValue(shown);
    strength_->setEnabled(strengthRowEnabled(chosen_, segment));
    add_->setEnabled(addEnabled(chosen_));
    const double duration = editor_.duration.get();
    frameRow_->setEnabled(frameRowEnabled(duration));
    {
        const QSignalBlocker quiet(frameSlider_);
        const double end = frameRangeEnd(duration);
        // Signals are blocked so moving the slider back to frameTime_ does not request the frame
        // again. For example, 3 s on a 12-second timeline sets position 250.
        frameSlider_->setValue(static_cast<int>(std::lround(std::clamp(std::max(frameTime_, 0.0) / end, 0.0, 1.0) *
                                                            frameSteps)));
    }
    frameTimeLabel_->setText(timecode(std::max(frameTime_, 0.0)));
    gradedPanel_->setTitle(filterlibrary::gradedTitle(chosen_));
    hint_->setText(hint(hasFrame()));
    for (QWidget* w : cards_) {
        auto* card = static_cast<Card*>(w);
        // An empty chosen_ compares unequal to every id, so no card is outlined.
        card->setChosen(chosen_ == card->id());
        card->setImage(cardPicture(card->id()));
    }
    original_->setImage(base_);
    gradedPanel_->setImage(graded_);
}

void FilterLibrarySheet::choose(const std::string& presetID) {
    chosen_ = presetID;
    editor_.previewFilterID.set(presetID);
    gradePanel();
    refresh();
}

void FilterLibrarySheet::writeStrength(double strength) {
    const double x = std::clamp(strength, 0.0, 1.0);
    editor_.previewFilterStrength.set(x);
    // The selected segment follows the slider, whatever preset is tried.
    if (const auto& id = editor_.selectedFilterID.get()) editor_.setFilterStrength(*id, x);
    gradePanel();
}

void FilterLibrarySheet::addToTimeline() {
    // Guarded here as well as by the disabled button.
    if (!chosen_) return;
    // The new segment takes the trial strength, the value the strength row shows while a preset is
    // chosen.
    editor_.addFilter(*chosen_, editor_.previewFilterStrength.get());
    accept();
}

void FilterLibrarySheet::showFrameAt(double t) {
    frameTime_ = t;
    frameTimeLabel_->setText(timecode(std::max(t, 0.0)));
    // The time is kept and the label is updated, but a negative time or a missing still source
    // makes no request.
    if (t < 0 || !stills_) return;
    // Each request gets a fresh number, so only the callback whose number is still the newest
    // passes the check.
    const std::uint64_t request = ++frameRequest_;
    QPointer<FilterLibrarySheet> self(this);
    stills_->requestFrame(t, [self, request](std::optional<QImage> frame) {
        // Only the newest request's frame is shown: one that finishes after
        // a later request never replaces it.
        if (!self || request != self->frameRequest_) return;
        self->frameArrived(std::move(frame));
    });
}

void FilterLibrarySheet::frameArrived(std::optional<QImage> frame) {
    // A failed or null frame clears base_.
    base_ = frame && !frame->isNull() ? *frame : QImage();
    if (!base_.isNull()) {
        const double s = filterlibrary::thumbnailScale(base_.width());
        // For example, a 1920×1080 frame at scale 220/1920 becomes 220×124; each side is at least
        // 1 pixel.
        thumb_ = base_.scaled(std::max(1, static_cast<int>(std::lround(base_.width() * s))),
                              std::max(1, static_cast<int>(std::lround(base_.height() * s))), Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation);
        gradeCards();
    }
    // Without a frame the cards keep the last thumbnail.
    gradePanel();
    refresh();
}

void FilterLibrarySheet::gradeCards() {
    const std::uint64_t generation = ++thumbGeneration_;
    // The old pictures are dropped at once, so cards show the placeholder until their new grades
    // arrive.
    cardPictures_.clear();
    if (!grader_ || thumb_.isNull()) return;
    QPointer<FilterLibrarySheet> self(this);
    for (const auto& preset : filters::FilterLibrary::presets())
        grader_->grade(preset, thumb_, 1.0, [self, generation, id = preset.id](std::optional<QImage> picture) {
            // A new generation from a later frame makes every answer still in flight for this one
            // drop out.
            if (!self || generation != self->thumbGeneration_ || !picture) return;
            self->cardPictures_[id] = std::move(*picture);
            for (QWidget* w : self->cards_)
                if (auto* card = static_cast<Card*>(w); card->id() == id) card->setImage(self->cardPicture(id));
        });
}

QSize FilterLibrarySheet::panelPictureSize() const {
    const QSize size = gradedPanel_->pictureSize();
    // More than 8 device pixels each way is taken to mean the panel has been laid out.
    if (size.width() > 8 && size.height() > 8) return size;
    // Not laid out yet: the size it will have.
    const int width = (filterlibrary::sheetWidth - 2 * Tokens::Space::sheet - Tokens::Space::m) / 2 - 8;
    return (QSizeF(width, filterlibrary::comparisonHeight - 30) * devicePixelRatioF()).toSize();
}

void FilterLibrarySheet::gradePanel() {
    // The counter is bumped even when the panel is only cleared, so an earlier grade still in
    // flight cannot fill it again.
    const std::uint64_t request = ++panelRequest_;
    const auto preset = chosen_ ? filters::FilterLibrary::preset(*chosen_) : std::nullopt;
    if (!preset || base_.isNull() || !grader_) {
        graded_ = QImage();
        gradedPanel_->setImage(graded_);
        return;
    }
    // Graded at the size it is drawn: the frame is scaled down first.
    QImage drawn = base_.scaled(panelPictureSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPointer<FilterLibrarySheet> self(this);
    grader_->grade(*preset, std::move(drawn), editor_.previewFilterStrength.get(),
                   [self, request](std::optional<QImage> picture) {
                       // The newest request wins.
                       if (!self || request != self->panelRequest_) return;
                       // A failed grade leaves the panel empty rather than showing an older
                       // picture.
                       self->graded_ = picture ? *picture : QImage();
                       self->gradedPanel_->setImage(self->graded_);
                   });
}

FilterLibrarySheet* showFilterLibrarySheet(QWidget* window, editor::EditorViewModel& editor,
                                           std::unique_ptr<FilterStillSource> stills,
                                           std::unique_ptr<FilterGrader> grader) {
    auto* sheet = new FilterLibrarySheet(editor, std::move(stills), std::move(grader), window);
    sheet->present();
    return sheet;
}

}  // namespace brim::views
