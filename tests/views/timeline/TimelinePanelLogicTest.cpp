// The timeline panel's plain rules and the row reorder, on a real editor
// without widgets.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/EditorFixture.h"
#include "views/timeline/RowReorder.h"
#include "views/timeline/TimelinePanelLogic.h"

namespace brim::views::timeline {
namespace {

using editor::EditorViewModel;
using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::row;
using editor::testing::sound;
using models::TrackKind;

TEST(TimelinePanelLogicTest, LaneTitlesAndPrompts) {
    EXPECT_EQ(textLaneTitle(0), "Text");
    EXPECT_EQ(textLaneTitle(2), "Text 3");
    EXPECT_EQ(filterLaneTitle(0), "Filters");
    EXPECT_EQ(filterLaneTitle(1), "Filters 2");

    EXPECT_EQ(textLaneDeletePrompt(1), "Delete 1 text overlay on this lane?");
    EXPECT_EQ(textLaneDeletePrompt(3), "Delete 3 text overlays on this lane?");
    EXPECT_EQ(textLaneDeletePrompt(0), "Delete 0 text overlays on this lane?");
    EXPECT_EQ(filterLaneDeletePrompt(1), "Delete 1 filter segment on this lane?");
    EXPECT_EQ(filterLaneDeletePrompt(2), "Delete 2 filter segments on this lane?");
    // No singular form for the cues.
    EXPECT_EQ(captionsDeletePrompt(14), "Delete all 14 caption cues?");
    EXPECT_EQ(captionsDeletePrompt(1), "Delete all 1 caption cues?");
    // Typographic quotation marks around the name.
    EXPECT_EQ(rowDeleteTitle("Video 1", 3), "Delete \u201CVideo 1\u201D and its 3 clip(s)?");
}

TEST(TimelinePanelLogicTest, FaderScaleAndReadout) {
    struct Case {
        float volume;
        double position;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, 0.0, "\u2212\u221E dB"},
        {0.0001f, 0.0, "\u2212\u221E dB"},
        {1.0f, 0.5, "+0 dB"},
        {2.0f, 0.5 + 0.5 * (20 * std::log10(2.0) / 24), "+6 dB"},
        {15.8489f, 1.0, "+24 dB"},
        {0.5f, 0.5 - 0.5 * (20 * std::log10(2.0) / 48), "-6 dB"},
        {100.0f, 1.0, "+40 dB"},  // beyond the fader's end: pinned to it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_NEAR(faderPosition(c.volume), c.position, 1e-5);
        EXPECT_EQ(volumeLevelText(c.volume), QString::fromUtf8(c.text));
    }
    EXPECT_NEAR(faderPosition(0.5f), 0.437, 0.001);
    // The way back: silence at the left end, unity in the middle, the
    // levels in between as they were.
    EXPECT_EQ(EditorViewModel::trackVolumeFromFader(faderPosition(0.0f)), 0.0f);
    EXPECT_EQ(EditorViewModel::trackVolumeFromFader(faderPosition(1.0f)), 1.0f);
    for (float v : {0.25f, 0.5f, 2.0f, 8.0f, 15.8489f})
        EXPECT_NEAR(EditorViewModel::trackVolumeFromFader(faderPosition(v)), v, v * 1e-3) << v;
}

TEST(TimelinePanelLogicTest, ZoomArithmetic) {
    const ZoomRange range{3, 320};
    // One button step per notch, either way, clamped as the buttons clamp.
    EXPECT_NEAR(wheelZoom(60, 120, range), 60 / 0.7, 1e-9);
    EXPECT_NEAR(wheelZoom(60, -240, range), 60 * 0.49, 1e-9);
    EXPECT_NEAR(wheelZoom(60, 60, range), 60 * std::sqrt(1 / 0.7), 1e-9);
    EXPECT_EQ(wheelZoom(300, 120, range), 320);
    EXPECT_EQ(wheelZoom(3.5, -1200, range), 3);
    EXPECT_EQ(wheelZoom(60, 0, range), 60);
    EXPECT_EQ(wheelZoom(60, NAN, range), 60);
    // The slider's integer carries hundredths.
    for (double pps : {0.37, 3.0, 60.0, 123.45, 320.0}) EXPECT_NEAR(zoomFromSliderTicks(zoomSliderTicks(pps)), pps, 0.005);
    EXPECT_EQ(zoomSliderTicks(NAN), 0);
    // The time under the pointer stays there.
    EXPECT_DOUBLE_EQ(anchoredScroll(10, 200, 100), 800);
    EXPECT_DOUBLE_EQ(anchoredScroll(1, 200, 100), 0);
}

class RowReorderTest : public EditorTest {
protected:
    std::vector<models::Uuid> ids;

