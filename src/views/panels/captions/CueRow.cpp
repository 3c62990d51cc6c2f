/*
 * Builds one cue row whose edits all go to the editor and are then read back from it. liveCue
 * looks the cue up by id in the editor's current captions, so the field and steppers compare
 * against and show what the editor holds, not the row's copy. The panel pushes fresh copies
 * through setCue. The karaoke calibrator is created only when it is opened and is deleted when it
 * is closed.
 */
#include "views/panels/captions/CueRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/kit/Stepper.h"
#include "views/menus/KeyRouting.h"
#include "views/panels/captions/CaptionPanelLogic.h"
#include "views/panels/captions/KaraokeCalibrator.h"
#include "views/widgets/Timecode.h"

namespace brim::views::captionpanel {

namespace {

// Shared setup for the jump and delete buttons: a 22×22 icon-only button that takes the focus by
// Tab only, so clicking it leaves the field's focus where it was.
QToolButton* cueIconButton(const QString& symbol, const QString& toolTip, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(symbol, Tokens::Text::secondary(), 14));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(toolTip);
    button->setAccessibleName(name);
    button->setFixedSize(22, 22);
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    Style::setButtonKind(button, ButtonKind::icon);
    return button;
}

// Stepper labels show seconds with two decimals; 1.5 reads as "1.50".
QString cueSecondsText(double seconds) { return QString::number(seconds, 'f', 2); }

// Returns a copy of the editor's cue with this id, or nullopt once the cue is gone. Callers then
// skip their call or fall back to the row's copy.
std::optional<models::Caption> liveCue(const editor::EditorViewModel& editor, const models::Uuid& id) {
    for (const auto& cue : editor.captions.get())
        if (cue.id == id) return cue;
    return std::nullopt;
}

}  // namespace

// The base handler runs first, then the row is told. The row's callback is cleared in ~CueRow so a
// focus loss during destruction reaches no row.
void CueField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (onFocusChanged) onFocusChanged(true);
}

void CueField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (onFocusChanged) onFocusChanged(false);
}

CueRow::CueRow(editor::EditorViewModel& editor, const models::Caption& cue, QWidget* parent)
    : QWidget(parent), editor_(editor), cue_(cue) {
    using namespace Tokens;
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::s, Space::s, Space::s, Space::s);
    column->setSpacing(Space::xxs);

    // Start time, the save hint while typing, jump and delete.
    auto* top = new QHBoxLayout;
    top->setSpacing(Space::xxs);
    // Left empty here; refresh(), called at the end of the constructor, writes the start timecode.
    time_ = kit::makeLabel({}, Type::caption2, Text::secondary(), this);
    time_->setFont(Tokens::monospacedDigitFont(Type::caption2));
    top->addWidget(time_);
    top->addStretch(1);
    saveHint_ = kit::makeLabel(QStringLiteral("\u21A9 to save"), Type::caption2, Text::tertiary(), this);
    saveHint_->hide();
    top->addWidget(saveHint_);
    jump_ = cueIconButton(QStringLiteral("smallcircle.filled.circle"), QStringLiteral("Jump playhead here"),
                       QStringLiteral("Jump playhead here"), this);
    trash_ = cueIconButton(QStringLiteral("trash"), QString(), QStringLiteral("Delete cue"), this);
    top->addWidget(jump_);
    top->addWidget(trash_);
    column->addLayout(top);
    // A non-additive selection of this cue through the editor.
    connect(jump_, &QToolButton::clicked, this, [this] { editor_.selectCaption(cue_.id, false); });
    connect(trash_, &QToolButton::clicked, this, [this] { editor_.deleteCaption(cue_.id); });

    field_ = new CueField(this);
    field_->setPlaceholderText(QStringLiteral("caption"));
    field_->setAccessibleName(QStringLiteral("Cue text"));
    field_->setText(QString::fromStdString(cue_.text()));
    field_->setCursorPosition(0);
    column->addWidget(field_);
    // Losing the focus both hides the "to save" hint and commits, so clicking elsewhere saves the
    // typed text just as Return does.
    field_->onFocusChanged = [this](bool focused) {
        saveHint_->setVisible(focused);
        if (!focused) commit();
    };
    // clearFocus causes a second commit through the focus-out callback. That commit finds the
    // field already equal to the editor's text and sends nothing.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        commit();
        field_->clearFocus();
    });

    // Start and End steppers, then the calibrator's disclosure.
    auto* timing = new QHBoxLayout;
    timing->setSpacing(Space::xxs);
    const auto stepper = [this](const QString& name) {
        // Built with a wide 0 to 1e7 range. showTiming, called through refresh(), narrows it to
        // the cue's own bounds.
        auto* s = new kit::Stepper(0, 1e7, timingStep, this);
        s->setAccessibleName(name);
        s->setLabelText(cueSecondsText);
        return s;
    };
    timing->addWidget(kit::makeLabel(QStringLiteral("Start"), Type::caption2, Text::secondary(), this));
    start_ = stepper(QStringLiteral("Start"));
    timing->addWidget(start_);
    timing->addSpacing(Space::hairline);
    timing->addWidget(kit::makeLabel(QStringLiteral("End"), Type::caption2, Text::secondary(), this));
    end_ = stepper(QStringLiteral("End"));
    timing->addWidget(end_);
    timing->addStretch(1);
    karaoke_ = new QToolButton(this);
    karaoke_->setText(QStringLiteral("Karaoke"));
    karaoke_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    karaoke_->setFont(Tokens::font(Type::caption2, QFont::Medium));
    karaoke_->setIconSize(QSize(10, 10));
    karaoke_->setToolTip(QStringLiteral("Re-time which word is highlighted, without generating captions again"));
    karaoke_->setFixedHeight(Size::smallControl);
    karaoke_->setFocusPolicy(Qt::TabFocus);
    karaoke_->setCursor(Qt::PointingHandCursor);
    Style::setButtonKind(karaoke_, ButtonKind::icon);
    timing->addWidget(karaoke_);
    column->addLayout(timing);
    // A step the bounds cancel moves nothing and makes no call. The
    // steppers then show what the editor holds (a locked style refuses).
    start_->onChanged = [this](double v) {
        const auto now = liveCue(editor_, cue_.id);
        if (now && v != now->start) editor_.setCaptionStart(cue_.id, v);
        showTiming(liveCue(editor_, cue_.id).value_or(cue_));
    };
    end_->onChanged = [this](double v) {
        const auto now = liveCue(editor_, cue_.id);
        if (now && v != now->end) editor_.setCaptionEnd(cue_.id, v);
        showTiming(liveCue(editor_, cue_.id).value_or(cue_));
    };
    connect(karaoke_, &QToolButton::clicked, this, [this] {
        setKaraokeOpen(!karaokeOpen_);
        if (onKaraokeToggled) onKaraokeToggled(karaokeOpen_);
    });
    refresh();
}

