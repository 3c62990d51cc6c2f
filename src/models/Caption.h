#pragma once
// Transcribed words and the caption cues grouped from them.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/Uuid.h"

namespace brim::models {

struct CaptionWord {
    Uuid id = Uuid::random();  // kept through regrouping
    std::string text;
    double start = 0;          // timeline seconds
    double end = 0;

    // All four keys required; DecodingError otherwise.
    static CaptionWord fromJSON(const nlohmann::json& value);
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const CaptionWord&, const CaptionWord&) = default;
};

// A caption cue.
struct Caption {
    Uuid id = Uuid::random();
    std::vector<CaptionWord> words;           // in spoken order; may be empty
    std::optional<std::string> textOverride;  // shown instead of the words
    double start = 0;                         // timeline seconds
    double end = 0;                           // exclusive
    std::optional<Uuid> groupID;

    // The override when there is one (even when empty), else the words'
    // texts joined by single spaces.
    std::string text() const;

    // "id", "words", "start" and "end" are required (DecodingError); an
    // unreadable "textOverride" or "groupID" reads as absent. A word of the
    // cue that cannot be read is skipped on its own and logged under
    // `path`.words.
    static Caption fromJSON(const nlohmann::json& value, const std::string& path = "caption");
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const Caption&, const Caption&) = default;
};

}  // namespace brim::models
