// The captions over the preview: the export's pixels, the cues shown, the
// drag and the inline editor, on a real editor on a virtual main thread.
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "editor/EditorViewModel.h"
#include "export/ExportPlan.h"
#include "export/ExportSupport.h"
#include "models/CaptionStyle.h"
#include "platform/Settings.h"
#include "support/Sync.h"
#include "support/TextTimes.h"
#include "views/preview/CaptionLayer.h"
#include "views/preview/CaptionOverlayLogic.h"
#include "views/preview/PreviewCanvas.h"
#include "views/preview/TextLayer.h"
#include "views/preview/TextLayerController.h"

namespace brim::views::preview {
namespace {

using models::CaptionReveal;

// Three passes let events posted by handlers during one pass be delivered in the next, so queued
// reactions to an edit or a click have run before the test checks anything.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Each tuple is a word's text, start and end in seconds. Words are appended in the order given, so
// callers list them by time.
models::Caption cueOf(double start, double end, std::vector<std::tuple<std::string, double, double>> words) {
    models::Caption c;
    c.start = start;
    c.end = end;
    for (auto& [text, ws, we] : words) {
        models::CaptionWord w;
        w.text = text;
        w.start = ws;
        w.end = we;
        c.words.push_back(w);
    }
    return c;
}

// The whole text becomes one word spanning the cue. "hello there" is therefore a single word, and
// the inline editor shows it unchanged.
models::Caption lineOf(double start, double end, std::string text) {
    return cueOf(start, end, {{std::move(text), start, end}});
}

// A white block `textWidth` wide and 40 high in a bitmap with the real
// rasteriser's empty margin, so boxes are known without fonts.
render::TextBitmap blockBitmap(const models::CaptionStyle& style, int textWidth) {
    // The bitmap is the text width plus the rasteriser's padding on each side. For example,
    // textWidth 120 with pad p gives a 120 + 2p by 40 + 2p image, and the white block starts at
    // (p, p).
    const int pad = render::captionPadding(style);
    render::TextBitmap b;
    b.textWidth = textWidth;
    b.width = b.textWidth + 2 * pad;
    b.height = 40 + 2 * pad;
    b.image = QImage(b.width, b.height, QImage::Format_RGBA8888_Premultiplied);
    // A QImage built from a size holds uninitialised pixels, so the margin must be cleared to
    // transparent before the block is drawn.
    b.image.fill(Qt::transparent);
    QPainter(&b.image).fillRect(pad, pad, b.textWidth, 40, Qt::white);
    return b;
}

// Counts what is rasterised and draws each text as a white block as wide
// as the text is long, in a bitmap with the real one's empty margin, so
// boxes are known without fonts.
class CountingRaster : public render::TextRaster {
public:
    // Counts every caption call, including those made during a drag or a re-layout. The tests
    // compare it before and after to prove nothing was rasterised.
    int calls = 0;
    // The texts in call order, so a test can check which cue strings reached the rasteriser.
    std::vector<std::string> texts;
    std::optional<render::TextBitmap> caption(const std::string& text, const models::CaptionStyle& style, int,
                                              std::optional<models::RGBAColor>) override {
        ++calls;
        texts.push_back(text);
        // 20 pixels per byte of text, with a floor of one byte so an empty string still gets a
        // 20-pixel block. "second" gives 20 × 6 = 120, which the overlap test expects as the block
        // width before the outline is added.
        return blockBitmap(style, 20 * static_cast<int>(std::max<std::size_t>(text.size(), 1)));
    }
    // No title is ever drawn through this raster; only caption boxes matter to these tests.
    std::optional<render::TextBitmap> overlay(const models::TextOverlay&, int, int) override { return std::nullopt; }
};

// Canvas geometry of a 1080 × 1920 canvas drawn at `k` points per pixel,
// unzoomed, at the area's origin.
CanvasGeometry geometryAt(double k, QSizeF pixels = {1080, 1920}) {
    // With k = 1 the fitted rect is 1080 × 1920 at (0, 0). With k = 0.3 it is 324 × 576, the image
    // size the editor-font test paints into.
    CanvasGeometry g;
    g.canvasPixels = pixels;
    g.fit.scale = k;
    g.fit.rect = QRectF(0, 0, pixels.width() * k, pixels.height() * k);
    g.area = g.fit.rect.size();
    return g;
}

// Members are built in declaration order, and the editor's initialiser uses scheduler and
// settings, so those two must stay declared above it.
class CaptionTest : public ::testing::Test {
protected:
    brim::testing::WatchedScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    QWidget host;

