// The real player on generated media, its clock on the virtual main thread
// (no audio device): time advances with the clock, seeks land on the right
// frame, seeks complete in order (also on an item without picture, under
// the editor), the end of its own item is reported.
#include "PlaybackFixture.h"

#include "composition/CompositionBuilder.h"
#include "composition/FrameCompositor.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "playback/CompositionPlayer.h"
#include "playback/PlaybackEngine.h"
#include "support/ReplacedFile.h"
#include "support/TempDir.h"

#include <functional>
#include <random>
#include <thread>

namespace brim::playback::testing {
namespace {

// Three seconds of numbered colour bars at 30 fps, with a tone.
class PlayerMedia {
public:
    static PlayerMedia& get() {
        static PlayerMedia media;
        return media;
    }
    std::filesystem::path bars;
    // The same bars with a single key picture, without sound.
    std::filesystem::path oneKey;
    // Eight seconds of sound alone, and a picture.
    std::filesystem::path tone;
    std::filesystem::path picture;

private:
    PlayerMedia() {
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
        media::testing::MovieSpec spec;
        spec.frames = 90;
        spec.gopSize = 15;
        spec.tone = media::testing::Tone{0, 3, 1000, 0.5};
        bars = media::testing::writeMovie(dir_ / "bars.mp4", spec);
        spec.gopSize = 90;
        spec.tone.reset();
        oneKey = media::testing::writeMovie(dir_ / "one-key.mp4", spec);
        tone = media::testing::writeTone(dir_ / "tone.wav", media::testing::Tone{0, 8, 440, 0.3});
        picture = media::testing::writePng(dir_ / "picture.png", 64, 112, false);
    }
    brim::testing::TempDir dir_{"brimloft-player-"};
};

PlayerItem barsItem(double length = 3) {
    composition::BuildRequest request;
    Clip clip = footage(0, length, "bars");
    clip.sourceURL = models::Url::fromFilePath(PlayerMedia::get().bars);
    request.tracks = {row(TrackKind::video, {clip})};
    request.canvasSize = {128, 224};
    return std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
}

// The one-key bars twice, a piece taken out between: source frames 0-29
// at 0-1 s, 60-89 at 1-2 s.
PlayerItem cutItem() {
    composition::BuildRequest request;
    Clip first = footage(0, 1, "one-key");
    first.sourceURL = models::Url::fromFilePath(PlayerMedia::get().oneKey);
    first.hasAudio = false;
    Clip second = first;
    second.id = models::Uuid::random();
    second.timelineStart = 1;
    second.sourceStart = 2;
    request.tracks = {row(TrackKind::video, {first, second})};
    request.canvasSize = {128, 224};
    return std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
}

using brim::testing::waitFor;

class PlayerTest : public ::testing::Test {
protected:
    MainThread mainThread;
    CompositionPlayer player{mainThread, CompositionPlayer::Options{.audioDevice = false}};

