/*
 * Renders single preview frames on a one-worker job runner. Compositions of the whole document and
 * of its footage alone are built there and cached per still revision and project; callers asking
 * during a build wait on it instead of starting another. A shared Renderer keeps its compositor
 * while the item and the grade key stay the same. Each request carries a ticket that the worker
 * moves to rendering and a cancel marks dropped, so a dropped request skips its render and its
 * answer is withheld. LatestStill wraps requests so that an answer older than one already
 * delivered never reaches its caller.
 */
#include "playback/StillFrames.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "composition/CompositionBuilder.h"
#include "composition/FrameCompositor.h"
#include "media/ImageMedia.h"
#include "media/VideoDecoder.h"
#include "platform/Log.h"

namespace brim::playback {

using composition::BuildRequest;
using composition::BuiltComposition;
namespace CompositionBuilder = composition::CompositionBuilder;
using composition::FrameCompositor;
using composition::FrameOptions;
using composition::GradePlan;
using models::Clip;
using models::Document;

namespace {

QImage toQImage(const media::RgbaImage& image) {
    // A size Qt cannot allocate gives a null image, which is returned as it is and read as no
    // frame by the callers.
    QImage out(image.width, image.height, QImage::Format_RGBA8888);
    if (out.isNull()) return out;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.scanLine(y), image.row(y), static_cast<std::size_t>(image.width) * 4);
    return out;
}

// Half-open: a clip from 2 to 5 s covers t = 2 but not t = 5, so at a cut only the following clip
// counts.
bool isUnder(const Clip& clip, double t) { return clip.timelineStart <= t && t < clip.timelineStart + clip.duration; }

}  // namespace

// How far a request got: waiting (not rendering yet), rendering (its frame's
// job has begun), dropped. The worker moves it from waiting to rendering;
// the main thread drops it.
struct StillRequest::State {
    enum Stage : int { waiting, rendering, dropped };
    std::atomic<int> stage{waiting};
    // On the worker: false when the request was dropped before its render.
    bool begin() {
        int expected = waiting;
        // Also true when the stage is already rendering, so a second begin on the same ticket
        // passes; false only once it was dropped.
        return stage.compare_exchange_strong(expected, rendering) || stage.load() == rendering;
    }
    bool isDropped() const { return stage.load() == dropped; }
};

void StillRequest::cancel() {
    // Drops at any stage, even mid-render: that render still runs, but every completion checks
    // isDropped and withholds its answer.
    if (state_) state_->stage.store(State::dropped);
}

bool StillRequest::cancelled() const { return state_ && state_->isDropped(); }

bool StillRequest::supersede() {
    if (!state_) return true;
    int expected = State::waiting;
    // Drops only a waiting request. True when it is now dropped, was already dropped or has no
    // state; false while rendering, so LatestStill keeps that one.
    return state_->stage.compare_exchange_strong(expected, State::dropped) || expected == State::dropped;
}

StillFrames::Ticket StillFrames::newTicket() { return std::make_shared<StillRequest::State>(); }

// The cached composition of one kind, recorded with the revision and project
// it was asked for, and the build under way with who waits for it.
struct StillFrames::Cache {
    PlayerItem item;
    int revision = -1;
    std::optional<models::Uuid> project;
    std::shared_ptr<std::vector<ItemDone>> building;  // the waiters of the build under way
    int buildingRevision = -1;
    std::optional<models::Uuid> buildingProject;
};

// One compositor, kept while the composition and the grade it was made
// with stay the same. Lives on the runner's single worker.
struct StillFrames::Renderer {
    PlayerItem item;
    GradePlan grade;
    std::unique_ptr<FrameCompositor> compositor;

