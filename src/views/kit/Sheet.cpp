#include "views/kit/Sheet.h"

#include "editor/EditorViewModel.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/menus/KeyRouting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QHideEvent>
#include <QVBoxLayout>

namespace brim::views::kit {

namespace {
int& shownSheets() {
    static int count = 0;
    return count;
}
}  // namespace

Sheet::Sheet(editor::EditorViewModel* editor, const QString& title, int width, QWidget* parent)
    : QDialog(parent), editor_(editor), title_(makeLabel(title, Tokens::Type::title2, Tokens::Text::primary(), this)),
      header_(new QHBoxLayout), body_(new QVBoxLayout), footer_(new QHBoxLayout) {
    using namespace Tokens;
    setWindowTitle(title);
    if (width > 0) setFixedWidth(width);
    title_->setFont(Tokens::font(Type::title2, QFont::Bold));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::sheet, Space::sheet, Space::sheet, Space::sheet);
    column->setSpacing(Space::xxl);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // The layout sets the sheet's least and greatest width from its content
    // whenever it changes, which would undo a fixed width; a strut as wide as
    // the content area keeps the width asked for.
    if (width > 0) column->addStrut(width - 2 * Space::sheet);
    header_->setContentsMargins(0, 0, 0, 0);
    header_->setSpacing(Space::s);
    header_->addWidget(title_);
    header_->addStretch(1);
    column->addLayout(header_);
    body_->setSpacing(Space::xxl);
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_);
    footer_->setSpacing(Space::s);
    footer_->setContentsMargins(0, Space::xxs, 0, 0);
    column->addLayout(footer_);
    // Escape and Ctrl+W close a sheet as they close a window, on any layout.
    closeWithEscapeAndCtrlW(this);
}

Sheet::~Sheet() { setPresented(false); }

QPushButton* Sheet::addCancelButton(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setAutoDefault(false);
    Style::setButtonKind(button, ButtonKind::secondary);
    footer_->insertWidget(0, button);
    if (!footerStretched_) {
        footer_->addStretch(1);
        footerStretched_ = true;
    }
    QObject::connect(button, &QPushButton::clicked, this, &QDialog::reject);
    return button;
}

QPushButton* Sheet::addHeaderButton(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setAutoDefault(false);
    Style::setButtonKind(button, ButtonKind::secondary);
    header_->addWidget(button);
    return button;
}

QPushButton* Sheet::addPrimaryButton(const QString& text, const QString& symbol) {
    if (!footerStretched_) {
        footer_->addStretch(1);
        footerStretched_ = true;
    }
    auto* button = new QPushButton(text, this);
    button->setAutoDefault(false);
    // Return presses it wherever the focus is, unless the focused control
    // uses Return itself (a button, a number being typed, a text area).
    button->setDefault(true);
    Style::setButtonKind(button, ButtonKind::primary);
    if (!symbol.isEmpty()) {
        QIcon icon;
        for (const qreal ratio : {1.0, 2.0}) {
            icon.addPixmap(Icons::pixmap(symbol, 14, Tokens::Accent::text(), ratio), QIcon::Normal);
            icon.addPixmap(Icons::pixmap(symbol, 14, Tokens::Accent::disabledText(), ratio), QIcon::Disabled);
        }
        button->setIcon(icon);
        button->setIconSize(QSize(14, 14));
    }
    footer_->addWidget(button);
    return button;
}

void Sheet::present(bool deleteOnClose) {
    setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    setWindowModality(Qt::WindowModal);
    open();
}

int Sheet::presentedCount() { return shownSheets(); }

void Sheet::setPresented(bool presented) {
    if (presented_ == presented) return;
    presented_ = presented;
    shownSheets() += presented ? 1 : -1;
    if (editor_) editor_->isModalPresented = shownSheets() > 0;
}

void Sheet::paintEvent(QPaintEvent*) {
    // A hairline edge, so the sheet stands apart from a panel of the same
    // tone even where the window manager draws no frame.
    QPainter p(this);
    p.setPen(Tokens::Fill::stroke());
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void Sheet::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) setPresented(true);
    QDialog::showEvent(event);
}

void Sheet::hideEvent(QHideEvent* event) {
    // A window system hiding it (the editor window minimised) closes
    // nothing; the sheet is still up when the window comes back.
    if (!event->spontaneous()) setPresented(false);
    QDialog::hideEvent(event);
}

}  // namespace brim::views::kit
