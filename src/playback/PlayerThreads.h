#pragma once
// The three threads behind CompositionPlayer, for the player's own files
// only: the key-picture warm-up (PlayerWarmUp.cpp), the picture worker
// (PlayerVideoWorker.cpp) and the sound output (PlayerAudioOutput.cpp). The
// player's clock, seeks and tick are in CompositionPlayer.cpp.
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "composition/AudioMixer.h"
#include "composition/FrameCompositor.h"
#include "playback/CompositionPlayer.h"

class QAudioDevice;
class QAudioFormat;
class QAudioSink;
class QIODevice;

namespace brim::playback {

// Fills the key-picture cache around a resting playhead on a thread of its
// own at the lowest priority (it takes only processor time nothing else
// wants), and only while asked: the picture's worker asks whenever it rests
// paused and holds it for every seek, new item and play. A picture being
// decoded when it is held still finishes (one picture, at that priority);
// none is begun after.
class CompositionPlayer::WarmUpThread {
public:
    explicit WarmUpThread(std::shared_ptr<composition::KeyFrameCache> cache);
    ~WarmUpThread();

    // Warms outward from timeline time t of `item`; the same item and time
    // carry on (or leave be) the round they began.
    void warm(const PlayerItem& item, double t);
    void hold();
    // Drops the item (and its files) once nothing decodes.
    void drop();
    bool busy() const;
    long long decoded() const;

private:
    void run();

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
                std::shared_ptr<composition::KeyFrameCache> keys, FrameCallback seekDone, FrameCallback interim);
    ~VideoWorker();

    // The new item's first frame is rendered as seek `seekID`.
    void setItem(PlayerItem item, std::uint64_t seekID);
    // `shown`: the time of the picture on screen when it is of this item.
    void seek(std::uint64_t seekID, double t, double tolerance, std::optional<double> shown);
    void setClock(double t);
    // Frames rendered from now on are at most this many pixels a side.
    void setMaxSide(int maxSide);
    // Frames are rendered ahead only while playing: a paused player keeps
    // its worker free for the next seek.
    void setPlaying(bool playing);
    // The newest queued frame due at `t` (frames before it are dropped as
    // late); null when none is due.
    FramePtr take(double t);
    long long late() const;
    // Frames drawn ahead while resting, and seeks they answered.
    void drawnAhead(Statistics& s) const;
    std::size_t queued() const;
    // The renderer's sources after its latest frame.
    composition::SourceStatistics sources() const;
    void warmUp(Statistics& s) const;

private:
    struct Seek {
        std::uint64_t id = 0;
        double time = 0;
        double tolerance = 0;
        std::optional<double> shown;  // the picture on screen, of this item
    };

    void restart();

    // Waits up to `seconds` for anything that would replace the seek just
    // done; true when nothing came.
    bool rests(std::unique_lock<std::mutex>& lock, double seconds);

    // A frame to render into: one of those made before that nobody holds
    // any longer (the screen, the queue and the grade have let it go), so
    // frames of one size reuse their pixels instead of taking, clearing and
    // faulting in fresh memory for every frame.
    std::shared_ptr<VideoFrame> spareFrame();

    // Null when the render was given up.
    FramePtr render(composition::FrameCompositor& compositor, double t, const composition::FrameOptions& frameOptions);

    // One seek's frame, handed to seekDone_; false when a newer seek or
    // item gave it up first. A tolerant seek shows a quick picture first
    // (the nearest frame at hand) when the frame within the tolerance costs
    // decoding.
    bool renderSeek(composition::FrameCompositor& compositor, const Seek& seek,
                    composition::FrameOptions frameOptions, bool playing);

    void run();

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
    static constexpr int kBytesPerFrame = composition::AudioMixer::kChannels * static_cast<int>(sizeof(float));
    static constexpr int kChunk = 2048;                                    // sample frames per mix
    static constexpr int kAhead = composition::AudioMixer::kSampleRate / 2;  // frames mixed ahead

    // Nothing when there is no device or it does not take 48 kHz stereo float.
    static std::unique_ptr<AudioOutput> open();

    ~AudioOutput();

    bool active() const { return running_; }

    // Plays `item` from `from` seconds; false when the device would not start.
    bool start(PlayerItem item, std::optional<composition::AudioMix> mix, double from);
    void stop();
    void setMix(std::optional<composition::AudioMix> mix);
    // Hands the device what it takes of the mixed sound; false when it failed.
    bool pump();
    // Seconds of sound the device has played since the last start.
    double playedSeconds() const;

private:
    AudioOutput(const QAudioDevice& device, const QAudioFormat& format);

    void run();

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

}  // namespace brim::playback
