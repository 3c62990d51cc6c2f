// Retime proxies: the need rule, one job per needing clip, cancelled when
// its clip changes, progress per clip, a rebuild when a proxy is ready.
#include "PlaybackFixture.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "support/TempDir.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "playback/CachedRetimeRenderer.h"
#include <fstream>

namespace brim::playback::testing {
namespace {

namespace fs = std::filesystem;

// Checks when a sped-up clip needs a retime proxy, and how RetimeScheduler runs the renders.
// check() tests each clip of a document against the rule, starts a job for a clip that needs one,
// stops jobs whose clip changed or disappeared, and keeps a per-clip progress map on the main
// thread. A fake renderer blocks each render until the test releases it or its stop token fires,
// so the document can change mid-render. A finished proxy asks the host for a rebuild. The last
// two tests run the scheduler through an opened project and through the real cached renderer.
TEST(RetimeNeedRule, FollowsThePixelRateThreshold) {
    struct Case {
        const char* what;
        TrackKind kind;
        bool isImage;
        double speed;
        std::optional<MediaFacts> media;
        bool needs;
    };
    // Rates are in megapixels per second. HD is 2.0736 MP, so 4x at 30 fps gives 248.832 and needs
    // no proxy, while 4.02x gives 250.076 and does. UHD at 1x is 8.2944 × 30 = 248.832 as well. 60
    // fps HD at 2.1x gives about 261.3. Together the cases put the threshold above 248.832 and no
    // higher than 250.076.
    const MediaFacts hd{1920, 1080, 30}, uhd{3840, 2160, 30}, small{320, 240, 30};
    const Case cases[] = {
        {"HD at 10x", TrackKind::video, false, 10, hd, true},
        {"HD at 4x: 248.832", TrackKind::video, false, 4, hd, false},
        {"HD at 4.02x: 250.076", TrackKind::video, false, 4.02, hd, true},
        {"UHD at 1.01x", TrackKind::video, false, 1.01, uhd, true},
        {"UHD at 1x", TrackKind::video, false, 1, uhd, false},
        {"UHD at 0.5x", TrackKind::video, false, 0.5, uhd, false},
        {"320x240 counts as 0.5 MP: 17x", TrackKind::video, false, 17, small, true},
        {"320x240 at 16x: 240", TrackKind::video, false, 16, small, false},
        {"rate 0 counts as 30", TrackKind::video, false, 10, MediaFacts{1920, 1080, 0}, true},
        {"rate 1 counts as 30 (4.02x)", TrackKind::video, false, 4.02, MediaFacts{1920, 1080, 1}, true},
        {"60 fps HD at 2.1x", TrackKind::video, false, 2.1, MediaFacts{1920, 1080, 60}, true},
        {"unknown media: HD at 30", TrackKind::video, false, 4.02, std::nullopt, true},
        {"unknown media at 4x", TrackKind::video, false, 4, std::nullopt, false},
        {"no size: 0.5 MP", TrackKind::video, false, 10, MediaFacts{0, 0, 30}, false},
        {"image", TrackKind::video, true, 100, hd, false},
        {"audio row", TrackKind::audio, false, 100, hd, false},
    };
    for (const Case& c : cases) {
        // Each case uses an empty row of the case's kind and a 5 s clip, changing only the image
        // flag and the speed.
        Track r = row(c.kind, {});
        Clip clip = footage(0, 5);
        clip.isImage = c.isImage;
        clip.speed = c.speed;
        EXPECT_EQ(needsRetimeProxy(r, clip, c.media), c.needs) << c.what;
    }
}

// Proxies named after the clip's speed and in-point; renders wait until the
// test lets them finish (or are stopped), and write their file.
class FakeRenderer final : public RetimeProxyRenderer {
public:
    explicit FakeRenderer(fs::path folder) : folder_(std::move(folder)) {}
    int prunes = 0;
    std::atomic<int> renders{0};

