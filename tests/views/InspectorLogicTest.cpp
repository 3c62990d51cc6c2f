// The Adjust panel's rules without a widget: titles and sections, the fade
// pair, the transform limits, the keyframe list, the speed detents, the
// level in decibels and the strength percent.
#include "views/panels/InspectorLogic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brim::views::inspector {
namespace {

using models::Clip;
using models::FilterClip;
using models::TrackKind;

// These helpers build clips of three kinds: footage is a video clip of the given length, with
// sound by default; still() is an image with no audio; sound() is a clip on the audio kind.
Clip footage(double duration = 3, bool hasAudio = true) {
    Clip c;
    c.duration = duration;
    c.hasAudio = hasAudio;
    return c;
}
Clip still() {
    Clip c = footage(3, false);
    c.isImage = true;
    return c;
}
Clip sound(double duration = 4) {
    Clip c = footage(duration);
    c.kind = TrackKind::audio;
    return c;
}

// Each case gives the filter id, the clip, and the expected title and sections. A filter id only
// counts for the sections if selectedSegment finds it in the list: a dangling id still titles the
// panel "Filter" when it is alone, but its sections fall back to those of the clip.
TEST(InspectorLogic, TitleAndSectionsFirstMatchWins) {
    FilterClip segment;
    models::CowList<FilterClip> filters{segment};
    const auto dangling = models::Uuid::random();
    using S = Section;
    struct Case {
        const char* what;
        std::optional<models::Uuid> filterID;
        std::optional<Clip> clip;
        QString title;
        std::vector<Section> sections;
    };
    const std::vector<Case> cases{
        {"nothing", std::nullopt, std::nullopt, "Adjust", {}},
        {"a segment alone", segment.id, std::nullopt, "Filter", {S::filter}},
        {"a segment and an image", segment.id, still(), "Image", {S::filter}},
        {"a segment and audio", segment.id, sound(), "Audio", {S::filter}},
        {"a dangling id alone", dangling, std::nullopt, "Filter", {}},
        {"a dangling id and footage", dangling, footage(), "Video", {S::transform, S::speed, S::audio}},
        {"an image", std::nullopt, still(), "Image", {S::transform, S::imageFade}},
        {"audio", std::nullopt, sound(), "Audio", {S::audio, S::speed}},
        {"footage with sound", std::nullopt, footage(3, true), "Video", {S::transform, S::speed, S::audio}},
        {"footage without sound", std::nullopt, footage(3, false), "Video", {S::transform, S::speed}},
    };
    // The title reads the clip's kind whenever a clip is present, while the sections follow the
    // segment first, which is why "a segment and an image" reads "Image" yet shows only the filter
    // section.
    for (const auto& c : cases) {
        EXPECT_EQ(title(c.filterID, c.clip), c.title) << c.what;
        EXPECT_EQ(sections(selectedSegment(c.filterID, filters), c.clip), c.sections) << c.what;
    }
}

// Two segments share one id, and the first in list order is the one returned; no id gives no
// segment.
TEST(InspectorLogic, SelectedSegmentIsTheFirstWithTheId) {
    FilterClip a, b;
    b.id = a.id;
    b.presetID = "second";
    a.presetID = "first";
    EXPECT_EQ(selectedSegment(a.id, models::CowList<FilterClip>{a, b})->presetID, "first");
    EXPECT_FALSE(selectedSegment(std::nullopt, models::CowList<FilterClip>{a}));
}

// The longest fade equals the clip's length here (3 s), and a typed fade is clamped to the range
// from 0 to that length.
TEST(InspectorLogic, FadePair) {
    const double longest = maxFade(3);
    EXPECT_EQ(longest, 3);
    EXPECT_EQ(typedFade(5, longest), 3);
    EXPECT_EQ(typedFade(-1, longest), 0);
    EXPECT_EQ(typedFade(1.5, longest), 1.5);
    // A stored fade longer than the clip: the slider stops at the end.
    EXPECT_EQ(fadeSliderValue(4, longest), 3);
    // A 0.05 s clip still gets a 0.1 s fade range, longer than the clip itself.
    EXPECT_DOUBLE_EQ(maxFade(0.05), 0.1);
}

// Typed values are clamped to their member's range: scale to 0.2 through 4, rotation to ±180, and
// x to no lower than -1. The rows' order puts Scale first and Y fourth, with two decimals for
// scale.
TEST(InspectorLogic, TransformLimitsAndDigits) {
    EXPECT_EQ(typedTransform(TransformMember::scale, 10), 4);
    EXPECT_EQ(typedTransform(TransformMember::scale, 0.05), 0.2);
    EXPECT_EQ(typedTransform(TransformMember::rotation, 200), 180);
    EXPECT_EQ(typedTransform(TransformMember::rotation, -200), -180);
    EXPECT_EQ(typedTransform(TransformMember::x, -3), -1);
    EXPECT_EQ(typedTransform(TransformMember::y, 0.25), 0.25);
    const auto& rows = transformRows();
    EXPECT_EQ(rows[0].label, "Scale");
    EXPECT_EQ(rows[1].fractionDigits, 0);  // rotation in whole degrees
    EXPECT_EQ(rows[0].fractionDigits, 2);
    EXPECT_EQ(rows[3].label, "Y");
}

// The clip starts at 10, so the playhead at 11 is clip time 1, halfway between the keyframes'
// scales of 1 and 2, which gives 1.5. At 30, clip time 20 lies past the last keyframe.
TEST(InspectorLogic, TransformAtThePlayheadUsesClipTime) {
    Clip c = footage(4);
    c.timelineStart = 10;
    models::TransformKeyframe a, b;
    a.time = 0;
    a.scale = 1;
    b.time = 2;
    b.scale = 2;
    c.keyframes = {a, b};
    EXPECT_DOUBLE_EQ(transformAtPlayhead(c, 11).scale, 1.5);
    EXPECT_DOUBLE_EQ(transformAtPlayhead(c, 30).scale, 2);  // held after the last
}

// The summary shows the scale with two decimals and a ×, and the rotation with a °. The list is
// ordered by time, and keyframes with equal times keep the order they were given in.
TEST(InspectorLogic, KeyframeList) {
    EXPECT_EQ(keyframeSummary(1.25, -15), QString::fromUtf8("1.25\u00d7 -15\u00b0"));
    Clip c = footage();
    models::TransformKeyframe late, early, alsoEarly;
    late.time = 2;
    early.time = 0.5;
    alsoEarly.time = 0.5;
    c.keyframes = {late, early, alsoEarly};
    const auto list = keyframeList(c);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, early.id);
    EXPECT_EQ(list[1].id, alsoEarly.id);  // equal times keep their order
    EXPECT_EQ(list[2].id, late.id);
}