    // Seeks and waits for the completion; the frame then shown.
    FramePtr seekAndWait(double t, double tolerance = 0) {
        bool done = false;
        player.seek(t, tolerance, tolerance, [&] { done = true; });
        EXPECT_TRUE(mainThread.runUntil([&] { return done; }));
        return player.latestFrame();
    }
};

TEST_F(PlayerTest, ASeekLandsOnTheFrameOnScreenAtItsTime) {
    player.replaceCurrentItem(barsItem());
    struct Case {
        double time;
        int frame;
    };
    for (const Case& c : {Case{0, 0}, Case{0.5, 15}, Case{1.01, 30}, Case{2.99, 89}, Case{1.0 / 3, 10}, Case{0.2, 6}}) {
        FramePtr frame = seekAndWait(c.time);
        ASSERT_TRUE(frame) << c.time;
        EXPECT_EQ(frame->image.width, 128);
        EXPECT_EQ(media::testing::readFrameNumber(frame->image), c.frame) << c.time;
        EXPECT_EQ(player.currentTime(), c.time);
    }
    // Tolerant: any frame within the tolerance.
    FramePtr frame = seekAndWait(2.0, 0.3);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(media::testing::readFrameNumber(frame->image), 60, 0.3 * 30 + 1);
}

// The surface asks for its own pixel size: frames fit inside it, never
// larger than the canvas; a paused player renders its frame again.
TEST_F(PlayerTest, FramesFitTheSurfaceAndNeverPassTheCanvas) {
    struct Fit {
        composition::CanvasSize canvas;
        int width, height, maxSide;
    };
    for (const Fit& c : {Fit{{1080, 1920}, 400, 600, 600}, Fit{{1080, 1920}, 300, 1000, 533},
                         Fit{{1920, 1080}, 960, 1000, 960}, Fit{{1080, 1920}, 1080, 1920, 0},
                         Fit{{1080, 1920}, 4000, 4000, 0}, Fit{{1080, 1920}, 0, 500, 0},
                         Fit{{1080, 1080}, 1, 1, 1}}) {
        EXPECT_EQ(CompositionPlayer::maxSideFor(c.canvas, c.width, c.height), c.maxSide)
            << c.canvas.width << "x" << c.canvas.height << " in " << c.width << "x" << c.height;
        if (c.maxSide > 0) {
            const auto size = composition::FrameCompositor::outputSize(c.canvas, c.maxSide);
            EXPECT_LE(size.width, c.width);
            EXPECT_LE(size.height, c.height);
        }
    }

    player.replaceCurrentItem(barsItem());  // a 128 x 224 canvas
    ASSERT_TRUE(seekAndWait(1.0));
    EXPECT_EQ(player.latestFrame()->image.width, 128);
    auto widthBecomes = [&](int width) {
        return mainThread.runUntil([&] { return player.latestFrame() && player.latestFrame()->image.width == width; });
    };
    player.setSurfaceSize(64, 64);
    EXPECT_EQ(player.frameMaxSide(), 64);
    ASSERT_TRUE(widthBecomes(36)) << "paused: the frame is rendered again at the new size";
    EXPECT_EQ(player.latestFrame()->image.height, 64);
    EXPECT_EQ(player.latestFrame()->time, 1.0);
    player.setSurfaceSize(1000, 2000);
    EXPECT_EQ(player.frameMaxSide(), 0) << "never above the canvas";
    ASSERT_TRUE(widthBecomes(128));
    // Later items and seeks keep the surface's size.
    player.setSurfaceSize(32, 56);
    player.replaceCurrentItem(barsItem(2));
    FramePtr frame = seekAndWait(0.5);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image.width, 32);
    EXPECT_EQ(frame->image.height, 56);
    player.setSurfaceSize(0, 0);
    EXPECT_EQ(player.frameMaxSide(), 0) << "back to the options: the canvas";
}

TEST_F(PlayerTest, PlayingForOneSecondAdvancesTheClockOneSecondWithoutADevice) {
    player.replaceCurrentItem(barsItem());
    seekAndWait(0.5);
    EXPECT_FALSE(player.audioClockActive());
    player.play();
    EXPECT_EQ(player.rate(), 1);
    mainThread.advance(1.0);
    EXPECT_NEAR(player.currentTime(), 1.5, 1e-9);
    player.pause();
    mainThread.advance(1.0);
    EXPECT_NEAR(player.currentTime(), 1.5, 1e-9) << "paused, time stands";
    // The frames shown while playing follow the clock: the clock moves on
    // one tick whenever a frame is waiting for its time.
    player.play();
    for (int ticks = 0; ticks < 60; ++ticks) {
        ASSERT_TRUE(waitFor([&] { return player.statistics().framesQueued > 0; }));
        mainThread.advance(CompositionPlayer::kTickInterval);
        if (player.latestFrame()->time > 1.6) break;
    }
    EXPECT_GT(player.latestFrame()->time, 1.6);
    const auto frame = player.latestFrame();
    EXPECT_LE(frame->time, player.currentTime() + 1e-6) << "never a frame from the future";
    EXPECT_EQ(media::testing::readFrameNumber(frame->image), static_cast<int>(std::floor(frame->time * 30 + 1e-6)));
}

// Behind its clock (a busy machine; here the clock jumps two seconds at
// once, in a file whose only key frame is its first, so every frame
// between is decoded), the player passes the frames it can no longer show
// without keeping them: 60 frames passed fill the frame cache less than 15
// played on time. It goes on showing frames, never one from after its clock.
TEST_F(PlayerTest, BehindItsClockThePlayerKeepsNoFramePassedOverAndShowsFramesAgain) {
    composition::BuildRequest request;
    Clip clip = footage(0, 3, "one-key");
    clip.sourceURL = models::Url::fromFilePath(PlayerMedia::get().oneKey);
    clip.hasAudio = false;
    request.tracks = {row(TrackKind::video, {clip})};
    request.canvasSize = {128, 224};
    player.replaceCurrentItem(
        std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request)));
    ASSERT_TRUE(seekAndWait(0));
    const auto bytes = [&] { return player.statistics().cacheBytes; };
    const std::size_t start = bytes();
    player.play();
    // On time: the clock waits for each frame.
    while (player.currentTime() < 0.5) {
        ASSERT_TRUE(waitFor([&] { return player.statistics().framesQueued > 0; }));
        mainThread.advance(CompositionPlayer::kTickInterval);
    }
    const std::size_t onTime = bytes() - start;
    ASSERT_GT(onTime, 0u);
    const std::size_t beforeJump = bytes();
    mainThread.advance(2.0);
    const double clock = player.currentTime();
    ASSERT_GT(clock, 2.4);
    for (int ticks = 0; ticks < 120 && player.latestFrame()->time < clock - 0.1; ++ticks) {
        ASSERT_TRUE(waitFor([&] { return player.statistics().framesQueued > 0; }));
        mainThread.advance(CompositionPlayer::kTickInterval);
        EXPECT_LE(player.latestFrame()->time, player.currentTime() + 1e-6);
    }
    EXPECT_GE(player.latestFrame()->time, clock - 0.1) << "caught up with the clock";
    EXPECT_LT(bytes() - beforeJump, onTime) << "frames passed over are not kept";
    player.pause();
}

