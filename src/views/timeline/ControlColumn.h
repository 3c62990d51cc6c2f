#pragma once
// The timeline's control column: the 160-point strip left of the lanes
// (with a 1-point divider at its right edge) holding, band for band, a
// header for every lane and row of the geometry: a blank cell beside the
// ruler, the lane headers, the row headers, or two placeholder controls
// when there are no rows. It scrolls up and down with the lanes, never
// sideways.
//
// Headers are widgets; they are made or removed only when the list of
// lanes or rows changes (a row header is known by its row's id, so it keeps
// its fader and focus when the row moves), otherwise updated in place, and
// each is placed at its band's top from the geometry. Row headers glide to
// a new place on a spring (0.2 s, damping 0.85) when their row moves; the
// lifted one follows the pointer.
//
// The column follows the bands as they are drawn: while a timeline drag
// shows a landing that adds a row, the headers below it glide aside and the
// new row's band shows its name, dimmed, until the release makes it.
//
// The column owns the row drag (RowReorder) and ends it itself when the
// dragged header goes away. Every confirmation (clearing a lane, deleting
// a row with clips) goes through the window's alert port.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "views/EditorObserver.h"
#include "views/timeline/LaneHeaders.h"
#include "views/timeline/RowHeaders.h"
#include "views/timeline/RowReorder.h"
#include "views/timeline/TimelineGeometry.h"

namespace brim::platform {
class UserInterfacePort;
}

namespace brim::views::timeline {

class ControlColumn : public QWidget {
public:
    static constexpr int columnWidth = static_cast<int>(Metrics::leftColumn) + 1;  // and the divider

    ControlColumn(editor::EditorViewModel& editor, platform::UserInterfacePort& alerts,
                  std::function<TimelineGeometry()> geometry, QWidget* parent = nullptr);
    ~ControlColumn() override;

    // The content y at the column's top (the lanes' vertical scroll).
    void setScrollY(double y);
    double scrollY() const { return scrollY_; }
    // Brings the headers up to the editor now (made, removed, updated, placed).
    void refresh();
    // The drawn bands may have changed (a drag's landing): the lane headers
    // follow their count and every header its band.
    void follow();
    // The rows as drawn (the drag's landing's, else the editor's); by
    // default the editor's.
    void setShownRows(std::function<const models::Rows&()> rows) { shownRows_ = std::move(rows); }
    // The bands the drawing shows for rows the project does not hold yet,
    // with their names (content y).
    struct PendingRow {
        double top = 0;
        double height = 0;
        QString name;
    };
    const std::vector<PendingRow>& pendingRows() const { return pending_; }
    // Headers glide; off, they jump (tests).
    void setSpringEnabled(bool enabled);

    const std::vector<LaneHeader*>& laneHeaders() const { return lanes_; }
    // In the order of the rows.
    std::vector<RowHeader*> rowHeaders() const;
    RowHeader* rowHeader(const models::Uuid& rowID) const;
    const std::vector<PlaceholderControl*>& placeholders() const { return placeholders_; }
    RowReorder& reorder() { return reorder_; }

    // The confirmations (also what the headers' buttons call).
    void clearLane(LaneKind kind, int lane);
    void deleteRow(const models::Uuid& rowID);

    // The content y a header's top shows now (the spring's position).
    double shownTop(const QWidget* header) const;
    // How far row `rowID`'s lane is drawn from its band now: the lanes glide
    // on the same spring as the headers.
    double laneShift(const models::Uuid& rowID) const;
    // The lanes' shifts changed: they need a repaint.
    std::function<void()> onLanesMoved;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Slide {
        double target = 0;
        double shown = 0;
        double velocity = 0;
    };

    void rebuildLanes(const TimelineGeometry& g);
    void syncRows();
    void place();
    void stepSprings();
    static bool step(Slide& s, double dt);
    // Asks through the port; rebuilding waits while the box is up.
    int ask(const std::string& title, const std::string& action);
    void rowDragged(const models::Uuid& rowID, double dy);
    void rowDragEnded();

    editor::EditorViewModel& editor_;
    platform::UserInterfacePort& alerts_;
    std::function<TimelineGeometry()> geometry_;
    std::function<const models::Rows&()> shownRows_;
    std::vector<PendingRow> pending_;
    RowReorder reorder_;
    double scrollY_ = 0;
    int textLanes_ = -1, filterLanes_ = -1;
    bool captions_ = false;
    std::vector<LaneHeader*> lanes_;
    std::map<models::Uuid, RowHeader*> rows_;
    std::vector<PlaceholderControl*> placeholders_;
    std::map<const QWidget*, Slide> slides_;
    std::map<models::Uuid, Slide> laneSlides_;
    bool springEnabled_ = true;
    QTimer springTimer_;
    QElapsedTimer springClock_;
    bool lanesWereShifted_ = false;
    bool asking_ = false;
    bool refreshPending_ = false;
    EditorObserver observer_;
};

}  // namespace brim::views::timeline
