// The canvas's picture layers: the gizmo's arithmetic, the image clips'
// placement (against the graded stills' own placement), the platform
// guides, and the layers on a real canvas offscreen.
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "playback/FakePlayer.h"
#include "playback/ImagePreviews.h"
#include "playback/StillFrames.h"
#include "support/Sync.h"
#include "views/Theme.h"
#include "views/preview/GizmoMath.h"
#include "views/preview/ImageClipsLayer.h"
#include "views/preview/PreviewPane.h"
#include "views/preview/SafeAreaGuides.h"
#include "views/preview/TransformGizmoLayer.h"
#include "PreviewFrames.h"

namespace brim::views::preview {
namespace {

using models::AspectRatio;
using models::Clip;
using models::PlatformOverlay;
using models::TrackKind;

// Three passes, so that events posted while an earlier pass was handled (a resize that queues a
// layout, a layout that queues a paint) are handled too before a test looks at the widgets.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Image clips get no audio and footage does; the source is as long as the clip, so nothing is
// trimmed. The clip's kind is left for rowOf to set.
Clip clipAt(double start, double length, bool image, const std::string& file) {
    Clip c;
    c.sourceURL = models::Url::fromFilePath("/media/" + file);
    c.name = file;
    c.isImage = image;
    c.hasAudio = !image;
    c.timelineStart = start;
    c.duration = length;
    c.sourceDuration = length;
    return c;
}

// Every clip takes the row's kind, so a clip in an audio row is an audio clip too. `visible` false
// makes a hidden row.
models::Track rowOf(std::vector<Clip> clips, TrackKind kind = TrackKind::video, bool visible = true) {
    models::Track t;
    t.kind = kind;
    t.name = "Row";
    t.isVisible = visible;
    for (auto& c : clips) c.kind = kind;
    t.clips = std::move(clips);
    return t;
}

// ---- Gizmo arithmetic

TEST(GizmoMath, HitTestRespectsTheTurnedBoxAndTheHitOrder) {
    // A clip turned 90° with a base of 200 × 100 at scale 1: the turned box
    // is 100 wide and 200 high.
    const QPointF c(300, 300);
    // Turned 90°, the box's half-width is 50 and its half-height 100: 80 to the right lies outside
    // it, while 80 above lies inside.
    EXPECT_FALSE(gizmo::boxContains(c + QPointF(80, 0), c, QSizeF(200, 100), 1, 90));
    EXPECT_TRUE(gizmo::boxContains(c + QPointF(0, -80), c, QSizeF(200, 100), 1, 90));
    // Even the centre itself misses when the base size is zero.
    EXPECT_FALSE(gizmo::boxContains(c, c, QSizeF(0, 0), 1, 0)) << "a zero-size image is never hit";

    // An image over footage wins whichever row lies above.
    Clip film = clipAt(0, 5, false, "film.mov");
    // The image's base is 100 × 100 at the canvas's centre (200, 350), so it covers 150…250 across
    // and 300…400 down; the footage's base is the whole 400 × 700 canvas.
    Clip still = clipAt(0, 5, true, "still.png");
    const QSizeF canvas(400, 700);
    const auto base = [&](const Clip& clip) { return clip.isImage ? QSizeF(100, 100) : canvas; };
    for (bool footageFirst : {true, false}) {
        models::Document doc;
        // Both orders of the two rows are tried, so the image has to win by being an image and not
        // by the row it lies in.
        doc.tracks = footageFirst ? models::Rows{rowOf({film}), rowOf({still})} : models::Rows{rowOf({still}), rowOf({film})};
        // Both clips are visible at t = 1. The point is the canvas's centre, which lies inside the
        // image and inside the footage.
        const auto hit = gizmo::hitClip(playback::StillFrames::visibleClips(doc, 1), QPointF(200, 350), canvas, 1, base);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->id, still.id) << "footage row first: " << footageFirst;
    }
    // Outside the image, the footage under it.
    models::Document doc;
    doc.tracks = {rowOf({still}), rowOf({film})};
    // (20, 20) lies outside the image's 150…250 by 300…400, so only the footage holds it.
    EXPECT_EQ(gizmo::hitClip(playback::StillFrames::visibleClips(doc, 1), QPointF(20, 20), canvas, 1, base)->id, film.id);
    // A zero-size image is passed over.
    const auto noImageSize = [&](const Clip& clip) { return clip.isImage ? QSizeF() : canvas; };
    // With an empty base size the image cannot be hit, so the footage under it is what the click
    // reaches.
    EXPECT_EQ(gizmo::hitClip(playback::StillFrames::visibleClips(doc, 1), QPointF(200, 350), canvas, 1, noImageSize)->id,
              film.id);
}

TEST(GizmoMath, AClipIsEditableFromJustBeforeItsStartToJustPastItsEnd) {
    Clip c = clipAt(2, 3, false, "a.mov");
    struct Case {
        double t;
        bool editable;
    };
    // The clip runs from 2 to 5. Editing is allowed from 1 ms before the start but not from 2 ms
    // before. It is allowed at the end itself and up to 0.9 ms past it, but not 2 ms past it.
    for (const Case& k : {Case{2 - 0.001, true}, {2 - 0.002, false}, {5, true}, {5 + 0.0009, true}, {5 + 0.002, false}})
        EXPECT_EQ(gizmo::isEditable(c, k.t), k.editable) << k.t;
    // Even at 3, inside the clip's time, an audio clip is refused.
    c.kind = TrackKind::audio;
    EXPECT_FALSE(gizmo::isEditable(c, 3)) << "an audio clip gets no gizmo";
}

TEST(GizmoMath, HandlesAndTheMoveBoxFollowTheTurn) {
    const QPointF c(100, 100);
    // The handles are numbered from the top-left corner: for a 40 × 20 box at (100, 100), corner 0
    // is (80, 90) and corner 2 is (120, 110).
    const auto upright = gizmo::handleCentres(c, QSizeF(40, 20), 0);
    EXPECT_EQ(upright[0], QPointF(80, 90));
    EXPECT_EQ(upright[2], QPointF(120, 110));
    // Turned 90° clockwise on a y-down canvas, corner 0's offset (−20, −10) becomes (10, −20), so
    // the corner lands at (110, 80).
    const auto turned = gizmo::handleCentres(c, QSizeF(40, 20), 90);
    EXPECT_NEAR(turned[0].x(), 110, 1e-9) << "top-left turned a quarter clockwise lies top-right";
    EXPECT_NEAR(turned[0].y(), 80, 1e-9);
    const QPointF r = gizmo::rotationHandleCentre(c, QSizeF(40, 20), 0);
    // Half the box's height (10) plus a gap of 26 above its top edge.
    EXPECT_EQ(r, QPointF(100, 100 - 26 - 10));
    const QPointF r90 = gizmo::rotationHandleCentre(c, QSizeF(40, 20), 90);
    // The same 36 points that lie above the centre when upright lie to its right after a quarter
    // turn.
    EXPECT_NEAR(r90.x(), 136, 1e-9);
    EXPECT_NEAR(r90.y(), 100, 1e-9);
    // An empty box still gets a 24 × 24 area to grab.
    EXPECT_EQ(gizmo::moveBox(c, QSizeF(0, 0), 0).size(), QSizeF(24, 24)) << "an empty box still moves";
    const QRectF diagonal = gizmo::moveBox(c, QSizeF(40, 20), 90);
    EXPECT_NEAR(diagonal.width(), 24, 1e-9);
    // Turned 90°, the 40 × 20 box is 20 wide and 40 high. Its width is raised to the 24 that an
    // empty box gets.
    EXPECT_NEAR(diagonal.height(), 40, 1e-9);
}

TEST(GizmoMath, TheRotationHandleStaysWhereThePointerCanReachIt) {
    // A 400 × 700 canvas in an area 12 points larger on each side.
    const QRectF area(-12, -12, 424, 724);
    struct Case {
        const char* what;
        QPointF centre;
        QSizeF box;
        double rotation;
        QRectF visible;
        QPointF expected;
    };
    // In the first case the box's top is at 350 − 175 = 175 and the handle sits 26 above it. In
    // the other cases the usual place falls outside `visible`, and the handle is brought in until
    // it lies 8 points inside the nearest edge (−12 + 8, 412 − 8, 200 + 8, 250 + 8 and 400 + 8).
    const std::vector<Case> cases = {
        {"room above: its usual place", {200, 350}, {200, 350}, 0, area, {200, 350 - 175 - 26}},
        {"footage filling the canvas: brought down onto the box", {200, 350}, {400, 700}, 0, area, {200, -12 + 8}},
        {"turned a quarter with no room to the right", {200, 350}, {400, 700}, 90, area, {412 - 8, 350}},
        {"zoomed in: within the part on screen", {200, 350}, {400, 700}, 0, QRectF(100, 200, 200, 300), {200, 208}},
        {"the line out of view: the usual place brought into view", {200, 350}, {400, 700}, 0,
         QRectF(250, 400, 100, 100), {258, 408}},
    };
    for (const Case& c : cases) {
        const QPointF got = gizmo::reachableRotationHandle(c.centre, c.box, c.rotation, c.visible);
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9) << c.what;
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9) << c.what;
        // Each case must also hold the whole disc of the handle inside `visible`, not just its
        // centre.
        const double radius = gizmo::handleDiameter / 2;
        EXPECT_TRUE(c.visible.contains(QRectF(got - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius))))
            << c.what << ": the whole handle is on screen";
    }
    // A small box at the top edge: never nearer the centre than a handle's width.
    const QPointF small = gizmo::reachableRotationHandle({200, 10}, {20, 10}, 0, area);
    EXPECT_GE(std::hypot(small.x() - 200, small.y() - 10), gizmo::handleDiameter - 1e-9);
}