TEST_F(PlayerTest, WithADeviceWhenThereIsOneTheClockStillAdvances) {
    // The application's default: sound to the device when one exists; a
    // headless machine has none and falls back to the monotonic clock.
    CompositionPlayer withSound(mainThread);
    withSound.replaceCurrentItem(barsItem());
    withSound.play();
    if (withSound.audioClockActive()) GTEST_SKIP() << "an audio device plays here: its clock is real time";
    mainThread.advance(1.0);
    EXPECT_NEAR(withSound.currentTime(), 1.0, 1e-9);
}

TEST_F(PlayerTest, SeeksCompleteInOrderAndAReplacedItemCompletesThoseInFlight) {
    player.replaceCurrentItem(barsItem());
    std::vector<int> order;
    player.seek(1, 0, 0, [&] { order.push_back(1); });
    player.seek(2, 0.04, 0.04, [&] { order.push_back(2); });
    player.seek(2.5, 0, 0, [&] { order.push_back(3); });
    ASSERT_TRUE(mainThread.runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(media::testing::readFrameNumber(player.latestFrame()->image), 75) << "the last seek's frame";

    bool done = false;
    player.seek(1, 0, 0, [&] { done = true; });
    player.replaceCurrentItem(nullptr);
    EXPECT_TRUE(done) << "removing the item completes the seek at once";
    EXPECT_FALSE(player.hasCurrentItem());
    EXPECT_FALSE(player.latestFrame());
    bool emptyDone = false;
    player.seek(1, 0, 0, [&] { emptyDone = true; });
    ASSERT_TRUE(mainThread.runUntil([&] { return emptyDone; })) << "a seek without an item completes too";
}

// A replaced item's last picture stays until the new item's first frame:
// a rebuild never shows black. Removing the item leaves nothing to show.
TEST_F(PlayerTest, AReplacedItemsLastPictureStaysUntilTheNewItemsFirstFrame) {
    player.replaceCurrentItem(barsItem());
    ASSERT_TRUE(seekAndWait(1.0));
    const FramePtr before = player.latestFrame();
    EXPECT_FALSE(player.latestFrameHeldOver());
    int handled = 0;
    player.setFrameHandler([&] { ++handled; });
    player.replaceCurrentItem(barsItem(2));
    EXPECT_EQ(player.latestFrame(), before) << "the picture on screen stays";
    EXPECT_TRUE(player.latestFrameHeldOver());
    EXPECT_EQ(handled, 0) << "nothing new to draw";
    const FramePtr after = seekAndWait(1.5);
    ASSERT_NE(after, before);
    EXPECT_FALSE(player.latestFrameHeldOver());
    EXPECT_EQ(media::testing::readFrameNumber(after->image), 45);
    player.replaceCurrentItem(nullptr);
    EXPECT_FALSE(player.latestFrame());
    EXPECT_FALSE(player.latestFrameHeldOver());
}

// The pictures kept across rebuilds are of the files as the build read
// them: a clip written over on disk (the same size, its time put back, as
// copying tools do) shows the new file's frames after the next rebuild,
// sought or scrubbed, never a picture kept of the old one.
TEST_F(PlayerTest, AClipWrittenOverOnDiskShowsTheNewFileAfterTheRebuild) {
    namespace fs = std::filesystem;
    brim::testing::TempDir dir("brimloft-replaced-");
    media::testing::MovieSpec spec;
    spec.frames = 90;
    spec.gopSize = 15;
    const auto first = media::testing::writeMovie(dir / "first.mp4", spec);
    spec.fps = 15;  // frame n at n / 15 s: another number at every time
    spec.frames = 45;
    spec.gopSize = 8;
    const auto second = media::testing::writeMovie(dir / "second.mp4", spec);
    brim::testing::padToOneSize({first, second});
    const auto take = dir / "take.mp4";
    fs::copy_file(first, take);
    const auto build = [&] {
        composition::BuildRequest request;
        Clip clip = footage(0, 3, "take");
        clip.sourceURL = models::Url::fromFilePath(take);
        clip.hasAudio = false;
        request.tracks = {row(TrackKind::video, {clip})};
        request.canvasSize = {128, 224};
        return std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
    };
    const auto shown = [](const FramePtr& frame) { return frame ? media::testing::readFrameNumber(frame->image) : -1; };

    player.replaceCurrentItem(build());
    EXPECT_EQ(shown(seekAndWait(1.0)), 30);
    EXPECT_EQ(shown(seekAndWait(0.5, 0.04)), 15);
    ASSERT_GT(player.statistics().cacheBytes, 0u);
    ASSERT_GT(player.statistics().keyFrames, 0u);

    brim::testing::replaceKeepingTime(take, brim::testing::readFile(second), brim::testing::Replacement::inPlace);
    player.replaceCurrentItem(build());
    EXPECT_EQ(shown(seekAndWait(1.0)), 15);
    const int scrubbed = shown(seekAndWait(0.5, 0.04));
    EXPECT_TRUE(scrubbed == 7 || scrubbed == 8) << scrubbed;
}

// Seeks from one clip into another of the same file (the reader, the
// caches and the file's only key picture all hold the first clip's frames):
// every picture shown for the target is the second clip's, a scrub's quick
// one included, and an exact seek shows one before its exact frame.
TEST_F(PlayerTest, PicturesShownForASeekIntoAnotherClipAreThatClips) {
    player.replaceCurrentItem(cutItem());
    struct Case {
        const char* what;
        double from, to, tolerance;
        int exact;  // the target's exact frame
    };
    for (const Case& k : {Case{"a scrub into the second clip", 0.9, 1.2, 0.04, 66},
                          Case{"a click into the second clip", 0.9, 1.8, 0, 84},
                          Case{"a click back into the first clip", 1.5, 0.4, 0, 12}}) {
        SCOPED_TRACE(k.what);
        player.setFrameHandler(nullptr);
        ASSERT_TRUE(seekAndWait(k.from));
        std::vector<int> shown;
        int atCompletion = -1;
        player.setFrameHandler([&] { shown.push_back(media::testing::readFrameNumber(player.latestFrame()->image)); });
        bool done = false;
        player.seek(k.to, k.tolerance, k.tolerance, [&] {
            done = true;
            atCompletion = static_cast<int>(shown.size());
        });
        ASSERT_TRUE(mainThread.runUntil([&] { return done && !shown.empty() && shown.back() == k.exact; }));
        const bool second = k.exact >= 60;
        for (int n : shown) {
            EXPECT_GE(n, second ? 60 : 0);
            EXPECT_LE(n, second ? 89 : 29);
        }
        if (k.tolerance == 0) {
            EXPECT_GE(atCompletion, 2) << "a picture of the clip before the exact frame";
        }
    }
}

// A burst of scrub targets (tolerant seeks, each replacing the one before)
// ends on the last target's exact frame: nothing shown after the last seek
// is of another target, and the exact frame follows the quick or tolerant
// one once the target rests.
TEST_F(PlayerTest, ABurstOfScrubTargetsEndsOnTheLastTargetsExactFrame) {
    player.replaceCurrentItem(barsItem());
    ASSERT_TRUE(seekAndWait(0));
    std::vector<double> targets;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> frameOf(0, 89);
    for (int i = 0; i < 100; ++i) targets.push_back(frameOf(random) / 30.0 + 0.01);
    targets.back() = 47 / 30.0 + 0.01;  // frame 47 exactly, frame 48 within the tolerance
    int completions = 0;
    std::vector<FramePtr> shownAfterLast;
    bool lastIssued = false;
    player.setFrameHandler([&] {
        if (lastIssued) shownAfterLast.push_back(player.latestFrame());
    });
    int atCompletion = -1;  // the frame shown when the last seek completed
    for (std::size_t i = 0; i < targets.size(); ++i) {
        lastIssued = i + 1 == targets.size();
        player.seek(targets[i], 0.04, 0.04, [&, last = lastIssued] {
            ++completions;
            if (last) atCompletion = media::testing::readFrameNumber(player.latestFrame()->image);
        });
        if (i % 10 == 0) mainThread.runPending();  // some complete while the burst goes on
    }
    ASSERT_TRUE(mainThread.runUntil([&] {
        return completions == 100 && !shownAfterLast.empty() &&
               media::testing::readFrameNumber(shownAfterLast.back()->image) == 47;
    }));
    // Before its completion a quick picture may come from farther away.
    EXPECT_LE(std::abs(atCompletion - 47), 1) << "the completion's frame lies within the tolerance";
    for (const FramePtr& f : shownAfterLast) {
        ASSERT_TRUE(f);
        EXPECT_EQ(f->time, targets.back()) << "a stale picture after the last target";
    }
    // Nothing more comes that would replace the exact frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    mainThread.runPending();
    EXPECT_EQ(media::testing::readFrameNumber(player.latestFrame()->image), 47);
}

// Paused on an exact frame, the player draws the next one while it rests,
// and a frame step (an exact seek 1/30 s on) takes it: the frame drawn
// ahead is the frame of that time, at the size frames have now, of the item
// the player holds now; anything else renders afresh.
TEST_F(PlayerTest, AFrameStepTakesTheFrameDrawnAheadOnlyWhenItIsStillRight) {
    player.replaceCurrentItem(barsItem());
    auto answered = [&] { return player.statistics().seeksAnsweredAhead; };
    // Seeks to `t` and waits until the frame after it has been drawn.
    auto restAt = [&](double t) {
        FramePtr f = seekAndWait(t);
        EXPECT_TRUE(waitFor([&] { return std::abs(player.statistics().drawnAheadTime - (t + 1.0 / 30)) < 1e-9; }))
            << t;
        return f;
    };
    double t = 0.99;  // frame 29
    ASSERT_EQ(media::testing::readFrameNumber(restAt(t)->image), 29);
    // Steps through a key frame (every 15 frames) and on, each answered by
    // the frame drawn ahead.
    for (int frame = 30; frame < 48; ++frame) {
        SCOPED_TRACE(frame);
        const long long before = answered();
        t += 1.0 / 30;
        FramePtr f = restAt(t);
        ASSERT_TRUE(f);
        EXPECT_EQ(media::testing::readFrameNumber(f->image), frame);
        EXPECT_EQ(f->image.width, 128);
        EXPECT_EQ(answered(), before + 1);
    }
    // Steps back, and steps asked for back to back, render afresh or wait
    // for the frame being drawn ahead; each shows its own frame.
    for (int frame : {46, 45, 46, 47, 48, 49, 50}) {
        t = frame / 30.0 + 0.001;
        EXPECT_EQ(media::testing::readFrameNumber(seekAndWait(t)->image), frame);
    }

    enum class Answered { yes, no, either };
    struct Case {
        const char* what;
        std::function<void()> change;  // between resting at 1.5 s and the step
        int width;                     // of the stepped frame
        int frame;
        // A new size renders the frame on screen again, which may draw the
        // next one ahead again at that size.
        Answered answered;
    };
    const PlayerItem later = [] {
        composition::BuildRequest request;
        Clip clip = footage(0, 2, "bars");
        clip.sourceURL = models::Url::fromFilePath(PlayerMedia::get().bars);
        clip.sourceStart = 0.5;  // 15 frames later in the file
        request.tracks = {row(TrackKind::video, {clip})};
        request.canvasSize = {128, 224};
        return std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
    }();
    for (const Case& c : {Case{"nothing", [] {}, 128, 46, Answered::yes},
                          Case{"a smaller surface", [&] { player.setSurfaceSize(96, 168); }, 96, 46, Answered::either},
                          Case{"another item", [&] { player.replaceCurrentItem(later); }, 128, 61, Answered::no}}) {
        SCOPED_TRACE(c.what);
        player.setSurfaceSize(0, 0);
        player.replaceCurrentItem(barsItem());
        restAt(1.5);
        c.change();
        const long long before = answered();
        FramePtr f = seekAndWait(1.5 + 1.0 / 30);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->image.width, c.width);
        EXPECT_EQ(media::testing::readFrameNumber(f->image), c.frame);
        if (c.answered != Answered::either) {
            EXPECT_EQ(answered() > before, c.answered == Answered::yes);
        }
    }

    // Playing on from a rested frame starts with the frame drawn ahead; the
    // frames that follow it are the clock's.
    player.setSurfaceSize(0, 0);
    player.replaceCurrentItem(barsItem());
    restAt(2.0);
    player.play();
    std::vector<int> shown;
    for (int ticks = 0; ticks < 60 && player.latestFrame()->time < 2.2; ++ticks) {
        ASSERT_TRUE(waitFor([&] { return player.statistics().framesQueued > 0; }));
        mainThread.advance(CompositionPlayer::kTickInterval);
        const FramePtr f = player.latestFrame();
        EXPECT_EQ(media::testing::readFrameNumber(f->image), static_cast<int>(std::floor(f->time * 30 + 1e-6)))
            << f->time;
        EXPECT_EQ(f->image.width, 128);
    }
    player.pause();
    EXPECT_GE(player.latestFrame()->time, 2.2);
}

