#include "playback/CompositionPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "composition/AudioMixer.h"
#include "composition/FrameCache.h"
#include "composition/FrameCompositor.h"
#include "composition/KeyFrameCache.h"
#include "composition/KeyFrameWarmUp.h"
#include "platform/Log.h"
#include "platform/Processors.h"

namespace brim::playback {

using composition::AudioMixer;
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
            if (segment.version() != file) continue;
            const double from = segment.sourceStart.seconds();
            if (time >= from - kBefore && time <= from + segment.sourceLength.seconds()) return true;
        }
    }
    return false;
}

}  // namespace

// Fills the key-picture cache around a resting playhead on a thread of its
// own at the lowest priority (it takes only processor time nothing else
// wants), and only while asked: the picture's worker asks whenever it rests
// paused and holds it for every seek, new item and play. A picture being
// decoded when it is held still finishes (one picture, at that priority);
// none is begun after.
class CompositionPlayer::WarmUpThread {
public:
    explicit WarmUpThread(std::shared_ptr<composition::KeyFrameCache> cache)
        : cache_(std::move(cache)), thread_([this] { run(); }) {}
    ~WarmUpThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Warms outward from timeline time t of `item`; the same item and time
    // carry on (or leave be) the round they began.
    void warm(const PlayerItem& item, double t) {
        std::lock_guard lock(mutex_);
        if (item != item_) {
            item_ = item;
            itemChanged_ = true;
        } else if (t == time_ && !restart_ && (asked_ || roundOver_)) {
            return;
        }
        time_ = t;
        restart_ = true;
        roundOver_ = false;
        asked_ = true;
        wake_.notify_all();
    }
    void hold() {
        std::lock_guard lock(mutex_);
        asked_ = false;
    }
    // Drops the item (and its files) once nothing decodes.
    void drop() {
        std::lock_guard lock(mutex_);
        asked_ = false;
        if (item_) {
            item_ = nullptr;
            itemChanged_ = true;
            wake_.notify_all();
        }
    }
    bool busy() const {
        std::lock_guard lock(mutex_);
        return asked_ || decoding_;
    }
    long long decoded() const {
        std::lock_guard lock(mutex_);
        return decoded_;
    }

private:
    void run() {
        platform::lowerThreadPriority();
        std::unique_ptr<composition::KeyFrameWarmUp> warmUp;
        long long before = 0;  // decoded by the warm-ups of earlier items
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || asked_ || itemChanged_; });
            if (stop_) return;
            if (itemChanged_) {
                itemChanged_ = false;
                PlayerItem item = item_;
                lock.unlock();
                if (warmUp) before += warmUp->decoded();
                warmUp = item ? std::make_unique<composition::KeyFrameWarmUp>(item, cache_) : nullptr;
                lock.lock();
                continue;
            }
            if (!warmUp) {
                asked_ = false;
                continue;
            }
            if (restart_) {
                restart_ = false;
                warmUp->restart(time_);
            }
            decoding_ = true;
            lock.unlock();
            const bool more = warmUp->step();
            lock.lock();
            decoding_ = false;
            decoded_ = before + warmUp->decoded();
            if (!more && !restart_ && !itemChanged_) {
                asked_ = false;
                roundOver_ = true;
            }
        }
    }

    std::shared_ptr<composition::KeyFrameCache> cache_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    PlayerItem item_;
    bool itemChanged_ = false;
    double time_ = 0;
    bool restart_ = false;
    bool asked_ = false;
    bool roundOver_ = false;
    bool decoding_ = false;
    long long decoded_ = 0;
    std::thread thread_;  // last: starts once the rest exists
};

