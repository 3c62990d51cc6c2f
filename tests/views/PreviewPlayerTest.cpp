// The player surface on the real player and generated, frame-stamped media:
// a rebuilt item keeps the last picture until its first frame, a seek paints
// the stamped frame, and a second of play moves the playhead by a second.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "composition/CompositionBuilder.h"
#include "editor/EditorFixture.h"
#include "editor/EditorViewModel.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "playback/CompositionPlayer.h"
#include "playback/PlaybackEngine.h"
#include "support/Sync.h"
#include "support/TempDir.h"
#include "views/preview/PlayerSurface.h"

namespace brim::views::preview {
namespace {

class StampedMovie {
public:
    static StampedMovie& get() {
        static StampedMovie movie;
        return movie;
    }
    std::filesystem::path path;

private:
    StampedMovie() {
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
        media::testing::MovieSpec spec;
        spec.frames = 90;
        spec.gopSize = 15;
        path = media::testing::writeMovie(dir_ / "stamped.mp4", spec);
    }
    brim::testing::TempDir dir_{"brimloft-surface-"};
};

playback::PlayerItem stampedItem() {
    composition::BuildRequest request;
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath(StampedMovie::get().path);
    clip.name = "stamped";
    clip.duration = 3;
    clip.sourceDuration = 3;
    models::Track row;
    row.kind = models::TrackKind::video;
    row.name = "Video";
    row.clips = {clip};
    request.tracks = {row};
    request.canvasSize = {128, 224};
    return std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
}

using brim::testing::waitFor;

class SurfaceOnPlayer : public ::testing::Test {
protected:
    brim::testing::WatchedScheduler mainThread;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{mainThread, settings}};
    playback::CompositionPlayer player{mainThread, playback::CompositionPlayer::Options{.audioDevice = false}};
    PlayerSurface surface{player, &editor.clock, mainThread};
    int redraws = 0;

