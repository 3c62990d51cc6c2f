#pragma once
// The composition value: everything the player, the frame grabs, the export,
// loudness measurement and transcription need to play or render a timeline,
// as plain data built once from a copy of the rows (CompositionBuilder) and
// never changed afterwards. It may be read on any number of threads at once.
//
// Three parts, as a media framework would keep them:
//  - the composition: tracks of time-mapped segments, each showing a stretch
//    of one file at a target time and rate;
//  - the video composition: the picture layers (one per lane of a visible
//    video row) and the instructions that stack them over spans that tile
//    [0, duration), with transform and opacity ramps;
//  - the audio mix: one input per audible clip with its gain envelope and the
//    way it keeps or lets go of pitch when sped up.
// Times that the composition is made of are whole ticks at 600 per second
// (media::MediaTime); the clips keep their own seconds.
#include "composition/Affine.h"
#include "media/FileIdentity.h"
#include "media/Time.h"
#include "models/Clip.h"
#include "models/Uuid.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace brim::composition {

using media::MediaTime;

struct CanvasSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const CanvasSize&, const CanvasSize&) = default;
};

// A picture's size in pixels as the file stores it (before its display
// transform).
struct NaturalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const NaturalSize&, const NaturalSize&) = default;
};

// Which file plays for a clip.
enum class SourceKind {
    source,        // the clip's own file (or, for sound, its separate audio file)
    sdrCopy,       // the cached SDR copy of HDR or wide-gamut footage
    retimeProxy,   // the cached retime proxy of sped-up footage, already at timeline speed
    stillVideo,    // the cached short movie of an image, stretched over the clip
    stillPicture,  // the image file itself, shown for the whole clip (no still video on disk yet)
};

enum class MediaType { video, audio };

// One stretch of a composition track: [targetStart, targetStart +
// targetLength) on the timeline shows [sourceStart, sourceStart +
// sourceLength) of `file`, mapped linearly (a clip at speed s has a source
// length s times its target length). A segment without a file is an empty
// range: nothing shows, nothing sounds.
struct TrackSegment {
    std::filesystem::path file;
    SourceKind kind = SourceKind::source;
    MediaTime sourceStart;
    MediaTime sourceLength;
    MediaTime targetStart;
    MediaTime targetLength;
    // The file as the build read it; pictures kept of it are kept under this,
    // and its readers open only a file holding the same bytes.
    std::optional<media::FileIdentity> identity;
    std::optional<media::ContentPrint> bytes{};

    bool empty() const { return file.empty(); }
    media::FileVersion version() const { return {file, identity, bytes}; }
    MediaTime targetEnd() const { return targetStart + targetLength; }
    // Source seconds per timeline second (1 for an empty range).
    double rate() const;
    // The source time (seconds) shown at a timeline time (seconds).
    double sourceTime(double timelineSeconds) const;
    // The other way: the timeline time (seconds) at which a source time
    // shows, held within the segment (a source time before its start shows
    // at its start, one past its end at its end).
    double timelineTime(double sourceSeconds) const;
};

struct CompositionTrack {
    int trackID = 0;  // 1, 2, ... in the order the tracks were added
    MediaType type = MediaType::video;
    std::vector<TrackSegment> segments;  // in target order, not overlapping

    // Where the last segment ends (0 without segments).
    MediaTime end() const { return segments.empty() ? MediaTime{} : segments.back().targetEnd(); }
    // The segment playing at a timeline time, or none.
    const TrackSegment* segmentAt(double timelineSeconds) const;
};

struct Composition {
    std::vector<CompositionTrack> tracks;

    const CompositionTrack* track(int trackID) const;
    std::vector<int> trackIDs(MediaType type) const;
};

// ---- video composition

// One visual clip whose media was placed on a layer's track.
struct VideoSeg {
    models::Clip clip;    // a copy of the clip
    double start = 0;     // timeline seconds, the clip's own values (not rounded)
    double end = 0;
    Affine fill;          // maps the media's natural pixel frame onto the canvas
    SourceKind kind = SourceKind::source;
    NaturalSize naturalSize;
    bool isStill() const { return kind == SourceKind::stillVideo || kind == SourceKind::stillPicture; }
};

