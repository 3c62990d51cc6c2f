#pragma once
// Single frames of the timeline as pictures: the finished frame at a time
// (graded as the grade segments there ask, optionally quick and small for
// skimming), a black frame to fall back on, image clips drawn over a
// frame, a backdrop of the timeline without one clip, one clip's own frame,
// and the sizes that place a clip's media on the preview canvas.
//
// Frames come from two cached compositions (the full one and the player's),
// each kept until the editor's still revision or the open project changes.
// A cache records the revision and project as they were when its build
// began, so an edit that lands during the build makes the result stale at
// once instead of being taken for built into it.
//
// Grading goes through the one grade implementation (FrameCompositor's
// baked grade). Every operation runs on the main thread and answers on it;
// builds and renders run on this object's job runner. Failures give no
// picture; callers fall back.
#include <QImage>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "composition/Composition.h"
#include "composition/GradePlan.h"
#include "models/Document.h"
#include "platform/JobRunner.h"
#include "playback/CompositionFactory.h"
#include "playback/ImagePreviews.h"
#include "playback/PlaybackHost.h"
#include "playback/Player.h"

namespace brim::playback {

class StillFrames {
public:
    using ImageDone = std::function<void(std::optional<QImage>)>;
    using ItemDone = std::function<void(PlayerItem)>;
    static constexpr int kSkimSide = 960;
    static constexpr double kSkimTolerance = 0.3;

    // `compositions` null: the composition builder over real files.
    StillFrames(platform::Scheduler& scheduler, PlaybackHost& host, ImagePreviews& previews,
                CompositionFactory* compositions = nullptr);
    ~StillFrames();

    // Bumps the still revision and drops both cached compositions.
    void invalidateStillCaches();
    // The full composition (image clips included, no proxies), cached.
    void stillComposition(const models::Document& document, ItemDone done);
    // The player's composition (images left out unless all clips are
    // images, proxies allowed), cached.
    void footageStillComposition(const models::Document& document, ItemDone done);

    // The finished frame at t: with a grade active there and image clips
    // drawn above the player, the footage graded and the images drawn over
    // it ungraded (on black when the footage gives no frame); otherwise the
    // full composition's frame, graded when a grade is active. Skim: at
    // most 960 pixels a side, from within 0.3 s.
    void gradedFrame(const models::Document& document, double t, bool skim, ImageDone done);
    // The frame at t of a composition of the rows without `excluding` and
    // without image clips, graded; none without a video row left or at or
    // past its end.
    void backdrop(const models::Document& document, const models::Uuid& excluding, double t, ImageDone done);
    // The clip's own picture at timeline time t: an image decoded whole,
    // footage's source frame at sourceStart + speed × (t − start), exact;
    // ungraded and untransformed.
    void rawClipFrame(const models::Clip& clip, double t, ImageDone done);

    // Opaque black at the canvas (or the skim size).
    static std::optional<QImage> blackFrame(models::AspectRatio aspect, bool skim);
    // The image clips drawn over `base` in the order given (later on top):
    // each fitted (never enlarged) on the canvas scaled to the base, with its
    // transform and fade at t; a clip without a preview is left out.
    QImage overlaid(const std::vector<models::Clip>& clips, const QImage& base, double t,
                    models::AspectRatio aspect) const;

    // True when every clip of every row is an image (also with no clips):
    // the player's composition then carries the images itself.
    static bool imagesAreInPlayer(const models::Document& document);
    // The image clips under t on visible video rows, last row first (drawn
    // in this order, the first row ends on top).
    static std::vector<models::Clip> imageClips(const models::Document& document, double t);
    // The clips under t on visible video rows in hit-test order: images,
    // then footage, each by row and clip order.
    static std::vector<models::Clip> visibleClips(const models::Document& document, double t);

    // The source's pixel size: the media library's, else for an image its
    // decoded preview's, else zero.
    QSizeF sourcePixelSize(const models::Clip& clip) const;
    // The clip's media size on a canvas of `canvasPoints` before its own
    // transform: images fitted and never enlarged, footage filling.
    QSizeF renderedBaseSize(const models::Clip& clip, QSizeF canvasPoints, models::AspectRatio aspect) const;

    // Compositions built so far (both caches and backdrops).
    int builds() const { return builds_; }
    void shutdown() { runner_.drain(); }

private:
    struct Cache;
    struct Renderer;
    void cached(Cache& cache, composition::BuildRequest request, ItemDone done);
    void still(PlayerItem item, double t, bool skim, composition::GradePlan grade, bool graded, ImageDone done);

    platform::Scheduler& scheduler_;
    PlaybackHost& host_;
    ImagePreviews& previews_;
    BuilderFactory ownFactory_;
    CompositionFactory* compositions_;
    std::unique_ptr<Cache> full_;
    std::unique_ptr<Cache> footage_;
    std::shared_ptr<Renderer> renderer_;  // used on the runner's one worker only
    int builds_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::JobRunner runner_;  // last: drained first
};

}  // namespace brim::playback
