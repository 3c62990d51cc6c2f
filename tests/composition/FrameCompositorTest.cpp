#include "RenderSupport.h"

#include "composition/FrameCompositor.h"
#include "composition/GradePlan.h"
#include "filters/WorkerPool.h"
#include "media/VideoDecoder.h"
#include "platform/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

namespace brim::composition {
namespace {

using namespace testing;
using models::TrackKind;

struct Rgb {
    int r, g, b;
};
Rgb pixelAt(const media::RgbaImage& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return {p[0], p[1], p[2]};
}
bool isBlack(const media::RgbaImage& img) {
    for (int y = 0; y < img.height; y += 7)
        for (int x = 0; x < img.width; x += 5)
            if (img.at(x, y)[0] > 8 || img.at(x, y)[1] > 8 || img.at(x, y)[2] > 8) return false;
    return true;
}

// The stamped source frame on screen at each output frame; -1 for black.
std::vector<int> framesShown(FrameCompositor& c, const std::vector<int>& outputFrames, bool readAhead) {
    std::vector<int> shown;
    media::RgbaImage img;
    FrameOptions options;
    options.readAhead = readAhead;
    for (int n : outputFrames) {
        c.render(n / 30.0, img, options);
        shown.push_back(isBlack(img) ? -1 : media::testing::readFrameNumber(img));
    }
    return shown;
}

TEST(FrameCompositor, ACutSpedUpAndPlacedClipShowsTheRightSourceFrameAtEachTime) {
    const auto& media = RenderMedia::get();
    const struct {
        double sourceStart, speed, start, length;
    } cases[] = {
        {1.0, 2.0, 0.5, 0.9},  // frames 30, 32, ... from 0.5 s
        {0.5, 0.5, 0.2, 2.0},  // each source frame twice
        {0.0, 1.0, 0.0, 3.0},
        {1.2, 3.0, 1.0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        const auto built = buildOf({rowOf(TrackKind::video, {clipOf(media.bars, c.start, c.length, c.sourceStart, c.speed)})});
        std::vector<int> outputFrames, expected;
        for (int n = 0; n < static_cast<int>((c.start + c.length) * 30 + 0.5); ++n) {
            outputFrames.push_back(n);
            const double t = n / 30.0;
            expected.push_back(t + 1e-9 < c.start ? -1 : static_cast<int>(std::floor((c.sourceStart + (t - c.start) * c.speed) * 30 + 1e-6)));
        }
        // Sequential, as playback and export read, with and without decoding
        // the next frame ahead.
        for (bool readAhead : {false, true}) {
            FrameCompositor sequential(built);
            EXPECT_EQ(framesShown(sequential, outputFrames, readAhead), expected) << readAhead;
        }
        // Exact grabs in any order land on the same frames.
        std::vector<int> order(outputFrames.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        FrameCompositor grabs(built);
        for (int i : order) {
            media::RgbaImage img;
            grabs.render(outputFrames[i] / 30.0, img);
            const int shown = isBlack(img) ? -1 : media::testing::readFrameNumber(img);
            EXPECT_EQ(shown, expected[i]) << "output frame " << outputFrames[i];
        }
    }
}

// Grabs in any order show their own frames in an AVI of MPEG-4 with
// B-frames, whose last picture, decoded alone after a seek to the end,
// carries no timestamp: a grab at the end leaves no frozen picture behind
// for the grabs after it (as scrubbing back from the end does).
TEST(FrameCompositor, AGrabAtTheEndOfAnAviLeavesLaterGrabsTheirOwnFrames) {
    brim::testing::TempDir dir;
    media::testing::CodedMovieSpec spec = media::testing::mpeg4WithBFrames();
    spec.width = 160;
    spec.height = 120;
    spec.frames = 120;
    const auto avi = media::testing::writeCodedMovie(dir / "mpeg4.avi", spec);
    std::vector<double> times;  // of each frame, as reading through gives them
    {
        media::VideoDecoder d(avi);
        while (auto f = d.next()) times.push_back(f->time);
    }
    ASSERT_EQ(times.size(), 120u);
    const auto onScreen = [&](double t) {
        const auto after = std::upper_bound(times.begin(), times.end(), t + 1e-6);
        return after == times.begin() ? 0 : static_cast<int>(after - times.begin()) - 1;
    };
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(avi, 0, 4)})}, {160, 120});
    FrameCompositor grabs(built);
    media::RgbaImage img;
    for (double t : {0.0, 3.9667, 2.0, 2.5, 3.0, 1.0, 1.5}) {
        grabs.render(t, img);
        if (t > 3.9) continue;  // the last picture's time is a guess
        EXPECT_EQ(media::testing::readFrameNumber(img), onScreen(t)) << t;
    }
    EXPECT_TRUE(grabs.damagedSources().empty());
}