// Decoded frames are kept for seeks within the cap, and a new item or none
// empties the cache.
// The frame cache keeps to its cap; a new item keeps only the frames of
// the stretches of files it shows (a rebuild after an edit finds its frame
// there), none without an item.
TEST_F(PlayerTest, TheFrameCacheKeepsToItsCapAndKeepsWhatTheNewItemShows) {
    CompositionPlayer small{mainThread, CompositionPlayer::Options{.audioDevice = false, .frameCacheBytes = 200'000}};
    small.replaceCurrentItem(barsItem());
    auto seek = [&](double t) {
        bool done = false;
        small.seek(t, 0, 0, [&] { done = true; });
        EXPECT_TRUE(mainThread.runUntil([&] { return done; }));
        return media::testing::readFrameNumber(small.latestFrame()->image);
    };
    for (int n : {80, 10, 11, 12, 40, 41, 39, 38, 5, 70}) EXPECT_EQ(seek(n / 30.0 + 0.01), n);
    CompositionPlayer::Statistics s = small.statistics();
    EXPECT_GT(s.cacheBytes, 0u);
    EXPECT_LE(s.cachePeakBytes, 200'000u);
    EXPECT_EQ(s.cacheCapBytes, 200'000u);

    // The frames last decoded (75-81) lie past the first 2 s, which the new
    // item shows.
    EXPECT_EQ(seek(5 / 30.0 + 0.01), 5);
    EXPECT_EQ(seek(80 / 30.0 + 0.01), 80);
    const std::size_t before = small.statistics().cacheBytes;
    small.replaceCurrentItem(barsItem(2));
    EXPECT_TRUE(waitFor([&] { return small.statistics().cacheBytes < before; }))
        << "frames past the new item's end go";
    EXPECT_EQ(seek(5 / 30.0 + 0.01), 5);
    EXPECT_EQ(seek(1.01), 30);
    EXPECT_GT(small.statistics().cacheBytes, 0u);
    small.replaceCurrentItem(nullptr);
    EXPECT_TRUE(waitFor([&] { return small.statistics().cacheBytes == 0; })) << "no item empties it";
}

// Key pictures (bars with a key frame every 15 frames: six in 3 s) are
// decoded ahead only while the player rests paused, around where it rests,
// within the key-picture cache's cap; a new item or none empties the cache.
TEST_F(PlayerTest, TheKeyPictureWarmUpWorksOnlyWhilePausedAroundThePlayheadAndEmptiesWithTheItem) {
    auto settled = [&](CompositionPlayer& p, auto&& done) {
        return waitFor([&] {
            const auto s = p.statistics();
            return !s.warmingUp && done(s);
        });
    };
    // Playing from before the item arrives: nothing is warmed while it plays.
    player.play();
    player.replaceCurrentItem(barsItem());
    for (int ticks = 0; ticks < 60; ++ticks) {
        ASSERT_TRUE(waitFor([&] { return player.statistics().framesQueued > 0; }));
        mainThread.advance(CompositionPlayer::kTickInterval);
    }
    EXPECT_EQ(player.statistics().keyFramesWarmed, 0);
    EXPECT_FALSE(player.statistics().warmingUp);
    EXPECT_EQ(player.statistics().keyFrames, 0u) << "playback keeps no key pictures";
    // Paused: every key picture of the item, once.
    player.pause();
    ASSERT_TRUE(settled(player, [](const auto& s) { return s.keyFrames == 6; }))
        << player.statistics().keyFramesWarmed << " warmed, " << player.statistics().keyFrames << " kept";
    CompositionPlayer::Statistics s = player.statistics();
    EXPECT_GE(s.keyFramesWarmed, 5) << "the key picture at the playhead may come from its own frame";
    EXPECT_LE(s.keyFramePeakBytes, s.keyFrameCapBytes);
    const std::size_t one = s.keyFrameBytes / 6;
    ASSERT_GT(one, 0u);

    // A cap of three and a half pictures: resting at 0.1 s keeps the three
    // nearest, and after a seek to 2.9 s the three nearest there.
    CompositionPlayer small{mainThread, CompositionPlayer::Options{.audioDevice = false,
                                                                   .keyFrameCacheBytes = 3 * one + one / 2}};
    small.replaceCurrentItem(barsItem());
    bool done = false;
    small.seek(0.1, 0, 0, [&] { done = true; });
    ASSERT_TRUE(mainThread.runUntil([&] { return done; }));
    ASSERT_TRUE(settled(small, [](const auto& st) { return st.keyFramesWarmed > 0; }));
    const long long warmedAtStart = small.statistics().keyFramesWarmed;
    EXPECT_EQ(small.statistics().keyFrames, 3u);
    done = false;
    small.seek(2.9, 0, 0, [&] { done = true; });
    ASSERT_TRUE(mainThread.runUntil([&] { return done; }));
    ASSERT_TRUE(settled(small, [&](const auto& st) { return st.keyFramesWarmed > warmedAtStart; }));
    s = small.statistics();
    EXPECT_EQ(s.keyFrames, 3u);
    EXPECT_LE(s.keyFramePeakBytes, s.keyFrameCapBytes);
    EXPECT_LE(s.keyFrameBytes, 3 * one + one / 2);

    // Another item: only its own key picture (0.4 s of the same file: the
    // one at 0, kept from before); none.
    player.replaceCurrentItem(barsItem(0.4));
    ASSERT_TRUE(settled(player, [](const auto& st) { return st.keyFrames == 1; }));
    player.replaceCurrentItem(nullptr);
    ASSERT_TRUE(waitFor([&] {
        const auto st = player.statistics();
        return st.keyFrames == 0 && st.keyFrameBytes == 0 && !st.warmingUp;
    })) << "no item empties it";
}

TEST_F(PlayerTest, TheEndOfItsOwnItemPausesAndIsReportedOnlyToItsOwnHandler) {
    CompositionPlayer other(mainThread, CompositionPlayer::Options{.audioDevice = false});
    int ends = 0, otherEnds = 0;
    player.setEndOfItemHandler([&] { ++ends; });
    other.setEndOfItemHandler([&] { ++otherEnds; });
    std::vector<double> observed;
    player.addPeriodicTimeObserver(0.1, [&](double t) { observed.push_back(t); });
    player.replaceCurrentItem(barsItem(1));
    other.replaceCurrentItem(barsItem(3));
    seekAndWait(0.5);
    player.play();
    other.play();
    mainThread.advance(0.7);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(otherEnds, 0) << "another player's end is its own";
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(player.currentTime(), 1);
    EXPECT_EQ(other.rate(), 1);
    ASSERT_GE(observed.size(), 5u);
    EXPECT_EQ(observed.back(), 1);
    for (std::size_t i = 1; i + 1 < observed.size(); ++i) EXPECT_NEAR(observed[i] - observed[i - 1], 0.1, 1.0 / 60 + 1e-9);
}

bool isBlack(const media::RgbaImage& image) {
    if (image.empty()) return false;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y)[0] > 8 || image.at(x, y)[1] > 8 || image.at(x, y)[2] > 8) return false;
    return true;
}

// The real player under the editor and the playback service as the
// application wires them, compositions built from generated files.
class PlayerUnderEditor : public ::testing::Test {
protected:
    MainThread mainThread;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{mainThread, settings}};
    CompositionPlayer player{mainThread, CompositionPlayer::Options{.audioDevice = false, .maxSide = 224}};
    PlaybackEngine engine{mainThread, player, hostFor(editor)};

    void SetUp() override {
        editor.installPlayer(&player);
        editor.installPlaybackService(&engine);
        editor.onHome.set(false);
    }
    void TearDown() override {
        player.pause();
        editor.installPlaybackService(nullptr);
        editor.installPlayer(nullptr);
    }
    // Puts these rows in place and lets their rebuild reach the player.
    [[nodiscard]] bool rebuiltWith(std::vector<Track> rows) {
        const int revision = engine.previewRevision.get();
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.tracks = std::move(rows); });
        mainThread.advance(0.2);
        return mainThread.runUntil([&] { return engine.previewRevision.get() > revision; });
    }
    // Whether the editor's seeks, and the scrub target waiting, completed.
    [[nodiscard]] bool seeksDone() {
        return mainThread.runUntil([&] { return !editor.seekBusy && !editor.pendingSeek; });
    }
};

