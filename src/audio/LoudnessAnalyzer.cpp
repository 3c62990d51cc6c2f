/*
 * Renders a composition's sound through its own AudioMixer in half-second chunks and streams each
 * chunk into a LoudnessAccumulator, whose finish() gives the scan. scan() clamps the range to
 * finite, non-negative seconds, turns start and length into frame counts at the mixer's rate, and
 * checks for a stop between chunks. scanClip() first opens the clip's file with an AudioDecoder
 * only to learn that it decodes. It then wraps the clip's source range in a one-track built
 * composition and hands that to scan() with no mix and no range.
 */
#include "audio/LoudnessAnalyzer.h"

#include "composition/AudioMixer.h"
#include "media/AudioDecoder.h"
#include "media/FFmpeg.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brim::audio {

namespace {

// Half a second per render: large enough that the mixer's per-call work is
// small beside the decoding, small enough that a stop request is seen soon.
constexpr int kChunkFrames = composition::AudioMixer::kSampleRate / 2;

bool hasAudioTrack(const composition::BuiltComposition& built) {
    return std::any_of(built.composition.tracks.begin(), built.composition.tracks.end(),
                       [](const composition::CompositionTrack& t) { return t.type == composition::MediaType::audio; });
}

}  // namespace

std::optional<LoudnessScan> LoudnessAnalyzer::scan(std::shared_ptr<const composition::BuiltComposition> built,
                                                   std::optional<composition::AudioMix> mix,
                                                   std::optional<TimeRange> range, std::stop_token stop) {
    // A composition without any audio track gives nothing rather than a silent scan.
    if (!built || !hasAudioTrack(*built)) return std::nullopt;
    constexpr int rate = composition::AudioMixer::kSampleRate;
    double start = 0;
    double duration = 0;
    if (range) {
        // A start or duration that is not finite counts as 0, and a negative one is raised to 0.
        start = std::isfinite(range->start) ? std::max(0.0, range->start) : 0.0;
        duration = std::isfinite(range->duration) ? std::max(0.0, range->duration) : 0.0;
    } else {
        duration = std::isfinite(built->duration) ? std::max(0.0, built->duration) : 0.0;
    }
    composition::AudioMixer mixer(built, nullptr, composition::TimeStretch::fast);
    // No mix means every track at unity gain, as a reader without a mix plays.
    mixer.setAudioMix(mix ? std::move(mix) : std::optional<composition::AudioMix>(composition::AudioMix{}));
    // Rounded to whole frames: at 48000 frames/s, start 1.25 s gives frame 60000, and duration 0.7
    // s gives 33600 frames, rendered as one 24000-frame chunk then one of 9600.
    const long long first = std::llround(start * rate);
    const long long total = std::llround(duration * rate);
    LoudnessAccumulator accumulator(rate);
    std::vector<float> buffer(static_cast<std::size_t>(kChunkFrames) * 2);
    // The stop request is checked before each chunk, so a cancelled scan still finishes on the
    // frames already fed.
    for (long long done = 0; done < total && !stop.stop_requested();) {
        const int frames = static_cast<int>(std::min<long long>(kChunkFrames, total - done));
        mixer.render(first + done, frames, buffer.data());
        accumulator.feed(buffer.data(), frames);
        done += frames;
    }
    // With a range, the range's duration as the caller gave it goes to finish(); without one, the
    // clamped composition length does.
    return accumulator.finish(range ? range->duration : duration);
}

std::optional<LoudnessScan> LoudnessAnalyzer::scanClip(const models::Clip& clip, std::stop_token stop) {
    // The separate audio file when the clip has one, else its source; a URL that is not a file
    // gives nothing.
    const auto path = (clip.audioURL ? *clip.audioURL : clip.sourceURL).filePath();
    if (!path) return std::nullopt;
    try {
        // Only to learn that the file has a readable audio track.
        media::AudioDecoder probe(*path, media::AudioOutput::Stereo48kFloat);
    } catch (const media::MediaError&) {
        return std::nullopt;
    }
    const auto sourceStart = media::MediaTime::fromSecondsClamped(clip.sourceStart);
    // Source seconds the clip reads: 4 s of timeline at speed 1.5 reads 6 s of source.
    const auto length = media::MediaTime::fromSecondsClamped(clip.duration * clip.speed);
    auto built = std::make_shared<composition::BuiltComposition>();
    composition::CompositionTrack track;
    track.trackID = 1;
    track.type = composition::MediaType::audio;
    // A zero-length clip still gets its audio track, with no segment, so scan() renders no frames
    // and returns an empty measurement rather than nothing.
    if (length.ticks > 0)
        track.segments.push_back(
            {*path, composition::SourceKind::source, sourceStart, length, {}, length, std::nullopt, std::nullopt});
    built->composition.tracks.push_back(std::move(track));
    built->duration = length.seconds();
    // No mix: every track plays at unity gain.
    return scan(std::move(built), std::nullopt, std::nullopt, stop);
}

}  // namespace brim::audio