    std::optional<QImage> render(const PlayerItem& wanted, const GradePlan& plan, double t,
                                 const FrameOptions& options) {
        // The grade is compared only by its key at t, so a grade edit at another time keeps the
        // compositor.
        if (!compositor || wanted != item || plan.keyAt(t) != grade.keyAt(t)) {
            compositor = std::make_unique<FrameCompositor>(wanted, plan);
            item = wanted;
            grade = plan;
        }
        media::RgbaImage out;
        if (!compositor->render(t, out, options)) return std::nullopt;
        QImage image = toQImage(out);
        if (image.isNull()) return std::nullopt;
        return image;
    }
};

StillFrames::StillFrames(platform::Scheduler& scheduler, PlaybackHost& host, ImagePreviews& previews,
                         CompositionFactory* compositions)
    : scheduler_(scheduler),
      host_(host),
      previews_(previews),
      compositions_(compositions ? compositions : &ownFactory_),
      full_(std::make_unique<Cache>()),
      footage_(std::make_unique<Cache>()),
      renderer_(std::make_shared<Renderer>()),
      runner_(scheduler, "still frames", 1) {}

StillFrames::~StillFrames() {
    *alive_ = false;
    runner_.drain();
}

void StillFrames::invalidateStillCaches() {
    // Bumping the revision makes builds under way, recorded with the old one, stale; resetting the
    // items forces a rebuild even when the host has no revision.
    if (host_.bumpStillRevision) host_.bumpStillRevision();
    for (Cache* cache : {full_.get(), footage_.get()}) {
        cache->item.reset();
        cache->project.reset();
    }
}

void StillFrames::stillComposition(const Document& document, ItemDone done) {
    cached(*full_, BuildRequest::full(document, document.loudnessGains()), std::move(done));
}

void StillFrames::footageStillComposition(const Document& document, ItemDone done) {
    cached(*footage_, BuildRequest::player(document), std::move(done));
}

void StillFrames::cached(Cache& cache, BuildRequest request, ItemDone done) {
    // Without a host revision every call sees 0, so the cache holds until invalidateStillCaches
    // resets it.
    const int revision = host_.stillRevision ? host_.stillRevision() : 0;
    const auto project = host_.projectID ? host_.projectID() : std::nullopt;
    // A hit answers at once, inside this call.
    if (cache.item && cache.revision == revision && cache.project == project) {
        done(cache.item);
        return;
    }
    // A build for the same revision and project is under way: join its waiters rather than start a
    // second one.
    if (cache.building && cache.buildingRevision == revision && cache.buildingProject == project) {
        cache.building->push_back(std::move(done));
        return;
    }
    // The revision and project are recorded now, before the build: an edit
    // landing while it runs bumps the revision and so makes it stale.
    auto waiters = std::make_shared<std::vector<ItemDone>>();
    waiters->push_back(std::move(done));
    cache.building = waiters;
    cache.buildingRevision = revision;
    cache.buildingProject = project;
    ++builds_;
    CompositionFactory* factory = compositions_;
    std::weak_ptr<bool> alive = alive_;
    runner_.submit(
        "still composition",
        [factory, request = std::move(request)](std::stop_token, const platform::ProgressFn&) {
            return std::make_shared<const BuiltComposition>(factory->build(request));
        },
        [alive, &cache, revision, project, waiters](platform::JobResult<PlayerItem> result) {
            auto living = alive.lock();
            if (!living || !*living) return;
            if (result.failed()) platform::log("still composition failed: " + result.errorMessage());
            // On failure every waiter still gets an answer, an empty composition, which is not
            // cached.
            PlayerItem item = result.succeeded() ? result.value() : std::make_shared<const BuiltComposition>();
            // The slot is cleared only when it still holds this build, so a newer build started
            // meanwhile keeps its waiters.
            if (cache.building == waiters) cache.building.reset();
            // An older build finishing after a newer one leaves the newer one.
            if (result.succeeded() && (!cache.item || revision >= cache.revision)) {
                cache.item = item;
                cache.revision = revision;
                cache.project = project;
            }
            for (auto& waiter : *waiters) waiter(item);
        });
}