// ---- The picture: rendered on a thread of its own, a few frames ahead of
// the clock. Seeks go before frames ahead; an item change before both.
class CompositionPlayer::VideoWorker {
public:
    // `seekDone` runs on the worker with each seek's frame; `interim` with a
    // picture to show for a seek before or after its completion (a quick
    // picture while scrubbing, then the exact frame once the target rests).
    using FrameCallback = std::function<void(std::uint64_t, FramePtr)>;
    VideoWorker(Options options, std::shared_ptr<composition::FrameCache> cache,
                std::shared_ptr<composition::KeyFrameCache> keys, FrameCallback seekDone, FrameCallback interim)
        : options_(options),
          cache_(std::move(cache)),
          keys_(std::move(keys)),
          seekDone_(std::move(seekDone)),
          interim_(std::move(interim)),
          maxSide_(options.maxSide),
          warm_(options.keyFrameWarmUp && keys_ && keys_->capBytes() > 0 ? std::make_unique<WarmUpThread>(keys_)
                                                                         : nullptr),
          thread_([this] { run(); }) {}
    ~VideoWorker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The new item's first frame is rendered as seek `seekID`.
    void setItem(PlayerItem item, std::uint64_t seekID) {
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
    // `shown`: the time of the picture on screen when it is of this item.
    void seek(std::uint64_t seekID, double t, double tolerance, std::optional<double> shown) {
        std::lock_guard lock(mutex_);
        // The warm-up begins no picture while a seek is served.
        if (warm_) warm_->hold();
        restart();
        seek_ = Seek{seekID, t, tolerance, shown};
        clock_ = t;
        wake_.notify_all();
    }
    void setClock(double t) {
        std::lock_guard lock(mutex_);
        clock_ = t;
    }
    // Frames rendered from now on are at most this many pixels a side.
    void setMaxSide(int maxSide) {
        std::lock_guard lock(mutex_);
        maxSide_ = maxSide;
    }
    // Frames are rendered ahead only while playing: a paused player keeps
    // its worker free for the next seek.
    void setPlaying(bool playing) {
        std::lock_guard lock(mutex_);
        playing_ = playing;
        if (playing && warm_) warm_->hold();
        // Paused: the loop wakes to let the warm-up work around the time.
        if (!playing) rested_ = true;
        wake_.notify_all();
    }
    // The newest queued frame due at `t` (frames before it are dropped as
    // late); null when none is due.
    FramePtr take(double t) {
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
    long long late() const {
        std::lock_guard lock(mutex_);
        return late_;
    }
    // Frames drawn ahead while resting, and seeks they answered.
    void drawnAhead(Statistics& s) const {
        std::lock_guard lock(mutex_);
        s.framesDrawnAhead = drawnAhead_;
        s.seeksAnsweredAhead = answeredAhead_;
        s.drawnAheadTime = drawnAheadTime_;
    }
    std::size_t queued() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    // The renderer's sources after its latest frame.
    composition::SourceStatistics sources() const {
        std::lock_guard lock(mutex_);
        return sources_;
    }
    void warmUp(Statistics& s) const {
        if (!warm_) return;
        s.keyFramesWarmed = warm_->decoded();
        s.warmingUp = warm_->busy();
    }

private:
    struct Seek {
        std::uint64_t id = 0;
        double time = 0;
        double tolerance = 0;
        std::optional<double> shown;  // the picture on screen, of this item
    };

    void restart() {
        ++generation_;
        latestGeneration_ = generation_;
        queue_.clear();
        ahead_ = false;
    }

    // Waits up to `seconds` for anything that would replace the seek just
    // done; true when nothing came.
    bool rests(std::unique_lock<std::mutex>& lock, double seconds) {
        return !wake_.wait_for(lock, std::chrono::duration<double>(seconds),
                               [&] { return stop_ || itemChanged_ || playing_ || seek_.has_value(); });
    }

    // A frame to render into: one of those made before that nobody holds
    // any longer (the screen, the queue and the grade have let it go), so
    // frames of one size reuse their pixels instead of taking, clearing and
    // faulting in fresh memory for every frame.
    std::shared_ptr<VideoFrame> spareFrame() {
        for (auto& spare : spares_)
            if (spare.use_count() == 1) return spare;
        auto frame = std::make_shared<VideoFrame>();
        if (spares_.size() < static_cast<std::size_t>(options_.framesAhead) + 4) spares_.push_back(frame);
        return frame;
    }

    // Null when the render was given up.
    FramePtr render(FrameCompositor& compositor, double t, const FrameOptions& frameOptions) {
        std::shared_ptr<VideoFrame> frame = spareFrame();
        frame->time = t;
        compositor.render(t, frame->image, frameOptions);
        {
            std::lock_guard lock(mutex_);
            sources_ = compositor.sourceStatistics();
        }
        if (frameOptions.interrupt && frameOptions.interrupt()) return nullptr;
        return frame;
    }

    // One seek's frame, handed to seekDone_; false when a newer seek or
    // item gave it up first. A tolerant seek shows a quick picture first
    // (the nearest frame at hand) when the frame within the tolerance costs
    // decoding.
    bool renderSeek(FrameCompositor& compositor, const Seek& seek, FrameOptions frameOptions, bool playing) {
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

    void run() {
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

    Options options_;
    std::shared_ptr<composition::FrameCache> cache_;
    std::shared_ptr<composition::KeyFrameCache> keys_;
    FrameCallback seekDone_;
    FrameCallback interim_;
    int maxSide_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    PlayerItem item_;
    bool itemChanged_ = false;
    bool playing_ = false;
    std::optional<Seek> seek_;
    std::deque<FramePtr> queue_;
    // Paused, the frame after the last exact seek's, drawn while resting at
    // the size `nextSide_` (the worker's own).
    FramePtr next_;
    int nextSide_ = 0;
    std::uint64_t items_ = 0;  // counts setItem()
    double nextTime_ = 0;
    bool ahead_ = false;
    std::uint64_t generation_ = 0;
    std::atomic<std::uint64_t> latestGeneration_{0};  // generation_, for the interrupt
    double clock_ = 0;
    long long late_ = 0;
    long long drawnAhead_ = 0;
    double drawnAheadTime_ = -1;
    long long answeredAhead_ = 0;
    composition::SourceStatistics sources_;
    bool rested_ = false;  // paused since the loop last looked
    std::vector<std::shared_ptr<VideoFrame>> spares_;  // frames to render into again (the worker's own)
    double pace_ = 0;  // seconds of source decoded a second of wall time while playing; 0: unknown
    std::unique_ptr<WarmUpThread> warm_;  // none when the options turn it off
    std::thread thread_;  // last: starts once the rest exists
};

// ---- The sound: mixed ahead on a thread of its own into a buffer that the
// display tick pushes to the device. Exists only when a device does.
class CompositionPlayer::AudioOutput {
public:
    static constexpr int kBytesPerFrame = AudioMixer::kChannels * static_cast<int>(sizeof(float));
    static constexpr int kChunk = 2048;                       // sample frames per mix
    static constexpr int kAhead = AudioMixer::kSampleRate / 2;  // frames mixed ahead

    // Nothing when there is no device or it does not take 48 kHz stereo float.
    static std::unique_ptr<AudioOutput> open() {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return nullptr;
        QAudioFormat format;
        format.setSampleRate(AudioMixer::kSampleRate);
        format.setChannelCount(AudioMixer::kChannels);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) {
            platform::log("the audio device does not take 48 kHz stereo; the preview plays without sound");
            return nullptr;
        }
        return std::unique_ptr<AudioOutput>(new AudioOutput(device, format));
    }

    ~AudioOutput() {
        sink_->stop();
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool active() const { return running_; }

    // Plays `item` from `from` seconds; false when the device would not start.
    bool start(PlayerItem item, std::optional<composition::AudioMix> mix, double from) {
        sink_->stop();
        {
            std::lock_guard lock(mutex_);
            if (item != item_) {
                item_ = std::move(item);
                itemChanged_ = true;
            }
            mix_ = std::move(mix);
            mixChanged_ = true;
            ++generation_;
            buffer_.clear();
            position_ = std::llround(std::max(0.0, from) * AudioMixer::kSampleRate);
            running_ = true;
        }
        wake_.notify_all();
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            platform::log("the audio device did not start; the preview plays without sound");
            stop();
            return false;
        }
        processedBase_ = sink_->processedUSecs();
        played_ = 0;
        return true;
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            buffer_.clear();
            ++generation_;
        }
        sink_->stop();
        io_ = nullptr;
    }
    void setMix(std::optional<composition::AudioMix> mix) {
        std::lock_guard lock(mutex_);
        mix_ = std::move(mix);
        mixChanged_ = true;
    }
    // Hands the device what it takes of the mixed sound; false when it failed.
    bool pump() {
        if (!running_ || !io_) return true;
        if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) return false;
        const qsizetype free = sink_->bytesFree() / kBytesPerFrame * kBytesPerFrame;
        if (free <= 0) return true;
        std::vector<float> out;
        {
            std::lock_guard lock(mutex_);
            const std::size_t floats =
                std::min<std::size_t>(buffer_.size(), static_cast<std::size_t>(free) / sizeof(float));
            out.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(floats));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(floats));
        }
        wake_.notify_all();
        if (!out.empty())
            io_->write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size() * sizeof(float)));
        return true;
    }
    // Seconds of sound the device has played since the last start.
    double playedSeconds() const {
        if (!running_) return played_;
        const double processed = static_cast<double>(sink_->processedUSecs() - processedBase_) / 1e6;
        const double queued = static_cast<double>(sink_->bufferSize() - sink_->bytesFree()) /
                              (AudioMixer::kSampleRate * kBytesPerFrame);
        played_ = std::max(played_, processed - std::max(0.0, queued));
        return played_;
    }

