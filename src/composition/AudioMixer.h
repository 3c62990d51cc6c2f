#pragma once
// Renders the sound of a BuiltComposition: any range of the timeline as
// 48 kHz stereo 32-bit float, every audio track decoded from its file by
// timestamp, resampled, time-scaled as its mix input says (pitch kept:
// libavfilter's rubberband; pitch following the speed: resampling), given
// its gain envelope sample by sample and summed; silence in gaps and past
// the end of a file; mono sources play the same on both sides.
//
// Time-stretching holds samples back; each segment's stretcher is drained
// at the segment's end and its output cut or padded to exactly the
// segment's length, so a retimed clip lasts exactly its timeline length and
// the next one starts on time.
//
// Reading on from where the last render ended continues every track's
// decoder and stretcher; any other start positions them afresh. Tracks of a
// long range are rendered on a worker pool side by side and summed in track
// order, so the result does not depend on the number of threads.
// One mixer serves one thread at a time; several may share a composition.
#include "composition/Composition.h"
#include "media/DamagedMedia.h"

#include <memory>
#include <optional>
#include <vector>

namespace brim::filters {
class WorkerPool;
}

namespace brim::composition {

// How sound whose pitch is kept is time-stretched.
enum class TimeStretch {
    // libavfilter's rubberband (phase vocoder): what the user hears in the
    // player and the export. About 20× real time per stretched track on one core.
    highQuality,
    // libavfilter's atempo (overlap-add): the same length, loudness and
    // timing with plainer sound, some 15 times faster. For measuring
    // (loudness, transcription) where speed matters more than the timbre.
    fast,
};

class AudioMixer {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    explicit AudioMixer(std::shared_ptr<const BuiltComposition> composition, filters::WorkerPool* pool = nullptr,
                        TimeStretch stretch = TimeStretch::highQuality);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // The mix the tracks play through; starts as the composition's own. A new
    // one (made from the recipe when levels, row volumes or mutes change)
    // takes effect at the next render. Tracks without an input play at
    // full gain.
    void setAudioMix(std::optional<AudioMix> mix);

    // The composition's length in sample frames.
    long long frameCount() const;

    // Renders `frames` sample frames, the first at sample `firstFrame`
    // counted from timeline 0, into `out` (frames × 2 floats, interleaved).
    void render(long long firstFrame, int frames, float* out);
    // The same for a range in seconds (start rounded to the nearest sample).
    std::vector<float> render(double startSeconds, double durationSeconds);

    // The source files whose sound fell silent in what was rendered so far
    // because it was cut off or unreadable before its range ended, each
    // with the time up to which it could be read.
    std::vector<media::DamagedSource> damagedSources() const;
    // The source files whose sound could not be opened at all when their
    // range came to be rendered (each with the time its read would have
    // started): they play silent. Kept apart from damagedSources(), which
    // speaks of files that were read and then ended early.
    std::vector<media::DamagedSource> unopenedSources() const;
    // The stretches of what was rendered so far over which a source's sound
    // fell silent because of damage inside the file (data its reader
    // skipped, a jump in its timestamps) that it plays on after.
    std::vector<media::DamagedStretch> damagedStretches() const;

    // Where the voices note what they could not read.
    struct MixNotes {
        media::DamageNotes* damage;
        media::DamageNotes* unopened;
    };

private:
    class Voice;

    std::shared_ptr<const BuiltComposition> composition_;
    filters::WorkerPool* pool_;
    TimeStretch stretch_;
    std::optional<AudioMix> mix_;
    media::DamageNotes damage_;  // the voices note into these, so they outlive them
    media::DamageNotes unopened_;
    MixNotes notes_{&damage_, &unopened_};
    std::vector<std::unique_ptr<Voice>> voices_;
};

}  // namespace brim::composition
