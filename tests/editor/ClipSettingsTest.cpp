// One clip's settings: speed with its limits and neighbours, fades, volume,
// and the transform with its keyframes.
#include <cmath>

#include "EditorFixture.h"
#include "platform/Log.h"

namespace brim::editor::testing {
namespace {

using Spans = std::vector<std::pair<double, double>>;
using models::TransformKeyframe;

// Builds a keyframe with a fresh random id, so no two built frames share one; the field after
// offsetX is always 0.
TransformKeyframe frameAt(double time, double scale, double offsetX = 0, double rotation = 0) {
    return TransformKeyframe{Uuid::random(), time, scale, offsetX, 0, rotation};
}

class ClipSettingsTest : public EditorTest {
protected:
    // at(0) throws when the first row has no clips, failing the test instead of reading out of
    // range.
    const Clip& only() const { return rowAt(0).clips.at(0); }
    // The playhead at clip time `t` of the first clip.
    void playheadAtClipTime(double t) { editor->seek(only().timelineStart + t); }
};

TEST_F(ClipSettingsTest, SpeedKeepsTheSourceSpanWithinItsLimits) {
    struct Case {
        const char* name;
        double length, fadeIn, fadeOut, requested;
        double speed, newLength, newFadeIn, newFadeOut;
    } cases[] = {
        {"twice as fast", 10, 1, 1, 2, 2, 5, 1, 1},
        {"limited to 100 and the fades cut to fit", 10, 0.5, 0.5, 200, 100, 0.1, 0.1, 0},
        {"limited so at least 0.1 s stays", 0.5, 0, 0, 10, 5, 0.1, 0, 0},
        {"at least 0.1", 10, 0, 0, 0.05, 0.1, 100, 0, 0},
    };
    // Worked cases: 10 s at speed 2 gives 5 s. A request of 200 is capped at 100, leaving 0.1 s,
    // so the 0.5 s fade-in is cut to 0.1 and the fade-out to 0. A 0.5 s clip may only reach speed
    // 5, so that 0.1 s remains. A speed of 0.05 is raised to 0.1, making 10 s last 100.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        Clip clip = footage(3, c.length);
        clip.fadeIn = c.fadeIn;
        clip.fadeOut = c.fadeOut;
        // The keyframe sits at 40% of the clip, so its time must scale by old speed over new; at
        // speed 2 it moves from 4 to 2.
        clip.keyframes = {frameAt(c.length * 0.4, 2)};
        open({row(TrackKind::video, {clip})});
        editor->setClipSpeed(clip.id, c.requested);
        EXPECT_DOUBLE_EQ(only().speed, c.speed);
        EXPECT_NEAR(only().duration, c.newLength, 1e-12);
        EXPECT_NEAR(only().fadeIn, c.newFadeIn, 1e-12);
        EXPECT_NEAR(only().fadeOut, c.newFadeOut, 1e-12);
        EXPECT_EQ(only().timelineStart, 3) << "the start stays";
        // The keyframe stays on the same source moment.
        EXPECT_NEAR(only().keyframes[0].time * only().speed, c.length * 0.4, 1e-9);
        EXPECT_EQ(editor->lastPush()->key, "speed");
    }
}

TEST_F(ClipSettingsTest, ASpeedChangeOfNothingOrOfAnImageRecordsNoStepAndASliderDragIsOneStep) {
    Clip clip = footage(0, 10);
    Clip still = image(0, 2);
    open({row(TrackKind::video, {clip}), row(TrackKind::video, {still})});
    // 1 + 5e-10 counts as no change, an image takes no speed and an unknown id is ignored; none of
    // the three pushes a step.
    editor->setClipSpeed(clip.id, 1 + 5e-10);
    editor->setClipSpeed(still.id, 3);
    editor->setClipSpeed(Uuid::random(), 3);
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_EQ(rowAt(1).clips[0].speed, 1);

    // Each setting comes 0.1 s after the last, so the drag merges into one step. The final speed 4
    // turns 10 s into 2.5 s, and one undo brings back speed 1 and 10 s.
    for (double s : {1.5, 2.0, 2.5, 4.0}) {
        editor->setClipSpeed(clip.id, s);
        scheduler.advance(0.1);
    }
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(only().duration, 2.5);
    editor->undo();
    EXPECT_EQ(only().speed, 1);
    EXPECT_EQ(only().duration, 10);
}

TEST_F(ClipSettingsTest, ASpeedChangePushesOrRepacksTheClipsBehind) {
    struct Case {
        bool ripple;
        double speed;
        Spans expected;
    } cases[] = {
        {false, 0.5, {{1, 5}, {5, 7}}},  // slower: the next clip is pushed to the new end
        {false, 2, {{1, 2}, {3, 5}}},    // faster: a gap stays
        {true, 0.5, {{1, 5}, {5, 7}}},
        {true, 2, {{1, 2}, {2, 4}}},     // ripple: packed from the row's start
    };
    // The first clip spans 1–3 and the next 3–5. At 0.5 the first lasts 4 and ends at 5, pushing
    // the next to 5–7 either way. At 2 it ends at 2, which leaves the next at 3–5 without ripple
    // and packs it to 2–4 with ripple.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ripple ? "ripple " : "") + std::to_string(c.speed));
        makeEditor();
        editor->rippleEnabled.set(c.ripple);
        Clip first = footage(1, 2);
        open({row(TrackKind::video, {first, footage(3, 2)})});
        editor->setClipSpeed(first.id, c.speed);
        EXPECT_EQ(spans(rowAt(0)), c.expected);
    }
}