    void SetUp() override {
        editor.onHome.set(false);
        // The host is given the canvas's own pixel size, so at scale 1 the inline editor, placed
        // in host coordinates, lands where the block is drawn.
        host.resize(1080, 1920);
    }
    // A clip of `seconds` and the cues; the style's fields as given.
    void project(std::vector<models::Caption> cues, double seconds = 4,
                 const std::function<void(models::CaptionStyle&)>& styled = {}) {
        // A noUndo edit leaves the undo stack as it was, so tests can take its size after
        // project() as the baseline. The document is rebuilt as one video track with one clip of
        // `seconds`, and the old captions are dropped before the new cues are appended.
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
            models::Track row;
            row.kind = models::TrackKind::video;
            models::Clip c;
            c.sourceURL = models::Url::fromFilePath("/media/clip.mov");
            c.duration = seconds;
            c.sourceDuration = seconds;
            row.clips = {c};
            d.tracks = {row};
            d.captions = {};
            for (auto& cue : cues) d.captions.push_back(cue);
        });
        // The style is read back and written whole, so only the fields the callback touches
        // change.
        if (styled) {
            models::CaptionStyle style = editor.style.get();
            styled(style);
            editor.setCaptionStyle(style);
        }
        // Lets the reactions to the edit and the style change run before any layer is built or
        // painted.
        settle();
    }
    // Paints the layer at time t over black at 1080 × 1920, scale 1.
    QImage paintAt(CaptionLayer& layer, double t, QColor background = Qt::black) {
        // The layer reads the clock when it paints, so the time must be set first.
        editor.clock.time.set(t);
        QImage image(1080, 1920, QImage::Format_RGBA8888_Premultiplied);
        image.fill(background);
        QPainter p(&image);
        // At scale 1, one canvas pixel is one image pixel, so these pictures compare byte for byte
        // with an export frame.
        layer.paint(p, geometryAt(1));
        return image;
    }
    std::unique_ptr<CaptionLayer> layerWith(render::TextRaster* raster = nullptr, double k = 1) {
        // The layer asks the callback for geometry, and the callback always returns the same scale
        // k. This is how the editor-font test shrinks the canvas to 0.3.
        return std::make_unique<CaptionLayer>(editor, &host, [k] { return geometryAt(k); }, raster);
    }
};

// Walks b's rows and columns and reads a by its own scanlines, so the two strides may differ.
// Every fourth byte, the alpha, is skipped. Both images are in RGBA byte order, so bytes are
// compared channel to channel.
int maxDifference(const QImage& a, const media::RgbaImage& b) {
    int worst = 0;
    for (int y = 0; y < b.height; ++y) {
        const auto* pa = a.constScanLine(y);
        const auto* pb = b.pixels.data() + static_cast<std::size_t>(y) * b.stride();
        for (int x = 0; x < b.width * 4; ++x) {
            if (x % 4 == 3) continue;
            worst = std::max(worst, std::abs(int(pa[x]) - int(pb[x])));
        }
    }
    return worst;
}

// The box of the pixels brighter than `luma` (R, G and B all above it).
QRect brightBox(const QImage& image, int level) {
    // Each bright pixel is united into the box as a 1 × 1 rect. Uniting with an empty rect yields
    // the other rect, so the first hit starts the box, and an image with no bright pixel returns
    // an empty QRect(). Bytes 0–2 are R, G and B because every image passed here is in an RGBA8888
    // format.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto* p = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (p[x * 4] > level && p[x * 4 + 1] > level && p[x * 4 + 2] > level) box |= QRect(x, y, 1, 1);
    }
    return box;
}

TEST_F(CaptionTest, ThePreviewPaintsTheExportsBurnInPixelForPixelInEveryRevealMode) {
    const models::Caption cue = cueOf(1.0, 3.0, {{"Hello", 1.0, 1.5}, {"brave", 1.6, 2.2}, {"world", 2.3, 2.9}});
    // The project is rebuilt for each mode, so each iteration gets a fresh layer and a scene of
    // its own style, with word pops on.
    for (CaptionReveal reveal : {CaptionReveal::karaoke, CaptionReveal::linePop, CaptionReveal::perWord}) {
        project({cue}, 4, [&](models::CaptionStyle& s) {
            s.reveal = reveal;
            s.wordPop = true;
        });
        auto layer = layerWith();
        const exporting::ExportRequest request = exporting::ExportRequest::from(editor.document(), {}, {});
        render::QtTextRaster raster;
        // The reference is the export's own burn-in scene, built from the same request, size,
        // aspect and movie duration the export would use, with the real Qt rasteriser.
        render::BurnInScene scene = render::BurnInScene::build(request.captions, request.style, {}, 1080, 1920,
                                                               request.aspect, exporting::movieDuration(request), raster);
        // Just before the cue, inside words, between them, inside the pops,
        // just before its end.
        for (double t : {0.999, 1.03, 1.2, 1.55, 1.65, 2.0, 2.25, 2.35, 2.5, 2.999}) {
            const QImage preview = paintAt(*layer, t);
            media::RgbaImage frame;
            frame.resize(1080, 1920);
            // Only the alpha bytes are touched: the loop starts at index 3 and steps by 4, making
            // the frame opaque like the preview's black fill.
            for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
            scene.draw(t, frame);
            // A tolerance of one level per channel allows for rounding between the two drawing
            // paths.
            EXPECT_LE(maxDifference(preview, frame), 1) << models::rawValue(reveal) << " at " << t;
            // The first sample, 0.999, lies before the cue's start, so only there must the block
            // be empty.
            EXPECT_EQ(layer->blockRect().isEmpty(), t < cue.start) << models::rawValue(reveal) << " at " << t;
        }
    }
}