    void pruneStale() override { ++prunes; }
    // The name depends on the stem, in-point, speed and rate, so a speed change gives a new file
    // and the same settings find the same file again.
    std::optional<fs::path> proxyFile(const Clip& clip, int fps) override {
        std::ostringstream name;
        name << "retime-" << clip.sourceURL.filePath()->stem().string() << "-" << clip.sourceStart << "-"
             << clip.speed << "-" << fps << ".mov";
        return folder_ / name.str();
    }
    std::optional<fs::path> render(const Clip& clip, int fps, std::stop_token stop,
                                   const platform::ProgressFn& progress) override {
        ++renders;
        const fs::path file = *proxyFile(clip, fps);
        // Progress is reported as 0.25 before the wait; this is the value the tests watch for on
        // the main thread.
        progress(0.25);
        std::unique_lock lock(mutex_);
        started_.insert(file);
        changed_.notify_all();
        // A stop wakes the wait by itself: a render that begins after the
        // test released the others must still end when its job is stopped.
        if (!changed_.wait(lock, stop, [&] { return released_.contains(file); })) return std::nullopt;
        std::ofstream(file) << "proxy";
        return file;
    }
    bool waitStarted(const fs::path& file) {
        std::unique_lock lock(mutex_);
        // Returns false if the render has not begun within kHangLimit, so a test fails instead of
        // hanging.
        return changed_.wait_for(lock, brim::testing::kHangLimit, [&] { return started_.contains(file); });
    }
    void release(const fs::path& file) {
        std::lock_guard lock(mutex_);
        released_.insert(file);
        changed_.notify_all();
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        // Only renders already begun are released; one that starts later still waits for its own
        // release or stop.
        released_.insert(started_.begin(), started_.end());
        changed_.notify_all();
    }

private:
    fs::path folder_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::set<fs::path> started_, released_;
};

class RetimeTest : public ::testing::Test {
protected:
    brim::testing::TempDir folder;
    MainThread mainThread;
    FakeRenderer renderer{folder.path()};
    int rebuilds = 0;
    // The host fills in only the rebuild counter and media facts: every file reads as 1920 × 1080
    // at 30 fps, except one whose stem is unknown.
    PlaybackHost host = [this] {
        PlaybackHost h;
        h.scheduleRebuild = [this] { ++rebuilds; };
        h.mediaFacts = [](const models::Url& url) -> std::optional<MediaFacts> {
            if (url.filePath()->stem() == "unknown") return std::nullopt;
            return MediaFacts{1920, 1080, 30};
        };
        return h;
    }();
    std::unique_ptr<RetimeScheduler> retime = std::make_unique<RetimeScheduler>(mainThread, host, &renderer);

    void TearDown() override {
        // Releasing every started render before the scheduler is destroyed lets those renders
        // return.
        renderer.releaseAll();
        retime.reset();
    }

