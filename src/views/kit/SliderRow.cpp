/*
 * Builds a row of label, slider and EditableNumber and keeps all three in step with one stored
 * value. The slider works in integer positions 0 to steps, which positionFor and valueAt map to
 * and from the value range. Slider moves and committed numbers both pass through userChanged,
 * which updates the number and, with its signals blocked, the slider, then calls onChanged.
 * setValue and setRange redraw the same way but call nothing, so the owner can push values without
 * hearing them back.
 */
#include "views/kit/SliderRow.h"

#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/widgets/EditableNumber.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace brim::views::kit {

// Bounds given in reverse order are swapped; the value starts at the lower bound.
SliderRow::SliderRow(const QString& label, double lower, double upper, QWidget* parent, int fractionDigits,
                     int numberWidth, int labelWidth)
    : QWidget(parent), lower_(std::min(lower, upper)), upper_(std::max(lower, upper)), value_(lower_),
      label_(makeLabel(label, Tokens::Type::callout, Tokens::Text::secondary(), this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      number_(new EditableNumber(
          [this](double v) {
              // With onTyped set, the number goes there unclamped; otherwise it is clamped first,
              // so 150 typed on a 0 to 100 row reaches userChanged as 100.
              if (onTyped)
                  onTyped(v);
              else
                  userChanged(std::clamp(v, lower_, upper_));
          },
          fractionDigits, numberWidth, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Tokens::Space::s);
    label_->setFixedWidth(labelWidth);
    label_->setBuddy(slider_);
    slider_->setRange(0, steps);
    // With steps at 1000, an arrow key moves 10 positions (a hundredth of the range) and Page Up
    // or Page Down moves 100.
    slider_->setSingleStep(steps / 100);
    slider_->setPageStep(steps / 10);
    slider_->setAccessibleName(label);
    slider_->setFocusPolicy(Qt::StrongFocus);
    passWheelUnlessFocused(slider_);
    number_->setAccessibleName(label + QStringLiteral(" value"));
    row->addWidget(label_);
    row->addWidget(slider_, 1);
    valueCell_ = new QHBoxLayout;
    valueCell_->setSpacing(unitGap);
    valueCell_->addWidget(number_);
    row->addLayout(valueCell_);
    // setValue, setRange and userChanged block this signal while they move the handle, so their
    // own moves never come back as user changes.
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int position) { userChanged(valueAt(position)); });
    QObject::connect(slider_, &QSlider::sliderPressed, this, [this] {
        if (onDragStarted) onDragStarted();
    });
    QObject::connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (onDragEnded) onDragEnded();
    });
    setValue(lower_);
}

void SliderRow::setUnit(const QString& unit) {
    if (!unit_) {
        unit_ = makeLabel({}, Tokens::Type::caption, Tokens::Text::secondary(), this);
        unit_->setFixedWidth(unitWidth);
        unit_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        valueCell_->addWidget(unit_);
    }
    unit_->setText(unit);
}

int SliderRow::positionFor(double value) const {
    if (upper_ <= lower_ || !std::isfinite(value)) return 0;
    // A value outside the range lands on an end; a NaN or infinite value, or an empty range, gives
    // position 0. For a 0 to 2 range, 0.5 gives t = 0.25 and position 250.
    const double t = (std::clamp(value, lower_, upper_) - lower_) / (upper_ - lower_);
    return static_cast<int>(std::lround(t * steps));
}

double SliderRow::valueAt(int position) const {
    // The two end positions return the bounds exactly, free of rounding error.
    if (position <= 0) return lower_;
    if (position >= steps) return upper_;
    return lower_ + (upper_ - lower_) * position / steps;
}

void SliderRow::setRange(double lower, double upper) {
    lower_ = std::min(lower, upper);
    upper_ = std::max(lower, upper);
    const QSignalBlocker quiet(slider_);
    slider_->setValue(positionFor(value_));
}

double SliderRow::shownNumber(double value) const { return numberFor ? numberFor(value) : value; }

// The stored value is not clamped; only the slider's position is.
void SliderRow::setValue(double value) {
    value_ = value;
    number_->setValue(shownNumber(value));
    // A value the slider already shows (within one step) leaves the handle
    // where the user's drag put it.
    if (positionFor(value) != slider_->value()) {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(positionFor(value));
    }
}

// Stores and shows the value as setValue does, then reports it through onChanged.
void SliderRow::userChanged(double value) {
    value_ = value;
    number_->setValue(shownNumber(value));
    if (positionFor(value) != slider_->value()) {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(positionFor(value));
    }
    if (onChanged) onChanged(value);
}

}  // namespace brim::views::kit