TEST_F(CaptionTest, TheLayersFollowTheExportsDurationAndTheSyncOffset) {
    // The preview lays its scene out over the movie the export will make,
    // and shows the cues where the export does, shifted by the offset.
    project({lineOf(2.0, 3.0, "late")}, 1.5, [](models::CaptionStyle& s) { s.syncOffset = 0.5; });
    CountingRaster raster;
    auto layer = layerWith(&raster);
    paintAt(*layer, 0);
    EXPECT_DOUBLE_EQ(layer->sceneDuration(), 3.5) << "raised to the shifted cue's end";
    for (auto [t, shown] : std::vector<std::pair<double, bool>>{{2.4, false}, {2.6, true}, {3.4, true}, {3.6, false}}) {
        paintAt(*layer, t);
        EXPECT_EQ(!layer->blockRect().isEmpty(), shown) << t;
    }

    // A negative offset clamps the cue's start at 0, as the export does.
    project({lineOf(1.0, 2.0, "early")}, 4, [](models::CaptionStyle& s) { s.syncOffset = -1.5; });
    for (auto [t, shown] : std::vector<std::pair<double, bool>>{{0.1, true}, {0.45, true}, {0.6, false}}) {
        paintAt(*layer, t);
        EXPECT_EQ(!layer->blockRect().isEmpty(), shown) << t;
    }
}

// The table of titles and cues, painted by the preview's caption and text
// layers at every frame time: each on exactly the frames the export burns it
// into (the titles from 0 on the first frame, the fade gone at its end, the
// cue starting where another ends alone on the shared frame).
TEST_F(CaptionTest, TitlesAndCuesShowOnExactlyTheFramesOfTheirTimes) {
    project(brim::testing::timedCues(), brim::testing::kTimedSeconds, brim::testing::timedCaptionStyle);
    editor.edit(editor::EditorViewModel::noUndo,
                [&](editor::EditorDocument& d) { d.textOverlays = brim::testing::timedTitles(); });
    settle();
    brim::testing::TimedRaster raster;
    auto captions = layerWith(&raster);
    PreviewCanvas canvas;
    canvas.setCanvasPixels({1080, 1920});
    // The titles are painted by a second layer over the same image, with the same timed raster, so
    // the captions and the titles are judged together on each frame.
    TextLayer titles(std::make_unique<EditorTextPort>(editor), canvas, false, &raster);
    const brim::testing::TimedLook look{1080, 1920};
    for (int i = 0; i < brim::testing::kTimedFrames; ++i) {
        // Frame i is sampled at i / fps, the time the export would give that frame.
        editor.clock.time.set(double(i) / brim::testing::kTimedFps);
        QImage image(1080, 1920, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::black);
        {
            QPainter p(&image);
            captions->paint(p, geometryAt(1));
            titles.paint(p, geometryAt(1));
        }
        // Hands the look checker a pixel reader in plain RGB triples, independent of the image
        // format.
        const auto rgb = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return std::tuple<int, int, int>(c.red(), c.green(), c.blue());
        };
        for (const auto& text : brim::testing::timedTexts())
            EXPECT_EQ(look.drawn(text, rgb), brim::testing::drawnOn(text, i)) << text.what << ", frame " << i;
    }
}

TEST_F(CaptionTest, HiddenCaptionsDrawNothingButAnEditUnderWayStays) {
    const models::Caption cue = lineOf(0.5, 2.0, "hello there");
    project({cue});
    CountingRaster raster;
    auto layer = layerWith(&raster);
    // This first paint at 1.0 falls inside the cue (0.5–2.0), so the block below must be
    // non-empty.
    EXPECT_FALSE(paintAt(*layer, 1.0).isNull());
    EXPECT_FALSE(layer->blockRect().isEmpty());

    editor.setCaptionsVisible(false);
    settle();
    const QImage hidden = paintAt(*layer, 1.0);
    EXPECT_TRUE(layer->blockRect().isEmpty());
    // A threshold of 10 over black would catch even the faint outline or shadow.
    EXPECT_EQ(brightBox(hidden, 10), QRect()) << "nothing drawn";

    editor.setCaptionsVisible(true);
    settle();
    paintAt(*layer, 1.0);
    // The visible paint just before gives the layer the cue, so editing can begin on its id.
    layer->beginEditing(cue.id);
    editor.setCaptionsVisible(false);
    settle();
    ASSERT_NE(layer->inlineEditor(), nullptr);
    // The host is never shown in this fixture, so visibility is checked relative to the host
    // rather than on screen.
    EXPECT_TRUE(layer->inlineEditor()->isVisibleTo(&host)) << "the edit under way stays";
    EXPECT_EQ(layer->inlineEditor()->text(), "hello there");
}

