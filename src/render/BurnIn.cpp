/*
 * Turns caption cues and text overlays into positioned text bitmaps (burn layers) with keyed
 * opacity and scale tracks, and paints the ones showing at a time onto a frame. BurnInScene::build
 * indexes every cue and overlay into time buckets without rasterising anything; hold then
 * rasterises an entry's layers the first time a time inside it is asked for, and releases them
 * once time leaves it. nextToMake, make and provide let the caller rasterise an upcoming entry
 * ahead, from a self-contained recipe, and hand the result back. The TextRaster given to build is
 * kept by pointer, so it must outlive the scene.
 */
#include "render/BurnIn.h"

#include "models/CaptionTiming.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brim::render {

namespace {

// Where the track may be above 0: from the key before its first positive
// value until the key after its last one.
void visibleSpan(BurnLayer& layer) {
    // A key only counts when its value is above 0. Trace windowOpacity(2, 5): the positive keys
    // sit at indices 1 and 2, so the span is 2 to 5, and hold's test visibleFrom <= t < visibleTo
    // hides the layer at exactly 5.
    const auto& keys = layer.opacity.keys;
    layer.visibleFrom = std::numeric_limits<double>::infinity();
    layer.visibleTo = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!(keys[i].value > 0)) continue;
        layer.visibleFrom = std::min(layer.visibleFrom, i == 0 ? -std::numeric_limits<double>::infinity() : keys[i - 1].time);
        layer.visibleTo = std::max(layer.visibleTo, i + 1 < keys.size() ? keys[i + 1].time : std::numeric_limits<double>::infinity());
    }
}

BurnLayer layerOf(const TextBitmap& bitmap, double cx, double cy) {
    BurnLayer layer;
    layer.image = bitmap.image;
    layer.centreX = cx;
    layer.centreY = cy;
    return layer;
}

}  // namespace

double easeOut(double x) {
    // The curve runs from (0,0) to (1,1), and bx rises monotonically on [0,1], so bisection finds
    // u. Forty halvings narrow u to about 1e-12.
    x = std::clamp(x, 0.0, 1.0);
    // Bézier with P1 = (0, 0), P2 = (0.58, 1): solve x(u) for u, return y(u).
    const auto bx = [](double u) { return 3 * (1 - u) * u * u * 0.58 + u * u * u; };
    const auto by = [](double u) { return 3 * (1 - u) * u * u + u * u * u; };
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (bx(mid) < x ? lo : hi) = mid;
    }
    return by((lo + hi) / 2);
}

double KeyTrack::at(double t) const {
    if (keys.empty()) return 0;
    // The negated test also sends a NaN t to the first key's value.
    if (!(t >= keys.front().time)) return keys.front().value;
    // upper_bound returns the first key strictly later than t, so for two keys at one time `a` is
    // the later of them. Then b.time > a.time and the division below never divides by zero. For
    // windowOpacity(2, 5) at t = 2, a is {2,1} and the value is 1.
    const auto next = std::upper_bound(keys.begin(), keys.end(), t, [](double v, const Key& k) { return v < k.time; });
    if (next == keys.end()) return keys.back().value;
    const Key& a = *(next - 1);
    const Key& b = *next;
    double x = (t - a.time) / (b.time - a.time);
    if (easeOut) x = render::easeOut(x);
    return a.value + (b.value - a.value) * x;
}

KeyTrack windowOpacity(double start, double end) {
    KeyTrack track;
    // An empty or NaN window gives a single zero key, so visibleSpan finds nothing positive and
    // the layer never shows.
    if (!(end > start)) {
        track.keys = {{start, 0}};
        return track;
    }
    // Two keys at one time make a step: the later value holds from that
    // instant on, so the window opens at its start and is shut at its end.
    track.keys = {{start, 0}, {start, 1}, {end, 1}, {end, 0}};
    return track;
}