private:
    AudioOutput(const QAudioDevice& device, const QAudioFormat& format)
        : sink_(std::make_unique<QAudioSink>(device, format)), thread_([this] { run(); }) {
        sink_->setBufferSize(AudioMixer::kSampleRate / 5 * kBytesPerFrame);  // 0.2 s
    }

    void run() {
        std::unique_ptr<AudioMixer> mixer;
        std::vector<float> chunk(static_cast<std::size_t>(kChunk) * AudioMixer::kChannels);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] {
                return stop_ || (running_ && item_ &&
                                 buffer_.size() < static_cast<std::size_t>(kAhead) * AudioMixer::kChannels);
            });
            if (stop_) return;
            if (itemChanged_) {
                itemChanged_ = false;
                PlayerItem item = item_;
                lock.unlock();
                mixer = std::make_unique<AudioMixer>(item);
                lock.lock();
                continue;
            }
            if (mixChanged_) {
                mixChanged_ = false;
                mixer->setAudioMix(mix_);
            }
            const std::uint64_t generation = generation_;
            const long long first = position_;
            lock.unlock();
            mixer->render(first, kChunk, chunk.data());
            lock.lock();
            if (generation != generation_) continue;
            buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
            position_ = first + kChunk;
        }
    }

    std::unique_ptr<QAudioSink> sink_;
    QIODevice* io_ = nullptr;
    qint64 processedBase_ = 0;
    mutable double played_ = 0;
    std::atomic<bool> running_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    PlayerItem item_;
    bool itemChanged_ = false;
    std::optional<composition::AudioMix> mix_;
    bool mixChanged_ = false;
    std::uint64_t generation_ = 0;
    long long position_ = 0;
    std::deque<float> buffer_;
    std::thread thread_;  // last
};

