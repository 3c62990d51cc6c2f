#include "editor/Snapping.h"

#include <algorithm>
#include <cmath>

namespace brim::editor {

namespace {
// Calls `visit(c)` for 0, the playhead and the edges of every clip that
// `skip` does not name, in candidate order.
template <class Skip, class Visit>
void visitClipCandidates(const models::Rows& rows, double playhead, Skip&& skip, Visit&& visit) {
    visit(0.0);
    visit(playhead);
    for (const auto& row : rows) {
        for (const auto& clip : row.clips) {
            if (skip(clip)) continue;
            visit(clip.timelineStart);
            visit(clip.timelineStart + clip.duration);
        }
    }
}
}  // namespace

double snappedStart(const models::Rows& rows, double playhead, const models::Uuid& dragged, double proposedStart,
                    double duration, double thresholdSeconds) {
    double result = proposedStart;
    double best = thresholdSeconds;
    const double proposedEnd = proposedStart + duration;
    visitClipCandidates(rows, playhead, [&](const models::Clip& c) { return c.id == dragged; }, [&](double c) {
        if (std::fabs(proposedStart - c) < best) {
            result = c;
            best = std::fabs(proposedStart - c);
        }
        if (std::fabs(proposedEnd - c) < best) {
            result = c - duration;
            best = std::fabs(proposedEnd - c);
        }
    });
    return std::max(result, 0.0);
}

double snappedGroupDelta(const models::Rows& rows, double playhead, const std::set<models::Uuid>& selected,
                         double rawDelta, double thresholdSeconds) {
    if (selected.empty()) return rawDelta;
    auto isSelected = [&](const models::Clip& c) { return selected.contains(c.id); };
    double earliest = 0;
    bool found = false;
    for (const auto& row : rows) {
        for (const auto& clip : row.clips) {
            if (!isSelected(clip)) continue;
            earliest = found ? std::min(earliest, clip.timelineStart) : clip.timelineStart;
            found = true;
        }
    }
    const double delta = std::max(rawDelta, -earliest);
    double adjustment = 0;
    double best = thresholdSeconds;
    for (const auto& row : rows) {
        for (const auto& moving : row.clips) {
            if (!isSelected(moving)) continue;
            const double s = moving.timelineStart + delta;
            const double e = s + moving.duration;
            visitClipCandidates(rows, playhead, isSelected, [&](double c) {
                if (std::fabs(c - s) < best) {
                    adjustment = c - s;
                    best = std::fabs(c - s);
                }
                if (std::fabs(c - e) < best) {
                    adjustment = c - e;
                    best = std::fabs(c - e);
                }
            });
        }
    }
    return std::max(delta + adjustment, -earliest);
}

SnappedTime snapTime(const models::Rows& rows, const models::CowList<models::Caption>& captions,
                     const models::CowList<models::FilterClip>& filters, double playhead, double t, double snap,
                     std::optional<models::Uuid> excludingClip, std::optional<models::Uuid> excludingCaption,
                     std::optional<models::Uuid> excludingFilter) {
    SnappedTime result{t, false};
    double best = snap;
    auto visit = [&](double c) {
        if (std::fabs(t - c) < best) {
            result = {c, true};
            best = std::fabs(t - c);
        }
    };
    visitClipCandidates(
        rows, playhead, [&](const models::Clip& c) { return excludingClip && c.id == *excludingClip; }, visit);
    for (const auto& cue : captions) {
        if (excludingCaption && cue.id == *excludingCaption) continue;
        visit(cue.start);
        visit(cue.end);
    }
    for (const auto& segment : filters) {
        if (excludingFilter && segment.id == *excludingFilter) continue;
        visit(segment.timelineStart);
        visit(segment.timelineStart + segment.duration);
    }
    result.time = std::max(result.time, 0.0);
    return result;
}

}  // namespace brim::editor
