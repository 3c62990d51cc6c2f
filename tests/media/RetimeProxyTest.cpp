/*
 * Tests retime proxy rendering: the rules that choose which source picture fills each output
 * frame, the plan that refuses bad numbers, and the cache that renders, finds again and prunes
 * proxies. The RetimeFrameRule and SingleFlight tests drive RetimeFrameSelector, planRetime and
 * SingleFlight directly. The fixture tests point the standard folders into a temporary folder,
 * write stamped test movies, and read back each proxy frame's stamped number and time. The
 * concurrency test needs the render to be held inside its first progress report, so it can join
 * waiters and cancel in a set order.
 */
#include "media/CacheFiles.h"
#include "media/RetimeProxy.h"
#include "media/SingleFlight.h"
#include "media/VideoDecoder.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace brim::media {
namespace {

namespace fs = std::filesystem;

// Points the cache folders at a temporary folder for one test.
class RetimeProxyTest : public ::testing::Test {
protected:
    // Saves the real folders before redirecting them, so TearDown can put them back and no test
    // writes into the user's caches.
    void SetUp() override {
        saved_ = platform::standardFolders();
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
    }
    void TearDown() override { platform::setStandardFolders(saved_); }

    // Colour bars stamped with their frame number, 30 fps.
    fs::path source(int frames = 60) {
        // Each movie's name carries its frame count, so sources of different lengths in one test
        // never overwrite each other.
        testing::MovieSpec spec;
        spec.frames = frames;
        return testing::writeMovie(dir_ / ("bars" + std::to_string(frames) + ".mp4"), spec);
    }
    models::Clip clip(const fs::path& file, double sourceStart, double duration, double speed) {
        models::Clip c;
        c.sourceURL = models::Url::fromFilePath(file);
        c.sourceStart = sourceStart;
        c.duration = duration;
        c.speed = speed;
        return c;
    }
    // The stamped number and the time of every frame of a movie.
    static std::vector<std::pair<int, double>> frames(const fs::path& movie) {
        VideoDecoder decoder(movie);
        std::vector<std::pair<int, double>> out;
        while (auto f = decoder.next()) out.emplace_back(testing::readFrameNumber(decoder, f), f->time);
        return out;
    }

