/*
 * Makes a 1-pixel horizontal rule filled with the raised fill colour, wrapped in a holder with
 * equal space above and below when asked.
 */
#include "views/kit/Divider.h"

#include "views/Tokens.h"

#include <QFrame>
#include <QVBoxLayout>

namespace brim::views::kit {

QWidget* makeDivider(QWidget* parent, int spaceAround) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Tokens::Fill::raised());
    line->setPalette(palette);
    // Zero or negative space returns the bare line; otherwise spaceAround = 8 gives a holder 1 + 2
    // × 8 = 17 pixels tall.
    if (spaceAround <= 0) {
        line->setParent(parent);
        return line;
    }
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, spaceAround, 0, spaceAround);
    column->setSpacing(0);
    column->addWidget(line);
    holder->setFixedHeight(1 + 2 * spaceAround);
    return holder;
}

}  // namespace brim::views::kit
