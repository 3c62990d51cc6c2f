/*
 * Builds the clip row headers and their volume pop-up. A RowHeader keeps its own copy of the
 * Track, given at construction and replaced by `setRow`, and `refresh` redraws the name, button
 * faces and outline from that copy. Its buttons call editor operations by row id, while deletion
 * and dragging go out through callbacks. Pressing in the name line and moving past the dead zone
 * sends `onReorderDrag` the vertical offset from the press; the release sends `onReorderEnd` only
 * if a drag happened. VolumeFader is a pop-up made on first use per header; it looks its track up
 * by id on every call and groups undo steps per mouse press.
 */
#include "views/timeline/RowHeaders.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "editor/EditorViewModel.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/timeline/TimelinePanelLogic.h"

namespace brim::views::timeline {

namespace {

constexpr int rowButtonSymbol = 12;
// The single step of 10 is 1% of the travel and the page step of 100 is 10%.
constexpr int faderSteps = 1000;  // the slider's integer positions over 0 … 1
// Measured as the straight-line distance in points from the press, so a diagonal wiggle counts as
// well.
constexpr double dragDeadZone = 3;

QToolButton* rowButton(const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setIconSize(QSize(rowButtonSymbol, rowButtonSymbol));
    button->setFixedSize(18, 18);
    button->setFocusPolicy(Qt::TabFocus);
    Style::setButtonKind(button, ButtonKind::icon);
    return button;
}

void setRowSymbol(QToolButton* button, const QString& symbol, const QColor& color) {
    button->setIcon(Icons::icon(symbol, color, rowButtonSymbol));
}

QLabel* rowSymbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

}  // namespace

// ---- VolumeFader

VolumeFader::VolumeFader(editor::EditorViewModel& editor, const models::Uuid& rowID, QWidget* parent)
    : QFrame(parent, Qt::Popup), editor_(editor), rowID_(rowID) {
    // Qt::Popup makes the frame a top-level pop-up that Qt closes on a click outside it; the
    // styled background and the palette give it the raised surface colour.
    setAttribute(Qt::WA_StyledBackground, true);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::surfaceRaised());
    setPalette(palette);
    setFixedWidth(214);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Tokens::Space::l, Tokens::Space::l, Tokens::Space::l, Tokens::Space::l);
    column->setSpacing(9);

    auto* top = new QHBoxLayout;
    auto* title = kit::makeLabel(QStringLiteral("Row volume"), Tokens::Type::caption, Tokens::Text::primary(), this);
    title->setFont(Tokens::font(Tokens::Type::caption, QFont::DemiBold));
    top->addWidget(title);
    top->addStretch(1);
    level_ = kit::makeLabel(QString(), Tokens::Type::caption2, Tokens::Text::secondary(), this);
    level_->setFont(Tokens::monospacedDigitFont(Tokens::Type::caption2));
    top->addWidget(level_);
    column->addLayout(top);

    auto* line = new QHBoxLayout;
    line->setSpacing(Tokens::Space::s);
    line->addWidget(rowSymbolLabel(QStringLiteral("speaker.fill"), Tokens::Text::secondary(), Tokens::Type::caption2, this));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, faderSteps);
    slider_->setSingleStep(faderSteps / 100);
    slider_->setPageStep(faderSteps / 10);
    slider_->setFixedWidth(150);
    slider_->setAccessibleName(QStringLiteral("Row volume"));
    // Lets `eventFilter` see mouse presses before the slider does; the undo grouping in
    // `userMoved` depends on this.
    slider_->installEventFilter(this);
    line->addWidget(slider_);
    line->addWidget(
        rowSymbolLabel(QStringLiteral("speaker.wave.3.fill"), Tokens::Text::secondary(), Tokens::Type::caption2, this));
    column->addLayout(line);

    reset_ = new QPushButton(QStringLiteral("Reset to 0 dB"), this);
    reset_->setFont(Tokens::font(Tokens::Type::caption2));
    reset_->setAutoDefault(false);
    Style::setButtonKind(reset_, ButtonKind::icon);
    reset_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(reset_, 0, Qt::AlignLeft);

    // valueChanged also fires for keys, the wheel and `setValue`; `updating_` keeps refresh's own
    // `setValue` from being taken as a user move.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { userMoved(value); });
    // Reset records its own undo step and sets exactly 1, so `refresh` then disables the button.
    connect(reset_, &QPushButton::clicked, this, [this] {
        editor_.pushUndo("track-volume");
        editor_.setTrackVolume(rowID_, 1);
        refresh();
    });
    refresh();
}