TEST(InspectorLogic, SpeedDetentsAndPosition) {
    struct Case {
        double position, speed;
    };
    // Each case maps a slider position to a speed. Positions close to 0 (0.005, -0.012) snap to
    // 1×, and 0.305, where 10^0.305 is about 2.018, snaps to 2×; elsewhere the speed is 10 raised
    // to the position, so 0.02 gives about 1.047, and the ends give 10× and 0.1×.
    for (auto [position, speed] : std::vector<Case>{{0.005, 1},
                                                    {-0.012, 1},
                                                    {0.02, std::pow(10, 0.02)},
                                                    {0.305, 2},
                                                    {0.55, std::pow(10, 0.55)},
                                                    {1, 10},
                                                    {-1, 0.1}})
        EXPECT_DOUBLE_EQ(speedForSliderPosition(position), speed) << position;
    EXPECT_NEAR(speedForSliderPosition(0.02), 1.047, 1e-3);
    EXPECT_NEAR(speedForSliderPosition(0.55), 3.548, 1e-3);
    // Going the other way, 25× lies past the slider's 10× end, so its position is clamped to 1.
    EXPECT_EQ(speedSliderPosition(25), 1);
    EXPECT_DOUBLE_EQ(speedSliderPosition(0.1), -1);
    EXPECT_EQ(speedSliderPosition(1), 0);
}

