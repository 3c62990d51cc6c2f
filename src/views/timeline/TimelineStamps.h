#pragma once
// Small pictures of the shapes the timeline draws thousands of times: a
// clip's body and outline, its grips, fade ramps and handles, the dashes of
// its volume line, its waveform. Each is painted once with QPainter into a
// picture per key, sub-pixel phase and pixel ratio, and then copied pixel
// for pixel wherever the same shape lands at the same phase. Filling an
// antialiased path costs far more than its pixels (the raster engine sets
// up a rasterizer per fill and hands every fill of more than a few dozen
// spans to worker threads); copying a small picture costs its pixels only.
//
// A picture is painted with the same calls the canvas would make, at the
// position's fraction of a device pixel rounded to 1/64, so a copy differs
// from drawing in place by at most the coverage of 1/128 of a pixel along
// an edge (a level or two) and the rounding of blending twice.
//
// The key names everything the picture depends on besides the painting
// calls (sizes, colours, an envelope's identity): a shape that changes
// gets a new key, so nothing is ever stale. Past its capacity the cache
// starts afresh (the next frames paint again what they show), so its
// memory stays bounded whatever the zooms and edits.
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brim::views::timeline {

struct StampKey {
    std::uint32_t kind = 0;                 // which shape (the caller's numbering)
    std::uint32_t colour = 0;               // the shape's colour, as QRgb
    std::array<std::int64_t, 6> values{};  // sizes and other inputs, exactly as drawn
    bool operator==(const StampKey&) const = default;
};

// A size or position as a key value: 1/1024 of a point.
inline std::int64_t stampValue(double v) { return static_cast<std::int64_t>(std::llround(v * 1024)); }

class StampCache {
public:
    explicit StampCache(std::int64_t capacityBytes = 24 << 20) : capacity_(capacityBytes) {}

    // Draws what `paint` draws (in points, around `origin`, all of it inside
    // `bounds`, which is relative to the origin) through the picture for
    // `key`. False, with nothing drawn, when the painter cannot take a
    // whole-pixel copy (a rotation, unequal scales, an opacity below 1, a
    // composition mode other than source-over) or the picture would be
    // large: the caller then paints directly. `keep` is held as long as the
    // picture (what a key names by address, such as an envelope).
    template <class Paint>
    bool draw(QPainter& p, const StampKey& key, QPointF origin, const QRectF& bounds, Paint&& paint,
              std::shared_ptr<const void> keep = {}) {
        auto copy = prepare(p, key, origin, bounds, std::forward<Paint>(paint), std::move(keep));
        if (!copy) return false;
        blitAll(p, {*copy});
        return true;
    }

    // The same, for a picture whose pixels `fill(QImage& picture, const
    // QTransform& toPixels)` writes itself (toPixels maps points around the
    // origin to the picture's pixels); the picture starts transparent.
    template <class Fill>
    bool drawPixels(QPainter& p, const StampKey& key, QPointF origin, const QRectF& bounds, Fill&& fill,
                    std::shared_ptr<const void> keep = {}) {
        auto copy = preparePixels(p, key, origin, bounds, std::forward<Fill>(fill), std::move(keep));
        if (!copy) return false;
        blitAll(p, {*copy});
        return true;
    }

    // A picture ready to be copied to a device pixel.
    struct Blit {
        QImage picture;  // shared with the cache, so a later clear() leaves it whole
        QPoint at;       // device pixel of its top-left corner
    };
    // What draw() and drawPixels() copy, without copying it yet: a shape
    // drawn as several stamps in a row is copied with blitAll() in one pass,
    // which switches the painter to device pixels once instead of per stamp.
    template <class Paint>
    std::optional<Blit> prepare(QPainter& p, const StampKey& key, QPointF origin, const QRectF& bounds, Paint&& paint,
                                std::shared_ptr<const void> keep = {}) {
        return preparePixels(
            p, key, origin, bounds,
            [&](QImage& image, const QTransform& toPixels) {
                QPainter sp(&image);
                sp.setTransform(toPixels);
                sp.setRenderHint(QPainter::Antialiasing, true);
                paint(sp);
            },
            std::move(keep));
    }
    template <class Fill>
    std::optional<Blit> preparePixels(QPainter& p, const StampKey& key, QPointF origin, const QRectF& bounds,
                                      Fill&& fill, std::shared_ptr<const void> keep = {}) {
        Placement at;
        if (!place(p, key, origin, bounds, at)) return std::nullopt;
        const QImage* picture = find(at);
        if (!picture) {
            if (firstSighting(at)) return std::nullopt;
            QImage image = blank(at);
            if (image.isNull()) return std::nullopt;
            fill(image, toPixels(at));
            picture = insert(at, std::move(image), std::move(keep));
        }
        return Blit{*picture, QPoint(at.pixel.x() + at.key.box[0], at.pixel.y() + at.key.box[1])};
    }
    // Copies the pictures in order, pixel for pixel.
    static void blitAll(QPainter& p, const std::vector<Blit>& blits);

    // With this on, a picture is painted only when its key is asked for a
    // second time; the first time prepare() answers nothing, so the caller
    // paints the shape in place. A zoom that changes at every frame (a
    // pinch, a slider drag) then paints each shape once, not once into a
    // picture and again to copy it; what is shown again is kept as before.
    void setPaintsOnSecondSighting(bool on) { secondSighting_ = on; }

    std::int64_t bytes() const { return bytes_; }
    std::int64_t capacity() const { return capacity_; }
    void setCapacity(std::int64_t capacityBytes);
    int count() const { return static_cast<int>(pictures_.size()); }
    // How many pictures were painted since the cache was made.
    int renders() const { return renders_; }
    void clear();

    // The largest picture kept, in device pixels a side.
    static constexpr int largestSide = 2048;
    static constexpr std::int64_t largestArea = 256 * 1024;

private:
    struct FullKey {
        StampKey key;
        std::int32_t phaseX = 0, phaseY = 0;  // 1/64 of a device pixel
        std::int64_t ratio = 0;               // 1/1024
        std::array<std::int32_t, 4> box{};    // device pixels, relative to the origin's pixel
        bool operator==(const FullKey&) const = default;
    };
    struct Hash {
        std::size_t operator()(const FullKey& k) const;
    };
    struct Placement {
        FullKey key;
        qreal ratio = 1;
        QPoint pixel;  // the device pixel holding the origin
    };
    struct Entry {
        QImage image;
        std::shared_ptr<const void> keep;
    };

    static bool place(const QPainter& p, const StampKey& key, QPointF origin, const QRectF& bounds, Placement& at);
    const QImage* find(const Placement& at) const;
    // Whether a picture not kept is asked for the first time (while
    // secondSighting_), remembering that it was.
    bool firstSighting(const Placement& at);
    static QImage blank(const Placement& at);
    static QTransform toPixels(const Placement& at);
    const QImage* insert(const Placement& at, QImage image, std::shared_ptr<const void> keep);

    std::unordered_map<FullKey, Entry, Hash> pictures_;
    bool secondSighting_ = false;
    std::unordered_set<FullKey, Hash> sighted_;
    std::int64_t bytes_ = 0;
    std::int64_t capacity_;
    int renders_ = 0;
};

// Fills axis-aligned rectangles (picture pixels) in `colour` over a
// transparent picture, each pixel covered by the exact area of its
// rectangle, as an antialiased fill does: for shapes drawn by the thousand,
// such as waveform bars, without a rasterizer. The rectangles must not
// share a pixel (the last one written wins).
void fillRectsExactly(QImage& picture, const std::vector<QRectF>& rects, const QColor& colour);

}  // namespace brim::views::timeline
