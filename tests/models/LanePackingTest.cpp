// Slots and pushes on a line of spans.
#include "models/LanePacking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace brim::models;
namespace LP = brim::models::LanePacking;

namespace {
// Each span gets a fresh random id, so spans with equal start and duration can still be told apart
// by id in expectStarts.
LaneSpan span(double start, double duration) { return LaneSpan{Uuid::random(), start, duration}; }

struct Placed {
    Uuid id;
    double start;
};
// Compares position by position, so it checks the order of the output as well as each start; a
// reordered but otherwise right result fails on id.
void expectStarts(const std::vector<LaneSpan>& out, const std::vector<Placed>& expected) {
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].id, expected[i].id) << "position " << i;
        EXPECT_DOUBLE_EQ(out[i].start, expected[i].start) << "position " << i;
    }
}
}  // namespace

TEST(LanePacking, EmptyLane) {
    // With no spans, every drop lands in slot 0.
    EXPECT_EQ(LP::slotIndex({}, 5, 2), 0u);
    LaneSpan m = span(0, 2);
    expectStarts(LP::insertPushing({}, m, 7), {{m.id, 7}});
    // A negative drop is placed at 0, and a NaN drop at 0 as well.
    expectStarts(LP::insertPushing({}, m, -3), {{m.id, 0}});
    expectStarts(LP::insertPushing({}, m, std::nan("")), {{m.id, 0}});
}

TEST(LanePacking, DropBetweenTwoSpans) {
    LaneSpan a = span(0, 10), b = span(10, 2), m = span(0, 2);
    // The drop's start 6 is not left of a's centre 5, so the slot counts the centres not strictly
    // right of the drop's centre 7: a (5) counts, b (11) does not, giving slot 1.
    EXPECT_EQ(LP::slotIndex({a, b}, 6, 2), 1u);
    // The input is given as {b, a} and comes back ordered by start. m cannot start inside a, so it
    // starts at a's end, 10, and pushes b from 10 to 10 + 2 = 12.
    expectStarts(LP::insertPushing({b, a}, m, 6), {{a.id, 0}, {m.id, 10}, {b.id, 12}});
}

TEST(LanePacking, LongDropStartingLeftOfTheFirstCentreGoesFirst) {
    LaneSpan a = span(0, 10), b = span(10, 2), m = span(0, 20);
    // Start 4 is left of a's centre 5, so the slot is 0 even though the drop's centre, 14, lies
    // past both centres.
    EXPECT_EQ(LP::slotIndex({a, b}, 4, 20), 0u);
    // m keeps its drop start 4; a is pushed to m's end 4 + 20 = 24, and b to a's new end 24 + 10 =
    // 34.
    expectStarts(LP::insertPushing({a, b}, m, 4), {{m.id, 4}, {a.id, 24}, {b.id, 34}});
}

TEST(LanePacking, SlotIndexTable) {
    std::vector<LaneSpan> lane{span(0, 4), span(4, 4), span(10, 2)};  // centres 2, 6, 11
    struct Case {
        double start, duration;
        std::size_t slot;
    } cases[] = {
        {0, 1, 0}, {1.5, 1, 0},   // centre 2 is not strictly right of 2
        {2, 1, 1},                // start not left of the first centre; centre 2.5
        {5, 1, 1}, {5, 2, 2},     // centre 6 is not strictly right of 6
        {20, 1, 3},               // behind everything
        {1, 30, 0},               // start left of the first centre
    };
    for (const auto& c : cases) EXPECT_EQ(LP::slotIndex(lane, c.start, c.duration), c.slot) << c.start << "+" << c.duration;
}

TEST(LanePacking, NegativeDropStartsAtZero) {
    LaneSpan a = span(0, 2), m = span(0, 1);
    // The drop clamps to 0, so m occupies 0..1 and pushes a from 0 to 1.
    expectStarts(LP::insertPushing({a}, m, -3), {{m.id, 0}, {a.id, 1}});
}

TEST(LanePacking, EqualStartsKeepTheirInputOrder) {
    LaneSpan first = span(5, 2), second = span(5, 3);
    // With equal starts, the span given first keeps 5 and the other is pushed to its end: 5 + 2 =
    // 7 one way, 5 + 3 = 8 the other.
    expectStarts(LP::resolveOverlaps({first, second}), {{first.id, 5}, {second.id, 7}});
    expectStarts(LP::resolveOverlaps({second, first}), {{second.id, 5}, {first.id, 8}});
    LaneSpan m = span(0, 1);
    expectStarts(LP::insertPushing({first, second}, m, 20), {{first.id, 5}, {second.id, 7}, {m.id, 20}});
}

TEST(LanePacking, SpansThatAlreadyOverlapArePulledApart) {
    LaneSpan a = span(0, 5), b = span(3, 5), m = span(0, 1);
    // Even with the drop far behind them, the existing overlap is resolved: b moves from 3 to a's
    // end, 5.
    expectStarts(LP::insertPushing({a, b}, m, 20), {{a.id, 0}, {b.id, 5}, {m.id, 20}});
}

TEST(LanePacking, TinyPushesStillMove) {
    LaneSpan a = span(0, 10), b = span(12.00005, 2), m = span(0, 2);
    // The push here is only 0.00005, and it must still happen rather than be ignored as too small.
    auto placed = LP::insertPushing({a, b}, m, 10.0001);  // m ends at 12.0001: b moves by 0.00005
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[2].id, b.id);
    EXPECT_GT(placed[2].start, b.start);
    EXPECT_DOUBLE_EQ(placed[2].start, 12.0001);
}

TEST(LanePacking, InsertPushingNeverLeavesAnOverlap) {
    std::vector<LaneSpan> lane{span(0, 3), span(2, 4), span(9, 1), span(9, 2), span(15, 5)};
    // Crosses drops before, inside, between and after spans with short, medium and long widths, on
    // a lane whose spans already overlap. Each consecutive pair must then start no earlier than
    // the previous span's end.
    for (double drop : {-1.0, 0.0, 1.0, 2.5, 7.0, 8.9, 9.0, 14.0, 30.0}) {
        for (double width : {0.5, 3.0, 12.0}) {
            auto placed = LP::insertPushing(lane, span(0, width), drop);
            ASSERT_EQ(placed.size(), lane.size() + 1);
            for (std::size_t i = 1; i < placed.size(); ++i) EXPECT_GE(placed[i].start, placed[i - 1].end()) << drop << " " << width;
        }
    }
}

TEST(LanePacking, ResolveOverlaps) {
    LaneSpan a = span(0, 5), b = span(3, 5);
    expectStarts(LP::resolveOverlaps({b, a}), {{a.id, 0}, {b.id, 5}});
    LaneSpan early = span(-2, 1);
    // resolveOverlaps also moves a negative start up to 0.
    expectStarts(LP::resolveOverlaps({early}), {{early.id, 0}});
    EXPECT_TRUE(LP::resolveOverlaps({}).empty());
}