TEST_F(ClipSettingsTest, TheFadeBeingSetWinsAndFadesNeverGoBelowZero) {
    struct Case {
        const char* name;
        double fadeIn, fadeOut;  // before
        std::optional<double> setIn, setOut;
        double expectedIn, expectedOut;
    } cases[] = {
        {"fade-in given, fade-out gives way", 0, 2, 3, std::nullopt, 3, 1},
        {"fade-out given, fade-in gives way", 2, 0, std::nullopt, 3, 1, 3},
        {"both given: the fade-out wins", 0, 0, 3, 3, 1, 3},
        {"below 0 counts as 0", 1, 1, -1, std::nullopt, 0, 1},
        {"a fade longer than the clip is not cut", 0, 0, 6, std::nullopt, 6, 0},
    };
    // On a 4 s clip the fade being set keeps its value and the other shrinks so both fit: a
    // fade-in of 3 leaves a fade-out of 1, and when both are given the fade-out is the one kept. A
    // single fade longer than the clip stays at 6 while the other goes to 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        Clip clip = footage(0, 4);
        clip.fadeIn = c.fadeIn;
        clip.fadeOut = c.fadeOut;
        open({row(TrackKind::video, {clip})});
        editor->setClipFade(clip.id, c.setIn, c.setOut);
        EXPECT_EQ(only().fadeIn, c.expectedIn);
        EXPECT_EQ(only().fadeOut, c.expectedOut);
        EXPECT_EQ(editor->lastPush()->key, "fade");
    }
}

TEST_F(ClipSettingsTest, VolumeMuteAndPitchAreSingleSettingsThatRebuild) {
    Clip clip = footage(0, 4);
    open({row(TrackKind::video, {clip})});
    editor->setClipVolume(clip.id, 20);
    EXPECT_EQ(only().volume, 15.848932f);
    // A negative volume is stored as 0.
    editor->setClipVolume(clip.id, -1);
    EXPECT_EQ(only().volume, 0);
    EXPECT_EQ(editor->undoStack().size(), 1u) << "a volume drag is one step";
    platform::LogCapture log;
    // A NaN volume is refused with a log line, and the stored value stays.
    editor->setClipVolume(clip.id, std::nanf(""));
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_EQ(only().volume, 0);

    // Mute and pitch each push a step of their own, making three with the merged volume step.
    editor->toggleClipMute(clip.id);
    EXPECT_TRUE(only().isMuted);
    editor->setClipPreservesPitch(clip.id, false);
    EXPECT_FALSE(only().preservesPitch);
    EXPECT_EQ(editor->undoStack().size(), 3u);
    // Once 0.2 s has passed, the settings have led to exactly one playback rebuild.
    scheduler.advance(0.2);
    EXPECT_EQ(playback.rebuilds, 1);

    editor->toggleClipMute(Uuid::random());
    EXPECT_EQ(editor->undoStack().size(), 4u) << "recorded before the look-up";
}

