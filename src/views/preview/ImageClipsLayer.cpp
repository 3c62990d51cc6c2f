/*
 * Places image clips on a canvas and draws them, and the layer ties both to the editor. It
 * repaints when time, previews, tracks, aspect or media change. It asks the preview store once per
 * clip source, while images are not in the player. It keeps, per clip, a copy shrunk to the drawn
 * pixel size. Previews are asked for only from paint, and drawn_ holds the last paint's
 * placements.
 */
#include "views/preview/ImageClipsLayer.h"

#include <QPainter>

#include <cmath>
#include <set>

namespace brim::views::preview {

std::vector<ImagePlacement> imagePlacements(const models::Document& document, double t, QSizeF canvas,
                                            const std::optional<models::Uuid>& skipping,
                                            const std::map<models::Url, QImage>& previews,
                                            const std::function<QSizeF(const models::Clip&)>& baseSize) {
    std::vector<ImagePlacement> out;
    // When the player's composition carries the images, none are placed here.
    if (playback::StillFrames::imagesAreInPlayer(document)) return out;
    const double W = canvas.width(), H = canvas.height();
    for (const auto& clip : playback::StillFrames::imageClips(document, t)) {
        // The skipped clip is the one whose proxy frame the gizmo shows in its place.
        if (skipping && clip.id == *skipping) continue;
        const auto x = clip.transformValues(t - clip.timelineStart);
        ImagePlacement p;
        p.clip = clip.id;
        p.source = clip.sourceURL;
        // Without a decoded preview the picture stays null; the placement is still listed but the
        // painter skips it.
        if (auto it = previews.find(clip.sourceURL); it != previews.end()) p.picture = it->second;
        p.base = baseSize(clip);
        // The same centre as gizmo::clipCentre, so the drawn image and the gizmo's box line up.
        p.centre = QPointF(W * (0.5 + x.ox), H * (0.5 - x.oy));
        p.scale = x.scale;
        p.rotation = x.rot;
        p.opacity = clip.visualAlpha(t);
        out.push_back(std::move(p));
    }
    return out;
}

void paintImagePlacements(QPainter& painter, const std::vector<ImagePlacement>& placements,
                          const std::function<QImage(const ImagePlacement&, QSize)>& pictureFor) {
    // Device pixels per canvas point: the painter's area scale, √|det|, times the pixel ratio;
    // zoom 1 on a 2× screen draws a 100-point image at scale 0.5 as 100 pixels.
    const double deviceScale = std::sqrt(std::abs(painter.transform().determinant())) *
                               (painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    for (const auto& p : placements) {
        if (p.picture.isNull() || !(p.base.width() > 0) || !(p.base.height() > 0) || !(p.opacity > 0)) continue;
        // Each side is at least 1 pixel, and a negative scale is sized by its magnitude.
        const QSize pixels(std::max(1, static_cast<int>(std::lround(p.base.width() * std::abs(p.scale) * deviceScale))),
                           std::max(1, static_cast<int>(std::lround(p.base.height() * std::abs(p.scale) * deviceScale))));
        const QImage picture = pictureFor ? pictureFor(p, pixels) : p.picture;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // Translate, then rotate, then scale, so the image turns and scales about its own centre.
        painter.translate(p.centre);
        painter.rotate(p.rotation);  // positive turns clockwise on screen
        painter.scale(p.scale, p.scale);
        // Multiplies into the painter's opacity, so an outer fade still applies.
        painter.setOpacity(painter.opacity() * p.opacity);
        painter.drawImage(QRectF(-p.base.width() / 2, -p.base.height() / 2, p.base.width(), p.base.height()), picture);
        painter.restore();
    }
}

ImageClipsLayer::ImageClipsLayer(editor::EditorViewModel& editor, playback::StillFrames& stills,
                                 playback::ImagePreviews& images, std::function<void()> repaint,
                                 std::function<std::optional<models::Uuid>()> skipping)
    : editor_(editor), stills_(stills), images_(images), repaint_(std::move(repaint)), skipping_(std::move(skipping)) {
    const auto again = [this] {
        if (repaint_) repaint_();
    };
    subscriptions_.push_back(editor_.clock.time.subscribe([again](const double&) { again(); }));
    subscriptions_.push_back(images_.previewImages.subscribe([again](const auto&) { again(); }));
    subscriptions_.push_back(editor_.tracks.subscribe([again](const auto&) { again(); }));
    subscriptions_.push_back(editor_.aspect.subscribe([again](const auto&) { again(); }));
    subscriptions_.push_back(editor_.mediaItems.subscribe([again](const auto&) { again(); }));
}

void ImageClipsLayer::askPreviews(double t) {
    for (const auto& clip : playback::StillFrames::imageClips(editor_.document(), t)) {
        auto it = asked_.find(clip.id);
        // A clip is asked again only when its source changes.
        if (it != asked_.end() && it->second == clip.sourceURL) continue;
        asked_[clip.id] = clip.sourceURL;
        images_.ensurePreviewImage(clip.sourceURL);
    }
}

QImage ImageClipsLayer::scaled(const ImagePlacement& placement, QSize pixels) {
    const QImage& source = placement.picture;
    // Only shrinking pays; a picture drawn larger than its preview is drawn
    // from the preview itself.
    if (pixels.width() >= source.width() || pixels.height() >= source.height()) return source;
    // One entry per clip, rebuilt when the source image (cacheKey), the pixel size or the stored
    // copy no longer match.
    Scaled& entry = scaled_[placement.clip];
    if (entry.source != source.cacheKey() || entry.pixels != pixels || entry.image.isNull()) {
        entry.source = source.cacheKey();
        entry.pixels = pixels;
        // The pixel size already keeps the base's proportions, so the aspect ratio is ignored.
        entry.image = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return entry.image;
}

void ImageClipsLayer::paint(QPainter& painter, const CanvasGeometry& geometry) {
    const double t = editor_.clock.time.get();
    const auto document = editor_.document();
    const bool inPlayer = playback::StillFrames::imagesAreInPlayer(document);
    if (!inPlayer) askPreviews(t);
    const auto aspect = editor_.aspect.get();
    drawn_ = imagePlacements(document, t, geometry.rect(), skipping_ ? skipping_() : std::nullopt,
                             images_.previewImages.get(), [&](const models::Clip& clip) {
                                 // The base size depends on the canvas rect and the project's
                                 // aspect, both read during this paint.
                                 return stills_.renderedBaseSize(clip, geometry.rect(), aspect);
                             });
    // Scaled pictures of clips no longer drawn are let go.
    std::set<models::Uuid> shown;
    for (const auto& p : drawn_) shown.insert(p.clip);
    // This includes clips placed without a decoded picture, so their entries are kept.
    std::erase_if(scaled_, [&](const auto& entry) { return !shown.contains(entry.first); });
    paintImagePlacements(painter, drawn_, [this](const ImagePlacement& p, QSize pixels) { return scaled(p, pixels); });
}

}  // namespace brim::views::preview
