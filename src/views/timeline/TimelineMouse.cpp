/*
 * Routes the canvas's mouse events to a TimelineInteraction, adding the scroll offset to each
 * viewport position so the gesture sees lane-area points. The return value tells the canvas
 * whether the event was consumed by the gesture.
 */
#include "views/timeline/TimelineMouse.h"

#include <QMouseEvent>

#include "views/timeline/TimelineInteraction.h"

namespace brim::views::timeline {

bool forwardMouseEvent(TimelineInteraction& interaction, QEvent& event, QPointF scroll) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto& mouse = static_cast<QMouseEvent&>(event);
        if (mouse.button() != Qt::LeftButton) return false;
        // A press always starts a gesture, even while one is active. A double click arrives as a
        // second press and restarts it.
        interaction.press(mouse.position() + scroll, mouse.modifiers());
        return true;
    }
    case QEvent::MouseMove: {
        // Moves outside a gesture go back to the canvas, which can use them as hover.
        if (!interaction.active()) return false;
        auto& mouse = static_cast<QMouseEvent&>(event);
        if (!(mouse.buttons() & Qt::LeftButton)) {
            // The release went elsewhere: nothing is committed.
            interaction.cancel();
            return false;
        }
        interaction.drag(mouse.position() + scroll, mouse.modifiers());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto& mouse = static_cast<QMouseEvent&>(event);
        if (mouse.button() != Qt::LeftButton || !interaction.active()) return false;
        interaction.release(mouse.position() + scroll, mouse.modifiers());
        return true;
    }
    // The gesture is cancelled, but false lets the canvas handle these events too.
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        interaction.cancel();
        return false;
    default:
        return false;
    }
}

}  // namespace brim::views::timeline
