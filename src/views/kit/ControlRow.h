#pragma once
// One row of a panel section: a fixed-width label at the leading edge, then
// the control taking the rest of the width.
#include <QWidget>

class QLabel;

namespace brim::views::kit {

class ControlRow : public QWidget {
public:
    // `labelWidth` in pixels; the panels use 70. The row takes ownership of
    // `control`.
    ControlRow(const QString& label, QWidget* control, QWidget* parent = nullptr, int labelWidth = 70);

    QLabel* label() const { return label_; }
    QWidget* control() const { return control_; }
    // Adds a widget after the control (a note, a second control).
    void addTrailing(QWidget* widget, int stretch = 0);

private:
    QLabel* label_;
    QWidget* control_;
};

}  // namespace brim::views::kit
