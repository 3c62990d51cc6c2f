#pragma once
// Measures what a composition plays: its sound rendered by the composition's
// own audio mixer (48 kHz stereo float, through the given mix: gains, fades,
// mutes, levels) and fed to a LoudnessAccumulator. The mixer time-stretches
// with atempo here (the same length and loudness, much faster than the
// player's rubberband).
//
// Blocking: run it off the main thread (a JobRunner job). Each call makes its
// own accumulator and mixer; nothing is shared between calls.
#include "audio/Loudness.h"
#include "composition/Composition.h"
#include "models/Clip.h"

#include <memory>
#include <optional>
#include <stop_token>

namespace brim::audio {

// A stretch of the timeline in seconds.
struct TimeRange {
    double start = 0;
    double duration = 0;
};

namespace LoudnessAnalyzer {

// The loudness of `composition` played through `mix` (none: every track at
// unity gain) over `range` (none: the whole composition). Nothing when the
// composition has no audio track. A stop request ends the reading early and
// gives what was measured so far, as a reader that was cancelled would.
std::optional<LoudnessScan> scan(std::shared_ptr<const composition::BuiltComposition> composition,
                                 std::optional<composition::AudioMix> mix,
                                 std::optional<TimeRange> range = std::nullopt, std::stop_token stop = {});

// The clip's own file (its separate audio file when it has one) over its
// source range: from max(0, sourceStart) for max(0, duration × speed)
// seconds, without its volume, fades, row or level. Nothing when the file has
// no readable audio track.
std::optional<LoudnessScan> scanClip(const models::Clip& clip, std::stop_token stop = {});

}  // namespace LoudnessAnalyzer
}  // namespace brim::audio
