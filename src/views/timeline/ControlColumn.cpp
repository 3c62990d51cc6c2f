/*
 * Lays out the timeline's left column: one LaneHeader per text lane, the captions lane and each
 * filter lane, one RowHeader per track keyed by track id, and two placeholders while there are no
 * tracks. refresh rebuilds everything from the editor and runs on each observer notice; follow
 * only re-places widgets when the geometry moved; place positions every widget at its geometry
 * band minus scrollY_. Header tops and each row's lane offset move through damped springs (slides_
 * per header widget, laneSlides_ per row id), stepped by a 16 ms timer. Deleting a row or clearing
 * a lane asks through alerts_, and refreshes wait while that box is open.
 */
#include "views/timeline/ControlColumn.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <set>

#include "editor/EditorViewModel.h"
#include "platform/UserInterface.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/timeline/TimelinePanelLogic.h"

namespace brim::views::timeline {

namespace {

constexpr double columnInset = 6;  // the column's padding left and right
constexpr double headerSpringResponse = 0.2;
constexpr double headerSpringDamping = 0.85;

}  // namespace

ControlColumn::ControlColumn(editor::EditorViewModel& editor, platform::UserInterfacePort& alerts,
                             std::function<TimelineGeometry()> geometry, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      alerts_(alerts),
      geometry_(std::move(geometry)),
      reorder_(editor),
      observer_(editor, this, [this] { refresh(); }) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::surface());
    setPalette(palette);
    // 16 ms is about 60 ticks a second; stepSprings measures the real elapsed time anyway, so a
    // late tick only makes a longer step.
    springTimer_.setInterval(16);
    connect(&springTimer_, &QTimer::timeout, this, [this] { stepSprings(); });
    refresh();
}

ControlColumn::~ControlColumn() {
    // The headers' callbacks point here; they go first.
    for (auto& [id, header] : rows_) {
        header->onReorderDrag = nullptr;
        header->onReorderEnd = nullptr;
        header->onDeleteRequest = nullptr;
    }
}

void ControlColumn::setScrollY(double y) {
    // A non-finite or unchanged scroll offset is ignored, so place is not rerun for nothing.
    if (!std::isfinite(y) || y == scrollY_) return;
    scrollY_ = y;
    place();
}

void ControlColumn::setSpringEnabled(bool enabled) {
    springEnabled_ = enabled;
    if (!enabled) {
        springTimer_.stop();
        // Turning the springs off snaps every slide to its target at once, and onLanesMoved is
        // told so the lanes are redrawn without any leftover shift.
        for (auto& [w, s] : slides_) s.shown = s.target, s.velocity = 0;
        for (auto& [id, s] : laneSlides_) s.shown = s.target, s.velocity = 0;
        if (onLanesMoved) onLanesMoved();
        place();
    }
}

std::vector<RowHeader*> ControlColumn::rowHeaders() const {
    std::vector<RowHeader*> out;
    // Headers come back in the editor's track order, not the map's order; tracks without a header
    // are skipped.
    for (const auto& t : editor_.tracks.get())
        if (auto it = rows_.find(t.id); it != rows_.end()) out.push_back(it->second);
    return out;
}

RowHeader* ControlColumn::rowHeader(const models::Uuid& rowID) const {
    auto it = rows_.find(rowID);
    return it == rows_.end() ? nullptr : it->second;
}

void ControlColumn::refresh() {
    // A confirmation's box runs its own event loop: the header that asked
    // stays until the answer is in.
    if (asking_) {
        refreshPending_ = true;
        return;
    }
    const TimelineGeometry g = geometry_();
    rebuildLanes(g);
    syncRows();
    place();
}

void ControlColumn::follow() {
    if (asking_) return;
    const TimelineGeometry g = geometry_();
    // Unlike refresh, this path reaches rebuildLanes only when the lane counts or the captions
    // lane changed, so unchanged lane headers are not refreshed here.
    if (g.textLanes() != textLanes_ || g.filterLanes() != filterLanes_ || g.hasCaptions() != captions_)
        rebuildLanes(g);
    place();
}

