// The preview's arithmetic without a widget: the fit of the canvas, the
// zoom's inputs, the strip's layout, and the player surface's decisions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "views/preview/PreviewGeometry.h"
#include "views/preview/SurfaceLogic.h"

namespace brim::views::preview {
namespace {

// Checks the preview's arithmetic by calling its helpers directly with literal inputs, with no
// widget involved. fitCanvas and canvasPixels place the output frame in the pane. Zoom turns
// wheel, pinch and button input into a settled factor and a live pinch factor. stripUsesOneRow
// picks the strip's layout. The surface helpers decide grade-chain caching, clock writes,
// letterboxing, pixel-exact copies and wheel deltas, and this NaN feeds their non-finite cases.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The pane loses 24 points, 12 per side. For vertical 1080 × 1920 in 1000 × 700 the room is 976 ×
// 676, and scale = min(976/1080, 676/1920) ≈ 0.35208. That gives 380.25 × 676, with left (1000 −
// 380.25)/2 = 309.875 and top 12.
TEST(PreviewGeometry, TheCanvasFitsLessTwentyFourPointsAndCentres) {
    const CanvasFit tall = fitCanvas({1000, 700}, canvasPixels(models::AspectRatio::vertical));
    EXPECT_NEAR(tall.scale, 0.35208, 5e-6);
    EXPECT_NEAR(tall.rect.width(), 380.25, 1e-9);
    EXPECT_NEAR(tall.rect.height(), 676, 1e-9);
    EXPECT_NEAR(tall.rect.left(), 309.875, 1e-9);
    EXPECT_NEAR(tall.rect.top(), 12, 1e-9);

    // Landscape in a tall, narrow pane fits by width.
    const CanvasFit wide = fitCanvas({400, 900}, canvasPixels(models::AspectRatio::landscape));
    // The room is 376 × 876 for a 1920 × 1080 canvas, so the scale is 376/1920 and the width
    // fills. The bars go above and below, and the last check shows they are equal.
    EXPECT_NEAR(wide.rect.left(), 12, 1e-9);
    EXPECT_NEAR(wide.rect.width(), 376, 1e-9);
    EXPECT_GT(wide.rect.top(), 12);
    EXPECT_NEAR(wide.rect.top(), 900 - wide.rect.bottom(), 1e-9);

    EXPECT_EQ(canvasPixels(models::AspectRatio::square), QSizeF(1080, 1080));
    // Any side of 24 or less leaves no room once the margin is taken, including 23.9 just under
    // it, zero and negatives. The fit is then empty with scale 0 rather than a zero-size or
    // negative rectangle.
    for (QSizeF area : {QSizeF(23.9, 500), QSizeF(500, 23), QSizeF(24, 24), QSizeF(0, 0), QSizeF(-5, 100)}) {
        const CanvasFit fit = fitCanvas(area, canvasPixels(models::AspectRatio::vertical));
        EXPECT_TRUE(fit.empty()) << area.width() << " x " << area.height();
        EXPECT_EQ(fit.scale, 0);
    }
}

TEST(PreviewGeometry, TheWheelMovesTheZoomOnlyPastTheSnapAndSnapsBackToOne) {
    const Zoom one;
    EXPECT_EQ(one.wheel(10).settled, 1) << "a coarse notch stays at exactly 1";
    EXPECT_EQ(one.wheel(-10).settled, 1);
    EXPECT_EQ(one.wheel(38.8).settled, 1);
    EXPECT_GT(one.wheel(39).settled, 1.06);
    EXPECT_EQ(one.wheel(-41.2).settled, 1);
    EXPECT_LT(one.wheel(-41.4).settled, 0.94);

    // From 1.25, steps move gradually until one lands within 0.06 of 1.
    Zoom z{1.25, 1};
    double last = z.settled;
    int steps = 0;
    // The 100-step cap ends the loop if it never snaps back to 1. Each step must still lower the
    // zoom strictly, and needing more than five steps shows the return is gradual.
    while (z.settled != 1 && steps < 100) {
        z = z.wheel(-10);
        EXPECT_LT(z.settled, last);
        last = z.settled;
        ++steps;
    }
    EXPECT_EQ(z.settled, 1);
    EXPECT_GT(steps, 5);
    // At the limits 4 and 0.25, even a delta of 500 in the same direction leaves the zoom
    // unchanged.
    EXPECT_EQ((Zoom{4, 1}.wheel(500).settled), 4);
    EXPECT_EQ((Zoom{0.25, 1}.wheel(-500).settled), 0.25);
}

// effective() combines the settled zoom with the live pinch factor and snaps within 0.07 of 1.
// pinchEnded clamps the product to 0.25–4, stores it as settled and puts live back to 1.
TEST(PreviewGeometry, APinchShowsLiveAndSettlesSnappedAndClamped) {
    const Zoom one;
    Zoom z = one.pinchChanged(1.05);
    EXPECT_DOUBLE_EQ(z.effective(), 1) << "within 0.07 shows exactly 1";
    EXPECT_EQ(z.settled, 1) << "the label keeps the settled zoom";
    z = z.pinchEnded(1.05);
    EXPECT_EQ(z.settled, 1);
    EXPECT_EQ(z.live, 1);

    z = one.pinchChanged(6);
    EXPECT_DOUBLE_EQ(z.effective(), 6) << "not clamped while pinching";
    z = z.pinchEnded(6);
    EXPECT_EQ(z.settled, 4);
    EXPECT_EQ(z.live, 1);

    const Zoom two{2, 1};
    // 2 × 0.52 = 1.04 lies within 0.07 of 1, so both the live view and the settled result snap to
    // 1.
    EXPECT_DOUBLE_EQ(two.pinchChanged(0.52).effective(), 1);
    EXPECT_EQ(two.pinchEnded(0.52).settled, 1);
}

// The buttons move by 0.25 and clamp. 0.4 − 0.25 = 0.15 becomes 0.25, 3.9 + 0.25 = 4.15 becomes 4,
// and 1.01 − 0.25 = 0.76 is kept without snapping.
TEST(PreviewGeometry, TheButtonsStepAQuarterWithinTheLimits) {
    EXPECT_EQ((Zoom{0.4, 1}.zoomOut().settled), 0.25);
    EXPECT_EQ((Zoom{0.25, 1}.zoomOut().settled), 0.25);
    EXPECT_EQ((Zoom{3.9, 1}.zoomIn().settled), 4);
    EXPECT_DOUBLE_EQ((Zoom{1, 1}.zoomIn().settled), 1.25);
    EXPECT_DOUBLE_EQ((Zoom{1.01, 1}.zoomOut().settled), 0.76) << "no snapping";
    EXPECT_EQ((Zoom{3, 2}.reset().effective()), 1);
    // zoomLabel prints a whole percent: 1.125 is 112.5% and rounds to 113, while 0.3349 is 33.49%
    // and rounds to 33.
    EXPECT_EQ(zoomLabel(0.25), "25%");
    EXPECT_EQ(zoomLabel(4), "400%");
    EXPECT_EQ(zoomLabel(1), "100%");
    EXPECT_EQ(zoomLabel(1.125), "113%") << "halves away from zero";
    EXPECT_EQ(zoomLabel(0.3349), "33%");
}

// The threshold is inclusive and widths are not rounded up, so 639.9 still gives two rows.
TEST(PreviewGeometry, TheStripUsesOneRowFrom640) {
    EXPECT_FALSE(stripUsesOneRow(639));
    EXPECT_FALSE(stripUsesOneRow(639.9));
    EXPECT_TRUE(stripUsesOneRow(640));
    EXPECT_TRUE(stripUsesOneRow(800));
}

// update returns whether the cached key changed and calls the stack function only then. An absent
// key clears the chain once. A std::string and a literal with the same text count as the same key.
TEST(SurfaceLogic, TheGradeChainIsAskedForOnlyWhenTheKeyChanges) {
    GradeKeyCache cache;
    int asked = 0;
    const auto stack = [&] {
        ++asked;
        return filters::FilterChain{filters::ExposureAdjust{0.5}};
    };
    EXPECT_FALSE(cache.update(std::nullopt, stack)) << "absent and staying absent";
    EXPECT_TRUE(cache.update("a", stack));
    EXPECT_EQ(cache.chain().size(), 1u);
    EXPECT_FALSE(cache.update("a", stack));
    EXPECT_FALSE(cache.update(std::string("a"), stack));
    EXPECT_EQ(asked, 1) << "an equal key never asks for the stack";
    EXPECT_TRUE(cache.update("b", stack));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(cache.update(std::nullopt, stack)) << "a key turning absent empties";
    EXPECT_TRUE(cache.chain().empty());
    EXPECT_FALSE(cache.key());
    EXPECT_FALSE(cache.update(std::nullopt, stack)) << "... once";
    EXPECT_EQ(asked, 2);
}

// gradeTime takes the player's time while playing and the clock's time otherwise, mapping a
// non-finite choice to 0. playheadWrite yields a time only while playing, and only when that time
// is finite and differs from the current playhead.
TEST(SurfaceLogic, TheClockIsWrittenOnlyWhilePlayingAndOnlyOnChange) {
    EXPECT_EQ(gradeTime(true, 2.5, 1), 2.5);
    EXPECT_EQ(gradeTime(false, 2.5, 1), 1);
    EXPECT_EQ(gradeTime(true, nan, 1), 0) << "a NaN time grades at 0";
    EXPECT_EQ(gradeTime(false, 3, INFINITY), 0);

    EXPECT_FALSE(playheadWrite(false, 2.5, 1)) << "paused never writes";
    EXPECT_EQ(playheadWrite(true, 2.5, 1), 2.5);
    EXPECT_FALSE(playheadWrite(true, 2.5, 2.5)) << "an equal time is not written";
    EXPECT_FALSE(playheadWrite(true, nan, 1)) << "a NaN player time is ignored";
    EXPECT_FALSE(playheadWrite(true, -INFINITY, 1));
}

// letterbox keeps the frame's aspect inside the target. 1080 × 1920 in 400 × 300 fills the height
// with equal side bars, and 1920 × 1080 fills the width with equal top and bottom bars. A zero
// side in either input gives an empty rectangle.
TEST(SurfaceLogic, FramesAreLetterboxedWithEqualBars) {
    const QRectF target(10, 20, 400, 300);
    const QRectF tall = letterbox({1080, 1920}, target);
    EXPECT_NEAR(tall.height(), 300, 1e-9);
    EXPECT_NEAR(tall.left() - target.left(), target.right() - tall.right(), 1e-9);
    const QRectF wide = letterbox({1920, 1080}, target);
    EXPECT_NEAR(wide.width(), 400, 1e-9);
    EXPECT_NEAR(wide.top() - target.top(), target.bottom() - wide.bottom(), 1e-9);
    EXPECT_TRUE(letterbox({0, 10}, target).isEmpty());
    EXPECT_TRUE(letterbox({10, 10}, QRectF(0, 0, 0, 50)).isEmpty()) << "a zero size draws nothing";
}

// pixelAligned gives a device position for a one-to-one copy when the frame is near the drawn size
// under a translation. A drawn size 1.25 pixels larger is accepted, while 2 pixels off, a scale of
// 2 and a 90° turn each give no position.
TEST(SurfaceLogic, AFrameMadeAtTheDrawnSizeIsCopiedPixelForPixel) {
    const QTransform moved = QTransform::fromTranslate(240.4, 40);
    struct Case {
        const char* what;
        QTransform toDevice;
        QRectF where;
        QSize frame;
        std::optional<QPoint> at;
    };
    // The frame is centred in the drawn rectangle and rounded. For example, 240.4 + (379.6 −
    // 379)/2 = 240.7 gives 241, and 240.4 + 10.2 − 0.25 = 250.35 gives 250. For 380.25 × 676, the
    // top is 40 + 0.5 = 40.5, which gives 41.
    const std::vector<Case> cases = {
        {"a fraction of a pixel larger: copied, centred", moved, {0, 0, 379.6, 675}, {379, 675}, QPoint(241, 40)},
        {"a fraction smaller", moved, {10.2, 0, 378.5, 674.5}, {379, 675}, QPoint(250, 40)},
        {"rounded down from the drawn size", moved, {0, 0, 380.25, 676}, {379, 675}, QPoint(241, 41)},
        {"two pixels off", moved, {0, 0, 381, 675}, {379, 675}, std::nullopt},
        {"zoomed", QTransform::fromScale(2, 2), {0, 0, 189.5, 337.5}, {379, 675}, std::nullopt},
        {"turned", QTransform().rotate(90), {0, 0, 379, 675}, {379, 675}, std::nullopt},
        {"no frame", moved, {0, 0, 379, 675}, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pixelAligned(c.toDevice, c.where, c.frame), c.at) << c.what;
}

// The pixel delta's vertical part comes first. When that is zero, the angle delta's vertical part
// counts in units of 12, so 120 gives 10 and −240 gives −20, and horizontal movement alone yields
// 0.
TEST(SurfaceLogic, AScrollIsWorthItsVerticalDelta) {
    EXPECT_EQ(wheelZoomDelta({0, 7}, {0, 120}), 7) << "the precise delta first";
    EXPECT_EQ(wheelZoomDelta({12, 0}, {120, 0}), 0) << "horizontal only: swallowed";
    EXPECT_EQ(wheelZoomDelta({}, {0, 120}), 10) << "a coarse notch gives 10";
    EXPECT_EQ(wheelZoomDelta({}, {0, -240}), -20);
    EXPECT_EQ(wheelZoomDelta({}, {0, 0}), 0);
}

}  // namespace
}  // namespace brim::views::preview
