#pragma once
// The transform gizmo's state and decisions, apart from any widget: which
// clip a click selects, the live values of a move, scale or turn, the one
// commit on release, the pending state until the rebuilt player picture
// arrives, and the proxy frames (the clip's own frame and a backdrop of the
// timeline without it) that stand in for the player while a gesture runs.
//
// States: idle → gesturing (a drag changed something) → pending (released:
// one setClipTransform, the transform before it kept as `frozen`, the live
// values kept so frozen + live equals what was committed) → settled once the
// next preview revision is in the player and its picture shows (live values
// neutral again): the player keeps the picture from before the commit on
// screen until the rebuilt one is ready, so settling earlier would show the
// clip back where it was. Nothing in the project changes before a release.
//
// Proxy frames: one job per proxy key (clip id and the playhead's 1/15 s
// step, with what the frames are made of besides: the editor's still
// revision and the grade at the playhead; taken at refresh()): the raw
// frame, a 150 ms pause on the editor's scheduler, then the backdrop. A new key cancels the job (a pause ended
// before the backdrop is asked for, requests dropped). Each frame is kept
// with the key it was grabbed for, and only the current key's frames are
// shown; meanwhile the live values move the player's picture instead.
// Main thread only.
#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/EditorViewModel.h"
#include "editor/Published.h"
#include "playback/StillFrames.h"
#include "views/preview/GizmoMath.h"

namespace brim::views::preview {

class GizmoController {
public:
    static constexpr double kProxyPause = 0.15;  // seconds

    // `stills` null: no proxy frames (the live values move the player's
    // picture). `previewRevision` null: a commit stays pending.
    GizmoController(editor::EditorViewModel& editor, playback::StillFrames* stills,
                    editor::Published<int>* previewRevision);
    ~GizmoController();
    GizmoController(const GizmoController&) = delete;
    GizmoController& operator=(const GizmoController&) = delete;

    // Something shown changed: the owner repaints.
    std::function<void()> onChanged;

    // The player's picture the gizmo stands over: after the rebuild a
    // commit stays pending until `showsLatest()` (the picture shows the
    // rebuilt item), asked again whenever `pictureChanged` tells. Without
    // one a commit settles on the rebuild.
    void followPicture(editor::Signal<>& pictureChanged, std::function<bool()> showsLatest);

    // ---- Selection
    // A click at `p` (canvas points) on a canvas of `canvas` points: the
    // first clip hit (images before footage) is selected alone and the gizmo
    // engaged; a miss disengages it and clears the selection.
    void selectAt(QPointF p, QSizeF canvas);
    // A click that does not move on the gizmo's move box: selects the clip
    // hit there when it is another one (an image over the selected
    // footage), else changes nothing.
    void clickInMoveBox(QPointF p, QSizeF canvas);
    // A click on the black around the canvas: disengages the gizmo.
    void disengage();
    bool gizmoActive() const { return gizmoActive_; }

    // The selected clip when it is visual and under the playhead (±0.001 s).
    std::optional<models::Clip> editableClip() const;
    // `frozen` while a commit is pending, else the clip's transform at the
    // playhead.
    Xform baseXform(const models::Clip& clip) const;
    // The clip's untransformed size on a canvas of `canvas` points.
    QSizeF baseSize(const models::Clip& clip, QSizeF canvas) const;
    // Whether the gizmo is drawn: engaged with an editable clip.
    bool gizmoShown() const { return gizmoActive_ && editableClip().has_value(); }

    // ---- Gestures (canvas points; the move's delta already divided by
    // the zoom). Each begin takes what the gizmo shows at that moment.
    void beginMove();
    void moveBy(QPointF delta, QSizeF canvas);
    void endMove(QPointF delta, QSizeF canvas);
    void beginScale(QPointF start, QPointF centre);
    void scaleTo(QPointF location);
    void endScale();
    void beginTurn(QPointF start, QPointF centre);
    void turnTo(QPointF location);
    void endTurn();

    // ---- What the layers show
    QPointF liveOffset() const { return liveOffset_; }
    double liveScaleRatio() const { return liveScaleRatio_; }
    double liveRotation() const { return liveRotation_; }
    bool liveValuesNeutral() const { return liveOffset_.isNull() && liveScaleRatio_ == 1 && liveRotation_ == 0; }
    bool gesturing() const { return gesturing_; }
    bool pendingCommit() const { return pendingCommit_; }
    const std::optional<Xform>& frozen() const { return frozen_; }
    bool snapX() const { return snapX_; }
    bool snapY() const { return snapY_; }
    // The proxy picture replaces the player's: a gesture running or pending,
    // the current key's clip frame in hand, an editable clip.
    bool showProxy() const;
    // The current key's frames (null otherwise).
    QImage gestureFrame() const;
    QImage backdropFrame() const;
    // The clip the image layer leaves out: the proxy's, while it shows.
    std::optional<models::Uuid> skippedClip() const;
    // Whether the player's picture is what lies under the editable clip:
    // an image clip over footage (images are drawn over the player's
    // picture, not in it), so it serves as the backdrop at once.
    bool playerPictureIsBackdrop() const;
    // The proxy frame's opacity: the clip's fades at the playhead, so a
    // still half faded in does not turn opaque while it is dragged.
    double proxyOpacity() const;

    // ---- Proxy key
    // Takes the key afresh (the owner calls this when the editor changes)
    // and starts or stops the job when it changed.
    void refresh();
    const std::string& proxyKey() const { return key_; }

private:
    struct Job;
    // The key of the selected editable clip at the playhead; empty without one.
    std::string keyNow() const;
    void changed();
    void rebuilt();
    void settle();
    void restartJob();
    void askBackdrop(std::shared_ptr<Job> job);
    void release(std::optional<double> scale, std::optional<double> ox, std::optional<double> oy,
                 std::optional<double> rotation, const Xform& frozen);
    Xform transformNow(const models::Clip& clip) const;
    double now() const { return editor_.clock.time.get(); }

    editor::EditorViewModel& editor_;
    playback::StillFrames* stills_;
    bool gizmoActive_ = false;
    QPointF liveOffset_;
    double liveScaleRatio_ = 1;
    double liveRotation_ = 0;
    bool gesturing_ = false;
    bool pendingCommit_ = false;
    bool rebuiltSinceCommit_ = false;  // a preview revision came after the commit
    std::optional<Xform> frozen_;
    bool snapX_ = false;
    bool snapY_ = false;

    // The gesture in hand.
    std::optional<models::Uuid> gestureClip_;
    QPointF scaleStart_, scaleCentre_;
    double scaleBase_ = 1;
    QPointF turnCentre_;
    gizmo::AccumulatedTurn turn_;

    std::string key_;
    std::string gestureKey_, backdropKey_;  // the key each frame was grabbed for
    QImage gestureFrame_, backdropFrame_;
    std::shared_ptr<Job> job_;
    editor::Subscription revision_;
    editor::Subscription picture_;
    std::function<bool()> pictureShowsLatest_;
};

}  // namespace brim::views::preview
