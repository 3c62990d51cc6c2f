/*
 * Text helpers the kit shares. The label makers set font and colour through the palette.
 * `smallButton` builds the secondary button, and an event filter lets wheel events pass through
 * unfocused controls. `ElidedLabel` paints its own elided text at whatever width it is given and
 * shows the whole text as a tooltip only when it is cut.
 */
#include "views/kit/KitText.h"

#include "views/Style.h"
#include "views/Tokens.h"

#include <QLabel>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QPushButton>

namespace brim::views::kit {

// Both roles are set, so the colour holds whichever one the label's painting reads. `ElidedLabel`
// paints with `foregroundRole()`.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
}

QLabel* makeLabel(const QString& text, int pixels, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Tokens::font(pixels));
    setTextColor(label, color);
    return label;
}

QPushButton* smallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(Tokens::font(Tokens::Type::caption, QFont::Medium));
    // Not auto-default, so it never becomes a dialog's default button that Return presses.
    button->setAutoDefault(false);
    button->setProperty("brimSmall", true);
    button->setFixedHeight(Tokens::Size::smallControl);
    button->setMinimumWidth(0);
    // The Fixed policy and zero minimum width keep the button at its own hint rather than
    // stretching or enforcing a style minimum.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Style::setButtonKind(button, ButtonKind::secondary);
    return button;
}

namespace {
class WheelPass : public QObject {
public:
    using QObject::QObject;

protected:
    // A focused control gets `false` back and handles the wheel as usual. Returning `true` for an
    // unfocused one stops the control from acting on it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && !widget->hasFocus()) {
                // Ignored, the application hands it to the parent.
                event->ignore();
                return true;
            }
        }
        return false;
    }
};
}  // namespace

void passWheelUnlessFocused(QWidget* control) {
    // The filter is parented to the control, so it is deleted along with it.
    control->installEventFilter(new WheelPass(control));
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // The Ignored horizontal policy lets layouts shrink the label below its text width, and
    // `minimumSizeHint` keeps QLabel's height with a width of 0.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QString ElidedLabel::shownText() const {
    // Elides to `contentsRect()`, the same rect `paintEvent` draws into, so the tooltip test in
    // `event` matches what is drawn.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The Disabled colour group is used while the label is disabled.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

bool ElidedLabel::event(QEvent* event) {
    // Only when no explicit tooltip is set. Returning `true` keeps QLabel from showing its own.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // The whole text, only when it is cut.
        if (shownText() != text())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

ElidedLabel* makeElidedLabel(const QString& text, int pixels, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    label->setFont(Tokens::font(pixels));
    setTextColor(label, color);
    return label;
}

}  // namespace brim::views::kit
