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

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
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

// One request for a picture of StillFrames. cancel() drops it: its answer
// never comes, and its frame is not rendered unless that has begun (a
// render that has begun runs on; its picture is thrown away). Copies share
// the request; an empty one does nothing. Main thread.
class StillRequest {
public:
    StillRequest() = default;
    void cancel();
    // Whether the request was dropped before its answer.
    bool cancelled() const;

private:
    friend class StillFrames;
    friend class LatestStill;
    struct State;
    explicit StillRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Drops the request unless its render has begun; true when dropped.
    bool supersede();
    std::shared_ptr<State> state_;
};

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

    // Every request below answers once through `done` on the main thread
    // (none when it failed), unless the returned request is cancelled first.

    // The finished frame at t, graded where the export grades: only with a
    // grade active there (grades shown) and footage on a visible video row.
    // With image clips drawn above the player, the footage graded and the
    // images drawn over it ungraded (on black when the footage gives no
    // frame); otherwise the full composition's frame, graded or not. So a
    // timeline of images alone is never graded. Skim: at most 960 pixels a
    // side, from within 0.3 s.
    StillRequest gradedFrame(const models::Document& document, double t, bool skim, ImageDone done);
    // The full composition's exact frame at t at the canvas size, never
    // graded (what the timeline looks like before any grade: the filter
    // library's "before" picture).
    StillRequest ungradedFrame(const models::Document& document, double t, ImageDone done);
    // The frame at t of a composition of the rows without `excluding` and
    // without image clips, graded as gradedFrame grades; none without a
    // video row left or at or past its end.
    StillRequest backdrop(const models::Document& document, const models::Uuid& excluding, double t,
                          ImageDone done);
    // The clip's own picture at timeline time t: an image decoded whole,
    // footage's source frame at sourceStart + speed × (t − start), exact;
    // ungraded and untransformed.
    StillRequest rawClipFrame(const models::Clip& clip, double t, ImageDone done);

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
    using Ticket = std::shared_ptr<StillRequest::State>;
    static Ticket newTicket();
    void still(PlayerItem item, double t, bool skim, composition::GradePlan grade, bool graded, Ticket ticket,
               ImageDone done);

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

// The stills of a view that wants only its newest picture, such as a slider
// being dragged: each request made here supersedes the ones before, which
// are dropped unless their frame is already being rendered, and an answer
// older than one already delivered is dropped too. So a view never waits
// behind a queue of stale frames and never goes back to an older picture,
// while a frame already under way still shows during a drag. cancel() and
// the destructor drop everything pending, so a closed view gets no answer.
// Main thread; the StillFrames must outlive the requests made here.
class LatestStill {
public:
    using ImageDone = StillFrames::ImageDone;
    explicit LatestStill(StillFrames& stills) : stills_(stills) {}
    ~LatestStill() { cancel(); }
    LatestStill(const LatestStill&) = delete;
    LatestStill& operator=(const LatestStill&) = delete;

    void gradedFrame(const models::Document& document, double t, bool skim, ImageDone done);
    void ungradedFrame(const models::Document& document, double t, ImageDone done);
    // Drops every request not answered yet.
    void cancel();
    // Requests made here and not yet answered or dropped.
    std::size_t pending() const;

private:
    // Supersedes the pending requests and wraps `done` with the order check.
    ImageDone next(ImageDone done);

    StillFrames& stills_;
    std::vector<std::pair<std::uint64_t, StillRequest>> pending_;
    std::uint64_t made_ = 0;
    std::uint64_t delivered_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brim::playback
