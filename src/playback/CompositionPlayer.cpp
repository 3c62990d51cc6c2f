/*
 * Drives a preview from the main thread: it holds the item, the rate and an anchor (an item time
 * with the clock reading at that moment), and currentTime extrapolates from them. A VideoWorker
 * renders frames, and its results are posted back to the main thread, where they are dropped once
 * alive_ is false. Every seek and item change takes a new id, and only frames of the newest id are
 * shown. While the player is playing, tick reschedules itself to pull frames, notify observers and
 * stop at the end.
 */
#include "playback/CompositionPlayer.h"

#include <algorithm>
#include <cmath>

#include "composition/FrameCache.h"
#include "composition/KeyFrameCache.h"
#include "platform/Log.h"
#include "playback/PlayerThreads.h"

namespace brim::playback {

CompositionPlayer::CompositionPlayer(platform::Scheduler& mainThread, Options options)
    : mainThread_(mainThread),
      options_(options),
      cache_(std::make_shared<composition::FrameCache>(options.frameCacheBytes)),
      keys_(std::make_shared<composition::KeyFrameCache>(options.keyFrameCacheBytes)) {
    // Without the audio device option, audio_ stays empty and the scheduler's clock drives
    // playback.
    if (options_.audioDevice) audio_ = AudioOutput::open();
    std::weak_ptr<bool> alive = alive_;
    // Wraps a member handler as a worker callback that hops to the main thread and checks alive
    // there, because the player may be destroyed between the post and the run.
    auto onMain = [this, alive](void (CompositionPlayer::*handler)(std::uint64_t, FramePtr)) {
        return [this, alive, handler](std::uint64_t seekID, FramePtr frame) {
            mainThread_.post([this, alive, handler, seekID, frame = std::move(frame)]() mutable {
                auto living = alive.lock();
                if (!living || !*living) return;
                (this->*handler)(seekID, std::move(frame));
            });
        };
    };
    video_ = std::make_unique<VideoWorker>(options_, cache_, keys_, onMain(&CompositionPlayer::seekDone),
                                           onMain(&CompositionPlayer::seekPicture));
}

CompositionPlayer::~CompositionPlayer() {
    *alive_ = false;
    ticker_.cancel();
    video_.reset();
    audio_.reset();
}

bool CompositionPlayer::audioClockActive() const { return audio_ && audio_->active(); }

// While sound plays, its played position is the clock, so the pictures keep step with the sound.
double CompositionPlayer::clockNow() const {
    return audioClockActive() ? audio_->playedSeconds() : mainThread_.now();
}

double CompositionPlayer::currentTime() const {
    if (rate_ == 0) return anchorTime_;
    // At rate 2, anchored at 3.0 s, half a second of clock gives 4.0, which is then clamped to 0
    // through the duration.
    double t = anchorTime_ + (clockNow() - anchorClock_) * rate_;
    const double end = item_ ? item_->duration : 0.0;
    return std::clamp(t, 0.0, end);
}

void CompositionPlayer::anchor(double itemTime) {
    anchorTime_ = itemTime;
    // Every seek, rate change or change of clock source anchors again, so the extrapolation
    // restarts from the current clock reading.
    anchorClock_ = clockNow();
    video_->setClock(itemTime);
}

CompositionPlayer::Statistics CompositionPlayer::statistics() const {
    Statistics s{framesShown_, video_->late(), video_->queued()};
    s.cacheBytes = cache_->bytes();
    s.cachePeakBytes = cache_->peakBytes();
    s.cacheCapBytes = cache_->capBytes();
    const composition::SourceStatistics sources = video_->sources();
    s.openDecoders = sources.openReaders;
    s.stillBytes = sources.stillBytes;
    s.decodersClosedIdle = sources.readersClosedIdle;
    video_->drawnAhead(s);
    s.keyFrameBytes = keys_->bytes();
    s.keyFramePeakBytes = keys_->peakBytes();
    s.keyFrameCapBytes = keys_->capBytes();
    s.keyFrames = keys_->pictures();
    video_->warmUp(s);
    return s;
}

// Zero means no limit; it is returned when a size is unknown or when the surface already holds the
// whole canvas. A 1920×1080 canvas on a 960×720 surface gives k = min(0.5, 0.667) = 0.5 and a
// longer side of 960.
int CompositionPlayer::maxSideFor(composition::CanvasSize canvas, int width, int height) {
    if (width <= 0 || height <= 0 || canvas.width <= 0 || canvas.height <= 0) return 0;
    const double k = std::min(static_cast<double>(width) / canvas.width, static_cast<double>(height) / canvas.height);
    if (k >= 1) return 0;
    const int longer = std::max(canvas.width, canvas.height);
    // Rounded down, so neither side of the frame passes the surface's.
    return std::max(1, static_cast<int>(std::floor(longer * k + 1e-9)));
}

int CompositionPlayer::frameMaxSide() const {
    // Until a surface size is known, the configured maxSide applies.
    if (surfaceWidth_ <= 0 || surfaceHeight_ <= 0) return options_.maxSide;
    const composition::CanvasSize canvas = item_ ? item_->canvasSize : composition::CanvasSize{};
    return maxSideFor(canvas, surfaceWidth_, surfaceHeight_);
}

void CompositionPlayer::applyFrameSize() { video_->setMaxSide(frameMaxSide()); }

void CompositionPlayer::setSurfaceSize(int width, int height) {
    if (width == surfaceWidth_ && height == surfaceHeight_) return;
    const int before = frameMaxSide();
    surfaceWidth_ = width;
    surfaceHeight_ = height;
    // A resize that leaves the limit as it was changes nothing, for example any surface that is
    // larger than the canvas, where the limit stays 0.
    if (frameMaxSide() == before) return;
    applyFrameSize();
    // Paused, the frame on screen stays until something renders again:
    // render it now at the new size.
    if (item_ && rate_ == 0) seek(currentTime(), 0, 0, {});
}

void CompositionPlayer::replaceCurrentItem(PlayerItem item) {
    if (audio_) audio_->stop();
    item_ = std::move(item);
    // The new id makes frames from earlier seeks stale in seekDone and seekPicture.
    const std::uint64_t id = ++nextSeekID_;
    // The picture on screen stays until the new item's first frame: a
    // rebuild after an edit takes a moment (longer on a busy machine), and
    // black meanwhile would be a picture the user never gets. Without an
    // item there is nothing to show.
    if (!item_) latest_.reset();
    // Marks the old item's picture, so seek and showFrameAtTime do not treat it as a frame of the
    // new item.
    heldOver_ = latest_ != nullptr;
    anchor(0);
    applyFrameSize();  // the new item's canvas may differ
    video_->setItem(item_, id);
    if (!item_) {
        // Seeks in flight complete; nothing is left to render.
        seekDone(id, nullptr);
        if (frameHandler_) frameHandler_();
        return;
    }
    restartSound();
    if (rate_ != 0) startTicking();
}

void CompositionPlayer::setRate(double rate) {
    if (!std::isfinite(rate)) return;
    const double t = currentTime();
    const bool stopping = rate_ != 0 && rate == 0;
    if (audio_) audio_->stop();
    rate_ = rate;
    anchor(t);
    video_->setPlaying(rate_ > 0);
    restartSound();
    if (rate_ != 0) startTicking();
    // Stopping renders the frame for the time where playback stopped, because playback may have
    // trailed its clock.
    if (stopping) showFrameAtTime();
}

void CompositionPlayer::showFrameAtTime() {
    // Playing behind its clock (a busy machine) the picture trails the time;
    // stopped, nothing moves it on any more, so the frame of the time the
    // player stands at is rendered now.
    if (!item_ || rate_ != 0) return;
    // Nothing is rendered when the current item's frame for exactly this time is already on
    // screen.
    if (latest_ && !heldOver_ && latest_->time == anchorTime_) return;
    seek(anchorTime_, 0, 0, {});
}

void CompositionPlayer::restartSound() {
    // Sound plays only at rate 1 and only for an item with an audio mix; a mix set through
    // setAudioMix takes precedence over the item's mix.
    if (!audio_ || !item_ || rate_ != 1 || !item_->audioMix) return;
    const double t = anchorTime_;
    // Either way the player anchors at t again: on success the audio clock takes over, and on
    // failure the output is dropped, so clockNow falls back to the scheduler.
    if (audio_->start(item_, mix_ ? mix_ : item_->audioMix, t)) {
        anchor(t);
    } else {
        audio_.reset();  // the monotonic clock from now on
        anchor(t);
    }
}

void CompositionPlayer::seek(double seconds, double toleranceBefore, double toleranceAfter,
                             std::function<void()> completion) {
    // A target that is not finite becomes 0, and every target is clamped to the item, so 12 s in a
    // 10 s item seeks to 10.
    if (!std::isfinite(seconds)) seconds = 0;
    const double end = item_ ? item_->duration : 0.0;
    seconds = std::clamp(seconds, 0.0, end);
    const std::uint64_t id = ++nextSeekID_;
    // Completions queue in id order, which lets seekDone finish a leading run of them.
    seeksInFlight_.emplace_back(id, std::move(completion));
    if (audio_) audio_->stop();
    anchor(seconds);
    // Without an item the seek still completes later on the main thread, as it would with an item.
    if (!item_) {
        std::weak_ptr<bool> alive = alive_;
        mainThread_.post([this, alive, id] {
            auto living = alive.lock();
            if (living && *living) seekDone(id, nullptr);
        });
        return;
    }
    // A picture held over from an earlier item does not count as shown.
    const std::optional<double> shown = latest_ && !heldOver_ ? std::optional(latest_->time) : std::nullopt;
    // The worker gets one tolerance: the larger of the two, and never negative.
    video_->seek(id, seconds, std::max({0.0, toleranceBefore, toleranceAfter}), shown);
    restartSound();
}

void CompositionPlayer::seekDone(std::uint64_t seekID, FramePtr frame) {
    // Frames of a seek that a later seek or item replaced are not shown.
    if (frame && seekID == nextSeekID_) showFrame(std::move(frame));
    std::vector<std::function<void()>> done;
    auto it = seeksInFlight_.begin();
    // A finished seek also completes every earlier one: with seeks 3, 4 and 5 in flight, seek 4
    // finishing runs the completions of 3 and 4 and keeps 5.
    while (it != seeksInFlight_.end() && it->first <= seekID) {
        done.push_back(std::move(it->second));
        ++it;
    }
    seeksInFlight_.erase(seeksInFlight_.begin(), it);
    // Completions run after the list is trimmed, so a completion that seeks again appends to a
    // list that is already consistent.
    for (auto& completion : done)
        if (completion) completion();
}

void CompositionPlayer::seekPicture(std::uint64_t seekID, FramePtr frame) {
    // Only for the latest seek: a picture of a target replaced is stale.
    if (frame && seekID == nextSeekID_) showFrame(std::move(frame));
}

void CompositionPlayer::showFrame(FramePtr frame) {
    latest_ = std::move(frame);
    heldOver_ = false;
    ++framesShown_;
    if (frameHandler_) frameHandler_();
}

void CompositionPlayer::setAudioMix(std::optional<composition::AudioMix> mix) {
    if (!item_) return;
    mix_ = std::move(mix);
    if (audio_) audio_->setMix(mix_);
}

int CompositionPlayer::addPeriodicTimeObserver(double interval, std::function<void(double)> observer) {
    // Intervals shorter than a tick are raised to kTickInterval; a lastFired of -1 makes the
    // observer fire on its first tick.
    observers_[++nextObserver_] = Observer{std::max(interval, kTickInterval), -1, std::move(observer)};
    return nextObserver_;
}

void CompositionPlayer::removeTimeObserver(int id) { observers_.erase(id); }

void CompositionPlayer::startTicking() {
    // Only one tick is pending at a time; a call while a tick is scheduled is ignored.
    if (ticker_.isActive()) return;
    std::weak_ptr<bool> alive = alive_;
    ticker_ = mainThread_.after(kTickInterval, [this, alive] {
        auto living = alive.lock();
        if (living && *living) tick();
    });
}

void CompositionPlayer::tick() {
    if (!item_ || rate_ == 0) return;
    // When the audio pump fails, the time is read while the audio clock still applies, and the
    // player then anchors there on the scheduler's clock, so the picture does not jump.
    if (audio_ && !audio_->pump()) {
        const double t = currentTime();
        platform::log("the audio device failed; the preview plays on without sound");
        audio_.reset();
        anchor(t);
    }
    double t = currentTime();
    // Only forward play ends at the item's end; in reverse the time clamps at 0 and ticking
    // continues.
    const bool ended = rate_ > 0 && t >= item_->duration;
    if (ended) {
        t = item_->duration;
        if (audio_) audio_->stop();
        rate_ = 0;
        anchor(t);
        video_->setPlaying(false);
    }
    // Shows the worker's frame for t when one is ready.
    if (FramePtr frame = video_->take(t)) showFrame(std::move(frame));
    if (ended) showFrameAtTime();
    // Observers may change the player; work on a copy of their list.
    std::vector<std::function<void(double)>> due;
    for (auto& [id, observer] : observers_) {
        // Every observer hears the end.
        if (!ended && observer.lastFired >= 0 && std::abs(t - observer.lastFired) < observer.interval - 1e-9)
            continue;
        observer.lastFired = t;
        due.push_back(observer.callback);
    }
    for (auto& callback : due) callback(t);
    if (ended) {
        // The end handler runs after the observers, and no further tick is scheduled, so playback
        // stays stopped at the end.
        if (endOfItem_) endOfItem_();
        return;
    }
    // The rate is checked again because an observer may have paused the player.
    if (rate_ != 0) startTicking();
}

}  // namespace brim::playback
