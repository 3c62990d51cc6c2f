#pragma once
// Small helpers the kit's widgets share: label colours and the small quiet
// button of headers and rows.
#include <QColor>
#include <QLabel>
#include <QString>

class QPushButton;
class QWidget;

namespace brim::views::kit {

// Sets a label's text colour through its palette (no style sheet).
void setTextColor(QLabel* label, const QColor& color);
// A label in `pixels` type and `color`.
QLabel* makeLabel(const QString& text, int pixels, const QColor& color, QWidget* parent);
// A small secondary push button: caption type, 20 px high.
QPushButton* smallButton(const QString& text, QWidget* parent);

// Lets the wheel pass over `control` (a slider, a pop-up menu) to what
// holds it unless the control has the keyboard focus, so scrolling a panel
// never changes a value the pointer happens to cross.
void passWheelUnlessFocused(QWidget* control);

// A one-line label that gives up width: when narrower than its text it
// ends the text in "…" and shows the whole of it as a tooltip.
class ElidedLabel;
ElidedLabel* makeElidedLabel(const QString& text, int pixels, const QColor& color, QWidget* parent);

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text as drawn at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

}  // namespace brim::views::kit
