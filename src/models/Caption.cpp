/*
 * Reads and writes caption words and cues in the project file format. decode parses one object and
 * fails through the context on a missing required key. read wraps decode for list elements: it
 * rejects out-of-bound times first, then repairs ordering the way edits leave it. fromJSON throws
 * instead of returning nothing, write emits the keys in a fixed order and toJSON builds a tree
 * through that same writer.
 */
#include "models/Caption.h"

#include <algorithm>

#include "models/CaptionTiming.h"
#include "models/JsonCoding.h"

namespace brim::models {

std::optional<CaptionWord> CaptionWord::decode(const coding::Value& value, coding::ReadContext& context) {
    using namespace coding;
    // context.fail records why, and under which key, and yields nothing, so no later key is read
    // once one fails.
    if (!value.isObject()) return context.fail("not an object");
    CaptionWord w;
    auto id = readUuid(value, "id");
    if (!id) return context.fail("missing or unreadable", "id");
    w.id = *id;
    auto text = readString(value, "text");
    if (!text) return context.fail("missing or unreadable", "text");
    w.text = std::move(*text);
    auto start = readDouble(value, "start");
    if (!start) return context.fail("missing or unreadable", "start");
    w.start = *start;
    auto end = readDouble(value, "end");
    if (!end) return context.fail("missing or unreadable", "end");
    w.end = *end;
    // The keys must stay sorted, as the static_assert enforces. Any other key is reported through
    // unknownKeys under the context's path but does not fail the word.
    static constexpr std::string_view keys[] = {"end", "id", "start", "text"};
    static_assert(std::ranges::is_sorted(keys));
    unknownKeys(value, keys, context.path, context.log);
    return w;
}

std::optional<CaptionWord> CaptionWord::read(const coding::Value& value, coding::ReadContext& context) {
    // Bounds are checked on the raw value before decoding, so a word with a time beyond the bound
    // is dropped rather than repaired.
    if (!coding::withinBounds(value, bounds::wordFields, context)) return std::nullopt;
    auto w = decode(value, context);
    // A reversed word is repaired: start 4, end 3 becomes end 4 + minimumWordStep. Only near the
    // bound can that push the end past maximumMagnitude, and then the word is dropped.
    if (w && w->end < w->start) {
        w->end = w->start + CaptionTiming::minimumWordStep;
        if (w->end > coding::maximumMagnitude) return context.fail("out of range", "end");
    }
    return w;
}

CaptionWord CaptionWord::fromJSON(const coding::Value& value) {
    return coding::decodeRecord<CaptionWord>(value, "caption word");
}

void CaptionWord::write(coding::Writer& out) const {
    out.beginObject();
    out.key("id").string(id);
    out.key("text").string(text);
    out.key("start").number(start);
    out.key("end").number(end);
    out.endObject();
}

OrderedJson CaptionWord::toJSON() const { return coding::toTree(*this); }

// An override wins even when empty. Otherwise the words are joined by single spaces, and no words
// give an empty string.
std::string Caption::text() const {
    if (textOverride) return *textOverride;
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out += words[i].text;
    }
    return out;
}

std::optional<Caption> Caption::decode(const coding::Value& value, coding::ReadContext& context) {
    using namespace coding;
    if (!value.isObject()) return context.fail("not an object");
    Caption c;
    auto id = readUuid(value, "id");
    if (!id) return context.fail("missing or unreadable", "id");
    c.id = *id;
    auto words = readList<CaptionWord>(value, "words", context, CaptionWord::read);
    if (!words) return context.fail("missing or unreadable", "words");
    c.words = std::move(*words);
    auto start = readDouble(value, "start");
    if (!start) return context.fail("missing or unreadable", "start");
    c.start = *start;
    auto end = readDouble(value, "end");
    if (!end) return context.fail("missing or unreadable", "end");
    c.end = *end;
    Fields fields(value, &context);
    c.textOverride = fields.string("textOverride");
    c.groupID = fields.uuid("groupID");
    static constexpr std::string_view keys[] = {"end", "groupID", "id", "start", "textOverride", "words"};
    static_assert(std::ranges::is_sorted(keys));
    fields.unknownKeys(keys);
    return c;
}

std::optional<Caption> Caption::read(const coding::Value& value, coding::ReadContext& context) {
    if (!coding::withinBounds(value, bounds::captionFields, context)) return std::nullopt;
    auto c = decode(value, context);
    if (c) {
        // Order matters: the start is floored first so the end is clamped against the repaired
        // start. Start -1 with end -0.5 becomes 0 and 0.
        c->start = std::max(c->start, 0.0);
        c->end = std::max(c->end, c->start);
    }
    return c;
}

Caption Caption::fromJSON(const coding::Value& value, const std::string& path) {
    return coding::decodeRecord<Caption>(value, path);
}

void Caption::write(coding::Writer& out) const {
    out.beginObject();
    out.key("id").string(id);
    out.key("words").beginArray();
    for (const auto& w : words) w.write(out);
    out.endArray();
    // Optional keys are left out entirely when absent, and decode reads an absent key as nothing,
    // so a round trip keeps them absent.
    if (textOverride) out.key("textOverride").string(*textOverride);
    out.key("start").number(start);
    out.key("end").number(end);
    if (groupID) out.key("groupID").string(*groupID);
    out.endObject();
}

OrderedJson Caption::toJSON() const { return coding::toTree(*this); }

}  // namespace brim::models
