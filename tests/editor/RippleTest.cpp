/*
 * Tests the ripple setting of the editor. Switching it from off to on packs the footage of every
 * row end to end from 0 as one undo step keyed "ripple", leaves images where they stand, and leads
 * to one playback rebuild once the scheduler runs. Each assignment is written to settings, but
 * only the off-to-on change packs, and undo restores the gaps while ripple stays on.
 */
#include "EditorFixture.h"

namespace brim::editor::testing {
namespace {

using Spans = std::vector<std::pair<double, double>>;

class RippleTest : public EditorTest {};

TEST_F(RippleTest, SwitchingOnClosesEveryGapInOneStep) {
    Clip still = image(4, 1);
    // Six rows: gaps, an overlap, an image alone, an empty row, footage around an image, and an
    // audio row.
    open({row(TrackKind::video, {footage(1, 2), footage(5, 1)}), row(TrackKind::video, {footage(0, 3), footage(2, 2)}),
          row(TrackKind::video, {still}), row(TrackKind::video, {}),
          row(TrackKind::video, {footage(1, 2), image(3, 2), footage(6, 2)}), row(TrackKind::audio, {sound(3, 1)})});
    editor->rippleEnabled.set(true);

    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(editor->lastPush()->key, "ripple");
    // Row 0: footage at 1 and 5 closes to 0-2 and 2-3; row 1: the overlap at 2 opens to 3-5.
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 2}, {2, 3}}));
    EXPECT_EQ(spans(rowAt(1)), (Spans{{0, 3}, {3, 5}}));
    EXPECT_EQ(spans(rowAt(2)), (Spans{{4, 5}})) << "images are never moved";
    EXPECT_TRUE(rowAt(3).clips.empty());
    // Footage at 1 moves to 0-2; the next piece would take 2-4, which overlaps the image at 3-5,
    // so it starts at the image's end, 5-7.
    EXPECT_EQ(spans(rowAt(4)), (Spans{{0, 2}, {3, 5}, {5, 7}})) << "footage steps past the image";
    EXPECT_EQ(spans(rowAt(5)), (Spans{{0, 1}})) << "audio rows are packed too";
    // The duration is the latest end over all rows, here row 4's 7.
    EXPECT_EQ(editor->duration.get(), 7);
    // The rebuild happens only after the scheduler advances, not during set.
    scheduler.advance(0.2);
    EXPECT_EQ(playback.rebuilds, 1);
}

TEST_F(RippleTest, SwitchingOnOverAPackedTimelineRecordsAndRebuildsNothing) {
    // The second clip starts 0.00005 after the first ends, which counts as touching, and the image
    // is not considered, so nothing moves.
    open({row(TrackKind::video, {footage(0, 2), footage(2.00005, 1), image(5, 3)}), row(TrackKind::audio, {})});
    int published = 0;
    auto s = editor->tracks.subscribe([&](const models::Rows&) { ++published; });
    editor->rippleEnabled.set(true);
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_EQ(published, 0);
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 0);
}

TEST_F(RippleTest, EveryAssignmentIsStoredAndOnlyOffToOnPacks) {
    open({row(TrackKind::video, {footage(1, 2)})});
    int writes = settings.writeCount();
    // Writing the same value still counts as exactly one settings write.
    editor->rippleEnabled.set(false);  // same value: only the key is rewritten
    EXPECT_EQ(settings.writeCount(), ++writes);
    EXPECT_EQ(settings.boolean(platform::settings_keys::rippleEnabled), false);
    EXPECT_TRUE(editor->undoStack().empty());

    editor->rippleEnabled.set(true);
    EXPECT_EQ(settings.boolean(platform::settings_keys::rippleEnabled), true);
    EXPECT_EQ(editor->undoStack().size(), 1u);

    // With ripple already on, a gap is put back by hand; setting true again must leave it open.
    change([&](EditorDocument& d) { d.tracks = {row(TrackKind::video, {footage(1, 2)})}; });
    editor->rippleEnabled.set(true);  // on to on: nothing packs
    EXPECT_EQ(spans(rowAt(0)), (Spans{{1, 3}}));
    EXPECT_GE(settings.writeCount(), writes + 2);

    editor->rippleEnabled.set(false);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{1, 3}})) << "switching off moves nothing";
    // A new editor built after ripple was switched off and stored reads it as off.
    makeEditor();
    EXPECT_FALSE(editor->rippleEnabled.get()) << "the next launch starts with ripple off";
}

TEST_F(RippleTest, UndoRestoresTheGapsAndLeavesRippleOn) {
    open({row(TrackKind::video, {footage(1, 2), footage(5, 1)})});
    editor->rippleEnabled.set(true);
    editor->undo();
    EXPECT_EQ(spans(rowAt(0)), (Spans{{1, 3}, {5, 6}}));
    EXPECT_TRUE(editor->rippleEnabled.get());

    // Since on to on packs nothing, packing again after undo needs ripple switched off and then
    // on.
    editor->rippleEnabled.set(false);
    editor->rippleEnabled.set(true);
    EXPECT_EQ(spans(rowAt(0)), (Spans{{0, 2}, {2, 3}}));
}

}  // namespace
}  // namespace brim::editor::testing