// Looked up by id on every call; once the track is gone it returns null, moves are ignored, and
// the read-out falls back to 1 with Reset disabled.
const models::Track* VolumeFader::row() const {
    for (const auto& t : editor_.tracks.get())
        if (t.id == rowID_) return &t;
    return nullptr;
}

bool VolumeFader::eventFilter(QObject* watched, QEvent* event) {
    // Seen before the slider handles the press, so a press that moves the
    // handle at once (a click on the groove) already counts as a press.
    if (watched == slider_) {
        if (event->type() == QEvent::MouseButtonPress) {
            pressed_ = true;
            pushedThisPress_ = false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            pressed_ = false;
        }
    }
    // The base result is returned, so the event still reaches the slider.
    return QFrame::eventFilter(watched, event);
}

// Trace: a press sets `pressed_` and clears `pushedThisPress_`, so the first change pushes an undo
// step and sets the flag, and later changes in the same press push none. Keys or the wheel leave
// `pressed_` false, so each of their changes pushes one step.
void VolumeFader::userMoved(int value) {
    if (updating_ || !row()) return;
    if (!pressed_ || !pushedThisPress_) editor_.pushUndo("track-volume");
    if (pressed_) pushedThisPress_ = true;
    // The position is scaled to 0 … 1 (500 becomes 0.5) before the editor's curve turns it into a
    // volume.
    editor_.setTrackVolume(rowID_, editor::EditorViewModel::trackVolumeFromFader(double(value) / faderSteps));
    refresh();
}

void VolumeFader::refresh() {
    const auto* track = row();
    const float volume = track ? track->volume : 1.0f;
    level_->setText(volumeLevelText(volume));
    // The comparison is exact, so any volume other than precisely 1.0f enables Reset.
    reset_->setEnabled(track && volume != 1.0f);
    // While the user holds the handle, the slider keeps its own position.
    if (!slider_->isSliderDown()) {
        // Set around `setValue` so the valueChanged it emits returns early in `userMoved` without
        // recording undo.
        updating_ = true;
        slider_->setValue(static_cast<int>(std::lround(faderPosition(volume) * faderSteps)));
        updating_ = false;
    }
}

void VolumeFader::popUp(QWidget* anchor) {
    // Refreshed before `adjustSize` so the size fits the current read-out.
    refresh();
    adjustSize();
    // Centred under the anchor, 4 points below it, in global coordinates.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // If the bottom would pass the screen's available area, the pop-up flips above the anchor
        // with the same 4-point gap.
        if (at.y() + height() > room.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 4);
        // The inner max keeps the clamp's upper bound at least its lower bound when the pop-up is
        // wider than the screen; on a 0 … 1919 wide area a 214-wide pop-up gets x in 0 … 1705.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    }
    move(at);
    show();
    // Focus goes to the slider so the arrow keys adjust the volume at once.
    slider_->setFocus(Qt::PopupFocusReason);
}

// ---- RowHeader

