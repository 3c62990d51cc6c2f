#pragma once
// The timeline pane's scrolling body: a scroll area whose viewport is the
// TimelineCanvas, with its scroll ranges taken from the geometry (the lane
// area's frame, never smaller than what is visible). The panel built around
// it later adds the header and the control column.
//
// The body also turns a right press into a context menu (TimelineMenus),
// a drag from the media library into a drop (TimelineDrops), and runs the
// auto-scroll of drops and gestures on its own scroll bars
// (TimelineAutoScroll, ticked by a 1/60 s timer that reads the pointer).
#include <QAbstractScrollArea>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "views/timeline/TimelineAutoScroll.h"
#include "views/timeline/TimelineCanvas.h"
#include "views/timeline/TimelineDrops.h"
#include "views/timeline/TimelineMenus.h"

class QMenu;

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

    TimelineMenus& menus() { return *menus_; }
    TimelineDrops& drops() { return *drops_; }
    TimelineAutoScroll& autoScroll() { return *autoScroll_; }

    // ---- Auto-scroll for the gestures. The gesture in progress (nothing
    // when none) is asked at every update and tick; a right press while one
    // runs opens no menu.
    void setGestureSource(std::function<std::optional<AutoScrollGesture>()> source);
    // The pointer moved to `viewportPoint` during a drag: the speeds again,
    // the ticks started or stopped.
    void updateAutoScroll(QPointF viewportPoint);
    void stopAutoScroll();
    bool autoScrolling() const { return autoScrollTimer_.isActive(); }
    // Told after every tick that scrolled, with the distance (content
    // points), so a gesture can refresh its preview under the pointer.
    void setAfterAutoScroll(std::function<void(QPointF scrolled)> after) { afterAutoScroll_ = std::move(after); }
    // One tick, as the timer runs it.
    void autoScrollTick();

    // Shows a context menu at a global point and returns the chosen action
    // (QMenu::exec by default; tests choose without a pop-up).
    using MenuPresenter = std::function<QAction*(QMenu& menu, const QPoint& globalPoint)>;
    void setMenuPresenter(MenuPresenter presenter) { presentMenu_ = std::move(presenter); }

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class ScrollBars;
    QPointF contentPoint(QPointF viewportPoint) const;
    // Where a menu asked for from the keyboard opens: the selected clip's
    // middle when it is in view, else the middle of the view.
    QPointF keyboardMenuPoint() const;
    void dropHover(const QDropEvent& event);

    editor::EditorViewModel& editor_;
    std::unique_ptr<TimelineDrag> drag_;
    TimelineCanvas* canvas_;
    std::unique_ptr<TimelineMenus> menus_;
    std::unique_ptr<TimelineDrops> drops_;
    std::unique_ptr<ScrollBars> scrollBars_;
    std::unique_ptr<TimelineAutoScroll> autoScroll_;
    std::function<std::optional<AutoScrollGesture>()> gesture_;
    QTimer autoScrollTimer_;
    std::function<void(QPointF)> afterAutoScroll_;
    MenuPresenter presentMenu_;
    // The id the hovering drag carries, for the preview after a tick.
    std::optional<models::Uuid> dropPayload_;

    std::unique_ptr<TimelineInteraction> interaction_;
};

}  // namespace brim::views::timeline