KeyTrack pop(double at, double end) {
    KeyTrack track;
    track.easeOut = true;
    // The overshoot lasts half the window, capped at 0.16 s. For at = 1 and end = 1.2, w = 0.1,
    // giving keys at 1 (0.85), 1.06 (1.06) and 1.1 (1.0). A negative window is clamped to w = 0.
    const double w = std::min(std::max(end - at, 0.0) * 0.5, 0.16);
    track.keys = {{at, 0.85}, {at + 0.6 * w, 1.06}, {at + w, 1.0}};
    return track;
}

KeyTrack overlayOpacity(const models::TextOverlay& o) {
    KeyTrack track;
    const double s = o.start, e = o.end;
    if (!(e > s)) {
        track.keys = {{s, 0}};
        return track;
    }
    const double half = (e - s) / 2;
    // Each fade is clamped to [0, half the span], so the fades never cross. For s = 0, e = 4,
    // fadeIn 3 and fadeOut 1, the keys are {0,0}, {2,op}, {3,op}, {4,0}. A NaN opacity means fully
    // opaque, and a set one is clamped and rounded to float precision.
    const double fi = std::min(half, std::max(o.fadeIn, 0.0));
    const double fo = std::min(half, std::max(o.fadeOut, 0.0));
    const double op = std::isnan(o.textOpacity) ? 1.0 : static_cast<float>(std::clamp(o.textOpacity, 0.0, 1.0));
    // Without a fade the opacity steps at the edge; with one it ramps from
    // nothing at the start and back to nothing at the end.
    track.keys = {{s, 0}, {s + fi, op}, {e - fo, op}, {e, 0}};
    return track;
}

std::vector<BurnLayer> captionLayers(const std::vector<models::Caption>& cues, const models::CaptionStyle& style,
                                     int W, int H, double T, TextRaster& raster) {
    std::vector<BurnLayer> out;
    if (!(T > 0) || cues.empty()) return out;
    const double cx = W * style.positionX;
    // Positions are fractions of the frame, so a positionX of 0.5 on a width of 1080 puts the
    // centre at x 540.
    const double cy = H * style.positionY;  // from the top
    const double gap = style.fontSize * 0.14 * style.wordSpacing;
    const auto cased = [&](const std::string& s) { return style.uppercase ? upperCased(s) : s; };
    for (const auto& cue : cues) {
        // Only cues with timed words, no override text and a reveal other than linePop are split
        // into one layer per word. Everything else becomes a single bitmap for the whole line.
        const bool perWordForm = !cue.textOverride && style.reveal != models::CaptionReveal::linePop && !cue.words.empty();
        if (!perWordForm) {
            std::string text;
            if (cue.textOverride) {
                text = *cue.textOverride;
            } else {
                for (std::size_t i = 0; i < cue.words.size(); ++i) text += (i ? " " : "") + cue.words[i].text;
            }
            auto bitmap = raster.caption(cased(text), style, W, std::nullopt);
            // A line the raster cannot make is left out, and the rest of the cues are still laid
            // out.
            if (!bitmap) continue;
            BurnLayer layer = layerOf(*bitmap, cx, cy);
            layer.opacity = windowOpacity(cue.start, cue.end);
            layer.scale = pop(cue.start, cue.end);
            visibleSpan(layer);
            out.push_back(std::move(layer));
            continue;
        }
        const std::vector<double> starts = models::CaptionTiming::highlightStarts(cue, style.karaokeLead);
        struct Word {
            TextBitmap base;
            std::optional<TextBitmap> highlight;
            double from, to;
        };
        std::vector<Word> words;
        for (std::size_t k = 0; k < cue.words.size(); ++k) {
            const std::string text = cased(cue.words[k].text);
            auto base = raster.caption(text, style, W, std::nullopt);
            if (!base) continue;  // no layer and no room
            std::optional<TextBitmap> highlight;
            if (style.reveal == models::CaptionReveal::karaoke)
                highlight = raster.caption(text, style, W, style.highlightColor);
            // A word's window ends where the next highlight starts, and the last word's window
            // ends at the cue's end. The index is the word's position in the cue even when an
            // earlier word was skipped.
            const double to = k + 1 < starts.size() ? starts[k + 1] : cue.end;
            words.push_back({std::move(*base), std::move(highlight), starts[k], to});
        }
        double total = 0;
        for (const auto& w : words) total += w.base.textWidth;
        // The words and the gaps between them are centred on cx. For widths 100 and 60, a gap of
        // 10 and cx = 500, x starts at 415, and the centres come out at 465 and 530.
        double x = cx - (total + gap * (words.empty() ? 0.0 : double(words.size() - 1))) / 2.0;
        for (auto& w : words) {
            const double centre = x + w.base.textWidth / 2.0;
            x += w.base.textWidth + gap;
            // In karaoke, the plain word shows for the whole cue and the highlight copy is drawn
            // after it, so it sits on top only during its own word window. The other per-word
            // reveals make each word appear at its start and stay until the cue ends.
            if (style.reveal == models::CaptionReveal::karaoke) {
                BurnLayer base = layerOf(w.base, centre, cy);
                base.opacity = windowOpacity(cue.start, cue.end);
                visibleSpan(base);
                out.push_back(std::move(base));
                if (w.highlight) {
                    BurnLayer lit = layerOf(*w.highlight, centre, cy);
                    lit.fixedScale = style.wordPop ? 1.08 : 1.0;
                    lit.opacity = windowOpacity(w.from, w.to);
                    visibleSpan(lit);
                    out.push_back(std::move(lit));
                }
            } else {
                BurnLayer layer = layerOf(w.base, centre, cy);
                layer.opacity = windowOpacity(w.from, cue.end);
                layer.scale = pop(w.from, cue.end);
                visibleSpan(layer);
                out.push_back(std::move(layer));
            }
        }
    }
    return out;
}