// The progress percent is cut, not rounded: 0.999 reads 99%. An audio clip of 4 s at speed 2 plays
// 8.0 s of its source, and only the footage note mentions keyframes.
TEST(InspectorLogic, SpeedTextsAndEnablement) {
    EXPECT_EQ(retimeProgressText(0.999), QString::fromUtf8("Rendering a smooth preview\u2026 99%"));
    EXPECT_EQ(retimeProgressText(0), QString::fromUtf8("Rendering a smooth preview\u2026 0%"));
    Clip audio = sound(4);
    audio.speed = 2;
    EXPECT_EQ(playsText(audio), "Plays 8.0 s of audio in 4.0 s.");
    EXPECT_FALSE(speedNote(audio).contains("Keyframes"));
    Clip video = footage(2);
    EXPECT_EQ(playsText(video), "Plays 2.0 s of footage in 2.0 s.");
    EXPECT_TRUE(speedNote(video).endsWith(" Keyframes ride with their frames."));
    // Keep pitch is off at 1×, even 1e-10 away from it, and from 32× up, where audio is left out;
    // it is on both below 1× and just under 32×.
    EXPECT_FALSE(keepPitchEnabled(1));
    EXPECT_FALSE(keepPitchEnabled(1 + 1e-10));
    EXPECT_FALSE(keepPitchEnabled(32));
    EXPECT_TRUE(keepPitchEnabled(31.9));
    EXPECT_TRUE(keepPitchEnabled(0.5));
    EXPECT_TRUE(speedIsNormal(1));
    EXPECT_FALSE(speedIsNormal(1.01));
    EXPECT_EQ(audioLeftOutText(),
              QString::fromUtf8("Audio is left out at 32\u00d7 and above \u2014 it can't be stretched that far."));
    EXPECT_TRUE(rateToolTip().contains(QString::fromUtf8("(to 10\u00d7)")));
    EXPECT_TRUE(rateToolTip().endsWith(QString::fromUtf8("\u00d7 up to 100\u00d7.")));
}

// Level is shown in dB with a floor of -60: a gain of 0, or 0.0002 (about -74 dB), reads -60, and
// the highest gain, 15.848932, reads +24.
TEST(InspectorLogic, LevelInDecibels) {
    EXPECT_EQ(displayedDecibels(1), 0);
    EXPECT_EQ(displayedDecibels(0), -60);
    EXPECT_EQ(displayedDecibels(0.0002f), -60);
    EXPECT_NEAR(displayedDecibels(15.848932f), 24, 1e-5);
    // Going back to gain, -59.95 and anything lower, NaN included, give 0; -59.8 gives
    // 10^(-59.8/20), about 0.00102; and 30 dB is clamped to the highest gain, which is the 24 dB
    // figure.
    EXPECT_EQ(gainForDecibels(-59.95), 0);
    EXPECT_EQ(gainForDecibels(-80), 0);
    EXPECT_NEAR(gainForDecibels(-59.8), 0.00102, 0.00001);
    EXPECT_EQ(gainForDecibels(30), 15.848932f);
    EXPECT_EQ(gainForDecibels(std::nan("")), 0);
    EXPECT_EQ(gainForDecibels(0), 1);
    EXPECT_EQ(maximumGain, static_cast<double>(15.848932f));
    // The evened-out text is signed with one decimal, so 0 reads +0.0. The tooltip's target is
    // rounded to a whole LUFS, with -13.5 reading -14 and -13.4 reading -13.
    EXPECT_EQ(evenedOutText(2.04), "Evened out +2.0 dB");
    EXPECT_EQ(evenedOutText(-3.66), "Evened out -3.7 dB");
    EXPECT_EQ(evenedOutText(0), "Evened out +0.0 dB");
    EXPECT_EQ(peakHeldText(13.64), "Held 13.6 dB below the target by its peaks");
    EXPECT_TRUE(evenOutToolTip(-14).contains("(-14 LUFS)"));
    EXPECT_TRUE(evenOutToolTip(-13.5).contains("(-14 LUFS)"));
    EXPECT_TRUE(evenOutToolTip(-13.4).contains("(-13 LUFS)"));
}

// The percent is rounded to a whole number, so 0.555 reads 56 and 0.004 reads 0. Typed percents
// are clamped to 0 through 100 and divided by 100.
TEST(InspectorLogic, StrengthPercent) {
    EXPECT_EQ(strengthPercent(0.555), 56);
    EXPECT_EQ(strengthPercent(0.004), 0);
    EXPECT_EQ(strengthPercent(1), 100);
    EXPECT_DOUBLE_EQ(strengthFromPercent(37.5), 0.375);
    EXPECT_EQ(strengthFromPercent(150), 1);
    EXPECT_EQ(strengthFromPercent(100), 1);
    EXPECT_EQ(strengthFromPercent(-5), 0);
    EXPECT_DOUBLE_EQ(strengthFromPercent(33), 0.33);
}

}  // namespace
}  // namespace brim::views::inspector