TEST(GizmoMath, MovesSnapToTheCentreLinesAndCommitExactly) {
    const QSizeF canvas(400, 700);
    // Only ox is set, so oy keeps its default.
    Xform x;
    x.ox = 0.01;  // 4 points right of centre
    // The canvas is 400 wide, so ox 0.01 is 4 points. A drag of −5 would end 1 point left of the
    // centre line; the snap turns it into −4, which lands exactly on the line. The y part, 30, is
    // left as dragged.
    const auto m = gizmo::snapMove(QPointF(-5, 30), x.ox, x.oy, canvas);
    EXPECT_TRUE(m.snapX);
    EXPECT_FALSE(m.snapY);
    EXPECT_EQ(m.delta, QPointF(-4, 30));
    const auto [ox, oy] = gizmo::movedOffsets(x, m.delta, canvas);
    // 0.01 + (−4 / 400) must come out as 0.0 exactly, not merely near it.
    EXPECT_EQ(ox, 0.0) << "exactly on the centre line";
    // Moving down by 30 points on a 700-point canvas lowers oy by 30 / 700, so oy grows upwards.
    EXPECT_DOUBLE_EQ(oy, -30.0 / 700);
    // A little further out no snap holds.
    EXPECT_FALSE(gizmo::snapMove(QPointF(-13, 0), x.ox, x.oy, canvas).snapX);
    // Vertical: oy 0.1 (70 points above centre) dragged down 65 snaps.
    const auto v = gizmo::snapMove(QPointF(0, 65), 0.3, 0.1, canvas);
    EXPECT_TRUE(v.snapY);
    EXPECT_DOUBLE_EQ(v.delta.y(), 70);
}