TEST_F(CaptionTest, OverlappingCuesAreBothDrawnAndADoubleClickEditsTheLaterOne) {
    models::Caption first = lineOf(1.0, 3.0, "first");
    models::Caption second = lineOf(1.5, 3.0, "second");
    first.textOverride = "first";  // one line each, popped in by 2.0 s
    second.textOverride = "second";
    // The later cue is listed first, so picking the cue by document order would choose the wrong
    // one.
    project({second, first});
    CountingRaster raster;
    auto layer = layerWith(&raster);
    paintAt(*layer, 2.0);
    EXPECT_NE(std::find(raster.texts.begin(), raster.texts.end(), "first"), raster.texts.end());
    EXPECT_NE(std::find(raster.texts.begin(), raster.texts.end(), "second"), raster.texts.end());
    // Both centred on the caption position; the block is the longer text
    // with its outline, not the bitmaps' empty margins.
    EXPECT_NEAR(layer->blockRect().center().x(), 540, 1);
    EXPECT_NEAR(layer->blockRect().center().y(), 0.8 * 1920, 1);
    const double stroke = editor.style.get().strokeWidth;
    // "second" is the longer text, at 120 pixels, plus the stroke on both sides. The bitmaps'
    // padding must not be counted.
    EXPECT_NEAR(layer->blockRect().width(), 20 * 6 + 2 * stroke, 1);
    EXPECT_NEAR(layer->blockRect().height(), 40 + 2 * stroke, 1);

    const QPointF centre = layer->blockRect().center();
    QMouseEvent click(QEvent::MouseButtonDblClick, centre, centre, centre, Qt::LeftButton, Qt::LeftButton, {});
    EXPECT_TRUE(layer->mouseDoubleClick(&click, centre, geometryAt(1)));
    ASSERT_TRUE(layer->editingID());
    EXPECT_EQ(*layer->editingID(), second.id);

    // At 2.0 both cues are showing and the later start wins. At 1.2 only the first has begun. At
    // 3.0 both have ended.
    EXPECT_EQ(cueToEdit(cuesAt({first, second}, 2.0)), second.id);
    EXPECT_EQ(cueToEdit(cuesAt({first, second}, 1.2)), first.id);
    EXPECT_FALSE(cueToEdit(cuesAt({first, second}, 3.0))) << "the end is exclusive";
}

// ---- The drag, through the canvas's own mouse handling.

class CaptionDragTest : public CaptionTest {
protected:
    // The canvas is 560 × 1000 widget pixels, so its scale is not 1. This exercises the conversion
    // between widget and canvas pixels.
    PreviewCanvas canvas;
    CountingRaster raster;
    CaptionLayer* layer = nullptr;

    void SetUp() override {
        CaptionTest::SetUp();
        canvas.resize(560, 1000);
        project({lineOf(0.0, 3.0, "drag me")});
        editor.clock.time.set(1.0);
        // The canvas takes ownership of the layer. The fixture keeps a raw pointer only, which is
        // valid as long as the canvas lives.
        layer = static_cast<CaptionLayer*>(
            canvas.addLayer(LayerOrder::captions, std::make_unique<CaptionLayer>(editor, &canvas, &raster)));
        // A grab forces a paint, so the layer has laid out its block before any drag reads
        // blockRect().
        canvas.grab();
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // Builds the event with both a local and a global position, as a real mouse event has.
        QMouseEvent e(type, at, canvas.mapToGlobal(at), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(&canvas, &e);
    }
    // Drags from the block's centre by (dx, dy) canvas pixels, in a few moves.
    void drag(double dx, double dy) {
        const CanvasGeometry g = canvas.geometryNow();
        // k is widget pixels per canvas pixel. The block rect is in canvas pixels, so it is scaled
        // by k before being mapped into widget coordinates.
        const double k = g.rect().width() / g.canvasWidth();
        const QPointF from = canvas.mapFromCanvas(layer->blockRect().center() * k);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i) {
            // Four moves, each a quarter of the way, with a paint after each, as a real drag
            // interleaves moves and repaints.
            send(QEvent::MouseMove, from + QPointF(dx, dy) * k * (i / 4.0), Qt::LeftButton);
            canvas.grab();
        }
        // The release carries no held buttons, as a real button release does.
        send(QEvent::MouseButtonRelease, from + QPointF(dx, dy) * k, Qt::NoButton);
        settle();
        canvas.grab();
    }
};

TEST_F(CaptionDragTest, ADragMovesTheBlockSavesTheDefaultAndRecordsNoStep) {
    const std::size_t steps = editor.undoStack().size();
    // From the default (0.5, 0.8): 0.5 + 270 / 1080 = 0.75 and 0.8 − 192 / 1920 = 0.7.
    drag(0.25 * 1080, -0.1 * 1920);
    EXPECT_NEAR(editor.style.get().positionX, 0.75, 1e-3);
    EXPECT_NEAR(editor.style.get().positionY, 0.7, 1e-3);
    // Reading the saved default back from the settings proves the drag wrote it there, not only
    // into the live style.
    const models::CaptionStyle saved = models::CaptionStyle::savedDefault(settings);
    EXPECT_NEAR(saved.positionX, 0.75, 1e-3);
    EXPECT_NEAR(saved.positionY, 0.7, 1e-3);
    EXPECT_EQ(editor.undoStack().size(), steps);
    // The block is drawn where the style now puts it.
    EXPECT_NEAR(layer->blockRect().center().x(), 0.75 * 1080, 1);
    EXPECT_NEAR(layer->blockRect().center().y(), 0.7 * 1920, 1);

    // Twice the canvas width to the right would go far past the edge, so the clamp must catch it.
    drag(2 * 1080, 0);
    EXPECT_DOUBLE_EQ(editor.style.get().positionX, 0.98) << "the far right stops at 0.98";
}

