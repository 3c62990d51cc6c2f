/*
 * Puts a player's frames on the preview. While active, the surface owns the player's frame
 * handler, runs a periodic tick and follows the grade source. A static map records which surface
 * holds each player's handler, so deactivating one surface never clears another's. Grading is
 * keyed by time. When the key changes, a baked table is built on `runner_`, and a generation
 * counter discards the results of outdated builds. Frames are then graded one at a time on the
 * same runner. Requests that arrive mid-job are merged into one more pass with the newest frame.
 * `paint` draws the graded or raw frame letterboxed on black, copied pixel for pixel where the
 * sizes match.
 */
#include "views/preview/PlayerSurface.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>

#include "playback/CompositionPlayer.h"

namespace brim::views::preview {

namespace {
// Which surface holds each player's frame handler (main thread only).
std::map<const playback::Player*, const PlayerSurface*>& handlerOwners() {
    // Only touched on the main thread; it maps each player to the surface that last claimed its
    // handler.
    static std::map<const playback::Player*, const PlayerSurface*> owners;
    return owners;
}
}  // namespace

QImage frameImage(const playback::VideoFrame& frame) {
    const auto& image = frame.image;
    if (image.empty()) return {};
    // Wraps the frame's pixels without copying them, so the frame must outlive the image. That is
    // why `paint` keeps the frame pointer and `shownImage` copies.
    return QImage(image.pixels.data(), image.width, image.height, image.stride(), QImage::Format_RGBA8888);
}

PlayerSurface::PlayerSurface(playback::Player& player, editor::Playhead* clock, platform::Scheduler& mainThread,
                             GradeSource grade)
    : player_(player), clock_(clock), source_(std::move(grade)), runner_(mainThread, "preview grade", 1) {}

PlayerSurface::~PlayerSurface() {
    // Deactivating removes the frame handler, time observer and subscriptions, all of which
    // capture this.
    setActive(false);
}

void PlayerSurface::setActive(bool active) {
    // Repeated calls with the same state do nothing.
    if (active == active_) return;
    active_ = active;
    auto& owners = handlerOwners();
    if (active) {
        owners[&player_] = this;
        player_.setFrameHandler([this] { takeFrame(); });
        observer_ = player_.addPeriodicTimeObserver(playback::CompositionPlayer::kTickInterval,
                                                    [this](double) { tick(); });
        if (clock_)
            clockSubscription_ = clock_->time.subscribe([this](const double& t) {
                // While playing the grade follows the player's time (tick).
                if (player_.rate() == 0) refreshGrade(gradeTime(false, 0, t));
            });
        if (source_.watch) gradeWatch_ = source_.watch([this] { gradeMayHaveChanged(); });
        // Another surface may have asked the player for another size meanwhile.
        if (onFrameSize && !sentSize_.isEmpty()) onFrameSize(sentSize_.width(), sentSize_.height());
        // Syncs the time and grade, and shows the current frame right away rather than waiting for
        // the first tick or frame.
        tick();
        takeFrame();
        return;
    }
    // Clears the handler only if this surface still owns it; another surface may have claimed the
    // player since.
    if (auto it = owners.find(&player_); it != owners.end() && it->second == this) {
        player_.setFrameHandler(nullptr);
        owners.erase(it);
    }
    // −1 marks that no observer is registered.
    if (observer_ >= 0) player_.removeTimeObserver(observer_);
    observer_ = -1;
    clockSubscription_.reset();
    gradeWatch_.reset();
}

void PlayerSurface::gradeMayHaveChanged() {
    const bool playing = player_.rate() != 0;
    const double playerTime = player_.currentTime();
    refreshGrade(gradeTime(playing, playerTime, clock_ ? clock_->time.get() : playerTime));
}

void PlayerSurface::tick() {
    const bool playing = player_.rate() != 0;
    const double playerTime = player_.currentTime();
    const double playhead = clock_ ? clock_->time.get() : playerTime;
    // With a clock, the playhead may be written from the player's time before the grade is
    // refreshed for the same moment.
    if (clock_)
        if (auto write = playheadWrite(playing, playerTime, playhead)) clock_->time.set(*write);
    refreshGrade(gradeTime(playing, playerTime, playhead));
}

void PlayerSurface::refreshGrade(double t) {
    // A time that is not finite is graded as time 0.
    if (!std::isfinite(t)) t = 0;
    const auto key = source_.key ? source_.key(t) : std::nullopt;
    // The filter chain is only built through the lambda; nothing further happens unless `keys_`
    // reports a change.
    const bool changed = keys_.update(key, [&] { return source_.stack ? source_.stack(t) : filters::FilterChain{}; });
    if (!changed) return;
    // Each change gets a new generation, so only the latest table build can take effect.
    const std::uint64_t generation = ++gradeGeneration_;
    // Without a key, the grade is dropped at once, with no job: frames show ungraded from the next
    // redraw.
    if (!keys_.key()) {
        grade_.reset();
        graded_.reset();
        gradedFrom_.reset();
        gradeInUse_ = generation;
        redraw();
        return;
    }
    // The old grade stays in use until the new table is ready.
    filters::FilterChain chain = keys_.chain();
    runner_.submit(
        "preview grade table",
        [chain = std::move(chain)](std::stop_token, const platform::ProgressFn&) {
            return std::make_shared<const filters::BakedGrade>(chain);
        },
        [this, generation](platform::JobResult<std::shared_ptr<const filters::BakedGrade>> result) {
            // The result is discarded if another change started a newer build, or if the job
            // failed.
            if (generation != gradeGeneration_ || !result.succeeded()) return;
            auto table = std::move(result.value());
            // An identity table would change nothing, so frames are shown raw instead.
            grade_ = table && !table->isIdentity() ? std::move(table) : nullptr;
            gradeInUse_ = generation;
            if (!grade_) {
                graded_.reset();
                redraw();
                return;
            }
            startGrading();
        });
}

void PlayerSurface::takeFrame() {
    // With no frame, the old graded image no longer matches anything.
    if (!player_.latestFrame()) {
        graded_.reset();
        gradedFrom_.reset();
    }
    if (grade_)
        startGrading();
    else
        redraw();
}

void PlayerSurface::startGrading() {
    // Only one grading job runs at a time. A request during a job is remembered and run when it
    // finishes, using the newest frame then.
    if (gradeBusy_) {
        gradeAgain_ = true;
        return;
    }
    playback::FramePtr frame = player_.latestFrame();
    if (!frame || frame->image.empty() || !grade_) {
        redraw();
        return;
    }
    gradeBusy_ = true;
    gradeAgain_ = false;
    runner_.submit(
        "preview grade",
        [frame, grade = grade_](std::stop_token, const platform::ProgressFn&) {
            const auto& src = frame->image;
            auto out = std::make_shared<QImage>(src.width, src.height, QImage::Format_RGBA8888);
            grade->apply(src.pixels.data(), static_cast<std::size_t>(src.stride()), out->bits(),
                         static_cast<std::size_t>(out->bytesPerLine()), src.width, src.height);
            return std::shared_ptr<const QImage>(std::move(out));
        },
        [this, from = frame, with = grade_](platform::JobResult<std::shared_ptr<const QImage>> result) {
            gradeBusy_ = false;
            // The result is dropped if the grade was cleared meanwhile or the player has no frame.
            // Even so, the busy flag is cleared so that grading can resume.
            if (result.succeeded() && grade_ && player_.latestFrame()) {
                graded_ = std::move(result.value());
                // Records which frame and table produced the image; `showsLatestFrame` compares
                // them with the current ones.
                gradedFrom_ = from;
                gradedWith_ = with;
                redraw();
            }
            if (gradeAgain_ && grade_) startGrading();
        });
}

void PlayerSurface::redraw() {
    // An inactive surface notifies nothing.
    if (!active_) return;
    if (onRedraw) onRedraw();
    pictureChanged.notify();
}

// True only when `paint` would draw the player's newest frame under the grade currently in force.
bool PlayerSurface::showsLatestFrame() const {
    if (!player_.hasCurrentItem()) return true;  // nothing to show: black is the picture
    const playback::FramePtr frame = player_.latestFrame();
    if (!frame || player_.latestFrameHeldOver()) return false;
    if (gradeInUse_ != gradeGeneration_) return false;  // a new grade's table is being built
    if (!grade_) return true;
    // A request for another grading pass means the graded image is already outdated.
    return graded_ && gradedFrom_ == frame && gradedWith_ == grade_ && !gradeAgain_;
}

void PlayerSurface::setDrawnSize(QSize devicePixels, QSize canvasPixels) {
    QSize wanted = devicePixels;
    // Caps the size at the canvas, keeping the aspect. For example, 3000×2000 on a 1500×1500
    // canvas becomes 1500×1000.
    if (!canvasPixels.isEmpty() && !wanted.isEmpty() &&
        (wanted.width() > canvasPixels.width() || wanted.height() > canvasPixels.height()))
        wanted = wanted.scaled(canvasPixels, Qt::KeepAspectRatio);
    // Only changes are sent. The last size is kept so that a surface activated later can resend
    // it.
    if (wanted == sentSize_) return;
    sentSize_ = wanted;
    if (active_ && onFrameSize) onFrameSize(std::max(wanted.width(), 0), std::max(wanted.height(), 0));
}

QImage PlayerSurface::shownImage() const {
    const playback::FramePtr frame = player_.latestFrame();
    if (!frame) return {};
    if (grade_ && graded_) return *graded_;
    // Copied because the frame's image only wraps pixels owned by the frame.
    return frameImage(*frame).copy();
}

void PlayerSurface::paint(QPainter& painter, const QRectF& target) const {
    if (target.isEmpty()) return;
    // The black fill shows as the letterbox bars, and as the whole picture when there is no frame.
    painter.fillRect(target, Qt::black);
    const playback::FramePtr frame = player_.latestFrame();  // keeps the pixels alive while drawn
    if (!frame) return;
    const QImage image = grade_ && graded_ ? *graded_ : frameImage(*frame);
    const QRectF where = letterbox(QSizeF(image.size()), target);
    if (where.isEmpty()) return;
    painter.save();
    const QTransform toDevice = painter.deviceTransform();
    if (const auto at = pixelAligned(toDevice, where, image.size())) {
        // The frame was made at the drawn size: copied pixel for pixel, not
        // resampled by a fraction of a pixel (sharper, and far cheaper).
        painter.drawImage(QPointF(*at) - QPointF(toDevice.dx(), toDevice.dy()), image);
    } else {
        // Smooth sampling applies only when the image is scaled to fit the target.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(where, image);
    }
    painter.restore();
}

}  // namespace brim::views::preview
