#pragma once
// A stepper: an optional read-out label, then a small pair of up and down
// arrows that move a number by a fixed step inside a closed range. Up and
// Down keys step too when it has the focus. Each step reaches `onChanged`.
#include <QWidget>
#include <functional>

class QLabel;

namespace brim::views::kit {

class Stepper : public QWidget {
public:
    Stepper(double lower, double upper, double step, QWidget* parent = nullptr);

    // The owner's value (shown; calls nothing).
    void setValue(double value);
    double value() const { return value_; }
    // New bounds (owners whose limits follow other values); the value is
    // kept inside them.
    void setRange(double lower, double upper);
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    // The read-out beside the arrows, made from the value ("3 at a time");
    // none by default.
    void setLabelText(std::function<QString(double)> text);
    QString labelText() const;

    // Moves by `steps` steps (negative: down), clamped; calls `onChanged`
    // when the value moved.
    void stepBy(int steps);
    bool canStepUp() const { return value_ < upper_; }
    bool canStepDown() const { return value_ > lower_; }

    std::function<void(double)> onChanged;

    // The arrows' halves in this widget's coordinates.
    QRect upRect() const;
    QRect downRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect arrowsRect() const;

    double lower_;
    double upper_;
    double step_;
    double value_;
    int pressed_ = 0;  // +1 up, -1 down
    int hovered_ = 0;
    std::function<QString(double)> text_;
    QLabel* label_;
};

}  // namespace brim::views::kit
