#pragma once
// The JSON form of a preset. Presets are never stored in project documents
// (grade segments name them by id); this form serves tools and tests.
#include <nlohmann/json_fwd.hpp>

#include "filters/FilterPreset.h"
#include "models/JsonTree.h"

namespace brim::filters {

// {"id", "name", "exposure", ..., "vignette", "photoEffect"} in this order,
// "photoEffect" only when present. Throws models::EncodingError when a
// number is not finite.
nlohmann::ordered_json toJSON(const FilterPreset& preset);
// Every key but "photoEffect" is required; throws models::DecodingError.
FilterPreset presetFromJSON(const models::coding::Value& value);

}  // namespace brim::filters