TEST_F(ClipSettingsTest, ATransformEditChangesTheNearKeyframeOrInsertsOneInsideTheClip) {
    Clip clip = footage(2, 4);
    clip.keyframes = {frameAt(1.0, 1, 0, 10), frameAt(2.0, 3, 0.2, 30)};
    open({row(TrackKind::video, {clip})});

    // Clip time 1.05 is close enough to the keyframe at 1.0 for the edit to change it in place,
    // keeping its time and id.
    playheadAtClipTime(1.05);
    editor->setClipTransform(clip.id, 2, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(only().keyframes.size(), 2u);
    EXPECT_EQ(only().keyframes[0].scale, 2);
    EXPECT_EQ(only().keyframes[0].time, 1.0);
    EXPECT_EQ(only().keyframes[0].id, clip.keyframes[0].id);

    scheduler.advance(1);
    // At 1.5, halfway between the keyframes at 1.0 and 2.0, neither is near, so a new one is
    // inserted between them with the new scale and the interpolated offset and rotation.
    playheadAtClipTime(1.5);
    const auto shown = only().transformValues(1.5);
    editor->setClipTransform(clip.id, 5, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(only().keyframes.size(), 3u);
    const auto inserted = only().keyframes[1];
    EXPECT_EQ(inserted.time, 1.5);
    EXPECT_EQ(inserted.scale, 5);
    EXPECT_EQ(inserted.offsetX, shown.ox) << "the values shown there, interpolated";
    EXPECT_EQ(inserted.rotation, shown.rot);
    EXPECT_GT(inserted.rotation, only().keyframes[0].rotation);

    // The playhead past the clip's end: the keyframe lands on the clip's last
    // moment, not where nothing shows it.
    scheduler.advance(1);
    // The later clip spans 8–10, so seeking to 9 puts the playhead past this clip's end at 6.
    change([](EditorDocument& d) { d.tracks.push_back(row(TrackKind::video, {footage(8, 2, "later")})); });
    editor->seek(9);
    // Clip time 9 − 2 = 7 is clamped to the clip's length 4. Only offsetX is given, so the scale
    // takes the 3 shown there by the last keyframe.
    editor->setClipTransform(clip.id, std::nullopt, 0.5, std::nullopt, std::nullopt);
    EXPECT_EQ(only().keyframes.back().time, 4);
    EXPECT_EQ(only().keyframes.back().offsetX, 0.5);
    EXPECT_EQ(only().keyframes.back().scale, 3) << "the other values as shown";
    EXPECT_EQ(editor->lastPush()->key, "xform");
}

TEST_F(ClipSettingsTest, WithoutKeyframesATransformEditSetsTheStaticTransform) {
    Clip clip = footage(0, 4);
    open({row(TrackKind::video, {clip})});
    // With no keyframes the values go to the clip's own transform; a scale of 0.05 is raised to
    // 0.1.
    editor->setClipTransform(clip.id, 0.05, 0.3, -0.2, 45);
    EXPECT_EQ(only().scale, 0.1);
    EXPECT_EQ(only().offsetX, 0.3);
    EXPECT_EQ(only().offsetY, -0.2);
    EXPECT_EQ(only().rotation, 45);
    EXPECT_TRUE(only().keyframes.empty());
}

TEST_F(ClipSettingsTest, AddingAKeyframeHoldsWhatTheClipShowsAndReplacesANearOne) {
    Clip clip = footage(2, 4);
    clip.keyframes = {frameAt(1.0, 1), frameAt(3.0, 3)};
    // The 8 s clip on the second row spans both seeks below, one before this clip (2–6) and one
    // after it.
    open({row(TrackKind::video, {clip}), row(TrackKind::video, {footage(0, 8)})});
    // At clip time 1.03 the keyframe at 1.0 is near, so it is replaced by one holding what shows
    // there. Scale runs from 1 at 1.0 to 3 at 3.0, giving 1.03.
    playheadAtClipTime(1.03);
    editor->addKeyframeAtPlayhead(clip.id);
    ASSERT_EQ(only().keyframes.size(), 2u);
    EXPECT_NEAR(only().keyframes[0].time, 1.03, 1e-12);
    EXPECT_NE(only().keyframes[0].id, clip.keyframes[0].id) << "replaced whole, with a new id";
    EXPECT_NEAR(only().keyframes[0].scale, 1.03, 1e-12);
    EXPECT_EQ(editor->lastPush()->key, "");

    editor->seek(0);  // before the clip
    // The playhead's clip time is clamped into 0–4, so frames are added at both ends; that makes
    // four in all, kept sorted by time.
    editor->addKeyframeAtPlayhead(clip.id);
    EXPECT_EQ(only().keyframes.front().time, 0);
    editor->seek(7.5);  // after its end
    editor->addKeyframeAtPlayhead(clip.id);
    EXPECT_EQ(only().keyframes.back().time, 4);
    EXPECT_EQ(only().keyframes.size(), 4u);
    EXPECT_TRUE(std::is_sorted(only().keyframes.begin(), only().keyframes.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
}

TEST_F(ClipSettingsTest, KeyframesMoveInsideTheClipAndAreDeletedAndClearedByTheirClip) {
    Clip clip = footage(0, 4);
    clip.keyframes = {frameAt(1, 2, 0.1), frameAt(2, 3, 0.3)};
    Clip other = footage(0, 4, "other");
    other.keyframes = {frameAt(1, 5)};
    open({row(TrackKind::video, {clip}), row(TrackKind::video, {other})});

    // Moving the first keyframe past the one at 2 re-sorts the list, so it becomes the second.
    editor->moveKeyframe(clip.keyframes[0].id, 2.5);  // past its neighbour
    EXPECT_EQ(only().keyframes[1].id, clip.keyframes[0].id);
    scheduler.advance(1);
    // Moves are clamped to the clip, to 4 at most and 0 at least, each made after a 1 s gap.
    editor->moveKeyframe(clip.keyframes[0].id, 9);
    EXPECT_EQ(only().keyframes[1].time, 4);
    scheduler.advance(1);
    editor->moveKeyframe(clip.keyframes[0].id, -1);
    EXPECT_EQ(only().keyframes[0].time, 0);
    const auto steps = editor->undoStack().size();
    // An unknown keyframe id leaves the undo stack unchanged.
    editor->moveKeyframe(Uuid::random(), 1);
    EXPECT_EQ(editor->undoStack().size(), steps);

    // Named by its clip: the other clip's keyframe id does nothing here.
    editor->selectedKeyframeID.set(clip.keyframes[1].id);
    // other's keyframe is named under clip's id, so it is not found and other keeps its one
    // keyframe.
    editor->deleteKeyframe(clip.id, other.keyframes[0].id);
    EXPECT_EQ(rowAt(1).clips[0].keyframes.size(), 1u);
    editor->deleteKeyframe(clip.id, clip.keyframes[0].id);
    EXPECT_EQ(only().keyframes.size(), 1u);
    EXPECT_EQ(editor->selectedKeyframeID.get(), clip.keyframes[1].id) << "left alone";

    // Clearing writes what the clip showed at time 0 into its static transform. The only keyframe
    // left sits at 2 with scale 3 and offset 0.3, and those values hold from the start.
    editor->clearKeyframes(clip.id);
    EXPECT_TRUE(only().keyframes.empty());
    EXPECT_EQ(only().scale, 3) << "what the clip showed at its start";
    EXPECT_EQ(only().offsetX, 0.3);
}

TEST_F(ClipSettingsTest, SelectingAKeyframeSelectsItsClipSeeksAndAsksForTheInspector) {
    Clip clip = footage(2, 4);
    clip.keyframes = {frameAt(1.5, 2)};
    Clip other = footage(0, 1, "other");
    open({row(TrackKind::video, {clip}), row(TrackKind::video, {other})});
    editor->select(other.id, false);
    const int token = editor->inspectorRequestToken.get();

    // Selecting the keyframe selects its clip alone and seeks to the clip's start 2 plus the
    // keyframe's time 1.5. It raises the inspector token and records nothing.
    editor->selectKeyframe(clip.id, clip.keyframes[0].id);
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{clip.id});
    EXPECT_EQ(editor->selectedKeyframeID.get(), clip.keyframes[0].id);
    EXPECT_EQ(editor->clock.time.get(), 3.5);
    EXPECT_EQ(editor->inspectorRequestToken.get(), token + 1);
    EXPECT_TRUE(editor->undoStack().empty());

    // A keyframe that does not belong to the named clip still selects that clip and raises the
    // token, but it clears the keyframe selection and leaves the playhead at 3.5.
    editor->selectKeyframe(other.id, clip.keyframes[0].id);  // not that clip's keyframe
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{other.id});
    EXPECT_FALSE(editor->selectedKeyframeID.get());
    EXPECT_EQ(editor->clock.time.get(), 3.5);
    EXPECT_EQ(editor->inspectorRequestToken.get(), token + 2);
}

}  // namespace
}  // namespace brim::editor::testing