    static models::Document documentWith(std::vector<Clip> clips) {
        models::Document d;
        d.tracks = {row(TrackKind::video, std::move(clips))};
        return d;
    }
    // A 5 s clip at the given speed; at 10x an HD clip is about 622 MP/s, well past the threshold.
    static Clip fast(double speed, const std::string& name = "clip") {
        Clip c = footage(0, 5, name);
        c.speed = speed;
        return c;
    }
};

TEST_F(RetimeTest, ASpeedChangeWhileRenderingCancelsThatJobAndStartsOneForTheNewFile) {
    Clip clip = fast(10);
    retime->check(documentWith({clip}));
    EXPECT_EQ(renderer.prunes, 1);
    const fs::path first = *renderer.proxyFile(clip, 30);
    EXPECT_EQ(retime->retimeProgress.get(), (std::map<models::Uuid, double>{{clip.id, 0}}));
    ASSERT_TRUE(renderer.waitStarted(first));
    // The map starts at 0 for the clip and reaches 0.25 once the render's report has been carried
    // to the main thread.
    ASSERT_TRUE(mainThread.runUntil([&] { return retime->retimeProgress.get().at(clip.id) == 0.25; }));

    clip.speed = 12;
    const fs::path second = *renderer.proxyFile(clip, 30);
    // Speed 12 names a different proxy file, so the job for the first file is stopped and
    // replaced.
    retime->check(documentWith({clip}));
    EXPECT_EQ(renderer.prunes, 1) << "pruned once per run";
    EXPECT_EQ(retime->taskFiles().at(clip.id), second);
    EXPECT_EQ(retime->retimeProgress.get().at(clip.id), 0) << "the new job starts from 0";
    // The cancelled job ends without a file; its end changes nothing.
    ASSERT_TRUE(renderer.waitStarted(second));
    ASSERT_TRUE(mainThread.runUntil([&] { return retime->retimeProgress.get().at(clip.id) == 0.25; }));
    // The stopped render returned without writing, so the first file never appears and no rebuild
    // is asked for.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(rebuilds, 0);

    renderer.release(second);
    // Finishing the second render asks for one rebuild and clears the clip's job and its progress
    // entry.
    ASSERT_TRUE(mainThread.runUntil([&] { return rebuilds == 1; }));
    EXPECT_TRUE(retime->retimeProgress.get().empty());
    EXPECT_TRUE(retime->taskFiles().empty());

    // The next check finds the file: no job, no progress entry.
    retime->check(documentWith({clip}));
    EXPECT_TRUE(retime->taskFiles().empty());
    EXPECT_TRUE(retime->retimeProgress.get().empty());
    // Two renders in all, the stopped one and the finished one; the third check found the file and
    // started none.
    EXPECT_EQ(renderer.renders, 2);
}

TEST_F(RetimeTest, DeletingOrSlowingAClipCancelsItsJobWithoutARebuild) {
    Clip a = fast(10, "a"), b = fast(10, "b"), slow = fast(2, "slow");
    // a and b at 10x need proxies; slow at 2x is 2.0736 × 2 × 30 ≈ 124 MP/s and needs none.
    retime->check(documentWith({a, b, slow}));
    EXPECT_EQ(retime->taskFiles().size(), 2u) << "the slow clip needs none";
    ASSERT_TRUE(renderer.waitStarted(*renderer.proxyFile(a, 30)));
    ASSERT_TRUE(renderer.waitStarted(*renderer.proxyFile(b, 30)));
    b.speed = 1;
    // a is gone and b runs at 1x, so both jobs are stopped and their entries removed at once.
    retime->check(documentWith({b, slow}));
    EXPECT_TRUE(retime->taskFiles().empty());
    EXPECT_TRUE(retime->retimeProgress.get().empty());
    std::map<models::Uuid, double> progressSeen;
    // The watcher is subscribed after the cancel, so it only sees progress that the stopped
    // renders might still send.
    auto watch = retime->retimeProgress.subscribe([&](const auto& map) {
        for (const auto& [id, value] : map) progressSeen[id] = value;
    });
    mainThread.advance(1);
    mainThread.runPending();
    EXPECT_TRUE(progressSeen.empty()) << "progress of cancelled jobs is dropped";
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(RetimeTest, WithoutARendererNothingStartsAndTheSkipIsLoggedOnce) {
    platform::LogCapture log;
    RetimeScheduler none(mainThread, host, nullptr);
    none.check(documentWith({fast(10)}));
    none.check(documentWith({fast(10)}));
    EXPECT_TRUE(none.retimeProgress.get().empty());
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("retime proxy rendering skipped"));
}

TEST(RetimeOnOpen, OpeningAProjectChecksItsSpedUpClipsAfterTheLoadsRebuild) {
    // Sped-up clips of an opened project get their proxies without waiting
    // for a first edit: opening asks for a rebuild like any other change.
    brim::testing::TempDir dir("brimloft-retime-open-");
    MainThread mainThread;
    platform::InMemorySettings settings;
    FakePlayer player;
    FakeCompositions compositions;
    FakeRenderer renderer(dir.path());
    editor::EditorViewModel editor(editor::EditorEnvironment{mainThread, settings});
    auto engine = std::make_unique<PlaybackEngine>(mainThread, player, hostFor(editor), &compositions, &renderer);
    editor.installPlayer(&player);
    editor.installPlaybackService(engine.get());
    editor::EditorDocument opened;
    Clip fast = footage(0, 5);
    fast.speed = 10;
    opened.tracks = {row(TrackKind::video, {fast})};
    editor.replaceDocument(opened);
    // Within 0.59 s of replacing the document nothing has been checked; by 0.61 s one job exists
    // for the 10x clip.
    mainThread.advance(0.59);
    EXPECT_TRUE(engine->retime().taskFiles().empty());
    mainThread.advance(0.02);
    EXPECT_EQ(engine->retime().taskFiles().size(), 1u);
    EXPECT_EQ(engine->retime().retimeProgress.get().count(fast.id), 1u);
    ASSERT_TRUE(mainThread.runUntil([&] { return engine->previewRevision.get() == 1; }));
    // The held render is released before the engine is destroyed so its worker can end.
    renderer.releaseAll();
    engine.reset();
}

TEST(RetimeWithTheCache, AFastClipGetsItsProxyAndARebuildIsAskedFor) {
    brim::testing::TempDir dir("brimloft-retime-");
    // The standard folders point into the temporary directory, so the proxy cache is written
    // there.
    platform::setStandardFolders({dir / "Documents", dir / "Caches"});
    media::testing::MovieSpec spec;
    spec.frames = 60;
    const fs::path bars = media::testing::writeMovie(dir / "bars.mp4", spec);
    MainThread mainThread;
    int rebuilds = 0;
    PlaybackHost host;
    host.scheduleRebuild = [&] { ++rebuilds; };
    // 64 × 112 counts as 0.5 MP, like 320 × 240 in the rule's cases.
    host.mediaFacts = [](const models::Url&) { return std::optional<MediaFacts>(MediaFacts{64, 112, 30}); };
    CachedRetimeRenderer renderer;
    RetimeScheduler retime(mainThread, host, &renderer);
    Clip clip = footage(0, 0.1, "bars");
    clip.sourceURL = models::Url::fromFilePath(bars);
    clip.speed = 20;  // 0.5 MP × 20 × 30 = 300
    models::Document doc;
    doc.tracks = {row(TrackKind::video, {clip})};
    retime.check(doc);
    ASSERT_EQ(retime.retimeProgress.get().size(), 1u);
    ASSERT_TRUE(mainThread.runUntil([&] { return rebuilds == 1; }));
    EXPECT_TRUE(retime.retimeProgress.get().empty());
    // cacheURL gives this clip's proxy path at 30 fps; the real renderer must have written the
    // file there.
    const auto file = media::RetimeProxyCache::cacheURL(clip, 30);
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::exists(*file));
    retime.check(doc);
    EXPECT_TRUE(retime.retimeProgress.get().empty()) << "the proxy exists: no job";
}

}  // namespace
}  // namespace brim::playback::testing
