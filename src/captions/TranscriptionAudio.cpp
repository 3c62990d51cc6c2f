// The transcription's WAV: the composition's audible mix rendered by the one
// audio mixer (its fast time-stretch: only the words matter here), the two
// sides averaged to mono, resampled from 48 kHz to 16 kHz by swresample
// (band-limited, so nothing above 8 kHz folds back into the speech band) and
// written as 16-bit PCM behind a 44-byte RIFF/WAVE header whose sizes are
// known before the first sample.
#include "captions/TranscriptionError.h"
#include "captions/WhisperTranscriber.h"
#include "composition/AudioMixer.h"
#include "media/FFmpeg.h"
#include "platform/JobRunner.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace brim::captions::WhisperTranscriber {

namespace {

using composition::AudioMixer;

constexpr int kRenderBlock = AudioMixer::kSampleRate;  // one second of the mix per render

// Every byte or the failure: a short write goes on with the rest.
void writeAll(QIODevice& out, const char* data, qint64 bytes) {
    while (bytes > 0) {
        const qint64 written = out.write(data, bytes);
        if (written <= 0) {
            const QString reason = out.errorString();
            std::string detail = "write failed";
            if (!reason.isEmpty() && reason != QLatin1String("Unknown error")) detail += ": " + reason.toStdString();
            throw TranscriptionError::audioExportFailed(detail);
        }
        data += written;
        bytes -= written;
    }
}

void put16(std::array<char, 44>& h, std::size_t at, std::uint16_t v) {
    h[at] = static_cast<char>(v & 0xFF);
    h[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::array<char, 44>& h, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::array<char, 44> wavHeader(std::uint32_t dataBytes) {
    std::array<char, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put32(h, 4, 36 + dataBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h, 16, 16);                // fmt chunk size
    put16(h, 20, 1);                 // PCM
    put16(h, 22, 1);                 // mono
    put32(h, 24, kSampleRate);
    put32(h, 28, kSampleRate * 2);   // bytes per second
    put16(h, 32, 2);                 // bytes per sample frame
    put16(h, 34, 16);                // bits per sample
    std::memcpy(h.data() + 36, "data", 4);
    put32(h, 40, dataBytes);
    return h;
}

media::SwrPtr makeResampler() {
    SwrContext* raw = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &mono, AV_SAMPLE_FMT_FLT,
                            AudioMixer::kSampleRate, 0, nullptr) < 0)
        return nullptr;
    media::SwrPtr swr(raw);
    if (swr_init(swr.get()) < 0) return nullptr;
    return swr;
}

// Writes resampled samples, never more than `remaining` in all.
void writeSamples(QIODevice& out, const std::int16_t* samples, long long count, long long& remaining) {
    const long long n = std::min(count, remaining);
    if (n <= 0) return;
    writeAll(out, reinterpret_cast<const char*>(samples), n * 2);
    remaining -= n;
}

}  // namespace

std::vector<media::DamagedSource> writeMono16kWAV(std::shared_ptr<const composition::BuiltComposition> composition,
                                                  QIODevice& out, std::stop_token stop) {
    if (!composition || composition->composition.trackIDs(composition::MediaType::audio).empty())
        throw TranscriptionError::audioExportFailed(TranscriptionError::kNoAudioTrack);
    static_assert(AudioMixer::kSampleRate == 3 * kSampleRate);

    AudioMixer mixer(composition, nullptr, composition::TimeStretch::fast);
    const long long inputFrames = mixer.frameCount();
    const long long samples = (inputFrames + 1) / 3;  // the same length at a third of the rate, rounded
    if (samples * 2 > std::numeric_limits<std::uint32_t>::max() - 36)
        throw TranscriptionError::audioExportFailed("the timeline is too long for one WAV file");

    media::SwrPtr swr = makeResampler();
    if (!swr) throw TranscriptionError::audioExportFailed("writer init");

    const auto header = wavHeader(static_cast<std::uint32_t>(samples * 2));
    writeAll(out, header.data(), static_cast<qint64>(header.size()));

    long long remaining = samples;
    std::vector<float> stereo(static_cast<std::size_t>(kRenderBlock) * AudioMixer::kChannels);
    std::vector<float> mono(kRenderBlock);
    std::vector<std::int16_t> converted(kRenderBlock + 256);
    for (long long at = 0; at < inputFrames; at += kRenderBlock) {
        platform::throwIfStopped(stop);
        const int frames = static_cast<int>(std::min<long long>(kRenderBlock, inputFrames - at));
        mixer.render(at, frames, stereo.data());
        for (int i = 0; i < frames; ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        const auto* in = reinterpret_cast<const std::uint8_t*>(mono.data());
        auto* outPtr = reinterpret_cast<std::uint8_t*>(converted.data());
        const int got = swr_convert(swr.get(), &outPtr, static_cast<int>(converted.size()), &in, frames);
        if (got < 0) throw TranscriptionError::audioExportFailed("audio read failed");
        writeSamples(out, converted.data(), got, remaining);
    }
    // What the resampler still holds (its filter's tail).
    for (;;) {
        auto* outPtr = reinterpret_cast<std::uint8_t*>(converted.data());
        const int got = swr_convert(swr.get(), &outPtr, static_cast<int>(converted.size()), nullptr, 0);
        if (got <= 0) break;
        writeSamples(out, converted.data(), got, remaining);
    }
    // The header promised this many samples: silence makes up any shortfall.
    std::fill(converted.begin(), converted.end(), std::int16_t{0});
    while (remaining > 0) writeSamples(out, converted.data(), static_cast<long long>(converted.size()), remaining);
    return mixer.damagedSources();
}

std::optional<std::string> damageNotice(const std::vector<media::DamagedSource>& damaged) {
    if (damaged.empty()) return std::nullopt;
    std::string text = "The captions were made, but";
    for (const auto& d : damaged)
        text += " \u201c" + d.file.filename().string() + "\u201d could not be read after " +
                media::clockTime(d.readableUntil) + ": nothing of its sound after that was transcribed.";
    return text;
}

std::vector<media::DamagedSource> exportMono16kWAV(std::shared_ptr<const composition::BuiltComposition> composition,
                                                   const std::filesystem::path& destination, std::stop_token stop) {
    const QString path = QString::fromStdString(destination.string());
    QFile::remove(path);  // nothing there is the usual case
    QFile file(path);
    // Unbuffered: a failing write (a full disk) is seen at that write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw TranscriptionError::audioExportFailed("writer init");
    try {
        auto damaged = writeMono16kWAV(std::move(composition), file, std::move(stop));
        file.close();
        if (file.error() != QFileDevice::NoError)
            throw TranscriptionError::audioExportFailed("write failed: " + file.errorString().toStdString());
        return damaged;
    } catch (...) {
        file.close();
        QFile::remove(path);
        throw;
    }
}

}  // namespace brim::captions::WhisperTranscriber
