/*
 * A focusable, clickable list row that paints its own rounded background. It lays out an optional
 * symbol, an elided title over an optional subtitle, and a trailing box of icon buttons.
 * `refreshActions` recomputes the box's visibility from three states: pinned, hovered, and
 * keyboard focus on the row or any action. It runs whenever one of them changes, and focus on an
 * action is seen through this row's event filter on each button. A left press and release inside
 * the row, or an unmodified Return, Enter or Space, calls `onActivated` if it is set.
 */
#include "views/kit/ListRow.h"

#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace brim::views::kit {

// `actionsRow_` is built on `actionsBox_`, so `actionsBox_` must stay declared before it in the
// class: members are initialised in declaration order.
ListRow::ListRow(QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)),
      title_(makeElidedLabel({}, Tokens::Type::body, Tokens::Text::primary(), this)),
      subtitle_(makeElidedLabel({}, Tokens::Type::caption, Tokens::Text::secondary(), this)), actionsBox_(new QWidget(this)),
      actionsRow_(new QHBoxLayout(actionsBox_)) {
    using namespace Tokens;
    // StrongFocus makes the row a Tab stop, and a click gives it focus, so the keys in
    // `keyPressEvent` reach it.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setProperty("focusRingRadius", Radius::row);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::m, Space::m, Space::m, Space::m);
    row->setSpacing(Space::l);
    // The fixed width keeps titles at the same x in rows that show a symbol, whatever the glyph's
    // width. Rows without one hide the column.
    icon_->setFixedWidth(28);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->hide();
    row->addWidget(icon_);
    auto* text = new QVBoxLayout;
    text->setSpacing(Space::hairline);
    // This replaces the body font `makeElidedLabel` gave: one pixel larger, DemiBold.
    title_->setFont(Tokens::font(Type::body + 1, QFont::DemiBold));
    text->addWidget(title_);
    text->addWidget(subtitle_);
    subtitle_->hide();
    // Stretch 1 gives the text column all spare width, so the labels elide rather than squeezing
    // the actions.
    row->addLayout(text, 1);
    row->addSpacing(Space::s);
    actionsRow_->setContentsMargins(0, 0, 0, 0);
    actionsRow_->setSpacing(Space::hairline);
    row->addWidget(actionsBox_);
    // The box keeps its place when the actions hide, so the title never
    // reflows under the pointer.
    QSizePolicy keep = actionsBox_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    actionsBox_->setSizePolicy(keep);
    actionsBox_->hide();
}

void ListRow::setSymbol(const QString& symbol, const QColor& color) {
    symbol_ = symbol;
    symbolColor_ = color;
    icon_->setVisible(!symbol.isEmpty());
    // The pixmap is rendered at the current device pixel ratio. An empty symbol only hides the
    // label and leaves its old pixmap in place.
    if (!symbol.isEmpty()) icon_->setPixmap(Icons::pixmap(symbol, 17, color, devicePixelRatioF()));
}

void ListRow::setTitle(const QString& title) {
    title_->setText(title);
    // The accessible name follows the title, so assistive tools announce the row by it.
    setAccessibleName(title);
}

void ListRow::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

QString ListRow::title() const { return title_->text(); }
QString ListRow::subtitle() const { return subtitle_->text(); }

// Each button is watched by this row's `eventFilter`, so focus moving on or off it refreshes the
// box. TabFocus lets the keyboard reach it without a click taking focus from the row. An empty
// `action` is tolerated, and `refreshActions` runs at once so a button added while hovered shows
// right away.
QToolButton* ListRow::addHoverAction(const QString& symbol, const QString& toolTip, std::function<void()> action) {
    auto* button = new QToolButton(actionsBox_);
    button->setIcon(Icons::icon(symbol, Tokens::Text::secondary(), 15));
    button->setIconSize(QSize(15, 15));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFixedSize(24, 24);
    button->setFocusPolicy(Qt::TabFocus);
    Style::setButtonKind(button, ButtonKind::icon);
    button->installEventFilter(this);
    QObject::connect(button, &QToolButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    actionsRow_->addWidget(button);
    actions_.push_back(button);
    refreshActions();
    return button;
}

// `isHidden` reports the row's own setting for the box, even while the row itself is not on
// screen.
bool ListRow::actionsShown() const { return !actionsBox_->isHidden(); }

void ListRow::setActionsPinned(bool pinned) {
    pinned_ = pinned;
    refreshActions();
}

void ListRow::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void ListRow::setHovering(bool hovering) {
    // Repeated enter or leave reports cause no refresh or repaint.
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    refreshActions();
    update();
}

void ListRow::refreshActions() {
    bool keyboardInside = hasFocus();
    for (auto* b : actions_) keyboardInside = keyboardInside || b->hasFocus();
    // The box is shown only when at least one action exists and one of the three states holds.
    actionsBox_->setVisible(!actions_.empty() && (pinned_ || hovering_ || keyboardInside));
}

void ListRow::paintEvent(QPaintEvent*) {
    using namespace Tokens;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres a 1 px stroke on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = hovering_ ? Fill::hover() : Fill::quiet();
    QPen border = Qt::NoPen;
    // Selection overrides hover: a 20% accent fill and a 1.5 px accent border, inset another half
    // pixel so the thicker stroke stays inside the widget. The faint hover border appears only
    // while the actions are not pinned.
    if (selected_) {
        fill = withAlpha(Theme::accent(), 0.20);
        border = QPen(Theme::accent(), 1.5);
    } else if (hovering_ && !pinned_) {
        border = QPen(withAlpha(Theme::accent(), 0.25), 1);
    }
    p.setPen(border);
    p.setBrush(fill);
    p.drawRoundedRect(selected_ ? r.adjusted(0.5, 0.5, -0.5, -0.5) : r, Radius::row, Radius::row);
}

void ListRow::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void ListRow::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void ListRow::mousePressEvent(QMouseEvent* event) {
    // Remembering a left press makes a click need both press and release on the row. A release
    // outside the rect cancels it.
    pressed_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void ListRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && onActivated) onActivated();
    QWidget::mouseReleaseEvent(event);
}

void ListRow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        if (onActivated) onActivated();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ListRow::eventFilter(QObject* watched, QEvent* event) {
    // Only the action buttons install this filter, and it never consumes an event.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) refreshActions();
    return QWidget::eventFilter(watched, event);
}

void ListRow::focusInEvent(QFocusEvent* event) {
    // Focus on the row itself counts as keyboard-inside too.
    refreshActions();
    QWidget::focusInEvent(event);
}

void ListRow::focusOutEvent(QFocusEvent* event) {
    refreshActions();
    QWidget::focusOutEvent(event);
}

}  // namespace brim::views::kit
