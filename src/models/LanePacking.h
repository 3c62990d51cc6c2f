#pragma once
// Where a dropped span goes on a line of spans that must not overlap (the
// clips of a row, the segments of a grade lane, the overlays of a text lane),
// and how the spans after it are pushed right. Nothing is ever pushed left.
//
// Lane order: ascending start with a stable sort, so spans of equal start
// keep their order in the input.
#include <cstddef>
#include <vector>

#include "models/Uuid.h"

namespace brim::models {

struct LaneSpan {
    Uuid id;
    double start = 0;     // seconds
    double duration = 0;  // seconds; the span ends at start + duration

    double end() const { return start + duration; }
    double centre() const { return start + duration / 2; }

    friend bool operator==(const LaneSpan&, const LaneSpan&) = default;
};

namespace LanePacking {

// The index (0 ... others.size()) at which a span of `duration` dropped at
// `dropStart` is inserted: before the first span whose centre lies right of
// its own centre, and always first when its start lies left of the first
// span's centre. `others` must already be in lane order.
std::size_t slotIndex(const std::vector<LaneSpan>& others, double dropStart, double duration);

// All spans, `moving` included at max(at, 0) (0 when `at` is not a number),
// in lane order with every overlap pushed right. `others` in any order, not
// holding `moving`.
std::vector<LaneSpan> insertPushing(const std::vector<LaneSpan>& others, const LaneSpan& moving, double at);

// The spans in lane order with every overlap pushed right (and a negative
// first start moved to 0).
std::vector<LaneSpan> resolveOverlaps(const std::vector<LaneSpan>& spans);

}  // namespace LanePacking
}  // namespace brim::models
