/*
 * Lays out a fixed-width label beside a control that stretches to fill the row, makes the label
 * the control's buddy and lets further widgets be appended after it.
 */
#include "views/kit/ControlRow.h"

#include "views/Tokens.h"
#include "views/kit/KitText.h"

#include <QHBoxLayout>
#include <QLabel>

namespace brim::views::kit {

ControlRow::ControlRow(const QString& label, QWidget* control, QWidget* parent, int labelWidth)
    : QWidget(parent), label_(makeLabel(label, Tokens::Type::callout, Tokens::Text::secondary(), this)), control_(control) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Tokens::Space::s);
    label_->setFixedWidth(labelWidth);
    label_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    label_->setBuddy(control);
    control->setParent(this);
    // A control that already has an accessible name keeps it; otherwise it takes the label's text.
    if (control->accessibleName().isEmpty()) control->setAccessibleName(label);
    row->addWidget(label_);
    row->addWidget(control, 1);
}

void ControlRow::addTrailing(QWidget* widget, int stretch) {
    widget->setParent(this);
    // Relies on the layout still being the QHBoxLayout the constructor made.
    static_cast<QHBoxLayout*>(layout())->addWidget(widget, stretch);
}

}  // namespace brim::views::kit
