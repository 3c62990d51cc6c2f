// The grade at a timeline time: which segments are active, the picture they
// grade, and the preview's change key and filter chain.
#include "EditorFixture.h"
#include "filters/FilterPreset.h"
#include "filters/GradeOperations.h"

namespace brim::editor::testing {
namespace {

using models::FilterClip;

// Unlike the lane tests' helper, this one sets the strength explicitly, 1 unless given.
FilterClip stackSegment(double start, double length, int lane, const std::string& preset, double strength = 1) {
    FilterClip s;
    s.presetID = preset;
    s.timelineStart = start;
    s.duration = length;
    s.lane = lane;
    s.strength = strength;
    return s;
}

// Returns the ids in the given order, so comparisons check the stacking order as well as the
// members.
std::vector<Uuid> idsOf(const std::vector<FilterClip>& segments) {
    std::vector<Uuid> ids;
    for (const auto& s : segments) ids.push_back(s.id);
    return ids;
}

// Looks up a preset and builds its chain at the given strength. The tests pass only preset names
// they expect the library to know.
filters::FilterChain chainOf(const std::string& preset, double strength) {
    return filters::FilterLibrary::preset(preset).value().makeFilters(strength);
}

class GradeStackTest : public EditorTest {
protected:
    void setSegments(std::vector<FilterClip> segments) {
        change([&](EditorDocument& d) { d.filters = std::move(segments); });
    }
    void setVisible(bool visible) {
        change([&](EditorDocument& d) { d.filtersVisible = visible; });
    }
};

TEST_F(GradeStackTest, ASegmentIsActiveFromItsStartUntilJustBeforeItsEndLowestLaneFirst) {
    FilterClip a = stackSegment(2, 3, 0, "vivid");
    setSegments({a});
    // 2-5 is active from 2 up to but not including 5. Both 4.999 and 2 match, while 5 and 1.999 do
    // not.
    EXPECT_EQ(idsOf(editor->filtersAt(2)), std::vector<Uuid>{a.id});
    EXPECT_EQ(idsOf(editor->filtersAt(4.999)), std::vector<Uuid>{a.id});
    EXPECT_TRUE(editor->filtersAt(5).empty());
    EXPECT_TRUE(editor->filtersAt(1.999).empty());

    // Listed higher lane first; two of lane 1 with equal starts keep their
    // list order; a later start on lane 0 still comes before lane 1.
    FilterClip high1 = stackSegment(0, 4, 1, "mono"), high2 = stackSegment(0, 4, 1, "punch"),
               low = stackSegment(1, 3, 0, "golden");
    setSegments({high1, high2, low});
    setVisible(false);
    EXPECT_EQ(idsOf(editor->filtersAt(1.5)), (std::vector<Uuid>{low.id, high1.id, high2.id}))
        << "hiding the grades does not change which are active";
    setSegments({});  // two overlapping segments on one lane are no state to leave behind
}

TEST_F(GradeStackTest, TheChangeKeyFollowsTrialVisibilityKnownPresetsAndRoundedStrengths) {
    // The id is parsed in lowercase, but lowEntry spells it in uppercase. The key is therefore
    // expected to use the uppercase string form of the id.
    const Uuid lowerCaseID = Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d").value();
    FilterClip low = stackSegment(0, 10, 0, "vivid", 1), high = stackSegment(0, 10, 1, "mono", 0.5),
               unknown = stackSegment(0, 10, 2, "no-such-preset"), zero = stackSegment(0, 10, 0, "clean", 0);
    low.id = lowerCaseID;
    struct Case {
        const char* name;
        std::vector<FilterClip> segments;
        bool visible;
        std::optional<std::string> trial;
        double trialStrength;
        std::optional<std::string> key;
    };
    // Each entry is the id, a colon and the strength as a whole percent. 1 becomes 100 and 0.5
    // becomes 50.
    const std::string lowEntry = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D:100";
    const std::string highEntry = high.id.string() + ":50";
    const std::vector<Case> cases = {
        {"a trial of a known preset wins over segments", {low}, true, "golden", 0.5, "lib:golden:50"},
        {"and over hidden grades", {low}, false, "golden", 0.5, "lib:golden:50"},
        {"a trial with nothing active", {}, true, "golden", 1, "lib:golden:100"},
        {"halves round away from zero", {}, true, "golden", 0.125, "lib:golden:13"},
        {"an unknown trial preset is ignored", {low}, true, "nope", 0.5, "seg:" + lowEntry},
        {"hidden and no trial: none", {low}, false, std::nullopt, 1, std::nullopt},
        {"only unknown presets: none", {unknown}, true, std::nullopt, 1, std::nullopt},
        {"nothing active: none", {}, true, std::nullopt, 1, std::nullopt},
        {"segments in stacking order, unknown ones left out", {unknown, high, low}, true, std::nullopt, 1,
         "seg:" + lowEntry + "|" + highEntry},
        {"a segment at strength 0 still counts", {zero}, true, std::nullopt, 1, "seg:" + zero.id.string() + ":0"},
    };
    // All cases share one editor. Each case resets the segments, the visibility, the trial preset
    // and the trial strength, so no case inherits another's state. Time 5 lies inside every 0-10
    // segment. A trial strength of 0.125 is 12.5 %, which rounds away from zero to 13.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSegments(c.segments);
        setVisible(c.visible);
        editor->previewFilterID.set(c.trial);
        editor->previewFilterStrength.set(c.trialStrength);
        EXPECT_EQ(editor->previewFilterKey(5), c.key);
    }
}

TEST_F(GradeStackTest, TheKeyChangesWithWholePercentsAndTheActiveListNotWithTheSegmentsPlace) {
    FilterClip a = stackSegment(0, 10, 0, "vivid", 0.50);
    setSegments({a});
    const auto key = editor->previewFilterKey(5);
    ASSERT_TRUE(key);
    // The new start of 2 still covers time 5. 0.504 is 50.4 %, which rounds to 50, so the key must
    // not change.
    change([&](EditorDocument& d) {
        d.filters[0].timelineStart = 2;
        d.filters[0].strength = 0.504;
    });
    EXPECT_EQ(editor->previewFilterKey(5), key) << "still covering the time, still 50 %";
    // 0.51 is 51 %, a different whole percent, so the key changes. At 1 s the segment, which now
    // starts at 2, is inactive.
    change([&](EditorDocument& d) { d.filters[0].strength = 0.51; });
    EXPECT_NE(editor->previewFilterKey(5), key);
    EXPECT_NE(editor->previewFilterKey(5), editor->previewFilterKey(1)) << "inactive at 1 s";
}

TEST_F(GradeStackTest, ThePreviewStackIsTheTrialAloneOrTheSegmentsChainsLowestLaneFirst) {
    FilterClip low = stackSegment(0, 10, 0, "golden", 0.8), high = stackSegment(0, 10, 1, "mono", 0.6),
               unknown = stackSegment(0, 10, 2, "no-such-preset");
    // The list order is high, unknown, low. The expected stack puts golden's chain (lane 0) before
    // mono's (lane 1) and leaves out the unknown preset.
    setSegments({high, unknown, low});
    auto expected = chainOf("golden", 0.8);
    const auto highChain = chainOf("mono", 0.6);
    expected.insert(expected.end(), highChain.begin(), highChain.end());
    EXPECT_EQ(editor->previewFilterStack(5), expected);

    editor->previewFilterID.set("vintage");
    editor->previewFilterStrength.set(0.3);
    EXPECT_EQ(editor->previewFilterStack(5), chainOf("vintage", 0.3));
    // An unknown trial preset is ignored, and the segment stack comes back.
    editor->previewFilterID.set("not a preset");
    EXPECT_EQ(editor->previewFilterStack(5), expected);

    setVisible(false);
    EXPECT_TRUE(editor->previewFilterStack(5).empty());
    editor->previewFilterID.set("vintage");
    EXPECT_EQ(editor->previewFilterStack(5), chainOf("vintage", 0.3)) << "a trial shows over hidden grades";
}

TEST_F(GradeStackTest, ApplyingTheGradeStacksTheLanesInOrderWhateverIsShown) {
    // A 4 by 3 picture of one colour, with one different half-transparent pixel, so that a grade
    // has more than one value to act on.
    filters::GradeImage picture(4, 3, filters::Rgba{0.2f, 0.4f, 0.6f, 1});
    picture.setPixel(1, 1, filters::Rgba{0.9f, 0.1f, 0.05f, 0.5f});
    EXPECT_EQ(editor->applyGrade(1, picture), picture) << "nothing active: unchanged";

    // The lanes are listed out of order, the grades are hidden and a trial preset is set.
    // applyGrade is still expected to apply golden (lane 0) and then mono (lane 1), ignoring both
    // the visibility and the trial.
    setSegments({stackSegment(0, 10, 1, "mono", 1), stackSegment(0, 10, 0, "golden", 1),
                 stackSegment(0, 10, 2, "no-such-preset")});
    setVisible(false);
    editor->previewFilterID.set("vivid");
    const auto graded = editor->applyGrade(1, picture);
    EXPECT_EQ(graded, filters::applyChain(chainOf("mono", 1), filters::applyChain(chainOf("golden", 1), picture)));
    EXPECT_NE(graded, filters::applyChain(chainOf("golden", 1), filters::applyChain(chainOf("mono", 1), picture)))
        << "the order matters, so the test would see it reversed";
    EXPECT_EQ(graded.width(), 4);
    EXPECT_EQ(graded.height(), 3);
}

}  // namespace
}  // namespace brim::editor::testing
