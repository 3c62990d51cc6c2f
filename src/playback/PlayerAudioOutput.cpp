/*
 * The composition player's sound output. open() checks that the default device takes 48 kHz stereo
 * float; the constructor then starts run() on its own thread, which mixes kChunk frames at a time
 * into a shared buffer until kAhead frames wait there. pump(), called from the display tick, moves
 * as much of that buffer as the sink has room for into the device. start() and stop() bump a
 * generation under the mutex, so a chunk mixed for an old position is dropped. setMix() flags a
 * new mix that the thread applies before its next chunk.
 */
#include "playback/PlayerThreads.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

#include "platform/Log.h"

namespace brim::playback {

using composition::AudioMixer;

std::unique_ptr<CompositionPlayer::AudioOutput> CompositionPlayer::AudioOutput::open() {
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

CompositionPlayer::AudioOutput::AudioOutput(const QAudioDevice& device, const QAudioFormat& format)
    : sink_(std::make_unique<QAudioSink>(device, format)), thread_([this] { run(); }) {
    // At 48000 Hz this is 9600 frames of 8 bytes (two float channels), so 76800 bytes.
    sink_->setBufferSize(AudioMixer::kSampleRate / 5 * kBytesPerFrame);  // 0.2 s
}

CompositionPlayer::AudioOutput::~AudioOutput() {
    // The sink stops before the thread is told to quit; the join then waits out any chunk being
    // mixed.
    sink_->stop();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool CompositionPlayer::AudioOutput::start(PlayerItem item, std::optional<composition::AudioMix> mix, double from) {
    sink_->stop();
    {
        std::lock_guard lock(mutex_);
        // Only another item rebuilds the mixer, so a restart of the same item keeps it; the mix is
        // handed over again every time.
        if (item != item_) {
            item_ = std::move(item);
            itemChanged_ = true;
        }
        mix_ = std::move(mix);
        mixChanged_ = true;
        // A chunk that run() is mixing unlocked meanwhile fails its generation check and is
        // dropped, so the buffer holds sound only from the new position.
        ++generation_;
        buffer_.clear();
        // For example, from = 1.5 gives frame 72000; a negative time starts at frame 0.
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

void CompositionPlayer::AudioOutput::stop() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        buffer_.clear();
        ++generation_;
    }
    sink_->stop();
    io_ = nullptr;
}

void CompositionPlayer::AudioOutput::setMix(std::optional<composition::AudioMix> mix) {
    std::lock_guard lock(mutex_);
    mix_ = std::move(mix);
    mixChanged_ = true;
}

bool CompositionPlayer::AudioOutput::pump() {
    if (!running_ || !io_) return true;
    // An underrun only means the sink ran dry; it plays on once it is fed again.
    if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) return false;
    // Rounded down to whole frames so the channels stay paired: 100 bytes free become 96.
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
    // Wakes run(), whose wait ends once the buffer is below kAhead again.
    wake_.notify_all();
    if (!out.empty())
        io_->write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size() * sizeof(float)));
    return true;
}

double CompositionPlayer::AudioOutput::playedSeconds() const {
    if (!running_) return played_;
    const double processed = static_cast<double>(sink_->processedUSecs() - processedBase_) / 1e6;
    // Sound handed over but not yet heard is subtracted; the max with played_ keeps the time from
    // going back.
    const double queued = static_cast<double>(sink_->bufferSize() - sink_->bytesFree()) /
                          (AudioMixer::kSampleRate * kBytesPerFrame);
    played_ = std::max(played_, processed - std::max(0.0, queued));
    return played_;
}

void CompositionPlayer::AudioOutput::run() {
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
            // The mixer is built unlocked so start(), stop() and pump() are not held up; continue
            // re-checks the wait for a newer item or stop.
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

}  // namespace brim::playback