TEST(GizmoMath, ScaleHasAFloorAndSnapsToOne) {
    const QPointF c(0, 0);
    // From 100 points to 5 points from the centre: the floor.
    const double floor = gizmo::liveScaleRatio(QPointF(100, 0), QPointF(5, 0), c, 1);
    EXPECT_DOUBLE_EQ(floor, 0.1);
    EXPECT_DOUBLE_EQ(gizmo::committedScale(1, floor), 0.1);
    // Base 0.5 × 2.06 shows and commits exactly 1.
    const double live = gizmo::liveScaleRatio(QPointF(100, 0), QPointF(0, 206), c, 0.5);
    EXPECT_DOUBLE_EQ(live, 2);
    EXPECT_EQ(gizmo::committedScale(0.5, live), 1.0);
    // Without a snap, committedScale is just base × ratio.
    EXPECT_DOUBLE_EQ(gizmo::committedScale(0.5, 3), 1.5);
    // A start on the centre counts as one point away.
    EXPECT_DOUBLE_EQ(gizmo::liveScaleRatio(c, QPointF(3, 4), c, 2), 5);
}

TEST(GizmoMath, TheTurnIsWhatThePointerMadeAcrossTheLeftHorizontal) {
    const QPointF c(0, 0);
    // A point 100 from the origin at `degrees`. Because y points down, growing degrees turn
    // clockwise on screen.
    const auto at = [&](double degrees) {
        const double r = degrees * M_PI / 180;
        return QPointF(100 * std::cos(r), 100 * std::sin(r));
    };
    // From 165° across 180° to 195° (−165°): +30, not −330.
    gizmo::AccumulatedTurn turn;
    turn.begin(gizmo::pointerAngle(c, at(165)));
    // The raw angles jump from near +180 to near −180 at 180°. The 5° steps between them must
    // still add up to +30.
    for (double d = 170; d <= 195; d += 5) turn.moveTo(gizmo::pointerAngle(c, at(d)));
    EXPECT_NEAR(turn.total(), 30, 1e-9);
    // Three whole turns in steps of 20°.
    turn.begin(gizmo::pointerAngle(c, at(0)));
    // Fifty-four steps of 20° take the pointer round three times, 1080° in all. The looser
    // tolerance allows for error summed over the steps.
    for (double d = 20; d <= 1080; d += 20) turn.moveTo(gizmo::pointerAngle(c, at(d)));
    EXPECT_NEAR(turn.total(), 1080, 1e-6);
    // Backwards.
    turn.begin(gizmo::pointerAngle(c, at(10)));
    // A single step of −110° is under half a turn, so it is taken as it stands and not wrapped the
    // other way.
    turn.moveTo(gizmo::pointerAngle(c, at(-100)));
    EXPECT_NEAR(turn.total(), -110, 1e-9);
}

TEST(GizmoMath, ProxyKeysStepFifteenTimesASecond) {
    const auto id = models::Uuid::random();
    // 2.45 s × 15 = 36.75, which rounds to step 37. The key is the clip's id, then "@", then the
    // step.
    EXPECT_EQ(gizmo::proxyKey(id, 2.45), id.string() + "@37");
    EXPECT_EQ(gizmo::proxyKey(id, 0), id.string() + "@0");
    EXPECT_EQ(gizmo::proxyKey(id, 0.1), id.string() + "@2") << "1.5 rounds away from zero";
    // 0.05 × 15 = 0.75 and 0.06 × 15 = 0.9 both round to step 1.
    EXPECT_EQ(gizmo::proxyKey(id, 0.05), gizmo::proxyKey(id, 0.06)) << "one step holds one key";
}

// ---- Image clips

class ImageClipsTest : public ::testing::Test {
protected:
    brim::testing::WatchedScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    // Stands in for media probing: the host reports a file's facts only if the test put them here
    // with picture(); any other file gets nullopt.
    std::map<models::Url, playback::MediaFacts> library;
    // Built in place by a lambda that is called at once. It has to be declared before `stills`,
    // which is built from it, because members are initialised in the order they are declared.
    playback::PlaybackHost host = [this] {
        playback::PlaybackHost h;
        h.mediaFacts = [this](const models::Url& url) -> std::optional<playback::MediaFacts> {
            auto it = library.find(url);
            if (it == library.end()) return std::nullopt;
            return it->second;
        };
        return h;
    }();
    // Counts every call of the decoder below. Whatever the path, the decoder returns the same 40 ×
    // 30 green picture.
    std::atomic<int> decoded{0};
    playback::ImagePreviews images{scheduler, [this](const std::filesystem::path&, int) -> std::optional<QImage> {
                                       ++decoded;
                                       QImage image(40, 30, QImage::Format_RGBA8888);
                                       image.fill(Qt::green);
                                       return image;
                                   }};
    playback::StillFrames stills{scheduler, host, images};

    void SetUp() override { editor.onHome.set(false); }
    // A noUndo edit, so the change leaves no undo step. The tracks and the aspect are set
    // together, and the aspect is vertical unless a test asks for another.
    void rows(models::Rows rows, AspectRatio aspect = AspectRatio::vertical) {
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
            d.tracks = std::move(rows);
            d.aspect = aspect;
        });
    }
    // A picture of `w` × `h` pixels for the clip's file, known to the library.
    void picture(const Clip& clip, int w, int h, QColor colour) {
        QImage image(w, h, QImage::Format_RGBA8888);
        image.fill(colour);
        // The picture goes straight into the preview map, so the decoder is never called for it
        // and `decoded` stays the same.
        images.previewImages.mutate([&](auto& map) { map[clip.sourceURL] = image; });
        // The library then reports the picture's pixel size for the clip's file.
        library[clip.sourceURL] = playback::MediaFacts{double(w), double(h), 0};
    }
    // Base sizes come from the graded stills' own renderedBaseSize, so these placements and the
    // stills' images are sized by the same rule.
    std::vector<ImagePlacement> placements(double t, QSizeF canvas, std::optional<models::Uuid> skipping = {}) {
        const auto aspect = editor.aspect.get();
        return imagePlacements(editor.document(), t, canvas, skipping, images.previewImages.get(),
                               [&](const Clip& c) { return stills.renderedBaseSize(c, canvas, aspect); });
    }
};

