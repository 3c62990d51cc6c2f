/*
 * Checks each project record against the bounds tables and returns the first reason the reader
 * would drop or repair it, or the writer would refuse it. Each problem overload first runs the
 * record's table of bounded fields through outside. Then come the record's own checks: positive
 * lengths, starts not below 0 and ends not before starts. Last come the finiteness checks on
 * unbounded numbers and colours. Clip and cue checks descend into their keyframes and words, so
 * one bad nested element fails the parent. Checking stops at the first failure, so a message names
 * only one field.
 */
#include "models/Bounds.h"

#include <charconv>
#include <initializer_list>
#include <utility>

namespace brim::models::bounds {

namespace {
// Uses std::to_chars' shortest round-trip form, so 2e7 gives "2e+07". 32 characters hold any
// double, and "?" stands in if formatting fails.
std::string text(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Walks the fields in table order through their member pointers, so the message names the first
// listed field beyond the bound. NaN fails within too, since fabs of NaN compares false, and
// infinity exceeds the bound.
template <class Record, std::size_t N>
std::optional<std::string> outside(const Record& record, const Field<Record> (&fields)[N]) {
    for (const auto& field : fields) {
        const double value = record.*(field.member);
        if (!within(value)) return std::string(field.key) + " " + text(value) + " is beyond the bound";
    }
    return std::nullopt;
}

// Checks in list order and names the first NaN or infinity. These fields carry no magnitude bound,
// only the writer's refusal of non-finite numbers.
std::optional<std::string> notFinite(std::initializer_list<std::pair<const char*, double>> values) {
    for (const auto& [key, value] : values)
        if (!std::isfinite(value)) return std::string(key) + " is not a finite number";
    return std::nullopt;
}

// All four channels are tested together, so the message names the colour key but not the channel.
std::optional<std::string> notFinite(const char* key, const RGBAColor& c) {
    if (std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a)) return std::nullopt;
    return std::string(key) + " holds a number that is not finite";
}

// Written as value >= least so that NaN also falls through to the message.
std::optional<std::string> below(const char* key, double value, double least) {
    if (value >= least) return std::nullopt;
    return std::string(key) + " " + text(value) + " is below " + text(least);
}
}  // namespace

// The prefix tells a keyframe field apart from the clip field of the same key, as both tables hold
// scale, offsetX, offsetY and rotation.
std::optional<std::string> problem(const TransformKeyframe& keyframe) {
    if (auto p = outside(keyframe, keyframeFields)) return "keyframe " + *p;
    return std::nullopt;
}

std::optional<std::string> problem(const Clip& clip) {
    if (auto p = outside(clip, clipFields)) return p;
    // The negated comparison makes both 0 and NaN fail; duration 0 gives "duration 0 is not above
    // 0".
    if (!(clip.duration > 0)) return "duration " + text(clip.duration) + " is not above 0";
    if (auto p = below("timelineStart", clip.timelineStart, 0)) return p;
    if (auto p = below("sourceStart", clip.sourceStart, 0)) return p;
    if (auto p = below("sourceDuration", clip.sourceDuration, 0)) return p;
    // Speed is not in clipFields, so it is checked here. An image's speed must be exactly 1, while
    // footage speed must be within the bound and at least 0.01.
    if (clip.isImage) {
        // An image's speed is never stored: it reads as 1.
        if (clip.speed != 1) return "an image's speed " + text(clip.speed) + " is not 1";
    } else {
        if (!within(clip.speed)) return "speed " + text(clip.speed) + " is beyond the bound";
        if (auto p = below("speed", clip.speed, 0.01)) return p;
    }
    // Volume has no magnitude bound; only a non-finite value is refused, as the writer would not
    // save it.
    if (!std::isfinite(clip.volume)) return std::string("volume is not a finite number");
    // The first bad keyframe rejects the whole clip.
    for (const auto& keyframe : clip.keyframes)
        if (auto p = problem(keyframe)) return p;
    return std::nullopt;
}

std::optional<std::string> problem(const CaptionWord& word) {
    if (auto p = outside(word, wordFields)) return "word " + *p;
    // A word of zero length, with end equal to start, passes.
    if (word.end < word.start) return "a word ends at " + text(word.end) + ", before it starts";
    return std::nullopt;
}

std::optional<std::string> problem(const Caption& cue) {
    if (auto p = outside(cue, captionFields)) return p;
    if (auto p = below("start", cue.start, 0)) return p;
    // An end equal to the start passes, the zero-length cue the reader itself produces.
    if (cue.end < cue.start) return "end " + text(cue.end) + " is before the start";
    for (const auto& word : cue.words)
        if (auto p = problem(word)) return p;
    return std::nullopt;
}

std::optional<std::string> problem(const TextOverlay& o) {
    if (auto p = outside(o, textOverlayFields)) return p;
    if (auto p = below("start", o.start, 0)) return p;
    // The end must be strictly after the start: start 2 with end 2 fails, unlike a cue.
    if (!(o.end > o.start)) return "end " + text(o.end) + " is not after the start";
    if (o.lane < 0) return std::string("lane is below 0");
    if (auto p = notFinite({{"fontSize", o.fontSize},
                            {"strokeWidth", o.strokeWidth},
                            {"shadowRadius", o.shadowRadius},
                            {"shadowOpacity", o.shadowOpacity},
                            {"letterSpacing", o.letterSpacing},
                            {"lineSpacing", o.lineSpacing},
                            {"textOpacity", o.textOpacity}}))
        return p;
    if (auto p = notFinite("color", o.color)) return p;
    if (auto p = notFinite("strokeColor", o.strokeColor)) return p;
    return notFinite("backgroundColor", o.backgroundColor);
}

std::optional<std::string> problem(const FilterClip& segment) {
    if (auto p = outside(segment, segmentFields)) return p;
    if (!(segment.duration > 0)) return "duration " + text(segment.duration) + " is not above 0";
    if (auto p = below("timelineStart", segment.timelineStart, 0)) return p;
    if (segment.lane < 0) return std::string("lane is below 0");
    // Strength is checked only for finiteness, not magnitude.
    return notFinite({{"strength", segment.strength}});
}

std::optional<std::string> problem(const CaptionStyle& s) {
    // Only karaoke lead and sync offset are bounded here; outside the bound they would read back
    // as defaults, so they are refused.
    if (auto p = outside(s, styleFields)) return p;
    if (auto p = notFinite({{"fontSize", s.fontSize},
                            {"strokeWidth", s.strokeWidth},
                            {"shadowRadius", s.shadowRadius},
                            {"shadowOpacity", s.shadowOpacity},
                            {"positionX", s.positionX},
                            {"positionY", s.positionY},
                            {"wordSpacing", s.wordSpacing},
                            {"letterSpacing", s.letterSpacing}}))
        return p;
    if (auto p = notFinite("textColor", s.textColor)) return p;
    if (auto p = notFinite("strokeColor", s.strokeColor)) return p;
    return notFinite("highlightColor", s.highlightColor);
}

// Frame time is the only bounded field; rotation and the rest are checked only for finiteness.
std::optional<std::string> problem(const ThumbnailSpec& t) {
    if (auto p = outside(t, thumbnailFields)) return p;
    if (auto p = notFinite({{"fontSize", t.fontSize},
                            {"positionX", t.positionX},
                            {"positionY", t.positionY},
                            {"scale", t.scale},
                            {"rotation", t.rotation}}))
        return p;
    return notFinite("color", t.color);
}

}  // namespace brim::models::bounds