    brim::testing::TempDir dir_;
    platform::StandardFolders saved_;
};

// Each output frame i has the target start + i × speed / fps. In the first case the targets are 0,
// 1/3, 2/3 and 1 s, so picture 0 fills frame 0, pictures 1 to 9 fall short of 1/3 and fill
// nothing, picture 10 fills frame 1, and two frames are left over.
TEST(RetimeFrameRule, EachOutputFrameShowsTheFirstPictureAtOrAfterItsTarget) {
    struct Case {
        const char* what;
        double start, speed;
        int fps, frames;
        std::vector<double> pictures;  // presentation times fed in order
        std::vector<int> filled;       // output frames each picture fills
        int remaining;                 // left for the repeat of the last picture
    };
    const Case cases[] = {
        {"10× at 30 fps takes every tenth picture of 30 fps footage", 0, 10, 30, 4,
         {0, 1 / 30.0, 2 / 30.0, 3 / 30.0, 4 / 30.0, 5 / 30.0, 6 / 30.0, 7 / 30.0, 8 / 30.0, 9 / 30.0, 10 / 30.0},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 2},
        {"a picture stamped 0.05 ms early still reaches its target", 1, 3, 30, 2, {0.99995, 1.09995}, {1, 1}, 0},
        {"one picture 0.2 ms early does not", 1, 3, 30, 2, {0.9998, 1.1}, {0, 2}, 0},
        {"pictures before the in-point fill nothing", 0.5, 2, 30, 3, {0.4, 0.45, 0.5}, {0, 0, 1}, 2},
        {"a gap in the source: one picture fills every target it passed", 0, 2, 10, 5, {0, 0.75}, {1, 3}, 1},
        {"never more frames than asked", 0, 1, 30, 2, {0, 5}, {1, 1}, 0},
    };
    // A fresh selector per case, because take() consumes targets as pictures pass them.
    for (const Case& c : cases) {
        RetimeFrameSelector select(c.start, c.speed, c.fps, c.frames);
        std::vector<int> filled;
        for (double t : c.pictures) filled.push_back(select.take(t));
        EXPECT_EQ(filled, c.filled) << c.what;
        EXPECT_EQ(select.remaining(), c.remaining) << c.what;
    }
    // The output time depends only on the frame number and the fps, not on the speed: 30 / 30 =
    // 1.0 s.
    RetimeFrameSelector select(0, 4, 30, 31);
    EXPECT_DOUBLE_EQ(select.outputTime(30), 1.0);
}

// A plan has frames = round(duration × fps), at least 1; span = duration × speed, at least 1 ms;
// and readStart = start, but never below 0. NaN, infinite or zero inputs, and sizes too large for
// 32-bit counts, give no plan.
TEST(RetimeFrameRule, PlansRefuseNumbersOutOfRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double start, duration, speed;
        int fps;
        bool made;
        int frames;
        double span, readStart;
    } cases[] = {
        {0, 1, 10, 30, true, 30, 10, 0},
        {2, 0.01, 4, 30, true, 1, 0.04, 2},         // round(0.3) = 0, raised to 1
        {0, 0.01, 0.05, 30, true, 1, 0.001, 0},     // the span is at least 1 ms
        {-1, 1, 2, 30, true, 30, 2, 0},             // reading starts at 0
        {0, 0.05, 2, 30, true, 2, 0.1, 0},          // 1.5 rounds away from zero
        {nan, 1, 2, 30, false, 0, 0, 0},
        {0, inf, 2, 30, false, 0, 0, 0},
        {0, 1, nan, 30, false, 0, 0, 0},
        {0, 1, 0, 30, false, 0, 0, 0},
        {0, 1, 2, 0, false, 0, 0, 0},
        {0, 1, 2, 30'000'000, false, 0, 0, 0},      // fps × 100 leaves 32 bits
        {0, 1e12, 2, 30, false, 0, 0, 0},           // frames × 100 leaves 32 bits
        {1e300, 1, 1e300, 30, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto plan = planRetime(c.start, c.duration, c.speed, c.fps);
        // ASSERT here, because when no plan is made its fields must not be read.
        ASSERT_EQ(plan.has_value(), c.made) << c.start << " " << c.duration << " " << c.speed << " " << c.fps;
        if (!plan) continue;
        EXPECT_EQ(plan->frames, c.frames);
        EXPECT_DOUBLE_EQ(plan->span, c.span);
        EXPECT_DOUBLE_EQ(plan->readStart, c.readStart);
    }
}

// With sourceStart 0.2, duration 0.5, speed 2 at 30 fps, the plan gives round(0.5 × 30) = 15
// output frames, spaced 1/30 s apart in the proxy.
TEST_F(RetimeProxyTest, RendersTheChosenFramesAtTheOutputRateTaggedBT709) {
    const fs::path file = source(60);
    const models::Clip c = clip(file, 0.2, 0.5, 2);  // 15 frames, a step of 1/15 s
    std::vector<double> reports;
    const auto proxy = RetimeProxyCache::shared().proxy(c, 30, {}, [&](double p) { reports.push_back(p); });
    ASSERT_TRUE(proxy);
    EXPECT_EQ(*proxy, *RetimeProxyCache::cacheURL(c, 30));
    // A finished render must leave no partial file beside the proxy.
    EXPECT_FALSE(fs::exists(CacheFiles::partialPath(*proxy)));

    InputFile in(*proxy);
    ASSERT_EQ(in.videoTracks().size(), 1u);
    EXPECT_TRUE(in.audioTracks().empty());
    const VideoTrack& track = in.videoTracks()[0];
    EXPECT_EQ(track.codec, AV_CODEC_ID_HEVC);
    EXPECT_EQ(track.colour.primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(track.colour.transfer, AVCOL_TRC_BT709);
    EXPECT_EQ(track.colour.matrix, AVCOL_SPC_BT709);
    EXPECT_EQ(track.displayWidth(), 64);
    EXPECT_EQ(track.displayHeight(), 112);

    const auto got = frames(*proxy);
    ASSERT_EQ(got.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(got[i].first, 6 + 2 * i) << "frame " << i;  // ceil((0.2 + i × 2/30) × 30)
        EXPECT_NEAR(got[i].second, i / 30.0, 1e-6) << "frame " << i;
    }
    // Progress reaches exactly 1.0 only at the end; every earlier report stays at or below 0.99.
    ASSERT_FALSE(reports.empty());
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_LE(reports[i], 0.99);

    // Found again without a render: no progress.
    reports.clear();
    // The second call finds the file on disk and returns the same path without calling the
    // progress callback.
    EXPECT_EQ(RetimeProxyCache::shared().proxy(c, 30, {}, [&](double p) { reports.push_back(p); }), proxy);
    EXPECT_TRUE(reports.empty());
}

TEST_F(RetimeProxyTest, FramesPastTheSourceEndRepeatItsLastPicture) {
    const fs::path file = source(12);  // pictures 0 … 11, the last at 11/30 s
    // The targets are 0, 0.3, 0.6, 0.9 and 1.2 s against pictures at k/30 s. 0.3 s is picture 9,
    // and every later target lies past picture 11, so 11 repeats.
    const auto proxy = RetimeProxyCache::shared().proxy(clip(file, 0, 0.5, 3), 10);  // 5 frames, step 0.3 s
    ASSERT_TRUE(proxy);
    const auto got = frames(*proxy);
    ASSERT_EQ(got.size(), 5u);
    const int expected[] = {0, 9, 11, 11, 11};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i].first, expected[i]) << "frame " << i;
}

