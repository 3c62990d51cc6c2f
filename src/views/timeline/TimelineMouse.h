#pragma once
// The Qt side of the timeline's mouse cycle: turns the events of the
// canvas (viewport points plus the scroll offset) into the lane-area points
// and calls of a TimelineInteraction.
//
// The left button drives the cycle (a double click counts as a press). A
// gesture whose release cannot come any more is cancelled: the window
// stops being active, the canvas is hidden, or a move arrives without the
// left button held (a menu or dialog took the mouse meanwhile).
#include <QPointF>

class QEvent;

namespace brim::views::timeline {

class TimelineInteraction;

// Hands `event` (an event of the canvas) to the gesture. True when the
// event belongs to the gesture and the canvas should not act on it (a move
// during a gesture is no hover).
bool forwardMouseEvent(TimelineInteraction& interaction, QEvent& event, QPointF scroll);

}  // namespace brim::views::timeline
