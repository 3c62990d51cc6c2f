#include "editor/RowRules.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <limits>
#include <map>

#include "models/LanePacking.h"

namespace brim::editor {

using models::Clip;
using models::Track;
using models::TrackKind;

RowCategory category(const Track& row) {
    if (row.kind == TrackKind::audio) return RowCategory::audio;
    if (row.clips.empty()) return RowCategory::footage;
    const bool allImages = std::all_of(row.clips.begin(), row.clips.end(), [](const Clip& c) { return c.isImage; });
    return allImages ? RowCategory::image : RowCategory::footage;
}

bool accepts(const Track& row, const Clip& clip) {
    if (row.kind != clip.kind) return false;
    return std::all_of(row.clips.begin(), row.clips.end(),
                       [&](const Clip& c) { return c.isImage == clip.isImage; });
}

RowSlots rowSlots(TrackKind kind, const models::Rows& rows) {
    const auto count = static_cast<int>(rows.size());
    int firstAudio = count;
    for (int i = 0; i < count; ++i) {
        if (rows[static_cast<std::size_t>(i)].kind == TrackKind::audio) {
            firstAudio = i;
            break;
        }
    }
    if (kind == TrackKind::video) return {0, firstAudio};
    return {firstAudio, count};
}

namespace {
int countCategory(const models::Rows& rows, RowCategory wanted) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const Track& r) { return category(r) == wanted; }));
}
}  // namespace

int audioTrackCount(const models::Rows& rows) { return countCategory(rows, RowCategory::audio); }
int videoTrackCount(const models::Rows& rows) { return countCategory(rows, RowCategory::footage); }
int imageRowCount(const models::Rows& rows) { return countCategory(rows, RowCategory::image); }

std::string newRowName(TrackKind kind, bool image, const models::Rows& rows) {
    if (kind == TrackKind::audio) return "Audio " + std::to_string(audioTrackCount(rows) + 1);
    if (image) {
        const int images = imageRowCount(rows);
        return images == 0 ? std::string("Images") : "Images " + std::to_string(images + 1);
    }
    return "Video " + std::to_string(videoTrackCount(rows) + 1);
}

void sortByStart(models::CowList<Clip>& clips) {
    clips.stableSort([](const Clip& a, const Clip& b) { return a.timelineStart < b.timelineStart; });
}

double nonOverlappingStart(const models::CowList<Clip>& clips, std::optional<models::Uuid> excluding, double desiredStart,
                           double duration) {
    constexpr double tolerance = 0.001;
    constexpr double farEnd = std::numeric_limits<double>::max();
    models::CowList<Clip> others = clips;
    if (excluding) erase_if(others, [&](const Clip& c) { return c.id == *excluding; });
    sortByStart(others);

    struct Gap {
        double start, end;
    };
    std::vector<Gap> gaps;
    double cursor = 0;
    for (const auto& other : others) {
        if (other.timelineStart > cursor + tolerance) gaps.push_back({cursor, other.timelineStart});
        cursor = std::max(cursor, other.timelineStart + other.duration);
    }
    gaps.push_back({cursor, farEnd});

    double result = std::max(desiredStart, 0.0);
    double best = farEnd;
    for (const auto& gap : gaps) {
        if (!(duration - tolerance <= gap.end - gap.start)) continue;
        const double candidate = std::min(gap.end - duration, std::max(gap.start, desiredStart));
        const double distance = std::fabs(candidate - desiredStart);
        if (distance < best) {
            best = distance;
            result = candidate;
        }
    }
    return std::max(result, 0.0);
}

bool isPackedFromZero(const Track& row) {
    auto clips = row.clips;
    sortByStart(clips);
    double sum = 0;
    for (const auto& clip : clips) {
        if (clip.isImage) continue;
        if (std::fabs(clip.timelineStart - sum) > 1e-4) return false;
        sum += clip.duration;
    }
    return true;
}

bool packFootage(models::CowList<Clip>& clips, std::optional<double> from) {
    models::CowList<Clip> ordered = clips;
    sortByStart(ordered);
    const bool hasFootage = std::any_of(ordered.begin(), ordered.end(), [](const Clip& c) { return !c.isImage; });
    if (!hasFootage) return false;

    struct Span {
        double start, end;
    };
    std::vector<Span> images;
    for (const auto& c : ordered)
        if (c.isImage) images.push_back({c.timelineStart, c.timelineStart + c.duration});

    double cursor = 0;
    if (from) {
        cursor = *from;
    } else {
        for (const auto& c : ordered) {
            if (!c.isImage) {
                cursor = c.timelineStart;
                break;
            }
        }
    }
    cursor = std::max(cursor, 0.0);

    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const Clip& clip = std::as_const(ordered)[i];
        if (clip.isImage) continue;
        // Passes over the images until one moves nothing (with the images in
        // start order the first pass already settles it).
        bool moved = true;
        while (moved) {
            moved = false;
            for (const auto& span : images) {
                if (cursor < span.end && span.start < cursor + clip.duration) {
                    cursor = span.end;
                    moved = true;
                }
            }
        }
        const double length = clip.duration;
        // Only a clip that moves is written, so the others stay shared with
        // earlier copies of the row.
        if (clip.timelineStart != cursor) ordered[i].timelineStart = cursor;
        cursor += length;
    }
    sortByStart(ordered);
    clips = std::move(ordered);
    return true;
}

}  // namespace brim::editor

namespace brim::editor {

void insertPushingOverlaps(Track& row, Clip clip, double atStart) {
    std::vector<models::LaneSpan> spans;
    for (const auto& other : std::as_const(row.clips))
        if (other.id != clip.id) spans.push_back({other.id, other.timelineStart, other.duration});
    const models::LaneSpan moving{clip.id, clip.timelineStart, clip.duration};
    std::map<models::Uuid, double> starts;
    for (const auto& span : models::LanePacking::insertPushing(spans, moving, std::max(atStart, 0.0)))
        starts[span.id] = span.start;

    erase_if(row.clips, [&](const Clip& c) { return c.id == clip.id; });
    for (std::size_t i = 0; i < row.clips.size(); ++i) {
        const auto& other = std::as_const(row.clips)[i];
        if (auto found = starts.find(other.id); found != starts.end() && found->second != other.timelineStart)
            row.clips[i].timelineStart = found->second;
    }
    clip.timelineStart = starts[clip.id];
    row.clips.insert(row.clips.cbegin(), std::move(clip));
    sortByStart(row.clips);
}

void repackContiguously(Track& row, std::optional<double> from) { packFootage(row.clips, from); }

}  // namespace brim::editor