// One lane of a visible video row: its composition track and its segments.
struct VideoLayer {
    int trackID = 0;
    std::vector<VideoSeg> segments;
};

struct OpacityRamp {
    float from = 1;
    float to = 1;
    friend bool operator==(const OpacityRamp&, const OpacityRamp&) = default;
};

// One layer shown during an instruction's span.
struct LayerInstruction {
    int layer = 0;    // index into VideoComposition::layers
    int segment = 0;  // index into that layer's segments
    // The layer's transform at the span's two ends (fill, then the clip's own
    // scale, rotation and offset). Renderers evaluate the clip's transform at
    // every frame; at the span's ends both agree.
    Affine startTransform;
    Affine endTransform;
    // Linear between the ends; none means fully opaque.
    std::optional<OpacityRamp> opacity;
    bool image = false;  // in the front group: images lie in front of footage
};

// A span of time within which every layer changes only linearly.
struct VideoInstruction {
    MediaTime start;
    MediaTime end;
    // Drawing order reversed: the first is on top. Empty: black.
    std::vector<LayerInstruction> layers;
};

struct VideoComposition {
    CanvasSize renderSize;
    int fps = 30;  // frames per second (at least 1)
    // Colour: BT.709 primaries, transfer and matrix; frames are sRGB RGBA.
    std::vector<VideoLayer> layers;
    // Tiling [0, duration) without gaps or overlaps, in time order.
    std::vector<VideoInstruction> instructions;

    // The instruction whose span holds the time (the last one for times at
    // or after the end, the first for earlier ones); none without any.
    const VideoInstruction* instructionAt(double seconds) const;
};

// ---- audio mix

// How a sped-up clip's sound is time-scaled.
enum class PitchAlgorithm {
    none,        // speed 1: played as it is
    spectral,    // pitch kept (time-stretched)
    varispeed,   // pitch follows the speed (resampled)
};

// A gain over time made of volume settings and linear ramps, as a mixer's
// volume automation: a setting holds until the next one; a ramp goes from
// `from` to `to` over its range and then holds `to`. Before the first entry
// the gain is 1. A later entry takes over from an earlier one at its start.
struct GainEnvelope {
    struct Step {
        MediaTime start;
        MediaTime length;  // 0: a plain setting
        float from = 1;
        float to = 1;
        friend bool operator==(const Step&, const Step&) = default;
    };
    std::vector<Step> steps;  // in the order written; starts never decrease

    void set(float volume, MediaTime at) { steps.push_back({at, {}, volume, volume}); }
    void ramp(float from, float to, MediaTime start, MediaTime length) { steps.push_back({start, length, from, to}); }

    float valueAt(double seconds) const;
    // The gain of `frames` consecutive samples at `rate` per second, the first
    // at sample index `firstFrame` counted from timeline 0.
    void fill(long long firstFrame, int frames, int rate, float* gains) const;
};

struct AudioMixInput {
    int trackID = 0;
    PitchAlgorithm pitch = PitchAlgorithm::none;
    GainEnvelope volume;
};

struct AudioMix {
    std::vector<AudioMixInput> inputs;
    const AudioMixInput* input(int trackID) const;
};

// One audible clip of the audio recipe, from which the mix can be made again
// for the same composition when levels, row volumes or row mutes change.
struct AudioClipMix {
    models::Uuid clipID;
    int trackID = 0;
    float volume = 1;       // the clip's volume
    float trackVolume = 1;  // the row's gain: 0 for a muted row, else its volume
    double start = 0;       // timeline seconds
    double end = 0;
    double fadeIn = 0;      // as stored, not clamped
    double fadeOut = 0;
    // Kept with the entry so a remade mix plays sped-up clips the same way.
    PitchAlgorithm pitch = PitchAlgorithm::none;
    friend bool operator==(const AudioClipMix&, const AudioClipMix&) = default;
};

// The result of one build.
struct BuiltComposition {
    Composition composition;
    std::optional<VideoComposition> videoComposition;  // at least one video layer and a duration above 0
    std::optional<AudioMix> audioMix;                  // at least one clip got an audio track
    CanvasSize canvasSize;
    double duration = 0;  // seconds
    std::vector<AudioClipMix> audioRecipe;
};

}  // namespace brim::composition
