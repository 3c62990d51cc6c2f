#include "views/widgets/InlineNameField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace brim::views {

InlineNameField::InlineNameField(const QString& initial, std::function<void(const QString&)> onCommit,
                                 std::function<void()> onCancel, QWidget* parent)
    : QLineEdit(initial, parent), onCommit_(std::move(onCommit)), onCancel_(std::move(onCancel)) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // On the next turn of the loop, once the field is in its window: focus,
    // select everything, then start watching presses outside.
    QPointer<InlineNameField> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->finished_) return;
        self->setFocus(Qt::OtherFocusReason);
        self->selectAll();
        qApp->installEventFilter(self);
        self->monitoring_ = true;
    });
}

InlineNameField::~InlineNameField() { removeMonitor(); }

void InlineNameField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    if (!finished_) selectAll();
}

void InlineNameField::removeMonitor() {
    if (!monitoring_) return;
    monitoring_ = false;
    qApp->removeEventFilter(this);
}

void InlineNameField::commit() {
    if (finished_) return;
    finished_ = true;
    removeMonitor();
    // The owner usually removes the field from here; keep the text first.
    const QString finalText = text();
    if (onCommit_) onCommit_(finalText);
}

void InlineNameField::cancel() {
    if (finished_) return;
    finished_ = true;
    removeMonitor();
    if (onCancel_) onCancel_();
}

void InlineNameField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commit();
        event->accept();
        return;
    case Qt::Key_Escape:
        cancel();
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

bool InlineNameField::eventFilter(QObject* watched, QEvent* event) {
    if (!finished_ && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* press = static_cast<QMouseEvent*>(event);
        const bool leftOrRight = press->button() == Qt::LeftButton || press->button() == Qt::RightButton;
        const QPoint local = mapFromGlobal(press->globalPosition().toPoint());
        if (leftOrRight && !rect().contains(local)) {
            commit();  // may hand the field to deleteLater; touch nothing after
            return false;
        }
    }
    // The press always goes on to what it was aimed at.
    return QLineEdit::eventFilter(watched, event);
}

}  // namespace brim::views