    // Four video rows over two audio rows, one clip each.
    void build() {
        std::vector<models::Track> rows;
        for (int i = 0; i < 4; ++i)
            rows.push_back(row(TrackKind::video, {footage(0, 2)}, "Video " + std::to_string(i + 1)));
        for (int i = 0; i < 2; ++i) rows.push_back(row(TrackKind::audio, {sound(0, 2)}, "Audio " + std::to_string(i + 1)));
        open(rows);
        for (const auto& t : editor->tracks.get()) ids.push_back(t.id);
    }
    int indexOf(const models::Uuid& id) const {
        const auto& rows = editor->tracks.get();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == id) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(RowReorderTest, SwapsAtHalfTheNeighboursBand) {
    build();
    RowReorder reorder(*editor);
    reorder.drag(ids[0], 35);
    EXPECT_EQ(indexOf(ids[0]), 0);
    EXPECT_DOUBLE_EQ(reorder.offset(), 35);
    reorder.drag(ids[0], 37);
    EXPECT_EQ(indexOf(ids[0]), 1);
    EXPECT_DOUBLE_EQ(reorder.offset(), -35);  // 37 − 72: the header stays under the pointer
    reorder.endDrag();

    // Audio rows: half of 46 + 6.
    RowReorder audio(*editor);
    audio.drag(ids[5], -25);
    EXPECT_EQ(indexOf(ids[5]), 5);
    audio.drag(ids[5], -26);
    EXPECT_EQ(indexOf(ids[5]), 4);
    audio.endDrag();
}

TEST_F(RowReorderTest, CrossesSeveralRowsInOneEventButNeverTheBoundary) {
    build();
    RowReorder reorder(*editor);
    reorder.drag(ids[0], 200);  // steps at 36, 108 and 180
    EXPECT_EQ(indexOf(ids[0]), 3);
    EXPECT_DOUBLE_EQ(reorder.offset(), 200 - 3 * 72);
    reorder.drag(ids[0], 5000);  // the last video row stays above the audio rows
    EXPECT_EQ(indexOf(ids[0]), 3);
    EXPECT_DOUBLE_EQ(reorder.offset(), 5000 - 3 * 72);
    reorder.endDrag();
    RowReorder up(*editor);
    up.drag(ids[4], -500);  // an audio row never rises above a video row
    EXPECT_EQ(indexOf(ids[4]), 4);
    up.endDrag();
}

TEST_F(RowReorderTest, ExactlyHalfABandReturnsWithOneSwap) {
    build();
    RowReorder reorder(*editor);
    // After the swap the offset is −36, the threshold of the swap back:
    // the call must still return, with the row moved once.
    reorder.drag(ids[1], 36);
    EXPECT_EQ(indexOf(ids[1]), 2);
    EXPECT_DOUBLE_EQ(reorder.offset(), -36);
    EXPECT_EQ(editor->tracks.get().size(), 6u);
    reorder.drag(ids[1], -36);
    EXPECT_GE(indexOf(ids[1]), 0);
    reorder.endDrag();
}

TEST_F(RowReorderTest, OneUndoStepAndOneRebuildPerDragThatMoved) {
    build();
    const auto steps = editor->undoStack().size();
    RowReorder reorder(*editor);
    // Moved and brought back.
    reorder.drag(ids[0], 40);
    reorder.drag(ids[0], 80);
    reorder.drag(ids[0], 0);
    EXPECT_EQ(indexOf(ids[0]), 0);
    reorder.endDrag();
    EXPECT_FALSE(editor->rowReorderPushedUndo);
    scheduler.advance(1);
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    EXPECT_EQ(playback.rebuilds, 1);

    // No crossing: neither.
    reorder.drag(ids[2], 20);
    reorder.drag(ids[2], -30);
    reorder.endDrag();
    scheduler.advance(1);
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    EXPECT_EQ(playback.rebuilds, 1);

    // The step undoes the whole drag.
    reorder.drag(ids[0], 150);
    reorder.endDrag();
    ASSERT_EQ(indexOf(ids[0]), 2);
    editor->undo();
    EXPECT_EQ(indexOf(ids[0]), 0);
}

TEST_F(RowReorderTest, ARowGoneMidDragMovesNothing) {
    build();
    RowReorder reorder(*editor);
    reorder.drag(ids[0], 40);
    ASSERT_EQ(indexOf(ids[0]), 1);
    editor->deleteTrack(ids[0]);
    reorder.drag(ids[0], 200);
    EXPECT_EQ(editor->tracks.get().size(), 5u);
    EXPECT_EQ(indexOf(ids[1]), 0);
    reorder.endDrag();
    EXPECT_FALSE(reorder.dragID());
    scheduler.advance(1);
    EXPECT_GE(playback.rebuilds, 1);
}

}  // namespace
}  // namespace brim::views::timeline
