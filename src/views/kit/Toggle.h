#pragma once
// An on/off switch with its label after it. Space or a click flips it; the
// user's flips reach `onToggled` (setChecked from the owner calls nothing).
#include <QAbstractButton>
#include <functional>

namespace brim::views::kit {

class Toggle : public QAbstractButton {
public:
    explicit Toggle(const QString& label, QWidget* parent = nullptr);

    std::function<void(bool)> onToggled;

    QSize sizeHint() const override;
    QRect switchRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void nextCheckState() override;
};

}  // namespace brim::views::kit
