/*
 * Maps the cover title's backdrop style to and from its stored string, and reads and writes the
 * cover design as JSON. One decoder serves both fromJSON overloads: without a context it is
 * tolerant and silent, and with one it records what it could not keep in that context. write emits
 * every field, frameTime included.
 */
#include "models/ThumbnailSpec.h"

#include <algorithm>

#include "models/JsonCoding.h"

namespace brim::models {

std::string_view rawValue(ThumbTextStyle style) {
    switch (style) {
    case ThumbTextStyle::none: return "none";
    case ThumbTextStyle::lightBg: return "lightBg";
    case ThumbTextStyle::colorBg: return "colorBg";
    }
    // Reached only for a value outside the named cases; it falls back to colorBg, the field's
    // default.
    return "colorBg";
}

std::optional<ThumbTextStyle> thumbTextStyleFromRaw(std::string_view raw) {
    for (auto s : allThumbTextStyles)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

namespace {
ThumbnailSpec decodeThumbnail(const coding::Value& value, coding::ReadContext* context) {
    using namespace coding;
    expectObject(value, "thumbnail");
    static constexpr std::string_view keys[] = {
        "color", "enabled", "fontName", "fontSize", "frameTime", "positionX", "positionY", "rotation", "scale",
        "text", "textStyle"};
    static_assert(std::ranges::is_sorted(keys));
    Fields fields(value, context);
    ThumbnailSpec t;
    assign(t.enabled, fields.boolean("enabled"));
    // Fields listed in bounds::thumbnailFields are assigned through member pointers with a range
    // check; frameTime has no read of its own below.
    for (const auto& field : bounds::thumbnailFields) assign(t.*field.member, fields.bounded(field.key));
    assign(t.text, fields.string("text"));
    assign(t.fontName, fields.string("fontName"));
    assign(t.fontSize, fields.number("fontSize"));
    assign(t.color, readColor(fields, "color"));
    // An unknown style string leaves the default colorBg in place.
    assign(t.textStyle, fields.choice("textStyle", thumbTextStyleFromRaw));
    assign(t.positionX, fields.number("positionX"));
    assign(t.positionY, fields.number("positionY"));
    assign(t.scale, fields.number("scale"));
    assign(t.rotation, fields.number("rotation"));
    // Uses the key list kept sorted by the static_assert above.
    fields.unknownKeys(keys);
    return t;
}
}  // namespace

ThumbnailSpec ThumbnailSpec::fromJSON(const coding::Value& value) { return decodeThumbnail(value, nullptr); }

ThumbnailSpec ThumbnailSpec::fromJSON(const coding::Value& value, coding::ReadContext& context) {
    return decodeThumbnail(value, &context);
}

void ThumbnailSpec::write(coding::Writer& out) const {
    out.beginObject();
    out.key("enabled").boolean(enabled);
    out.key("frameTime").number(frameTime);
    out.key("text").string(text);
    out.key("fontName").string(fontName);
    out.key("fontSize").number(fontSize);
    out.key("color");
    color.write(out);
    out.key("textStyle").string(rawValue(textStyle));
    out.key("positionX").number(positionX);
    out.key("positionY").number(positionY);
    out.key("scale").number(scale);
    out.key("rotation").number(rotation);
    out.endObject();
}

OrderedJson ThumbnailSpec::toJSON() const { return coding::toTree(*this); }

}  // namespace brim::models
