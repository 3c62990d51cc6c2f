// The transform gizmo's controller on a headless editor: commits, the
// pending state, undo merging, keyframes, and the proxy frames from still
// frames over a fake composition factory and generated pictures.
#include "playback/PlaybackFixture.h"

#include <QColor>
#include <QImage>

#include "playback/ImagePreviews.h"
#include "playback/StillFrames.h"
#include "support/TempDir.h"
#include "views/preview/GizmoController.h"

namespace brim::views::preview {
namespace {

namespace fs = std::filesystem;
using models::Clip;
using models::TrackKind;
using playback::testing::FakeCompositions;
using playback::testing::MainThread;

fs::path pictureFile(const fs::path& dir, const std::string& name, QColor colour) {
    QImage image(100, 100, QImage::Format_RGBA8888);
    image.fill(colour);
    const fs::path path = dir / name;
    image.save(QString::fromStdString(path.string()));
    return path;
}

Clip imageClip(const fs::path& file, double start, double length) {
    Clip c;
    c.sourceURL = models::Url::fromFilePath(file);
    c.name = file.stem().string();
    c.isImage = true;
    c.hasAudio = false;
    c.timelineStart = start;
    c.duration = length;
    c.sourceDuration = length;
    return c;
}

models::Track controllerRow(std::vector<Clip> clips, TrackKind kind = TrackKind::video) {
    models::Track t;
    t.kind = kind;
    t.name = "Row";
    for (auto& c : clips) c.kind = kind;
    t.clips = std::move(clips);
    return t;
}

class GizmoControllerTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder; it is declared first because the clips below write
    // their pictures into it while the fixture is being built.
    brim::testing::TempDir dir{"brimloft-gizmo-"};
    MainThread mainThread;
    platform::InMemorySettings settings;
    playback::FakePlayer player;
    // Members are built in declaration order, so the editor comes after the main thread and
    // settings it takes, the still frames after the host, images and fake compositions, and the
    // gizmo after the editor, the still frames and the revision it is handed.
    editor::EditorViewModel editor{editor::EditorEnvironment{mainThread, settings}};
    // The host reports the same media facts for every URL, so the film clip still gets an answer
    // even though its path names no file written here.
    playback::PlaybackHost host = [] {
        playback::PlaybackHost h;
        h.mediaFacts = [](const models::Url&) { return std::optional(playback::MediaFacts{100, 100, 0}); };
        return h;
    }();
    playback::ImagePreviews images{mainThread};
    FakeCompositions compositions;
    playback::StillFrames stills{mainThread, host, images, &compositions};
    // This counter starts at 0 and the tests set it to a new value to stand for the next revision;
    // the first test shows that the gizmo's pending commit lasts until this value changes.
    editor::Published<int> revision{nullptr, 0};
    GizmoController gizmo{editor, &stills, &revision};
    // Offsets are fractions of this canvas: a move of 27 px across 270 px is an offsetX of 0.1,
    // and 30 px down 480 px is an offsetY of -0.0625.
    const QSizeF canvas{270, 480};

    // The red and blue pictures both cover 0 to 10 s, each on its own row, so at any playhead in
    // that span both are on screen, side by side after blue's shift.
    Clip red = imageClip(pictureFile(dir.path(), "red.png", Qt::red), 0, 10);
    Clip blue = imageClip(pictureFile(dir.path(), "blue.png", Qt::blue), 0, 10);
    // The film is built as an image clip and then turned into footage with sound; its path is
    // never opened, and it spans the whole canvas, which the later tests rely on.
    Clip film = [] {
        Clip c = imageClip("/media/film.mov", 0, 10);
        c.isImage = false;
        c.hasAudio = true;
        return c;
    }();

