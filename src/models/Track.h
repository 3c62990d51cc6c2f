#pragma once
// One row of the timeline and its clips.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/Clip.h"
#include "models/CowList.h"
#include "models/MediaKind.h"
#include "models/Uuid.h"

namespace brim::models {

namespace coding {
class Value;
class Writer;
struct ReadContext;
}  // namespace coding

// Rows have no equality: they are told apart by id.
struct Track {
    // How far a clip may start before the end of the clip before it and
    // still count as not overlapping (rounding of sums of times).
    static constexpr double overlapTolerance = 1e-6;

    Uuid id = Uuid::random();
    TrackKind kind = TrackKind::video;  // required when read
    std::string name;                   // required when read
    CowList<Clip> clips;
    bool isMuted = false;
    float volume = 1;                   // linear gain on top of each clip's
    bool isVisible = true;
    bool locked = false;

    // "kind" and "name" are required (nothing otherwise, the context says
    // why); each clip is read as a list element (Clip::read), and one that
    // cannot be read is skipped on its own and logged under `path`.clips.
    static std::optional<Track> decode(const coding::Value& value, coding::ReadContext& context);
    // As a document's row: the clips also come as the editor keeps a row:
    // each of the row's kind, in start order (a stable sort), and none
    // starting before the end of an earlier one (such a clip is moved later,
    // to that end, and logged; one that would then start beyond
    // coding::maximumMagnitude is skipped).
    static std::optional<Track> read(const coding::Value& value, coding::ReadContext& context);
    // decode(), with DecodingError instead of nothing.
    static Track fromJSON(const coding::Value& value, const std::string& path = "track");
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;
};

}  // namespace brim::models
