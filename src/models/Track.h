#pragma once
// One row of the timeline and its clips.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/Clip.h"
#include "models/CowList.h"
#include "models/MediaKind.h"
#include "models/Uuid.h"

namespace brim::models {

// Rows have no equality: they are told apart by id.
struct Track {
    Uuid id = Uuid::random();
    TrackKind kind = TrackKind::video;  // required when read
    std::string name;                   // required when read
    CowList<Clip> clips;
    bool isMuted = false;
    float volume = 1;                   // linear gain on top of each clip's
    bool isVisible = true;
    bool locked = false;

    // "kind" and "name" are required (DecodingError); a clip that cannot be
    // read is skipped on its own and logged under `path`.clips.
    static Track fromJSON(const nlohmann::json& value, const std::string& path = "track");
    nlohmann::ordered_json toJSON() const;
};

}  // namespace brim::models
