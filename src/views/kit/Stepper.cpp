/*
 * Holds a number clamped to bounds, drawn as an optional label and a 15 by 22 pair of arrows
 * painted at the widget's right edge. The layout's right margin keeps that strip free, so the
 * label never runs under the arrows. Presses on either half and the Up, Plus, Down and Minus keys
 * go through stepBy, which clamps, rounds and calls onChanged only when the value moved; setValue
 * and setRange only clamp and repaint. pressed_ and hovered_ (+1 up, -1 down, 0 none) choose the
 * highlight paintEvent draws.
 */
#include "views/kit/Stepper.h"

#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brim::views::kit {

namespace {
constexpr int stepperArrowsWidth = 15;
constexpr int stepperArrowsHeight = 22;
}  // namespace

// The step is made non-negative, so the sign of stepBy's argument alone sets the direction.
Stepper::Stepper(double lower, double upper, double step, QWidget* parent)
    : QWidget(parent), lower_(std::min(lower, upper)), upper_(std::max(lower, upper)), step_(std::abs(step)),
      value_(lower_), label_(makeLabel({}, Tokens::Type::callout, Tokens::Text::primary(), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, stepperArrowsWidth, 0);
    row->setSpacing(0);
    row->addWidget(label_);
    // Hidden until setLabelText gives it a formatter.
    label_->hide();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumHeight(stepperArrowsHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setProperty("focusRingRadius", 4);
}

void Stepper::setValue(double value) {
    // Unlike SliderRow, the stored value itself is clamped.
    value_ = std::clamp(value, lower_, upper_);
    if (text_) label_->setText(text_(value_));
    update();
}

void Stepper::setRange(double lower, double upper) {
    lower_ = std::min(lower, upper);
    upper_ = std::max(lower, upper);
    // Pulls the current value into the new bounds: a value of 8 with a new range of 0 to 5 becomes
    // 5, and onChanged is not called.
    setValue(value_);
}

void Stepper::setLabelText(std::function<QString(double)> text) {
    text_ = std::move(text);
    label_->setVisible(static_cast<bool>(text_));
    // The gap between label and arrows is added only while the label shows; adjustSize then refits
    // the fixed-size widget.
    layout()->setContentsMargins(0, 0, stepperArrowsWidth + (text_ ? Tokens::Space::xs : 0), 0);
    if (text_) label_->setText(text_(value_));
    adjustSize();
}

QString Stepper::labelText() const { return label_->isHidden() ? QString() : label_->text(); }

void Stepper::stepBy(int steps) {
    // Rounded to a billionth, so ten steps of 0.1 land on 1, not 0.9999….
    double next = std::clamp(value_ + steps * step_, lower_, upper_);
    next = std::round(next * 1e9) / 1e9;
    // At a bound nothing is reported: at an upper bound of 10, stepBy(1) clamps back to 10 and
    // returns here.
    if (next == value_) return;
    setValue(next);
    if (onChanged) onChanged(value_);
}

QRect Stepper::arrowsRect() const {
    return {width() - stepperArrowsWidth, (height() - stepperArrowsHeight) / 2, stepperArrowsWidth, stepperArrowsHeight};
}

QRect Stepper::upRect() const {
    const QRect r = arrowsRect();
    return {r.x(), r.y(), r.width(), r.height() / 2};
}

QRect Stepper::downRect() const {
    const QRect r = arrowsRect();
    // The lower half takes the remainder, so the two halves cover the box even when its height is
    // odd; at 22 each is 11.
    return {r.x(), r.y() + r.height() / 2, r.width(), r.height() - r.height() / 2};
}

void Stepper::paintEvent(QPaintEvent*) {
    using namespace Tokens;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(arrowsRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Fill::stroke(), 1));
    p.setBrush(white(0.06));
    p.drawRoundedRect(box, 4, 4);
    for (const int which : {1, -1}) {
        const QRectF half = which > 0 ? QRectF(upRect()) : QRectF(downRect());
        // A half is dimmed when the value already sits at that bound.
        const bool enabled = isEnabled() && (which > 0 ? canStepUp() : canStepDown());
        if (enabled && (pressed_ == which || hovered_ == which)) {
            p.setPen(Qt::NoPen);
            p.setBrush(pressed_ == which ? white(0.16) : white(0.08));
            // The highlight is inset on three sides only, leaving its inner edge against the
            // divider.
            p.drawRoundedRect(half.adjusted(1.5, which > 0 ? 1.5 : 0, -1.5, which > 0 ? 0 : -1.5), 3, 3);
        }
        QPen pen(enabled ? Text::primary() : Text::disabled(), 1.3);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // For which = +1 the chevron's middle point is higher, so it points up; for -1 it points
        // down. Both are nudged toward the divider.
        const QPointF c = half.center() + QPointF(0, which > 0 ? 0.8 : -0.8);
        QPainterPath chevron;
        chevron.moveTo(c.x() - 3, c.y() + which * 1.5);
        chevron.lineTo(c.x(), c.y() - which * 1.5);
        chevron.lineTo(c.x() + 3, c.y() + which * 1.5);
        p.drawPath(chevron);
    }
    p.setPen(QPen(Fill::stroke(), 1));
    const double mid = arrowsRect().center().y() + 0.5;
    p.drawLine(QPointF(box.left() + 3, mid), QPointF(box.right() - 3, mid));
}

void Stepper::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    // A press outside both halves sets 0 and steps nothing; each press steps once, with no repeat
    // while held.
    pressed_ = upRect().contains(at) ? 1 : downRect().contains(at) ? -1 : 0;
    if (pressed_ != 0) stepBy(pressed_);
    update();
}

void Stepper::mouseReleaseEvent(QMouseEvent* event) {
    // Clears the press highlight wherever the button is released.
    pressed_ = 0;
    update();
    QWidget::mouseReleaseEvent(event);
}

void Stepper::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Moves arrive without a button held because mouse tracking is on; a repaint happens only when
    // the hovered half changes.
    const int now = upRect().contains(at) ? 1 : downRect().contains(at) ? -1 : 0;
    if (now != hovered_) {
        hovered_ = now;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void Stepper::leaveEvent(QEvent* event) {
    hovered_ = 0;
    update();
    QWidget::leaveEvent(event);
}

void Stepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Plus:
        stepBy(1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Minus:
        stepBy(-1);
        return;
    default:
        // Other keys go on to the parent, so Tab and Return work as usual.
        QWidget::keyPressEvent(event);
    }
}

}  // namespace brim::views::kit