TEST(FrameCompositor, LayersArePlacedTransformedAndFadedOverBlack) {
    const auto& media = RenderMedia::get();
    // Footage filling the canvas on the upper row, a red picture of 100 px on
    // the lower one, fading in over a second.
    models::Clip footage = clipOf(media.bars, 0, 3);
    models::Clip red = clipOf(media.red, 0, 3);
    red.isImage = true;
    red.hasAudio = false;
    red.fadeIn = 1;
    const CanvasSize canvas{1080, 1920};
    const auto built = buildOf({rowOf(TrackKind::video, {footage}), rowOf(TrackKind::video, {red})}, canvas);
    FrameCompositor c(built);
    media::RgbaImage img;
    ASSERT_TRUE(c.render(2.0, img));
    ASSERT_EQ(img.width, 1080);
    // The picture sits at its own size in the centre, in front of the footage
    // of the upper row.
    const Rgb centre = pixelAt(img, 540, 960);
    EXPECT_GT(centre.r, 240);
    EXPECT_LT(centre.g, 12);
    const Rgb beside = pixelAt(img, 540 + 60, 960);  // outside the 100 px square: the footage's bars
    EXPECT_FALSE(beside.r > 240 && beside.g < 12 && beside.b < 12);
    // Half way through the fade: half red over the bars.
    ASSERT_TRUE(c.render(0.5, img));
    const Rgb half = pixelAt(img, 540, 960);
    media::RgbaImage under;
    FrameCompositor footageOnly(buildOf({rowOf(TrackKind::video, {footage})}, canvas));
    footageOnly.render(0.5, under);
    const Rgb bars = pixelAt(under, 540, 960);
    EXPECT_NEAR(half.r, (255 + bars.r) / 2.0, 4);
    EXPECT_NEAR(half.g, bars.g / 2.0, 4);

    // A clip's own transform: half size, moved a quarter width right and a
    // quarter height up.
    models::Clip small = clipOf(media.red, 0, 3);
    small.isImage = true;
    small.hasAudio = false;
    small.scale = 0.5;
    small.offsetX = 0.25;
    small.offsetY = 0.25;
    FrameCompositor moved(buildOf({rowOf(TrackKind::video, {small})}, canvas));
    ASSERT_TRUE(moved.render(1, img));
    EXPECT_GT(pixelAt(img, 810, 480).r, 240);       // the new centre
    EXPECT_LT(pixelAt(img, 810 + 30, 480).r, 8);    // 25 px from it: outside the 50 px square
    EXPECT_GT(pixelAt(img, 810 + 20, 480 + 20).r, 240);
    EXPECT_LT(pixelAt(img, 540, 960).r, 8);         // the old centre is black

    // Half-transparent pictures blend over what is below.
    models::Clip blue = clipOf(media.blue, 0, 3);
    blue.isImage = true;
    blue.hasAudio = false;
    FrameCompositor glass(buildOf({rowOf(TrackKind::video, {blue})}, canvas));
    ASSERT_TRUE(glass.render(1, img));
    EXPECT_NEAR(pixelAt(img, 540, 960).b, 128, 3);
}