TEST_F(RetimeProxyTest, ClipsWithoutAProxyAndSourcesWithoutPictures) {
    platform::LogCapture log;
    const fs::path file = source(6);
    // A NaN start or an infinite speed makes no plan, so no proxy is made.
    EXPECT_FALSE(RetimeProxyCache::shared().proxy(clip(file, std::nan(""), 1, 2), 30));
    EXPECT_FALSE(RetimeProxyCache::shared().proxy(clip(file, 0, 1, std::numeric_limits<double>::infinity()), 30));
    // No cache path exists for 0 fps or for a source that is not a local file.
    EXPECT_FALSE(RetimeProxyCache::cacheURL(clip(file, 0, 1, 2), 0));
    models::Clip remote = clip(file, 0, 1, 2);
    remote.sourceURL = *models::Url::parse("https://example.com/a.mov");
    EXPECT_FALSE(RetimeProxyCache::cacheURL(remote, 30));

    // Sound only: nothing, silently.
    const fs::path tone = testing::writeTone(dir_ / "tone.m4a", {});
    // An audio-only source returns nothing and writes nothing to the log.
    EXPECT_FALSE(RetimeProxyCache::shared().proxy(clip(tone, 0, 1, 2), 30));
    EXPECT_TRUE(log.lines().empty());
    // Not a movie at all: logged, and no file of either name left.
    brim::testing::writeFile(dir_ / "junk.mov", "not a movie");
    const models::Clip junk = clip(dir_ / "junk.mov", 0, 1, 2);
    // An unreadable file is logged by name, and both the proxy and its partial file are gone
    // afterwards.
    EXPECT_FALSE(RetimeProxyCache::shared().proxy(junk, 30));
    EXPECT_TRUE(log.contains("retime proxy failed for junk.mov"));
    EXPECT_FALSE(fs::exists(*RetimeProxyCache::cacheURL(junk, 30)));
    EXPECT_FALSE(fs::exists(CacheFiles::partialPath(*RetimeProxyCache::cacheURL(junk, 30))));
}