void ControlColumn::rebuildLanes(const TimelineGeometry& g) {
    if (g.textLanes() != textLanes_ || g.filterLanes() != filterLanes_ || g.hasCaptions() != captions_) {
        textLanes_ = g.textLanes();
        filterLanes_ = g.filterLanes();
        captions_ = g.hasCaptions();
        // deleteLater keeps each old header alive until control returns to the event loop, so a
        // header whose own callback led here is not destroyed under it.
        for (auto* l : lanes_) {
            l->hide();
            l->deleteLater();
        }
        lanes_.clear();
        const auto add = [this](LaneKind kind, int lane) {
            auto* header = new LaneHeader(editor_, kind, lane, this);
            header->onClear = [this](LaneKind k, int n) { clearLane(k, n); };
            header->show();
            lanes_.push_back(header);
        };
        // lanes_ holds text lanes first, then captions, then filters; place looks up each header's
        // band by its kind and lane.
        for (int i = 0; i < textLanes_; ++i) add(LaneKind::text, i);
        if (captions_) add(LaneKind::captions, 0);
        for (int j = 0; j < filterLanes_; ++j) add(LaneKind::filters, j);
    } else {
        for (auto* l : lanes_) l->refresh();
    }
}

void ControlColumn::syncRows() {
    const auto& rows = editor_.tracks.get();
    std::set<models::Uuid> present;
    for (const auto& t : rows) present.insert(t.id);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        RowHeader* gone = it->second;
        // The dragged header went away: its drag ends here, rebuilding once
        // when it had moved a row.
        if (reorder_.dragID() == it->first) reorder_.endDrag();
        gone->onReorderDrag = nullptr;
        gone->onReorderEnd = nullptr;
        gone->onDeleteRequest = nullptr;
        gone->hide();
        gone->deleteLater();
        // slides_ is keyed by widget pointer, so the entry is erased before the widget goes;
        // otherwise a later header at the same address could inherit its spring.
        slides_.erase(gone);
        laneSlides_.erase(it->first);
        it = rows_.erase(it);
    }
    for (const auto& t : rows) {
        auto it = rows_.find(t.id);
        if (it != rows_.end()) {
            // Existing headers are updated in place, which keeps their slides and any running
            // glide.
            it->second->setRow(t);
            continue;
        }
        auto* header = new RowHeader(editor_, t, this);
        const models::Uuid id = t.id;
        header->onReorderDrag = [this, id](double dy) { rowDragged(id, dy); };
        header->onReorderEnd = [this] { rowDragEnded(); };
        header->onDeleteRequest = [this](const models::Uuid& rowID) { deleteRow(rowID); };
        header->show();
        rows_.emplace(t.id, header);
    }
    // Only the header whose id is being dragged is lifted; all others are set back down.
    for (auto& [id, header] : rows_) header->setLifted(reorder_.dragID() == id);

    const bool empty = rows.empty();
    // The placeholders are made once when the tracks become empty and removed when the first track
    // appears, so repeated refreshes never duplicate them.
    if (empty && placeholders_.empty()) {
        placeholders_.push_back(new PlaceholderControl(QStringLiteral("Video"), QStringLiteral("film"), this));
        placeholders_.push_back(new PlaceholderControl(QStringLiteral("Audio"), QStringLiteral("waveform"), this));
        for (auto* p : placeholders_) p->show();
    } else if (!empty && !placeholders_.empty()) {
        for (auto* p : placeholders_) {
            p->hide();
            p->deleteLater();
        }
        placeholders_.clear();
    }
}