TEST(FrameCompositor, ScalingStraightOntoTheCanvasMatchesTheGeneralDraw) {
    // An upright layer is scaled in one pass straight onto the canvas; a
    // turned one takes the general draw. Turned half round about the canvas
    // centre, the general draw must give the upright picture turned: the
    // same outline, the stamp's white blocks within half a pixel (the two
    // filters differ only along edges).
    const auto& media = RenderMedia::get();
    const struct {
        double scale;
        CanvasSize canvas;
    } cases[] = {{1, {1080, 1920}}, {0.7, {1080, 1920}}, {0.5, {256, 448}}, {0.83, {333, 500}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.canvas.width);
        media::RgbaImage images[2];
        for (int turned = 0; turned < 2; ++turned) {
            models::Clip clip = clipOf(media.bars, 0, 3);
            clip.scale = c.scale;
            clip.rotation = turned ? 180 : 0;
            FrameCompositor compositor(buildOf({rowOf(TrackKind::video, {clip})}, c.canvas));
            compositor.render(1.0, images[turned]);
        }
        // Pixel (x, y) of the upright picture against (W-1-x, H-1-y) of the turned one.
        auto pixel = [&](int which, int x, int y) {
            return which ? images[1].at(c.canvas.width - 1 - x, c.canvas.height - 1 - y) : images[0].at(x, y);
        };
        struct Measure {
            double x = 0, y = 0, n = 0;
            int left = 1 << 30, right = -1;
        } m[2];
        const int middle = c.canvas.height / 2;
        for (int i = 0; i < 2; ++i) {
            for (int x = 0; x < c.canvas.width; ++x) {
                const uint8_t* p = pixel(i, x, middle);
                if (p[0] > 30 || p[1] > 30 || p[2] > 30) {
                    m[i].left = std::min(m[i].left, x);
                    m[i].right = std::max(m[i].right, x);
                }
            }
            // The stamp (frame 30: blocks 1 to 4 white) in the picture's top band.
            const double fill = std::max(c.canvas.width / 64.0, c.canvas.height / 112.0) * c.scale;
            const double top = c.canvas.height / 2.0 - fill * 56;
            const double block = fill * 8;  // the picture's stamp blocks are 8 of its pixels
            for (int y = static_cast<int>(top + 1); y < static_cast<int>(top + block - 1); ++y) {
                for (int x = m[i].left; x <= m[i].right; ++x) {
                    const uint8_t* p = pixel(i, x, y);
                    if (p[0] > 128 && p[1] > 128 && p[2] > 128) {
                        m[i].x += x;
                        m[i].y += y;
                        m[i].n += 1;
                    }
                }
            }
        }
        EXPECT_NEAR(m[0].left, m[1].left, 1);
        EXPECT_NEAR(m[0].right, m[1].right, 1);
        ASSERT_GT(m[0].n, 0);
        ASSERT_GT(m[1].n, 0);
        EXPECT_NEAR(m[0].x / m[0].n, m[1].x / m[1].n, 0.5);
        EXPECT_NEAR(m[0].y / m[0].n, m[1].y / m[1].n, 0.75);
    }
}

TEST(FrameCompositor, FilesTurnedByTheirDisplayMatrixShowUpright) {
    const auto& media = RenderMedia::get();
    FrameCompositor c(buildOf({rowOf(TrackKind::video, {clipOf(media.turned, 0, 3)})}));
    media::RgbaImage img;
    ASSERT_TRUE(c.render(20 / 30.0, img));
    EXPECT_EQ(media::testing::readFrameNumber(img), 20);
}