    // The player is installed before the first edit, and the document is set with noUndo, so the
    // starting state leaves no undo step and each test counts steps from the stack's size at that
    // point.
    void SetUp() override {
        editor.installPlayer(&player);
        editor.onHome.set(false);
        // This is set before the edit that stores the tracks, so the stored copy of blue carries
        // the offset too.
        blue.offsetX = 0.3;  // right of the red one
        editor.edit(editor::EditorViewModel::noUndo,
                    [&](editor::EditorDocument& d) { d.tracks = {controllerRow({red}), controllerRow({blue}), controllerRow({film})}; });
    }
    // This maps a clip's offsets to a canvas point, where x grows with offsetX and y shrinks as
    // offsetY grows. Red (0, 0) maps to (135, 240), and blue with offsetX 0.3 maps to (270 × 0.8,
    // 240) = (216, 240).
    QPointF centreOf(const Clip& clip) {
        return {canvas.width() * (0.5 + clip.offsetX), canvas.height() * (0.5 - clip.offsetY)};
    }
    // This reads the clip back from the editor's current tracks, because the fixture's own copies
    // (red, blue) never see commits. If no clip has the id, it records a failure and returns a
    // default clip so the test can go on.
    Clip stored(const models::Uuid& id) {
        for (const auto& row : std::as_const(editor.tracks.get()))
            for (const auto& c : std::as_const(row.clips))
                if (c.id == id) return c;
        ADD_FAILURE() << "no such clip";
        return {};
    }
    // This runs one whole drag: two moves, to half the delta and then the full delta, and a
    // release at the delta. Only the release commits, so each call adds at most one undo step.
    void move(QPointF delta) {
        gizmo.beginMove();
        gizmo.moveBy(delta / 2, canvas);
        gizmo.moveBy(delta, canvas);
        gizmo.endMove(delta, canvas);
    }
    // The generated pictures are one flat colour, so the centre pixel is enough to tell which
    // picture a frame shows.
    static QColor colourOf(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }
};

TEST_F(GizmoControllerTest, OneCommitPerReleasePendingUntilTheNextRevisionAndQuickCommitsMerge) {
    // A click at red's centre, (135, 240), lies inside red but left of blue, so it selects red and
    // engages the gizmo.
    gizmo.selectAt(centreOf(red), canvas);
    ASSERT_TRUE(gizmo.gizmoActive());
    ASSERT_EQ(editor.selectedClipID.get(), red.id);
    const std::size_t steps = editor.undoStack().size();

    // During the drag only the live move changes; the stored clip keeps offset 0 until the
    // release.
    gizmo.beginMove();
    gizmo.moveBy(QPointF(20, 30), canvas);
    EXPECT_TRUE(gizmo.gesturing());
    EXPECT_EQ(stored(red.id).offsetX, 0) << "nothing changes during the drag";
    // The release's delta (27, 30) differs from the last move (20, 30), and the commit uses the
    // release: offsetX 27/270 = 0.1 and offsetY -30/480, negative because canvas y points down.
    gizmo.endMove(QPointF(27, 30), canvas);
    EXPECT_EQ(editor.undoStack().size(), steps + 1);
    EXPECT_DOUBLE_EQ(stored(red.id).offsetX, 27 / canvas.width());
    EXPECT_DOUBLE_EQ(stored(red.id).offsetY, -30 / canvas.height());
    // Pending: the frozen transform plus the live move is what was committed.
    EXPECT_TRUE(gizmo.pendingCommit());
    EXPECT_FALSE(gizmo.gesturing());
    // While the commit is pending, the base transform still reads the pre-commit 0 and the live
    // offset still holds (27, 30); together they draw what was committed, so nothing jumps before
    // the new revision arrives.
    const Xform base = gizmo.baseXform(*gizmo.editableClip());
    EXPECT_EQ(base.ox, 0);
    EXPECT_EQ(gizmo.liveOffset(), QPointF(27, 30));
    mainThread.advance(0.05);
    EXPECT_TRUE(gizmo.pendingCommit()) << "time alone does not end it";
    // Only a change of the revision ends the pending state: the live values go neutral and the
    // base now reads the committed 0.1, so the picture stays where it was.
    revision.set(1);
    EXPECT_FALSE(gizmo.pendingCommit());
    EXPECT_TRUE(gizmo.liveValuesNeutral());
    EXPECT_DOUBLE_EQ(gizmo.baseXform(*gizmo.editableClip()).ox, 27 / canvas.width());

    // A second commit within 0.7 s joins the step; a later one does not.
    mainThread.advance(0.3);
    // This commit comes 0.3 s after the first one, inside the merge window, so it joins that step
    // and the stack stays at one more than the start.
    move(QPointF(-3, 0));
    EXPECT_EQ(editor.undoStack().size(), steps + 1);
    // A full second later the window has passed, so the next commit pushes a step of its own.
    mainThread.advance(1.0);
    move(QPointF(-3, 0));
    EXPECT_EQ(editor.undoStack().size(), steps + 2);

    // A turn across the line left of the centre commits the turn made.
    revision.set(2);
    // The previous line's revision change ended the last move's pending state, so the centre comes
    // from the committed transform; on(d) is the point 60 px from that centre at d degrees.
    const QPointF c = gizmo::clipCentre(gizmo.baseXform(*gizmo.editableClip()), canvas);
    const auto on = [&](double degrees) {
        const double r = degrees * M_PI / 180;
        return c + QPointF(60 * std::cos(r), 60 * std::sin(r));
    };
    // The turn goes from 165° to 195° in 5° steps, 30° in all, and passes 180°, where an angle
    // given in ±180° form wraps; the expected rotation of 30 shows that the total turn is what
    // gets committed.
    gizmo.beginTurn(on(165), c);
    for (double d = 170; d <= 195; d += 5) gizmo.turnTo(on(d));
    gizmo.endTurn();
    EXPECT_NEAR(stored(red.id).rotation, 30, 1e-9);
}

TEST_F(GizmoControllerTest, ACommitNearAKeyframeEditsItAndFurtherAwayInsertsOne) {
    // Red starts at 0, so the keyframes' clip times 0 and 2 are also timeline times.
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
        auto& clip = d.tracks[0].clips[0];
        models::TransformKeyframe k0, k1;
        k0.time = 0;
        k1.time = 2;
        clip.keyframes = {k0, k1};
    });
    gizmo.selectAt(centreOf(red), canvas);
    ASSERT_TRUE(gizmo.gizmoShown());
    const QPointF c = centreOf(red);
    // Each scale gesture drags a handle from 40 px right of the centre to 40 × ratio, so ratio is
    // the scale factor. It then bumps the revision so that the next gesture starts with no commit
    // pending.
    const auto scaleTo = [&](double ratio) {
        gizmo.beginScale(c + QPointF(40, 0), c);
        gizmo.scaleTo(c + QPointF(40 * ratio, 0));
        gizmo.endScale();
        revision.set(revision.get() + 1);
    };
    // At 2.05 s the playhead is 0.05 s after the keyframe at 2, close enough that the commit
    // rewrites that keyframe's scale.
    editor.clock.time.set(2.05);
    scaleTo(1.5);
    ASSERT_EQ(stored(red.id).keyframes.size(), 2u) << "0.05 s after a keyframe edits it";
    EXPECT_DOUBLE_EQ(stored(red.id).keyframes[1].scale, 1.5);
    // At 2.1 s the playhead is 0.1 s after it, far enough that a third keyframe is inserted; the
    // boundary therefore lies above 0.05 s and at or below 0.1 s.
    editor.clock.time.set(2.1);
    scaleTo(0.5);
    ASSERT_EQ(stored(red.id).keyframes.size(), 3u) << "0.1 s after it a keyframe is inserted";
}

