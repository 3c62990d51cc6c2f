/*
 * Tests the pure row rules, on rows and clips built by the fixture's helpers, with no editor
 * involved. Category and accepts decide which clips a row may take; rowSlots gives each kind's
 * range of row indexes; newRowName picks a name not already in use; nonOverlappingStart finds the
 * nearest start where a clip fits; packFootage and isPackedFromZero lay footage end to end and
 * check it, leaving images where they are.
 */
#include "EditorFixture.h"
#include "editor/RowRules.h"

namespace brim::editor::testing {
namespace {

using Spans = std::vector<std::pair<double, double>>;

// Pairs of start and end in list order, so a comparison checks the order of clips as well as their
// times.
Spans spansOf(const models::CowList<Clip>& clips) {
    Spans out;
    for (const auto& c : clips) out.emplace_back(c.timelineStart, c.end());
    return out;
}

TEST(RowRules, CategoriesAndAcceptance) {
    const Track emptyVideo = row(TrackKind::video, {});
    const Track footageRow = row(TrackKind::video, {footage(0, 1)});
    const Track mixed = row(TrackKind::video, {image(0, 1), footage(1, 1)});
    const Track imageRow = row(TrackKind::video, {image(0, 1), image(2, 1)});
    const Track audioRow = row(TrackKind::audio, {sound(0, 1)});
    const Track emptyAudio = row(TrackKind::audio, {});

    struct Case {
        const char* name;
        const Track& row;
        RowCategory category;
        bool takesFootage, takesImage, takesSound;
    };
    // An empty video row counts as footage yet takes footage or an image; once it holds footage it
    // takes only footage; a row mixing both is footage but takes nothing; an image row takes only
    // images; an audio row takes only sound, empty or not.
    const std::vector<Case> cases = {
        {"empty video row", emptyVideo, RowCategory::footage, true, true, false},
        {"footage row", footageRow, RowCategory::footage, true, false, false},
        {"mixed row", mixed, RowCategory::footage, false, false, false},
        {"image row", imageRow, RowCategory::image, false, true, false},
        {"audio row", audioRow, RowCategory::audio, false, false, true},
        {"empty audio row", emptyAudio, RowCategory::audio, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(category(c.row), c.category) << c.name;
        EXPECT_EQ(accepts(c.row, footage(5, 1)), c.takesFootage) << c.name;
        EXPECT_EQ(accepts(c.row, image(5, 1)), c.takesImage) << c.name;
        EXPECT_EQ(accepts(c.row, sound(5, 1)), c.takesSound) << c.name;
    }
    Track locked = footageRow;
    locked.locked = true;
    // The same footage row locked still takes footage, so accepts does not look at the lock.
    EXPECT_TRUE(accepts(locked, footage(5, 1))) << "the lock plays no part";
}

TEST(RowRules, RowSlotsKeepVideoAboveTheAudioBlock) {
    const Track v = row(TrackKind::video, {}), a = row(TrackKind::audio, {});
    struct Case {
        const char* name;
        std::vector<Track> rows;
        RowSlots video, audio;
    };
    // RowSlots is a begin-end range of indexes; video ends where audio begins, and with no audio
    // both meet at the row count.
    const std::vector<Case> cases = {
        {"no rows", {}, {0, 0}, {0, 0}},
        {"video only", {v, v}, {0, 2}, {2, 2}},
        {"audio only", {a, a}, {0, 0}, {0, 2}},
        {"video then audio", {v, v, a}, {0, 2}, {2, 3}},
        {"loaded out of order: first audio counts", {v, a, v, a}, {0, 1}, {1, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowSlots(TrackKind::video, c.rows), c.video) << c.name;
        EXPECT_EQ(rowSlots(TrackKind::audio, c.rows), c.audio) << c.name;
    }
}

TEST(RowRules, NewRowNamesCountTheRowsThatExistAndStayUnique) {
    const Track footageRow = row(TrackKind::video, {footage(0, 1)}, "Video 2");
    const Track emptyVideo = row(TrackKind::video, {}, "Images");
    const Track imageRow = row(TrackKind::video, {image(0, 1)});
    const Track audioRow = row(TrackKind::audio, {});
    struct Case {
        std::vector<Track> rows;
        TrackKind kind;
        bool image;
        std::string expected;
    };
    // Names count the rows of the same category, then skip a name already taken.
    const std::vector<Case> cases = {
        {{}, TrackKind::video, false, "Video 1"},
        {{footageRow}, TrackKind::video, false, "Video 3"},  // a row is named "Video 2" already
        {{emptyVideo, footageRow}, TrackKind::video, false, "Video 3"},
        {{}, TrackKind::video, true, "Images"},
        {{imageRow}, TrackKind::video, true, "Images 2"},
        {{imageRow, imageRow}, TrackKind::video, true, "Images 3"},
        // An emptied image row counts as footage, but keeps its name.
        {{emptyVideo}, TrackKind::video, true, "Images 2"},
        {{emptyVideo, row(TrackKind::video, {}, "Images 2"), imageRow}, TrackKind::video, true, "Images 3"},
        {{audioRow, audioRow}, TrackKind::audio, false, "Audio 3"},
        {{row(TrackKind::audio, {}, "Audio 1")}, TrackKind::audio, false, "Audio 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(newRowName(c.kind, c.image, c.rows), c.expected);
}

TEST(RowRules, NonOverlappingStartFindsTheNearestFreeStart) {
    const std::vector<Clip> clips = {footage(3, 2), footage(0, 2)};  // [0,2) and [3,5), unsorted
    struct Case {
        double wanted, length, expected;
    };
    // The clips leave one gap, [2,3), and end at 5; the answer is whichever place that fits is
    // nearest to the wanted start.
    const std::vector<Case> cases = {
        {1.8, 1, 2},          // the nearest fit is the gap's start
        {2.6, 1, 2},          // the gap [2,3) allows at most 3 - 1
        {-4, 1, 2},           // below 0: nearest fit is still the gap
        {2, 1.0005, 1.9995},  // within the 0.001 s tolerance
        {0.5, 1.5, 5},        // too long for the gap: after the last clip
        {7, 1, 7},            // free at the wanted start
        {3.9, 1, 5},          // the gap at 2 and the end at 5: 5 is nearer
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(nonOverlappingStart(clips, std::nullopt, c.wanted, c.length), c.expected)
            << c.wanted << " / " << c.length;
    // With no clips, the only rule left is that a start can't be negative, so -4 becomes 0.
    EXPECT_EQ(nonOverlappingStart({}, std::nullopt, -4, 1), 0);
    // Excluding the clip at [3,5) leaves only [0,2), so 3.5 is free.
    EXPECT_EQ(nonOverlappingStart(clips, clips[0].id, 3.5, 1), 3.5) << "the excluded clip leaves room";
    // Clip [2,4), length 2 wanted at 3: before it means 0, 3 away; after it means 4, 1 away.
    EXPECT_EQ(nonOverlappingStart({footage(2, 2)}, std::nullopt, 3, 2), 4) << "distance 3 vs 1: the end wins";
    // Wanted at 2, both 0 and 4 are 2 away, and the tie goes to the earlier start.
    EXPECT_EQ(nonOverlappingStart({footage(2, 2)}, std::nullopt, 2, 2), 0) << "distance 2 either way: the gap wins";
}

TEST(RowRules, PackingLaysFootageEndToEndAroundImages) {
    struct Case {
        const char* name;
        std::vector<Clip> clips;
        std::optional<double> from;
        Spans expected;
    };
    // The result is sorted by the new starts, and images keep their times while footage moves
    // around them.
    const std::vector<Case> cases = {
        {"gaps close from 0", {footage(1, 2), footage(5, 1)}, 0.0, {{0, 2}, {2, 3}}},
        {"overlaps open up", {footage(0, 3), footage(2, 2)}, 0.0, {{0, 3}, {3, 5}}},
        {"no start keeps the first", {footage(2, 2), footage(6, 1)}, std::nullopt, {{2, 4}, {4, 5}}},
        {"a start below 0 is 0", {footage(2, 2)}, -3.0, {{0, 2}}},
        {"from a given time", {footage(0, 1), footage(4, 1)}, 2.5, {{2.5, 3.5}, {3.5, 4.5}}},
        {"footage jumps past an image", {footage(0, 2), image(3, 2), footage(6, 2)}, 0.0, {{0, 2}, {3, 5}, {5, 7}}},
        {"touching an image is no overlap", {footage(0, 2), image(3, 2), footage(6, 1)}, 0.0, {{0, 2}, {2, 3}, {3, 5}}},
        {"past two images in a row", {footage(0, 1), image(0.5, 1), image(1.5, 1), footage(9, 1)}, 0.0,
         {{0.5, 1.5}, {1.5, 2.5}, {2.5, 3.5}, {3.5, 4.5}}},
    };
    for (const auto& c : cases) {
        models::CowList<Clip> clips = c.clips;
        // Every case here holds footage, and for each packFootage returns true.
        EXPECT_TRUE(packFootage(clips, c.from)) << c.name;
        EXPECT_EQ(spansOf(clips), c.expected) << c.name;
    }
}

TEST(RowRules, PackingKeepsTheOrderOfEqualStartsAndLeavesRowsWithoutFootage) {
    models::CowList<Clip> same = {footage(1, 1, "first"), footage(1, 2, "second")};
    // Both clips start at 1; the one listed first stays first and takes 0-1.
    packFootage(same, 0.0);
    EXPECT_EQ(same[0].name, "first");
    EXPECT_EQ(spansOf(same), (Spans{{0, 1}, {1, 3}}));

    models::CowList<Clip> images = {image(5, 1), image(1, 1)};
    // A row of images only, or no clips at all, returns false and is left exactly as it was.
    EXPECT_FALSE(packFootage(images, 0.0));
    EXPECT_EQ(spansOf(images), (Spans{{5, 6}, {1, 2}})) << "not even re-sorted";
    models::CowList<Clip> none;
    EXPECT_FALSE(packFootage(none, 0.0));
}

TEST(RowRules, PackedFromZeroIgnoresImages) {
    // A gap of 0.00005 counts as touching, and the image overlapping the footage does not matter.
    EXPECT_TRUE(isPackedFromZero(row(TrackKind::video, {footage(0, 2), image(1, 3), footage(2.00005, 1)})));
    // A gap of 0.001 is already too wide, and a first clip at 0.5 is not packed from zero.
    EXPECT_FALSE(isPackedFromZero(row(TrackKind::video, {footage(0, 2), footage(2.001, 1)})));
    EXPECT_FALSE(isPackedFromZero(row(TrackKind::video, {footage(0.5, 2)})));
    // Rows with no footage, images only or empty, count as packed.
    EXPECT_TRUE(isPackedFromZero(row(TrackKind::video, {image(4, 1)})));
    EXPECT_TRUE(isPackedFromZero(row(TrackKind::video, {})));
}

}  // namespace
}  // namespace brim::editor::testing