TEST_F(CaptionDragTest, AfterItsFirstMoveADragRasterisesNothing) {
    const CanvasGeometry g = canvas.geometryNow();
    const double k = g.rect().width() / g.canvasWidth();
    const QPointF from = canvas.mapFromCanvas(layer->blockRect().center() * k);
    // The first move is made and painted before the counters are read, so whatever it rebuilds is
    // excluded from the check.
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPointF(10, 0), Qt::LeftButton);
    settle();
    canvas.grab();
    const int calls = raster.calls;
    const int builds = layer->sceneBuilds();
    for (int i = 2; i <= 12; ++i) {
        send(QEvent::MouseMove, from + QPointF(10.0 * i, 3.0 * i), Qt::LeftButton);
        settle();
        canvas.grab();
    }
    send(QEvent::MouseButtonRelease, from + QPointF(120, 36), Qt::NoButton);
    settle();
    canvas.grab();
    // Eleven more moves and the release must reuse the bitmaps already made, with no new raster
    // call and no new scene.
    EXPECT_EQ(raster.calls, calls);
    EXPECT_EQ(layer->sceneBuilds(), builds);
    EXPECT_GT(editor.style.get().positionX, 0.55);
}

TEST_F(CaptionDragTest, ALockedStyleDoesNotMoveAndShowsTheBadge) {
    models::CaptionStyle style = editor.style.get();
    style.locked = true;
    editor.setCaptionStyle(style);
    settle();
    canvas.grab();
    ASSERT_TRUE(layer->badgeRect());
    const CanvasGeometry g = canvas.geometryNow();
    const double k = g.rect().width() / g.canvasWidth();
    // The badge sits 14 widget pixels to the right of and above the block's top-right corner, in
    // widget pixels after scaling by k.
    EXPECT_NEAR(layer->badgeRect()->center().x(), layer->blockRect().right() * k + 14, 0.5);
    EXPECT_NEAR(layer->badgeRect()->center().y(), layer->blockRect().top() * k - 14, 0.5);
    drag(200, -200);
    // A locked style keeps the default position (0.5, 0.8) through the whole drag.
    EXPECT_EQ(editor.style.get().positionX, 0.5);
    EXPECT_EQ(editor.style.get().positionY, 0.8);
    style.locked = false;
    editor.setCaptionStyle(style);
    settle();
    canvas.grab();
    EXPECT_FALSE(layer->badgeRect());
}

TEST(CaptionOverlayLogic, DragPositionsClampAndTheEditorFontHasAFloor) {
    // Offsets are in canvas pixels: 270 / 1080 = 0.25 across and −192 / 1920 = −0.1 down. The
    // second call would run far off both edges, so it clamps to 0.02 and 0.98.
    EXPECT_EQ(dragPosition({0.5, 0.8}, {270, -192}, {1080, 1920}), QPointF(0.75, 0.7));
    EXPECT_EQ(dragPosition({0.5, 0.5}, {-5000, 5000}, {1080, 1920}), QPointF(0.02, 0.98));
    EXPECT_DOUBLE_EQ(editorFontSize(0.3, 84), 13) << "0.3 × 84 × 0.5 = 12.6 is raised to 13";
    // 0.5 × 84 × 0.5 = 21, above the floor, so it is kept.
    EXPECT_DOUBLE_EQ(editorFontSize(0.5, 84), 21);
    // The first flag alone yields the editor. Cues need both the second and third flags; any other
    // mix yields nothing.
    EXPECT_EQ(captionContent(true, false, false), CaptionContent::editor);
    EXPECT_EQ(captionContent(false, true, true), CaptionContent::cues);
    EXPECT_EQ(captionContent(false, false, true), CaptionContent::nothing);
    EXPECT_EQ(captionContent(false, true, false), CaptionContent::nothing);
}

// ---- The inline editor, by keys.

class CaptionEditorTest : public CaptionTest {
protected:
    // The words have gaps between them, so a commit that rebuilt the words from the text would
    // change their timings, and the equality checks against `cue` would fail.
    models::Caption cue = cueOf(0.5, 2.5, {{"keep", 0.6, 0.9}, {"these", 1.4, 1.6}, {"timings", 2.0, 2.4}});
    CountingRaster raster;
    std::unique_ptr<CaptionLayer> layer;

