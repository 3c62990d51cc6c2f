#pragma once
// The timeline pane: the header on top, a divider, then the scrolling body
// whose left margin holds the control column. The column moves with the
// body's vertical scroll; only the lanes scroll sideways; the header never
// scrolls.
//
// Zoom: the header's buttons and slider keep the playhead's x when it is in
// view, Fit scrolls back to the start; Ctrl + wheel and the platform's
// pinch keep the time under the pointer in place. Plain wheels scroll up
// and down; Shift + wheel and horizontal wheels scroll sideways.
#include <QWidget>

#include "views/timeline/ControlColumn.h"
#include "views/timeline/TimelineBody.h"
#include "views/timeline/TimelineHeader.h"

class QGestureEvent;

namespace brim::platform {
class UserInterfacePort;
}

namespace brim::views::timeline {

// The body with the control column in its left viewport margin, and the
// zoom gestures.
class PanelBody : public TimelineBody {
public:
    PanelBody(editor::EditorViewModel& editor, RetimeProgress* retimeProgress, platform::UserInterfacePort& alerts,
              QWidget* parent = nullptr);

    ControlColumn* column() const { return column_; }
    // Sets the zoom to `pps`, keeping `time` at `viewX` points from the lane
    // area's left edge.
    void zoomAround(double pps, double time, double viewX);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void placeColumn();
    // Ctrl + wheel zooms about `viewX` (points from the lanes' left edge);
    // false for any other wheel.
    bool wheelZoom(QWheelEvent* event, double viewX);
    bool gesture(QGestureEvent* event);

    editor::EditorViewModel& editor_;
    ControlColumn* column_;
    PinchZoom pinch_;
};

class TimelinePanel : public QWidget {
public:
    // `retimeProgress` may be null (no preview). `alerts` asks the lane and
    // row confirmations; it outlives the panel.
    TimelinePanel(editor::EditorViewModel& editor, RetimeProgress* retimeProgress,
                  platform::UserInterfacePort& alerts, QWidget* parent = nullptr);

    TimelineHeader* header() const { return header_; }
    PanelBody* body() const { return body_; }
    ControlColumn* column() const { return body_->column(); }

private:
    void zoom(double pps, TimelineHeader::ZoomAnchor anchor);

    editor::EditorViewModel& editor_;
    TimelineHeader* header_;
    PanelBody* body_;
};

}  // namespace brim::views::timeline