void StillFrames::still(PlayerItem item, double t, bool skim, GradePlan grade, bool graded, Ticket ticket,
                        ImageDone done) {
    if (ticket->isDropped()) return;
    // Written as !(duration > 0) so a duration that is not a number is refused too.
    if (!item || !(item->duration > 0) || !item->videoComposition) {
        done(std::nullopt);
        return;
    }
    FrameOptions options;
    if (skim) {
        options.maxSide = kSkimSide;
        options.seek = composition::SeekMode::tolerant;
        options.tolerance = kSkimTolerance;
    }
    options.grade = graded ? composition::GradeMode::wholeFrame : composition::GradeMode::none;
    // Clamped into [0, duration − 0.05]: with a duration of 10 s, t = 12 renders 9.95 s; a
    // duration under 0.05 s renders 0.
    const double at = std::max(0.0, std::min(item->duration - 0.05, t));
    std::weak_ptr<bool> alive = alive_;
    runner_.submit(
        "still frame",
        [renderer = renderer_, item, grade = std::move(grade), at, options, ticket](
            std::stop_token, const platform::ProgressFn&) -> std::optional<QImage> {
            // A request dropped while it waited in line costs nothing.
            if (!ticket->begin()) return std::nullopt;
            return renderer->render(item, grade, at, options);
        },
        [alive, ticket, done = std::move(done)](platform::JobResult<std::optional<QImage>> result) {
            auto living = alive.lock();
            // A request dropped after its render finished gets no answer at all.
            if (!living || !*living || ticket->isDropped()) return;
            if (result.failed()) platform::log("still frame failed: " + result.errorMessage());
            done(result.succeeded() ? result.value() : std::nullopt);
        });
}

StillRequest StillFrames::gradedFrame(const Document& document, double t, bool skim, ImageDone done) {
    Ticket ticket = newTicket();
    GradePlan plan = GradePlan::of(document);
    // Graded where the export grades: a grade never reaches image clips, so
    // a timeline without visible footage is shown as it is.
    const bool graded =
        document.filtersVisible && !plan.segmentsAt(t).empty() && models::hasVisibleFootage(document.tracks);
    // Overlays are needed only when image clips are not inside the player composition;
    // imagesAreInPlayer holds when every clip is an image.
    const auto overlays = imagesAreInPlayer(document) ? std::vector<Clip>{} : imageClips(document, t);
    // Graded with images: the footage composition is graded, then the image previews are painted
    // over it, so the grade never touches the images.
    if (graded && !overlays.empty()) {
        const models::AspectRatio aspect = document.aspect;
        std::weak_ptr<bool> alive = alive_;
        previews_.loadPreviewImages(overlays, [this, alive, ticket, document, t, skim, plan, overlays, aspect,
                                               done = std::move(done)]() mutable {
            // Waits first for the preview images the overlay will paint.
            if (!alive.lock() || ticket->isDropped()) return;
            footageStillComposition(document, [this, alive, ticket, t, skim, plan, overlays, aspect,
                                               done = std::move(done)](PlayerItem item) mutable {
                if (!alive.lock()) return;
                still(item, t, skim, plan, true, ticket,
                      [this, alive, ticket, t, skim, overlays, aspect,
                       done = std::move(done)](std::optional<QImage> frame) {
                          if (!alive.lock() || ticket->isDropped()) return;
                          // Without a footage frame a black canvas of the same size is used, so
                          // the images still show.
                          std::optional<QImage> base = frame ? frame : blackFrame(aspect, skim);
                          if (!base) {
                              done(std::nullopt);
                              return;
                          }
                          done(overlaid(overlays, *base, t, aspect));
                      });
            });
        });
        return StillRequest(ticket);
    }
    std::weak_ptr<bool> alive = alive_;
    // Otherwise one full composition gives the frame, graded only when graded is true.
    stillComposition(document, [this, alive, ticket, t, skim, plan = std::move(plan), graded,
                                done = std::move(done)](PlayerItem item) mutable {
        if (!alive.lock()) return;
        still(item, t, skim, std::move(plan), graded, ticket, std::move(done));
    });
    return StillRequest(ticket);
}