TEST_F(ImageClipsTest, PlacementFollowsSizeTransformOrderAndTime) {
    Clip photo = clipAt(0, 4, true, "photo.jpg");
    Clip square = clipAt(0, 4, true, "square.png");
    Clip film = clipAt(0, 8, false, "film.mov");
    picture(photo, 4000, 3000, Qt::red);
    picture(square, 500, 500, Qt::blue);
    // Three rows: two images over footage that runs longer than they do.
    rows({rowOf({photo}), rowOf({square}), rowOf({film})});
    const QSizeF canvas(540, 960);
    auto drawn = placements(1, canvas);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].clip, square.id) << "last row first";
    EXPECT_EQ(drawn[1].clip, photo.id) << "so the first row lies on top";
    // 4000 × 3000 scaled to the 540-point width is 540 × 405.
    EXPECT_EQ(drawn[1].base, QSizeF(540, 405)) << "4000 × 3000 fitted to the full width";
    // Each point of this 540-wide canvas is two of the 1080 canvas pixels, so a 500-pixel picture
    // shown at its own size is 250 points.
    EXPECT_EQ(drawn[0].base, QSizeF(250, 250)) << "500 pixels stay 500 canvas pixels (half a point each)";
    EXPECT_EQ(drawn[1].centre, QPointF(270, 480));

    // Offsets: oy 0.25 up a quarter, ox −0.5 onto the left edge.
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
        d.tracks[0].clips[0].offsetY = 0.25;
        d.tracks[1].clips[0].offsetX = -0.5;
        d.tracks[1].clips[0].rotation = 30;
        d.tracks[1].clips[0].scale = 2;
    });
    drawn = placements(1, canvas);
    // oy 0.25 of 960 is 240 points, upwards.
    EXPECT_EQ(drawn[1].centre, QPointF(270, 480 - 240));
    // ox −0.5 of 540 is −270, which puts the centre on the left edge at x = 0.
    EXPECT_EQ(drawn[0].centre, QPointF(0, 480));
    EXPECT_EQ(drawn[0].rotation, 30);
    EXPECT_EQ(drawn[0].scale, 2);

    // The skipped clip is the square; only the photo is placed.
    EXPECT_EQ(placements(1, canvas, square.id).size(), 1u) << "the skipped clip is left out";
    // Both images run from 0 to 4, so their end time is not part of them: at 4 they are gone, and
    // at 3.999 they are still there.
    EXPECT_TRUE(placements(4, canvas).empty()) << "at the end time the clips are gone";
    EXPECT_EQ(placements(3.999, canvas).size(), 2u);
}

TEST_F(ImageClipsTest, SquareCanvasFadesHiddenAndAudioRowsAndImagesInThePlayer) {
    Clip square = clipAt(1, 4, true, "square.png");
    // The clip starts at 1, so at 1.5 it is half way through its one-second fade-in.
    square.fadeIn = 1;
    Clip hidden = clipAt(0, 4, true, "hidden.png");
    Clip film = clipAt(0, 8, false, "film.mov");
    picture(square, 500, 500, Qt::blue);
    picture(hidden, 100, 100, Qt::red);
    // The middle row is hidden (its visible flag is false), and the canvas is square.
    rows({rowOf({square}), rowOf({hidden}, TrackKind::video, false), rowOf({film})}, AspectRatio::square);
    auto drawn = placements(1.5, QSizeF(1080, 1080));
    ASSERT_EQ(drawn.size(), 1u) << "a hidden row draws nothing";
    // A 500-pixel picture on a 1080 canvas keeps its 500 pixels and is not enlarged to fill the
    // canvas.
    EXPECT_EQ(drawn[0].base, QSizeF(500, 500)) << "never enlarged to fit";
    EXPECT_DOUBLE_EQ(drawn[0].opacity, 0.5) << "half way into a 1 s fade-in";

    // Only images on the timeline: the player draws them.
    rows({rowOf({square}), rowOf({hidden})}, AspectRatio::square);
    EXPECT_TRUE(placements(1.5, QSizeF(1080, 1080)).empty());
    // A sound clip is enough to take them out of the player.
    rows({rowOf({square}), rowOf({clipAt(0, 8, false, "tone.wav")}, TrackKind::audio)}, AspectRatio::square);
    EXPECT_EQ(placements(1.5, QSizeF(1080, 1080)).size(), 1u);
}

TEST_F(ImageClipsTest, TheLayerDrawsAsTheGradedStillsPlaceImages) {
    Clip a = clipAt(0, 4, true, "a.png");
    a.offsetX = 0.2;
    a.offsetY = -0.1;
    a.rotation = 25;
    a.scale = 0.7;
    Clip b = clipAt(0, 4, true, "b.png");
    b.offsetX = -0.15;
    b.scale = 1.3;
    b.fadeIn = 2;
    Clip film = clipAt(0, 8, false, "film.mov");
    // Two pictures of different shapes and colours, with offsets, a turn, scales and a fade, so
    // that every part of the placement shows in the pixels.
    picture(a, 800, 600, QColor(250, 40, 40));
    picture(b, 300, 900, QColor(40, 40, 250));
    rows({rowOf({a}), rowOf({b}), rowOf({film})});
    const double t = 1;
    const QSize size(270, 480);
    QImage black(size, QImage::Format_RGBA8888_Premultiplied);
    black.fill(Qt::black);
    // The graded stills draw the same clips over the same black picture, and that result is what
    // the layer has to match. It is converted to RGB32 so the two are read the same way.
    const QImage expected = stills.overlaid(playback::StillFrames::imageClips(editor.document(), t), black, t,
                                            AspectRatio::vertical)
                                .convertToFormat(QImage::Format_RGB32);
    QImage drawn = black.convertToFormat(QImage::Format_RGB32);
    {
        QPainter p(&drawn);
        // The layer paints its placements over its own black copy.
        paintImagePlacements(p, placements(t, QSizeF(size)));
    }
    double diff = 0;
    int far = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QColor e = expected.pixelColor(x, y), d = drawn.pixelColor(x, y);
            // For each pixel, the absolute differences of red, green and blue are added together.
            const int delta = std::abs(e.red() - d.red()) + std::abs(e.green() - d.green()) + std::abs(e.blue() - d.blue());
            diff += delta;
            far += delta > 60;
        }
    // On average, less than 2 of 765 per pixel across the whole picture.
    EXPECT_LT(diff / (size.width() * size.height()), 2.0);
    // Pixels that differ by more than 60 are counted. Fewer than 400 of the 129,600 are allowed,
    // which leaves room for edge pixels that the two renderers smooth differently.
    EXPECT_LT(far, 400) << "only edge pixels may differ";
}

