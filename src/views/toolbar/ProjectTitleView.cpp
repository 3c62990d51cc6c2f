/*
 * Shows the project name centred in a fixed slot with a fading pencil after it, and swaps it for
 * an inline name field to rename in place. startEditing hides the label and creates the field. Its
 * commit and cancel callbacks both call finishEditing, which drops the field and shows the label
 * again; commit then renames through the editor and refreshes. refresh shortens the name to fit
 * the room the pencil leaves and moves the full name into the tooltip when it is cut.
 */
#include "views/toolbar/ProjectTitleView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <algorithm>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Style.h"
#include "views/Tokens.h"
#include "views/widgets/InlineNameField.h"

namespace brim::views {

namespace {
constexpr int kPencil = 9;
constexpr int kGap = 5;
}  // namespace

ProjectTitleView::ProjectTitleView(editor::EditorViewModel& editor, int slotWidth, int slotHeight, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    setObjectName("ProjectTitle");
    setFixedSize(slotWidth, slotHeight);
    setToolTip("Click to rename the project");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);

    // Stretches on both sides keep the name and pencil centred together as the name's width
    // changes.
    label_ = new QWidget(this);
    auto* row = new QHBoxLayout(label_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGap);
    name_ = new QLabel(label_);
    name_->setObjectName("ProjectTitleName");
    name_->setFont(Tokens::font(Tokens::Type::body, QFont::DemiBold));
    QPalette pal = name_->palette();
    pal.setColor(QPalette::WindowText, Theme::cream());
    name_->setPalette(pal);
    pencil_ = new QLabel(label_);
    pencil_->setPixmap(Icons::pixmap("pencil", kPencil, Tokens::Text::secondary(), devicePixelRatioF()));
    pencil_->setFixedSize(kPencil, kPencil);
    pencilOpacity_ = new QGraphicsOpacityEffect(pencil_);
    // The pencil starts invisible; enter and leave events fade it in and out.
    pencilOpacity_->setOpacity(0);
    pencil_->setGraphicsEffect(pencilOpacity_);
    pencilFade_ = new QPropertyAnimation(pencilOpacity_, "opacity", this);
    pencilFade_->setDuration(120);
    pencilFade_->setEasingCurve(QEasingCurve::OutCubic);
    row->addStretch(1);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    row->addWidget(pencil_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The widget's size is fixed, so the label's geometry is set once.
    label_->setGeometry(rect());
    refresh();
}

void ProjectTitleView::refresh() {
    const QString name = QString::fromStdString(editor_.projectName.get());
    // The name's room is the slot less the pencil and the gap: a 220-point slot leaves 206.
    const int room = width() - kPencil - kGap;
    const QString shown = name_->fontMetrics().elidedText(name, Qt::ElideRight, room);
    if (name_->text() != shown) {
        name_->setText(shown);
        // Exactly as wide as the shown name, so the pencil sits right after it.
        name_->setFixedWidth(std::min(room, name_->fontMetrics().horizontalAdvance(shown) + 1));
    }
    // When the name is cut, the full name is the tooltip of both the widget and the label.
    // Otherwise the widget shows the rename hint and the label shows none.
    const QString tip = shown == name ? QString("Click to rename the project") : name;
    if (toolTip() != tip) setToolTip(tip);
    name_->setToolTip(shown == name ? QString() : name);
}

void ProjectTitleView::startEditing() {
    // Starting again while the field is open does nothing.
    if (field_) return;
    label_->hide();
    field_ = new InlineNameField(
        QString::fromStdString(editor_.projectName.get()),
        [this](const QString& text) {
            // Editing ends before the rename: a refused name shows the old one.
            finishEditing();
            editor_.renameProject(text.toStdString());
            refresh();
        },
        [this] { finishEditing(); }, this);
    Style::setShowsFocusRing(field_, false);  // the slot's tint shows the field; no ring
    field_->setFont(name_->font());
    field_->setAlignment(Qt::AlignCenter);
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Text, Theme::cream());
    pal.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(pal);
    // The field sits 6 points in from each side of the tinted slot.
    field_->setGeometry(rect().adjusted(6, 0, -6, 0));
    field_->show();
    update();
}

void ProjectTitleView::finishEditing() {
    if (!field_) return;
    // The focus stays here rather than moving on to the next button.
    if (field_->hasFocus()) setFocus(Qt::MouseFocusReason);
    field_->hide();
    // Deleted later because this runs from inside the field's own callbacks.
    field_->deleteLater();
    field_ = nullptr;
    label_->show();
    update();
}

void ProjectTitleView::paintEvent(QPaintEvent*) {
    // The rounded tint is drawn only while the field is open.
    if (!field_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Tokens::white(0.1));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

void ProjectTitleView::mouseReleaseEvent(QMouseEvent* event) {
    // Editing starts on a release inside the widget, so pressing and then dragging out does
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) startEditing();
}

void ProjectTitleView::keyPressEvent(QKeyEvent* event) {
    // Return or Enter opens the field when the title has keyboard focus; other keys go on to
    // QWidget.
    if (!field_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        startEditing();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProjectTitleView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    fadePencil(true);
}

void ProjectTitleView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    fadePencil(false);
}

void ProjectTitleView::fadePencil(bool shown) {
    pencilFade_->stop();
    // Starting from the current opacity lets a fade reverse midway without a jump.
    pencilFade_->setStartValue(pencilOpacity_->opacity());
    pencilFade_->setEndValue(shown ? 1.0 : 0.0);
    pencilFade_->start();
}

}  // namespace brim::views
