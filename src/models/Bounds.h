#pragma once
// What a project file keeps: the one table of bounds that the reader applies
// to what it reads and that every edit applies to what it makes.
//
// The reader drops a list element (a clip, keyframe, cue, word, overlay or
// grade segment) holding a number of its bounded fields outside
// ±maximumMagnitude, a clip or grade segment whose length is not above 0 and
// a text overlay that does not end after it starts; outside a list a bounded
// field (the caption style's karaoke lead and sync offset, the cover
// picture's frame time) reads as its default. The writer refuses any number
// that is not finite. So an edit that leaves such a value would be saved and
// lost at the next open, or make every later save fail: `problem` says what
// the reader or the writer would not keep, and the editor refuses such an
// edit as a whole.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "models/Caption.h"
#include "models/CaptionStyle.h"
#include "models/Clip.h"
#include "models/FilterClip.h"
#include "models/TextOverlay.h"
#include "models/ThumbnailSpec.h"
#include "models/TransformKeyframe.h"

namespace brim::models::bounds {

// The bound of times (seconds), lengths, speeds, fades and transform values
// (scale factors, canvas fractions, degrees): ten million seconds is about
// 115 days. Within it no sum or product of two of them overflows.
inline constexpr double maximumMagnitude = 1e7;

// A finite number within ±maximumMagnitude.
inline bool within(double value) { return std::fabs(value) <= maximumMagnitude; }
// `value` limited to ±maximumMagnitude (a number that is not one stays so).
inline double limited(double value) {
    return value > maximumMagnitude ? maximumMagnitude : value < -maximumMagnitude ? -maximumMagnitude : value;
}

// A bounded field of a record: its key in the project file and its member.
template <class Record>
struct Field {
    std::string_view key;
    double Record::*member;
};

// The bounded fields of each record. A clip's "speed" is bounded too, but
// only for footage: an image's stored speed is never read.
inline constexpr Field<Clip> clipFields[] = {
    {"timelineStart", &Clip::timelineStart}, {"sourceStart", &Clip::sourceStart},
    {"duration", &Clip::duration},           {"sourceDuration", &Clip::sourceDuration},
    {"scale", &Clip::scale},                 {"offsetX", &Clip::offsetX},
    {"offsetY", &Clip::offsetY},             {"rotation", &Clip::rotation},
    {"fadeIn", &Clip::fadeIn},               {"fadeOut", &Clip::fadeOut}};
inline constexpr Field<Clip> clipSpeedField{"speed", &Clip::speed};
inline constexpr Field<TransformKeyframe> keyframeFields[] = {{"time", &TransformKeyframe::time},
                                                              {"scale", &TransformKeyframe::scale},
                                                              {"offsetX", &TransformKeyframe::offsetX},
                                                              {"offsetY", &TransformKeyframe::offsetY},
                                                              {"rotation", &TransformKeyframe::rotation}};
inline constexpr Field<Caption> captionFields[] = {{"start", &Caption::start}, {"end", &Caption::end}};
inline constexpr Field<CaptionWord> wordFields[] = {{"start", &CaptionWord::start}, {"end", &CaptionWord::end}};
inline constexpr Field<TextOverlay> textOverlayFields[] = {
    {"start", &TextOverlay::start},         {"end", &TextOverlay::end},
    {"fadeIn", &TextOverlay::fadeIn},       {"fadeOut", &TextOverlay::fadeOut},
    {"positionX", &TextOverlay::positionX}, {"positionY", &TextOverlay::positionY},
    {"scale", &TextOverlay::scale},         {"rotation", &TextOverlay::rotation}};
inline constexpr Field<FilterClip> segmentFields[] = {{"timelineStart", &FilterClip::timelineStart},
                                                      {"duration", &FilterClip::duration}};
inline constexpr Field<CaptionStyle> styleFields[] = {{"karaokeLead", &CaptionStyle::karaokeLead},
                                                      {"syncOffset", &CaptionStyle::syncOffset}};
inline constexpr Field<ThumbnailSpec> thumbnailFields[] = {{"frameTime", &ThumbnailSpec::frameTime}};

// Why the project file would not keep the value as it is ("duration 0 is
// not above 0", "timelineStart 2e+07 is beyond the bound"), or nothing when
// it would. Also the reader's own repairs count: a start below 0, a cue
// ending before it starts.
std::optional<std::string> problem(const Clip& clip);
std::optional<std::string> problem(const TransformKeyframe& keyframe);
std::optional<std::string> problem(const CaptionWord& word);
std::optional<std::string> problem(const Caption& cue);
std::optional<std::string> problem(const TextOverlay& overlay);
std::optional<std::string> problem(const FilterClip& segment);
std::optional<std::string> problem(const CaptionStyle& style);
std::optional<std::string> problem(const ThumbnailSpec& thumbnail);

}  // namespace brim::models::bounds
