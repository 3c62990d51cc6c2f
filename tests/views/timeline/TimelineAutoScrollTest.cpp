// Auto-scroll as plain code over a fake scroll port: the speeds from the
// pointer, one tick's scroll and the compensation of the drag offsets.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "editor/EditorFixture.h"
#include "views/timeline/TimelineAutoScroll.h"

namespace brim::views::timeline {
namespace {

using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::row;
using models::TrackKind;

class FakePort final : public ScrollPort {
public:
    QRectF visible{0, 0, 800, 300};
    QSizeF document{5000, 300};
    int scrolls = 0;
    QRectF visibleRect() const override { return visible; }
    QSizeF documentSize() const override { return document; }
    QPointF scrollTo(QPointF to) override {
        ++scrolls;
        visible.moveTopLeft(to);
        return to;
    }
};

TEST(AutoScrollSpeedTest, DepthInsideTheBandCappedAt26) {
    struct Case {
        double position, speed;
    };
    // Visible from 1000 to 1800.
    const std::vector<Case> cases{
        {1005, -26}, {1030, -15}, {1044, -1}, {1045, 0}, {1400, 0},  {1755, 0},
        {1770, 15},  {1795, 26},  {900, -26}, {-1e9, -26}, {3000, 26}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(edgeSpeed(c.position, 1000, 1800), c.speed) << c.position;
}

class AutoScrollTest : public EditorTest {
protected:
    FakePort port;
    TimelineDrag drag;
    std::optional<AutoScrollGesture> gesture;
    bool library = false;
    std::unique_ptr<TimelineAutoScroll> scroll;

    void SetUp() override {
        EditorTest::SetUp();
        scroll = std::make_unique<TimelineAutoScroll>(port, drag, editor.get());
        scroll->setGestureSource([this] { return gesture; });
        scroll->setLibraryDragging([this] { return library; });
    }
    void startGesture(TLMode mode, std::optional<models::Uuid> clip = std::nullopt) {
        gesture = AutoScrollGesture{mode, clip, false};
        drag.mode = mode;
    }
};

TEST_F(AutoScrollTest, OnlyScrollingGesturesAndLibraryDragsScroll) {
    port.visible.moveLeft(1000);
    const QPointF nearLeft(1005, 150);
    // No gesture, no library drag.
    scroll->update(nearLeft);
    EXPECT_FALSE(scroll->running());
    for (const auto mode : {TLMode::none, TLMode::marquee, TLMode::scrub, TLMode::keyframe}) {
        startGesture(mode);
        scroll->update(nearLeft);
        EXPECT_FALSE(scroll->running()) << static_cast<int>(mode);
    }
    for (const auto mode : {TLMode::move, TLMode::trimLead, TLMode::volume, TLMode::caption, TLMode::filterTrimTrail,
                            TLMode::text, TLMode::textTrimTrail}) {
        startGesture(mode);
        scroll->update(nearLeft);
        EXPECT_DOUBLE_EQ(scroll->vx(), -26) << static_cast<int>(mode);
    }
    // A gesture the cycle refused (a lock) stops a running scroll.
    gesture->refused = true;
    scroll->update(nearLeft);
    EXPECT_FALSE(scroll->running());
    EXPECT_EQ(port.scrolls, 0);
}

TEST_F(AutoScrollTest, StepsCompensateTheOffsetsOfTheGesturesMode) {
    struct Case {
        TLMode mode;
        double dx, dy, captionDX, textDX;  // after one tick of +26 / +26
    };
    const std::vector<Case> cases{
        {TLMode::trimLead, 26, 0, 0, 0},        {TLMode::trimTrail, 26, 0, 0, 0},
        {TLMode::captionTrimLead, 26, 0, 0, 0}, {TLMode::filter, 26, 26, 0, 0},
        {TLMode::filterTrimTrail, 26, 0, 0, 0}, {TLMode::textTrimLead, 26, 0, 0, 0},
        {TLMode::caption, 0, 0, 26, 0},         {TLMode::text, 0, 26, 0, 26},
        {TLMode::move, 26, 26, 0, 0},           {TLMode::volume, 0, 0, 0, 0},
        {TLMode::fadeOut, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        port.visible = {1000, 400, 800, 300};
        port.document = {5000, 2000};
        drag.clear();
        startGesture(c.mode);
        scroll->update({1799, 699});  // 44 deep into both far bands
        EXPECT_DOUBLE_EQ(scroll->vx(), 26);
        EXPECT_DOUBLE_EQ(scroll->vy(), 26);
        EXPECT_EQ(scroll->step(), QPointF(26, 26));
        EXPECT_EQ(port.visible.topLeft(), QPointF(1026, 426));
        EXPECT_DOUBLE_EQ(drag.dx, c.dx);
        EXPECT_DOUBLE_EQ(drag.dy, c.dy);
        EXPECT_DOUBLE_EQ(drag.captionDX, c.captionDX);
        EXPECT_DOUBLE_EQ(drag.textDX, c.textDX);
    }
}

TEST_F(AutoScrollTest, ATrimNearTheRightEdgeGrowsWithTheScrollUntilTheEnd) {
    port.document = {1000, 300};
    port.visible = {100, 0, 800, 300};
    startGesture(TLMode::trimTrail);
    drag.dx = 40;
    for (int tick = 0; tick < 3; ++tick) {
        scroll->update({port.visible.right() - 5, 150});  // the pointer rests at the edge
        scroll->step();
    }
    // 100 → 126 → 152 → 178, then only 22 points are left.
    EXPECT_DOUBLE_EQ(port.visible.left(), 178);
    EXPECT_DOUBLE_EQ(drag.dx, 40 + 78);
    scroll->update({port.visible.right() - 5, 150});
    EXPECT_EQ(scroll->step(), QPointF(22, 0));
    EXPECT_DOUBLE_EQ(drag.dx, 40 + 100);
    // At the end of the range it keeps running without moving.
    scroll->update({port.visible.right() - 5, 150});
    EXPECT_EQ(scroll->step(), QPointF(0, 0));
    EXPECT_TRUE(scroll->running());
    EXPECT_DOUBLE_EQ(drag.dx, 40 + 100);
}

TEST_F(AutoScrollTest, ScrolledFullyLeftNothingMovesUntilThePointerLeavesTheBand) {
    startGesture(TLMode::trimLead);
    drag.dx = -10;
    scroll->update({5, 150});
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_EQ(scroll->step(), QPointF(0, 0));
        scroll->update({5, 150});
        EXPECT_TRUE(scroll->running());
    }
    EXPECT_EQ(port.scrolls, 0);
    EXPECT_DOUBLE_EQ(drag.dx, -10);
    scroll->update({45, 150});
    EXPECT_FALSE(scroll->running());
    scroll->update({5, 150});
    scroll->stop();
    EXPECT_FALSE(scroll->running());
    EXPECT_DOUBLE_EQ(scroll->vx(), 0);
}

TEST_F(AutoScrollTest, AMovedClipNeverGoesBeforeTimeZero) {
    // A clip at 2 s at 60 points a second, dragged left with auto-scroll.
    auto clip = footage(2, 3);
    open({row(TrackKind::video, {clip})});
    editor->pixelsPerSecond.set(60);
    port.visible.moveLeft(300);
    startGesture(TLMode::move, clip.id);
    drag.dx = -100;
    double lowest = 0;
    for (int tick = 0; tick < 20; ++tick) {
        scroll->update({port.visible.left() + 5, 150});
        scroll->step();
        lowest = std::min(lowest, drag.dx);
    }
    EXPECT_DOUBLE_EQ(port.visible.left(), 0);
    EXPECT_DOUBLE_EQ(lowest, -120);
    EXPECT_DOUBLE_EQ(drag.dx, -120);
    // A move without a clip found has no lower limit.
    startGesture(TLMode::move, models::Uuid::random());
    port.visible.moveLeft(300);
    scroll->update({port.visible.left() + 5, 150});
    scroll->step();
    EXPECT_DOUBLE_EQ(drag.dx, -146);
}

TEST_F(AutoScrollTest, ALibraryDragScrollsWithoutAGestureAndNarrowContentOnlyVertically) {
    port.document = {600, 2000};  // narrower than the view
    library = true;
    scroll->libraryDragEntered();
    // Coming in through a band scrolls nothing until the pointer has been
    // outside the bands; a band of a direction that cannot scroll counts
    // as outside.
    scroll->update({400, 295});
    EXPECT_FALSE(scroll->running());
    scroll->update({5, 150});
    EXPECT_FALSE(scroll->running());
    scroll->update({5, 295});  // near the left and the bottom
    EXPECT_DOUBLE_EQ(scroll->vx(), 0);
    EXPECT_DOUBLE_EQ(scroll->vy(), 26);
    EXPECT_EQ(scroll->step(), QPointF(0, 26));
    EXPECT_DOUBLE_EQ(drag.dy, 0);  // nothing to compensate
    // Within a point of the view's width counts as narrower too.
    port.document = {801, 300};
    scroll->update({5, 150});
    EXPECT_FALSE(scroll->running());
    port.document = {802, 300};
    scroll->update({5, 150});
    EXPECT_TRUE(scroll->running());
    // Each entry starts over.
    scroll->libraryDragEntered();
    scroll->update({5, 150});
    EXPECT_FALSE(scroll->running());
    scroll->update({400, 150});
    scroll->update({5, 150});
    EXPECT_TRUE(scroll->running());
    library = false;
    scroll->update({5, 150});
    EXPECT_FALSE(scroll->running());
}

}  // namespace
}  // namespace brim::views::timeline