TEST_F(ImageClipsTest, TheLayerAsksEachPreviewOnceAndDrawsALatePreview) {
    Clip still = clipAt(0, 4, true, "still.png");
    Clip film = clipAt(0, 8, false, "film.mov");
    // Only the picture's size is known; no preview is in the map yet, so the layer has to ask for
    // a decode.
    library[still.sourceURL] = playback::MediaFacts{40, 30, 0};
    rows({rowOf({still}), rowOf({film})});
    // Counts how often the layer asks to be repainted.
    int repaints = 0;
    ImageClipsLayer layer(editor, stills, images, [&] { ++repaints; });
    CanvasGeometry g;
    // The 1080 × 1920 canvas is shown at a quarter of its size, filling 270 × 480.
    g.fit.scale = 0.25;
    g.fit.rect = QRectF(0, 0, 270, 480);
    g.canvasPixels = QSizeF(1080, 1920);
    QImage target(270, 480, QImage::Format_RGB32);
    const auto paint = [&] {
        target.fill(Qt::black);
        QPainter p(&target);
        layer.paint(p, g);
    };
    paint();
    ASSERT_EQ(layer.drawn().size(), 1u);
    // The placement is there at once, but with an empty picture until the decode arrives. The
    // canvas's centre stays black.
    EXPECT_TRUE(layer.drawn()[0].picture.isNull()) << "nothing to draw before the decode";
    EXPECT_EQ(target.pixelColor(135, 240), QColor(Qt::black));
    // Two more paints, the second at another time, still have to cause only one decode.
    paint();
    editor.clock.time.set(0.5);
    paint();
    // Runs scheduled work until the decoded preview is in the map.
    ASSERT_TRUE(scheduler.runUntil([&] { return !images.previewImages.get().empty(); }));
    EXPECT_EQ(decoded.load(), 1) << "one decode for the clip however often it is drawn";
    EXPECT_GT(repaints, 0) << "the decoded preview asks for a paint";
    paint();
    // The next paint draws the decoded green picture at the centre.
    EXPECT_EQ(target.pixelColor(135, 240), QColor(Qt::green));

    // A new source for the clip asks again.
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
        // The clip now points at a file with no preview, which needs a decode of its own. The old
        // preview stays in the map, so it ends up holding 2.
        d.tracks[0].clips[0].sourceURL = models::Url::fromFilePath("/media/other.png");
    });
    paint();
    ASSERT_TRUE(scheduler.runUntil([&] { return images.previewImages.get().size() == 2; }));
    EXPECT_EQ(decoded.load(), 2);
}

TEST_F(ImageClipsTest, AnOpenedProjectDecodesEveryImageAheadOfThePlayhead) {
    // Every change to the tracks hands all the rows to ensurePreviewImages, just as an opened
    // project's rows would be.
    auto warmUp = editor.tracks.subscribe([this](const models::Rows& r) { images.ensurePreviewImages(r); });
    Clip one = clipAt(0, 2, true, "one.png");
    // Two and again start at 30 and 40, far from the playhead at 0. Again uses the same file as
    // one.
    Clip two = clipAt(30, 2, true, "two.png");
    Clip again = clipAt(40, 2, true, "one.png");
    rows({rowOf({one, two, again}), rowOf({clipAt(0, 50, false, "film.mov")})});
    // Both distinct files are decoded without the playhead moving.
    ASSERT_TRUE(scheduler.runUntil([&] { return images.previewImages.get().size() == 2; }));
    EXPECT_EQ(decoded.load(), 2) << "one decode per file, the playhead still at 0";
    // The rows change again, and ensurePreviewImages is called again with files that are already
    // decoded.
    rows({rowOf({one, two}), rowOf({clipAt(0, 50, false, "film.mov")})});
    // Runs whatever work that call may have scheduled before the count is checked.
    scheduler.runPending();
    EXPECT_EQ(decoded.load(), 2) << "decoded files are not decoded again";
}

// ---- Platform guides

