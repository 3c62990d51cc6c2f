#pragma once
// The image clips over the live picture. While the timeline holds footage
// or sound the player's composition leaves image clips out; this layer
// draws those under the playhead from their decoded previews, each with its
// transform and fades there, last row first (so the first row lies on top),
// placed exactly as StillFrames::overlaid places them in graded stills.
// Images are drawn ungraded over the graded picture, as the export does.
// When the player carries the images itself it draws nothing.
//
// Any canvas can hold one (the pane, the full-screen preview); the pane
// also tells it which clip to leave out while the gizmo shows that clip's
// own proxy frame.
#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "editor/EditorViewModel.h"
#include "playback/ImagePreviews.h"
#include "playback/StillFrames.h"
#include "views/preview/PreviewCanvas.h"

namespace brim::views::preview {

// One image clip as drawn on a canvas of W × H points.
struct ImagePlacement {
    models::Uuid clip;
    models::Url source;
    QImage picture;    // null while its preview is not decoded: nothing shows
    QSizeF base;       // the untransformed size, points
    QPointF centre;    // (W × (0.5 + ox), H × (0.5 − oy))
    double scale = 1;
    double rotation = 0;  // degrees, clockwise
    double opacity = 1;
};

// The image clips drawn at t, in drawing order; none while the player
// carries the images. `baseSize` gives a clip's untransformed size in
// points (StillFrames::renderedBaseSize).
std::vector<ImagePlacement> imagePlacements(const models::Document& document, double t, QSizeF canvas,
                                            const std::optional<models::Uuid>& skipping,
                                            const std::map<models::Url, QImage>& previews,
                                            const std::function<QSizeF(const models::Clip&)>& baseSize);

// Draws the placements in order, the painter's origin at the canvas's
// top-left corner. `pictureFor` may hand a picture already scaled for the
// drawn size.
void paintImagePlacements(QPainter& painter, const std::vector<ImagePlacement>& placements,
                          const std::function<QImage(const ImagePlacement&, QSize)>& pictureFor = {});

class ImageClipsLayer : public CanvasLayer {
public:
    // `repaint` asks the canvas for a paint; `skipping` (optional) names
    // the clip to leave out.
    ImageClipsLayer(editor::EditorViewModel& editor, playback::StillFrames& stills, playback::ImagePreviews& images,
                    std::function<void()> repaint, std::function<std::optional<models::Uuid>()> skipping = {});

    void paint(QPainter& painter, const CanvasGeometry& geometry) override;

    // What the last paint drew, in order.
    const std::vector<ImagePlacement>& drawn() const { return drawn_; }

private:
    void askPreviews(double t);
    QImage scaled(const ImagePlacement& placement, QSize pixels);

    editor::EditorViewModel& editor_;
    playback::StillFrames& stills_;
    playback::ImagePreviews& images_;
    std::function<void()> repaint_;
    std::function<std::optional<models::Uuid>()> skipping_;
    std::vector<editor::Subscription> subscriptions_;
    // The file each clip's preview was last asked for: asked again only
    // when the clip's source changes.
    std::map<models::Uuid, models::Url> asked_;
    struct Scaled {
        qint64 source = 0;
        QSize pixels;
        QImage image;
    };
    std::map<models::Uuid, Scaled> scaled_;
    std::vector<ImagePlacement> drawn_;
};

}  // namespace brim::views::preview
