#pragma once
// The thin strip between two panes that the user drags to change a pane's
// width or height. The size belongs to the owner: the handle reads it when a
// drag begins and writes it on every change of the drag.
#include <QWidget>
#include <functional>
#include <optional>

#include "views/widgets/ResizeArithmetic.h"

namespace brim::views {

class ResizeHandle : public QWidget {
public:
    enum class Axis { horizontal, vertical };
    static constexpr int thickness = 6;

    ResizeHandle(Axis axis, std::function<double()> value, std::function<void(double)> setValue, ResizeRange range,
                 bool invert, QWidget* parent = nullptr);

    Axis axis() const { return axis_; }
    bool dragging() const { return start_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Axis axis_;
    std::function<double()> value_;
    std::function<void(double)> setValue_;
    ResizeRange range_;
    bool invert_;
    std::optional<QPointF> pressedAt_;  // window coordinates
    std::optional<double> start_;       // the size when the current drag began
};

}  // namespace brim::views