// ---- The player

CompositionPlayer::CompositionPlayer(platform::Scheduler& mainThread, Options options)
    : mainThread_(mainThread),
      options_(options),
      cache_(std::make_shared<composition::FrameCache>(options.frameCacheBytes)),
      keys_(std::make_shared<composition::KeyFrameCache>(options.keyFrameCacheBytes)) {
    if (options_.audioDevice) audio_ = AudioOutput::open();
    std::weak_ptr<bool> alive = alive_;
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

double CompositionPlayer::clockNow() const {
    return audioClockActive() ? audio_->playedSeconds() : mainThread_.now();
}

double CompositionPlayer::currentTime() const {
    if (rate_ == 0) return anchorTime_;
    double t = anchorTime_ + (clockNow() - anchorClock_) * rate_;
    const double end = item_ ? item_->duration : 0.0;
    return std::clamp(t, 0.0, end);
}

void CompositionPlayer::anchor(double itemTime) {
    anchorTime_ = itemTime;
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

int CompositionPlayer::maxSideFor(composition::CanvasSize canvas, int width, int height) {
    if (width <= 0 || height <= 0 || canvas.width <= 0 || canvas.height <= 0) return 0;
    const double k = std::min(static_cast<double>(width) / canvas.width, static_cast<double>(height) / canvas.height);
    if (k >= 1) return 0;
    const int longer = std::max(canvas.width, canvas.height);
    // Rounded down, so neither side of the frame passes the surface's.
    return std::max(1, static_cast<int>(std::floor(longer * k + 1e-9)));
}

int CompositionPlayer::frameMaxSide() const {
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
    if (frameMaxSide() == before) return;
    applyFrameSize();
    // Paused, the frame on screen stays until something renders again:
    // render it now at the new size.
    if (item_ && rate_ == 0) seek(currentTime(), 0, 0, {});
}

void CompositionPlayer::replaceCurrentItem(PlayerItem item) {
    if (audio_) audio_->stop();
    item_ = std::move(item);
    const std::uint64_t id = ++nextSeekID_;
    // The picture on screen stays until the new item's first frame: a
    // rebuild after an edit takes a moment (longer on a busy machine), and
    // black meanwhile would be a picture the user never gets. Without an
    // item there is nothing to show.
    if (!item_) latest_.reset();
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
    if (audio_) audio_->stop();
    rate_ = rate;
    anchor(t);
    video_->setPlaying(rate_ > 0);
    restartSound();
    if (rate_ != 0) startTicking();
}

void CompositionPlayer::restartSound() {
    if (!audio_ || !item_ || rate_ != 1 || !item_->audioMix) return;
    const double t = anchorTime_;
    if (audio_->start(item_, mix_ ? mix_ : item_->audioMix, t)) {
        anchor(t);
    } else {
        audio_.reset();  // the monotonic clock from now on
        anchor(t);
    }
}

void CompositionPlayer::seek(double seconds, double toleranceBefore, double toleranceAfter,
                             std::function<void()> completion) {
    if (!std::isfinite(seconds)) seconds = 0;
    const double end = item_ ? item_->duration : 0.0;
    seconds = std::clamp(seconds, 0.0, end);
    const std::uint64_t id = ++nextSeekID_;
    seeksInFlight_.emplace_back(id, std::move(completion));
    if (audio_) audio_->stop();
    anchor(seconds);
    if (!item_) {
        std::weak_ptr<bool> alive = alive_;
        mainThread_.post([this, alive, id] {
            auto living = alive.lock();
            if (living && *living) seekDone(id, nullptr);
        });
        return;
    }
    const std::optional<double> shown = latest_ && !heldOver_ ? std::optional(latest_->time) : std::nullopt;
    video_->seek(id, seconds, std::max({0.0, toleranceBefore, toleranceAfter}), shown);
    restartSound();
}

void CompositionPlayer::seekDone(std::uint64_t seekID, FramePtr frame) {
    // Frames of a seek that a later seek or item replaced are not shown.
    if (frame && seekID == nextSeekID_) showFrame(std::move(frame));
    std::vector<std::function<void()>> done;
    auto it = seeksInFlight_.begin();
    while (it != seeksInFlight_.end() && it->first <= seekID) {
        done.push_back(std::move(it->second));
        ++it;
    }
    seeksInFlight_.erase(seeksInFlight_.begin(), it);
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
    observers_[++nextObserver_] = Observer{std::max(interval, kTickInterval), -1, std::move(observer)};
    return nextObserver_;
}

void CompositionPlayer::removeTimeObserver(int id) { observers_.erase(id); }

void CompositionPlayer::startTicking() {
    if (ticker_.isActive()) return;
    std::weak_ptr<bool> alive = alive_;
    ticker_ = mainThread_.after(kTickInterval, [this, alive] {
        auto living = alive.lock();
        if (living && *living) tick();
    });
}

void CompositionPlayer::tick() {
    if (!item_ || rate_ == 0) return;
    if (audio_ && !audio_->pump()) {
        const double t = currentTime();
        platform::log("the audio device failed; the preview plays on without sound");
        audio_.reset();
        anchor(t);
    }
    double t = currentTime();
    const bool ended = rate_ > 0 && t >= item_->duration;
    if (ended) {
        t = item_->duration;
        if (audio_) audio_->stop();
        rate_ = 0;
        anchor(t);
        video_->setPlaying(false);
    }
    if (FramePtr frame = video_->take(t)) showFrame(std::move(frame));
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
        if (endOfItem_) endOfItem_();
        return;
    }
    if (rate_ != 0) startTicking();
}

}  // namespace brim::playback
