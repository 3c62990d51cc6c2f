#pragma once
// A grade segment: one built-in preset at a strength over a span of timeline
// time, on a filter lane.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "models/Uuid.h"

namespace brim::models {

namespace coding {
class Value;
class Writer;
struct ReadContext;
}  // namespace coding

struct FilterClip {
    Uuid id = Uuid::random();
    std::string presetID;      // required when read; an unknown id grades nothing
    double timelineStart = 0;  // seconds
    double duration = 2.0;     // covers timelineStart <= t < timelineStart + duration
    double strength = 1.0;     // 0 neutral ... 1 full; stored as given, used clamped
    int lane = 0;              // never negative
    std::optional<Uuid> groupID;

    double end() const { return timelineStart + duration; }

    // "presetID" must be a string (nothing otherwise, the context says why);
    // every other key is optional. A negative lane reads as 0.
    static std::optional<FilterClip> decode(const coding::Value& value, coding::ReadContext& context);
    // As a document's segment: also nothing for "timelineStart" or
    // "duration" outside ±coding::maximumMagnitude, or a duration not above
    // 0 (such a segment grades nothing and cannot be picked); a start below
    // 0 reads as 0 (every segment edit floors starts there).
    static std::optional<FilterClip> read(const coding::Value& value, coding::ReadContext& context);
    // decode(), with DecodingError instead of nothing.
    static FilterClip fromJSON(const coding::Value& value);
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const FilterClip&, const FilterClip&) = default;
};

}  // namespace brim::models