TEST(SafeAreaGuides, TheTablesAsData) {
    EXPECT_FALSE(SafeAreaSpec::guideFor(PlatformOverlay::none));
    const auto tiktok = *SafeAreaSpec::guideFor(PlatformOverlay::tiktok);
    const auto shorts = *SafeAreaSpec::guideFor(PlatformOverlay::shorts);
    const auto reels = *SafeAreaSpec::guideFor(PlatformOverlay::reels);
    const QSizeF size(1000, 2000);
    // The outline's edges are checked as fractions of the canvas: 0.89 and 0.88 of the height for
    // the bottom, 0.05 of the width for the left.
    EXPECT_NEAR(SafeAreaSpec::outlineRect(tiktok, size).bottom() / 2000, 0.89, 1e-12);
    EXPECT_NEAR(SafeAreaSpec::outlineRect(shorts, size).bottom() / 2000, 0.88, 1e-12);
    EXPECT_NEAR(SafeAreaSpec::outlineRect(reels, size).left() / 1000, 0.05, 1e-12);
    EXPECT_EQ(tiktok.railX, 0.915);
    EXPECT_EQ(shorts.railX, 0.92);
    EXPECT_EQ(reels.railX, 0.92);
    EXPECT_EQ(tiktok.rail.front().kind, RailItem::Kind::avatar);
    EXPECT_EQ(tiktok.rail.back().kind, RailItem::Kind::disc);
    EXPECT_EQ(shorts.rail.back().kind, RailItem::Kind::square);
    EXPECT_EQ(reels.rail.back().kind, RailItem::Kind::square);
    // On each platform's rail the first icon, and only that one, is marked hero. Other kinds of
    // item are skipped.
    for (const auto& spec : {tiktok, shorts, reels}) {
        int heroes = 0;
        bool firstIcon = true;
        for (const auto& item : spec.rail) {
            if (item.kind != RailItem::Kind::icon) continue;
            EXPECT_EQ(item.hero, firstIcon) << item.sf.toStdString();
            heroes += item.hero;
            firstIcon = false;
        }
        EXPECT_EQ(heroes, 1);
    }
    EXPECT_EQ(*tiktok.rail[1].count, "328.4K");
    EXPECT_EQ(*shorts.rail[1].count, "Dislike");
    EXPECT_FALSE(reels.rail[3].count);

    // The line: at least 1.4 points, dashes in pen widths.
    EXPECT_DOUBLE_EQ(SafeAreaSpec::outlineWidth(QSizeF(1000, 2000)), 6);
    EXPECT_DOUBLE_EQ(SafeAreaSpec::outlineWidth(QSizeF(100, 200)), 1.4);
    const auto dashes = SafeAreaSpec::dashPattern(QSizeF(1000, 2000));
    // Dashes are counted in pen widths: at a width of 6, these make dashes 28 points long with
    // 20-point gaps.
    EXPECT_DOUBLE_EQ(dashes[0], 28.0 / 6);
    EXPECT_DOUBLE_EQ(dashes[1], 20.0 / 6);
    const auto small = SafeAreaSpec::dashPattern(QSizeF(100, 200));
    // Two pen widths of 1.4 make 2.8 points, a tenth of the 28 on a canvas a tenth as wide.
    EXPECT_DOUBLE_EQ(small[0] * 1.4, 2.8) << "on a small canvas the dashes shrink with the width";
}

class GuidesLayerTest : public ::testing::Test {
protected:
    brim::testing::WatchedScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    // The same quarter-size fit as the image clips test: the 1080 × 1920 canvas drawn into 270 ×
    // 480.
    CanvasGeometry g = [] {
        CanvasGeometry g;
        g.fit.scale = 0.25;
        g.fit.rect = QRectF(0, 0, 270, 480);
        g.canvasPixels = QSizeF(1080, 1920);
        return g;
    }();

    QImage paint(SafeAreaGuidesLayer& layer) {
        // Painted onto a transparent picture, so every pixel the layer touches has some alpha.
        QImage target(270, 480, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter p(&target);
        layer.paint(p, g);
        return target;
    }
    // Counts the pixels with any alpha, which means any pixel the layer painted.
    static int painted(const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
        return n;
    }
};

TEST_F(GuidesLayerTest, EachPlatformRendersAndNoneOrALandscapeCanvasDrawsNothing) {
    editor.onHome.set(false);
    int repaints = 0;
    SafeAreaGuidesLayer layer(editor, [&] { ++repaints; });
    // The editor's platform starts at none, so nothing at all is painted.
    EXPECT_EQ(painted(paint(layer)), 0) << "None: no scrims either";
    // drawn() reports which platform was last painted, and is empty when none was.
    EXPECT_FALSE(layer.drawn());
    for (PlatformOverlay platform : {PlatformOverlay::tiktok, PlatformOverlay::shorts, PlatformOverlay::reels}) {
        repaints = 0;
        editor.setPlatform(platform);
        EXPECT_GT(repaints, 0) << "a platform choice repaints";
        const QImage drawn = paint(layer);
        EXPECT_EQ(layer.drawn(), platform);
        // More than half of the 129,600 pixels are painted, which the outline alone could not
        // cover.
        EXPECT_GT(painted(drawn), 270 * 480 / 2) << "the scrims cover the canvas";
        // The outline's left edge: green, at 0.05 of the width (inside it).
        const auto spec = *SafeAreaSpec::guideFor(platform);
        const QRectF outline = SafeAreaSpec::outlineRect(spec, QSizeF(270, 480));
        int green = 0;
        // Reads a column one pixel inside the outline's left edge, 20 rows in from the top and the
        // bottom so that the corners are left out. A pixel counts when it is strongly green and
        // weakly red.
        for (int y = static_cast<int>(outline.top()) + 20; y < static_cast<int>(outline.bottom()) - 20; ++y) {
            const QColor c = drawn.pixelColor(static_cast<int>(outline.left()) + 1, y);
            green += c.green() > 150 && c.red() < 150;
        }
        EXPECT_GT(green, 100) << "a dashed green line down the outline's left edge";
        // The bottom edge moves between the platforms.
        const int bottomRow = static_cast<int>(std::floor(outline.bottom())) - 1;
        int onBottom = 0;
        for (int x = static_cast<int>(outline.left()) + 20; x < static_cast<int>(outline.right()) - 20; ++x)
            onBottom += drawn.pixelColor(x, bottomRow).green() > 150;
        EXPECT_GT(onBottom, 40);
    }
    // The same platform is still chosen, but a landscape canvas draws no guides.
    editor.setAspect(AspectRatio::landscape);
    EXPECT_EQ(painted(paint(layer)), 0);
}

// ---- The gizmo on the pane's canvas (no stills: no proxy frames)

using testing::solidFrame;

class GizmoPaneTest : public ::testing::Test {
protected:
    brim::testing::WatchedScheduler scheduler;
    platform::InMemorySettings settings;
    playback::FakePlayer player;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    // One footage clip from 0 to 10, the only clip on the canvas.
    Clip film = clipAt(0, 10, false, "film.mov");

