/*
 * Builds and paints the home screen's two hand-drawn widgets: the wide action button of the brand
 * column and one project's row with its four icon actions and inline name field. Both paint their
 * own rounded box and track hovering themselves through enter and leave events. A row keeps a copy
 * of its project summary and a set of callbacks, and every user action goes out through those
 * callbacks: open by click or key, rename commit or cancel, duplicate and remove. The row itself
 * only swaps between its label and the name field when setRenaming is called, and updateLook
 * recomputes what shows from hover, rename and keyboard focus.
 */
#include "views/home/HomeWidgets.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/home/HomeText.h"
#include "views/kit/KitText.h"
#include "views/widgets/InlineNameField.h"

namespace brim::views {

namespace {

// The stored date counts seconds, possibly fractional; it becomes milliseconds and the cast drops
// anything below one millisecond, so 12.3456 s gives 12345 ms.
QDateTime toDateTime(const models::Date& date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0));
}

// Takes the colour by value, so only the returned copy gets the new alpha.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

}  // namespace

// ---- HomeActionButton

HomeActionButton::HomeActionButton(const QString& title, const QString& symbol, bool prominent,
                                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), prominent_(prominent) {
    setText(title);
    setObjectName(title);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The action is moved into the slot lambda, which owns it for the button's lifetime; it must
    // hold a callable, since the lambda calls it unchecked.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// paintEvent reads hovering_ to choose fill and border, so each change schedules a repaint.
void HomeActionButton::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}
void HomeActionButton::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

void HomeActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it draws crisp and stays
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A prominent button fills with the accent at 90% opacity, full on hover; a plain one uses
    // translucent white, alpha 13 at rest and 26 on hover.
    const QColor fill = prominent_ ? withAlpha(Theme::accent(), hovering_ ? 1.0 : 0.9)
                                   : QColor(255, 255, 255, qRound(255 * (hovering_ ? 0.10 : 0.05)));
    p.setBrush(fill);
    // Only the plain button gets an outline: white at 12% (alpha 31), or 22% (alpha 56) on hover.
    // Zero means no pen.
    const double border = prominent_ ? 0.0 : (hovering_ ? 0.22 : 0.12);
    p.setPen(border > 0 ? QPen(QColor(255, 255, 255, qRound(255 * border)), 1) : Qt::NoPen);
    p.drawRoundedRect(box, 8, 8);

    const QColor ink = prominent_ ? Theme::onAccent() : Theme::cream();
    const QFont f = Tokens::font(Tokens::Type::body, QFont::DemiBold);
    p.setFont(f);
    const QFontMetrics m(f);
    const int iconSize = 15;
    const int gap = 7;
    // Icon and title are centred as one group: in a 280-pixel button with an 80-pixel title, total
    // is 15 + 7 + 80 = 102 and x = (280 − 102) / 2 = 89.
    const int total = iconSize + gap + m.horizontalAdvance(text());
    const int x = (width() - total) / 2;
    p.drawPixmap(x, (height() - iconSize) / 2, Icons::pixmap(symbol_, iconSize, ink, devicePixelRatioF()));
    p.setPen(ink);
    // The text rectangle only needs its left edge and vertical centre; its width just has to be
    // large enough.
    p.drawText(QRect(x + iconSize + gap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- ProjectRow

ProjectRow::ProjectRow(const ProjectSummary& project, bool renaming, ProjectRowActions actions, QWidget* parent)
    : QWidget(parent), project_(project), renaming_(false), actions_(std::move(actions)) {
    setObjectName("ProjectRow");
    setAttribute(Qt::WA_Hover);
    // Tab reaches each project; Return or Space opens it (the style draws the focus ring).
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);

    auto* icon = new QLabel(this);
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(Icons::pixmap("film", 17, Theme::accent(), devicePixelRatioF()));
    row->addWidget(icon);

    text_ = new QVBoxLayout;
    text_->setSpacing(2);
    // Elided, so that a long name leaves room for the row's actions.
    name_ = new kit::ElidedLabel(QString::fromStdString(project_.name), this);
    name_->setFont(Tokens::font(Tokens::Type::rowTitle, QFont::DemiBold));
    name_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::cream().name()));
    name_->setFixedHeight(18);
    // The subtitle is worked out once against the current time, so it stays as it was for as long
    // as this row exists.
    subtitle_ = new QLabel(projectSubtitle(toDateTime(project_.modifiedAt), toDateTime(project_.createdAt),
                                           QDateTime::currentDateTime()),
                           this);
    subtitle_->setFont(Tokens::font(Tokens::Type::caption2));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::sand().name()));
    text_->addWidget(name_);
    text_->addWidget(subtitle_);
    row->addLayout(text_, 1);
    row->addSpacing(8);

    struct Action {
        const char* symbol;
        const char* tooltip;
        std::function<void()> run;
    };
    // The four actions in display order. Each run lambda captures this and is copied into its
    // button's slot, so the array can end with the constructor. Their tooltips also become object
    // names and are the keys actionButton searches.
    const Action rowActions[] = {
        {"folder", "Show in Finder",
         [this] {
             // Reveals the project in the file manager: its folder, where the
             // file lies.
             if (auto path = project_.url.filePath())
                 QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path->parent_path().string())));
         }},
        {"plus.square.on.square", "Duplicate project", [this] { actions_.duplicate(); }},
        {"pencil", "Rename project", [this] { actions_.beginRename(); }},
        {"trash", "Delete project", [this] { actions_.remove(); }},
    };
    for (const Action& a : rowActions) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setIcon(Icons::icon(a.symbol, Theme::sand(), 15));
        b->setIconSize(QSize(15, 15));
        b->setToolTip(QString::fromUtf8(a.tooltip));
        b->setObjectName(QString::fromUtf8(a.tooltip));
        b->setCursor(Qt::ArrowCursor);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; border-radius: %1px; }"
                                        "QToolButton:hover { background: %2; }")
                             .arg(Tokens::Radius::swatch)
                             .arg(Tokens::css(Tokens::Fill::hover())));
        connect(b, &QToolButton::clicked, this, [run = a.run] { run(); });
        // Tab goes from the row to its actions, which show while the focus
        // is on the row or one of them.
        b->setFocusPolicy(Qt::TabFocus);
        b->setAccessibleName(b->toolTip());
        // The row watches its buttons' focus events, so moving focus between a button and the row
        // re-evaluates whether the actions show.
        b->installEventFilter(this);
        row->addWidget(b);
        buttons_.push_back(b);
    }
    // renaming_ starts false with no field, so true here builds the field, while false takes the
    // early path in setRenaming and only applies the look.
    setRenaming(renaming);
}