RowHeader::RowHeader(editor::EditorViewModel& editor, const models::Track& row, QWidget* parent)
    : QWidget(parent), editor_(editor), row_(row) {
    // Audio rows get no visibility button, and their button spacing widens from 7 to 11 to fill
    // the gap.
    const bool audio = row.kind == models::TrackKind::audio;
    setMouseTracking(true);  // the hand over the handle
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(7, 5, 7, 5);
    column->setSpacing(2);

    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(5);
    kindIcon_ = rowSymbolLabel(audio ? QStringLiteral("waveform") : QStringLiteral("film"), Tokens::Text::secondary(),
                            Tokens::Type::caption, this);
    nameLine->addWidget(kindIcon_);
    name_ = kit::makeElidedLabel(QString(), Tokens::Type::caption2, Tokens::Text::primary(), this);
    nameLine->addWidget(name_, 1);
    grip_ = rowSymbolLabel(QStringLiteral("line.3.horizontal"), Tokens::Text::tertiary(), 9, this);
    nameLine->addWidget(grip_);
    column->addLayout(nameLine);
    // The name line is the handle: the events go to the header.
    for (QWidget* w : {static_cast<QWidget*>(kindIcon_), static_cast<QWidget*>(name_), static_cast<QWidget*>(grip_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 2, 0);
    controls->setSpacing(audio ? 11 : 7);
    controls->addStretch(1);
    mute_ = rowButton(QStringLiteral("Mute row"), this);
    volume_ = rowButton(QStringLiteral("Row volume"), this);
    if (!audio) visible_ = rowButton(QStringLiteral("Video visibility (affects export)"), this);
    lock_ = rowButton(QStringLiteral("Lock row (prevents moving / trimming clips)"), this);
    delete_ = rowButton(QStringLiteral("Delete this row"), this);
    // Order is mute, volume, optional visibility, lock, delete: 4 buttons for audio rows, 5 for
    // video rows.
    buttons_ = {mute_, volume_};
    if (visible_) buttons_.push_back(visible_);
    buttons_.push_back(lock_);
    buttons_.push_back(delete_);
    for (auto* b : buttons_) controls->addWidget(b);
    column->addLayout(controls);
    column->addStretch(1);

    connect(mute_, &QToolButton::clicked, this, [this] { editor_.toggleTrackMute(row_.id); });
    // A row volume away from 0 dB shows the button's chosen face (a cream
    // wash), as a cream tint beside sand icons would hardly read.
    volume_->setCheckable(true);
    connect(volume_, &QToolButton::clicked, this, [this] {
        volume_->setChecked(row_.volume != 1.0f);  // the click toggles the face; the volume decides it
        // `fader()` builds the pop-up on first use with this header as parent, so it is deleted
        // with the header; each click shows or hides it.
        if (fader()->isVisible())
            fader_->hide();
        else
            fader_->popUp(volume_);
    });
    // Toggles go to the editor by id; the face changes only when a new row arrives through
    // `setRow`.
    if (visible_) connect(visible_, &QToolButton::clicked, this, [this] { editor_.toggleTrackVisible(row_.id); });
    connect(lock_, &QToolButton::clicked, this, [this] { editor_.toggleTrackLock(row_.id); });
    // Delete only reports the request; the owner decides whether to confirm or delete.
    connect(delete_, &QToolButton::clicked, this, [this] {
        if (onDeleteRequest) onDeleteRequest(row_.id);
    });
    refresh();
}

VolumeFader* RowHeader::fader() {
    if (!fader_) fader_ = new VolumeFader(editor_, row_.id, this);
    return fader_;
}

// The kind icon and the presence of the visibility button are fixed at construction, so only name,
// flags and volume follow a new row.
void RowHeader::setRow(const models::Track& row) {
    row_ = row;
    refresh();
}

void RowHeader::setLifted(bool lifted) {
    // The early return avoids replacing the shadow on repeated calls; `setGraphicsEffect` deletes
    // any previously installed effect, including when passed null.
    if (lifted_ == lifted) return;
    lifted_ = lifted;
    if (lifted) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 115));
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 3);
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

void RowHeader::refresh() {
    const QColor secondary = Tokens::Text::secondary();
    name_->setText(QString::fromStdString(row_.name));
    setAccessibleName(QString::fromStdString(row_.name));
    setToolTip(QString());
    setRowSymbol(mute_, row_.isMuted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"),
              row_.isMuted ? Tokens::Named::red() : secondary);
    // A volume other than exactly 1.0f turns the dial to the accent colour and checks the button.
    setRowSymbol(volume_, QStringLiteral("dial.medium"), row_.volume != 1.0f ? Theme::accent() : secondary);
    volume_->setChecked(row_.volume != 1.0f);
    if (visible_)
        setRowSymbol(visible_, row_.isVisible ? QStringLiteral("eye.fill") : QStringLiteral("eye.slash.fill"),
                  row_.isVisible ? secondary : Tokens::Named::red());
    setRowSymbol(lock_, row_.locked ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"),
              row_.locked ? Tokens::Named::orange() : secondary);
    setRowSymbol(delete_, QStringLiteral("trash"), secondary);
    // An open fader is refreshed too, so its read-out and Reset follow changes made elsewhere,
    // such as undo.
    if (fader_ && fader_->isVisible()) fader_->refresh();
    update();
}

