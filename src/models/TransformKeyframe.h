#pragma once
// One keyframe of a clip's picture transform.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/Uuid.h"

namespace brim::models {

struct TransformKeyframe {
    Uuid id = Uuid::random();
    double time = 0;     // clip time in seconds (0 = the clip's first frame)
    double scale = 1;
    double offsetX = 0;  // fraction of the canvas width, positive moves right
    double offsetY = 0;  // fraction of the canvas height, positive moves up
    double rotation = 0; // degrees

    // All six keys required; DecodingError otherwise.
    static TransformKeyframe fromJSON(const nlohmann::json& value);
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const TransformKeyframe&, const TransformKeyframe&) = default;
};

// Puts keyframes in time order with a stable sort: keyframes of equal time
// keep their order in the list.
void sortByTime(std::vector<TransformKeyframe>& keyframes);

}  // namespace brim::models
