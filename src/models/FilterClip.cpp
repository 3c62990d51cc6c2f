/*
 * Reads and writes the JSON form of a grade segment. decode() reads the fields tolerantly,
 * requiring only a preset id. read() adds the rules for a segment in a document's list: bounded
 * numbers, a positive length and a start floored at 0. fromJSON() turns decode's failure into an
 * exception, while write() emits the keys in a fixed order, which toJSON() turns into a tree.
 */
#include "models/FilterClip.h"

#include <algorithm>

#include "models/JsonCoding.h"

namespace brim::models {

std::optional<FilterClip> FilterClip::decode(const coding::Value& value, coding::ReadContext& context) {
    using namespace coding;
    if (!value.isObject()) return context.fail("not an object");
    FilterClip f;
    auto preset = readString(value, "presetID");
    // Without a preset id the segment cannot be read at all, and the context records the key for
    // the list's log line.
    if (!preset) return context.fail("missing or unreadable", "presetID");
    f.presetID = std::move(*preset);
    Fields fields(value, &context);
    assign(f.id, fields.uuid("id"));
    assign(f.timelineStart, fields.number("timelineStart"));
    assign(f.duration, fields.number("duration"));
    assign(f.strength, fields.number("strength"));
    f.groupID = fields.uuid("groupID");
    // A lane that is missing or unreadable, or negative, becomes 0; a lane of -3 reads as 0.
    f.lane = std::max(fields.integer("lane").value_or(0), 0);
    // unknownKeys searches this list with binary search and lower_bound, so it must stay sorted;
    // the static_assert fails the build otherwise.
    static constexpr std::string_view keys[] = {
        "duration", "groupID", "id", "lane", "presetID", "strength", "timelineStart"};
    static_assert(std::ranges::is_sorted(keys));
    fields.unknownKeys(keys);
    return f;
}

std::optional<FilterClip> FilterClip::read(const coding::Value& value, coding::ReadContext& context) {
    // Checked before decode, so an out-of-range start or length makes the whole element unreadable
    // rather than leaving the field at its default.
    if (!coding::withinBounds(value, bounds::segmentFields, context)) return std::nullopt;
    auto f = decode(value, context);
    if (!f) return std::nullopt;
    // A length of 0 or below is refused here, although decode() alone accepts it.
    if (!(f->duration > 0)) return context.fail("length not above 0", "duration");
    // A start of -1.5 reads as 0 and the length is left as read.
    f->timelineStart = std::max(f->timelineStart, 0.0);
    return f;
}

FilterClip FilterClip::fromJSON(const coding::Value& value) {
    return coding::decodeRecord<FilterClip>(value, "grade segment");
}

void FilterClip::write(coding::Writer& out) const {
    out.beginObject();
    out.key("id").string(id);
    out.key("presetID").string(presetID);
    out.key("timelineStart").number(timelineStart);
    out.key("duration").number(duration);
    out.key("strength").number(strength);
    // With no group the key is left out rather than written as null.
    if (groupID) out.key("groupID").string(*groupID);
    out.key("lane").integer(lane);
    out.endObject();
}

OrderedJson FilterClip::toJSON() const { return coding::toTree(*this); }

}  // namespace brim::models
