#pragma once
// Transcribed words and the caption cues grouped from them.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/Uuid.h"

namespace brim::models {

namespace coding {
class Value;
class Writer;
struct ReadContext;
}  // namespace coding

struct CaptionWord {
    Uuid id = Uuid::random();  // kept through regrouping
    std::string text;
    double start = 0;          // timeline seconds
    double end = 0;

    // All four keys required; nothing otherwise (the context says why).
    static std::optional<CaptionWord> decode(const coding::Value& value, coding::ReadContext& context);
    // As a list element: also nothing for a time outside
    // ±coding::maximumMagnitude; an end before the start reads as start +
    // CaptionTiming::minimumWordStep, as word normalisation makes it.
    static std::optional<CaptionWord> read(const coding::Value& value, coding::ReadContext& context);
    // decode(), with DecodingError instead of nothing.
    static CaptionWord fromJSON(const coding::Value& value);
    void write(coding::Writer& out) const;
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

    // "id", "words", "start" and "end" are required (nothing otherwise, the
    // context says why); an unreadable "textOverride" or "groupID" reads as
    // absent. Each word is read as a list element (CaptionWord::read); one
    // that cannot be read is skipped on its own and logged under
    // `path`.words.
    static std::optional<Caption> decode(const coding::Value& value, coding::ReadContext& context);
    // As a document's cue: also nothing for a time outside
    // ±coding::maximumMagnitude; a start below 0 reads as 0 (every cue edit
    // floors starts there) and an end before the start as the start (a cue
    // of no length, as removing overlaps can leave one).
    static std::optional<Caption> read(const coding::Value& value, coding::ReadContext& context);
    // decode(), with DecodingError instead of nothing.
    static Caption fromJSON(const coding::Value& value, const std::string& path = "caption");
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const Caption&, const Caption&) = default;
};

}  // namespace brim::models