    void SetUp() override {
        CaptionTest::SetUp();
        project({cue});
        // The host is shown and made active so focus can move, which the focus-loss commits depend
        // on.
        host.show();
        QApplication::setActiveWindow(&host);
        layer = layerWith(&raster);
        // A paint inside the cue lays out the block that begin() double-clicks on.
        paintAt(*layer, 1.0);
    }
    QLineEdit* begin() {
        const QPointF centre = layer->blockRect().center();
        QMouseEvent click(QEvent::MouseButtonDblClick, centre, centre, centre, Qt::LeftButton, Qt::LeftButton, {});
        EXPECT_TRUE(layer->mouseDoubleClick(&click, centre, geometryAt(1)));
        settle();
        QLineEdit* field = layer->inlineEditor();
        EXPECT_NE(field, nullptr);
        return field;
    }
    // The project holds this one cue, so it is always the first caption.
    models::Caption current() const { return editor.captions.get().front(); }
};

TEST_F(CaptionEditorTest, EscapeAfterTypingRecordsNothing) {
    QLineEdit* field = begin();
    const std::size_t steps = editor.undoStack().size();
    QTest::keyClicks(field, " more");
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(layer->editingID());
    EXPECT_FALSE(field->isVisible());
    // The typed " more" is discarded: the cue is equal to the original, words and timings
    // included.
    EXPECT_EQ(current(), cue);
    EXPECT_EQ(editor.undoStack().size(), steps);
}

TEST_F(CaptionEditorTest, ReturnAfterTypingRecordsOneCapeditStepAndTheFocusLossAfterItNothing) {
    QLineEdit* field = begin();
    EXPECT_EQ(field->text(), "keep these timings");
    const std::size_t steps = editor.undoStack().size();
    QTest::keyClicks(field, "!");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(current().text(), "keep these timings!");
    // Exactly one step is pushed, under the "capedit" key. The focus loss that follows must not
    // commit a second time.
    EXPECT_EQ(editor.undoStack().size(), steps + 1);
    ASSERT_TRUE(editor.lastPush());
    EXPECT_EQ(editor.lastPush()->key, "capedit");
    field->clearFocus();
    settle();
    EXPECT_EQ(editor.undoStack().size(), steps + 1);
}

TEST_F(CaptionEditorTest, AnUnchangedCommitKeepsTheWordTimingsAndRecordsNoStep) {
    QLineEdit* field = begin();
    const std::size_t steps = editor.undoStack().size();
    field->setFocus();
    settle();
    // Leaving the field without typing ends the edit as a commit of unchanged text.
    field->clearFocus();  // the user clicks elsewhere
    settle();
    EXPECT_FALSE(layer->editingID());
    EXPECT_EQ(current(), cue) << "the words keep their timings";
    EXPECT_EQ(editor.undoStack().size(), steps);

    begin();
    // A Return on unchanged text must also leave the cue and the undo stack as they were.
    QTest::keyClick(layer->inlineEditor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(current(), cue);
    EXPECT_EQ(editor.undoStack().size(), steps);
}

TEST_F(CaptionEditorTest, AnEmptiedFieldCommitsAnEmptyOverride) {
    QLineEdit* field = begin();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_TRUE(current().textOverride);
    // An emptied field is stored as a present but empty override, not as an absent one, so the
    // cue's words survive.
    EXPECT_EQ(*current().textOverride, "");
    EXPECT_EQ(current().words.size(), 3u) << "the cue keeps its words";
}

TEST_F(CaptionEditorTest, TheEditorFontIsHalfTheCaptionNeverUnder13) {
    // At scale 0.3 half the caption's drawn size falls under the floor, as editorFontSize(0.3, 84)
    // gives 12.6. The expected size is therefore 13.
    layer = layerWith(&raster, 0.3);
    editor.clock.time.set(1.0);
    // The image is 1080 × 1920 scaled by 0.3. Its contents are never read, since only the editor's
    // font is checked.
    QImage image(324, 576, QImage::Format_RGBA8888_Premultiplied);
    QPainter p(&image);
    layer->paint(p, geometryAt(0.3));
    layer->beginEditing(cue.id);
    settle();
    ASSERT_NE(layer->inlineEditor(), nullptr);
    EXPECT_EQ(layer->inlineEditor()->font().pixelSize(), 13);
    EXPECT_TRUE(layer->inlineEditor()->font().bold());
}

// ---- Against the export itself.

TEST_F(CaptionTest, TheBrightTextOfAnExportedFrameLiesWhereThePreviewDrawsIt) {
    using namespace exporting::testing;
    brim::testing::TempDir dir;
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
        // A one-second grey clip under a cue from 0.1 to 0.95 s, centred vertically so the text
        // lies well inside the frame.
        d.tracks = {rowOf({clipOf(ExportMedia::get().grey, 0, 1.0, 1, true)})};
        d.captions = {lineOf(0.1, 0.95, "HELLO")};
    });
    models::CaptionStyle style = editor.style.get();
    style.reveal = CaptionReveal::linePop;
    style.positionY = 0.5;
    editor.setCaptionStyle(style);
    settle();
    exporting::ExportSettings settings;
    settings.outputURL = dir / "captions.mp4";
    exporting::exportMovie(exporting::ExportRequest::from(editor.document(), {}, settings), {});
    const auto pictures = readPictures(dir / "captions.mp4");
    ASSERT_FALSE(pictures.empty());
    const Picture* frame = nullptr;
    for (const auto& p : pictures)
        if (p.time >= 0.5 && !frame) frame = &p;
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->image.width, 1080);
    // This QImage wraps the decoded buffer without copying it, so `pictures` must outlive
    // `exported`, which it does within this scope.
    QImage exported(frame->image.pixels.data(), frame->image.width, frame->image.height, frame->image.stride(),
                    QImage::Format_RGBA8888);

    auto layer = layerWith();
    // The preview is painted over mid-grey at the frame's own time to stand for the clip. A
    // threshold of 200 then separates the white text from both backgrounds.
    const QImage preview = paintAt(*layer, frame->time, QColor(128, 128, 128));
    const QRect want = brightBox(preview, 200);
    const QRect got = brightBox(exported, 200);
    ASSERT_FALSE(want.isEmpty());
    // Each edge of the bright box may differ by up to 2 pixels, allowing for the encoder's loss.
    EXPECT_NEAR(got.left(), want.left(), 2);
    EXPECT_NEAR(got.right(), want.right(), 2);
    EXPECT_NEAR(got.top(), want.top(), 2);
    EXPECT_NEAR(got.bottom(), want.bottom(), 2);
}