StillRequest StillFrames::ungradedFrame(const Document& document, double t, ImageDone done) {
    Ticket ticket = newTicket();
    std::weak_ptr<bool> alive = alive_;
    stillComposition(document, [this, alive, ticket, t, done = std::move(done)](PlayerItem item) mutable {
        if (!alive.lock()) return;
        // Always full size, with no grade.
        still(item, t, false, GradePlan{}, false, ticket, std::move(done));
    });
    return StillRequest(ticket);
}

StillRequest StillFrames::backdrop(const Document& document, const models::Uuid& excluding, double t,
                                   ImageDone done) {
    Ticket ticket = newTicket();
    BuildRequest request;
    bool anyVideoRow = false;
    for (const auto& row : std::as_const(document.tracks)) {
        models::Track kept = row;
        models::CowList<Clip> clips;
        for (const auto& clip : std::as_const(row.clips))
            if (clip.id != excluding && !clip.isImage) clips.push_back(clip);
        if (clips.empty()) continue;
        kept.clips = std::move(clips);
        anyVideoRow |= kept.kind == models::TrackKind::video;
        request.tracks.push_back(std::move(kept));
    }
    // Without a video row the answer comes at once, with nothing.
    if (!anyVideoRow) {
        done(std::nullopt);
        return StillRequest(ticket);
    }
    request.aspect = document.aspect;
    request.canvasSize = CompositionBuilder::canvasFor(document.aspect);
    request.fps = 30;
    // Counted as a build although the result is not cached.
    ++builds_;
    GradePlan plan = GradePlan::of(document);
    const bool graded =
        document.filtersVisible && !plan.segmentsAt(t).empty() && models::hasVisibleFootage(request.tracks);
    CompositionFactory* factory = compositions_;
    std::weak_ptr<bool> alive = alive_;
    runner_.submit(
        "backdrop",
        [factory, request = std::move(request), ticket](std::stop_token, const platform::ProgressFn&) -> PlayerItem {
            // A request dropped before its turn skips the build.
            if (ticket->isDropped()) return nullptr;
            return std::make_shared<const BuiltComposition>(factory->build(request));
        },
        [this, alive, ticket, t, plan = std::move(plan), graded, done = std::move(done)](
            platform::JobResult<PlayerItem> result) mutable {
            if (!alive.lock() || ticket->isDropped()) return;
            if (!result.succeeded() || !result.value() || !result.value()->videoComposition ||
                t >= result.value()->duration) {
                done(std::nullopt);
                return;
            }
            // still() begins the same ticket, so a drop before its render still skips it.
            still(result.value(), t, false, std::move(plan), graded, ticket, std::move(done));
        });
    return StillRequest(ticket);
}

StillRequest StillFrames::rawClipFrame(const Clip& clip, double t, ImageDone done) {
    Ticket ticket = newTicket();
    std::weak_ptr<bool> alive = alive_;
    runner_.submit(
        "clip frame",
        [clip, t, ticket](std::stop_token, const platform::ProgressFn&) -> std::optional<QImage> {
            if (!ticket->begin()) return std::nullopt;
            const auto path = clip.sourceURL.filePath();
            if (!path) return std::nullopt;
            // An image clip gives its whole file, whatever t is.
            if (clip.isImage) return media::ImageMedia::orientedCGImage(*path);
            // Source time = sourceStart + speed × time into the clip: a clip starting at 10 s with
            // sourceStart 2 and speed 2 gives 2 + 2 × 3 = 8 s at t = 13; times before the clip
            // clamp to its start.
            const double at = std::max(0.0, clip.sourceStart + clip.speed * std::max(0.0, t - clip.timelineStart));
            media::VideoDecoder decoder(*path);
            auto frame = decoder.seekExact(at);
            if (!frame) return std::nullopt;
            media::RgbaImage out;
            decoder.toRgba(*frame, out);
            QImage image = toQImage(out);
            if (image.isNull()) return std::nullopt;
            return image;
        },
        [alive, ticket, done = std::move(done)](platform::JobResult<std::optional<QImage>> result) {
            if (!alive.lock() || ticket->isDropped()) return;
            done(result.succeeded() ? result.value() : std::nullopt);  // an unreadable file gives none
        });
    return StillRequest(ticket);
}

