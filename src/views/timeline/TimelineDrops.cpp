/*
 * Turns a library drag into a timeline preview and then a clip. hover runs add as a dry run
 * through landingOf, takes the created clip's landed row and span for the ghost, and turns the
 * landing's spring starts into point offsets before publishing them into the shared drag state.
 * cleanUp clears those preview fields and publishes only when one was set; drop cleans up first,
 * then runs add for real. add is the one path to the editor, so preview and drop place the clip
 * the same way.
 */
#include "views/timeline/TimelineDrops.h"

#include <algorithm>
#include <cmath>

#include "editor/RowRules.h"
#include "media/MediaItem.h"
#include "views/timeline/TimelineLanding.h"

namespace brim::views::timeline {

namespace {

// Seconds at x, never below 0 (and 0 for an x that is not a number).
double dropStartAt(double x, const TimelineGeometry& g) {
    const double t = g.time(x);
    // A NaN fails both tests, so it falls to 0 like any negative time.
    return std::isfinite(t) && t > 0 ? t : 0;
}

}  // namespace

std::map<models::Uuid, double> shiftOffsets(const editor::EditorViewModel& editor,
                                            const std::map<models::Uuid, double>& starts, double pps) {
    std::map<models::Uuid, double> out;
    // No starts: the rows are not walked.
    if (starts.empty()) return out;
    for (const auto& row : editor.tracks.get())
        for (const auto& c : row.clips)
            if (const auto it = starts.find(c.id); it != starts.end() && !out.contains(c.id))
                out.emplace(c.id, (it->second - c.timelineStart) * pps);
    return out;
}

std::optional<models::Uuid> trackID(double y, const TimelineGeometry& geometry, const editor::EditorViewModel& editor) {
    const auto k = geometry.rowAt(y);
    const auto& rows = editor.tracks.get();
    // rowAt may name an index outside the editor's rows, negative or past the end; either gives no
    // row.
    if (!k || *k < 0 || static_cast<std::size_t>(*k) >= rows.size()) return std::nullopt;
    return rows[static_cast<std::size_t>(*k)].id;
}

std::optional<int> newRowPlace(double y, const TimelineGeometry& geometry) {
    if (!std::isfinite(y)) return std::nullopt;
    int k = 0;
    while (k < geometry.rowCount() && geometry.row(k).bottom() <= y) ++k;
    return k;
}

editor::MediaItemRef TimelineDrops::item(const std::optional<models::Uuid>& id) const {
    if (!id) return nullptr;
    for (const auto& candidate : editor_.mediaItems.get())
        if (candidate && candidate->id() == *id) return candidate;
    return nullptr;
}

void TimelineDrops::hover(const std::optional<models::Uuid>& payload, QPointF point, const TimelineGeometry& g) {
    libraryDragging_ = true;
    const auto media = item(payload);
    if (!media) return;

    // The drop's own operation, run as a dry run, says where the clip goes:
    // the row under the pointer when it takes the item, else the first
    // audio row or a new row; ripple packing or the push; the new row's
    // place. The ghost is drawn there, in the landing's bands.
    auto landing = landingOf(editor_, [&] { add(media, point, g); });

    std::optional<double> x;
    double width = 0, top = 0, height = 0;
    std::map<models::Uuid, double> offsets;
    // Without a landing, x and offsets stay empty, so the ghost goes and pushed neighbours spring
    // back.
    if (landing) {
        // Marks the landing as a drop, so the drawing paints its created clip as the ghost.
        landing->drop = true;
        // The first created clip the landing places gives the ghost; the loop stops there.
        for (const auto& id : landing->created)
            if (const auto placed = landedClip(*landing, id)) {
                // Read from the landed geometry, so a clip that makes a new row sits in that row's
                // band, not in a current one.
                const Band band = TimelineGeometry::landed(editor_, *landing, g.viewportWidth()).row(placed->row);
                x = placed->clip->timelineStart * g.pps();
                // A 0.05 s clip at 50 pps is 2.5 points wide; it is drawn 6.
                width = std::max(placed->clip->duration * g.pps(), minimumGhostWidth);
                top = band.top;
                height = band.height;
                break;
            }
        // Offsets are measured from the current rows, so each pushed neighbour springs from where
        // it rests now.
        offsets = shiftOffsets(editor_, springStarts(editor_, *landing, landing->created), g.pps());
    }

    // A drag resting in place publishes nothing new.
    if (drag_.dropX == x && drag_.dropWidth == width && drag_.dropTop == top && drag_.dropHeight == height &&
        drag_.shiftX == offsets && (drag_.landing == nullptr) == (landing == nullptr) &&
        (!landing || drag_.landing->rowsChanged == landing->rowsChanged))
        return;
    drag_.dropX = x;
    drag_.dropWidth = width;
    drag_.dropTop = top;
    drag_.dropHeight = height;
    drag_.landing = std::move(landing);
    if (drag_.shiftX != offsets) drag_.shiftX = std::move(offsets);
    drag_.publish();
}

void TimelineDrops::cleanUp() {
    libraryDragging_ = false;
    // Nothing was shown: no publish, so the drawing is not told for a drag that never previewed.
    if (!drag_.dropX && drag_.shiftX.empty() && !drag_.landing) return;
    drag_.dropX.reset();
    drag_.landing.reset();
    if (!drag_.shiftX.empty()) drag_.shiftX.clear();
    drag_.publish();
}

bool TimelineDrops::drop(const std::optional<models::Uuid>& payload, QPointF point, const TimelineGeometry& g) {
    // The preview is cleared even when the payload names no item, so a refused drop leaves no
    // ghost behind.
    cleanUp();
    const auto media = item(payload);
    if (!media) return false;
    return add(media, point, g);
}

bool TimelineDrops::add(const editor::MediaItemRef& media, QPointF point, const TimelineGeometry& g) {
    // Row, start and new-row place all come from the pointer; the editor chooses among them, the
    // same way hover's dry run did.
    return editor_.addClip(editor::MediaSource::from(*media), trackID(point.y(), g, editor_),
                           dropStartAt(point.x(), g), newRowPlace(point.y(), g));
}

}  // namespace brim::views::timeline