void ControlColumn::place() {
    const TimelineGeometry g = geometry_();
    const int x = static_cast<int>(columnInset);
    const int w = static_cast<int>(Metrics::leftColumn - 2 * columnInset);
    const auto at = [&](QWidget* widget, double top, double height) {
        // Tops are in content coordinates; subtracting the scroll and rounding gives the widget's
        // y in the column.
        widget->setGeometry(x, static_cast<int>(std::lround(top - scrollY_)), w, static_cast<int>(height));
    };
    for (auto* l : lanes_) {
        Band band;
        switch (l->kind()) {
        case LaneKind::text:
            band = g.textLane(l->lane());
            break;
        case LaneKind::captions:
            // Without a captions lane its header gets a default Band.
            band = g.captionLane().value_or(Band{});
            break;
        case LaneKind::filters:
            band = g.filterLane(l->lane());
            break;
        }
        at(l, band.top, band.height);
    }
    // shownRows_, when set, replaces the editor's tracks with the order to show; rows beyond the
    // geometry's row count are not placed.
    const auto& rows = shownRows_ ? shownRows_() : editor_.tracks.get();
    bool moving = false;
    RowHeader* lifted = nullptr;
    std::vector<PendingRow> pending;
    for (int k = 0; k < static_cast<int>(rows.size()) && k < g.rowCount(); ++k) {
        const auto& row = rows[static_cast<std::size_t>(k)];
        RowHeader* header = rowHeader(row.id);
        if (!header) {
            // A row only the drag's landing holds.
            const Band band = g.row(k);
            pending.push_back({band.top, band.height, QString::fromStdString(row.name)});
            continue;
        }
        const Band band = g.row(k);
        // A header seen for the first time starts at rest in its slot, with shown and target both
        // at the band top.
        auto [slide, fresh] = slides_.try_emplace(header, Slide{band.top, band.top, 0});
        Slide& s = slide->second;
        if (header->lifted()) {
            // Follows the pointer, never sprung.
            s.target = band.top;
            // The lifted header sits at its slot plus the drag offset while its target stays the
            // slot, so once released it springs back from where the pointer left it.
            s.shown = band.top + reorder_.offset();
            s.velocity = 0;
            lifted = header;
        } else {
            // A released header glides into its slot as a moved one does.
            if (s.target != band.top) {
                s.target = band.top;
                if (fresh) s.shown = band.top;
            }
            if (!springEnabled_) s.shown = s.target, s.velocity = 0;
            if (s.shown != s.target) moving = true;
        }
        at(header, s.shown, band.height);
    }
    // The lanes: every row whose place changed glides there, the dragged one too.
    bool lanesShifted = false;
    for (int k = 0; k < static_cast<int>(rows.size()) && k < g.rowCount(); ++k) {
        const auto& id = rows[static_cast<std::size_t>(k)].id;
        if (!rows_.contains(id)) continue;  // a landing's new row: drawn in place
        const double target = g.row(k).top;
        // Lane slides are keyed by row id and start at rest; laneShift reports shown − target, the
        // offset at which that row's lane content is drawn.
        auto [it, fresh] = laneSlides_.try_emplace(id, Slide{target, target, 0});
        Slide& s = it->second;
        if (s.target != target) {
            s.target = target;
            if (!springEnabled_ || fresh) s.shown = target;
        }
        if (s.shown != s.target) lanesShifted = moving = true;
    }
    // onLanesMoved fires on every pass while lanes are shifted and once more on the pass they
    // settle, so the final resting place is also drawn.
    if ((lanesShifted || lanesWereShifted_) && onLanesMoved) onLanesMoved();
    lanesWereShifted_ = lanesShifted;
    // Raising the lifted header keeps it above the rows it passes over.
    if (lifted) lifted->raise();
    pending_ = std::move(pending);
    if (placeholders_.size() == 2) {
        at(placeholders_[0], g.rowsTop(), Metrics::videoRow);
        at(placeholders_[1], g.rowsTop() + Metrics::videoRow + Metrics::rowGap, Metrics::audioRow);
    }
    // The timer starts only when something moves, and the clock restarts with it so the first step
    // measures from now.
    if (moving && springEnabled_ && !springTimer_.isActive()) {
        springClock_.start();
        springTimer_.start();
    }
    update();
}

void ControlColumn::stepSprings() {
    // Milliseconds become seconds, clamped to 1…50 ms: a tick delayed by 200 ms still advances
    // only 0.05 s, which keeps a stall from throwing headers far.
    double dt = springClock_.isValid() ? springClock_.restart() / 1000.0 : 0.016;
    dt = std::clamp(dt, 0.001, 0.05);
    bool moving = false;
    for (auto& [w, s] : slides_) moving |= step(s, dt);
    for (auto& [id, s] : laneSlides_) moving |= step(s, dt);
    if (!moving) springTimer_.stop();
    place();
}

bool ControlColumn::step(Slide& s, double dt) {
    // With a 0.2 s response and 0.85 damping, the stiffness is (2π/0.2)² ≈ 987 and the damping ≈
    // 53.4, a ratio of 0.85 of critical, so headers settle with a slight overshoot.
    const double stiffness = std::pow(2 * M_PI / headerSpringResponse, 2);
    const double damping = 4 * M_PI * headerSpringDamping / headerSpringResponse;
    // A few small steps per frame keep the integration steady.
    for (int i = 0; i < 4; ++i) {
        const double h = dt / 4;
        const double force = -stiffness * (s.shown - s.target) - damping * s.velocity;
        s.velocity += force * h;
        s.shown += s.velocity * h;
    }
    // A slide within 0.25 points of its target and slower than 2 points a second is snapped onto
    // it and reported as stopped.
    if (std::abs(s.shown - s.target) < 0.25 && std::abs(s.velocity) < 2) {
        s.shown = s.target;
        s.velocity = 0;
        return false;
    }
    return true;
}

