#pragma once
// A hairline across a panel or sheet, in the dividers' fill.
class QWidget;

namespace brim::views::kit {

// A horizontal hairline; `spaceAround` pixels of empty space above and
// below it (its height grows by twice that).
QWidget* makeDivider(QWidget* parent, int spaceAround = 0);

}  // namespace brim::views::kit
