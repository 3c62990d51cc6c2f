/*
 * Builds the timeline's scroll area and wires its parts together. The canvas is the viewport, the
 * scroll bars' ranges follow the canvas geometry, and `ScrollBars` presents those bars to
 * `TimelineAutoScroll` as a port in content points. Mouse events go to `TimelineInteraction`
 * first. Right presses become menus built by `TimelineMenus`, and library drags are passed to
 * `TimelineDrops`. One timer ticks auto-scroll for both gestures and library drags. Each tick
 * re-reads the cursor, refreshes the hover or gesture, and restarts or stops the timer.
 */
#include "views/timeline/TimelineBody.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "views/Theme.h"
#include "views/panels/media/MediaDragPayload.h"
#include "views/timeline/TimelineHitTest.h"

#include "views/timeline/TimelineMouse.h"

namespace brim::views::timeline {

namespace {

// Scroll bars count in int: a range beyond it (a very long project at a
// high zoom) stops at its end.
int scrollRange(double value) {
    // The value is rounded up, then kept within 0 and INT_MAX / 2. An excess of 1200.3 gives 1201,
    // and a negative excess (content smaller than the view) gives 0.
    return static_cast<int>(std::clamp(std::ceil(value), 0.0, static_cast<double>(INT_MAX / 2)));
}

}  // namespace

// The body's two scroll bars as auto-scroll sees them: content points, the
// value rounded to the bars' whole points.
class TimelineBody::ScrollBars final : public ScrollPort {
public:
    explicit ScrollBars(TimelineBody& body) : body_(body) {}
    QRectF visibleRect() const override {
        const QSize size = body_.viewport()->size();
        // The top-left is the bars' values and the size is the viewport's, so the rectangle is in
        // content points.
        return {QPointF(body_.horizontalScrollBar()->value(), body_.verticalScrollBar()->value()), QSizeF(size)};
    }
    QSizeF documentSize() const override {
        const QSize size = body_.viewport()->size();
        // The document is each bar's maximum plus the viewport size. With a maximum of 800 and a
        // width of 400, that is 1200, so a bar at its maximum shows the document's end.
        return {static_cast<double>(body_.horizontalScrollBar()->maximum()) + size.width(),
                static_cast<double>(body_.verticalScrollBar()->maximum()) + size.height()};
    }
    QPointF scrollTo(QPointF to) override {
        auto* h = body_.horizontalScrollBar();
        auto* v = body_.verticalScrollBar();
        // Each target is clamped to the bar's range and rounded to whole points, for example 100.4
        // becomes 100. The return value reads back what the bars hold, so auto-scroll compensates
        // by the rounded distance.
        h->setValue(static_cast<int>(std::lround(std::clamp(to.x(), 0.0, static_cast<double>(h->maximum())))));
        v->setValue(static_cast<int>(std::lround(std::clamp(to.y(), 0.0, static_cast<double>(v->maximum())))));
        return {static_cast<double>(h->value()), static_cast<double>(v->value())};
    }

private:
    TimelineBody& body_;
};

TimelineBody::TimelineBody(editor::EditorViewModel& editor, RetimeProgress* retimeProgress, QWidget* parent)
    : QAbstractScrollArea(parent), editor_(editor), drag_(std::make_unique<TimelineDrag>()) {
    setFrameShape(QFrame::NoFrame);
    canvas_ = new TimelineCanvas(editor, *drag_, retimeProgress);
    // `setViewport` hands the parentless canvas to the scroll area, which then owns it.
    setViewport(canvas_);
    interaction_ = std::make_unique<TimelineInteraction>(editor, *drag_);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    // Any layout change on the canvas recomputes the ranges, so the bars follow the geometry.
    canvas_->setLayoutChanged([this] { updateScrollRanges(); });
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::surface());
    setPalette(palette);
    setAutoFillBackground(true);
    updateScrollRanges();

