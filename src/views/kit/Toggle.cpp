/*
 * Paints a checkable QAbstractButton as a pill-shaped track with a round knob, followed by its
 * text. QAbstractButton handles clicks and Space and calls nextCheckState only when the user
 * activates it; the override flips the state and then reports it to onToggled, so setChecked from
 * code stays silent. The whole widget, label included, is the hit area.
 */
#include "views/kit/Toggle.h"

#include "views/Theme.h"
#include "views/Tokens.h"

#include <QPainter>

namespace brim::views::kit {

namespace {
constexpr int toggleTrackWidth = 26;
constexpr int toggleTrackHeight = 15;
constexpr int toggleGap = 8;
}  // namespace

Toggle::Toggle(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFont(Tokens::font(Tokens::Type::callout));
    setAttribute(Qt::WA_Hover);
    setAccessibleName(label);
    setProperty("focusRingRadius", Tokens::Radius::control);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize Toggle::sizeHint() const {
    // Width is the track, then the gap and text when there is text, plus 2 for the track's inset.
    // Height is the larger of track plus 5 and the font height plus 4.
    const int textWidth = text().isEmpty() ? 0 : toggleGap + fontMetrics().horizontalAdvance(text());
    return {toggleTrackWidth + textWidth + 2, std::max(toggleTrackHeight + 5, fontMetrics().height() + 4)};
}

// Inset 1 pixel from the left and centred vertically.
QRect Toggle::switchRect() const { return {1, (height() - toggleTrackHeight) / 2, toggleTrackWidth, toggleTrackHeight}; }

bool Toggle::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Toggle::nextCheckState() {
    QAbstractButton::nextCheckState();
    if (onToggled) onToggled(isChecked());
}

void Toggle::paintEvent(QPaintEvent*) {
    using namespace Tokens;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(switchRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = isChecked();
    const bool enabled = isEnabled();
    // The off track lightens under the mouse; WA_Hover makes entering and leaving repaint.
    QColor trackFill = on ? (enabled ? Accent::fill() : Accent::disabledFill()) : (underMouse() && enabled ? white(0.24) : Fill::grip());
    p.setPen(Qt::NoPen);
    p.setBrush(trackFill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob's diameter is the track height less 3, leaving 1.5 on each side; it sits at the
    // right end when on.
    const double d = track.height() - 3;
    const double x = on ? track.right() - 1.5 - d : track.left() + 1.5;
    p.setBrush(on ? (enabled ? Accent::text() : Text::disabled()) : (enabled ? Theme::cream() : Text::disabled()));
    p.drawEllipse(QRectF(x, track.top() + 1.5, d, d));
    if (!text().isEmpty()) {
        p.setPen(enabled ? Text::primary() : Text::disabled());
        p.setFont(font());
        // The text starts toggleGap past the track and fills the rest of the width.
        p.drawText(QRect(switchRect().right() + toggleGap, 0, width() - switchRect().right() - toggleGap, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

}  // namespace brim::views::kit