TEST(FrameCompositor, SkimmingRendersSmallAndNearby) {
    const auto& media = RenderMedia::get();
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(media.bars, 0, 3)})}, {1080, 1920});
    FrameCompositor c(built);
    media::RgbaImage img;
    FrameOptions skim;
    skim.maxSide = 960;
    skim.seek = SeekMode::tolerant;
    ASSERT_TRUE(c.render(1.5, img, skim));
    EXPECT_EQ(img.width, 540);
    EXPECT_EQ(img.height, 960);
    EXPECT_LE(std::abs(media::testing::readFrameNumber(img) - 45), 9);
    EXPECT_EQ(FrameCompositor::outputSize({1920, 1080}, 960), (CanvasSize{960, 540}));
    EXPECT_EQ(FrameCompositor::outputSize({1080, 1080}, 960), (CanvasSize{960, 960}));
    EXPECT_EQ(FrameCompositor::outputSize({1080, 1920}, 0), (CanvasSize{1080, 1920}));
}

TEST(FrameCompositor, TheGradeCoversFootageAndImagesOrFootageAlone) {
    const auto& media = RenderMedia::get();
    models::Clip footage = clipOf(media.bars, 0, 3);
    models::Clip red = clipOf(media.red, 0, 3);
    red.isImage = true;
    red.hasAudio = false;
    const auto built = buildOf({rowOf(TrackKind::video, {footage}), rowOf(TrackKind::video, {red})}, {1080, 1920});
    models::CowList<models::FilterClip> grades;
    models::FilterClip mono;
    mono.presetID = "mono";
    mono.timelineStart = 1;
    mono.duration = 1;
    grades.push_back(mono);
    FrameCompositor c(built, GradePlan(grades));

    auto saturation = [](Rgb p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}); };
    media::RgbaImage img;
    const int barX = 1080 * 5 / 14, barY = 1600;  // a coloured bar, below the picture
    FrameOptions whole;
    whole.grade = GradeMode::wholeFrame;
    ASSERT_TRUE(c.render(1.5, img, whole));
    EXPECT_LT(saturation(pixelAt(img, 540, 960)), 6);  // the red picture turned grey
    EXPECT_LT(saturation(pixelAt(img, barX, barY)), 6);
    FrameOptions footageOnly;
    footageOnly.grade = GradeMode::footageOnly;
    ASSERT_TRUE(c.render(1.5, img, footageOnly));
    EXPECT_GT(pixelAt(img, 540, 960).r, 240);  // drawn over the graded footage, ungraded
    EXPECT_LT(pixelAt(img, 540, 960).g, 12);
    EXPECT_LT(saturation(pixelAt(img, barX, barY)), 6);
    // Outside the grade's span, and without grading asked for: colour.
    ASSERT_TRUE(c.render(2.5, img, whole));
    EXPECT_GT(saturation(pixelAt(img, barX, barY)), 100);
    ASSERT_TRUE(c.render(1.5, img));
    EXPECT_GT(saturation(pixelAt(img, barX, barY)), 100);
}

bool samePixels(const media::RgbaImage& a, const media::RgbaImage& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width) * 4) != 0) return false;
    return true;
}

