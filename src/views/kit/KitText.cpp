#include "views/kit/KitText.h"

#include "views/Style.h"
#include "views/Tokens.h"

#include <QLabel>
#include <QPushButton>

namespace brim::views::kit {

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
    button->setAutoDefault(false);
    button->setProperty("brimSmall", true);
    button->setFixedHeight(Tokens::Size::smallControl);
    button->setMinimumWidth(0);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Style::setButtonKind(button, ButtonKind::secondary);
    return button;
}

}  // namespace brim::views::kit