TEST_F(GizmoControllerTest, AnotherKeysFrameIsNeverShown) {
    std::vector<QColor> shown;
    // Every change the gizmo reports is logged with the colour of its proxy frame, if it has one,
    // so the last block can check that no red frame slipped through.
    gizmo.onChanged = [&] {
        if (const QImage f = gizmo.gestureFrame(); !f.isNull()) shown.push_back(colourOf(f));
    };
    // With a 1 s fade-in and the playhead at 0.5 s, the clip is halfway through its fade, which is
    // where the proxy's opacity of 0.5 comes from.
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.tracks[0].clips[0].fadeIn = 1; });
    editor.clock.time.set(0.5);
    gizmo.selectAt(centreOf(red), canvas);
    // The frame is made off the caller's path; runUntil drives the main thread until it arrives,
    // and the ASSERT stops the test before it reads a null image.
    ASSERT_TRUE(mainThread.runUntil([&] { return !gizmo.gestureFrame().isNull(); }));
    EXPECT_EQ(colourOf(gizmo.gestureFrame()), QColor(Qt::red));
    EXPECT_DOUBLE_EQ(gizmo.proxyOpacity(), 0.5) << "the proxy keeps the clip's fade";

    // Another clip: the red frame is gone at once; while the blue one is on
    // its way a gesture moves the player's picture instead.
    gizmo.selectAt(centreOf(blue), canvas);
    ASSERT_EQ(editor.selectedClipID.get(), blue.id);
    // Selecting blue drops red's frame at once, before blue's frame is ready.
    EXPECT_TRUE(gizmo.gestureFrame().isNull());
    gizmo.beginMove();
    // While no proxy exists, a drag shows no proxy and skips no clip, so the player's own layer
    // keeps drawing blue where it is.
    gizmo.moveBy(QPointF(15, 0), canvas);
    EXPECT_FALSE(gizmo.showProxy());
    EXPECT_FALSE(gizmo.skippedClip()) << "the image layer keeps drawing the clip meanwhile";
    ASSERT_TRUE(mainThread.runUntil([&] { return !gizmo.gestureFrame().isNull(); }));
    EXPECT_EQ(colourOf(gizmo.gestureFrame()), QColor(Qt::blue));
    // Once blue's frame is in hand, the proxy takes over and the player's layer skips blue, so the
    // clip is not drawn twice.
    EXPECT_TRUE(gizmo.showProxy());
    EXPECT_EQ(gizmo.skippedClip(), blue.id);

    // Switching back and forth before any frame arrives: only the last
    // key's frame ever shows.
    shown.clear();
    // The drag is released and the revision set, so no commit is pending before the quick
    // switches. The second click adds 15 px because the committed move shifted blue that far
    // right.
    gizmo.endMove(QPointF(15, 0), canvas);
    revision.set(1);
    gizmo.selectAt(centreOf(red), canvas);
    gizmo.selectAt(centreOf(blue) + QPointF(15, 0), canvas);
    ASSERT_EQ(editor.selectedClipID.get(), blue.id);
    ASSERT_TRUE(mainThread.runUntil([&] { return !gizmo.gestureFrame().isNull(); }));
    // This flushes anything still posted, so a late red frame would reach onChanged and fail the
    // loop below.
    mainThread.runPending();
    for (const QColor& c : shown) EXPECT_EQ(c, QColor(Qt::blue));
}

