#pragma once
// The picture layers of the preview pane's canvas beyond the player's own
// picture: the gizmo's proxy and its click selection, the image clips, the
// platform guides, the snap guides and the gizmo. The application's
// preview gives the stills, image previews and rebuild revision; without
// them (tests, headless runs) the gizmo works without proxy frames and no
// image clips are drawn.
#include "editor/EditorViewModel.h"
#include "playback/ImagePreviews.h"
#include "playback/StillFrames.h"
#include "views/preview/GizmoController.h"
#include "views/preview/PlayerSurface.h"
#include "views/preview/PreviewCanvas.h"

namespace brim::views::preview {

struct PictureServices {
    playback::StillFrames* stills = nullptr;
    playback::ImagePreviews* images = nullptr;
    editor::Published<int>* previewRevision = nullptr;

    // The application's preview (playback::Preview::shared()), or none.
    static PictureServices shared();
};

// Adds the layers at their places; returns the gizmo's controller (owned by
// the canvas's layers).
GizmoController* addPaneLayers(PreviewCanvas& canvas, PlayerSurface* surface, editor::EditorViewModel& editor,
                               const PictureServices& services);

}  // namespace brim::views::preview
