#include "playback/PlayerThreads.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "composition/FrameCache.h"
#include "composition/KeyFrameCache.h"

namespace brim::playback {

using composition::FrameCompositor;
using composition::FrameOptions;

namespace {

// How long a scrub target must stay the latest before its exact frame is
// rendered: a dragged playhead sends the next target sooner.
constexpr double kRestBeforeExact = 0.05;
// Behind its clock, the player jumps to the clock's frame when decoding
// there takes at most kJumpWall at its pace, else renders the frame it
// reaches in about kStepWall, so a frame still comes several times a second.
constexpr double kJumpWall = 0.5;
constexpr double kStepWall = 0.1;

double frameStepOf(const composition::BuiltComposition& item) {
    const int fps = item.videoComposition ? std::max(1, item.videoComposition->fps) : 30;
    return 1.0 / fps;
}

// Whether the pictures at timeline times a and b are made of other clips
// (another layer or another segment of one), so that the one shown at a is
// no stand-in for b.
bool otherClips(const composition::BuiltComposition& item, double a, double b) {
    if (!item.videoComposition) return false;
    const auto* x = item.videoComposition->instructionAt(a);
    const auto* y = item.videoComposition->instructionAt(b);
    if (x == y) return false;
    if (!x || !y || x->layers.size() != y->layers.size()) return true;
    for (std::size_t i = 0; i < x->layers.size(); ++i)
        if (x->layers[i].layer != y->layers[i].layer || x->layers[i].segment != y->layers[i].segment) return true;
    return false;
}

// Whether a picture of `file` at source time `time` may show in `item`: it
// lies in a stretch of the file one of its picture segments shows (or just
// before one: the frame on screen where a stretch begins may start a little
// earlier).
bool showsPictureOf(const composition::BuiltComposition& item, const media::FileVersion& file, double time) {
    constexpr double kBefore = 0.1;
    for (const auto& track : item.composition.tracks) {
        if (track.type != composition::MediaType::video) continue;
        for (const auto& segment : track.segments) {
            // The identity first: most pictures of other files part there, without a path compared.
            if (segment.identity != file.identity || segment.file != file.path) continue;
            const double from = segment.sourceStart.seconds();
            if (time >= from - kBefore && time <= from + segment.sourceLength.seconds()) return true;
        }
    }
    return false;
}

}  // namespace

CompositionPlayer::VideoWorker::VideoWorker(Options options, std::shared_ptr<composition::FrameCache> cache,
                                            std::shared_ptr<composition::KeyFrameCache> keys, FrameCallback seekDone,
                                            FrameCallback interim)
    : options_(options),
      cache_(std::move(cache)),
      keys_(std::move(keys)),
      seekDone_(std::move(seekDone)),
      interim_(std::move(interim)),
      maxSide_(options.maxSide),
      warm_(options.keyFrameWarmUp && keys_ && keys_->capBytes() > 0 ? std::make_unique<WarmUpThread>(keys_)
                                                                     : nullptr),
      thread_([this] { run(); }) {}

CompositionPlayer::VideoWorker::~VideoWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CompositionPlayer::VideoWorker::setItem(PlayerItem item, std::uint64_t seekID) {
    std::lock_guard lock(mutex_);
    item_ = std::move(item);
    itemChanged_ = true;
    ++items_;
    if (warm_) warm_->hold();
    restart();
    seek_ = Seek{seekID, 0, 0, std::nullopt};
    clock_ = 0;
    wake_.notify_all();
}

void CompositionPlayer::VideoWorker::seek(std::uint64_t seekID, double t, double tolerance,
                                          std::optional<double> shown) {
    std::lock_guard lock(mutex_);
    // The warm-up begins no picture while a seek is served.
    if (warm_) warm_->hold();
    restart();
    seek_ = Seek{seekID, t, tolerance, shown};
    clock_ = t;
    wake_.notify_all();
}

void CompositionPlayer::VideoWorker::setClock(double t) {
    std::lock_guard lock(mutex_);
    clock_ = t;
}

void CompositionPlayer::VideoWorker::setMaxSide(int maxSide) {
    std::lock_guard lock(mutex_);
    maxSide_ = maxSide;
}

void CompositionPlayer::VideoWorker::setPlaying(bool playing) {
    std::lock_guard lock(mutex_);
    playing_ = playing;
    if (playing && warm_) warm_->hold();
    // Paused: the loop wakes to let the warm-up work around the time.
    if (!playing) rested_ = true;
    wake_.notify_all();
}

FramePtr CompositionPlayer::VideoWorker::take(double t) {
    std::lock_guard lock(mutex_);
    clock_ = t;
    FramePtr due;
    while (!queue_.empty() && queue_.front()->time <= t + 1e-6) {
        if (due) ++late_;
        due = std::move(queue_.front());
        queue_.pop_front();
    }
    if (due) wake_.notify_all();
    return due;
}

long long CompositionPlayer::VideoWorker::late() const {
    std::lock_guard lock(mutex_);
    return late_;
}

void CompositionPlayer::VideoWorker::drawnAhead(Statistics& s) const {
    std::lock_guard lock(mutex_);
    s.framesDrawnAhead = drawnAhead_;
    s.seeksAnsweredAhead = answeredAhead_;
    s.drawnAheadTime = drawnAheadTime_;
}

std::size_t CompositionPlayer::VideoWorker::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

composition::SourceStatistics CompositionPlayer::VideoWorker::sources() const {
    std::lock_guard lock(mutex_);
    return sources_;
}

void CompositionPlayer::VideoWorker::warmUp(Statistics& s) const {
    if (!warm_) return;
    s.keyFramesWarmed = warm_->decoded();
    s.warmingUp = warm_->busy();
}

void CompositionPlayer::VideoWorker::restart() {
    ++generation_;
    latestGeneration_ = generation_;
    queue_.clear();
    ahead_ = false;
}

bool CompositionPlayer::VideoWorker::rests(std::unique_lock<std::mutex>& lock, double seconds) {
    return !wake_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return stop_ || itemChanged_ || playing_ || seek_.has_value(); });
}