// Three requests for one clip: the starter, a joiner that is stopped while waiting, and a joiner
// that stays. Waiters never receive progress reports. Only a stop on the starter's token ends the
// shared render, and then the joiner that stayed gets nothing too.
TEST_F(RetimeProxyTest, ConcurrentRequestsShareOneRenderAndOnlyTheStarterCanStopIt) {
    const fs::path file = source(60);
    const models::Clip c = clip(file, 0, 1, 2);
    const fs::path target = *RetimeProxyCache::cacheURL(c, 30);
    RetimeProxyCache& cache = RetimeProxyCache::shared();

    // The starter's first progress report holds the render until a second
    // request (whose own stop is then requested, and one more that stays)
    // joins it.
    for (const bool cancelStarter : {false, true}) {
        std::stop_source starterStop;
        std::stop_source joinerStop;
        std::optional<fs::path> joined, stayed;
        std::vector<std::thread> joiners;
        std::atomic<int> reports{0};
        std::atomic<int> joinerReports{0};
        // Runs on the starter's render. reports++ lets only the first report spawn the joiners, so
        // the joiners vector is filled once.
        auto progress = [&](double) {
            if (reports++ != 0) return;
            joiners.emplace_back([&] { joined = cache.proxy(c, 30, joinerStop.get_token(), [&](double) { ++joinerReports; }); });
            joiners.emplace_back([&] { stayed = cache.proxy(c, 30, {}, [&](double) { ++joinerReports; }); });
            while (cache.waiters(target) < 2) std::this_thread::yield();
            joinerStop.request_stop();  // a joiner's stop ends only its own wait
            while (cache.waiters(target) > 1) std::this_thread::yield();
            if (cancelStarter) starterStop.request_stop();
        };
        // Blocks until the render ends. By then the progress callback has already pushed both
        // joiner threads.
        const auto result = cache.proxy(c, 30, starterStop.get_token(), progress);
        for (auto& t : joiners) t.join();
        EXPECT_EQ(joinerReports, 0);
        EXPECT_FALSE(joined);
        EXPECT_FALSE(fs::exists(CacheFiles::partialPath(target)));
        if (cancelStarter) {
            EXPECT_FALSE(result);
            EXPECT_FALSE(stayed);
            EXPECT_FALSE(fs::exists(target));
            // The render checks the stop at the next picture, so the held first report is the only
            // one.
            EXPECT_EQ(reports, 1);  // stopped at the next picture
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(stayed, result);
            EXPECT_EQ(frames(target).size(), 30u);
            // Removed so the next loop iteration must render again instead of finding the file.
            fs::remove(target);
        }
    }

    // A request whose job is already cancelled writes nothing.
    std::stop_source cancelled;
    // Stopped before the call, so no render starts and no file is written.
    cancelled.request_stop();
    EXPECT_FALSE(cache.proxy(c, 30, cancelled.get_token()));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(CacheFiles::partialPath(target)));
}

// Pruning removes proxies older than two weeks, partial files of any age, and retime-prefixed
// names not in the retime-<32 characters>.mov form. Names without that prefix are kept, however
// old.
TEST_F(RetimeProxyTest, PruningRemovesForeignNamesAndProxiesOlderThanTwoWeeks) {
    const fs::path folder = CacheFiles::retimeFolder();
    const std::string hex(32, 'a');
    const auto now = fs::file_time_type::clock::now();
    const struct {
        std::string name;
        int ageDays;
        bool kept;
    } cases[] = {
        {"retime-" + hex + ".mov", 15, false},
        {"retime-" + std::string(32, 'b') + ".mov", 13, true},
        {"retime-" + std::string(32, 'c') + ".partial.mov", 0, false},
        {"retime-3nf8ao7y1t1rq.mov", 0, false},
        {"notes.txt", 30, true},
    };
    for (const auto& c : cases) {
        brim::testing::writeFile(folder / c.name, "x");
        // Backdates each file by its age in whole days from one shared now, so 13 and 15 days fall
        // clearly on either side of 14.
        fs::last_write_time(folder / c.name, now - std::chrono::hours(24 * c.ageDays));
    }
    RetimeProxyCache::pruneStale();
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), c.kept) << c.name;
}

// Neither an empty result nor an exception is kept for the key. The exception reaches the caller,
// the key is no longer running, and the next run starts fresh and returns its own value.
TEST(SingleFlight, AFailedOrThrowingRunIsNotRemembered) {
    SingleFlight<int> flight;
    EXPECT_FALSE(flight.run("k", {}, [] { return std::optional<int>(); }).value);
    EXPECT_THROW(flight.run("k", {}, []() -> std::optional<int> { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(flight.running("k"));
    const auto again = flight.run("k", {}, [] { return std::optional<int>(7); });
    EXPECT_EQ(again.value, 7);
    EXPECT_TRUE(again.started);
}

}  // namespace
}  // namespace brim::media