    void SetUp() override {
        editor.installPlayer(&player);
        editor.onHome.set(false);
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.tracks = {rowOf({film})}; });
    }
    // Converts a point in canvas coordinates to the canvas widget's point, rounded to whole
    // pixels.
    static QPoint at(PreviewPane& pane, QPointF canvasPoint) { return pane.canvas()->mapFromCanvas(canvasPoint).toPoint(); }

    // A 700 × 760 pane whose clip was clicked at the canvas's centre (the
    // gizmo shows on it), its canvas and the canvas's size and centre.
    std::unique_ptr<PreviewPane> pane;
    PreviewCanvas* canvas = nullptr;
    QSizeF rect;
    QPointF centre;
    // Builds and shows the pane, reads the canvas's size, then clicks its centre so that the film
    // is selected and the gizmo shows on it.
    void engage() {
        pane = std::make_unique<PreviewPane>(editor, player);
        pane->resize(700, 760);
        pane->show();
        settle();
        canvas = pane->canvas();
        rect = canvas->geometryNow().rect();
        centre = QPointF(rect.width() / 2, rect.height() / 2);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at(*pane, centre));
        settle();
    }
};

TEST_F(GizmoPaneTest, AClickSelectsADragCommitsOnceOnReleaseAndTheBlackDisengages) {
    PreviewPane pane(editor, player);
    pane.resize(700, 760);
    pane.show();
    settle();
    PreviewCanvas* canvas = pane.canvas();
    GizmoController* gizmo = pane.gizmo();
    ASSERT_TRUE(gizmo);
    const QSizeF rect = canvas->geometryNow().rect();
    const QPointF centre(rect.width() / 2, rect.height() / 2);

    // The footage fills the canvas, so its centre selects it.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(pane, centre));
    EXPECT_TRUE(gizmo->gizmoActive());
    EXPECT_EQ(editor.selectedClipID.get(), film.id);

    // Zoom 2: 20 screen points are 10 canvas points.
    pane.setZoom(Zoom{2, 1});
    settle();
    // A red frame from the player, so the guide can be seen against a picture.
    player.showFrame(solidFrame(Qt::red));
    const std::size_t steps = editor.undoStack().size();
    // The press lands inside the footage, 30 and 40 canvas points away from the centre.
    const QPoint start = at(pane, centre + QPointF(30, 40));
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    // Five moves of 4 screen points each: 20 points at zoom 2, which is 10 canvas points.
    for (int dx = 4; dx <= 20; dx += 4) QTest::mouseMove(canvas, start + QPoint(dx, 0));
    settle();
    EXPECT_TRUE(gizmo->gesturing());
    EXPECT_DOUBLE_EQ(gizmo->liveOffset().x(), 10);
    EXPECT_TRUE(gizmo->snapY()) << "no vertical travel: held on the horizontal centre line";
    EXPECT_EQ(editor.undoStack().size(), steps) << "nothing changes before the release";
    EXPECT_DOUBLE_EQ(editor.selectedClip()->offsetX, 0);
    // The snap guide crosses the canvas over the picture.
    const QColor guide = canvas->grab().toImage().pixelColor(at(pane, QPointF(rect.width() / 2 + 50, rect.height() / 2)));
    EXPECT_GT(guide.blue(), 200);
    EXPECT_GT(guide.green(), 150);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(20, 0));
    EXPECT_EQ(editor.undoStack().size(), steps + 1) << "one commit on release";
    // The offset is a fraction of the canvas's width: 10 points out of rect.width().
    EXPECT_NEAR(editor.selectedClip()->offsetX, 10 / rect.width(), 1e-12);
    EXPECT_EQ(editor.selectedClip()->offsetY, 0) << "snapped exactly";
    // The commit waits for the rebuilt picture, as the commit test further on shows.
    EXPECT_TRUE(gizmo->pendingCommit());
    EXPECT_FALSE(gizmo->snapX() || gizmo->snapY());

    // A click on the black around the canvas (zoomed back to 1).
    pane.setZoom(Zoom{});
    settle();
    // (3, 3) lies in the black around the canvas at zoom 1. Clicking it hides the gizmo and clears
    // the selection.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(gizmo->gizmoActive());
    EXPECT_FALSE(editor.selectedClipID.get());
}

TEST_F(GizmoPaneTest, OnFootageFillingTheCanvasTheRotationHandleIsInViewAndTurnsTheClip) {
    engage();
    ASSERT_TRUE(pane->gizmo()->gizmoShown());
    // The box is the whole canvas: 26 points above it is off the area.
    const QPoint usual = at(*pane, gizmo::rotationHandleCentre(centre, rect, 0));
    ASSERT_FALSE(canvas->rect().contains(usual));
    // The handle is kept within the part of the canvas that is in view.
    const QPointF turn = gizmo::reachableRotationHandle(centre, rect, 0, canvas->geometryNow().areaInCanvas());
    const QPoint handle = at(*pane, turn);
    ASSERT_TRUE(canvas->rect().contains(handle));
    // Five points right of the handle's centre lies inside its white disc.
    EXPECT_EQ(canvas->grab().toImage().pixelColor(handle + QPoint(5, 0)), QColor(Qt::white)) << "drawn there";

    // A drag from it a quarter turn clockwise about the centre.
    const std::size_t steps = editor.undoStack().size();
    const QPointF arm = turn - centre;
    // (x, y) → (−y, x) turns the arm a quarter clockwise on a y-down canvas.
    const QPointF quarter = centre + QPointF(-arm.y(), arm.x());
    QTest::mousePress(canvas, Qt::LeftButton, {}, handle);
    // Half way, at 45°: the sum of the arm and its quarter-turned copy, halved. It is nearer the
    // centre than the arm's own length, which leaves the angle unchanged.
    QTest::mouseMove(canvas, at(*pane, centre + (arm + QPointF(-arm.y(), arm.x())) * 0.5));
    QTest::mouseMove(canvas, at(*pane, quarter));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(*pane, quarter));
    EXPECT_EQ(editor.undoStack().size(), steps + 1);
    // Pointer positions are rounded to whole widget points, which is why the result is only near
    // 90 and not exactly 90.
    EXPECT_NEAR(editor.selectedClip()->rotation, 90, 0.5);
}