std::shared_ptr<VideoFrame> CompositionPlayer::VideoWorker::spareFrame() {
    for (auto& spare : spares_)
        if (spare.use_count() == 1) return spare;
    auto frame = std::make_shared<VideoFrame>();
    if (spares_.size() < static_cast<std::size_t>(options_.framesAhead) + 4) spares_.push_back(frame);
    return frame;
}

FramePtr CompositionPlayer::VideoWorker::render(FrameCompositor& compositor, double t,
                                                const FrameOptions& frameOptions) {
    std::shared_ptr<VideoFrame> frame = spareFrame();
    frame->time = t;
    // Given up, the picture is left as it was: a spare frame holds the
    // pixels of a picture shown before, maybe of another item. The interrupt
    // asked again afterwards is not enough: the draw-ahead's one is false
    // again once a step to its very time arrives. An item without picture
    // is drawn (black): its seeks complete with that picture, and it takes
    // the place of the picture of the item before.
    const bool drawn = compositor.render(t, frame->image, frameOptions);
    {
        std::lock_guard lock(mutex_);
        sources_ = compositor.sourceStatistics();
    }
    if (!drawn || (frameOptions.interrupt && frameOptions.interrupt())) return nullptr;
    return frame;
}

bool CompositionPlayer::VideoWorker::renderSeek(FrameCompositor& compositor, const Seek& seek,
                                                FrameOptions frameOptions, bool playing) {
    if (seek.tolerance > 0) {
        frameOptions.seek = composition::SeekMode::quick;
        frameOptions.tolerance = seek.tolerance;
        FramePtr quick = render(compositor, seek.time, frameOptions);
        if (!quick) return false;
        if (compositor.lastFrameSpread() <= seek.tolerance + 1e-6) {
            seekDone_(seek.id, std::move(quick));
            return true;
        }
        interim_(seek.id, std::move(quick));
        frameOptions.seek = composition::SeekMode::tolerant;
    } else {
        // A frame step lands on the frame drawn while the player rested.
        if (next_ && std::abs(next_->time - seek.time) < 1e-9 && nextSide_ == frameOptions.maxSide) {
            FramePtr frame = std::move(next_);
            {
                std::lock_guard lock(mutex_);
                ++answeredAhead_;
            }
            seekDone_(seek.id, std::move(frame));
            return true;
        }
        // A seek into other clips: the picture on screen is not theirs,
        // so a quick one of theirs shows while the exact frame decodes.
        if (seek.shown && otherClips(compositor.composition(), *seek.shown, seek.time)) {
            FrameOptions quickOptions = frameOptions;
            quickOptions.seek = composition::SeekMode::quick;
            quickOptions.tolerance = 0;
            FramePtr quick = render(compositor, seek.time, quickOptions);
            if (!quick) return false;
            interim_(seek.id, std::move(quick));
        }
        // Paused, the next frame is not wanted yet: all threads go to
        // this one.
        frameOptions.readAhead = playing;
    }
    FramePtr frame = render(compositor, seek.time, frameOptions);
    if (!frame) return false;
    seekDone_(seek.id, std::move(frame));
    return true;
}

