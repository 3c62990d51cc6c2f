// Word normalising, cue overlap repair and karaoke highlight starts.
#include "models/CaptionTiming.h"

#include <gtest/gtest.h>

using namespace brim::models;
namespace CT = brim::models::CaptionTiming;

namespace {
// Builds a word with only its text and times set, leaving every other field at the CaptionWord
// default.
CaptionWord timedWord(const std::string& text, double start, double end) {
    CaptionWord w;
    w.text = text;
    w.start = start;
    w.end = end;
    return w;
}
Caption cue(double start, double end, std::vector<CaptionWord> words = {}) {
    Caption c;
    c.start = start;
    c.end = end;
    c.words = std::move(words);
    return c;
}
// Reduces words to their texts so the order a function returns can be compared with one assertion.
std::vector<std::string> texts(const std::vector<CaptionWord>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text);
    return out;
}
}  // namespace

TEST(CaptionTimingNormalized, Examples) {
    struct Case {
        std::vector<CaptionWord> in;
        std::vector<std::string> order;
        std::vector<double> starts, ends;
    } cases[] = {
        {{timedWord("a", 1.00, 1.01), timedWord("b", 1.02, 1.40), timedWord("c", 1.50, 1.60)},
         {"a", "b", "c"}, {1.00, 1.06, 1.50}, {1.06, 1.40, 1.60}},
        {{timedWord("a", 2, 3), timedWord("b", 2, 3)}, {"a", "b"}, {2, 2.06}, {2.06, 3}},   // equal starts keep order
        {{timedWord("a", 5, 4)}, {"a"}, {5}, {5.06}},                                    // end before start
        {{timedWord("c", 3, 3.5), timedWord("a", 1, 1.5), timedWord("b", 2, 2.5)},
         {"a", "b", "c"}, {1, 2, 3}, {1.5, 2.5, 3.5}},                              // sorted by start
        {{timedWord("a", -1, -0.5)}, {"a"}, {-1}, {-0.5}},                               // negatives stay
    };
    // The ASSERT on the order ends the case before the index loop could read past a shorter
    // result.
    for (const auto& c : cases) {
        auto out = CT::normalized(c.in);
        ASSERT_EQ(texts(out), c.order);
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_DOUBLE_EQ(out[i].start, c.starts[i]) << c.order[i];
            EXPECT_DOUBLE_EQ(out[i].end, c.ends[i]) << c.order[i];
        }
    }
    EXPECT_TRUE(CT::normalized({}).empty());
    auto in = std::vector<CaptionWord>{timedWord("x", 0, 1)};
    // Normalising keeps each word's id.
    EXPECT_EQ(CT::normalized(in)[0].id, in[0].id);
}

// Each cue's end is cut back to the next cue's start, so (0,3),(2,5) becomes (0,2),(2,5); the last
// cue keeps its end.
TEST(CaptionTimingDeoverlapped, CutsEndsBackAndSorts) {
    auto out = CT::deoverlapped({cue(0, 3), cue(2, 5)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].end, 2);
    EXPECT_EQ(out[1].end, 5);

    // A lone cue whose end is before its start is left as it is: deoverlapping does not repair
    // inverted cues.
    auto single = CT::deoverlapped({cue(4, 1)});
    EXPECT_EQ(single[0].end, 1);

    // Input order does not matter, because the result comes back sorted by start.
    auto sorted = CT::deoverlapped({cue(5, 6), cue(0, 1)});
    EXPECT_EQ(sorted[0].start, 0);
    EXPECT_EQ(sorted[1].start, 5);

    // Equal starts: the first keeps its start as its end, the words stay.
    auto same = CT::deoverlapped({cue(1, 3, {timedWord("w", 1, 3)}), cue(1, 2)});
    EXPECT_EQ(same[0].end, 1);
    EXPECT_EQ(same[0].words[0].end, 3);
    EXPECT_EQ(same[1].end, 2);

    auto touching = CT::deoverlapped({cue(0, 2), cue(2, 4)});
    EXPECT_EQ(touching[0].end, 2);
}

// An overlap means a later start strictly before an earlier end. Cues that touch at 2 do not
// overlap, while an end of 2.01 does.
TEST(CaptionTimingHasOverlap, Table) {
    struct Case {
        std::vector<Caption> cues;
        bool overlap;
    } cases[] = {
        {{cue(0, 2), cue(2, 4)}, false},
        {{cue(0, 2.01), cue(2, 4)}, true},
        {{}, false},
        {{cue(0, 9)}, false},
        {{cue(5, 6), cue(0, 5.5)}, true},  // judged in start order
    };
    // The last case overlaps only after sorting, as (0,5.5) then (5,6).
    for (const auto& c : cases) EXPECT_EQ(CT::hasOverlap(c.cues), c.overlap);
}

TEST(CaptionTimingHighlightStarts, LeadFloorAndMinimumStep) {
    auto starts = CT::highlightStarts(cue(10, 12, {timedWord("a", 10, 10.05), timedWord("b", 10.05, 11), timedWord("c", 11, 12)}),
                                      0.15);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_DOUBLE_EQ(starts[0], 10.0);
    EXPECT_DOUBLE_EQ(starts[1], 10.06);
    EXPECT_DOUBLE_EQ(starts[2], 10.85);

    // With lead 0 but words long before the cue, every start hits the floor, and only the 0.06
    // steps spread them: 5, 5.06, 5.12.
    auto early = CT::highlightStarts(cue(5, 6, {timedWord("a", 1, 2), timedWord("b", 2, 3), timedWord("c", 3, 4)}), 0);
    ASSERT_EQ(early.size(), 3u);
    EXPECT_DOUBLE_EQ(early[0], 5);
    EXPECT_DOUBLE_EQ(early[1], 5.06);
    EXPECT_DOUBLE_EQ(early[2], 5.12);

    // A cue without words yields no starts.
    EXPECT_TRUE(CT::highlightStarts(cue(0, 1), 0.15).empty());
    // Not bounded by the cue's end.
    EXPECT_DOUBLE_EQ(CT::highlightStarts(cue(0, 1, {timedWord("late", 3, 4)}), 0)[0], 3);
}
