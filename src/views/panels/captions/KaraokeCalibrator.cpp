/*
 * Shows a cue's words as a grid of clickable cells, each with its highlight start relative to the
 * cue's start. The cell of the word highlighted at the playhead (clock time adjusted by the
 * style's sync offset) is drawn in the accent colour. Clicking a cell sets that word's start to
 * the current caption time through the editor. The buttons below even out, nudge or restore all
 * the words. Cells are reused across cue changes. Their start times are recomputed from the cue
 * and the style's karaoke lead, and the active cell follows every clock tick.
 */
#include "views/panels/captions/KaraokeCalibrator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "models/CaptionTiming.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/panels/captions/CalibratorLogic.h"

namespace brim::views::captionpanel {

namespace {
constexpr int calibratorWordFont = Tokens::Type::caption2;
constexpr int calibratorOffsetFont = 9;
}  // namespace

// One word: its text over its highlight offset, on a small rounded plate,
// the accent's when it is the word highlighted at the playhead.
class WordCell : public QAbstractButton {
public:
    explicit WordCell(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setProperty("focusRingRadius", 4);
    }
    // Returns early when nothing has changed, so refreshActive can present every cell on each
    // change of the active word while repainting only the cells that differ.
    void present(const QString& word, const QString& offset, bool active) {
        if (word == text() && offset == offset_ && active == active_) return;
        setText(word);
        offset_ = offset;
        active_ = active;
        setAccessibleDescription(offset);
        update();
    }
    QString offset() const { return offset_; }
    bool active() const { return active_; }

