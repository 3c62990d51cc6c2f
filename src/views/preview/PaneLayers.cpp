/*
 * Fits the preview canvas with its layers from the application's shared preview services, or with
 * none when no preview exists. The gizmo is installed first: the image clips layer asks it which
 * clip to skip while drawing. Image clips need both stills and images, while the safe-area guides
 * are always added. The callbacks capture the canvas by reference to restack or repaint it.
 */
#include "views/preview/PaneLayers.h"

#include "playback/Preview.h"
#include "views/preview/ImageClipsLayer.h"
#include "views/preview/SafeAreaGuides.h"
#include "views/preview/TransformGizmoLayer.h"

namespace brim::views::preview {

PictureServices PictureServices::shared() {
    auto* preview = playback::Preview::shared();
    // With no shared preview, every service is null, so the image clips layer is not added.
    if (!preview) return {};
    return {&preview->stills, &preview->images, &preview->engine.previewRevision};
}

GizmoController* addPaneLayers(PreviewCanvas& canvas, PlayerSurface* surface, editor::EditorViewModel& editor,
                               const PictureServices& services) {
    // The stills and the revision are passed even when null.
    GizmoController* gizmo = installTransformGizmo(canvas, surface, editor, services.stills, services.previewRevision);
    // Image clips follow the playhead inside the canvas; the guides change
    // with the platform and the aspect, which move the canvas too.
    if (services.stills && services.images)
        canvas.addLayer(LayerOrder::imageClips,
                        std::make_unique<ImageClipsLayer>(editor, *services.stills, *services.images,
                                                          [&canvas] { canvas.updateStack(); },
                                                          [gizmo] { return gizmo->skippedClip(); }));
    // Guide changes repaint the canvas, whereas image clip changes restack its layers.
    canvas.addLayer(LayerOrder::safeAreaGuides,
                    std::make_unique<SafeAreaGuidesLayer>(editor, [&canvas] { canvas.update(); }));
    return gizmo;
}

}  // namespace brim::views::preview