// Frames prepared in time order and drawn on three threads at once, each
// with its own drawer and single-threaded scalers, are exactly render()'s:
// footage filling the canvas, a zooming and turning picture-in-picture of the
// same file (its own reader, scalers rebuilt every frame), a picture fading
// in, and a grade of the footage alone over the middle second.
TEST(FrameCompositor, FramesDrawnOnSeveralThreadsAreRendersExactly) {
    const auto& media = RenderMedia::get();
    models::Clip footage = clipOf(media.bars, 0, 3);
    models::Clip pip = clipOf(media.bars, 0, 3, 0.5);
    pip.hasAudio = false;
    pip.keyframes.resize(2);
    pip.keyframes[0].time = 0;
    pip.keyframes[0].scale = 0.3;
    pip.keyframes[0].rotation = 0;
    pip.keyframes[1].time = 3;
    pip.keyframes[1].scale = 0.6;
    pip.keyframes[1].rotation = 30;
    for (auto& k : pip.keyframes) k.offsetX = 0.2;
    models::Clip red = clipOf(media.red, 0, 3);
    red.isImage = true;
    red.hasAudio = false;
    red.scale = 0.2;
    red.fadeIn = 1;
    const auto built = buildOf({rowOf(TrackKind::video, {red}), rowOf(TrackKind::video, {pip}),
                                rowOf(TrackKind::video, {footage})},
                               {360, 640});
    models::CowList<models::FilterClip> grades;
    models::FilterClip mono;
    mono.presetID = "mono";
    mono.timelineStart = 1;
    mono.duration = 1;
    grades.push_back(mono);
    FrameOptions options;
    options.grade = GradeMode::footageOnly;
    const int frames = 90;

    std::vector<media::RgbaImage> serial(frames);
    {
        FrameCompositor c(built, GradePlan(grades));
        FrameOptions ahead = options;
        ahead.readAhead = true;
        for (int n = 0; n < frames; ++n) ASSERT_TRUE(c.render(n / 30.0, serial[static_cast<std::size_t>(n)], ahead));
    }

    FrameCompositor c(built, GradePlan(grades));
    std::vector<FrameCompositor::Prepared> prepared;
    for (int n = 0; n < frames; ++n) prepared.push_back(c.prepare(n / 30.0, options));
    std::vector<media::RgbaImage> drawn(frames);
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            filters::WorkerPool alone(1);
            FrameCompositor::Drawer drawer(c, alone, 1);
            for (int n = w; n < frames; n += 3)
                drawer.draw(prepared[static_cast<std::size_t>(n)], drawn[static_cast<std::size_t>(n)]);
        });
    }
    for (auto& t : threads) t.join();
    for (int n = 0; n < frames; ++n) EXPECT_TRUE(samePixels(serial[static_cast<std::size_t>(n)], drawn[static_cast<std::size_t>(n)])) << n;
    EXPECT_FALSE(samePixels(drawn[10], drawn[50]));  // the fixture does move
}

TEST(FrameCompositor, WithoutPictureOrFileTheFrameIsBlack) {
    const auto& media = RenderMedia::get();
    media::RgbaImage img;
    FrameCompositor sound(buildOf({rowOf(TrackKind::audio, {clipOf(media.tone, 0, 2)})}));
    // Nothing to draw is still the frame of that time, drawn: only a render
    // given up leaves the picture unfinished.
    EXPECT_TRUE(sound.render(1, img));
    EXPECT_EQ(img.width, 128);
    EXPECT_TRUE(isBlack(img));
    {
        auto prepared = sound.prepare(1);
        filters::WorkerPool alone(1);
        FrameCompositor::Drawer drawer(sound, alone);
        media::RgbaImage drawn;
        drawer.draw(prepared, drawn);
        EXPECT_EQ(drawn.width, 128);
        EXPECT_TRUE(isBlack(drawn));
    }

    // A file that disappears after the build: its layer shows nothing,
    // logged once, the rest still draws.
    const auto copy = media.dir() / "gone.mp4";
    std::filesystem::copy_file(media.bars, copy, std::filesystem::copy_options::overwrite_existing);
    const auto built = buildOf({rowOf(TrackKind::video, {clipOf(copy, 0, 3)}), rowOf(TrackKind::video, {clipOf(media.bars, 2, 1)})});
    std::filesystem::remove(copy);
    platform::LogCapture log;
    FrameCompositor c(built);
    EXPECT_TRUE(c.render(0.5, img));
    EXPECT_TRUE(isBlack(img));
    EXPECT_TRUE(c.render(1.0, img));
    EXPECT_TRUE(c.render(2.5, img));
    EXPECT_EQ(media::testing::readFrameNumber(img), 15);
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("gone.mp4") != std::string::npos; }),
              1);
}

}  // namespace
}  // namespace brim::composition
