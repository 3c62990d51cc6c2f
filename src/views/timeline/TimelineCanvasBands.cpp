/*
 * Paints every band of the timeline in content points. paintBands walks the ruler, the text,
 * caption and grade lanes and the clip rows from top to bottom, skips each band that misses the
 * visible rectangle, and passes the pass (all, still or live) to the lane painters, which split
 * chips and clips between the still layer and what is painted over it. Chips go through
 * paintChipCopy and paintChip: the body is a stamp, and the label is cut to the room left by grips
 * and by chips drawn over it. Caption chips come from a memo that is rebuilt only when the cues,
 * their selection, the zoom or the landing change. paintOverlays draws the marquee, the drop
 * ghost, the playhead and the snap line over the bands, and elided memoizes the label truncation.
 */
#include "views/timeline/TimelineCanvas.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/timeline/TimelineCanvasPainting.h"
#include "views/widgets/Timecode.h"

// The painting of the bands: the ruler, the text, caption and grade lanes
// with their chips, the clip rows (each clip in TimelineCanvasClips.cpp),
// the placeholder lanes of an empty timeline, and what lies over them all
// (marquee, drop ghost, playhead, snap line).

namespace brim::views::timeline {

namespace T = Tokens::Timeline;

// The row count is the smaller of the geometry's rows and the shown rows, so neither list is
// indexed past its end. vertically keeps a band that touches the visible rectangle, edges
// included.
void TimelineCanvas::paintBands(QPainter& p, const TimelineGeometry& g, const QRectF& visible, Pass pass) {
    const auto& shownRows = shown().rows;
    const int rows = std::min(g.rowCount(), static_cast<int>(shownRows.size()));
    const auto vertically = [&](Band band) { return band.bottom() >= visible.top() && band.top <= visible.bottom(); };
    // During a move with held clips, each row is painted twice: first the clips that stay (moving
    // false), then the held ones (moving true). The held clips therefore lie over every row, not
    // only their own.
    const bool holding = drag_.mode == TLMode::move && !drag_.movingIDs.empty();
    // The live pass skips the ruler, the lane strips and the placeholders, and places rows on
    // their unshifted bands.
    if (pass == Pass::live) {
        // Over the still layer: the chips the view's edge cuts, the live
        // clips in their rows, then the held ones.
        for (int i = 0; i < g.textLanes(); ++i)
            if (vertically(g.textLane(i))) paintTextLane(p, g, i, visible, pass);
        if (const auto band = g.captionLane(); band && vertically(*band)) paintCaptionLane(p, g, visible, pass);
        for (int j = 0; j < g.filterLanes(); ++j)
            if (vertically(g.filterLane(j))) paintGradeLane(p, g, j, visible, pass);
        for (int k = 0; k < rows; ++k)
            if (vertically(g.row(k))) paintRow(p, g, k, visible, false, pass);
        if (holding)
            for (int k = 0; k < rows; ++k)
                if (vertically(g.row(k))) paintRow(p, g, k, visible, true, pass);
        return;
    }

    if (vertically(g.ruler())) paintRuler(p, g, visible);
    for (int i = 0; i < g.textLanes(); ++i)
        if (vertically(g.textLane(i))) paintTextLane(p, g, i, visible, pass);
    if (const auto band = g.captionLane(); band && vertically(*band)) paintCaptionLane(p, g, visible, pass);
    for (int j = 0; j < g.filterLanes(); ++j)
        if (vertically(g.filterLane(j))) paintGradeLane(p, g, j, visible, pass);
    // A row is culled where it is drawn, its band shifted by rowShift_, the same way paintRow
    // shifts it. A gliding row is therefore not dropped while its shifted band is still in view.
    const auto bandOf = [&](int k) {
        Band band = g.row(k);
        if (rowShift_) band.top += rowShift_(shownRows[static_cast<std::size_t>(k)].id);
        return band;
    };
    for (int k = 0; k < rows; ++k)
        if (vertically(bandOf(k))) paintRow(p, g, k, visible, false, pass);
    // The clips the gesture holds pass over every row.
    if (pass == Pass::all && holding)
        for (int k = 0; k < rows; ++k)
            if (vertically(bandOf(k))) paintRow(p, g, k, visible, true, pass);
    // With no shown rows, the video and audio placeholder lanes take the place of rows.
    if (rows == 0) paintPlaceholders(p, g, visible);
}

// The duration is floored at shortestSpan, so an empty timeline still gets ticks.
void TimelineCanvas::paintRuler(QPainter& p, const TimelineGeometry& g, const QRectF& visible) {
    const double h = Metrics::ruler;
    p.fillRect(QRectF(visible.left(), 0, visible.width(), h), T::rulerBackground());
    const double duration = std::max(g.duration(), Metrics::shortestSpan);
    // A label reaches right of its tick: start one step early.
    const double step = rulerStep(g.pps()) * g.pps();
    // step is one ruler step in points. For example, a step of 5 s at 20 pps starts the ticks 100
    // points left of the view, so the label of a tick just off screen still shows its right part.
    const auto ticks = rulerTicks(g.pps(), duration, visible.left() - step, visible.right());
    p.setFont(fonts_->ruler);
    const QColor secondary = Tokens::Text::secondary();
    p.setPen(QPen(secondary, 1));
    // Antialiasing is off for the 1-point tick lines, which run 8 points up from the ruler's
    // bottom edge. It is turned back on for the labels.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const double t : ticks) {
        const double x = t * g.pps();
        p.drawLine(QPointF(x, h - 8), QPointF(x, h));
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    const double textHeight = fonts_->rulerMetrics.height();
    for (const double t : ticks) {
        const double x = t * g.pps();
        // Each label sits in an 80-point box starting 2 points right of its tick, centred on y =
        // 6.
        p.drawText(QRectF(x + 2, 6 - textHeight / 2, 80, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   timecode(t));
    }
}

// The body is drawn over r, the chip limited to near the view by nearView, so a chip much wider
// than the view stays small. The stamp key is the fill and the stamped size, so chips of one
// colour and size share one picture.
void TimelineCanvas::paintChip(QPainter& p, const ChipVisual& c, const ChipLook& look, double top,
                               std::optional<Span> labelRoom) {
    const QRectF full(c.x, top + c.y, c.w, canvas_paint::chipHeight);
    const QRectF r = canvas_paint::nearView(full, visibleNow_);
    {
        const QRectF local(QPointF(), r.size());
        stamp(p, {Stamp::chip, look.fill.rgba(), {stampValue(r.width()), stampValue(r.height())}}, r.topLeft(), local,
              [&](QPainter& sp) {
                  QPainterPath shape;
                  shape.addRoundedRect(local, 3, 3);
                  sp.fillPath(shape, look.fill);
              });
    }
    // The label keeps clear of the grips a selected chip shows, and of the
    // chips drawn over this one (labelRoom).
    const double inset = chipLabelInset(c, look.inset);
    // The label starts at the chip's start, or at the view's edge where that edge cuts the chip. A
    // labelRoom edge inside the chip keeps 4 more points of gap from the chip drawn there. An edge
    // within 0.5 of the chip's own end keeps only the inset. Example: chip 100–300 with room
    // 180–300 gives textLeft = max(100 + inset, 184).
    double textLeft = std::max(full.left(), r.left()) + inset;
    double right = r.right() - inset;
    if (labelRoom) {
        textLeft = std::max(textLeft, labelRoom->left + (labelRoom->left > full.left() + 0.5 ? 4.0 : 0.0));
        right = std::min(right, labelRoom->right - (labelRoom->right < full.right() - 0.5 ? 4.0 : 0.0));
    }
    if (!look.symbol.isEmpty() && right - textLeft > 0) {
        // The lock icon is 7 points, other symbols 8. The label then moves right by the icon's
        // size plus 3.
        const int size = look.symbol == QLatin1String("lock.fill") ? 7 : 8;
        const QPixmap icon = Icons::pixmap(look.symbol, size, look.label, p.device()->devicePixelRatioF());
        p.drawPixmap(QPointF(textLeft, r.center().y() - size / 2.0), icon);
        textLeft += size + 3;
    }
    // The name is drawn only if more than 2 points are left for it.
    if (right - textLeft > 2) {
        p.setFont(fonts_->name);
        p.setPen(look.label);
        const QRectF textRect(textLeft, r.top(), right - textLeft, r.height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided(c.label, textRect.width(), fonts_->nameMetrics));
    }
    if (c.selected) {
        // The outline is inset by half a point, so its 1-point stroke lies inside r. The grips are
        // 3 × 13 points, 2 points in from each end of the whole chip, centred vertically (6.5 is
        // half of 13).
        p.setPen(QPen(look.outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // Grips at both ends while selected.
        const double gy = r.center().y() - 6.5;
        QPainterPath grips;
        grips.addRoundedRect(QRectF(full.left() + 2, gy, 3, 13), 1, 1);
        grips.addRoundedRect(QRectF(full.right() - 5, gy, 3, 13), 1, 1);
        p.fillPath(grips, look.grip);
    }
}

// A chip is cut when it reaches more than 12 points past either edge of the view. Cut chips belong
// to the live pass and the rest to the still pass, so a still pass and a live pass together draw
// each chip once. Example: view 0–800 and chip x = −20: cut, so live only.
bool TimelineCanvas::chipInPass(double x, double w, Pass pass) const {
    if (pass == Pass::all) return true;
    const bool cut = x < visibleNow_.left() - 12 || x + w > visibleNow_.right() + 12;
    return cut == (pass == Pass::live);
}

void TimelineCanvas::paintTextLane(QPainter& p, const TimelineGeometry& g, int lane, const QRectF& visible,
                                   Pass pass) {
    const Band band = g.textLane(lane);
    // The lane strip reaches 8 points past each side of the view, so its rounded ends never show.
    if (pass != Pass::live) {
        QPainterPath strip;
        strip.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(strip, T::textLane());
    }
    const auto& selected = editor_.selectedTextIDs.get();
    // The chip the gesture holds is drawn last in its lane.
    for (int round = 0; round < 2; ++round)
        for (const auto& o : shown().texts) {
            if (o.lane != lane) continue;
            // Culling allows 4 points before the start and 12 after the end. max(o.end, o.start)
            // keeps an end before its start from making the span negative.
            if (!canvas_paint::spans(o.start * g.pps() - 4, std::max(o.end, o.start) * g.pps() + 12, visible)) continue;
            const auto c = textChip(o, drag_, selected.contains(o.id), g.pps());
            if ((c.z > 0) != (round == 1)) continue;
            if (!chipInPass(c.x, c.w, pass)) continue;
            const ChipLook look{T::textChip(c.selected), Tokens::Named::teal(), QColor(Qt::white), QColor(Qt::white),
                                c.locked ? QStringLiteral("lock.fill") : QString(), 4};
            paintChipCopy(p, c, look, band.top);
        }
}

void TimelineCanvas::paintChipCopy(QPainter& p, const ChipVisual& c, const ChipLook& look, double top,
                                   std::optional<Span> labelRoom) {
    if (!c.copy) {
        paintChip(p, c, look, top, labelRoom);
        return;
    }
    // The current opacity is multiplied rather than replaced, then restored, so the chips that
    // follow keep the caller's opacity.
    const double opacity = p.opacity();
    p.setOpacity(opacity * 0.75);
    paintChip(p, c, look, top, labelRoom);
    p.setOpacity(opacity);
}

void TimelineCanvas::paintCaptionLane(QPainter& p, const TimelineGeometry& g, const QRectF& visible, Pass pass) {
    const Band band = *g.captionLane();
    if (pass != Pass::live) {
        QPainterPath strip;
        strip.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(strip, T::captionLane());
    }
    const auto& layout = captionLayout(g.pps());
    for (std::size_t i = 0; i < layout.chips.size(); ++i) {
        const auto& c = layout.chips[i];
        if (!canvas_paint::spans(c.x - 4, c.x + c.w + 12, visible)) continue;
        if (!chipInPass(c.x, c.w, pass)) continue;
        // A selected cue is a cream chip: its label and grips in ink.
        const ChipLook look{T::captionChip(c.selected), Theme::accent(),
                            c.selected ? Theme::onAccent() : QColor(Qt::white),
                            c.selected ? Tokens::withAlpha(Theme::onAccent(), 0.6) : QColor(Qt::white), QString(), 4};
        paintChipCopy(p, c, look, band.top, layout.rooms[i]);
    }
}

const TimelineCanvas::CaptionLayout& TimelineCanvas::captionLayout(double pps) {
    const auto& cues = shown().captions;
    const auto& selected = editor_.selectedCaptionIDs.get();
    auto& memo = captionLayout_;
    // The memo stands while identical holds for the cue lists, the selection and zoom are equal,
    // and the landing pointer is the same.
    if (memo.valid && identical(memo.cues, cues) && memo.selected == selected && memo.pps == pps &&
        memo.landing == drag_.landing)
        return memo;
    // Cues may overlap (a move or a trim leaves them so). They are drawn
    // by start, a longer one under a shorter one that starts with it, and
    // the selected ones over the rest; each label goes in the widest part
    // of its chip that no chip drawn over it covers, so every label shows
    // as far as its chip does. Worked out over every cue, so a part of the
    // view painted alone places its labels as the whole view does.
    memo.chips.clear();
    memo.chips.reserve(cues.size());
    for (const auto& cue : cues) memo.chips.push_back(captionChip(cue, drag_, selected.contains(cue.id), pps));
    // Unselected chips sort before selected ones, then by x. At an equal x the wider chip comes
    // first, under the narrower one: x = 10 with w 50 is drawn before x = 10 with w 20.
    // stable_sort keeps the cue order for full ties.
    std::stable_sort(memo.chips.begin(), memo.chips.end(), [](const ChipVisual& a, const ChipVisual& b) {
        if (a.selected != b.selected) return !a.selected;
        if (a.x != b.x) return a.x < b.x;
        return a.w > b.w;
    });
    std::vector<Span> footprints;
    footprints.reserve(memo.chips.size());
    for (const auto& c : memo.chips) footprints.push_back({c.x, c.x + c.w});
    // The rooms are worked out from the footprints in drawing order, so rooms[i] belongs to
    // chips[i].
    memo.rooms = labelSpans(footprints);
    // Copies of the inputs are kept for the next comparison.
    memo.cues = cues;
    memo.selected = selected;
    memo.pps = pps;
    memo.landing = drag_.landing;
    memo.valid = true;
    return memo;
}

void TimelineCanvas::paintGradeLane(QPainter& p, const TimelineGeometry& g, int lane, const QRectF& visible,
                                    Pass pass) {
    const Band band = g.filterLane(lane);
    if (pass != Pass::live) {
        QPainterPath strip;
        strip.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(strip, T::gradeLane());
    }
    // Only one grade can be selected, so a single ID is compared. The culling here allows 14
    // points past the end.
    const auto& selected = editor_.selectedFilterID.get();
    for (int round = 0; round < 2; ++round)
        for (const auto& f : shown().filters) {
            if (f.lane != lane) continue;
            if (!canvas_paint::spans(f.timelineStart * g.pps() - 4, f.end() * g.pps() + 14, visible)) continue;
            const auto c = gradeChip(f, drag_, selected == f.id, g.pps());
            if ((c.z > 0) != (round == 1)) continue;
            if (!chipInPass(c.x, c.w, pass)) continue;
            const ChipLook look{T::gradeChip(c.selected), Tokens::white(0.85), QColor(Qt::white), QColor(Qt::white),
                                QStringLiteral("camera.filters"), 6};
            paintChipCopy(p, c, look, band.top);
        }
}

void TimelineCanvas::paintRow(QPainter& p, const TimelineGeometry& g, int k, const QRectF& visible, bool moving,
                              Pass pass) {
    const auto& row = shown().rows[static_cast<std::size_t>(k)];
    Band band = g.row(k);
    if (rowShift_) band.top += rowShift_(row.id);
    // Hidden rows are drawn at 0.4 opacity. The opacity is set, not multiplied, and is reset to 1
    // at the end.
    p.setOpacity(row.isVisible ? 1.0 : 0.4);
    // A dropped clip is drawn as the drop's ghost, not as a clip.
    const DragLanding* dropped = drag_.landing && drag_.landing->drop ? drag_.landing.get() : nullptr;
    if (!moving && pass != Pass::live) {
        QPainterPath lane;
        lane.addRoundedRect(QRectF(visible.left() - 8, band.top, visible.width() + 16, band.height), 4, 4);
        p.fillPath(lane, T::rowLane());
    }
    for (const auto& c : row.clips) {
        const bool inMove = drag_.mode == TLMode::move && drag_.movingIDs.contains(c.id);
        if (inMove != moving) continue;
        // Outside the moving call, a still or live pass picks clips by isLive. Held clips skip
        // this test: they are drawn in the all pass or in the moving call of the live pass.
        if (!moving && pass != Pass::all && isLive(c.id) != (pass == Pass::live)) continue;
        // Clips a drop creates are left out, because paintOverlays draws the drop's ghost where
        // they go.
        if (dropped && dropped->created.contains(c.id)) continue;
        paintClip(p, c, row, band.top, band.height, visible);
    }
    p.setOpacity(1);
}

void TimelineCanvas::paintPlaceholders(QPainter& p, const TimelineGeometry& g, const QRectF& visible) {
    struct Lane {
        const char* icon;
        const char* hint;
        double height;
    };
    // The placeholders start at content x 0 and reach at least the view's right edge. They stack a
    // video lane and an audio lane, with rowGap between them.
    const double width = std::max(g.frameWidth(visible.right()), visible.right());
    double top = g.rowsTop();
    for (const Lane lane : {Lane{"film", "Drag video clips here", Metrics::videoRow},
                            Lane{"waveform", "Drag audio clips here", Metrics::audioRow}}) {
        const QRectF r(0, top, width, lane.height);
        QPainterPath shape;
        shape.addRoundedRect(r, 5, 5);
        p.fillPath(shape, Tokens::white(0.025));
        QPen dashed(Tokens::white(0.14), 1, Qt::CustomDashLine);
        dashed.setDashPattern({6, 4});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
        const QColor tertiary = Tokens::Text::tertiary();
        const int iconSize = Tokens::Type::caption + 2;
        const double cy = r.center().y();
        p.drawPixmap(QPointF(12, cy - iconSize / 2.0),
                     Icons::pixmap(QString::fromLatin1(lane.icon), iconSize, tertiary, p.device()->devicePixelRatioF()));
        p.setFont(fonts_->hint);
        p.setPen(tertiary);
        p.drawText(QRectF(12 + iconSize + 6, r.top(), 400, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(lane.hint));
        top += lane.height + Metrics::rowGap;
    }
}

void TimelineCanvas::paintOverlays(QPainter& p, const QRectF& visible, double frameHeight) {
    if (drag_.marqueeRect) {
        const QRectF r = *drag_.marqueeRect;
        p.fillRect(r, T::marqueeFill());
        p.setPen(QPen(Theme::accent(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
    if (drag_.dropX) {
        const QRectF r(*drag_.dropX, drag_.dropTop, drag_.dropWidth, drag_.dropHeight);
        QPainterPath shape;
        shape.addRoundedRect(r, 5, 5);
        p.fillPath(shape, T::ghostFill());
        QPen dashed(T::ghostStroke(), 1.5, Qt::CustomDashLine);
        // Dash lengths count in pen widths, so dividing by 1.5 gives 5-point dashes and 3-point
        // gaps. The 0.75 inset is half the pen width.
        dashed.setDashPattern({5 / 1.5, 3 / 1.5});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        // The border lies inside the ghost's edge.
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 4.25, 4.25);
    }
    // The playhead and the snap line span the visible part of [0, frameHeight]. The playhead's x
    // comes from the editor's clock and zoom, 2 points wide.
    const double top = std::max(0.0, visible.top());
    const double bottom = std::min(frameHeight, visible.bottom());
    const double x = editor_.clock.time.get() * editor_.pixelsPerSecond.get();
    if (canvas_paint::spans(x, x + 2, visible)) p.fillRect(QRectF(x, top, 2, bottom - top), Theme::accent());
    // Over the playhead: an edge snapped to the playhead shows its line.
    if (drag_.snapX && canvas_paint::spans(*drag_.snapX, *drag_.snapX + 1.5, visible))
        p.fillRect(QRectF(*drag_.snapX, top, 1.5, bottom - top), T::snapLine());
}

QString TimelineCanvas::elided(const QString& text, double width, const QFontMetricsF& metrics) {
    // The key joins the text, the width in whole points and the font's height. Widths 120.3 and
    // 120.9 share the key 120, and the text is elided at floor(width), which is also 120, so one
    // entry fits both.
    const QString key = text + u'\x1f' + QString::number(static_cast<int>(width)) + u'\x1f' +
                        QString::number(metrics.height());
    if (const auto it = elideCache_.constFind(key); it != elideCache_.constEnd()) return *it;
    // Once the cache holds more than 4096 entries, it is emptied whole rather than trimmed.
    if (elideCache_.size() > 4096) elideCache_.clear();
    const QString out = metrics.elidedText(text, Qt::ElideRight, std::floor(width));
    elideCache_.insert(key, out);
    return out;
}

}  // namespace brim::views::timeline
