/*
 * Maps a point in lane-area coordinates to what a press there would act on. hit() finds the band
 * in the geometry's top-to-bottom order: ruler, text lanes, captions, filter lanes, clip rows. It
 * then scans the editor's items in that band for the first one under x and picks an edge, handle
 * or body mode. keyframeAt does the same for keyframe diamonds on rows that are not audio rows.
 * The id lookups serve the drag code. snapEdge turns a raw drag delta into a clamped, possibly
 * snapped delta, and records in drag.snapX where the snap guide is drawn.
 */
#include "views/timeline/TimelineHitTest.h"

#include <algorithm>
#include <cmath>

#include "editor/EditorViewModel.h"

namespace brim::views::timeline {

namespace HitZones {
// Edge zones grow with the item's width in points but stay within [4, 11]: a 20-point clip gets
// 5.6 and a 100-point clip 11. Lane and filter edges cap at 9 and 10.
double clipEdge(double w) { return std::min(std::max(0.28 * w, 4.0), 11.0); }
double laneEdge(double w) { return std::min(std::max(0.22 * w, 4.0), 9.0); }
double filterEdge(double w) { return std::min(std::max(0.25 * w, 4.0), 10.0); }
}  // namespace HitZones

namespace {

// Lead edge, trail edge or body of a lane item spanning [s, e] at x.
TLMode laneZone(double x, double s, double e, double zone, TLMode lead, TLMode trail, TLMode body) {
    // The lead edge is tested first, so on an item narrower than two zones, the overlap goes to
    // the lead edge.
    if (x - s <= zone) return lead;
    if (e - x <= zone) return trail;
    return body;
}

bool withinSlack(double x, double s, double e) {
    // The slack widens the accepted x beyond both ends of the item, so a press just outside an
    // edge still grabs it.
    return s - HitZones::laneSlack <= x && x <= e + HitZones::laneSlack;
}

Hit clipHit(double x, double y, const models::Clip& c, Band band, int k, double pps) {
    Hit out;
    out.clipID = c.id;
    out.trackIndex = k;
    const double s = c.timelineStart * pps;
    const double e = (c.timelineStart + c.duration) * pps;
    // Clips with sound and stills fade, and their handles are drawn: both
    // can be dragged.
    if ((c.hasAudio || c.isImage) && y - band.top <= HitZones::fadeBand) {
        if (std::abs(x - (s + pps * c.fadeIn)) <= HitZones::fadeReach) {
            out.mode = TLMode::fadeIn;
            return out;
        }
        if (std::abs(x - (e - pps * c.fadeOut)) <= HitZones::fadeReach) {
            out.mode = TLMode::fadeOut;
            return out;
        }
    }
    // Trims take the ends; between them, a clip with sound offers its volume line, and the rest of
    // the clip moves it.
    const double zone = HitZones::clipEdge(e - s);
    if (x - s <= zone) {
        out.mode = TLMode::trimLead;
        return out;
    }
    if (e - x <= zone) {
        out.mode = TLMode::trimTrail;
        return out;
    }
    if (c.hasAudio) {
        // Level 1 puts the line at the band's top and 0 at its bottom. Gain 1 gives 0.625, so in a
        // 66-point row the line sits 24.75 below the top.
        const double lineY = band.top + band.height * (1.0 - volumeLevel(c.volume));
        if (std::abs(y - lineY) <= HitZones::volumeReach) {
            out.mode = TLMode::volume;
            return out;
        }
    }
    out.mode = TLMode::move;
    return out;
}

}  // namespace

float volumeLevel(float gain) {
    // Written as a negated comparison so a NaN gain also gives 0. Gains above that floor map -40
    // dB to 0 and +24 dB to 1.
    if (!(gain > 0.0001f)) return 0.0f;
    const float v = (20.0f * std::log10(gain) + 40.0f) / 64.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

Hit hit(QPointF point, const TimelineGeometry& g, const editor::EditorViewModel* editor) {
    Hit out;
    const double x = point.x(), y = point.y();
    // With no editor or a point that is not finite, the default Hit is returned.
    if (!editor || !std::isfinite(x) || !std::isfinite(y)) return out;
    const double pps = g.pps();
    // Anything above the ruler's bottom, at any x and including negative y, scrubs.
    if (y < Metrics::ruler) {
        out.mode = TLMode::scrub;
        return out;
    }
    // In a text lane, the first overlay in the editor's order on that lane within slack wins.
    if (const auto lane = g.textLaneAt(y)) {
        for (const auto& o : editor->textOverlays.get()) {
            if (o.lane != *lane) continue;
            const double s = o.start * pps, e = o.end * pps;
            if (!withinSlack(x, s, e)) continue;
            out.mode = laneZone(x, s, e, HitZones::laneEdge(e - s), TLMode::textTrimLead, TLMode::textTrimTrail,
                                TLMode::text);
            out.textID = o.id;
            return out;
        }
        // A miss in a lane still returns here, so the press never falls through to the bands
        // below.
        return out;
    }
    // Cues carry no lane: they all share the one captions band.
    if (g.inCaptionLane(y)) {
        for (const auto& cue : editor->captions.get()) {
            const double s = cue.start * pps, e = cue.end * pps;
            if (!withinSlack(x, s, e)) continue;
            out.mode = laneZone(x, s, e, HitZones::laneEdge(e - s), TLMode::captionTrimLead,
                                TLMode::captionTrimTrail, TLMode::caption);
            out.captionID = cue.id;
            return out;
        }
        return out;
    }
    if (const auto lane = g.filterLaneAt(y)) {
        for (const auto& f : editor->filters.get()) {
            if (f.lane != *lane) continue;
            const double s = f.timelineStart * pps, e = (f.timelineStart + f.duration) * pps;
            if (!withinSlack(x, s, e)) continue;
            out.mode = laneZone(x, s, e, HitZones::filterEdge(e - s), TLMode::filterTrimLead,
                                TLMode::filterTrimTrail, TLMode::filter);
            out.filterID = f.id;
            return out;
        }
        return out;
    }
    // Gaps between the bands above the rows give the default Hit.
    if (y < g.rowsTop()) return out;
    // From the rows' top downward, a press on no clip starts a marquee, including in gaps and
    // below the last row.
    out.mode = TLMode::marquee;
    const auto k = g.rowAt(y);
    const auto& rows = editor->tracks.get();
    // The row index also has to exist in the editor's tracks, since the geometry's rows may differ
    // from them.
    if (!k || static_cast<std::size_t>(*k) >= rows.size()) return out;
    const Band band = g.row(*k);
    for (const auto& c : rows[static_cast<std::size_t>(*k)].clips) {
        const double s = c.timelineStart * pps, e = (c.timelineStart + c.duration) * pps;
        // Both ends are inclusive, so at the join of two abutting clips, the one earlier in the
        // row's list wins.
        if (s <= x && x <= e) return clipHit(x, y, c, band, *k, pps);
    }
    // Empty space within a row: a marquee that knows its row.
    out.trackIndex = *k;
    return out;
}

std::optional<KeyframeHit> keyframeAt(QPointF point, const TimelineGeometry& g,
                                      const editor::EditorViewModel* editor) {
    const double x = point.x(), y = point.y();
    if (!editor || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const auto& rows = editor->tracks.get();
    // Only rows present in both the geometry and the editor are searched.
    const int count = std::min(g.rowCount(), static_cast<int>(rows.size()));
    for (int k = 0; k < count; ++k) {
        const auto& row = rows[static_cast<std::size_t>(k)];
        if (row.kind == models::TrackKind::audio) continue;
        const double top = g.row(k).top;
        // Diamonds sit only in a band at the top of each row.
        if (y < top || y > top + HitZones::diamondBand) continue;
        // The first key within reach in both axes wins. Its time is relative to the clip, so it is
        // drawn at (start + time) × pps, and it is returned as that relative time.
        for (const auto& c : row.clips)
            for (const auto& key : c.keyframes)
                if (std::abs(x - (c.timelineStart + key.time) * g.pps()) <= HitZones::diamondReachX &&
                    std::abs(y - (top + HitZones::diamondCentre)) <= HitZones::diamondReachY)
                    return KeyframeHit{c.id, key.id, k, key.time};
    }
    return std::nullopt;
}

const models::Clip* clip(const editor::EditorViewModel* editor, const std::optional<models::Uuid>& id) {
    if (!editor || !id) return nullptr;
    // A linear scan over every row, returning the first clip with that id.
    for (const auto& row : editor->tracks.get())
        for (const auto& c : row.clips)
            if (c.id == *id) return &c;
    return nullptr;
}

const models::FilterClip* filterClip(const editor::EditorViewModel* editor, const std::optional<models::Uuid>& id) {
    if (!editor || !id) return nullptr;
    for (const auto& f : editor->filters.get())
        if (f.id == *id) return &f;
    return nullptr;
}

// Reports the lock of the row holding the clip; an unknown clip counts as unlocked.
bool trackLocked(const editor::EditorViewModel* editor, const std::optional<models::Uuid>& clipID) {
    if (!editor || !clipID) return false;
    for (const auto& row : editor->tracks.get())
        for (const auto& c : row.clips)
            if (c.id == *clipID) return row.locked;
    return false;
}

Qt::CursorShape hoverCursor(TLMode mode) {
    // Every trim mode shows a horizontal resize cursor, and other modes fall back to the arrow.
    if (trimHoverModes.contains(mode)) return Qt::SizeHorCursor;
    if (mode == TLMode::fadeIn || mode == TLMode::fadeOut) return Qt::PointingHandCursor;
    if (mode == TLMode::volume) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

SnapFunction editorSnap(const editor::EditorViewModel& editor) {
    // The editor is captured by reference, so the function must not outlive it.
    return [&editor](double t, double threshold, const SnapExclusions& ex) {
        return editor.snapTime(t, threshold, ex.clip, ex.caption, ex.filter);
    };
}

double snapEdge(double edge, double rawDX, double minDX, double maxDX, const SnapExclusions& exclusions, double pps,
                const SnapFunction& snap, TimelineDrag& drag) {
    // Only NaN limits are rejected, so an infinite minDX or maxDX leaves that side unbounded.
    const bool finite = std::isfinite(edge) && std::isfinite(rawDX) && !std::isnan(minDX) &&
                        !std::isnan(maxDX) && std::isfinite(pps) && pps > 0;
    if (!finite) {
        drag.snapX.reset();
        return 0;
    }
    if (!snap) return rawDX;
    // The threshold is 9 points in seconds, at least 0.04 s: 0.15 s at 60 pps, and 0.04 s at 320
    // pps instead of 0.028 s.
    const double d = std::min(std::max(rawDX, minDX), maxDX);
    const auto result = snap(edge + d / pps, std::max(9 / pps, 0.04), exclusions);
    // An unsnapped time stays where it was dragged: the snap raises times
    // before 0 to 0, but a still's leading edge may go there (the rest of
    // the timeline then makes room), and every other edge's limits already
    // keep it at or after 0.
    const double t = result.snapped ? result.time : edge + d / pps;
    // The snapped time is clamped back inside the limits.
    const double g = std::min(std::max(t, edge + minDX / pps), edge + maxDX / pps);
    // The guide is drawn only when a snap held through the clamp. For an edge at 10 s, a raw delta
    // of 30 at 60 pps and a snap to 10.45 s, the result is 27.
    if (result.snapped && std::abs(g - t) < 0.0001)
        drag.snapX = g * pps;
    else
        drag.snapX.reset();
    return (g - edge) * pps;
}

}  // namespace brim::views::timeline