std::optional<QImage> StillFrames::blackFrame(models::AspectRatio aspect, bool skim) {
    const auto canvas = CompositionBuilder::canvasFor(aspect);
    // Sized by the compositor's own rule, with kSkimSide when skimming and 0 otherwise, so the
    // black base matches a rendered frame.
    const auto size = FrameCompositor::outputSize(canvas, skim ? kSkimSide : 0);
    QImage image(size.width, size.height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::black);
    return image;
}

QImage StillFrames::overlaid(const std::vector<Clip>& clips, const QImage& base, double t,
                             models::AspectRatio aspect) const {
    QImage out(base.size(), QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull()) return base;
    const auto canvas = CompositionBuilder::canvasFor(aspect);
    const double W = base.width(), H = base.height();
    // k turns canvas units into pixels of the base frame.
    const double k = W / canvas.width;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRectF(0, 0, W, H), base);
    const auto& images = previews_.previewImages.get();
    for (const auto& clip : clips) {
        auto preview = images.find(clip.sourceURL);
        if (preview == images.end() || preview->second.isNull()) continue;
        const QSizeF source = sourcePixelSize(clip);
        double w = 0, h = 0;
        if (source.width() > 0 && source.height() > 0) {
            const double cw = canvas.width, ch = canvas.height;
            // Images fit inside the canvas and are never enlarged; footage fills it. A 1280 × 720
            // source on a 1920 × 1080 canvas gives f = 1 as an image and f = 1.5 as footage.
            const double f = clip.isImage ? std::min({cw / source.width(), ch / source.height(), 1.0})
                                          : std::max(cw / source.width(), ch / source.height());
            w = k * source.width() * f;
            h = k * source.height() * f;
        } else if (!clip.isImage) {
            w = W;
            h = H;
        }
        const double alpha = clip.visualAlpha(t);
        // Clips of no size, or with an alpha of 0.001 or less, are not painted.
        if (!(w > 0 && h > 0) || !(alpha > 0.001)) continue;
        const auto v = clip.transformValues(t - clip.timelineStart);
        painter.save();
        // Offsets are fractions of the canvas, x right and y up.
        painter.translate(W / 2 + v.ox * W, H / 2 - v.oy * H);
        painter.rotate(v.rot);  // positive turns clockwise on screen
        painter.scale(v.scale, v.scale);
        painter.setOpacity(alpha);
        painter.drawImage(QRectF(-w / 2, -h / 2, w, h), preview->second);
        painter.restore();
    }
    painter.end();
    return out;
}

bool StillFrames::imagesAreInPlayer(const Document& document) {
    for (const auto& row : std::as_const(document.tracks))
        for (const auto& clip : std::as_const(row.clips))
            if (!clip.isImage) return false;
    return true;
}

std::vector<Clip> StillFrames::imageClips(const Document& document, double t) {
    std::vector<Clip> clips;
    for (const auto& row : std::as_const(document.tracks)) {
        if (row.kind != models::TrackKind::video || !row.isVisible) continue;
        for (const auto& clip : std::as_const(row.clips))
            if (clip.isImage && isUnder(clip, t)) clips.push_back(clip);
    }
    // Reversed so the first row's clips are painted last and so end up on top.
    std::reverse(clips.begin(), clips.end());
    return clips;
}

std::vector<Clip> StillFrames::visibleClips(const Document& document, double t) {
    std::vector<Clip> images, footage;
    for (const auto& row : std::as_const(document.tracks)) {
        if (row.kind != models::TrackKind::video || !row.isVisible) continue;
        for (const auto& clip : std::as_const(row.clips))
            if (isUnder(clip, t)) (clip.isImage ? images : footage).push_back(clip);
    }
    // Image clips come first, then footage, each group in row order.
    images.insert(images.end(), footage.begin(), footage.end());
    return images;
}

