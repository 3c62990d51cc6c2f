#include "models/TransformKeyframe.h"

#include <algorithm>

#include "models/JsonCoding.h"

namespace brim::models {

TransformKeyframe TransformKeyframe::fromJSON(const Json& value) {
    coding::expectObject(value, "keyframe");
    using namespace coding;
    TransformKeyframe k;
    k.id = require(readUuid(value, "id"), "id");
    k.time = require(readDouble(value, "time"), "time");
    k.scale = require(readDouble(value, "scale"), "scale");
    k.offsetX = require(readDouble(value, "offsetX"), "offsetX");
    k.offsetY = require(readDouble(value, "offsetY"), "offsetY");
    k.rotation = require(readDouble(value, "rotation"), "rotation");
    return k;
}

OrderedJson TransformKeyframe::toJSON() const {
    using coding::number;
    OrderedJson out = OrderedJson::object();
    out["id"] = id.string();
    out["time"] = number(time, "time");
    out["scale"] = number(scale, "scale");
    out["offsetX"] = number(offsetX, "offsetX");
    out["offsetY"] = number(offsetY, "offsetY");
    out["rotation"] = number(rotation, "rotation");
    return out;
}

void sortByTime(std::vector<TransformKeyframe>& keyframes) {
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const TransformKeyframe& a, const TransformKeyframe& b) { return a.time < b.time; });
}

}  // namespace brim::models
