#pragma once
// A grade segment: one built-in preset at a strength over a span of timeline
// time, on a filter lane.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "models/Uuid.h"

namespace brim::models {

struct FilterClip {
    Uuid id = Uuid::random();
    std::string presetID;      // required when read; an unknown id grades nothing
    double timelineStart = 0;  // seconds
    double duration = 2.0;     // covers timelineStart <= t < timelineStart + duration
    double strength = 1.0;     // 0 neutral ... 1 full; stored as given, used clamped
    int lane = 0;              // never negative
    std::optional<Uuid> groupID;

    double end() const { return timelineStart + duration; }

    // "presetID" must be a string (DecodingError otherwise); every other key
    // is optional. A negative lane reads as 0.
    static FilterClip fromJSON(const nlohmann::json& value);
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const FilterClip&, const FilterClip&) = default;
};

}  // namespace brim::models
