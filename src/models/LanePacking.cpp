/*
 * Places spans on a lane so that they never overlap. Spans are stably sorted by start. A dropped
 * span gets a slot by comparing centres. One left-to-right sweep then raises each start to at
 * least the end of the span before it. insertPushing chains sort, slot, insert and sweep, while
 * resolveOverlaps only sorts and sweeps.
 */
#include "models/LanePacking.h"

#include <algorithm>
#include <cmath>

namespace brim::models::LanePacking {

namespace {
std::vector<LaneSpan> inLaneOrder(std::vector<LaneSpan> spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const LaneSpan& a, const LaneSpan& b) { return a.start < b.start; });
    return spans;
}

// max(x, 0) with a start that is not a number taken as 0.
double atLeastZero(double x) { return std::isnan(x) ? 0 : std::max(x, 0.0); }

// The left-to-right push over spans in lane order.
std::vector<LaneSpan> sweep(std::vector<LaneSpan> spans) {
    // Starting at 0 also raises a negative first start to 0. For example, spans at (start 0,
    // duration 3), (2, 1) and (4, 2) become starts 0, 3 and 4.
    double x = 0;
    for (auto& span : spans) {
        if (span.start < x) span.start = x;
        x = span.start + span.duration;
    }
    return spans;
}
}  // namespace

std::size_t slotIndex(const std::vector<LaneSpan>& others, double dropStart, double duration) {
    if (others.empty()) return 0;
    const double centre = dropStart + duration / 2;
    std::size_t i = 0;
    while (i < others.size() && !(others[i].centre() > centre)) ++i;
    // A drop starting left of the first centre goes first even when its own centre lies further
    // right. For example, with others at (0, 4), whose centre is 2, a drop at (1, 6) has centre 4
    // and the loop gives 1, but 1 < 2 returns 0.
    if (i != 0 && dropStart < others.front().centre()) return 0;
    return i;
}

std::vector<LaneSpan> insertPushing(const std::vector<LaneSpan>& others, const LaneSpan& moving, double at) {
    auto spans = inLaneOrder(others);
    LaneSpan placed = moving;
    placed.start = atLeastZero(at);
    auto i = slotIndex(spans, placed.start, placed.duration);
    spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i), placed);
    return sweep(std::move(spans));
}

std::vector<LaneSpan> resolveOverlaps(const std::vector<LaneSpan>& spans) { return sweep(inLaneOrder(spans)); }

}  // namespace brim::models::LanePacking
