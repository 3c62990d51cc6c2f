/*
 * Implements the editor's row rules as free functions over rows and clip lists: classifying and
 * accepting rows, choosing slots and names for new rows, finding free starts, and placing clips.
 * Two placement styles run through it. packFootage, rippleInsert and layEndToEnd lay footage back
 * to back, skipping over image spans. resolveOverlapsPushingRight and insertPushingOverlaps only
 * push overlapping clips later, and settleRow picks between the two styles. Clip lists are
 * copy-on-write, so loops read through std::as_const and write an element only when its start
 * really changes, keeping untouched clips shared with earlier copies.
 */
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
    // An empty video row is footage; all_of over no clips would otherwise make it an image row.
    if (row.clips.empty()) return RowCategory::footage;
    const bool allImages = std::all_of(row.clips.begin(), row.clips.end(), [](const Clip& c) { return c.isImage; });
    return allImages ? RowCategory::image : RowCategory::footage;
}

bool accepts(const Track& row, const Clip& clip) {
    // An empty row of the right kind accepts any clip, since all_of over no clips is true.
    if (row.kind != clip.kind) return false;
    return std::all_of(row.clips.begin(), row.clips.end(),
                       [&](const Clip& c) { return c.isImage == clip.isImage; });
}

RowSlots rowSlots(TrackKind kind, const models::Rows& rows) {
    const auto count = static_cast<int>(rows.size());
    // Starting at the count means that without audio rows video gets 0...count and audio only the
    // slot count.
    int firstAudio = count;
    for (int i = 0; i < count; ++i) {
        if (rows[static_cast<std::size_t>(i)].kind == TrackKind::audio) {
            firstAudio = i;
            break;
        }
    }
    // Example: rows video, video, audio give firstAudio 2, so video takes {0,2} and audio {2,3}.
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
    const auto taken = [&](const std::string& name) {
        return std::any_of(rows.begin(), rows.end(), [&](const Track& row) { return row.name == name; });
    };
    // The count of the rows of its kind gives the number; a row that
    // changed kind since it was named (an image row emptied by a move, now
    // counted as footage) may hold that name already, and two rows with one
    // name could not be told apart: the next free number is taken then.
    const std::string base = kind == TrackKind::audio ? "Audio" : image ? "Images" : "Video";
    // Example: if the only video row is named "Video 2", the count gives 2, that name is taken,
    // and "Video 3" is returned.
    int number = kind == TrackKind::audio ? audioTrackCount(rows) + 1
                 : image                 ? imageRowCount(rows) + 1
                                         : videoTrackCount(rows) + 1;
    // The first image row is plain "Images"; later ones and every other kind carry a number.
    const auto named = [&](int n) { return image && n == 1 ? base : base + " " + std::to_string(n); };
    while (taken(named(number))) ++number;
    return named(number);
}

void sortByStart(models::CowList<Clip>& clips) {
    clips.stableSort([](const Clip& a, const Clip& b) { return a.timelineStart < b.timelineStart; });
}

double nonOverlappingStart(const models::CowList<Clip>& clips, std::optional<models::Uuid> excluding, double desiredStart,
                           double duration) {
    // Gaps of up to 1 ms between clips are not kept, and a gap up to 1 ms shorter than the clip
    // still counts as fitting.
    constexpr double tolerance = 0.001;
    constexpr double farEnd = std::numeric_limits<double>::max();
    // Works on a copy, so the caller's list is neither filtered nor reordered.
    models::CowList<Clip> others = clips;
    if (excluding) erase_if(others, [&](const Clip& c) { return c.id == *excluding; });
    sortByStart(others);

    struct Gap {
        double start, end;
    };
    std::vector<Gap> gaps;
    // The cursor holds the furthest end so far, so a clip lying inside an earlier longer one opens
    // no gap.
    double cursor = 0;
    for (const auto& other : others) {
        if (other.timelineStart > cursor + tolerance) gaps.push_back({cursor, other.timelineStart});
        cursor = std::max(cursor, other.timelineStart + other.duration);
    }
    // The last gap is open-ended, so any finite duration fits somewhere.
    gaps.push_back({cursor, farEnd});

    double result = std::max(desiredStart, 0.0);
    double best = farEnd;
    for (const auto& gap : gaps) {
        // A NaN duration fails the <= test and skips every gap.
        if (!(duration - tolerance <= gap.end - gap.start)) continue;
        // The desired start is clamped into the gap so the clip ends by the gap's end; example:
        // gap 2..5, duration 2, desired 4.5 gives min(3, 4.5) = 3.
        const double candidate = std::min(gap.end - duration, std::max(gap.start, desiredStart));
        const double distance = std::fabs(candidate - desiredStart);
        // Strict less-than keeps the first gap on a tie, and gaps are built in start order, so the
        // earlier one wins.
        if (distance < best) {
            best = distance;
            result = candidate;
        }
    }
    // A clip up to 1 ms longer than a gap starting at 0 gives a slightly negative candidate, hence
    // this clamp.
    return std::max(result, 0.0);
}

