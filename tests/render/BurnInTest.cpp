// Caption and text-overlay layers: their timing keys, the per-word layout
// (with a fake rasteriser that only reports sizes), the overlay geometry,
// the real rasteriser's limits, and the scene's time index and drawing.
#include "render/BurnIn.h"

#include "support/TextTimes.h"

#include <QColor>
#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace brim::render {
namespace {

// Words are `chars × 10` text pixels wide plus 10 padding each side; a text
// listed in `missing` has no bitmap.
class FakeRaster : public TextRaster {
public:
    std::vector<std::string> texts;
    std::vector<std::string> missing;
    std::optional<TextBitmap> caption(const std::string& text, const models::CaptionStyle&, int,
                                      std::optional<models::RGBAColor> fill) override {
        texts.push_back(text + (fill ? "*" : ""));
        if (std::find(missing.begin(), missing.end(), text) != missing.end()) return std::nullopt;
        TextBitmap b;
        b.textWidth = static_cast<int>(text.size()) * 10;
        b.width = b.textWidth + 20;
        b.height = 40;
        b.image = QImage(b.width, b.height, QImage::Format_RGBA8888_Premultiplied);
        b.image.fill(Qt::white);
        return b;
    }
    std::optional<TextBitmap> overlay(const models::TextOverlay&, int, int) override {
        TextBitmap b;
        b.width = b.height = b.textWidth = 20;
        b.image = QImage(20, 20, QImage::Format_RGBA8888_Premultiplied);
        b.image.fill(Qt::white);
        return b;
    }
};

models::Caption cueOf(double start, double end, std::vector<std::tuple<std::string, double, double>> words) {
    models::Caption c;
    c.start = start;
    c.end = end;
    for (auto& [text, s, e] : words) c.words.push_back(models::CaptionWord{models::Uuid::random(), text, s, e});
    return c;
}

bool nonDecreasing(const KeyTrack& k) {
    for (std::size_t i = 1; i < k.keys.size(); ++i)
        if (k.keys[i].time < k.keys[i - 1].time) return false;
    return true;
}

TEST(BurnInKeysTest, AWindowShowsFromItsStartUntilItsEnd) {
    // No ramp on either side: shown at its start, gone at its end, also
    // from 0 and deep into a long movie; an empty window shows nothing.
    struct Case {
        double start, end, t, opacity;
    } cases[] = {
        {2, 4, 1.9999, 0}, {2, 4, 2.0, 1}, {2, 4, 3.9999, 1}, {2, 4, 4.0, 0}, {2, 4, 4.0001, 0},
        {0, 1, 0.0, 1},    {0, 1, 1.0, 0}, {300, 301, 299.9999, 0}, {300, 301, 300, 1}, {300, 301, 301, 0},
        {5, 5, 5.0, 0},    {5, 5, 5.0005, 0}, {5, 4, 4.5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowOpacity(c.start, c.end).at(c.t), c.opacity) << c.start << "-" << c.end << " at " << c.t;
    EXPECT_TRUE(nonDecreasing(windowOpacity(9, 10)));
}

TEST(BurnInKeysTest, ACueStartingWhereAnotherEndsIsNeverDrawnOverIt) {
    // Cue and karaoke word boundaries often fall on a frame time (2.0 s is
    // frame 60): there only the later window shows, and the two never add
    // up to more than one.
    const auto before = windowOpacity(1, 2), after = windowOpacity(2, 3);
    EXPECT_EQ(before.at(2.0), 0);
    EXPECT_EQ(after.at(2.0), 1);
    for (double t = 1.9; t <= 2.1; t += 0.0005) EXPECT_LE(before.at(t) + after.at(t), 1) << t;
    EXPECT_EQ(before.at(1.5), 1);
    EXPECT_EQ(after.at(2.5), 1);
}

TEST(BurnInKeysTest, APopEasesOverItsOwnSpanInRealTime) {
    // 85 % until the start, 106 % at 60 % of the 0.16 s pop, 100 % at its
    // end; never early.
    auto p = pop(60, 62);
    EXPECT_TRUE(p.easeOut);
    EXPECT_DOUBLE_EQ(p.at(59.0), 0.85);
    EXPECT_DOUBLE_EQ(p.at(60.0), 0.85);
    EXPECT_NEAR(p.at(60.0 + 0.096), 1.06, 1e-9);
    EXPECT_NEAR(p.at(60.16), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(p.at(61), 1.0);
    // Ease-out: past the linear value early in each span.
    EXPECT_GT(p.at(60.048), 0.85 + (1.06 - 0.85) * 0.5);
    // A short window: the pop takes at most half of it.
    auto shortPop = pop(1, 1.1);
    EXPECT_NEAR(shortPop.at(1.05), 1.0, 1e-9);
    EXPECT_TRUE(nonDecreasing(pop(9.99, 10)));
    EXPECT_DOUBLE_EQ(pop(3, 3).at(3), 1.0);
}

TEST(BurnInKeysTest, AnOverlayShowsOnItsWindowAndItsFadesFinishByItsEdges) {
    models::TextOverlay o;
    o.start = 3;
    o.end = 4.5;
    struct Case {
        double fadeIn, fadeOut, textOpacity, t, opacity;
    } cases[] = {
        // Without fades: at full strength from the start, gone at the end.
        {0, 0, 1, 2.9999, 0}, {0, 0, 1, 3.0, 1}, {0, 0, 1, 4.4999, 1}, {0, 0, 1, 4.5, 0},
        // A fade-out reaches nothing at the end, a fade-in rises from it.
        {0, 0.5, 1, 4.0, 1}, {0, 0.5, 1, 4.25, 0.5}, {0, 0.5, 1, 4.5, 0},
        {0.5, 0, 1, 3.0, 0}, {0.5, 0, 1, 3.25, 0.5}, {0.5, 0, 1, 3.5, 1},
        // Fades of 1 s on 1.5 s are shortened to 0.75 s each; textOpacity
        // 0.4 is the top.
        {1, 1, 0.4, 3.0, 0}, {1, 1, 0.4, 3.375, 0.2}, {1, 1, 0.4, 3.75, 0.4}, {1, 1, 0.4, 4.125, 0.2},
        {1, 1, 0.4, 4.5, 0},
    };
    for (const auto& c : cases) {
        o.fadeIn = c.fadeIn;
        o.fadeOut = c.fadeOut;
        o.textOpacity = c.textOpacity;
        const auto k = overlayOpacity(o);
        EXPECT_NEAR(k.at(c.t), c.opacity, 1e-6) << c.fadeIn << "/" << c.fadeOut << " at " << c.t;
        EXPECT_TRUE(nonDecreasing(k));
    }
    // From 0: on the first frame.
    o = {};
    o.start = 0;
    o.end = 1;
    EXPECT_EQ(overlayOpacity(o).at(0), 1);
}

// The table of titles and cues, drawn by the scene over black at every
// frame time of the movie: each on exactly its frames.
TEST(BurnInSceneTest, TitlesAndCuesAreDrawnOnExactlyTheFramesOfTheirTimes) {
    brim::testing::TimedRaster raster;
    models::CaptionStyle style;
    brim::testing::timedCaptionStyle(style);
    auto scene = BurnInScene::build(brim::testing::timedCues(), style, brim::testing::timedTitles(), 270, 480,
                                    models::AspectRatio::vertical, brim::testing::kTimedSeconds, raster);
    media::RgbaImage frame;
    const brim::testing::TimedLook look{270, 480};
    for (int i = 0; i < brim::testing::kTimedFrames; ++i) {
        frame.resize(270, 480);
        for (std::size_t p = 0; p < frame.pixels.size(); ++p) frame.pixels[p] = p % 4 == 3 ? 255 : 0;
        scene.draw(double(i) / brim::testing::kTimedFps, frame);
        const auto rgb = [&](int x, int y) {
            const auto* p = frame.at(x, y);
            return std::tuple<int, int, int>(p[0], p[1], p[2]);
        };
        for (const auto& text : brim::testing::timedTexts())
            EXPECT_EQ(look.drawn(text, rgb), brim::testing::drawnOn(text, i)) << text.what << ", frame " << i;
    }
}

TEST(CaptionLayersTest, KaraokeLaysWordsOutByTextWidthWithHighlights) {
    FakeRaster raster;
    models::CaptionStyle style;
    style.fontSize = 100;
    style.wordSpacing = 1;  // gap 14
    style.positionX = 0.5;
    style.positionY = 0.8;
    style.karaokeLead = 0.1;
    style.uppercase = true;
    style.wordPop = true;
    const double T = 10;
    auto layers = captionLayers({cueOf(1, 3, {{"ab", 1.05, 1.5}, {"cde", 1.12, 2}, {"f", 2, 3}})}, style, 1000, 2000,
                                T, raster);
    ASSERT_EQ(layers.size(), 6u);  // base + highlight per word
    // Measured upper-cased, highlight drawn in its own colour.
    EXPECT_EQ(raster.texts, (std::vector<std::string>{"AB", "AB*", "CDE", "CDE*", "F", "F*"}));
    // Widths 20, 30, 10, gaps 14: x starts at 500 - (60 + 28) / 2 = 456.
    EXPECT_DOUBLE_EQ(layers[0].centreX, 466);
    EXPECT_DOUBLE_EQ(layers[2].centreX, 456 + 20 + 14 + 15);
    EXPECT_DOUBLE_EQ(layers[4].centreX, 456 + 20 + 14 + 30 + 14 + 5);
    EXPECT_DOUBLE_EQ(layers[0].centreY, 1600);
    EXPECT_EQ(layers[0].fixedScale, 1.0);
    EXPECT_EQ(layers[1].fixedScale, 1.08);
    EXPECT_FALSE(layers[0].scale);
    // Highlights: from the cue's start (lead before it), at least 0.06 s apart.
    EXPECT_EQ(layers[1].opacity.at(1.0), 1);
    EXPECT_EQ(layers[1].opacity.at(1.054), 1);
    EXPECT_EQ(layers[1].opacity.at(1.07), 0);
    EXPECT_EQ(layers[3].opacity.at(1.07), 1);
    EXPECT_EQ(layers[3].opacity.at(1.89), 1);
    EXPECT_EQ(layers[3].opacity.at(1.91), 0);
    EXPECT_EQ(layers[5].opacity.at(2.95), 1);
    // Base words show for the whole cue.
    EXPECT_EQ(layers[2].opacity.at(1.0), 1);
    EXPECT_EQ(layers[2].opacity.at(2.99), 1);

    style.wordPop = false;
    auto flat = captionLayers({cueOf(1, 3, {{"ab", 1, 2}})}, style, 1000, 2000, T, raster);
    EXPECT_EQ(flat[1].fixedScale, 1.0);
}

TEST(CaptionLayersTest, FormsByRevealModeAndMissingBitmaps) {
    models::CaptionStyle style;
    style.fontSize = 100;
    style.wordSpacing = 1;
    const double T = 10;
    auto cue = cueOf(1, 3, {{"one", 1, 1.5}, {"two", 1.5, 2}, {"three", 2, 3}});
    {
        FakeRaster raster;
        style.reveal = models::CaptionReveal::linePop;
        auto layers = captionLayers({cue}, style, 1000, 2000, T, raster);
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(raster.texts, std::vector<std::string>{"one two three"});
        ASSERT_TRUE(layers[0].scale);
        EXPECT_DOUBLE_EQ(layers[0].scale->at(0.5), 0.85);
    }
    {
        FakeRaster raster;
        style.reveal = models::CaptionReveal::karaoke;
        auto overridden = cue;
        overridden.textOverride = "Hello";
        style.uppercase = true;
        auto layers = captionLayers({overridden}, style, 1000, 2000, T, raster);
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(raster.texts, std::vector<std::string>{"HELLO"});
        EXPECT_TRUE(layers[0].scale);
        style.uppercase = false;
    }
    {
        FakeRaster raster;
        raster.missing = {"two"};
        style.reveal = models::CaptionReveal::perWord;
        auto layers = captionLayers({cue}, style, 1000, 2000, T, raster);
        ASSERT_EQ(layers.size(), 2u);  // the missing word takes no room
        // "one" (30) and "three" (50) with one gap of 14: x from 500 - 47.
        EXPECT_DOUBLE_EQ(layers[0].centreX, 453 + 15);
        EXPECT_DOUBLE_EQ(layers[1].centreX, 453 + 30 + 14 + 25);
        // Each word appears with its pop at its highlight time and stays.
        EXPECT_EQ(layers[1].opacity.at(1.8), 0);
        EXPECT_EQ(layers[1].opacity.at(1.9), 1);
        EXPECT_EQ(layers[1].opacity.at(2.99), 1);
        EXPECT_DOUBLE_EQ(layers[1].scale->at(1.8), 0.85);
    }
}

TEST(TextOverlayGeometryTest, SizesScaleWithTheCanvas) {
    models::TextOverlay o;
    o.fontSize = 96;
    o.strokeWidth = 4;
    o.shadowRadius = 6;
    struct Case {
        int canvasWidth;
        models::AspectRatio aspect;
        double px;
    } cases[] = {
        {1080, models::AspectRatio::vertical, 96},
        {720, models::AspectRatio::vertical, 64},
        {1920, models::AspectRatio::landscape, 96},
        {853, models::AspectRatio::landscape, 96 * 853.0 / 1920},
    };
    for (const auto& c : cases) {
        const auto m = overlayMetrics(o, c.canvasWidth, overlayReferenceWidth(c.aspect));
        EXPECT_NEAR(m.fontPixels, c.px, 1e-9) << c.canvasWidth;
    }
    o.scale = 2;
    o.background = models::TextBackground::pill;
    const auto m = overlayMetrics(o, 1080, 1080);
    EXPECT_DOUBLE_EQ(m.fontPixels, 192);
    EXPECT_DOUBLE_EQ(m.strokeWidth, 8);
    EXPECT_DOUBLE_EQ(m.shadowBlur, 6);  // scale leaves the shadow alone
    EXPECT_EQ(m.platePadding, 54);      // ⌈192 × 0.28⌉
    EXPECT_EQ(m.outerPadding, 33);      // ⌈8 × 1.6 + 10 + 10⌉
    EXPECT_DOUBLE_EQ(overlayCanvasFactor(500, 0), 1);
}

TEST(TextOverlayGeometryTest, LineBreaks) {
    struct Case {
        std::u16string text;
        std::size_t lines;
    } cases[] = {
        {u"", 1}, {u"a", 1}, {u"a\r\nb", 2}, {u"a\n\nb", 3}, {u"a\rb\nc", 3}, {u"a\u2028b", 2}, {u"a\r\n", 2},
        {u"a\n\r", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(overlayLines(c.text).size(), c.lines);
    EXPECT_EQ(overlayLines(u"ab\r\ncd")[1], u"cd");
}

TEST(QtTextRasterTest, DrawsTextAndRefusesHugeBitmaps) {
    QtTextRaster raster;
    models::CaptionStyle style;
    style.fontSize = 40;
    style.shadowEnabled = false;
    style.strokeWidth = 0;
    EXPECT_EQ(captionPadding(style), 10);
    auto word = raster.caption("Hello", style, 1080, std::nullopt);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->width, word->textWidth + 20);
    EXPECT_GT(word->textWidth, 40);
    // Something white is drawn.
    int lit = 0;
    for (int y = 0; y < word->image.height(); ++y)
        for (int x = 0; x < word->image.width(); ++x) lit += qAlpha(word->image.pixel(x, y)) > 200;
    EXPECT_GT(lit, 50);
    // A long caption wraps at the canvas width.
    auto line = raster.caption("many words that do not fit on one narrow line", style, 200, std::nullopt);
    ASSERT_TRUE(line);
    EXPECT_LE(line->textWidth, 200);
    EXPECT_GT(line->height, 2 * 40);
    // 8000 pixels or more: nothing, for captions and overlays alike.
    style.fontSize = 9000;
    EXPECT_FALSE(raster.caption("x", style, 1080, std::nullopt));
    models::TextOverlay o;
    o.text = std::string(400, 'W');
    o.fontSize = 96;
    EXPECT_FALSE(raster.overlay(o, 1080, 1080));
    o.text = "Title\r\nTwo";
    auto two = raster.overlay(o, 1080, 1080);
    ASSERT_TRUE(two);
    auto one = raster.overlay([&] { auto c = o; c.text = "Title"; return c; }(), 1080, 1080);
    ASSERT_TRUE(one);
    o.lineSpacing = 0.3;  // treated as 0.5
    auto tight = raster.overlay(o, 1080, 1080);
    ASSERT_TRUE(tight);
    const int P = overlayMetrics(o, 1080, 1080).outerPadding;
    EXPECT_EQ(two->height - 2 * P, 2 * (one->height - 2 * P));  // two lines, not three
    EXPECT_LT(tight->height, two->height);
}

TEST(BurnInSceneTest, IndexesLayersByTimeAndDrawsThemAtTheirTime) {
    FakeRaster raster;
    models::CaptionStyle style;
    style.reveal = models::CaptionReveal::perWord;
    style.positionX = 0.5;
    style.positionY = 0.5;
    std::vector<models::Caption> cues;
    const double T = 600;
    for (int i = 0; i < 500; ++i) cues.push_back(cueOf(i, i + 0.9, {{"w", i + 0.0, i + 0.5}}));
    models::TextOverlay title;
    title.start = 0;
    title.end = T;
    title.positionX = 0.1;
    title.positionY = 0.1;
    auto scene = BurnInScene::build(cues, style, {title}, 200, 100, models::AspectRatio::landscape, T, raster);
    EXPECT_EQ(scene.size(), 501u);
    EXPECT_EQ(scene.builtCount(), 0u);  // nothing drawn before it is needed
    const auto at = scene.layersAt(250.5);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_DOUBLE_EQ(at[0]->centreY, 50);  // the word
    EXPECT_DOUBLE_EQ(at[1]->centreY, 10);  // the overlay, above the captions
    // This cue and the title.
    EXPECT_EQ(scene.builtCount(), 2u);
    // Walking through the movie keeps only the current ones.
    for (double t = 0; t < T; t += 0.25) {
        scene.layersAt(t);
        ASSERT_LE(scene.builtCount(), 2u) << t;
    }

    media::RgbaImage frame;
    frame.resize(200, 100);
    const auto clear = [&] {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                auto* p = frame.row(y) + x * 4;
                p[0] = p[1] = p[2] = 0;
                p[3] = 255;
            }
    };
    clear();
    scene.draw(250.5, frame);
    EXPECT_GT(frame.at(100, 50)[0], 240);  // the word at the centre
    EXPECT_GT(frame.at(20, 10)[0], 240);   // the title
    EXPECT_EQ(frame.at(100, 50)[3], 255);  // still opaque
    clear();
    scene.draw(250.95, frame);              // between cues
    EXPECT_EQ(frame.at(100, 50)[0], 0);
    EXPECT_GT(frame.at(20, 10)[0], 240);
}

TEST(BurnInSceneTest, LayersMadeAheadOnAnotherThreadAreDrawnWithoutRasterisingAgain) {
    models::CaptionStyle style;
    style.reveal = models::CaptionReveal::karaoke;
    const std::vector<models::Caption> cues = {cueOf(0, 0.9, {{"one", 0, 0.4}, {"two", 0.45, 0.9}}),
                                               cueOf(2, 2.9, {{"three", 2, 2.5}}), cueOf(4, 4.9, {{"four", 4, 4.5}}),
                                               cueOf(20, 20.9, {{"later", 20, 20.5}})};
    const double T = 30;
    FakeRaster raster, inPlace;
    auto scene = BurnInScene::build(cues, style, {}, 1080, 1920, models::AspectRatio::vertical, T, raster);
    auto reference = BurnInScene::build(cues, style, {}, 1080, 1920, models::AspectRatio::vertical, T, inPlace);
    scene.layersAt(0.5);

    // The next cue without layers, within the horizon only.
    EXPECT_FALSE(scene.nextToMake(0.5, 1.0)) << "the next cue starts beyond the horizon";
    auto recipe = scene.nextToMake(0.5, 3.0);
    ASSERT_TRUE(recipe);
    ASSERT_TRUE(recipe->cue);
    EXPECT_EQ(recipe->cue->start, 2);

    // Made on another thread with a raster of its own.
    std::vector<BurnLayer> made;
    std::thread([&] {
        FakeRaster own;
        made = BurnInScene::make(*recipe, own);
    }).join();
    const std::size_t before = raster.texts.size();
    EXPECT_TRUE(scene.provide(recipe->entry, std::move(made)));
    EXPECT_FALSE(scene.provide(recipe->entry, {})) << "an entry holding layers keeps them";
    EXPECT_EQ(scene.nextToMake(0.5, 5.0)->cue->start, 4) << "the made cue is not asked for again";

    scene.layersAt(1.5);  // between the cues: the made layers are kept for their time
    const auto at = scene.layersAt(2.2);
    EXPECT_EQ(raster.texts.size(), before) << "nothing rasterised when the cue's time came";
    const auto expected = reference.layersAt(2.2);
    ASSERT_EQ(at.size(), expected.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(at[i]->image, expected[i]->image);
        EXPECT_DOUBLE_EQ(at[i]->centreX, expected[i]->centreX);
        EXPECT_DOUBLE_EQ(at[i]->centreY, expected[i]->centreY);
        EXPECT_DOUBLE_EQ(at[i]->opacity.at(2.2), expected[i]->opacity.at(2.2));
    }

    // Made layers go like the others once their time is passed or seeked
    // away from, and are never kept for a time far ahead.
    auto four = scene.nextToMake(2.2, 3.0);
    ASSERT_TRUE(four);
    scene.provide(four->entry, BurnInScene::make(*four, raster));
    scene.layersAt(3.5);
    EXPECT_EQ(scene.builtCount(), 1u) << "the cue ahead is kept, the one passed let go";
    scene.layersAt(6);
    EXPECT_EQ(scene.builtCount(), 0u) << "jumped over: let go";
    auto later = scene.nextToMake(18, 3.0);
    ASSERT_TRUE(later);
    scene.provide(later->entry, BurnInScene::make(*later, raster));
    scene.layersAt(19);
    EXPECT_EQ(scene.builtCount(), 1u);
    scene.layersAt(1.5);
    EXPECT_EQ(scene.builtCount(), 0u) << "more than kKeepAhead ahead after a seek back: let go";
}

TEST(BurnInSceneTest, ACueLeftOutIsNotMadeWhereItIsDrawnAndIsTheFirstToMake) {
    models::CaptionStyle style;
    const std::vector<models::Caption> cues = {cueOf(0, 0.9, {{"one", 0, 0.9}}), cueOf(2, 2.9, {{"two", 2, 2.9}})};
    FakeRaster raster;
    auto scene = BurnInScene::build(cues, style, {}, 1080, 1920, models::AspectRatio::vertical, 10, raster);
    const auto waiting = scene.hold(0.5, BurnInScene::Missing::leaveOut);
    EXPECT_TRUE(waiting.layers.empty());
    EXPECT_EQ(waiting.leftOut, 1u);
    EXPECT_TRUE(raster.texts.empty()) << "nothing rasterised";
    EXPECT_EQ(scene.builtCount(), 0u);

    // The cue showing comes before the next one.
    auto recipe = scene.nextToMake(0.5, 3.0);
    ASSERT_TRUE(recipe && recipe->cue);
    EXPECT_EQ(recipe->cue->start, 0);
    FakeRaster own;
    EXPECT_TRUE(scene.provide(recipe->entry, BurnInScene::make(*recipe, own)));
    const auto shown = scene.hold(0.5, BurnInScene::Missing::leaveOut);
    EXPECT_FALSE(shown.layers.empty());
    EXPECT_EQ(shown.leftOut, 0u);
    EXPECT_EQ(scene.nextToMake(0.5, 3.0)->cue->start, 2);
    EXPECT_FALSE(scene.nextToMake(3.5, 3.0)) << "a cue passed is not asked for";
    EXPECT_TRUE(raster.texts.empty());
}

}  // namespace
}  // namespace brim::render
