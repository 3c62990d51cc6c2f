/*
 * A QTimer moves step_ through twelve positions every 80 ms while the widget is shown. Each paint
 * draws twelve spokes whose opacity falls off behind the current step.
 */
#include "views/kit/Spinner.h"

#include <QPainter>

namespace brim::views::kit {

Spinner::Spinner(int size, QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(size, size);
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) { timer_.start(); }

void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double r = width() / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor c = color_;
        // The spoke at step_ is faintest (0.15) and the one just before it fullest (1.0); with
        // step_ 0, spoke 11 is fullest.
        c.setAlphaF(static_cast<float>(0.15 + 0.85 * ((i + 12 - step_) % 12) / 11.0));
        p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.95));
        p.rotate(30);
    }
}

}  // namespace brim::views::kit
