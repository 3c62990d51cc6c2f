/*
 * Builds a header row: a title label, then a stretch, then controls appended after the stretch so
 * they sit at the trailing end in the order added. The level picks the insets, a minimum row
 * height for panel titles, and the title font.
 */
#include "views/kit/SectionHeader.h"

#include "views/Style.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace brim::views::kit {

SectionHeader::SectionHeader(const QString& title, Level level, QWidget* parent)
    : QWidget(parent), level_(level), title_(new QLabel(title, this)), row_(new QHBoxLayout(this)) {
    using namespace Tokens;
    // A panel header gets `Space::m` insets on every side, and a section header gets none.
    const int inset = level == Level::panel ? Space::m : 0;
    row_->setContentsMargins(inset, inset, inset, inset);
    row_->setSpacing(Space::s);
    // A panel's title row is as tall as a header icon button, with or
    // without controls, so the dividers under side-by-side panels line up.
    if (level == Level::panel) row_->addStrut(Size::smallControl + 2);
    title_->setFont(level == Level::panel ? Tokens::font(Type::headline, QFont::DemiBold)
                                          : Tokens::font(Type::subheadline, QFont::Bold));
    setTextColor(title_, Text::primary());
    title_->setAccessibleName(title);
    row_->addWidget(title_);
    // The stretch goes in here, so every later `addButton` and `addTrailing` lands after it.
    row_->addStretch(1);
}

QString SectionHeader::title() const { return title_->text(); }

void SectionHeader::setTitle(const QString& title) {
    title_->setText(title);
    title_->setAccessibleName(title);
}

// The button comes from `smallButton`. An empty `action` is allowed, and a click then does
// nothing.
QPushButton* SectionHeader::addButton(const QString& text, const QString& toolTip, std::function<void()> action) {
    auto* button = smallButton(text, this);
    button->setToolTip(toolTip);
    QObject::connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    row_->addWidget(button);
    return button;
}

void SectionHeader::addTrailing(QWidget* widget) {
    // Reparenting makes the header own the widget and delete it with itself.
    widget->setParent(this);
    row_->addWidget(widget);
}

}  // namespace brim::views::kit