bool isPackedFromZero(const Track& row) {
    auto clips = row.clips;
    sortByStart(clips);
    double sum = 0;
    for (const auto& clip : clips) {
        // Images add nothing to the sum, so a row whose footage was moved past an image reads as
        // not packed.
        if (clip.isImage) continue;
        // Example: footage of 2 s and 3 s at 0 and 2 passes; at 0 and 2.001 the second is off by
        // 0.001 and fails.
        if (std::fabs(clip.timelineStart - sum) > 1e-4) return false;
        sum += clip.duration;
    }
    return true;
}

bool packFootage(models::CowList<Clip>& clips, std::optional<double> from) {
    // Sorting a copy lets the function return false with the caller's list untouched.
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
    // Without `from`, the first footage clip keeps its start and the rest close up behind it.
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
        // Example: cursor 4, a 2 s clip, images 5..6 and 6..8: the first span moves the cursor to
        // 6, then the second overlaps and moves it to 8.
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
    // Footage pushed past images may now lie after an image that starts later, so the list is
    // sorted again.
    sortByStart(ordered);
    clips = std::move(ordered);
    return true;
}

}  // namespace brim::editor

namespace brim::editor {

// The clip's own id is left out of the spans, so a copy already on the row is moved rather than
// treated as an obstacle.
void insertPushingOverlaps(Track& row, Clip clip, double atStart) {
    std::vector<models::LaneSpan> spans;
    for (const auto& other : std::as_const(row.clips))
        if (other.id != clip.id) spans.push_back({other.id, other.timelineStart, other.duration});
    const models::LaneSpan moving{clip.id, clip.timelineStart, clip.duration};
    std::map<models::Uuid, double> starts;
    // The new starts are keyed by id, so the row's list order does not have to match the packing's
    // output order.
    for (const auto& span : models::LanePacking::insertPushing(spans, moving, std::max(atStart, 0.0)))
        starts[span.id] = span.start;

    // The old copy is removed first so the index loop below walks only the other clips.
    erase_if(row.clips, [&](const Clip& c) { return c.id == clip.id; });
    for (std::size_t i = 0; i < row.clips.size(); ++i) {
        const auto& other = std::as_const(row.clips)[i];
        if (auto found = starts.find(other.id); found != starts.end() && found->second != other.timelineStart)
            row.clips[i].timelineStart = found->second;
    }
    // operator[] gives 0 for an id the packing did not return.
    clip.timelineStart = starts[clip.id];
    // Inserted at the front, then sorted; the stable sort keeps it ahead of any clip with an equal
    // start.
    row.clips.insert(row.clips.cbegin(), std::move(clip));
    sortByStart(row.clips);
}

void repackContiguously(Track& row, std::optional<double> from) { packFootage(row.clips, from); }

}  // namespace brim::editor

// ---- Clip editing

namespace brim::editor {

namespace {
struct Span {
    double start, end;
};

// The image clips' spans, in start order.
std::vector<Span> imageSpans(const models::CowList<Clip>& clips) {
    std::vector<Span> images;
    for (const auto& c : clips)
        if (c.isImage) images.push_back({c.timelineStart, c.timelineStart + c.duration});
    // Stable, like sortByStart, so images of equal start keep their list order.
    std::stable_sort(images.begin(), images.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    return images;
}

// The starts of clips of these lengths laid end to end, in this order, from
// `from` (below 0 counts as 0), each moved past any image span it would
// overlap (touching is no overlap). packFootage lays rows the same way.
std::vector<double> layEndToEnd(const std::vector<double>& lengths, const std::vector<Span>& images, double from) {
    std::vector<double> starts;
    starts.reserve(lengths.size());
    double cursor = std::max(from, 0.0);
    for (const double length : lengths) {
        bool moved = true;
        while (moved) {
            moved = false;
            for (const auto& span : images) {
                if (cursor < span.end && span.start < cursor + length) {
                    cursor = span.end;
                    moved = true;
                }
            }
        }
        starts.push_back(cursor);
        cursor += length;
    }
    return starts;
}

// The row's footage clips (but `excluding`) in start order.
models::CowList<Clip> footageInStartOrder(const models::CowList<Clip>& clips, std::optional<models::Uuid> excluding) {
    models::CowList<Clip> footage = clips;
    // Both images and the excluded clip leave the copy; the row's own list is not changed.
    erase_if(footage, [&](const Clip& c) { return c.isImage || (excluding && c.id == *excluding); });
    sortByStart(footage);
    return footage;
}
}  // namespace

std::optional<ClipIndex> indexOf(const models::Rows& rows, const models::Uuid& clipID) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& clips = rows[r].clips;
        for (std::size_t c = 0; c < clips.size(); ++c)
            if (clips[c].id == clipID) return ClipIndex{r, c};
    }
    return std::nullopt;
}

