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
#include "editor/EditorViewModel.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "playback/CompositionPlayer.h"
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

}  // namespace
}  // namespace brim::views::preview
