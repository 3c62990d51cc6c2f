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
    auto sorted = keyframes;
    sortByTime(sorted);
    if (t <= sorted.front().time) return valuesOf(sorted.front());
    if (t >= sorted.back().time) return valuesOf(sorted.back());
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const auto& k0 = sorted[i];
        const auto& k1 = sorted[i + 1];
        if (k0.time <= t && t <= k1.time) {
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
    double fo = std::min(fadeOut, duration - fi);
    double alpha = 1;
    if (fi > 0 && t < timelineStart + fi) alpha = std::min((t - timelineStart) / fi, 1.0);
    double clipEnd = timelineStart + duration;
    if (fo > 0 && t > clipEnd - fo) alpha = std::min(alpha, (clipEnd - t) / fo);
    return std::clamp(alpha, 0.0, 1.0);
}

Clip Clip::fromJSON(const Json& value, const std::string& path) {
    using namespace coding;
    expectObject(value, "clip");
    Clip c;
    c.sourceURL = require(readUrl(value, "sourceURL"), "sourceURL");
    assign(c.id, readUuid(value, "id"));
    if (auto raw = readString(value, "kind")) assign(c.kind, trackKindFromRaw(*raw));
    assign(c.name, readString(value, "name"));
    assign(c.timelineStart, readDouble(value, "timelineStart"));
    assign(c.sourceStart, readDouble(value, "sourceStart"));
    assign(c.duration, readDouble(value, "duration"));
    assign(c.sourceDuration, readDouble(value, "sourceDuration"));
    assign(c.isMuted, readBool(value, "isMuted"));
    assign(c.volume, readFloat(value, "volume"));
    assign(c.hasAudio, readBool(value, "hasAudio"));
    assign(c.scale, readDouble(value, "scale"));
    assign(c.offsetX, readDouble(value, "offsetX"));
    assign(c.offsetY, readDouble(value, "offsetY"));
    assign(c.rotation, readDouble(value, "rotation"));
    assign(c.keyframes, readList<TransformKeyframe>(value, "keyframes", path, [](const Json& k, const std::string&) {
               return TransformKeyframe::fromJSON(k);
           }));
    c.groupID = readUuid(value, "groupID");
    c.audioURL = readUrl(value, "audioURL");
    assign(c.fadeIn, readDouble(value, "fadeIn"));
    assign(c.fadeOut, readDouble(value, "fadeOut"));
    assign(c.isImage, readBool(value, "isImage"));
    assign(c.preservesPitch, readBool(value, "preservesPitch"));
    // A still picture has no rate; anything else plays at least 1/100 speed.
    if (c.isImage) {
        c.speed = 1;
    } else {
        double stored = readDouble(value, "speed").value_or(1);
        c.speed = std::isnan(stored) ? 0.01 : std::max(stored, 0.01);
    }
    c.waveform.reset();
    return c;
}

OrderedJson Clip::toJSON() const {
    using coding::number;
    OrderedJson out = OrderedJson::object();
    out["id"] = id.string();
    out["sourceURL"] = sourceURL.absoluteString();
    out["kind"] = rawValue(kind);
    out["name"] = name;
    out["timelineStart"] = number(timelineStart, "timelineStart");
    out["sourceStart"] = number(sourceStart, "sourceStart");
    out["duration"] = number(duration, "duration");
    out["sourceDuration"] = number(sourceDuration, "sourceDuration");
    out["isMuted"] = isMuted;
    out["volume"] = number(volume, "volume");
    out["hasAudio"] = hasAudio;
    out["scale"] = number(scale, "scale");
    out["offsetX"] = number(offsetX, "offsetX");
    out["offsetY"] = number(offsetY, "offsetY");
    out["rotation"] = number(rotation, "rotation");
    OrderedJson frames = OrderedJson::array();
    for (const auto& k : keyframes) frames.push_back(k.toJSON());
    out["keyframes"] = std::move(frames);
    if (groupID) out["groupID"] = groupID->string();
    if (audioURL) out["audioURL"] = audioURL->absoluteString();
    out["fadeIn"] = number(fadeIn, "fadeIn");
    out["fadeOut"] = number(fadeOut, "fadeOut");
    out["isImage"] = isImage;
    out["speed"] = number(speed, "speed");
    out["preservesPitch"] = preservesPitch;
    return out;
}

bool operator==(const Clip& a, const Clip& b) {
    return a.id == b.id && a.timelineStart == b.timelineStart && a.duration == b.duration &&
           a.sourceStart == b.sourceStart && a.isMuted == b.isMuted && a.volume == b.volume && a.scale == b.scale &&
           a.offsetX == b.offsetX && a.offsetY == b.offsetY && a.rotation == b.rotation &&
           a.keyframes == b.keyframes && a.hasAudio == b.hasAudio && a.groupID == b.groupID &&
           a.audioURL == b.audioURL && a.fadeIn == b.fadeIn && a.fadeOut == b.fadeOut && a.isImage == b.isImage &&
           a.speed == b.speed && a.preservesPitch == b.preservesPitch;
}

}  // namespace brim::models
