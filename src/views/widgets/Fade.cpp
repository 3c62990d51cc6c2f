#include "views/widgets/Fade.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>

#include <vector>

namespace brim::views {

namespace {

// Qt cannot draw a widget with an effect of its own inside another effect's
// picture: it opens a second painter on the picture the outer effect is
// drawing ("A paint device can only be painted by one painter at a time")
// and the inner widget is lost for that frame. While a whole widget fades,
// the effects inside it (the full-screen preview's chrome plates) are set
// aside; a fade-in gives them back when it ends. On the way out one that
// shows its widget less than half is taken as hidden, so hidden chrome does
// not flash up while the rest fades.
std::vector<QPointer<QGraphicsEffect>> setAsideInnerEffects(QWidget* widget, bool leaving) {
    std::vector<QPointer<QGraphicsEffect>> aside;
    for (QWidget* inner : widget->findChildren<QWidget*>()) {
        QGraphicsEffect* effect = inner->graphicsEffect();
        if (!effect || !effect->isEnabled()) continue;
        if (auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(effect); leaving && opacity && opacity->opacity() < 0.5)
            inner->hide();
        effect->setEnabled(false);
        aside.emplace_back(effect);
    }
    return aside;
}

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
    auto aside = setAsideInnerEffects(widget, false);
    auto* animation = animateOpacity(widget, 0, 1, seconds);
    QPointer<QWidget> guard(widget);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [guard, aside = std::move(aside)] {
        if (!guard) return;
        guard->setGraphicsEffect(nullptr);  // deletes the effect and the animation
        for (const auto& effect : aside)
            if (effect) effect->setEnabled(true);
    });
}

void fadeOutAndDelete(QWidget* widget, platform::Scheduler& scheduler, double seconds) {
    if (!widget) return;
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == widget || widget->isAncestorOf(focus)))
        focus->clearFocus();
    widget->setFocusPolicy(Qt::NoFocus);
    if (auto* leaving = dynamic_cast<FadingOut*>(widget)) leaving->fadingOut();
    setAsideInnerEffects(widget, true);
    animateOpacity(widget, 1, 0, seconds);
    QPointer<QWidget> guard(widget);
    scheduler.after(seconds, [guard] {
        if (guard) guard->deleteLater();
    });
}

}  // namespace brim::views
