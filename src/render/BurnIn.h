#pragma once
// Captions and text overlays as animated layers over a finished frame, the
// same for the preview and the export. Each layer is a text bitmap
// (TextRaster) with a centre on the canvas, key-framed opacity and scale over
// timeline seconds, and optionally a fixed scale and a rotation. A scene
// indexes its layers by time, so a long movie with thousands of per-word
// layers draws only those whose window holds the frame's time.
//
//   render::QtTextRaster raster;
//   render::BurnInScene scene = render::BurnInScene::build(captions, style, overlays, canvas, T, aspect, raster);
//   scene.draw(t, frame);  // over an opaque RGBA8 frame, in place
#include "media/RgbaImage.h"
#include "models/AspectRatio.h"
#include "models/Caption.h"
#include "models/CaptionStyle.h"
#include "models/TextOverlay.h"
#include "render/TextRaster.h"

#include <QImage>
#include <QPainter>

class QPainter;

#include <memory>
#include <optional>
#include <vector>

namespace brim::render {

// A value over time: linear between keys (or easing out on each span, as a
// pop does), the first value before the first key and the last after the
// last. Two keys at one time make a step: the later one's value holds from
// that instant.
struct KeyTrack {
    struct Key {
        double time = 0;  // seconds
        double value = 0;
    };
    std::vector<Key> keys;
    bool easeOut = false;  // each span eases out over its own length
    double at(double t) const;
};

// The ease-out curve (cubic Bézier 0, 0, 0.58, 1) at a span fraction 0…1.
double easeOut(double x);

struct BurnLayer {
    QImage image;              // premultiplied RGBA
    double centreX = 0;        // canvas pixels from the left
    double centreY = 0;        // canvas pixels from the top
    double fixedScale = 1;     // about the centre (the karaoke highlight's 1.08)
    double rotation = 0;       // degrees, clockwise on the picture
    KeyTrack opacity;
    std::optional<KeyTrack> scale;  // the pop
    // Where the opacity may be above 0, visibleFrom <= t < visibleTo;
    // outside it the layer is not drawn.
    double visibleFrom = 0;
    double visibleTo = 0;
};

// A text shows on exactly the times t with start <= t < end: from its start
// on (a title from 0 is on the movie's first frame), gone at its end (where
// one cue ends and the next starts, the next alone shows), and a fade-out
// has finished by the end. Times are timeline seconds.

// Visible (opacity 1) from `start` until `end`; never when end <= start.
KeyTrack windowOpacity(double start, double end);
// Stands at 85 % until `at`, overshoots to 106 % at 60 % of the pop and
// settles at 100 %; the pop lasts at most 0.16 s and half the window.
KeyTrack pop(double at, double end);
// A text overlay's opacity: its window, its fades (at most half the window
// each, the fade-in from nothing at the start, the fade-out to nothing at
// the end) and its textOpacity.
KeyTrack overlayOpacity(const models::TextOverlay& overlay);

// The caption layers of the cues, in drawing order, over a canvas of W × H
// pixels and a movie of T seconds (nothing when T is not above 0).
std::vector<BurnLayer> captionLayers(const std::vector<models::Caption>& cues, const models::CaptionStyle& style,
                                     int W, int H, double T, TextRaster& raster);
// An overlay's layer, or none (empty window, no bitmap).
std::optional<BurnLayer> overlayLayer(const models::TextOverlay& overlay, int W, int H, models::AspectRatio aspect,
                                      double T, TextRaster& raster);

// Draws one layer at time t with `painter`'s own transform and opacity
// carried on: canvas pixels map to painter units through `canvasScale`. The
// export draws over frame pixels with it; the preview over its canvas points.
void drawBurnLayer(QPainter& painter, const BurnLayer& layer, double t, double canvasScale = 1.0);

// The burn-in of one movie. Layers are made per cue and per overlay only when
// the time being drawn reaches them, and dropped once it leaves them, so a
// long movie with thousands of words never holds all their bitmaps at once.
// One thread at a time; the raster must outlive the scene.
class BurnInScene {
public:
    BurnInScene() = default;
    // Captions first, then overlays in list order (later above).
    static BurnInScene build(const std::vector<models::Caption>& cues, const models::CaptionStyle& style,
                             const std::vector<models::TextOverlay>& overlays, int W, int H,
                             models::AspectRatio aspect, double T, TextRaster& raster);
    bool empty() const { return entries_.empty(); }
    // Cues and overlays that may draw something.
    std::size_t size() const { return entries_.size(); }
    // What a draw does with a cue or overlay whose window holds t and whose
    // layers are not made yet: makes them there and then (the export, a
    // still preview), or leaves it out (a preview playing on, whose layers
    // come from nextToMake and provide on another thread).
    enum class Missing { make, leaveOut };
    // The layers whose window holds t, in drawing order; valid until the next
    // call. Layers of other times are released.
    std::vector<const BurnLayer*> layersAt(double t, Missing missing = Missing::make);
    // Draws the layers of time t over `frame` (opaque sRGB RGBA8), in place.
    // `frame` may be smaller or larger than the canvas the layers were laid
    // out on: `canvasScale` maps canvas pixels to frame pixels.
    void draw(double t, media::RgbaImage& frame, double canvasScale = 1.0);

