#include "models/FilterClip.h"

#include <algorithm>

#include "models/JsonCoding.h"

namespace brim::models {

FilterClip FilterClip::fromJSON(const Json& value) {
    using namespace coding;
    expectObject(value, "grade segment");
    FilterClip f;
    f.presetID = require(readString(value, "presetID"), "presetID");
    assign(f.id, readUuid(value, "id"));
    assign(f.timelineStart, readDouble(value, "timelineStart"));
    assign(f.duration, readDouble(value, "duration"));
    assign(f.strength, readDouble(value, "strength"));
    f.groupID = readUuid(value, "groupID");
    f.lane = std::max(readInt(value, "lane").value_or(0), 0);
    return f;
}

OrderedJson FilterClip::toJSON() const {
    using coding::number;
    OrderedJson out = OrderedJson::object();
    out["id"] = id.string();
    out["presetID"] = presetID;
    out["timelineStart"] = number(timelineStart, "timelineStart");
    out["duration"] = number(duration, "duration");
    out["strength"] = number(strength, "strength");
    if (groupID) out["groupID"] = groupID->string();
    out["lane"] = lane;
    return out;
}

}  // namespace brim::models
