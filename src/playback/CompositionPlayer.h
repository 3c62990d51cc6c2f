#pragma once
// The player of the preview: plays a built composition with its picture
// rendered ahead on a worker thread (FrameCompositor, frames queued a few
// ahead of the clock) and its sound mixed ahead on another (AudioMixer) and
// sent to the default audio device through Qt Multimedia's QAudioSink.
//
// The clock: while sound plays, the time is the sound the device has played
// (the picture follows the sound). With no audio device (headless runs, CI),
// at rates other than 1, or when the device fails, the time comes from the
// main thread's monotonic clock (Scheduler::now), so playback still
// advances. Opening the device never blocks or fails playback: a device that
// cannot start is dropped and the monotonic clock takes over.
//
// A display tick on the main thread (every 1/60 s while playing) moves the
// latest frame on, feeds the device, runs the periodic time observers and
// stops at the end of the item. Behind its clock (a busy machine), the
// worker draws none of the frames passed, keeps none of them and reads none
// ahead; it jumps to the clock's frame when its measured pace gets there
// soon, else draws the frame it reaches in a moment, so the picture trails
// the clock but keeps moving until a short gap or a key frame lets it catch
// up; once it stops (paused, or at the end of the item) the frame of the
// time it stands at is rendered. Seeks render their frame on the worker and
// complete on the main thread: decoded source frames are kept in a capped
// cache (emptied with the item), a newer seek gives an older one up, and a
// scrubbing (tolerant) seek shows a quick picture first, then its frame, and
// the exact frame once no newer target came for a moment. Key pictures of
// the sources are kept small in a capped cache of their own, filled by the
// scrubbing and, while the player rests paused, by a warm-up outward from
// the playhead at the lowest priority, so a quick picture far from anything
// decoded costs a look-up.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "composition/FrameCompositor.h"
#include "platform/Scheduler.h"
#include "playback/Player.h"

namespace brim::composition {
class FrameCache;
class KeyFrameCache;
}

namespace brim::playback {

class CompositionPlayer final : public Player {
public:
    struct Options {
        // Send sound to the default audio device when one exists.
        bool audioDevice = true;
        // 0: frames at the canvas size; else at most this many pixels a side.
        int maxSide = 0;
        // Frames rendered ahead of the clock.
        int framesAhead = 6;
        // Bytes of decoded source frames kept for seeks (see FrameCache).
        std::size_t frameCacheBytes = std::size_t{256} << 20;
        // Bytes of key pictures kept small for quick pictures while
        // scrubbing (see KeyFrameCache); 0 keeps none.
        std::size_t keyFrameCacheBytes = std::size_t{48} << 20;
        // While paused with no seek to serve, decode the key pictures
        // around the playhead into that cache, on a thread of the lowest
        // priority; it stops for any seek, new item or playing.
        bool keyFrameWarmUp = true;
        // Open decoders, their idle time and decoded stills (see FrameCompositor).
        composition::SourceLimits sources{};
    };
    // What playback delivered, for benchmarks and diagnostics.
    struct Statistics {
        long long framesShown = 0;    // frames that became the latest frame
        long long framesLate = 0;     // frames passed over because the clock had passed them
        std::size_t framesQueued = 0; // rendered and waiting for their time
        std::size_t cacheBytes = 0;     // decoded source frames kept now
        std::size_t cachePeakBytes = 0; // the most kept since the item was put in
        std::size_t cacheCapBytes = 0;
        int openDecoders = 0;            // movie decoders the renderer holds open
        std::size_t stillBytes = 0;      // decoded still pictures it keeps
        long long decodersClosedIdle = 0;
        // Paused, the frame after an exact seek's is drawn while the player
        // rests; how many were drawn, and how many seeks they answered.
        long long framesDrawnAhead = 0;
        long long seeksAnsweredAhead = 0;
        double drawnAheadTime = -1;  // the time of the last one drawn; -1 before any
        // The key-picture cache: bytes kept now, the most since the item was
        // put in, its cap, and pictures kept now.
        std::size_t keyFrameBytes = 0;
        std::size_t keyFramePeakBytes = 0;
        std::size_t keyFrameCapBytes = 0;
        std::size_t keyFrames = 0;
        // Key pictures the warm-up decoded in all, and whether it is at work
        // (asked to warm, or still decoding a picture it began).
        long long keyFramesWarmed = 0;
        bool warmingUp = false;
    };
    static constexpr double kTickInterval = 1.0 / 60;

