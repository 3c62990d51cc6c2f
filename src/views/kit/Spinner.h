#pragma once
// A small indeterminate spinner: twelve spokes turning while it is shown
// (the toolbar's saving mark, a levelling job in progress).
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace brim::views::kit {

class Spinner : public QWidget {
public:
    explicit Spinner(int size, QColor color, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QTimer timer_;
    int step_ = 0;
};

}  // namespace brim::views::kit
