/*
 * Implements the composition's lookups and time maps: a segment's rate and the linear map between
 * source and timeline seconds, binary searches for the segment or video instruction holding a
 * time, linear scans for tracks and mix inputs by ID, and gain envelope evaluation at one time or
 * over a run of samples. Every function only reads the data, so no call order is needed.
 */
#include "composition/Composition.h"

#include <algorithm>
#include <cmath>

namespace brim::composition {

double TrackSegment::rate() const {
    // A target length of zero or less, or a segment without a file, gives 1, so no division by
    // zero. Example: 1200 source ticks over 600 target ticks give 2, double speed.
    if (targetLength.ticks <= 0 || empty()) return 1;
    return static_cast<double>(sourceLength.ticks) / static_cast<double>(targetLength.ticks);
}

double TrackSegment::sourceTime(double timelineSeconds) const {
    return sourceStart.seconds() + (timelineSeconds - targetStart.seconds()) * rate();
}

double TrackSegment::timelineTime(double sourceSeconds) const {
    const double from = targetStart.seconds(), to = targetEnd().seconds();
    const double r = rate();
    // A rate of zero or less maps every source time to the segment's start; a non-finite result
    // also falls back to the start, and any other result is clamped into [from, to].
    const double t = r > 0 ? from + (sourceSeconds - sourceStart.seconds()) / r : from;
    return std::isfinite(t) ? std::clamp(t, from, to) : from;
}

const TrackSegment* CompositionTrack::segmentAt(double t) const {
    // Segments are in target order: the last one starting at or before t.
    auto it = std::upper_bound(segments.begin(), segments.end(), t,
                               [](double time, const TrackSegment& s) { return time < s.targetStart.seconds(); });
    if (it == segments.begin()) return nullptr;
    --it;
    // The segment before the first one starting after t is the only candidate; t at or past its
    // end lies in a gap and finds none.
    return t < it->targetEnd().seconds() ? &*it : nullptr;
}

const CompositionTrack* Composition::track(int trackID) const {
    for (const auto& t : tracks)
        if (t.trackID == trackID) return &t;
    return nullptr;
}

std::vector<int> Composition::trackIDs(MediaType type) const {
    std::vector<int> ids;
    for (const auto& t : tracks)
        if (t.type == type) ids.push_back(t.trackID);
    return ids;
}

const VideoInstruction* VideoComposition::instructionAt(double seconds) const {
    if (instructions.empty()) return nullptr;
    auto it = std::upper_bound(instructions.begin(), instructions.end(), seconds,
                               [](double time, const VideoInstruction& i) { return time < i.start.seconds(); });
    // Times before the first instruction's start get the first instruction; times past the last
    // start get the last.
    if (it == instructions.begin()) return &instructions.front();
    return &*(it - 1);
}

float GainEnvelope::valueAt(double seconds) const {
    const Step* active = nullptr;
    for (const auto& s : steps)
        if (s.start.seconds() <= seconds) active = &s;
    if (!active) return 1;
    if (active->length.ticks > 0) {
        const double f = (seconds - active->start.seconds()) / active->length.seconds();
        // Past the ramp's length (f ≥ 1) it falls through and holds `to`.
        if (f < 1) return static_cast<float>(active->from + (active->to - active->from) * f);
    }
    return active->to;
}

namespace {
// The first sample index at or after a tick time: ceil(ticks × rate / 600).
long long firstSampleAt(MediaTime t, int rate) {
    const long long num = t.ticks * rate;
    const long long den = MediaTime::kTimescale;
    long long q = num / den;
    // Division truncates toward zero, so only a positive remainder needs rounding up. Example: 1
    // tick at 44100 Hz is 73.5 samples, giving 74.
    if (num % den != 0 && num > 0) ++q;
    return q;
}
}  // namespace

void GainEnvelope::fill(long long firstFrame, int frames, int rate, float* gains) const {
    if (frames <= 0) return;
    // Sample positions where each step takes over.
    std::size_t next = 0;
    const Step* active = nullptr;
    while (next < steps.size() && firstSampleAt(steps[next].start, rate) <= firstFrame) active = &steps[next++];
    long long nextAt = next < steps.size() ? firstSampleAt(steps[next].start, rate) : -1;
    for (int i = 0; i < frames;) {
        const long long n = firstFrame + i;
        while (next < steps.size() && nextAt <= n) {
            active = &steps[next++];
            nextAt = next < steps.size() ? firstSampleAt(steps[next].start, rate) : -1;
        }
        // Fill up to the next change.
        const int run = nextAt < 0 ? frames - i : static_cast<int>(std::min<long long>(frames - i, nextAt - n));
        if (!active) {
            std::fill(gains + i, gains + i + run, 1.0f);
        } else if (active->length.ticks <= 0 || active->from == active->to) {
            std::fill(gains + i, gains + i + run, active->to);
        } else {
            const double start = active->start.seconds();
            const double length = active->length.seconds();
            const double span = static_cast<double>(active->to) - active->from;
            for (int k = 0; k < run; ++k) {
                // Each sample's own time gives the ramp fraction, so the gains do not depend on
                // where buffers split.
                const double f = (static_cast<double>(n + k) / rate - start) / length;
                gains[i + k] = f >= 1 ? active->to : static_cast<float>(active->from + span * f);
            }
        }
        i += run;
    }
}

const AudioMixInput* AudioMix::input(int trackID) const {
    for (const auto& i : inputs)
        if (i.trackID == trackID) return &i;
    return nullptr;
}

}  // namespace brim::composition