int indexOfRow(const models::Rows& rows, const models::Uuid& rowID) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == rowID) return static_cast<int>(i);
    return -1;
}

bool validRow(const models::Rows& rows, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < rows.size();
}

Track makeRow(TrackKind kind, std::string name, models::CowList<Clip> clips) {
    Track row;
    row.id = models::Uuid::random();
    row.kind = kind;
    row.name = std::move(name);
    row.clips = std::move(clips);
    row.isMuted = false;
    row.volume = 1;
    row.isVisible = true;
    row.locked = false;
    return row;
}

void resolveOverlapsPushingRight(Track& row) {
    sortByStart(row.clips);
    double cursor = 0;
    for (std::size_t i = 0; i < row.clips.size(); ++i) {
        const Clip& clip = std::as_const(row.clips)[i];
        // Only a clip that moves is written, so the others stay shared.
        if (clip.timelineStart < cursor) row.clips[i].timelineStart = cursor;
        // The cursor takes this clip's end rather than the furthest end, since after pushing each
        // start is at or past the previous end.
        cursor = std::as_const(row.clips)[i].end();
    }
}

std::size_t reorderSlotIndex(const models::CowList<Clip>& othersInStartOrder, double dropStart, double duration) {
    std::vector<models::LaneSpan> spans;
    spans.reserve(othersInStartOrder.size());
    for (const auto& c : othersInStartOrder) spans.push_back({c.id, c.timelineStart, c.duration});
    return models::LanePacking::slotIndex(spans, dropStart, duration);
}

void rippleInsert(Track& row, Clip clip, double dropStart, double from) {
    const auto images = imageSpans(row.clips);
    // The clip's id is excluded so a copy of it already on the row is not counted among the
    // others.
    models::CowList<Clip> footage = footageInStartOrder(row.clips, clip.id);
    const auto slot = reorderSlotIndex(footage, dropStart, clip.duration);
    // The slot indexes footage only; image clips are added back after layout.
    footage.insert(footage.cbegin() + static_cast<std::ptrdiff_t>(slot), std::move(clip));

    std::vector<double> lengths;
    for (const auto& c : footage) lengths.push_back(c.duration);
    const auto starts = layEndToEnd(lengths, images, from);
    for (std::size_t i = 0; i < footage.size(); ++i)
        if (std::as_const(footage)[i].timelineStart != starts[i]) footage[i].timelineStart = starts[i];

    // The footage list shares its clips with the row; only image clips (a
    // row rarely holds both) are copied into the new list.
    for (const auto& c : std::as_const(row.clips))
        if (c.isImage) footage.push_back(c);
    sortByStart(footage);
    row.clips = std::move(footage);
}

int newRowIndex(TrackKind kind, bool isImage, const models::Rows& rows, std::optional<int> aiming) {
    const RowSlots range = rowSlots(kind, rows);
    // Without an aim, an image row takes the first slot of its kind and any other the last, for
    // video just above the first audio row.
    if (!aiming) return isImage ? range.first : range.last;
    // Example: rows video, audio, aiming 5 for audio: the slots are {1,2}, so the row goes to 2,
    // the bottom.
    return std::min(std::max(*aiming, range.first), range.last);
}

void settleRow(Track& row, bool ripple, std::optional<double> from) {
    // packFootage returns false for a row without footage, so an images-only row falls through to
    // pushing right.
    if (ripple && packFootage(row.clips, from)) return;
    resolveOverlapsPushingRight(row);
}

bool editClip(models::Rows& rows, const models::Uuid& clipID, const std::function<void(Clip&)>& change) {
    const auto at = indexOf(rows, clipID);
    if (!at) return false;
    change(rows[at->row].clips[at->clip]);
    return true;
}

int rowDropIndex(const models::Rows& rows, const models::Uuid& rowID, int wanted) {
    // The moved row is taken out so the slots are those of the other rows; its kind is read from
    // the full list.
    models::Rows others = rows;
    const auto removed = erase_if(others, [&](const Track& row) { return row.id == rowID; });
    if (removed == 0) return wanted;
    // The row is known to exist here because the erase removed at least one.
    const auto kind = std::find_if(rows.begin(), rows.end(), [&](const Track& row) { return row.id == rowID; })->kind;
    const RowSlots range = rowSlots(kind, others);
    return std::min(std::max(wanted, range.first), range.last);
}

void removeEmptyRows(models::Rows& rows) {
    erase_if(rows, [](const Track& row) { return row.clips.empty(); });
}

}  // namespace brim::editor