    // The layers of one time, kept alive on their own: drawn on any thread
    // (several at once), after the scene has moved on. Their bitmaps are
    // made once per cue and overlay and shared, never changed.
    struct Held {
        double t = 0;
        std::vector<const BurnLayer*> layers;
        std::vector<std::shared_ptr<const std::vector<BurnLayer>>> keep;
        std::size_t leftOut = 0;  // entries left out, their layers not made (Missing::leaveOut)
    };
    // Like layersAt(t), held (the scene's one thread).
    Held hold(double t, Missing missing = Missing::make);
    // Draws held layers as draw(t, ...) does; any thread.
    static void draw(const Held& held, media::RgbaImage& frame, double canvasScale = 1.0);
    // Paints `layers` as they stand at time t into `painter`, whose current
    // transform maps canvas pixels × `canvasScale` to its device. The one
    // painting of the layers: the export's frames and the live preview both
    // come through here, so they show the same pixels.
    static void render(QPainter& painter, const std::vector<const BurnLayer*>& layers, double t,
                       double canvasScale = 1.0);
    // How many entries hold their layers now (for tests).
    std::size_t builtCount() const;

    // Making an entry's layers ahead of time on another thread, so the
    // frame that first shows a cue only draws it. A recipe copies all the
    // making needs: the scene may change or go while it is made.
    struct Recipe {
        std::size_t entry = 0;
        std::optional<models::Caption> cue;
        std::optional<models::TextOverlay> overlay;
        models::CaptionStyle style;
        int W = 0, H = 0;
        models::AspectRatio aspect = models::AspectRatio::vertical;
        double T = 0;
    };
    // The entry holding no layers that shows at t (one left out) or else
    // starts next after t, no later than t + horizon; nothing when there is
    // none.
    std::optional<Recipe> nextToMake(double t, double horizon) const;
    // The recipe's layers, exactly as the scene would make them; any
    // thread, with a raster that may be called on it.
    static std::vector<BurnLayer> make(const Recipe& recipe, TextRaster& raster);
    // Hands layers made from nextToMake's recipe to their entry (ignored
    // when it holds layers already). They are kept while the entry lies
    // ahead of the time drawn, at most kKeepAhead seconds, or shows; then
    // released like the others. True when the entry took them.
    bool provide(std::size_t entry, std::vector<BurnLayer> layers);
    static constexpr double kKeepAhead = 10.0;

private:
    struct Entry {
        double from = 0, to = 0;      // may show something within [from, to]
        int cue = -1, overlay = -1;   // the source, by index
        std::shared_ptr<const std::vector<BurnLayer>> layers;
        bool ahead = false;           // provided before its time came
    };
    static constexpr double kBucket = 1.0;  // seconds per index bucket
    void index(std::size_t entry);
    const std::shared_ptr<const std::vector<BurnLayer>>& layersOf(Entry& entry);

    std::vector<models::Caption> cues_;
    models::CaptionStyle style_;
    std::vector<models::TextOverlay> overlays_;
    int W_ = 0, H_ = 0;
    models::AspectRatio aspect_ = models::AspectRatio::vertical;
    double T_ = 0;
    TextRaster* raster_ = nullptr;
    std::vector<Entry> entries_;
    std::vector<std::vector<std::size_t>> buckets_;
    std::vector<std::size_t> built_;  // entries holding their layers
};

}  // namespace brim::render