double ControlColumn::laneShift(const models::Uuid& rowID) const {
    auto it = laneSlides_.find(rowID);
    return it == laneSlides_.end() ? 0 : it->second.shown - it->second.target;
}

double ControlColumn::shownTop(const QWidget* header) const {
    auto it = slides_.find(header);
    // A header without a slide reports its widget y plus the scroll, the same content coordinate
    // that slides hold.
    return it == slides_.end() ? header->y() + scrollY_ : it->second.shown;
}

void ControlColumn::rowDragged(const models::Uuid& rowID, double dy) {
    reorder_.drag(rowID, dy);
    for (auto& [id, header] : rows_) header->setLifted(reorder_.dragID() == id);
    place();
}

void ControlColumn::rowDragEnded() {
    reorder_.endDrag();
    for (auto& [id, header] : rows_) header->setLifted(false);
    place();
}

int ControlColumn::ask(const std::string& title, const std::string& action) {
    // asking_ makes refresh and follow do nothing during the box's nested loop; a refresh that was
    // asked for meanwhile runs once after the answer.
    asking_ = true;
    // "Cancel" first: a box closed without a choice answers 0.
    const int answer = alerts_.alert(title, "", {"Cancel", action});
    asking_ = false;
    if (refreshPending_) {
        refreshPending_ = false;
        refresh();
    }
    return answer;
}

void ControlColumn::clearLane(LaneKind kind, int lane) {
    switch (kind) {
    case LaneKind::text: {
        int count = 0;
        // The count of overlays in this lane only shapes the prompt text; answer 1 is the action
        // button.
        for (const auto& o : editor_.textOverlays.get()) count += o.lane == lane;
        if (ask(textLaneDeletePrompt(count), "Delete Text") == 1) editor_.clearTextLane(lane);
        break;
    }
    case LaneKind::captions:
        if (ask(captionsDeletePrompt(static_cast<int>(editor_.captions.get().size())), "Delete Captions") == 1)
            editor_.clearAllCaptions();
        break;
    case LaneKind::filters: {
        int count = 0;
        for (const auto& f : editor_.filters.get()) count += f.lane == lane;
        if (ask(filterLaneDeletePrompt(count), "Delete Filters") == 1) editor_.clearFilterLane(lane);
        break;
    }
    }
}

void ControlColumn::deleteRow(const models::Uuid& rowID) {
    const models::Track* row = nullptr;
    for (const auto& t : editor_.tracks.get())
        if (t.id == rowID) row = &t;
    if (!row) return;
    // A row without clips is deleted at once, without asking.
    if (row->clips.empty()) {
        editor_.deleteTrack(rowID);
        return;
    }
    const std::string title = rowDeleteTitle(row->name, static_cast<long long>(row->clips.size()));
    if (ask(title, "Delete Row") == 1) editor_.deleteTrack(rowID);
}

void ControlColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The divider between the column and the lanes.
    p.fillRect(QRectF(Metrics::leftColumn, 0, 1, height()), Tokens::Fill::raised());
    // A row the drag would make: its band, dashed, with the name it gets.
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& row : pending_) {
        // The half-point offsets and the one-point shrink keep the one-point dashed outline on
        // whole pixels, inside the row's band.
        const QRectF r(columnInset + 0.5, row.top - scrollY_ + 0.5, Metrics::leftColumn - 2 * columnInset - 1,
                       row.height - 1);
        QPen dashed(Tokens::white(0.25), 1, Qt::CustomDashLine);
        dashed.setDashPattern({4, 3});
        p.setPen(dashed);
        p.setBrush(Tokens::white(0.03));
        p.drawRoundedRect(r, 5, 5);
        p.setPen(Tokens::Text::tertiary());
        p.setFont(Tokens::font(Tokens::Type::caption2));
        p.drawText(r.adjusted(7, 5, -7, -5), Qt::AlignLeft | Qt::AlignTop, row.name);
    }
}

}  // namespace brim::views::timeline