// The proxy frames are of the timeline as it is now: at the same clip and
// time after what they show changed (here the clip's file written over,
// which the editor answers with a rebuild), they are taken again and the
// ones in hand are not shown meanwhile. A commit of the gizmo's own changes
// only the clip's transform, which neither frame shows: they stay.
TEST_F(GizmoControllerTest, ProxyFramesAreTakenAgainWhenTheTimelineChangesUnderTheSameKey) {
    gizmo.selectAt(centreOf(red), canvas);
    ASSERT_TRUE(mainThread.runUntil([&] { return !gizmo.gestureFrame().isNull(); }));
    EXPECT_EQ(colourOf(gizmo.gestureFrame()), QColor(Qt::red));

    // The gizmo's own commit only changes red's transform, which the frames do not show, so
    // refresh keeps the frames and the proxy stays on.
    move(QPointF(10, 0));
    gizmo.refresh();
    EXPECT_FALSE(gizmo.gestureFrame().isNull()) << "a commit of its own keeps the frames";
    EXPECT_TRUE(gizmo.showProxy());
    revision.set(1);
    EXPECT_FALSE(gizmo.pendingCommit());

    // The same file name is rewritten in green, so the key, which is the same clip at the same
    // time, does not change, while the content does; the editor's rebuild is what makes refresh
    // drop the frames at once.
    pictureFile(dir.path(), "red.png", Qt::green);
    editor.scheduleRebuild();
    gizmo.refresh();
    EXPECT_TRUE(gizmo.gestureFrame().isNull()) << "the picture before is not shown";
    ASSERT_TRUE(mainThread.runUntil([&] { return !gizmo.gestureFrame().isNull(); }));
    EXPECT_EQ(colourOf(gizmo.gestureFrame()), QColor(Qt::green));
}