std::optional<BurnLayer> overlayLayer(const models::TextOverlay& overlay, int W, int H, models::AspectRatio aspect,
                                      double T, TextRaster& raster) {
    if (!(overlay.end > overlay.start) || !(T > 0)) return std::nullopt;
    auto bitmap = raster.overlay(overlay, W, overlayReferenceWidth(aspect));
    if (!bitmap) return std::nullopt;
    BurnLayer layer = layerOf(*bitmap, W * overlay.positionX, H * overlay.positionY);
    // A non-finite rotation is drawn unrotated, not passed on to the transform.
    layer.rotation = std::isfinite(overlay.rotation) ? overlay.rotation : 0;
    layer.opacity = overlayOpacity(overlay);
    visibleSpan(layer);
    return layer;
}

BurnInScene BurnInScene::build(const std::vector<models::Caption>& cues, const models::CaptionStyle& style,
                               const std::vector<models::TextOverlay>& overlays, int W, int H,
                               models::AspectRatio aspect, double T, TextRaster& raster) {
    BurnInScene scene;
    // With no positive duration, the scene is left with no entries, so hold finds no buckets and
    // draws nothing.
    if (!(T > 0)) return scene;
    scene.cues_ = cues;
    scene.style_ = style;
    scene.overlays_ = overlays;
    scene.W_ = W;
    scene.H_ = H;
    scene.aspect_ = aspect;
    scene.T_ = T;
    scene.raster_ = &raster;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const auto& cue = cues[i];
        // Karaoke highlight starts may run past the cue's end.
        double last = cue.end;
        for (double h : models::CaptionTiming::highlightStarts(cue, style.karaokeLead)) last = std::max(last, h);
        Entry e;
        e.cue = static_cast<int>(i);
        e.from = cue.start;
        e.to = last;
        // Only NaN bounds are skipped here. A cue whose end is not after its start still gets an
        // entry, and its layers then never show because windowOpacity gives them no positive key.
        if (std::isnan(e.from) || std::isnan(e.to)) continue;
        scene.entries_.push_back(std::move(e));
        scene.index(scene.entries_.size() - 1);
    }
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const auto& o = overlays[i];
        if (!(o.end > o.start)) continue;
        Entry e;
        e.overlay = static_cast<int>(i);
        e.from = o.start;
        e.to = o.end;
        scene.entries_.push_back(std::move(e));
        scene.index(scene.entries_.size() - 1);
    }
    return scene;
}

