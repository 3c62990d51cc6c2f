#pragma once
// Small helpers the kit's widgets share: label colours and the small quiet
// button of headers and rows.
#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace brim::views::kit {

// Sets a label's text colour through its palette (no style sheet).
void setTextColor(QLabel* label, const QColor& color);
// A label in `pixels` type and `color`.
QLabel* makeLabel(const QString& text, int pixels, const QColor& color, QWidget* parent);
// A small secondary push button: caption type, 20 px high.
QPushButton* smallButton(const QString& text, QWidget* parent);

}  // namespace brim::views::kit
