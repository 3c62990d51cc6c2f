#pragma once
// The timeline pane's scrolling body: a scroll area whose viewport is the
// TimelineCanvas, with its scroll ranges taken from the geometry (the lane
// area's frame, never smaller than what is visible). The panel built around
// it later adds the header and the control column.
#include <QAbstractScrollArea>
#include <memory>

#include "views/timeline/TimelineCanvas.h"
#include "views/timeline/TimelineInteraction.h"

namespace brim::views::timeline {

class TimelineBody : public QAbstractScrollArea {
public:
    TimelineBody(editor::EditorViewModel& editor, RetimeProgress* retimeProgress, QWidget* parent = nullptr);
    ~TimelineBody() override;

    TimelineCanvas* canvas() const { return canvas_; }
    TimelineDrag& drag() { return *drag_; }
    // The mouse cycle on the lane area, fed by the canvas's mouse events.
    TimelineInteraction& interaction() { return *interaction_; }

    // Brings the scroll ranges up to the geometry now.
    void updateScrollRanges();

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::unique_ptr<TimelineDrag> drag_;
    TimelineCanvas* canvas_;
    std::unique_ptr<TimelineInteraction> interaction_;
};

}  // namespace brim::views::timeline