void BurnInScene::index(std::size_t entry) {
    const Entry& e = entries_[entry];
    // An entry goes into every bucket of kBucket seconds that its span touches. Negative times
    // fall into bucket 0, and the end is capped a second past the duration so the bucket count
    // stays bounded.
    const auto first = static_cast<std::size_t>(std::floor(std::max(e.from, 0.0) / kBucket));
    const auto last = static_cast<std::size_t>(std::floor(std::max(std::min(e.to, T_ + 1.0), 0.0) / kBucket));
    if (buckets_.size() <= last) buckets_.resize(last + 1);
    for (std::size_t b = first; b <= last; ++b) buckets_[b].push_back(entry);
}

const std::shared_ptr<const std::vector<BurnLayer>>& BurnInScene::layersOf(Entry& e) {
    // Layers are built once and shared as const. Their pointers stay valid while any Held keeps
    // the shared vector, even after the entry drops it.
    if (!e.layers) {
        if (e.cue >= 0) {
            e.layers = std::make_shared<const std::vector<BurnLayer>>(
                captionLayers({cues_[static_cast<std::size_t>(e.cue)]}, style_, W_, H_, T_, *raster_));
        } else {
            std::vector<BurnLayer> layers;
            if (auto layer = overlayLayer(overlays_[static_cast<std::size_t>(e.overlay)], W_, H_, aspect_, T_, *raster_))
                layers.push_back(std::move(*layer));
            e.layers = std::make_shared<const std::vector<BurnLayer>>(std::move(layers));
        }
    }
    return e.layers;
}

std::vector<const BurnLayer*> BurnInScene::layersAt(double t, Missing missing) { return hold(t, missing).layers; }

BurnInScene::Held BurnInScene::hold(double t, Missing missing) {
    Held held;
    held.t = t;
    std::vector<const BurnLayer*>& out = held.layers;
    if (buckets_.empty()) return held;
    // A time past the last bucket reads the last one. The exact from/to test below still decides
    // whether an entry is active.
    const double clamped = std::clamp(t, 0.0, static_cast<double>(buckets_.size() - 1) * kBucket);
    const auto& bucket = buckets_[static_cast<std::size_t>(std::floor(clamped / kBucket))];
    std::vector<std::size_t> active;
    for (std::size_t i : bucket) {
        Entry& e = entries_[i];
        if (!(e.from <= t && t <= e.to)) continue;
        // Missing::leaveOut never rasterises here: the entry is counted in leftOut for the caller
        // to make ahead, and its text is not drawn this time.
        if (!e.layers && missing == Missing::leaveOut) {
            ++held.leftOut;
            continue;
        }
        active.push_back(i);
        if (!e.layers) built_.push_back(i);
        const auto& layers = layersOf(e);
        bool shows = false;
        for (const BurnLayer& layer : *layers)
            if (layer.visibleFrom <= t && t < layer.visibleTo) {
                out.push_back(&layer);
                shows = true;
            }
        // held.keep holds the shown vectors, so the release below cannot free the layers that the
        // pointers in `out` refer to.
        if (shows) held.keep.push_back(layers);
    }
    // Bitmaps of other times are let go (the export moves on; a preview
    // that comes back makes them again), except those made ahead for a
    // time still to come.
    std::erase_if(built_, [&](std::size_t i) {
        Entry& e = entries_[i];
        if (std::find(active.begin(), active.end(), i) != active.end()) {
            e.ahead = false;
            return false;
        }
        // An entry provided ahead is kept until its start only while that start is at most
        // kKeepAhead away. Past the start, or once it has been active, it is released like any
        // other entry.
        if (e.ahead && t < e.from && e.from - t <= kKeepAhead) return false;
        e.layers.reset();
        e.ahead = false;
        return true;
    });
    return held;
}

std::size_t BurnInScene::builtCount() const { return built_.size(); }

