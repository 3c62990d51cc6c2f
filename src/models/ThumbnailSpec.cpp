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

ThumbnailSpec ThumbnailSpec::fromJSON(const Json& value) {
    using namespace coding;
    expectObject(value, "thumbnail");
    ThumbnailSpec t;
    assign(t.enabled, readBool(value, "enabled"));
    assign(t.frameTime, readDouble(value, "frameTime"));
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

OrderedJson ThumbnailSpec::toJSON() const {
    using coding::number;
    OrderedJson out = OrderedJson::object();
    out["enabled"] = enabled;
    out["frameTime"] = number(frameTime, "frameTime");
    out["text"] = text;
    out["fontName"] = fontName;
    out["fontSize"] = number(fontSize, "fontSize");
    out["color"] = color.toJSON();
    out["textStyle"] = rawValue(textStyle);
    out["positionX"] = number(positionX, "positionX");
    out["positionY"] = number(positionY, "positionY");
    out["scale"] = number(scale, "scale");
    out["rotation"] = number(rotation, "rotation");
    return out;
}

}  // namespace brim::models