// Clearing the callback keeps the focus-out that destruction can raise from committing the field's
// text.
CueRow::~CueRow() {
    // Going away (the cue deleted, the panel closed) commits nothing.
    field_->onFocusChanged = nullptr;
}

// The selection repaints only when it flips. A cue equal to the held one skips refresh() but still
// passes the cue to the calibrator.
void CueRow::setCue(const models::Caption& cue, bool selected) {
    const bool same = cue == cue_;
    cue_ = cue;
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
    // While the field has the focus the typed text is left alone; otherwise
    // it shows the cue's text (an unfocused field holds nothing uncommitted).
    const QString text = QString::fromStdString(cue_.text());
    // A focused field keeps what the user is typing. An unfocused one is overwritten, and the
    // cursor goes back to the start so the text's beginning shows.
    if (!field_->hasFocus() && field_->text() != text) {
        field_->setText(text);
        field_->setCursorPosition(0);
    }
    if (same) {
        // The style (lead, sync) or the transcript may have changed.
        if (calibrator_) calibrator_->setCue(cue_);
        return;
    }
    refresh();
}

void CueRow::refresh() {
    time_->setText(timecode(cue_.start));
    showTiming(cue_);
    refreshKaraoke();
}

// The ranges are set before the values so that each value is placed within the cue's current
// bounds.
void CueRow::showTiming(const models::Caption& cue) {
    const StepBounds s = startBounds(cue);
    start_->setRange(s.lower, s.upper);
    start_->setValue(cue.start);
    const StepBounds e = endBounds(cue);
    end_->setRange(e.lower, e.upper);
    end_->setValue(cue.end);
}

void CueRow::setKaraokeOpen(bool open) {
    if (open == karaokeOpen_) return;
    karaokeOpen_ = open;
    refreshKaraoke();
}

// The button appears only when hasKaraoke allows it. The calibrator is created on first open and
// appended below the row, updated while it stays open, and deleted once it is closed or the cue
// loses its words.
void CueRow::refreshKaraoke() {
    const bool possible = hasKaraoke(cue_);
    karaoke_->setVisible(possible);
    karaoke_->setIcon(Icons::icon(karaokeOpen_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                  Tokens::Text::secondary(), 10));
    const bool shown = possible && karaokeOpen_;
    if (shown && !calibrator_) {
        calibrator_ = new KaraokeCalibrator(editor_, cue_, this);
        layout()->addWidget(calibrator_);
    } else if (shown) {
        calibrator_->setCue(cue_);
    } else if (calibrator_) {
        // keepFocusIn is given the row and the calibrator while the calibrator still exists,
        // before it is deleted.
        keepFocusIn(this, calibrator_);
        delete calibrator_;
        calibrator_ = nullptr;
    }
}

void CueRow::commit() {
    // Compared with the editor's cue, not this copy: Return commits and the
    // focus loss it causes then finds nothing left to commit.
    const auto now = liveCue(editor_, cue_.id);
    if (!now) return;
    const QString typed = field_->text();
    // The typed text goes to the editor only when it differs from the live cue's text, so an
    // untouched field keeps the words' timings.
    if (commitsText(*now, typed)) editor_.editCaptionText(cue_.id, typed.toStdString());
    // The field shows what the cue holds now (its words re-spaced, or the
    // old text when the edit was refused), so the focus loss that follows
    // Return finds nothing to commit.
    if (const auto after = liveCue(editor_, cue_.id)) {
        const QString shown = QString::fromStdString(after->text());
        if (field_->text() != shown) field_->setText(shown);
    }
}

void CueRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(selected_ ? Tokens::Accent::soft() : Tokens::white(0.04));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

void CueRow::mousePressEvent(QMouseEvent* event) {
    // Right and middle clicks go to QWidget. A left click with Ctrl, Shift or Meta adds this cue
    // to the selection; a plain left click selects it alone.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const bool additive =
        event->modifiers().testAnyFlags(Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
    editor_.selectCaption(cue_.id, additive);
    event->accept();
}

}  // namespace brim::views::captionpanel
