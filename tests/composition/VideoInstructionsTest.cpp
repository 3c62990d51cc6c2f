#include "CompositionSupport.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>

namespace brim::composition {
namespace {

using namespace testing;

MediaTime tick(double seconds) { return MediaTime::fromSeconds(seconds); }

std::vector<double> cutsOf(const VideoComposition& vc) {
    std::vector<double> cuts;
    for (const auto& i : vc.instructions) cuts.push_back(i.start.seconds());
    if (!vc.instructions.empty()) cuts.push_back(vc.instructions.back().end.seconds());
    return cuts;
}

VideoComposition instructionsFor(std::vector<Track> rows, double minDuration = 0) {
    FakeAssets assets;
    assets.video["/cache/still-of-still.png"] = VideoAsset{NaturalSize{1000, 1000}, Affine{}, 0.5};
    const BuiltComposition b = CompositionBuilder::build(requestOf(std::move(rows), minDuration), assets);
    EXPECT_TRUE(b.videoComposition);
    return b.videoComposition ? *b.videoComposition : VideoComposition{};
}

void expectTiling(const VideoComposition& vc, MediaTime end) {
    ASSERT_FALSE(vc.instructions.empty());
    EXPECT_EQ(vc.instructions.front().start, MediaTime{});
    for (std::size_t i = 0; i < vc.instructions.size(); ++i) {
        EXPECT_LT(vc.instructions[i].start, vc.instructions[i].end);
        if (i > 0) {
            EXPECT_EQ(vc.instructions[i].start, vc.instructions[i - 1].end);
        }
    }
    EXPECT_EQ(vc.instructions.back().end, end);
}

TEST(VideoInstructions, OneStillClipIsOneSpanWithAConstantRamp) {
    const VideoComposition vc = instructionsFor({makeRow(TrackKind::video, {footageClip(0, 5)})});
    EXPECT_EQ(vc.renderSize, (CanvasSize{1080, 1920}));
    EXPECT_EQ(vc.fps, 30);
    ASSERT_EQ(vc.instructions.size(), 1u);
    ASSERT_EQ(vc.instructions[0].layers.size(), 1u);
    const LayerInstruction& l = vc.instructions[0].layers[0];
    EXPECT_TRUE(l.startTransform.nearlyEquals(l.endTransform));
    EXPECT_TRUE(l.startTransform.nearlyEquals(vc.layers[0].segments[0].fill));  // the clip's own transform is neutral
    EXPECT_FALSE(l.opacity);
}

TEST(VideoInstructions, CutPointsAtClipEdgesInnerKeyframesAndImageFades) {
    Clip keyed = footageClip(2, 3);
    for (double t : {0.0, 0.5, 1.5, 3.0}) {  // the ones at 0 and at the clip's length add nothing
        models::TransformKeyframe k;
        k.time = t;
        keyed.keyframes.push_back(k);
    }
    EXPECT_EQ(cutsOf(instructionsFor({makeRow(TrackKind::video, {keyed})})), (std::vector<double>{0, 2, 2.5, 3.5, 5}));

    Clip faded = imageClip(0, 4);
    faded.fadeIn = 1;
    faded.fadeOut = 1;
    const VideoComposition vc = instructionsFor({makeRow(TrackKind::video, {faded})});
    EXPECT_EQ(cutsOf(vc), (std::vector<double>{0, 1, 3, 4}));
    ASSERT_EQ(vc.instructions.size(), 3u);
    EXPECT_EQ(vc.instructions[0].layers[0].opacity, (OpacityRamp{0, 1}));
    EXPECT_FALSE(vc.instructions[1].layers[0].opacity);
    EXPECT_EQ(vc.instructions[2].layers[0].opacity, (OpacityRamp{1, 0}));
    // Footage never fades its picture.
    Clip footage = footageClip(0, 4);
    footage.fadeIn = 1;
    EXPECT_EQ(cutsOf(instructionsFor({makeRow(TrackKind::video, {footage})})), (std::vector<double>{0, 4}));
}

TEST(VideoInstructions, SpansTileTheDurationExactlyOnTheGrid) {
    // Edges 0.0004 s apart round to one tick: no sliver of a span.
    VideoComposition vc =
        instructionsFor({makeRow(TrackKind::video, {footageClip(0, 2)}), makeRow(TrackKind::video, {footageClip(2.0004, 1, "b.mov")})});
    EXPECT_EQ(cutsOf(vc), (std::vector<double>{0, 2, 3}));
    expectTiling(vc, tick(3.0004));

    // A gap and the time after the last clip up to the minimum: black spans.
    vc = instructionsFor({makeRow(TrackKind::video, {footageClip(0, 1), footageClip(2, 1, "b.mov")})}, 4);
    expectTiling(vc, tick(4));
    ASSERT_EQ(vc.instructions.size(), 4u);
    EXPECT_TRUE(vc.instructions[1].layers.empty());
    EXPECT_TRUE(vc.instructions[3].layers.empty());

    // A clip of length 0 never shows.
    vc = instructionsFor({makeRow(TrackKind::video, {footageClip(0, 2), footageClip(1, 0, "zero.mov")})});
    for (const auto& i : vc.instructions)
        for (const auto& l : i.layers) EXPECT_EQ(vc.layers[l.layer].segments[l.segment].clip.name, "clip.mov");

    // Random timelines with edges off the grid: always an exact tiling.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> start(0, 20), length(0, 3), key(0, 3);
    for (int round = 0; round < 50; ++round) {
        std::vector<Track> rows;
        for (int r = 0; r < 3; ++r) {
            std::vector<Clip> clips;
            for (int i = 0; i < 4; ++i) {
                Clip c = (i % 3 == 0) ? imageClip(start(random), length(random)) : footageClip(start(random), length(random));
                c.fadeIn = key(random);
                c.fadeOut = key(random);
                models::TransformKeyframe k;
                k.time = key(random);
                c.keyframes.push_back(k);
                clips.push_back(c);
            }
            rows.push_back(makeRow(TrackKind::video, clips));
        }
        FakeAssets assets;
        const BuiltComposition b = CompositionBuilder::build(requestOf(rows), assets);
        ASSERT_TRUE(b.videoComposition);
        expectTiling(*b.videoComposition, tick(b.duration));
    }
}

TEST(VideoInstructions, ImagesLieInFrontThenEarlierRowsThenEarlierLanes) {
    const VideoComposition vc = instructionsFor({
        makeRow(TrackKind::video, {footageClip(0, 4, "top.mov"), footageClip(1, 3, "top-lane2.mov")}),
        makeRow(TrackKind::video, {footageClip(0, 4, "middle.mov")}),
        makeRow(TrackKind::video, {imageClip(0, 4, "still.png")}),
    });
    const VideoInstruction* i = vc.instructionAt(2);
    ASSERT_TRUE(i);
    std::vector<std::string> order;
    for (const auto& l : i->layers) order.push_back(vc.layers[l.layer].segments[l.segment].clip.name);
    EXPECT_EQ(order, (std::vector<std::string>{"still.png", "top.mov", "top-lane2.mov", "middle.mov"}));
    EXPECT_TRUE(i->layers[0].image);
}

TEST(VideoInstructions, UserTransformMovesUpAndRightAndTurnsClockwise) {
    const CanvasSize canvas{1080, 1920};
    const struct {
        models::TransformValues values;
        double x, y;  // where the canvas centre goes
        double topX, topY;  // where the top centre goes
    } cases[] = {
        {{1, 0, 0.25, 0}, 540, 480, 540, -480},        // a quarter of the height up
        {{1, -0.5, 0, 0}, 0, 960, 0, 0},               // half a width to the left
        {{1, 0, 0, 90}, 540, 960, 1500, 960},          // a quarter turn clockwise about the centre
        {{0.5, 0, 0, 0}, 540, 960, 540, 480},          // half size about the centre
    };
    for (const auto& c : cases) {
        const Affine u = CompositionBuilder::userTransform(c.values, canvas);
        EXPECT_NEAR(u.mapX(540, 960), c.x, 1e-9);
        EXPECT_NEAR(u.mapY(540, 960), c.y, 1e-9);
        EXPECT_NEAR(u.mapX(540, 0), c.topX, 1e-9);
        EXPECT_NEAR(u.mapY(540, 0), c.topY, 1e-9);
    }
}

TEST(VideoInstructions, RotationKeyframesTurnThroughTheMiddleInsteadOfShrinking) {
    Clip spin = footageClip(0, 2);
    spin.keyframes.resize(2);
    spin.keyframes[0].time = 0;
    spin.keyframes[1].time = 2;
    spin.keyframes[1].rotation = 180;
    const VideoComposition vc = instructionsFor({makeRow(TrackKind::video, {spin})});
    ASSERT_EQ(vc.instructions.size(), 1u);  // one span: the keyframes sit on its edges
    const VideoSeg& seg = vc.layers[0].segments[0];
    const LayerInstruction& l = vc.instructions[0].layers[0];
    const Affine mid = CompositionBuilder::layerTransform(seg, 1, vc.renderSize);
    // Half way the picture stands a quarter turn round at full size...
    EXPECT_NEAR(mid.determinant(), seg.fill.determinant(), 1e-6 * std::abs(seg.fill.determinant()));
    // ... where a blend of the two end matrices would have shrunk it to nothing.
    const double blendA = (l.startTransform.a + l.endTransform.a) / 2, blendD = (l.startTransform.d + l.endTransform.d) / 2;
    EXPECT_NEAR(blendA * blendD, 0, 1e-9);
    // At the span's ends the evaluated transform and the ramp agree.
    EXPECT_TRUE(CompositionBuilder::layerTransform(seg, 0, vc.renderSize).nearlyEquals(l.startTransform));
    EXPECT_TRUE(CompositionBuilder::layerTransform(seg, 2, vc.renderSize).nearlyEquals(l.endTransform));
}

}  // namespace
}  // namespace brim::composition
