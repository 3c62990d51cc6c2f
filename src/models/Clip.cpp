/*
 * Computes a clip's picture transform and image opacity at a moment, and converts clips to and
 * from the coded form. Reading goes read → decode: read first checks the value's numbers against
 * bounds, then decode fills a default Clip field by field through Fields. Finally read rejects a
 * non-positive duration and clamps negative starts. fromJSON hands decoding to decodeRecord. write
 * emits keys in one fixed order, and toJSON builds its tree through toTree.
 */
#include "models/Clip.h"

#include <algorithm>
#include <cmath>

#include "models/JsonCoding.h"

namespace brim::models {

namespace {
TransformValues valuesOf(const TransformKeyframe& k) { return {k.scale, k.offsetX, k.offsetY, k.rotation}; }
}  // namespace

TransformValues Clip::transformValues(double t) const {
    const TransformValues own{scale, offsetX, offsetY, rotation};
    if (keyframes.empty()) return own;
    // Sorts a copy on every call, since the stored keyframes need not be in time order and the
    // method is const.
    auto sorted = keyframes;
    sortByTime(sorted);
    // Holds the first value before the first keyframe, so a single keyframe gives the same values
    // at every time.
    if (t <= sorted.front().time) return valuesOf(sorted.front());
    if (t >= sorted.back().time) return valuesOf(sorted.back());
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const auto& k0 = sorted[i];
        const auto& k1 = sorted[i + 1];
        if (k0.time <= t && t <= k1.time) {
            // The floor on the gap avoids dividing by zero for two keyframes at one time. Example:
            // keyframes at 1 and 3 with scale 1 and 2, t = 2 gives f = 0.5 and scale 1.5.
            double f = (t - k0.time) / std::max(k1.time - k0.time, 0.0001);
            auto lerp = [f](double a, double b) { return a + f * (b - a); };
            return {lerp(k0.scale, k1.scale), lerp(k0.offsetX, k1.offsetX), lerp(k0.offsetY, k1.offsetY),
                    lerp(k0.rotation, k1.rotation)};
        }
    }
    return own;  // only when t is not a number
}

double Clip::visualAlpha(double t) const {
    if (!isImage) return 1;
    // The fade-in is served first; the fade-out gets at most what is left.
    double fi = std::max(std::min(fadeIn, duration), 0.0);
    // Example: duration 2, fadeIn 1.5, fadeOut 1 gives fi 1.5 and fo 0.5. A negative fade comes
    // out at or below 0 and is skipped by the checks below.
    double fo = std::min(fadeOut, duration - fi);
    double alpha = 1;
    // The fade-in ramps from timelineStart: with fi 1.5, at timelineStart + 0.75 alpha is 0.5.
    if (fi > 0 && t < timelineStart + fi) alpha = std::min((t - timelineStart) / fi, 1.0);
    double clipEnd = timelineStart + duration;
    // min keeps the lower value where the two fades meet. The clamp below keeps times outside the
    // clip within 0 to 1.
    if (fo > 0 && t > clipEnd - fo) alpha = std::min(alpha, (clipEnd - t) / fo);
    return std::clamp(alpha, 0.0, 1.0);
}

std::optional<Clip> Clip::decode(const coding::Value& value, coding::ReadContext& context) {
    using namespace coding;
    // The keys a clip is written with (write() below).
    static constexpr std::string_view keys[] = {
        "audioURL", "duration", "fadeIn", "fadeOut", "groupID", "hasAudio", "id", "isImage", "isMuted", "keyframes",
        "kind", "name", "offsetX", "offsetY", "preservesPitch", "rotation", "scale", "sourceDuration", "sourceStart",
        "sourceURL", "speed", "timelineStart", "volume"};
    // Compilation fails unless the list stays in order, so a new key must be inserted in its
    // sorted place.
    static_assert(std::ranges::is_sorted(keys));
    if (!value.isObject()) return context.fail("not an object");
    Clip c;
    // sourceURL is read first and on its own. It is the only required key, so a bad one ends
    // decoding before any other field is read.
    auto source = readUrl(value, "sourceURL");
    if (!source) return context.fail("missing or unreadable", "sourceURL");
    c.sourceURL = std::move(*source);
    Fields fields(value, &context);
    assign(c.id, fields.uuid("id"));
    assign(c.kind, fields.choice("kind", trackKindFromRaw));
    assign(c.name, fields.string("name"));
    assign(c.timelineStart, fields.number("timelineStart"));
    assign(c.sourceStart, fields.number("sourceStart"));
    assign(c.duration, fields.number("duration"));
    assign(c.sourceDuration, fields.number("sourceDuration"));
    assign(c.isMuted, fields.boolean("isMuted"));
    assign(c.volume, fields.floating("volume"));
    assign(c.hasAudio, fields.boolean("hasAudio"));
    assign(c.scale, fields.number("scale"));
    assign(c.offsetX, fields.number("offsetX"));
    assign(c.offsetY, fields.number("offsetY"));
    assign(c.rotation, fields.number("rotation"));
    assign(c.keyframes, readList<TransformKeyframe>(value, "keyframes", context, TransformKeyframe::read));
    // Assigned directly rather than through assign, so these take whatever the reader returns,
    // empty included.
    c.groupID = fields.uuid("groupID");
    c.audioURL = fields.url("audioURL");
    assign(c.fadeIn, fields.number("fadeIn"));
    assign(c.fadeOut, fields.number("fadeOut"));
    assign(c.isImage, fields.boolean("isImage"));
    assign(c.preservesPitch, fields.boolean("preservesPitch"));
    // A still picture has no rate; anything else plays at least 1/100 speed.
    if (c.isImage) {
        c.speed = 1;
    } else {
        // A missing speed reads as 1. NaN and anything below 0.01 become 0.01: a stored 0.001
        // reads as 0.01.
        double stored = fields.number("speed").value_or(1);
        c.speed = std::isnan(stored) ? 0.01 : std::max(stored, 0.01);
    }
    c.waveform.reset();
    // Runs after every field is read and reports the keys not in the list to the context.
    fields.unknownKeys(keys);
    return c;
}