// Like CountingRaster, safe on any thread: notes the thread of each call,
// and while `held` its calls off the main thread wait (a job in flight).
// The block's width follows the font size, so a style change shows.
class ThreadedRaster : public render::TextRaster {
public:
    explicit ThreadedRaster(std::thread::id main) : main_(main) {}
    std::optional<render::TextBitmap> caption(const std::string& text, const models::CaptionStyle& style, int,
                                              std::optional<models::RGBAColor>) override {
        // Calls on the main thread never wait, so a held raster cannot stall a paint. They only
        // record that a paint rasterised.
        const bool onMain = std::this_thread::get_id() == main_;
        {
            std::unique_lock lock(mutex_);
            // The predicate is rechecked on every wake-up, so a spurious wake cannot let a held
            // call through.
            if (!onMain) open_.wait(lock, [&] { return !held_; });
            (onMain ? mainCalls_ : workerCalls_).push_back(text);
        }
        // The width per byte is the font size over 4, truncated. A font size of 80 gives 20 per
        // byte and a doubled 160 gives 40, so a bitmap of the old style has a visibly different
        // block.
        return blockBitmap(style, static_cast<int>(style.fontSize / 4) *
                                      static_cast<int>(std::max<std::size_t>(text.size(), 1)));
    }
    std::optional<render::TextBitmap> overlay(const models::TextOverlay&, int, int) override { return std::nullopt; }
    // The flag is set under the lock and notify_all is called after the lock is released. Every
    // waiting worker rechecks the flag.
    void hold(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        open_.notify_all();
    }
    // Returns a copy taken under the lock, so the test reads a consistent list while workers may
    // still append.
    std::vector<std::string> mainCalls() const {
        std::lock_guard lock(mutex_);
        return mainCalls_;
    }
    std::vector<std::string> workerCalls() const {
        std::lock_guard lock(mutex_);
        return workerCalls_;
    }

private:
    std::thread::id main_;
    // Mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    std::condition_variable open_;
    bool held_ = false;
    std::vector<std::string> mainCalls_, workerCalls_;
};

TEST_F(CaptionTest, WhilePlayingTheNextCuesBitmapsAreReadyBeforeItsStartAndDrawTheSame) {
    const std::vector<models::Caption> cues = {cueOf(0.0, 0.9, {{"first", 0.0, 0.4}, {"cue", 0.45, 0.9}}),
                                               cueOf(2.0, 2.9, {{"second", 2.0, 2.4}, {"one", 2.45, 2.9}}),
                                               cueOf(8.0, 8.9, {{"far", 8.0, 8.9}})};
    project(cues, 10);
    ThreadedRaster raster(std::this_thread::get_id());
    auto layer = layerWith(&raster);

    // Paused: nothing is made ahead.
    paintAt(*layer, 0.5);
    settle();
    scheduler.runPending();
    // While paused, running the scheduler's pending work makes nothing ahead and calls the raster
    // on no worker.
    EXPECT_EQ(layer->preparedAhead(), 0);
    EXPECT_TRUE(raster.workerCalls().empty());

    // Playing: the cue within the next seconds is made on the worker, and
    // drawing it at its start rasterises nothing on the main thread.
    editor.isPlaying.set(true);
    settle();
    paintAt(*layer, 0.5);
    // Drives the scheduler until the cue at 2.0, the next within reach of 0.5, is prepared.
    ASSERT_TRUE(scheduler.runUntil([&] { return layer->preparedAhead() == 1; }));
    const auto made = raster.workerCalls();
    EXPECT_FALSE(made.empty());
    for (const std::string& text : made)
        EXPECT_TRUE(text.find("second") != std::string::npos || text == "one") << "only the next cue: " << text;
    const auto mainBefore = raster.mainCalls().size();
    const QImage prepared = paintAt(*layer, 2.2);
    // The paint at 2.2 reuses the worker's bitmaps, so the main thread's call count stays
    // unchanged.
    EXPECT_EQ(raster.mainCalls().size(), mainBefore);
    EXPECT_EQ(layer->preparedAhead(), 1) << "the cue 6 s later is beyond the horizon";

    // The same pixels as a layer that made them in place.
    editor.isPlaying.set(false);
    settle();
    ThreadedRaster plain(std::this_thread::get_id());
    auto reference = layerWith(&plain);
    // A fresh layer, paused, rasterises in place. Its picture must equal the prepared one exactly.
    EXPECT_EQ(prepared, paintAt(*reference, 2.2));
    EXPECT_EQ(reference->preparedAhead(), 0);
}

