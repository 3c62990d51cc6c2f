#pragma once
// A panel row for one number: a fixed-width label, a continuous slider over
// a closed range and an EditableNumber beside it. The slider cannot leave
// the range; a typed number is clamped into it. Every slider movement and
// every committed number reaches `onChanged`, so the owner records one undo
// step per control (its edits coalesce under one key).
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QSlider;

namespace brim::views {
class EditableNumber;
}

namespace brim::views::kit {

class SliderRow : public QWidget {
public:
    SliderRow(const QString& label, double lower, double upper, QWidget* parent = nullptr, int fractionDigits = 2,
              int numberWidth = 48, int labelWidth = 70);

    // The owner's value (shown; calls nothing). Clamped for the slider only.
    void setValue(double value);
    double value() const { return value_; }
    // A new range (a fade's longest length follows the clip's); the value
    // is shown again inside it. Calls nothing.
    void setRange(double lower, double upper);
    double lower() const { return lower_; }
    double upper() const { return upper_; }

    // The user's change: the new value, inside the range.
    std::function<void(double)> onChanged;
    // For a read-out in another unit than the slider (decibels beside a
    // linear gain, a percent beside a fraction): the number shown for a
    // value. Unset, the value itself is shown.
    std::function<double(double)> numberFor;
    // When set, a committed number goes here as typed, and the owner
    // converts and limits it, instead of being clamped into the range and
    // handed to onChanged.
    std::function<void(double)> onTyped;
    // Slider drags begin and end (for owners that pause playback or hold a
    // preview while dragging).
    std::function<void()> onDragStarted;
    std::function<void()> onDragEnded;

    // A unit after the number ("%", "dB", "s", "×"), close to it and in a
    // column of its own, so the rows of a panel, with a unit or without
    // (an empty one keeps the column), end their numbers at one edge.
    void setUnit(const QString& unit);
    QLabel* unit() const { return unit_; }
    static constexpr int unitWidth = 16;
    static constexpr int unitGap = 3;

    QLabel* label() const { return label_; }
    QSlider* slider() const { return slider_; }
    EditableNumber* number() const { return number_; }

    // Slider positions (0 … steps) and values, for the owner's tests.
    static constexpr int steps = 1000;
    int positionFor(double value) const;
    double valueAt(int position) const;

private:
    void userChanged(double value);
    double shownNumber(double value) const;

    double lower_;
    double upper_;
    double value_;
    QLabel* label_;
    QSlider* slider_;
    EditableNumber* number_;
    QHBoxLayout* valueCell_;
    QLabel* unit_ = nullptr;
};

}  // namespace brim::views::kit
