#include "views/widgets/EditableNumber.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>

#include "views/Tokens.h"
#include "views/widgets/Timecode.h"

namespace brim::views {

EditableNumber::EditableNumber(std::function<void(double)> set, int fractionDigits, int width, QWidget* parent)
    : QWidget(parent), set_(std::move(set)), frac_(fractionDigits), label_(new QLabel(this)),
      field_(new QLineEdit(this)) {
    setFixedWidth(width);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    layout->addWidget(field_);
    const QFont caption = Tokens::monospacedDigitFont(Tokens::Type::caption);
    label_->setFont(caption);
    field_->setFont(caption);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette secondary = label_->palette();
    secondary.setColor(QPalette::WindowText, Tokens::Text::secondary());
    label_->setPalette(secondary);
    // Reachable from the keyboard: Tab brings the focus, Return or Space
    // opens the field.
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(nullptr);
    field_->setAlignment(Qt::AlignRight);
    field_->hide();
    field_->installEventFilter(this);
    setCursor(Qt::IBeamCursor);
    label_->setText(readOut());
}

EditableNumber::~EditableNumber() {
    editing_ = false;
    field_->removeEventFilter(this);
}

QString EditableNumber::readOut() const { return displayNumber(value_, frac_); }

void EditableNumber::setValue(double value) {
    value_ = value;
    label_->setText(readOut());
}

void EditableNumber::beginEditing() {
    if (editing_) return;
    field_->setText(readOut());
    editing_ = true;
    label_->hide();
    field_->show();
    field_->setFocus(hasFocus() ? Qt::TabFocusReason : Qt::MouseFocusReason);
    field_->selectAll();
}

void EditableNumber::commit() {
    if (!editing_) return;
    // Closed before `set` runs, so a focus change the owner causes finds
    // the edit finished and `set` is called at most once.
    editing_ = false;
    const auto number = parseEditableNumber(field_->text().toStdString());
    // Return leaves the keyboard on this read-out rather than letting the
    // hidden field hand it to the next control in the row.
    if (field_->hasFocus()) setFocus(Qt::OtherFocusReason);
    field_->hide();
    label_->show();
    if (number) set_(*number);
    label_->setText(readOut());
}

void EditableNumber::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !editing_) {
        beginEditing();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void EditableNumber::keyPressEvent(QKeyEvent* event) {
    if (!editing_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        beginEditing();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool EditableNumber::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::FocusOut) commit();
    // Return in the field commits here and goes no further: the read-out
    // would otherwise take the same key as a request to edit again.
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace brim::views
