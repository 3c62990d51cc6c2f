#include "models/ThumbnailSpec.h"

#include "models/JsonCoding.h"

namespace brim::models {

std::string_view rawValue(ThumbTextStyle style) {
    switch (style) {
    case ThumbTextStyle::none: return "none";
    case ThumbTextStyle::lightBg: return "lightBg";
    case ThumbTextStyle::colorBg: return "colorBg";
    }
    return "colorBg";
}

std::optional<ThumbTextStyle> thumbTextStyleFromRaw(std::string_view raw) {
    for (auto s : allThumbTextStyles)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

ThumbnailSpec ThumbnailSpec::fromJSON(const coding::Value& value) {
    using namespace coding;
    expectObject(value, "thumbnail");
    ThumbnailSpec t;
    assign(t.enabled, readBool(value, "enabled"));
    for (const auto& field : bounds::thumbnailFields) assign(t.*field.member, readBounded(value, field.key));
    assign(t.text, readString(value, "text"));
    assign(t.fontName, readString(value, "fontName"));
    assign(t.fontSize, readDouble(value, "fontSize"));
    assign(t.color, readColor(value, "color"));
    if (auto raw = readString(value, "textStyle")) assign(t.textStyle, thumbTextStyleFromRaw(*raw));
    assign(t.positionX, readDouble(value, "positionX"));
    assign(t.positionY, readDouble(value, "positionY"));
    assign(t.scale, readDouble(value, "scale"));
    assign(t.rotation, readDouble(value, "rotation"));
    return t;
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
