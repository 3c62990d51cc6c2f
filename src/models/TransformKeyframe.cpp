/*
 * Reads and writes one transform keyframe, with the id and all five numbers required. read checks
 * the numbers' bounds before decode; fromJSON runs decode through decodeRecord, which throws
 * instead of returning nothing. sortByTime orders a list by time.
 */
#include "models/TransformKeyframe.h"

#include <algorithm>

#include "models/JsonCoding.h"

namespace brim::models {

std::optional<TransformKeyframe> TransformKeyframe::decode(const coding::Value& value, coding::ReadContext& context) {
    using namespace coding;
    if (!value.isObject()) return context.fail("not an object");
    TransformKeyframe k;
    auto id = readUuid(value, "id");
    if (!id) return context.fail("missing or unreadable", "id");
    k.id = *id;
    // Each pair links a key to the member it fills; the first missing or non-numeric number fails
    // and names its key, and the partly filled keyframe is discarded.
    for (auto [key, field] : {std::pair{"time", &k.time}, {"scale", &k.scale}, {"offsetX", &k.offsetX},
                              {"offsetY", &k.offsetY}, {"rotation", &k.rotation}}) {
        auto number = readDouble(value, key);
        if (!number) return context.fail("missing or unreadable", key);
        *field = *number;
    }
    static constexpr std::string_view keys[] = {"id", "offsetX", "offsetY", "rotation", "scale", "time"};
    static_assert(std::ranges::is_sorted(keys));
    // Unknown keys are logged but do not fail the keyframe.
    unknownKeys(value, keys, context.path, context.log);
    return k;
}

std::optional<TransformKeyframe> TransformKeyframe::read(const coding::Value& value, coding::ReadContext& context) {
    // A value out of range rejects the keyframe before decode runs, even when every key is
    // present.
    if (!coding::withinBounds(value, bounds::keyframeFields, context)) return std::nullopt;
    return decode(value, context);
}

TransformKeyframe TransformKeyframe::fromJSON(const coding::Value& value) {
    return coding::decodeRecord<TransformKeyframe>(value, "keyframe");
}

void TransformKeyframe::write(coding::Writer& out) const {
    out.beginObject();
    out.key("id").string(id);
    out.key("time").number(time);
    out.key("scale").number(scale);
    out.key("offsetX").number(offsetX);
    out.key("offsetY").number(offsetY);
    out.key("rotation").number(rotation);
    out.endObject();
}

OrderedJson TransformKeyframe::toJSON() const { return coding::toTree(*this); }

void sortByTime(std::vector<TransformKeyframe>& keyframes) {
    // The stable sort keeps keyframes of equal time in their existing order.
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const TransformKeyframe& a, const TransformKeyframe& b) { return a.time < b.time; });
}

}  // namespace brim::models