TEST_F(CaptionTest, WhilePlayingACueIsNeverMadeInAPaintItShowsWhenTheWorkerBringsIt) {
    project({cueOf(0.0, 0.9, {{"first", 0.0, 0.9}}), cueOf(2.0, 2.9, {{"second", 2.0, 2.4}, {"one", 2.45, 2.9}})},
            10);
    ThreadedRaster raster(std::this_thread::get_id());
    auto layer = layerWith(&raster);
    editor.isPlaying.set(true);
    settle();
    // A new scene playing into the middle of a cue (full screen entered, a
    // seek): the worker is slow to bring its bitmaps.
    raster.hold(true);
    // With the worker held, the paint at 2.2 must neither block nor rasterise on the main thread;
    // it draws nothing and counts one paint without its cue.
    const QImage waiting = paintAt(*layer, 2.2);
    EXPECT_TRUE(raster.mainCalls().empty()) << "nothing rasterised in the paint";
    EXPECT_EQ(layer->paintsWithoutACue(), 1);
    EXPECT_TRUE(layer->blockRect().isEmpty());
    QImage black(waiting.size(), waiting.format());
    black.fill(Qt::black);
    EXPECT_EQ(waiting, black) << "the frame shows no caption meanwhile";
    raster.hold(false);
    // Releasing the hold lets the worker deliver the cue now showing.
    ASSERT_TRUE(scheduler.runUntil([&] { return layer->preparedAhead() == 1; })) << "the cue showing is made first";
    const QImage shown = paintAt(*layer, 2.3);
    EXPECT_TRUE(raster.mainCalls().empty());
    // The counter stays at 1: the paint at 2.3 had its cue.
    EXPECT_EQ(layer->paintsWithoutACue(), 1);

    editor.isPlaying.set(false);
    settle();
    ThreadedRaster plain(std::this_thread::get_id());
    auto reference = layerWith(&plain);
    EXPECT_EQ(shown, paintAt(*reference, 2.3));
    // The paused reference makes its bitmaps on the main thread inside the paint, the case the
    // playing layer avoids.
    EXPECT_FALSE(plain.mainCalls().empty()) << "paused, a cue is made where it is drawn";
}

TEST_F(CaptionTest, AStyleChangeDropsBitmapsBeingMadeForTheOldStyle) {
    project({cueOf(0.0, 0.9, {{"first", 0.0, 0.9}}), cueOf(2.0, 2.9, {{"second", 2.0, 2.9}})}, 10);
    ThreadedRaster raster(std::this_thread::get_id());
    auto layer = layerWith(&raster);
    editor.isPlaying.set(true);
    settle();
    // The worker's job for the old style is held, so it is still in flight when the style changes.
    raster.hold(true);  // the worker's bitmaps of the old style wait
    paintAt(*layer, 0.5);
    models::CaptionStyle style = editor.style.get();
    style.fontSize *= 2;
    editor.setCaptionStyle(style);
    settle();
    // After the change, a paint at 1.5 builds a new scene whose cue ahead, at 2.0, is asked for in
    // the new style.
    paintAt(*layer, 1.5);  // a new scene; its own cue ahead is asked for
    raster.hold(false);
    ASSERT_TRUE(scheduler.runUntil([&] { return layer->preparedAhead() == 1; }));
    settle();
    // Extra settling and pending work give the stale results every chance to be taken. The count
    // must stay at 1.
    scheduler.runPending();
    EXPECT_EQ(layer->preparedAhead(), 1) << "the old style's bitmaps were not taken";
    const QImage shown = paintAt(*layer, 2.2);

    editor.isPlaying.set(false);
    settle();
    ThreadedRaster plain(std::this_thread::get_id());
    auto reference = layerWith(&plain);
    const QImage expected = paintAt(*reference, 2.2);
    // A layer built after the change, with the doubled font size, must match in both pixels and
    // block rect; a bitmap of the old style would be narrower.
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(layer->blockRect(), reference->blockRect());
}

}  // namespace
}  // namespace brim::views::preview