std::optional<Clip> Clip::read(const coding::Value& value, coding::ReadContext& context) {
    // Checks the bounds before decoding, so an out-of-range number rejects the clip before any
    // field is built.
    if (!coding::withinBounds(value, bounds::clipFields, context)) return std::nullopt;
    auto c = decode(value, context);
    if (!c) return std::nullopt;
    // An image's stored speed is never read.
    if (!c->isImage && !coding::withinBounds(value, bounds::clipSpeedField.key, context)) return std::nullopt;
    // Written as a negation so a NaN duration is rejected too.
    if (!(c->duration > 0)) return context.fail("length not above 0", "duration");
    c->timelineStart = std::max(c->timelineStart, 0.0);
    c->sourceStart = std::max(c->sourceStart, 0.0);
    c->sourceDuration = std::max(c->sourceDuration, 0.0);
    return c;
}

Clip Clip::fromJSON(const coding::Value& value, const std::string& path) {
    return coding::decodeRecord<Clip>(value, path);
}

void Clip::write(coding::Writer& out) const {
    out.beginObject();
    out.key("id").string(id);
    out.key("sourceURL").string(sourceURL.absoluteString());
    out.key("kind").string(rawValue(kind));
    out.key("name").string(name);
    out.key("timelineStart").number(timelineStart);
    out.key("sourceStart").number(sourceStart);
    out.key("duration").number(duration);
    out.key("sourceDuration").number(sourceDuration);
    out.key("isMuted").boolean(isMuted);
    out.key("volume").number(volume);
    out.key("hasAudio").boolean(hasAudio);
    out.key("scale").number(scale);
    out.key("offsetX").number(offsetX);
    out.key("offsetY").number(offsetY);
    out.key("rotation").number(rotation);
    out.key("keyframes").beginArray();
    for (const auto& k : keyframes) k.write(out);
    out.endArray();
    if (groupID) out.key("groupID").string(*groupID);
    if (audioURL) out.key("audioURL").string(audioURL->absoluteString());
    out.key("fadeIn").number(fadeIn);
    out.key("fadeOut").number(fadeOut);
    out.key("isImage").boolean(isImage);
    // Written for images as well, although decode ignores it and sets 1.
    out.key("speed").number(speed);
    out.key("preservesPitch").boolean(preservesPitch);
    out.endObject();
}

OrderedJson Clip::toJSON() const { return coding::toTree(*this); }

bool operator==(const Clip& a, const Clip& b) {
    return a.id == b.id && a.timelineStart == b.timelineStart && a.duration == b.duration &&
           a.sourceStart == b.sourceStart && a.isMuted == b.isMuted && a.volume == b.volume && a.scale == b.scale &&
           a.offsetX == b.offsetX && a.offsetY == b.offsetY && a.rotation == b.rotation &&
           a.keyframes == b.keyframes && a.hasAudio == b.hasAudio && a.groupID == b.groupID &&
           a.audioURL == b.audioURL && a.fadeIn == b.fadeIn && a.fadeOut == b.fadeOut && a.isImage == b.isImage &&
           a.speed == b.speed && a.preservesPitch == b.preservesPitch;
}

}  // namespace brim::models
