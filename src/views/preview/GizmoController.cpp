/*
 * Drives the transform gizmo for the selected clip: selection by hit test, the move, scale and
 * turn gestures with their live values, and the commit through setClipTransform. After a commit,
 * the live values and the frozen transform stay until a preview revision has arrived and, if
 * followPicture was called, the picture reports it shows the latest; settle then clears them.
 * Alongside, a proxy job keyed by clip, time, still revision and filter fetches the clip's raw
 * frame and, after kProxyPause, a backdrop without it, for the layers to draw during a gesture or
 * pending commit. Every change is reported through onChanged.
 */
#include "views/preview/GizmoController.h"

namespace brim::views::preview {

// One proxy job: its key, the clip and the requests it is waiting for.
struct GizmoController::Job {
    // The key the job was started for; release renames it when a commit only moves the revision.
    std::string key;
    models::Clip clip;
    // Both callbacks check this as well as the weak pointer, so a stopped job that is still held
    // delivers nothing.
    bool stopped = false;
    playback::StillRequest raw;
    platform::ScheduledTask pause;
    playback::StillRequest backdrop;

    void stop() {
        stopped = true;
        raw.cancel();
        pause.cancel();
        backdrop.cancel();
    }
};

GizmoController::GizmoController(editor::EditorViewModel& editor, playback::StillFrames* stills,
                                 editor::Published<int>* previewRevision)
    : editor_(editor), stills_(stills) {
    // Without a revision to follow, rebuilt is never called.
    if (previewRevision) revision_ = previewRevision->subscribe([this](const int&) { rebuilt(); });
}

void GizmoController::followPicture(editor::Signal<>& pictureChanged, std::function<bool()> showsLatest) {
    pictureShowsLatest_ = std::move(showsLatest);
    picture_ = pictureChanged.connect([this] {
        // A picture change can settle only after a rebuild since the commit; settle also checks
        // showsLatest.
        if (rebuiltSinceCommit_) settle();
    });
}

GizmoController::~GizmoController() {
    // Stopping the job turns any later callback into a no-op, since those callbacks capture this.
    if (job_) job_->stop();
}

void GizmoController::changed() {
    if (onChanged) onChanged();
}

// ---- Selection

void GizmoController::selectAt(QPointF p, QSizeF canvas) {
    const double t = now();
    const auto document = editor_.document();
    const auto hit = gizmo::hitClip(playback::StillFrames::visibleClips(document, t), p, canvas, t,
                                    [&](const models::Clip& clip) { return baseSize(clip, canvas); });
    if (hit) {
        editor_.select(hit->id, false);
        gizmoActive_ = true;
    } else {
        gizmoActive_ = false;
        editor_.deselectAll();
    }
    // Refreshes before notifying, so listeners see the proxy key of the new selection.
    refresh();
    changed();
}

void GizmoController::clickInMoveBox(QPointF p, QSizeF canvas) {
    const double t = now();
    const auto hit = gizmo::hitClip(playback::StillFrames::visibleClips(editor_.document(), t), p, canvas, t,
                                    [&](const models::Clip& clip) { return baseSize(clip, canvas); });
    // A miss, or a click on the clip already selected, leaves both the selection and gizmoActive_
    // as they are.
    if (!hit || hit->id == editor_.selectedClipID.get()) return;
    editor_.select(hit->id, false);
    refresh();
    changed();
}

void GizmoController::disengage() {
    // Already inactive: nothing changes and no listener is told.
    if (!gizmoActive_) return;
    gizmoActive_ = false;
    refresh();
    changed();
}

std::optional<models::Clip> GizmoController::editableClip() const {
    auto clip = editor_.selectedClip();
    // Empty when nothing is selected, or when isEditable refuses the clip at the playhead.
    if (!clip || !gizmo::isEditable(*clip, now())) return std::nullopt;
    return clip;
}

Xform GizmoController::transformNow(const models::Clip& clip) const {
    // Sampled at the clip's own time; for example, playhead 12 in a clip starting at 10 reads the
    // transform at 2.
    return clip.transformValues(now() - clip.timelineStart);
}

// While frozen_ is set, from release until settle or the next gesture step, it stands in for the
// sampled transform.
Xform GizmoController::baseXform(const models::Clip& clip) const { return frozen_ ? *frozen_ : transformNow(clip); }

QSizeF GizmoController::baseSize(const models::Clip& clip, QSizeF canvas) const {
    if (stills_) return stills_->renderedBaseSize(clip, canvas, editor_.aspect.get());
    // Without stills, an image clip has zero size and any other clip fills the canvas.
    return clip.isImage ? QSizeF(0, 0) : canvas;
}

// ---- Gestures

void GizmoController::beginMove() {
    const auto clip = editableClip();
    gestureClip_ = clip ? std::optional(clip->id) : std::nullopt;
}

void GizmoController::moveBy(QPointF delta, QSizeF canvas) {
    const auto clip = editableClip();
    // Moves are ignored unless the gizmo is engaged and the selected clip is editable.
    if (!gizmoActive_ || !clip) return;
    frozen_.reset();
    gesturing_ = true;
    const Xform x = transformNow(*clip);
    // snapMove may adjust the delta given the clip's current offsets; the flags tell on which axis
    // it did.
    const auto snapped = gizmo::snapMove(delta, x.ox, x.oy, canvas);
    liveOffset_ = snapped.delta;
    snapX_ = snapped.snapX;
    snapY_ = snapped.snapY;
    refresh();
    changed();
}

void GizmoController::endMove(QPointF delta, QSizeF canvas) {
    // The snap flags clear whether or not the move commits.
    snapX_ = snapY_ = false;
    const auto clip = editableClip();
    // Nothing to commit: the live offset and pending state are dropped so the gizmo draws the clip
    // as it stands.
    if (!gizmoActive_ || !clip) {
        liveOffset_ = {};
        gesturing_ = false;
        pendingCommit_ = false;
        changed();
        return;
    }
    const Xform x = transformNow(*clip);
    const auto snapped = gizmo::snapMove(delta, x.ox, x.oy, canvas);
    liveOffset_ = snapped.delta;
    // The end delta is snapped again and turned into absolute offsets for the commit.
    const auto [ox, oy] = gizmo::movedOffsets(x, snapped.delta, canvas);
    release(std::nullopt, ox, oy, std::nullopt, x);
}

void GizmoController::beginScale(QPointF start, QPointF centre) {
    const auto clip = editableClip();
    gestureClip_ = clip ? std::optional(clip->id) : std::nullopt;
    scaleStart_ = start;
    scaleCentre_ = centre;
    // Without an editable clip the base scale is 1.
    scaleBase_ = clip ? baseXform(*clip).scale : 1;
}

void GizmoController::scaleTo(QPointF location) {
    frozen_.reset();
    gesturing_ = true;
    liveScaleRatio_ = gizmo::liveScaleRatio(scaleStart_, location, scaleCentre_, scaleBase_);
    refresh();
    changed();
}

void GizmoController::endScale() {
    const auto clip = editableClip();
    if (!gizmoActive_ || !clip) {
        liveScaleRatio_ = 1;
        gesturing_ = false;
        pendingCommit_ = false;
        changed();
        return;
    }
    Xform x = transformNow(*clip);
    const double scale = gizmo::committedScale(scaleBase_, liveScaleRatio_);
    // The frozen transform carries the base scale that the live ratio was measured against, since
    // liveScaleRatio_ stays set until settle.
    x.scale = scaleBase_;
    release(scale, std::nullopt, std::nullopt, std::nullopt, x);
}

void GizmoController::beginTurn(QPointF start, QPointF centre) {
    const auto clip = editableClip();
    gestureClip_ = clip ? std::optional(clip->id) : std::nullopt;
    turnCentre_ = centre;
    // The pointer's starting angle about the centre seeds turn_, and turnTo reads each new
    // rotation from it.
    turn_.begin(gizmo::pointerAngle(centre, start));
}

void GizmoController::turnTo(QPointF location) {
    frozen_.reset();
    gesturing_ = true;
    liveRotation_ = turn_.moveTo(gizmo::pointerAngle(turnCentre_, location));
    refresh();
    changed();
}

void GizmoController::endTurn() {
    const auto clip = editableClip();
    if (!gizmoActive_ || !clip) {
        liveRotation_ = 0;
        gesturing_ = false;
        pendingCommit_ = false;
        changed();
        return;
    }
    const Xform x = transformNow(*clip);
    // The committed rotation is the sampled one plus the live turn; for example, 30 plus a 15 turn
    // commits 45.
    release(std::nullopt, std::nullopt, std::nullopt, x.rot + liveRotation_, x);
}

void GizmoController::release(std::optional<double> scale, std::optional<double> ox, std::optional<double> oy,
                              std::optional<double> rotation, const Xform& frozen) {
    // Every caller has already checked editableClip, so clip is set here.
    const auto clip = editableClip();
    frozen_ = frozen;
    gesturing_ = false;
    pendingCommit_ = true;
    // The commit is marked pending before setClipTransform, so a revision published during that
    // call already finds it pending.
    rebuiltSinceCommit_ = false;
    editor_.setClipTransform(clip->id, scale, ox, oy, rotation);
    // The commit moves the still revision but changes only the clip's
    // transform, which neither proxy frame shows (the clip's own frame is
    // untransformed, the backdrop leaves the clip out): the frames in hand
    // stay the key's.
    if (std::string key = keyNow(); !key_.empty() && key != key_) {
        if (gestureKey_ == key_) gestureKey_ = key;
        if (backdropKey_ == key_) backdropKey_ = key;
        if (job_ && job_->key == key_) job_->key = key;
        key_ = std::move(key);
    }
    changed();
}

void GizmoController::rebuilt() {
    // A revision arriving with no commit pending changes nothing.
    if (!pendingCommit_) return;
    rebuiltSinceCommit_ = true;
    settle();
}

void GizmoController::settle() {
    if (!pendingCommit_ || !rebuiltSinceCommit_) return;
    // The picture has not caught up yet, so wait for its next change.
    if (pictureShowsLatest_ && !pictureShowsLatest_()) return;
    rebuiltSinceCommit_ = false;
    // Clearing the live values and the frozen transform makes the gizmo draw from the clip's
    // committed transform again.
    liveOffset_ = {};
    liveScaleRatio_ = 1;
    liveRotation_ = 0;
    frozen_.reset();
    pendingCommit_ = false;
    changed();
}

// ---- What the layers show

bool GizmoController::showProxy() const {
    // The proxy shows only during a gesture or a pending commit, with a frame for the current key
    // and an editable clip.
    return (gesturing_ || pendingCommit_) && !gestureFrame().isNull() && editableClip().has_value();
}

QImage GizmoController::gestureFrame() const {
    // A frame taken under another key reads as null, so it is never drawn for the wrong state.
    return !key_.empty() && gestureKey_ == key_ ? gestureFrame_ : QImage();
}

QImage GizmoController::backdropFrame() const {
    return !key_.empty() && backdropKey_ == key_ ? backdropFrame_ : QImage();
}

std::optional<models::Uuid> GizmoController::skippedClip() const {
    if (!showProxy()) return std::nullopt;
    // showProxy has already checked that an editable clip exists.
    return editableClip()->id;
}

bool GizmoController::playerPictureIsBackdrop() const {
    const auto clip = editableClip();
    // True for an image clip when the player's composition does not include images.
    return clip && clip->isImage && !playback::StillFrames::imagesAreInPlayer(editor_.document());
}

double GizmoController::proxyOpacity() const {
    const auto clip = editableClip();
    // Without an editable clip the opacity is 1.
    return clip ? clip->visualAlpha(now()) : 1.0;
}

// ---- Proxy frames

std::string GizmoController::keyNow() const {
    // An inactive gizmo or no editable clip gives an empty key, which stops the job and hides both
    // frames.
    const auto clip = gizmoActive_ ? editableClip() : std::nullopt;
    if (!clip) return {};
    // The clip and the time alone would take frames of the timeline before
    // an undo, a file written over or a grade edit for the timeline now:
    // the still revision moves with every change of what the compositions
    // are built from, and the backdrop is graded as the playhead's grade.
    return gizmo::proxyKey(clip->id, now()) + "#" + std::to_string(editor_.stillRevision) + "#" +
           editor_.previewFilterKey(now()).value_or("");
}

void GizmoController::refresh() {
    std::string key = keyNow();
    // The same key keeps the running job and the frames already held.
    if (key == key_) return;
    key_ = std::move(key);
    restartJob();
}

void GizmoController::restartJob() {
    if (job_) job_->stop();
    job_.reset();
    const auto clip = gizmoActive_ ? editableClip() : std::nullopt;
    // Nothing is fetched without a key, an editable clip or stills.
    if (key_.empty() || !clip || !stills_) return;
    auto job = std::make_shared<Job>();
    job->key = key_;
    job->clip = *clip;
    job_ = job;
    // The callbacks hold only a weak pointer, so once restartJob replaces the job they do nothing.
    std::weak_ptr<Job> weak = job;
    job->raw = stills_->rawClipFrame(*clip, now(), [this, weak](std::optional<QImage> image) {
        auto job = weak.lock();
        if (!job || job->stopped) return;
        // A null image keeps the previous gesture frame, but the backdrop is still asked for after
        // the pause.
        if (image && !image->isNull()) {
            gestureFrame_ = std::move(*image);
            gestureKey_ = job->key;
            changed();
        }
        // A key change during the pause ends the job before the backdrop,
        // a composition of its own, is asked for.
        job->pause = editor_.scheduler().after(kProxyPause, [this, weak] {
            if (auto job = weak.lock(); job && !job->stopped) askBackdrop(job);
        });
    });
}

void GizmoController::askBackdrop(std::shared_ptr<Job> job) {
    std::weak_ptr<Job> weak = job;
    job->backdrop = stills_->backdrop(editor_.document(), job->clip.id, now(), [this, weak](std::optional<QImage> image) {
        auto job = weak.lock();
        if (!job || job->stopped) return;
        // A failed backdrop still claims the key, with a null frame in place of the old one.
        backdropFrame_ = image ? std::move(*image) : QImage();
        backdropKey_ = job->key;
        changed();
    });
}

}  // namespace brim::views::preview