    void SetUp() override {
        surface.onRedraw = [this] { ++redraws; };
        surface.setActive(true);
    }
    // What the surface paints over a canvas-sized target.
    QImage painted() {
        QImage image(128, 224, QImage::Format_RGBA8888);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        surface.paint(painter, QRectF(0, 0, 128, 224));
        return image;
    }
    void seekAndWait(double t) {
        bool done = false;
        player.seek(t, 0, 0, [&] { done = true; });
        ASSERT_TRUE(mainThread.runUntil([&] { return done; }));
    }
};

TEST_F(SurfaceOnPlayer, ARebuiltItemKeepsTheLastPictureUntilItsFirstFrameAndASeekPaintsTheStampedFrame) {
    player.replaceCurrentItem(stampedItem());
    const QImage before = painted();
    EXPECT_EQ(before.pixelColor(64, 112), QColor(Qt::black)) << "no frame yet: black";
    EXPECT_FALSE(surface.showsLatestFrame());
    seekAndWait(1.0);
    EXPECT_GT(redraws, 0);
    EXPECT_EQ(media::testing::readFrameNumber(painted()), 30);
    EXPECT_TRUE(surface.showsLatestFrame());
    seekAndWait(2.5);
    EXPECT_EQ(media::testing::readFrameNumber(painted()), 75);

    // A rebuild: the last picture stays, never black, until the new item's
    // frame at the playhead is ready.
    player.replaceCurrentItem(stampedItem());
    EXPECT_EQ(media::testing::readFrameNumber(painted()), 75);
    EXPECT_FALSE(surface.showsLatestFrame()) << "held over from the item before";
    seekAndWait(2.0);
    EXPECT_EQ(media::testing::readFrameNumber(painted()), 60);
    EXPECT_TRUE(surface.showsLatestFrame());

    player.replaceCurrentItem(nullptr);
    EXPECT_EQ(painted().pixelColor(64, 112), QColor(Qt::black)) << "no item: nothing to show";
}

// Opening a project clears the picture at once (the canvas's empty look)
// until the opened project's first frame is ready; a rebuild within the
// project keeps its picture meanwhile.
TEST_F(SurfaceOnPlayer, AnOpenedProjectShowsNoPictureOfTheProjectBeforeUntilItsFirstFrame) {
    playback::PlaybackHost host;
    host.playheadTime = [this] { return editor.clock.time.get(); };
    host.isPlaying = [this] { return editor.isPlaying.get(); };
    host.seek = [this](double t) { editor.seek(t); };
    host.projectID = [this] { return editor.currentProjectID; };
    playback::PlaybackEngine engine(mainThread, player, host);
    editor::testing::FakeDocuments documents;
    editor.installPlayer(&player);
    editor.installPlaybackService(&engine);
    editor.installDocumentService(&documents);
    struct Uninstall {
        editor::EditorViewModel& editor;
        ~Uninstall() {
            editor.installDocumentService(nullptr);
            editor.installPlaybackService(nullptr);
            editor.installPlayer(nullptr);
        }
    } uninstall{editor};
    // A project of the stamped movie from `from` seconds on.
    const auto open = [&](const char* name, double from) {
        editor::OpenedProject opened;
        opened.project.name = name;
        models::Clip clip;
        clip.sourceURL = models::Url::fromFilePath(StampedMovie::get().path);
        clip.name = name;
        clip.duration = 1;
        clip.sourceStart = from;
        clip.sourceDuration = 3;
        models::Track row;
        row.kind = models::TrackKind::video;
        row.name = "Video";
        row.clips = {clip};
        opened.project.tracks = {row};
        opened.urlMap = {{StampedMovie::get().path.string(), clip.sourceURL}};
        documents.nextOpen = opened;
        editor.openProject(models::Url::fromFilePath(std::string("/projects/") + name + ".brimloft"));
    };
    const auto shows = [&](int frame) {
        mainThread.advance(0.2);  // the rebuild's wait
        return mainThread.runUntil([&] {
            return player.latestFrame() && surface.showsLatestFrame() &&
                   media::testing::readFrameNumber(painted()) == frame;
        });
    };

    open("First", 0);
    ASSERT_TRUE(shows(0));
    editor.seek(0.5);
    ASSERT_TRUE(shows(15));

    open("Second", 2);
    EXPECT_EQ(painted().pixelColor(64, 112), QColor(Qt::black)) << "nothing of the project before";
    EXPECT_FALSE(player.latestFrame());
    ASSERT_TRUE(shows(60)) << "the opened project's first frame";

    // An edit's rebuild within the project keeps its picture until its own.
    const int revision = engine.previewRevision.get();
    editor.edit(editor::EditorViewModel::noUndo,
                [](editor::EditorDocument& d) { d.tracks[0].clips[0].sourceStart = 2.5; });
    mainThread.advance(0.2);
    ASSERT_TRUE(mainThread.runUntil([&] { return engine.previewRevision.get() > revision; }));
    const int held = media::testing::readFrameNumber(painted());
    EXPECT_TRUE(held == 60 || held == 75) << "never blank: " << held;
    ASSERT_TRUE(shows(75));
}

TEST_F(SurfaceOnPlayer, ASecondOfPlayMovesThePlayheadByASecond) {
    player.replaceCurrentItem(stampedItem());
    seekAndWait(0.5);
    editor.clock.time.set(0.5);
    player.play();
    const double start = mainThread.now();
    while (mainThread.now() - start < 1.0 - 1e-9) {
        ASSERT_TRUE(waitFor([&] { return player.statistics().framesQueued > 0 || player.currentTime() > 1.4; }));
        mainThread.advance(playback::CompositionPlayer::kTickInterval);
    }
    EXPECT_NEAR(editor.clock.time.get(), 1.5, 0.04);
    player.pause();
    const double stopped = editor.clock.time.get();
    mainThread.advance(0.5);
    EXPECT_EQ(editor.clock.time.get(), stopped);
    const int shown = media::testing::readFrameNumber(painted());
    EXPECT_NEAR(shown, 45, 2) << "the painted frame is the one at the playhead";
}

// A ripple delete undone shows the restored clip at the playhead, also
// when the delete's build, slow on a busy machine, ends only after the
// undo's has landed: pieces of one stamped movie, A at 0-1 s and 1-2 s
// (source 0-2 s), B at 2-3 s (source 2-3 s); at 1.5 s the delete shows B's
// frame 75, the undo A's frame 45.
TEST_F(SurfaceOnPlayer, AnUndoneDeleteShowsTheRestoredClipWhateverBuildEndsLast) {
    struct HeldBuilds final : playback::CompositionFactory {
        std::atomic<int> builds{0};
        std::function<void(int)> gate;
        composition::BuiltComposition build(const composition::BuildRequest& request) override {
            const int n = ++builds;
            if (gate) gate(n);
            return composition::CompositionBuilder::build(request);
        }
    } factory;
    playback::PlaybackHost host;
    host.playheadTime = [this] { return editor.clock.time.get(); };
    host.isPlaying = [this] { return editor.isPlaying.get(); };
    host.seek = [this](double t) { editor.seek(t); };
    host.projectID = [this] { return editor.currentProjectID; };
    host.documentGeneration = [this] { return editor.documentGeneration(); };
    playback::PlaybackEngine engine(mainThread, player, host, &factory);
    editor.installPlayer(&player);
    editor.installPlaybackService(&engine);
    struct Uninstall {
        editor::EditorViewModel& editor;
        ~Uninstall() {
            editor.installPlaybackService(nullptr);
            editor.installPlayer(nullptr);
        }
    } uninstall{editor};
    const auto piece = [](double start, double length, double from) {
        models::Clip clip;
        clip.sourceURL = models::Url::fromFilePath(StampedMovie::get().path);
        clip.timelineStart = start;
        clip.duration = length;
        clip.sourceStart = from;
        clip.sourceDuration = 3;
        return clip;
    };
    const models::Clip a1 = piece(0, 1, 0), a2 = piece(1, 1, 1), b = piece(2, 1, 2);
    const auto shows = [&](int frame) {
        return mainThread.runUntil([&] {
            return surface.showsLatestFrame() && media::testing::readFrameNumber(painted()) == frame;
        });
    };
    editor.onHome.set(false);
    editor.rippleEnabled.set(true);
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
        models::Track row;
        row.kind = models::TrackKind::video;
        row.clips = {a1, a2, b};
        d.tracks = {row};
    });
    mainThread.advance(0.2);
    ASSERT_TRUE(mainThread.runUntil([&] { return engine.previewRevision.get() == 1; }));
    editor.seek(1.5);
    ASSERT_TRUE(shows(45));

    brim::testing::Signal started, release;
    factory.gate = [&, held = factory.builds + 1](int n) {
        if (n != held) return;
        started.set();
        EXPECT_TRUE(release.wait());
    };
    editor.select(a2.id, false);
    ASSERT_TRUE(editor.deleteSelection());
    mainThread.advance(0.121);
    ASSERT_TRUE(started.wait()) << "the delete's build runs";
    editor.undo();
    ASSERT_EQ(editor.duration.get(), 3);
    mainThread.advance(0.121);
    ASSERT_TRUE(mainThread.runUntil([&] { return engine.previewRevision.get() == 2; }));
    EXPECT_TRUE(shows(45));
    // The delete's build ends last; its completion changes nothing.
    const std::size_t posts = mainThread.posts();
    release.set();
    ASSERT_TRUE(mainThread.waitForPosts(posts + 1));
    mainThread.runPending();
    EXPECT_EQ(engine.previewRevision.get(), 2);
    EXPECT_EQ(player.currentItem()->duration, 3);
    EXPECT_EQ(media::testing::readFrameNumber(painted()), 45);
    EXPECT_EQ(editor.clock.time.get(), 1.5);
}