// After a release the committed move stays on screen until the rebuilt
// item's picture is: the player keeps its old picture through the rebuild,
// and dropping the live values at the rebuild alone would show the clip back
// where it was for as long as the new picture takes.
TEST_F(GizmoPaneTest, ACommitShowsTheMovedClipUntilTheRebuiltPictureIsOnScreen) {
    // A bare canvas with no pane: its picture layer comes from the player's surface, and a redraw
    // of the surface repaints the canvas stack.
    PreviewCanvas canvas;
    canvas.setCanvasPixels(QSizeF(1080, 1920));
    canvas.resize(320, 520);
    PlayerSurface surface(player, &editor.clock, scheduler);
    surface.onRedraw = [&] { canvas.updateStack(); };
    canvas.addLayer(LayerOrder::picture, std::make_unique<PictureLayer>(surface));
    // A revision the gizmo is given to watch. Setting it to 1 below is how the rebuild is
    // announced.
    editor::Published<int> revision{nullptr, 0};
    GizmoController* gizmo = installTransformGizmo(canvas, &surface, editor, nullptr, &revision);
    canvas.show();
    surface.setActive(true);
    // An empty composition ten seconds long, used as the current item both before and after the
    // rebuild.
    auto item = std::make_shared<composition::BuiltComposition>();
    item->duration = 10;
    player.replaceCurrentItem(item);
    player.showFrame(solidFrame(Qt::red));
    settle();
    const QSizeF rect = canvas.geometryNow().rect();
    const QPointF centre(rect.width() / 2, rect.height() / 2);
    // Ten canvas points from the left edge, half way down.
    const QPoint leftEdge = canvas.mapFromCanvas(QPointF(10, rect.height() / 2)).toPoint();
    auto atLeftEdge = [&] { return canvas.grab().toImage().pixelColor(leftEdge); };

    // Drives the gizmo's own calls with no mouse: select, begin, move 40 points to the right, end.
    gizmo->selectAt(centre, rect);
    gizmo->beginMove();
    gizmo->moveBy(QPointF(40, 0), rect);
    gizmo->endMove(QPointF(40, 0), rect);
    ASSERT_TRUE(gizmo->pendingCommit());
    // The picture has moved right by the live 40 points, so black shows at the left edge.
    EXPECT_EQ(atLeftEdge(), QColor(Qt::black)) << "the picture moved right by the live offset";

    // The rebuild is in the player; its picture is not ready yet.
    player.replaceCurrentItem(item);
    revision.set(1);
    // The new item and the revision have arrived, but the player still shows the old red frame, so
    // the live offset is kept.
    EXPECT_TRUE(gizmo->pendingCommit());
    EXPECT_EQ(gizmo->liveOffset(), QPointF(40, 0));
    EXPECT_EQ(atLeftEdge(), QColor(Qt::black)) << "still where it was committed, not back where it was";

    // Its picture (the clip drawn where it now is) replaces the stand-in.
    player.showFrame(solidFrame(Qt::blue));
    EXPECT_FALSE(gizmo->pendingCommit());
    EXPECT_TRUE(gizmo->liveValuesNeutral());
    EXPECT_EQ(atLeftEdge(), QColor(Qt::blue));
}

TEST_F(GizmoPaneTest, TheGizmoIsDrawnOnTheClipAndACornerDragScales) {
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
        // Half size and turned 90°, so the box and its handles are those of a 0.5-scaled canvas
        // turned a quarter.
        d.tracks[0].clips[0].scale = 0.5;
        d.tracks[0].clips[0].rotation = 90;
    });
    engage();
    ASSERT_TRUE(pane->gizmo()->gizmoShown());
    // The handles in the accent colour at the turned corners.
    const auto handles = gizmo::handleCentres(centre, rect * 0.5, 90);
    const QImage drawn = canvas->grab().toImage();
    // Corner 0 of the turned, half-size box is drawn in the theme's accent colour.
    EXPECT_EQ(drawn.pixelColor(at(*pane, handles[0])), Theme::accent());
    const QPointF turn = gizmo::rotationHandleCentre(centre, rect * 0.5, 90);
    EXPECT_EQ(drawn.pixelColor(at(*pane, turn + QPointF(5, 0))), QColor(Qt::white));

    // Drag corner 2 outwards to twice its distance: scale 1.
    const std::size_t steps = editor.undoStack().size();
    const QPoint from = at(*pane, handles[2]);
    // Twice the corner's distance from the centre doubles the ratio: 0.5 × 2 = 1. The move through
    // 1.5 times the distance shows a scale of 0.75 on the way.
    const QPointF away = centre + (handles[2] - centre) * 2;
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, at(*pane, centre + (handles[2] - centre) * 1.5));
    QTest::mouseMove(canvas, at(*pane, away));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(*pane, away));
    EXPECT_EQ(editor.undoStack().size(), steps + 1);
    // Pointer rounding can leave the ratio slightly off 2; the snap to 1 makes the stored scale
    // exactly 1.
    EXPECT_EQ(editor.selectedClip()->scale, 1.0) << "within 0.05 of 1: exactly 1";
    EXPECT_EQ(editor.selectedClip()->rotation, 90) << "a scale leaves the turn";
}

}  // namespace
}  // namespace brim::views::preview