void CompositionPlayer::VideoWorker::run() {
    std::unique_ptr<FrameCompositor> compositor;
    PlayerItem current;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Resting paused (every seek served, its exact frame and the
        // frame after it drawn): the warm-up may use what the machine
        // has spare, around where the playhead rests.
        rested_ = false;
        if (warm_ && current && !playing_ && !seek_ && !itemChanged_ && !stop_) warm_->warm(current, clock_);
        wake_.wait(lock, [&] {
            return stop_ || itemChanged_ || seek_ || rested_ ||
                   (playing_ && ahead_ && current &&
                    queue_.size() < static_cast<std::size_t>(options_.framesAhead));
        });
        if (stop_) return;
        if (itemChanged_) {
            itemChanged_ = false;
            PlayerItem next = item_;
            lock.unlock();
            compositor.reset();
            next_.reset();
            // Pictures of files and stretches the new item does not show
            // go (a file replaced on disk is another file); the others
            // are the same pictures in the new item (a rebuild after an
            // edit shows mostly the same files), so its first frame where
            // the playhead rests costs a look-up.
            const auto wanted = [&next](const media::FileVersion& file, double time) {
                return next && showsPictureOf(*next, file, time);
            };
            if (cache_) cache_->keepOnly(wanted);
            if (keys_) keys_->keepOnly(wanted);
            if (warm_ && !next) warm_->drop();
            current = std::move(next);
            if (current) {
                compositor = std::make_unique<FrameCompositor>(current, composition::GradePlan{}, nullptr,
                                                               options_.sources);
                compositor->setFrameCache(cache_);
                compositor->setKeyFrameCache(keys_);
            }
            lock.lock();
            sources_ = {};
            continue;
        }
        FrameOptions frameOptions;
        frameOptions.maxSide = maxSide_;
        if (seek_) {
            const Seek seek = *seek_;
            seek_.reset();
            const std::uint64_t generation = generation_;
            const bool playing = playing_;
            lock.unlock();
            // A newer seek or item gives this one up between decoded
            // frames; its completion comes with the newer one's.
            frameOptions.interrupt = [this, generation] { return latestGeneration_.load() != generation; };
            const bool done = compositor ? renderSeek(*compositor, seek, frameOptions, playing) : true;
            if (!compositor) seekDone_(seek.id, nullptr);
            lock.lock();
            if (!done) continue;
            if (generation == generation_ && current) {
                nextTime_ = seek.time + frameStepOf(*current);
                ahead_ = true;
            }
            // Scrubbing: once the target rests, the exact frame replaces
            // the one within the tolerance.
            if (compositor && seek.tolerance > 0 && !playing && rests(lock, kRestBeforeExact) &&
                generation == generation_) {
                lock.unlock();
                FrameOptions exact;
                exact.maxSide = frameOptions.maxSide;
                exact.interrupt = frameOptions.interrupt;
                FramePtr frame = render(*compositor, seek.time, exact);
                if (frame) interim_(seek.id, std::move(frame));
                lock.lock();
            }
            // Paused on an exact frame: draw the next one while nothing
            // else is asked, so stepping a frame forward shows at once.
            // Its decoding reads on by one frame per source; a newer
            // seek gives it up between decoded frames.
            // A step asked for while it is drawn waits for it.
            if (compositor && !playing_ && !seek_ && !itemChanged_ && !stop_ && generation == generation_) {
                const double nextTime = seek.time + frameStepOf(*current);
                if (nextTime < current->duration) {
                    const int side = frameOptions.maxSide;
                    const std::uint64_t item = items_;
                    lock.unlock();
                    FrameOptions ahead;
                    ahead.maxSide = side;
                    ahead.interrupt = [this, generation, item, nextTime] {
                        std::lock_guard guard(mutex_);
                        return items_ != item || (generation != generation_ && !(seek_ && std::abs(seek_->time - nextTime) < 1e-9));
                    };
                    FramePtr frame = render(*compositor, nextTime, ahead);
                    lock.lock();
                    if (frame && item == items_) {
                        next_ = std::move(frame);
                        nextSide_ = side;
                        ++drawnAhead_;
                        drawnAheadTime_ = nextTime;
                    }
                }
            }
            continue;
        }
        // Woken only to rest (paused): the top of the loop sees to it.
        if (!(playing_ && ahead_ && current && queue_.size() < static_cast<std::size_t>(options_.framesAhead)))
            continue;
        // A frame ahead.
        const double step = frameStepOf(*current);
        double t = nextTime_;
        if (t >= current->duration) {
            ahead_ = false;
            continue;
        }
        const bool behind = t < clock_ - step;
        if (behind) {
            // Behind the clock: the frames it has passed are not drawn.
            // But reaching the clock's frame means decoding every frame
            // up to it (most footage refers to each of them) while the
            // clock runs on: on a busy machine that render outlasts the
            // gap it closes, the next one longer still, until nothing is
            // shown. So a render jumps to the clock only when its pace
            // gets there soon (a short gap, or a key frame just before
            // the clock), and otherwise goes as far as it gets in a
            // moment: the picture trails the clock but keeps moving,
            // and takes the clock up again at the next chance.
            double target = t + std::floor((clock_ - t) / step) * step;
            if (compositor->decodeSpan(target) > std::max(step, pace_ * kJumpWall)) {
                const double reach = std::max(step, pace_ * kStepWall);
                target = std::min(target, t + std::max(0.0, std::floor(reach / step) - 1) * step);
            }
            late_ += std::llround((target - t) / step);
            t = target;
        }
        const std::uint64_t generation = generation_;
        lock.unlock();
        // Behind, the frame after this one will be passed over too:
        // reading it ahead, and keeping the frames passed in the cache,
        // would be work never shown.
        frameOptions.readAhead = !behind;
        frameOptions.keepFrames = !behind;
        const double decoding = behind ? compositor->decodeSpan(t) : step;
        const auto started = std::chrono::steady_clock::now();
        FramePtr frame;
        // Playing on from a paused frame: its successor may be drawn already.
        if (next_ && std::abs(next_->time - t) < 1e-9 && nextSide_ == frameOptions.maxSide)
            frame = std::move(next_);
        else {
            frame = render(*compositor, t, frameOptions);
            // The decoder's pace, in seconds of source per second of wall time.
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (frame && took > 0 && decoding > 0) {
                const double pace = decoding / took;
                pace_ = pace_ > 0 ? 0.7 * pace_ + 0.3 * pace : pace;
            }
        }
        next_.reset();
        lock.lock();
        if (generation == generation_) {
            queue_.push_back(std::move(frame));
            nextTime_ = t + step;
        }
    }
}

}  // namespace brim::playback