    CompositionPlayer(platform::Scheduler& mainThread, Options options);
    explicit CompositionPlayer(platform::Scheduler& mainThread) : CompositionPlayer(mainThread, Options{}) {}
    ~CompositionPlayer() override;
    CompositionPlayer(const CompositionPlayer&) = delete;
    CompositionPlayer& operator=(const CompositionPlayer&) = delete;

    void replaceCurrentItem(PlayerItem item) override;
    PlayerItem currentItem() const override { return item_; }
    void setRate(double rate) override;
    double rate() const override { return rate_; }
    double currentTime() const override;
    using Player::seek;
    void seek(double seconds, double toleranceBefore, double toleranceAfter,
              std::function<void()> completion) override;
    int addPeriodicTimeObserver(double interval, std::function<void(double)> observer) override;
    void removeTimeObserver(int id) override;
    void setEndOfItemHandler(std::function<void()> handler) override { endOfItem_ = std::move(handler); }
    void setAudioMix(std::optional<composition::AudioMix> mix) override;
    FramePtr latestFrame() const override { return latest_; }
    bool latestFrameHeldOver() const override { return heldOver_; }
    void setFrameHandler(std::function<void()> handler) override { frameHandler_ = std::move(handler); }

    // The size in device pixels of the surface that shows the frames: from
    // now on frames are rendered to fit inside it (proportions kept), never
    // larger than the canvas, so a small preview costs a small frame. 0 × 0
    // (or a side not above 0) goes back to Options::maxSide. A paused
    // player renders its current frame again at the new size; a playing one
    // takes the size from its next frames.
    void setSurfaceSize(int width, int height);
    // The longest side of the frames rendered for the current item under
    // the surface size (0: the canvas size).
    int frameMaxSide() const;
    // The longest side that fits a canvas into a surface of width × height,
    // never above the canvas's own (0 then: the canvas size). Pure.
    static int maxSideFor(composition::CanvasSize canvas, int width, int height);

    // Whether sound currently goes to a device and its position is the clock.
    bool audioClockActive() const;
    Statistics statistics() const;

private:
    class VideoWorker;
    class WarmUpThread;
    class AudioOutput;
    struct Observer {
        double interval = 0.1;
        double lastFired = -1;
        std::function<void(double)> callback;
    };

    double clockNow() const;
    void anchor(double itemTime);
    void startTicking();
    void tick();
    void showFrame(FramePtr frame);
    void seekDone(std::uint64_t seekID, FramePtr frame);
    void seekPicture(std::uint64_t seekID, FramePtr frame);
    // Stopped: renders the frame of the time the player stands at unless it
    // is the one shown.
    void showFrameAtTime();
    void restartSound();

    void applyFrameSize();

    platform::Scheduler& mainThread_;
    Options options_;
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    PlayerItem item_;
    double rate_ = 0;
    double anchorTime_ = 0;   // item time at the anchor
    double anchorClock_ = 0;  // clock reading at the anchor
    std::uint64_t nextSeekID_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> seeksInFlight_;
    std::map<int, Observer> observers_;
    int nextObserver_ = 0;
    std::function<void()> endOfItem_;
    std::function<void()> frameHandler_;
    FramePtr latest_;
    bool heldOver_ = false;  // latest_ is the item before's last picture
    platform::ScheduledTask ticker_;
    std::optional<composition::AudioMix> mix_;
    long long framesShown_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<AudioOutput> audio_;
    std::shared_ptr<composition::FrameCache> cache_;
    std::shared_ptr<composition::KeyFrameCache> keys_;
    std::unique_ptr<VideoWorker> video_;
};

}  // namespace brim::playback
