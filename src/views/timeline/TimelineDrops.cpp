#include "views/timeline/TimelineDrops.h"

#include <algorithm>
#include <cmath>

#include "editor/RowRules.h"
#include "media/MediaItem.h"
#include "models/Bounds.h"

namespace brim::views::timeline {

namespace {

// A length the editor would place: above 0 and within the project file's
// bound (a length that is not a number is neither).
bool placeableLength(double seconds) { return seconds > 0 && models::bounds::within(seconds); }

// Seconds at x, never below 0 (and 0 for an x that is not a number).
double dropStartAt(double x, const TimelineGeometry& g) {
    const double t = g.time(x);
    return std::isfinite(t) && t > 0 ? t : 0;
}

}  // namespace

std::map<models::Uuid, double> shiftOffsets(const editor::EditorViewModel& editor,
                                            const std::map<models::Uuid, double>& starts, double pps) {
    std::map<models::Uuid, double> out;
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
    if (!k || *k < 0 || static_cast<std::size_t>(*k) >= rows.size()) return std::nullopt;
    return rows[static_cast<std::size_t>(*k)].id;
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

    const double pps = g.pps();
    const double duration = media->duration();
    const bool audio = media->kind() == models::MediaKind::audio;
    const bool still = media->kind() == models::MediaKind::image;
    const double x = std::isfinite(point.x()) ? std::max(point.x(), 0.0) : 0;
    // A length the editor would refuse still shows the narrowest ghost,
    // never a width computed from it.
    const double width = placeableLength(duration) ? std::max(duration * pps, minimumGhostWidth) : minimumGhostWidth;

    const auto k = g.rowAt(point.y());
    const auto& rows = editor_.tracks.get();
    const bool onRow = k && static_cast<std::size_t>(*k) < rows.size();
    double top = 0;
    double height = 0;
    if (onRow) {
        const Band band = g.row(*k);
        top = band.top;
        height = band.height;
    } else {
        top = g.newRowTop();
        height = audio ? Metrics::audioRow : Metrics::videoRow;
    }

    std::map<models::Uuid, double> starts;
    if (onRow && placeableLength(duration)) {
        // The row accepts the item by the rule every placement uses.
        models::Clip probe;
        probe.kind = audio ? models::TrackKind::audio : models::TrackKind::video;
        probe.isImage = still;
        if (editor::accepts(rows[static_cast<std::size_t>(*k)], probe)) {
            const double dropStart = dropStartAt(point.x(), g);
            starts = !still && editor_.rippleEnabled.get()
                         ? editor_.ripplePreviewStarts(*k, std::nullopt, dropStart, duration, false, false)
                         : editor_.pushPreviewStarts(*k, std::nullopt, dropStart, duration);
        }
    }
    auto offsets = shiftOffsets(editor_, starts, pps);

    // A drag resting in place publishes nothing new.
    if (drag_.dropX == x && drag_.dropWidth == width && drag_.dropTop == top && drag_.dropHeight == height &&
        drag_.shiftX == offsets)
        return;
    drag_.dropX = x;
    drag_.dropWidth = width;
    drag_.dropTop = top;
    drag_.dropHeight = height;
    if (drag_.shiftX != offsets) drag_.shiftX = std::move(offsets);
    drag_.publish();
}

void TimelineDrops::cleanUp() {
    libraryDragging_ = false;
    if (!drag_.dropX && drag_.shiftX.empty()) return;
    drag_.dropX.reset();
    if (!drag_.shiftX.empty()) drag_.shiftX.clear();
    drag_.publish();
}

bool TimelineDrops::drop(const std::optional<models::Uuid>& payload, QPointF point, const TimelineGeometry& g) {
    cleanUp();
    const auto media = item(payload);
    if (!media) return false;
    const auto row = trackID(point.y(), g, editor_);
    return editor_.addClip(editor::MediaSource::from(*media), row, dropStartAt(point.x(), g));
}

}  // namespace brim::views::timeline