QRect RowHeader::handleRect() const {
    // The whole name line, its empty stretch included.
    const int bottom = std::max(name_->geometry().bottom(), grip_->geometry().bottom()) + 1;
    // The floor of 5 + caption keeps the handle at least the top margin plus one caption line
    // tall, even if the labels report less.
    return QRect(0, 0, width(), std::max(bottom, 5 + Tokens::Type::caption) + 1);
}

void RowHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset puts the 1-point outline on pixel centres so it is not clipped at the
    // edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 5, 5);
    if (lifted_) {
        // Drawn over its neighbours: an opaque face at the lifted opacity.
        p.setOpacity(0.9);
        p.fillPath(shape, Theme::surfaceRaised());
        p.setOpacity(1);
    }
    p.fillPath(shape, Tokens::white(0.04));
    QColor outline;
    // Lifted wins over locked: the accent outline replaces the orange one during a drag, and an
    // unlocked, resting header gets no outline.
    if (lifted_)
        outline = Theme::accent();
    else if (row_.locked)
        outline = Tokens::withAlpha(Tokens::Named::orange(), 0.6);
    if (outline.isValid()) {
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

void RowHeader::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the name line starts tracking; any other press goes to the base
    // handler.
    if (event->button() == Qt::LeftButton && handleRect().contains(event->position().toPoint())) {
        press_ = event->globalPosition();
        dragging_ = false;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RowHeader::mouseMoveEvent(QMouseEvent* event) {
    if (!press_) {
        // Over the handle the pointer says it can be dragged.
        setCursor(handleRect().contains(event->position().toPoint()) ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return QWidget::mouseMoveEvent(event);
    }
    const QPointF moved = event->globalPosition() - *press_;
    // Until the pointer leaves the dead zone nothing is reported; once dragging starts, coming
    // back inside it keeps reporting.
    if (!dragging_ && std::hypot(moved.x(), moved.y()) < dragDeadZone) return;
    if (!dragging_) setCursor(Qt::ClosedHandCursor);
    dragging_ = true;
    // Qt may delete this header from inside the callback's refresh; the
    // callback is the last thing done here.
    if (onReorderDrag) onReorderDrag(moved.y());
}

void RowHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_) return QWidget::mouseReleaseEvent(event);
    // A click on the handle without moving clears the press and sends nothing.
    const bool wasDragging = dragging_;
    press_.reset();
    dragging_ = false;
    // The pointer is still over the handle after release, so the open hand returns.
    setCursor(Qt::OpenHandCursor);
    if (wasDragging && onReorderEnd) onReorderEnd();
}

QMenu* RowHeader::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The actions capture the id, the editor and a copy of the delete callback rather than `this`,
    // so they still work if the header is gone when one is chosen.
    const models::Uuid id = row_.id;
    editor::EditorViewModel& editor = editor_;
    auto* up = menu->addAction(QStringLiteral("Move Row Up"), menu, [&editor, id] { editor.moveTrackBy(id, -1); });
    // Enabled from `canMoveTrack` when the menu is built; a new menu is built for each request.
    up->setEnabled(editor_.canMoveTrack(id, -1));
    auto* down = menu->addAction(QStringLiteral("Move Row Down"), menu, [&editor, id] { editor.moveTrackBy(id, 1); });
    down->setEnabled(editor_.canMoveTrack(id, 1));
    menu->addSeparator();
    auto request = onDeleteRequest;
    menu->addAction(QStringLiteral("Delete Row"), menu, [request, id] {
        if (request) request(id);
    });
    return menu;
}

void RowHeader::contextMenuEvent(QContextMenuEvent* event) {
    // With no parent, WA_DeleteOnClose frees the menu when it closes; `popup` returns at once
    // without blocking.
    auto* menu = makeContextMenu(nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace brim::views::timeline
