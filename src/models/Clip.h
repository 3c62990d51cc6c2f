#pragma once
// One clip on a row: a stretch of one media file placed on the timeline, with
// its own sound settings, fades, speed and picture transform.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/MediaKind.h"
#include "models/TransformKeyframe.h"
#include "models/Url.h"
#include "models/Uuid.h"

namespace brim::models {

namespace coding {
class Value;
class Writer;
struct ReadContext;
}  // namespace coding

// A picture transform: scale factor, offsets as fractions of the canvas
// (positive x right, positive y up) and rotation in degrees.
struct TransformValues {
    double scale = 1;
    double ox = 0;
    double oy = 0;
    double rot = 0;
    friend bool operator==(const TransformValues&, const TransformValues&) = default;
};

// A separately recorded sound is merged onto a clip only when their lengths
// differ by less than this (seconds): the sound may end this much before
// its clip does without a word, as a recording's last packet rounds.
inline constexpr double kMergedSoundShortBy = 0.05;

struct Clip {
    Uuid id = Uuid::random();
    Url sourceURL;                     // required when read
    TrackKind kind = TrackKind::video;
    std::string name;
    double timelineStart = 0;          // seconds
    double sourceStart = 0;            // in-point in the source, seconds
    double duration = 0;               // length on the timeline, seconds
    double sourceDuration = 0;         // length of the whole source, seconds
    bool isImage = false;
    bool isMuted = false;
    float volume = 1;                  // linear gain
    // Drawing peaks, never stored. Shared and immutable: undo steps and
    // copies of the document hold the same envelope.
    std::shared_ptr<const std::vector<float>> waveform;
    bool hasAudio = true;
    double scale = 1;
    double offsetX = 0;
    double offsetY = 0;
    double rotation = 0;
    // When not empty the transform comes from the keyframes, not the four
    // fields above.
    std::vector<TransformKeyframe> keyframes;
    std::optional<Uuid> groupID;
    std::optional<Url> audioURL;       // a separate sound source
    double fadeIn = 0;
    double fadeOut = 0;
    double speed = 1;                  // covers duration × speed seconds of source
    bool preservesPitch = true;

    double end() const { return timelineStart + duration; }

    // The picture transform at a clip time (seconds from timelineStart):
    // interpolated linearly between keyframes, held before the first and after
    // the last; the clip's own four fields when it has no keyframes.
    TransformValues transformValues(double atClipTime) const;
    // The opacity of an image clip at a timeline time, from its fades; 1 for
    // any clip that is not an image.
    double visualAlpha(double at) const;

    // Tolerant: only an unreadable "sourceURL" (or a value that is not an
    // object) gives nothing (the context says why). A keyframe that cannot be
    // read is skipped alone, logged under `path`.keyframes.
    static std::optional<Clip> decode(const coding::Value& value, coding::ReadContext& context);
    // As a row's list element: also nothing for a time, length, speed or
    // transform value outside ±coding::maximumMagnitude, or a "duration"
    // (missing included) not above 0: a clip without a length is nothing
    // the editor can place, trim or play. Below 0, "timelineStart" and
    // "sourceStart" read as 0 (where every edit puts a start that would be
    // negative) and "sourceDuration" as 0 (its default, a length not known).
    static std::optional<Clip> read(const coding::Value& value, coding::ReadContext& context);
    // decode(), with DecodingError instead of nothing. `path` names the clip
    // in log lines.
    static Clip fromJSON(const coding::Value& value, const std::string& path = "clip");
    // Throws EncodingError when a number is not finite.
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;

    // Compares what plays and shows: every field but sourceURL, kind, name,
    // sourceDuration and waveform.
    friend bool operator==(const Clip& a, const Clip& b);
};

}  // namespace brim::models
