#include "views/widgets/Fade.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>

namespace brim::views {

namespace {
QPropertyAnimation* animateOpacity(QWidget* widget, double from, double to, double seconds) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(static_cast<int>(seconds * 1000));
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->start();
    return animation;
}
}  // namespace

void fadeIn(QWidget* widget, double seconds) {
    if (!widget) return;
    auto* animation = animateOpacity(widget, 0, 1, seconds);
    QPointer<QWidget> guard(widget);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [guard] {
        if (guard) guard->setGraphicsEffect(nullptr);  // deletes the effect and the animation
    });
}

void fadeOutAndDelete(QWidget* widget, platform::Scheduler& scheduler, double seconds) {
    if (!widget) return;
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == widget || widget->isAncestorOf(focus)))
        focus->clearFocus();
    widget->setFocusPolicy(Qt::NoFocus);
    if (auto* leaving = dynamic_cast<FadingOut*>(widget)) leaving->fadingOut();
    animateOpacity(widget, 1, 0, seconds);
    QPointer<QWidget> guard(widget);
    scheduler.after(seconds, [guard] {
        if (guard) guard->deleteLater();
    });
}

}  // namespace brim::views