std::optional<BurnInScene::Recipe> BurnInScene::nextToMake(double t, double horizon) const {
    const Entry* next = nullptr;
    std::size_t index = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // This picks the earliest-starting entry that is still unbuilt, not yet over and starting
        // within the horizon. The recipe copies the cue or overlay and the frame settings, so make
        // needs only a raster.
        if (e.layers || !(e.to >= t) || !(e.from <= t + horizon)) continue;
        if (!next || e.from < next->from) {
            next = &e;
            index = i;
        }
    }
    if (!next) return std::nullopt;
    Recipe r;
    r.entry = index;
    if (next->cue >= 0) r.cue = cues_[static_cast<std::size_t>(next->cue)];
    if (next->overlay >= 0) r.overlay = overlays_[static_cast<std::size_t>(next->overlay)];
    r.style = style_;
    r.W = W_;
    r.H = H_;
    r.aspect = aspect_;
    r.T = T_;
    return r;
}

std::vector<BurnLayer> BurnInScene::make(const Recipe& r, TextRaster& raster) {
    if (r.cue) return captionLayers({*r.cue}, r.style, r.W, r.H, r.T, raster);
    std::vector<BurnLayer> layers;
    if (r.overlay)
        if (auto layer = overlayLayer(*r.overlay, r.W, r.H, r.aspect, r.T, raster)) layers.push_back(std::move(*layer));
    return layers;
}

bool BurnInScene::provide(std::size_t entry, std::vector<BurnLayer> layers) {
    if (entry >= entries_.size()) return false;
    Entry& e = entries_[entry];
    // An entry that hold has built in the meantime keeps its own layers, and the supplied ones are
    // discarded.
    if (e.layers) return false;
    e.layers = std::make_shared<const std::vector<BurnLayer>>(std::move(layers));
    e.ahead = true;
    built_.push_back(entry);
    return true;
}

// This uses hold with its default handling of missing layers, so the text shows without any
// ahead-of-time work.
void BurnInScene::draw(double t, media::RgbaImage& frame, double canvasScale) { draw(hold(t), frame, canvasScale); }

void drawBurnLayer(QPainter& p, const BurnLayer& layer, double t, double canvasScale) {
    const double opacity = std::clamp(layer.opacity.at(t), 0.0, 1.0);
    if (opacity <= 0) return;
    // The animated pop multiplies the fixed karaoke scale, and canvasScale maps frame coordinates
    // to the painter's canvas.
    const double scale = layer.fixedScale * (layer.scale ? layer.scale->at(t) : 1.0) * canvasScale;
    QTransform m;
    m.translate(layer.centreX * canvasScale, layer.centreY * canvasScale);
    if (layer.rotation != 0) m.rotate(layer.rotation);
    m.scale(scale, scale);
    // The steps apply last-first to the image: it is centred on the origin, scaled, rotated by
    // degrees and then moved to its centre. The transform and opacity compose with any the painter
    // already has.
    m.translate(-layer.image.width() / 2.0, -layer.image.height() / 2.0);
    p.save();
    p.setTransform(m, true);
    p.setOpacity(p.opacity() * opacity);
    p.drawImage(QPointF(0, 0), layer.image);
    p.restore();
}

void BurnInScene::draw(const Held& held, media::RgbaImage& frame, double canvasScale) {
    if (held.layers.empty() || frame.empty()) return;
    // The frame is opaque, so its straight RGBA is also premultiplied.
    QImage target(frame.pixels.data(), frame.width, frame.height, frame.stride(),
                  QImage::Format_RGBA8888_Premultiplied);
    QPainter p(&target);
    render(p, held.layers, held.t, canvasScale);
}

void BurnInScene::render(QPainter& painter, const std::vector<const BurnLayer*>& layers, double t,
                         double canvasScale) {
    if (layers.empty()) return;
    painter.save();
    // Smooth sampling keeps scaled and rotated text from looking jagged. The save/restore keeps
    // this hint off the caller's painter.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const BurnLayer* layer : layers) drawBurnLayer(painter, *layer, t, canvasScale);
    painter.restore();
}

}  // namespace brim::render