QSizeF StillFrames::sourcePixelSize(const Clip& clip) const {
    if (host_.mediaFacts) {
        if (auto facts = host_.mediaFacts(clip.sourceURL)) {
            // Media facts win; an image without them falls back to its preview image; zero means
            // unknown.
            if (facts->width > 0 && facts->height > 0) return QSizeF(facts->width, facts->height);
        }
    }
    if (clip.isImage) {
        const auto& images = previews_.previewImages.get();
        auto it = images.find(clip.sourceURL);
        if (it != images.end() && it->second.width() > 0) return QSizeF(it->second.size());
    }
    return QSizeF(0, 0);
}

QSizeF StillFrames::renderedBaseSize(const Clip& clip, QSizeF canvasPoints, models::AspectRatio aspect) const {
    const QSizeF source = sourcePixelSize(clip);
    // The same fit rule as in overlaid. An unknown size gives footage the whole canvas and an
    // image nothing.
    if (!(source.width() > 0) || !(source.height() > 0)) return clip.isImage ? QSizeF(0, 0) : canvasPoints;
    const auto canvas = CompositionBuilder::canvasFor(aspect);
    const double cw = canvas.width, ch = canvas.height;
    const double f = clip.isImage ? std::min({cw / source.width(), ch / source.height(), 1.0})
                                  : std::max(cw / source.width(), ch / source.height());
    // k turns canvas units into the caller's canvas points.
    const double k = canvasPoints.width() / cw;
    return QSizeF(k * source.width() * f, k * source.height() * f);
}

// ---- LatestStill

LatestStill::ImageDone LatestStill::next(ImageDone done) {
    // Requests still waiting are dropped; one whose frame is being rendered
    // stays, and its picture shows unless a newer one came first.
    std::erase_if(pending_, [](auto& entry) { return entry.second.supersede(); });
    // Sequences only grow; an answer whose sequence is not above delivered_ is dropped.
    const std::uint64_t sequence = ++made_;
    // The request is filled in by the caller once made; it starts empty.
    pending_.emplace_back(sequence, StillRequest{});
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, sequence, done = std::move(done)](std::optional<QImage> image) {
        if (!alive.lock()) return;
        // An answered request leaves the pending list whether or not it is shown.
        std::erase_if(pending_, [&](const auto& entry) { return entry.first == sequence; });
        // With requests 3 and 4 pending, if 4 answers first, delivered_ becomes 4 and the later
        // answer of 3 is dropped.
        if (sequence <= delivered_) return;
        delivered_ = sequence;
        if (done) done(std::move(image));
    };
}

void LatestStill::gradedFrame(const models::Document& document, double t, bool skim, ImageDone done) {
    ImageDone answer = next(std::move(done));
    // made_ is the sequence next() has just issued.
    const std::uint64_t sequence = made_;
    StillRequest request = stills_.gradedFrame(document, t, skim, std::move(answer));
    for (auto& [s, r] : pending_)
        if (s == sequence) r = request;  // not there when it was answered at once
}

void LatestStill::ungradedFrame(const models::Document& document, double t, ImageDone done) {
    ImageDone answer = next(std::move(done));
    const std::uint64_t sequence = made_;
    StillRequest request = stills_.ungradedFrame(document, t, std::move(answer));
    for (auto& [s, r] : pending_)
        if (s == sequence) r = request;
}

void LatestStill::cancel() {
    // Drops every pending request, even one rendering.
    for (auto& entry : pending_) entry.second.cancel();
    pending_.clear();
    // Answers still in flight have sequences at or below made_, so none of them reaches its
    // caller.
    delivered_ = made_;
}

std::size_t LatestStill::pending() const { return pending_.size(); }

}  // namespace brim::playback