// Linear search by exact tooltip text; an unknown text yields null.
QToolButton* ProjectRow::actionButton(const QString& tooltip) const {
    for (auto* b : buttons_)
        if (b->toolTip() == tooltip) return b;
    return nullptr;
}

// updateLook shows or hides all buttons together, so the first one stands for the rest; a row
// without buttons reports false.
bool ProjectRow::actionsVisible() const { return !buttons_.empty() && !buttons_.front()->isHidden(); }

void ProjectRow::setRenaming(bool renaming) {
    // Nothing is built or torn down when the state already matches and the field's existence
    // agrees with it. The second check catches a field deleted elsewhere, which the QPointer
    // reports as null.
    if (renaming == renaming_ && (renaming_ == static_cast<bool>(field_))) {
        updateLook();
        return;
    }
    renaming_ = renaming;
    if (renaming_) {
        // The callbacks hold a QPointer to the row, so one that fires after the row is gone does
        // nothing.
        QPointer<ProjectRow> self(this);
        field_ = new InlineNameField(
            QString::fromStdString(project_.name),
            [self](const QString& text) {
                if (self) self->actions_.commitRename(text);
            },
            [self] {
                if (self) self->actions_.cancelRename();
            },
            this);
        // The field copies the label's font and 18-pixel height so the row keeps its height, and
        // it goes in at index 0, above the subtitle, where the hidden label sits.
        QFont f = name_->font();
        field_->setFont(f);
        field_->setFixedHeight(18);
        field_->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(Theme::cream().name()));
        text_->insertWidget(0, field_);
        name_->hide();
        field_->show();
    } else {
        if (field_) {
            text_->removeWidget(field_);
            field_->hide();
            // deleteLater defers destruction to the event loop, so ending a rename from inside the
            // field's own commit or cancel callback does not destroy it while that callback runs.
            // field_ is cleared at once so the row treats it as gone.
            field_->deleteLater();
            field_ = nullptr;
        }
        name_->show();
    }
    updateLook();
}

void ProjectRow::setHovering(bool hovering) {
    hovering_ = hovering;
    updateLook();
}

bool ProjectRow::focusWithin() const {
    const QWidget* focused = QApplication::focusWidget();
    // True when focus is on the row itself or any descendant, such as its buttons or the name
    // field; false when no widget has focus.
    return focused && (focused == this || isAncestorOf(focused));
}

void ProjectRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    updateLook();
}

void ProjectRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    updateLook();
}

bool ProjectRow::eventFilter(QObject* watched, QEvent* event) {
    // The filter only refreshes the look and passes the event on, so the buttons still get their
    // own focus handling.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) updateLook();
    return QWidget::eventFilter(watched, event);
}

void ProjectRow::updateLook() {
    // Tabbing to the row reveals the actions, and tabbing on to a button keeps them shown. The
    // open tooltip is dropped while renaming, because a click then opens nothing.
    const bool showActions = hovering_ || renaming_ || focusWithin();
    for (auto* b : buttons_) b->setVisible(showActions);
    setToolTip(renaming_ ? QString() : openTooltip(QString::fromStdString(project_.name)));
    update();
}

void ProjectRow::enterEvent(QEnterEvent*) { setHovering(true); }
void ProjectRow::leaveEvent(QEvent*) { setHovering(false); }

void ProjectRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(hovering_ ? Tokens::Fill::hover() : Tokens::Fill::quiet());
    // While renaming, the fill alone marks the row; the accent outline appears only on hover
    // otherwise.
    const bool border = hovering_ && !renaming_;
    p.setPen(border ? QPen(withAlpha(Theme::accent(), 0.25), 1) : Qt::NoPen);
    p.drawRoundedRect(box, 8, 8);
}

void ProjectRow::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms a click, and accepting the event stops it from reaching the widgets
    // behind the row.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ProjectRow::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press and a left release with the pointer still inside the row.
    // Dragging off before release cancels it, and pressed_ resets either way.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // While renaming a click on the row opens nothing (the field commits on
    // its own when the press fell outside it).
    if (click && !renaming_) actions_.open();
}

void ProjectRow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Return, Enter and Space open the row, but only with no modifier held and not during a
    // rename. Every other key goes to QWidget's default handling.
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (activates && event->modifiers() == Qt::NoModifier && !renaming_) {
        event->accept();
        actions_.open();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace brim::views