    menus_ = std::make_unique<TimelineMenus>(editor);
    drops_ = std::make_unique<TimelineDrops>(editor, *drag_);
    scrollBars_ = std::make_unique<ScrollBars>(*this);
    // Auto-scroll moves the body's own bars through `scrollBars_`, which must already exist here.
    autoScroll_ = std::make_unique<TimelineAutoScroll>(*scrollBars_, *drag_, &editor);
    autoScroll_->setLibraryDragging([this] { return drops_->libraryDragging(); });
    // `gesture_` is read at every call, so the source installed below, or one set later, is what
    // auto-scroll sees.
    autoScroll_->setGestureSource([this]() -> std::optional<AutoScrollGesture> {
        return gesture_ ? gesture_() : std::nullopt;
    });
    autoScrollTimer_.setTimerType(Qt::PreciseTimer);
    // Whole milliseconds only: 17 is the nearest to 1/60 s.
    autoScrollTimer_.setInterval(static_cast<int>(std::lround(AutoScrollMetrics::tickSeconds * 1000)));
    connect(&autoScrollTimer_, &QTimer::timeout, this, [this] { autoScrollTick(); });
    // The mouse cycle's drags scroll the view near its edges; after each
    // tick the cycle replays its last event under the still pointer, so
    // snapping and the neighbours' preview follow the content.
    setGestureSource([this]() -> std::optional<AutoScrollGesture> {
        const auto& op = interaction_->op();
        if (!op) return std::nullopt;
        // The gesture counts as refused whenever the interaction says it does not scroll. `clipID`
        // gives the clip whose move has a floor at time 0.
        return AutoScrollGesture{op->mode, op->clipID, !interaction_->scrolls()};
    });
    interaction_->setAutoScroll(AutoScrollHook{
        [this](QPointF content) { updateAutoScroll(content - canvas_->scroll()); },
        [this] { stopAutoScroll(); }});
    setAfterAutoScroll([this](QPointF scrolled) { interaction_->scrolled(scrolled); });
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // By default the menu is shown modally with `QMenu::exec`.
    presentMenu_ = [](QMenu& menu, const QPoint& at) { return menu.exec(at); };
}

TimelineBody::~TimelineBody() {
    autoScrollTimer_.stop();
}

void TimelineBody::updateScrollRanges() {
    const auto g = canvas_->geometry();
    const QSize visible = viewport()->size();
    auto* h = horizontalScrollBar();
    auto* v = verticalScrollBar();
    // The range is the frame minus the visible part. A frame of 3000 with 800 visible gives 0 to
    // 2200. The page step is at least 1 for an empty viewport.
    h->setRange(0, scrollRange(g.frameWidth(visible.width()) - visible.width()));
    h->setPageStep(std::max(visible.width(), 1));
    v->setRange(0, scrollRange(g.frameHeight(visible.height()) - visible.height()));
    v->setPageStep(std::max(visible.height(), 1));
    // `setRange` may clamp the bars' values, so the canvas takes its scroll from them afterwards.
    canvas_->setScroll(QPointF(h->value(), v->value()));
}