Clip fileClip(const std::filesystem::path& file, double length) {
    Clip clip = footage(0, length, file.stem().string());
    clip.sourceURL = models::Url::fromFilePath(file);
    return clip;
}

// A timeline without picture in the player's item: sound alone, or photos
// with music (the item leaves still images to the canvas). Its seeks
// complete with its own picture, black, which takes the place of the movie
// shown before; scrubs take the player along with the playhead; playing and
// pausing show that black picture, never the movie's last frame.
TEST_F(PlayerUnderEditor, AnItemWithoutPictureCompletesItsSeeksWithABlackPicture) {
    const auto& media = PlayerMedia::get();
    Clip music = fileClip(media.tone, 8);
    Clip photo = fileClip(media.picture, 8);
    photo.isImage = true;
    photo.hasAudio = false;
    struct Case {
        const char* what;
        std::vector<Track> rows;
    };
    for (const Case& c : {Case{"sound alone", {row(TrackKind::audio, {music})}},
                          Case{"photos with music", {row(TrackKind::video, {photo}), row(TrackKind::audio, {music})}}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(rebuiltWith({row(TrackKind::video, {fileClip(media.bars, 3)})}));
        editor.seek(2.5);
        ASSERT_TRUE(seeksDone());
        ASSERT_TRUE(player.latestFrame());
        ASSERT_EQ(media::testing::readFrameNumber(player.latestFrame()->image), 75);

        ASSERT_TRUE(rebuiltWith(c.rows));
        ASSERT_TRUE(player.currentItem());
        ASSERT_FALSE(player.currentItem()->videoComposition) << "no picture layer in the player's item";
        ASSERT_TRUE(seeksDone()) << "the rebuild's seek to the playhead completes";
        FramePtr frame = player.latestFrame();
        ASSERT_TRUE(frame);
        EXPECT_FALSE(player.latestFrameHeldOver());
        EXPECT_TRUE(isBlack(frame->image)) << "the movie's frame is gone";
        EXPECT_EQ(frame->time, 2.5);

        editor.seek(1);
        ASSERT_TRUE(seeksDone());
        EXPECT_EQ(player.currentTime(), 1);
        EXPECT_EQ(player.latestFrame()->time, 1);

        editor.scrub(5);
        editor.scrub(6);
        EXPECT_EQ(editor.clock.time.get(), 6);
        ASSERT_TRUE(seeksDone());
        EXPECT_EQ(player.currentTime(), 6) << "the player follows the playhead";
        EXPECT_EQ(player.latestFrame()->time, 6);
        EXPECT_TRUE(isBlack(player.latestFrame()->image));

        editor.play();
        for (int tick = 0; tick < 20; ++tick) {
            ASSERT_TRUE(waitFor([&] { return player.statistics().framesQueued > 0; }));
            mainThread.advance(CompositionPlayer::kTickInterval);
            EXPECT_TRUE(isBlack(player.latestFrame()->image)) << tick;
        }
        EXPECT_GT(player.latestFrame()->time, 6);
        editor.pause();
        const double stopped = editor.clock.time.get();
        EXPECT_GT(stopped, 6.2);
        ASSERT_TRUE(mainThread.runUntil([&] { return player.latestFrame()->time == stopped; }));
        EXPECT_TRUE(isBlack(player.latestFrame()->image));
        EXPECT_FALSE(player.latestFrameHeldOver());
    }
}

}  // namespace
}  // namespace brim::playback::testing
