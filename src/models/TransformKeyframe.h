#pragma once
// One keyframe of a clip's picture transform.
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/Uuid.h"

namespace brim::models {

namespace coding {
class Value;
class Writer;
struct ReadContext;
}  // namespace coding

struct TransformKeyframe {
    Uuid id = Uuid::random();
    double time = 0;     // clip time in seconds (0 = the clip's first frame)
    double scale = 1;
    double offsetX = 0;  // fraction of the canvas width, positive moves right
    double offsetY = 0;  // fraction of the canvas height, positive moves up
    double rotation = 0; // degrees

    // All six keys required; nothing otherwise (the context says why).
    static std::optional<TransformKeyframe> decode(const coding::Value& value, coding::ReadContext& context);
    // As a clip's list element: also nothing when one of the five numbers
    // lies outside ±coding::maximumMagnitude.
    static std::optional<TransformKeyframe> read(const coding::Value& value, coding::ReadContext& context);
    // decode(), with DecodingError instead of nothing.
    static TransformKeyframe fromJSON(const coding::Value& value);
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const TransformKeyframe&, const TransformKeyframe&) = default;
};

// Puts keyframes in time order with a stable sort: keyframes of equal time
// keep their order in the list.
void sortByTime(std::vector<TransformKeyframe>& keyframes);

}  // namespace brim::models