bool TimelineBody::viewportEvent(QEvent* event) {
    // Mouse events go to the interaction in content points, and an event it takes ends there.
    if (interaction_ && forwardMouseEvent(*interaction_, *event, canvas_->scroll())) return true;
    switch (event->type()) {
    // The canvas paints, hovers and explains itself.
    case QEvent::Paint:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::ToolTip:
        // Returning false leaves these events to the canvas widget instead of the scroll area.
        return false;
    case QEvent::Resize: {
        // Base handling runs first, then the ranges follow the new viewport size.
        const bool handled = QAbstractScrollArea::viewportEvent(event);
        updateScrollRanges();
        return handled;
    }
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void TimelineBody::scrollContentsBy(int, int) {
    // The deltas are ignored. The canvas takes the bars' absolute values, so every way of moving
    // the bars ends at the same scroll.
    canvas_->setScroll(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

void TimelineBody::wheelEvent(QWheelEvent* event) {
    // A wheel without a horizontal part scrolls sideways with Shift held.
    if (event->modifiers() & Qt::ShiftModifier && event->angleDelta().x() == 0) {
        auto* h = horizontalScrollBar();
        // One notch of 120 (eighths of a degree) moves 60 points, and turning the wheel away moves
        // the view left.
        h->setValue(h->value() - event->angleDelta().y() / 2);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

QPointF TimelineBody::contentPoint(QPointF viewportPoint) const {
    return viewportPoint + canvas_->scroll();
}

// ---- Context menus

void TimelineBody::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // A right press while a left gesture runs belongs to that gesture.
    if ((QGuiApplication::mouseButtons() & Qt::LeftButton) || (gesture_ && gesture_())) return;
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    // A keyboard request has no useful pointer position, so the point comes from the selection or
    // the view.
    const QPointF content = fromKeyboard ? keyboardMenuPoint() : contentPoint(event->pos());
    const TimelineMenu model = menus_->open(content, canvas_->editorGeometry());

    QMenu menu(this);
    std::vector<std::pair<QAction*, MenuAction>> actions;
    for (const auto& item : model.items) {
        if (item.separator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(item.title);
        action->setEnabled(item.enabled);
        // Each action is paired with its `MenuAction` so the chosen `QAction` can be mapped back.
        // Separators get no pair.
        actions.emplace_back(action, *item.action);
    }
    // A keyboard point goes from content to viewport coordinates, then to global ones.
    const QPoint at = fromKeyboard ? viewport()->mapToGlobal((content - canvas_->scroll()).toPoint()) : event->globalPos();
    // Without a presenter nothing is chosen and nothing is performed.
    QAction* chosen = presentMenu_ ? presentMenu_(menu, at) : nullptr;
    // Only an enabled chosen action is performed.
    for (const auto& [action, what] : actions)
        if (action == chosen && action->isEnabled()) menus_->perform(what);
}

QPointF TimelineBody::keyboardMenuPoint() const {
    const auto g = canvas_->editorGeometry();
    const QRectF visible(canvas_->scroll(), QSizeF(viewport()->size()));
    // The first clip with the selected id, in row order, that has a visible part wins. Its width
    // is at least 1, so a zero-length clip still yields a point. A clip spanning 100 to 500 in a
    // view from 300 to 1100 gives x = 400.
    if (const auto& id = editor_.selectedClipID.get()) {
        const auto& rows = editor_.tracks.get();
        for (std::size_t k = 0; k < rows.size(); ++k)
            for (const auto& c : rows[k].clips) {
                if (c.id != *id) continue;
                const Band band = g.row(static_cast<int>(k));
                const QRectF r(g.x(c.timelineStart), band.top, std::max(g.x(c.duration), 1.0), band.height);
                const QRectF shown = r.intersected(visible);
                if (!shown.isEmpty()) return shown.center();
            }
    }
    return visible.center();
}

// ---- Drops from the media library

void TimelineBody::dropHover(const QDropEvent& event) {
    // The parsed payload is kept so `autoScrollTick` can refresh the hover after scrolling with no
    // new drag event.
    dropPayload_ = MediaDragPayload::parse(event.mimeData());
    drops_->hover(dropPayload_, contentPoint(event.position()), canvas_->editorGeometry());
}

void TimelineBody::dragEnterEvent(QDragEnterEvent* event) {
    // Every drag is offered a copy; what it carries is judged at the drop.
    autoScroll_->libraryDragEntered();
    dropHover(*event);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TimelineBody::dragMoveEvent(QDragMoveEvent* event) {
    dropHover(*event);
    // The event position is already in viewport points.
    updateAutoScroll(event->position());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TimelineBody::dragLeaveEvent(QDragLeaveEvent* event) {
    // Leaving clears the hover preview and the kept payload, and halts auto-scroll.
    drops_->cleanUp();
    dropPayload_.reset();
    stopAutoScroll();
    event->accept();
}

void TimelineBody::dropEvent(QDropEvent* event) {
    // Scrolling stops before the drop so the drop lands on the content under the pointer.
    stopAutoScroll();
    dropPayload_.reset();
    const bool added = drops_->drop(MediaDragPayload::parse(event->mimeData()), contentPoint(event->position()),
                                    canvas_->editorGeometry());
    if (added) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // Refused: the drag reports no drop and its picture goes back.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

// ---- Auto-scroll

void TimelineBody::setGestureSource(std::function<std::optional<AutoScrollGesture>()> source) {
    gesture_ = std::move(source);
}

void TimelineBody::updateAutoScroll(QPointF viewportPoint) {
    // The timer runs exactly while a speed is not zero. An active timer is not restarted, which
    // keeps the tick rhythm.
    autoScroll_->update(contentPoint(viewportPoint));
    if (!autoScroll_->running())
        autoScrollTimer_.stop();
    else if (!autoScrollTimer_.isActive())
        autoScrollTimer_.start();
}

void TimelineBody::stopAutoScroll() {
    autoScroll_->stop();
    autoScrollTimer_.stop();
}

void TimelineBody::autoScrollTick() {
    const QPointF scrolled = autoScroll_->step();
    // The pointer is read from the cursor because a resting pointer sends no events.
    const QPointF pointer = QPointF(viewport()->mapFromGlobal(QCursor::pos()));
    if (!scrolled.isNull()) {
        // A drag resting near the edge sends no new events: its ghost
        // follows the pointer over the scrolled content from here.
        if (drops_->libraryDragging()) drops_->hover(dropPayload_, contentPoint(pointer), canvas_->editorGeometry());
        if (afterAutoScroll_) afterAutoScroll_(scrolled);
    }
    // Checked after the step, so a body that went hidden still applies this last scroll but ticks
    // no more.
    if (!isVisible()) {
        stopAutoScroll();
        return;
    }
    // Speeds are recomputed from the current pointer, which also stops the timer once the pointer
    // leaves the bands.
    updateAutoScroll(pointer);
}

}  // namespace brim::views::timeline