TEST_F(GizmoControllerTest, AKeyChangeDuringThePauseBuildsNoBackdropAndAudioGetsNoJob) {
    gizmo.selectAt(centreOf(red), canvas);
    ASSERT_TRUE(mainThread.runUntil([&] { return !gizmo.gestureFrame().isNull(); }));
    // After 0.1 s the frame is ready but the backdrop is still waiting, so nothing has been built
    // yet.
    mainThread.advance(0.1);
    EXPECT_EQ(stills.builds(), 0) << "the backdrop waits 150 ms";
    // Moving the playhead changes the key, so refresh starts a new job under the new key and stops
    // the one for 0 s.
    editor.clock.time.set(1.0);
    gizmo.refresh();
    EXPECT_NE(gizmo.proxyKey().find("@15"), std::string::npos);
    mainThread.advance(0.1);  // past the first job's pause
    EXPECT_EQ(stills.builds(), 0) << "the stopped job never asks for its backdrop";
    ASSERT_TRUE(mainThread.runUntil([&] { return !gizmo.gestureFrame().isNull(); }));
    // 0.16 s is past the new job's 150 ms pause, so exactly one backdrop is built, the one for the
    // current key.
    mainThread.advance(0.16);
    EXPECT_EQ(stills.builds(), 1) << "the current key's backdrop";
    // The fake composition count is atomic because it is bumped off the main thread; once it
    // reaches 1, runPending drains the posted results before the next part.
    ASSERT_TRUE(mainThread.runUntil([&] { return compositions.builds.load() == 1; }));
    mainThread.runPending();

    // An audio clip selected: no gizmo, no key, no job.
    Clip tone = film;
    // The tone is a copy of the film, so it needs a fresh id to be told apart from it.
    tone.id = models::Uuid::random();
    editor.edit(editor::EditorViewModel::noUndo,
                [&](editor::EditorDocument& d) { d.tracks.push_back(controllerRow({tone}, TrackKind::audio)); });
    // Selecting an audio clip through the editor leaves the gizmo engaged but hidden, with no key
    // and no frame, so no job exists to build a backdrop.
    editor.select(tone.id, false);
    gizmo.refresh();
    EXPECT_TRUE(gizmo.gizmoActive()) << "selecting elsewhere keeps the gizmo engaged";
    EXPECT_FALSE(gizmo.gizmoShown());
    EXPECT_TRUE(gizmo.proxyKey().empty());
    EXPECT_TRUE(gizmo.gestureFrame().isNull());
    // A whole second later the build count is still 1, which shows that no job started for the
    // audio clip.
    mainThread.advance(1);
    EXPECT_EQ(stills.builds(), 1);
    // A miss disengages and deselects.
    gizmo.selectAt(QPointF(2, 2), canvas);
    // At (2, 2) only the film is under the point, since it spans the canvas, so even a click in
    // the corner is still a hit.
    EXPECT_TRUE(editor.selectedClipID.get()) << "the footage fills the canvas";
    // Track 2 is the film's row (red, blue, film, then tone), so after this the corner lies under
    // no clip, and the next click is a true miss.
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.tracks.erase(d.tracks.begin() + 2); });
    gizmo.selectAt(QPointF(2, 2), canvas);
    EXPECT_FALSE(gizmo.gizmoActive());
    EXPECT_FALSE(editor.selectedClipID.get());
}

TEST_F(GizmoControllerTest, AClickOnTheSelectedFootagesBoxReachesTheImageOverIt) {
    // Red and blue do not reach the corner, so (5, 5) selects the film.
    gizmo.selectAt(QPointF(5, 5), canvas);
    ASSERT_EQ(editor.selectedClipID.get(), film.id);
    // A click inside the selected film's box that lands on the film itself leaves the selection as
    // it is.
    gizmo.clickInMoveBox(QPointF(6, 6), canvas);
    EXPECT_EQ(editor.selectedClipID.get(), film.id) << "the same clip: nothing changes";
    const std::size_t steps = editor.undoStack().size();
    // At red's centre, red lies over the film, so a click inside the film's box selects red
    // instead, and a change of selection adds no undo step.
    gizmo.clickInMoveBox(centreOf(red), canvas);
    EXPECT_EQ(editor.selectedClipID.get(), red.id);
    EXPECT_TRUE(gizmo.gizmoActive());
    EXPECT_EQ(editor.undoStack().size(), steps) << "selection records no step";
}

}  // namespace
}  // namespace brim::views::preview