    // 3 px padding above, the bold word line, 1 px, the offset line, and 3 px below. The top and
    // bottom padding match the 3 px inset paintEvent uses for its inner rectangle.
    static int cellHeight() {
        return 3 + QFontMetrics(Tokens::font(calibratorWordFont, QFont::Bold)).height() + 1 +
               QFontMetrics(Tokens::monospacedDigitFont(calibratorOffsetFont)).height() + 3;
    }
    QSize sizeHint() const override { return {58, cellHeight()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        using namespace Tokens;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hover and pressed shades apply only to inactive cells, so the accent plate of the
        // active word stays the same under the mouse.
        QColor fill = active_ ? withAlpha(Theme::accent(), 0.35) : white(0.06);
        if (!active_ && (isDown() || underMouse())) fill = white(isDown() ? 0.14 : 0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        const QRect inner = rect().adjusted(4, 3, -4, -3);
        const QFont wordType = Tokens::font(calibratorWordFont, QFont::Bold);
        const QFontMetrics wordMetrics(wordType);
        p.setFont(wordType);
        p.setPen(Text::primary());
        const QRect wordRect(inner.left(), inner.top(), inner.width(), wordMetrics.height());
        p.drawText(wordRect, Qt::AlignCenter, wordMetrics.elidedText(text(), Qt::ElideRight, inner.width()));
        p.setFont(Tokens::monospacedDigitFont(calibratorOffsetFont));
        p.setPen(Text::secondary());
        // The offset line starts 2 px under the word line and fills the rest of the inner
        // rectangle.
        p.drawText(QRect(inner.left(), wordRect.bottom() + 2, inner.width(), inner.bottom() - wordRect.bottom() - 1),
                   Qt::AlignHCenter | Qt::AlignTop, offset_);
    }

private:
    QString offset_;
    bool active_ = false;
};

// The word cells in columns at least 58 wide that share the width, 4 apart
// either way; its height follows the number of rows its width allows.
class WordGrid : public QWidget {
public:
    static constexpr int minimumColumn = 58;
    static constexpr int gap = 4;

    explicit WordGrid(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

    std::vector<WordCell*> cells;

    // Fits as many 58-wide columns as the width allows with 4 px gaps, and at least one. For
    // example, width 250 gives (254) / 62 = 4 columns, and width 100 gives 1.
    static int columnsFor(int width) { return std::max(1, (width + gap) / (minimumColumn + gap)); }
    int heightFor(int width) const {
        if (cells.empty()) return 0;
        const int columns = columnsFor(width);
        // Rows are rounded up: 10 cells in 4 columns make 3 rows, for a height of 3 × cellHeight +
        // 2 × 4.
        const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
        return rows * WordCell::cellHeight() + (rows - 1) * gap;
    }
    // The preferred size is four minimum columns with their three gaps, which is 244 wide.
    QSize sizeHint() const override { return {minimumColumn * 4 + gap * 3, heightFor(minimumColumn * 4 + gap * 3)}; }
    QSize minimumSizeHint() const override { return {minimumColumn, 0}; }

    void place() {
        const int h = heightFor(width());
        // The vertical size policy is Fixed, so the height is pinned with setFixedHeight. It is
        // changed only when it differs, to avoid needless layout passes.
        if (height() != h || minimumHeight() != h) setFixedHeight(h);
        const int columns = columnsFor(width());
        // The columns share the whole width. At width 250 with 4 columns, each cell is (250 − 12)
        // / 4 = 59 wide.
        const int cellWidth = std::max(1, (width() - gap * (columns - 1)) / columns);
        const int cellHeight = WordCell::cellHeight();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int row = static_cast<int>(i) / columns;
            const int column = static_cast<int>(i) % columns;
            cells[i]->setGeometry(column * (cellWidth + gap), row * (cellHeight + gap), cellWidth, cellHeight);
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }
};

KaraokeCalibrator::KaraokeCalibrator(editor::EditorViewModel& editor, const models::Caption& cue, QWidget* parent)
    : QWidget(parent), editor_(editor), cue_(cue), grid_(new WordGrid(this)) {
    using namespace Tokens;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, Space::hairline, 0, 0);
    column->setSpacing(Space::xs);
    column->addWidget(grid_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(Space::xs);
    even_ = kit::smallButton(QStringLiteral("Even"), this);
    even_->setToolTip(QStringLiteral("Spread this cue's words evenly across its span"));
    earlier_ = kit::smallButton(QStringLiteral("\u221250 ms"), this);
    later_ = kit::smallButton(QStringLiteral("+50 ms"), this);
    reset_ = kit::smallButton(QStringLiteral("Reset"), this);
    reset_->setToolTip(QStringLiteral("Back to the timings Whisper produced"));
    for (QPushButton* b : {even_, earlier_, later_, reset_}) buttons->addWidget(b);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(even_, &QPushButton::clicked, this, [this] { editor_.evenOutWords(cue_.id); });
    // calibrator::nudge moves every word of this cue earlier, and the button below moves them
    // later.
    connect(earlier_, &QPushButton::clicked, this, [this] { editor_.nudgeWords(cue_.id, -calibrator::nudge); });
    connect(later_, &QPushButton::clicked, this, [this] { editor_.nudgeWords(cue_.id, calibrator::nudge); });
    connect(reset_, &QPushButton::clicked, this, [this] { editor_.restoreWordTimings(cue_.id); });

    auto* note = kit::makeLabel(
        QStringLiteral("Park the playhead where a word should light up, then click it. Times are relative to the cue start."),
        Type::caption2, Text::tertiary(), this);
    note->setWordWrap(true);
    column->addWidget(note);

    // Each clock change re-checks only which word is active. The cells are not rebuilt.
    clock_ = editor_.clock.time.subscribe([this](double) { refreshActive(); });
    rebuildCells();
}

KaraokeCalibrator::~KaraokeCalibrator() = default;

int KaraokeCalibrator::wordCount() const { return static_cast<int>(grid_->cells.size()); }

QAbstractButton* KaraokeCalibrator::wordCell(int index) const { return grid_->cells.at(static_cast<std::size_t>(index)); }

QString KaraokeCalibrator::offsetShown(int index) const { return grid_->cells.at(static_cast<std::size_t>(index))->offset(); }

double KaraokeCalibrator::captionTime() const {
    return calibrator::captionTime(editor_.clock.time.get(), editor_.style.get().syncOffset);
}

void KaraokeCalibrator::setCue(const models::Caption& cue) {
    // The cells need rebuilding only when the cue or the karaoke lead has changed. Otherwise only
    // the Reset button's visibility and the active word are refreshed.
    if (cue == cue_ && lead_ == editor_.style.get().karaokeLead) {
        // The transcript or the sync offset may have changed.
        reset_->setVisible(editor_.canRestoreWordTimings(cue_));
        refreshActive();
        return;
    }
    cue_ = cue;
    rebuildCells();
}

void KaraokeCalibrator::rebuildCells() {
    auto& cells = grid_->cells;
    const std::size_t count = cue_.words.size();
    // Surplus cells are deleted from the end and missing ones appended, so the cells already there
    // are kept when the word count changes.
    while (cells.size() > count) {
        delete cells.back();
        cells.pop_back();
    }
    while (cells.size() < count) {
        auto* cell = new WordCell(grid_);
        const std::size_t index = cells.size();
        // The lambda captures the position, not the word. The current cue_ is read at click time,
        // and the bounds check guards a cell that outlives a shorter cue.
        connect(cell, &QAbstractButton::clicked, this, [this, index] {
            if (index < cue_.words.size()) editor_.setWordStart(cue_.id, cue_.words[index].id, captionTime());
        });
        cell->setVisible(true);
        cells.push_back(cell);
    }
    // The lead is stored so that setCue can tell when a style change makes starts_ out of date.
    lead_ = editor_.style.get().karaokeLead;
    starts_ = models::CaptionTiming::highlightStarts(cue_, lead_);
    for (std::size_t i = 0; i < count; ++i) cells[i]->setToolTip(calibrator::wordToolTip(cue_.words[i].text));
    reset_->setVisible(editor_.canRestoreWordTimings(cue_));
    // Moved off any index refreshActive compares against, so that refreshActive presents every
    // cell with its new word and offset.
    active_ = -2;  // every cell is drawn afresh
    refreshActive();
    grid_->place();
}

void KaraokeCalibrator::refreshActive() {
    // When the active index has not moved, nothing is redrawn. When it has, every cell is
    // presented again with its offset, the highlight start minus the cue's start.
    const int now = calibrator::activeIndex(starts_, captionTime());
    if (now == active_) return;
    active_ = now;
    auto& cells = grid_->cells;
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i]->present(QString::fromStdString(cue_.words[i].text), calibrator::offsetText(starts_[i] - cue_.start),
                       static_cast<int>(i) == active_);
}

}  // namespace brim::views::captionpanel