// Playing behind its clock (a busy machine; here the clock jumps on at
// once), the picture trails the playhead. Once playback stops, by a pause
// between two display ticks or at the end of the item, the playhead is
// where the player stopped and the picture is the frame there.
TEST_F(SurfaceOnPlayer, StoppedBehindItsClockThePictureIsTheFrameAtThePlayhead) {
    editor.installPlayer(&player);
    struct Uninstall {
        editor::EditorViewModel& editor;
        ~Uninstall() { editor.installPlayer(nullptr); }
    } uninstall{editor};
    editor.edit(editor::EditorViewModel::noUndo, [](editor::EditorDocument& d) {
        models::Clip clip;
        clip.sourceURL = models::Url::fromFilePath(StampedMovie::get().path);
        clip.duration = 3;
        clip.sourceDuration = 3;
        models::Track row;
        row.kind = models::TrackKind::video;
        row.clips = {clip};
        d.tracks = {row};
    });
    ASSERT_EQ(editor.duration.get(), 3);
    struct Case {
        const char* what;
        double played;  // seconds of the clock, in one jump
        bool pause;
    };
    // Ticks fall at 0.01 + n/60 s: the pause 0.01 s after the 119th lies
    // past a frame's start that no tick reached.
    for (const Case& c : {Case{"a pause between two ticks", 119.0 / 60, true}, Case{"the end of the item", 4.0, false}}) {
        SCOPED_TRACE(c.what);
        player.replaceCurrentItem(stampedItem());
        seekAndWait(0.01);
        editor.clock.time.set(0.01);
        player.play();
        mainThread.advance(c.played);
        if (c.pause) {
            mainThread.advance(0.01);
            editor.pause();
        }
        EXPECT_EQ(player.rate(), 0);
        // The frame on screen at the playhead; at the end, the last one.
        const auto atPlayhead = [&] {
            return std::min(89, static_cast<int>(std::floor(editor.clock.time.get() * 30 + 1e-6)));
        };
        ASSERT_TRUE(mainThread.runUntil([&] {
            return surface.showsLatestFrame() && media::testing::readFrameNumber(painted()) == atPlayhead();
        })) << "the playhead at " << editor.clock.time.get() << ", the picture of frame "
            << media::testing::readFrameNumber(painted());
        EXPECT_EQ(atPlayhead(), c.pause ? 60 : 89);
        if (c.pause) {
            EXPECT_EQ(player.currentTime(), editor.clock.time.get());
        }
    }
}

}  // namespace
}  // namespace brim::views::preview
