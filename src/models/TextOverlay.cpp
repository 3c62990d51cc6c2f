#include "models/TextOverlay.h"

#include <algorithm>

#include "models/JsonCoding.h"
#include "platform/Settings.h"

namespace brim::models {

namespace {
// min(max(x, lo), hi): well defined even when hi < lo.
double clampTo(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }
}  // namespace

std::string_view rawValue(TextAlign align) {
    switch (align) {
    case TextAlign::leading: return "leading";
    case TextAlign::center: return "center";
    case TextAlign::trailing: return "trailing";
    }
    return "center";
}

std::optional<TextAlign> textAlignFromRaw(std::string_view raw) {
    for (auto a : allTextAligns)
        if (rawValue(a) == raw) return a;
    return std::nullopt;
}

std::string_view rawValue(TextBackground background) {
    switch (background) {
    case TextBackground::none: return "none";
    case TextBackground::box: return "box";
    case TextBackground::pill: return "pill";
    }
    return "none";
}

std::optional<TextBackground> textBackgroundFromRaw(std::string_view raw) {
    for (auto b : allTextBackgrounds)
        if (rawValue(b) == raw) return b;
    return std::nullopt;
}

double TextOverlay::alpha(double t) const {
    if (t < start || t >= end) return 0;
    double d = end - start;
    double fi = clampTo(fadeIn, 0, d);
    double fo = clampTo(fadeOut, 0, d - fi);
    double a = textOpacity;
    if (fi > 0 && t < start + fi) a = std::min(textOpacity * (t - start) / fi, textOpacity);
    if (fo > 0 && t > end - fo) a = std::min(a, textOpacity * (end - t) / fo);
    return std::clamp(a, 0.0, 1.0);
}

TextOverlay TextOverlay::fromJSON(const Json& value) {
    using namespace coding;
    expectObject(value, "text overlay");
    TextOverlay o;
    assign(o.id, readUuid(value, "id"));
    assign(o.text, readString(value, "text"));
    assign(o.start, readDouble(value, "start"));
    assign(o.end, readDouble(value, "end"));
    assign(o.fontName, readString(value, "fontName"));
    assign(o.fontSize, readDouble(value, "fontSize"));
    assign(o.color, readColor(value, "color"));
    assign(o.strokeColor, readColor(value, "strokeColor"));
    assign(o.strokeWidth, readDouble(value, "strokeWidth"));
    assign(o.shadowEnabled, readBool(value, "shadowEnabled"));
    assign(o.shadowRadius, readDouble(value, "shadowRadius"));
    assign(o.shadowOpacity, readDouble(value, "shadowOpacity"));
    if (auto raw = readString(value, "background")) assign(o.background, textBackgroundFromRaw(*raw));
    assign(o.backgroundColor, readColor(value, "backgroundColor"));
    assign(o.uppercase, readBool(value, "uppercase"));
    if (auto raw = readString(value, "alignment")) assign(o.alignment, textAlignFromRaw(*raw));
    assign(o.letterSpacing, readDouble(value, "letterSpacing"));
    assign(o.lineSpacing, readDouble(value, "lineSpacing"));
    assign(o.textOpacity, readDouble(value, "textOpacity"));
    assign(o.positionX, readDouble(value, "positionX"));
    assign(o.positionY, readDouble(value, "positionY"));
    assign(o.scale, readDouble(value, "scale"));
    assign(o.rotation, readDouble(value, "rotation"));
    assign(o.fadeIn, readDouble(value, "fadeIn"));
    assign(o.fadeOut, readDouble(value, "fadeOut"));
    assign(o.locked, readBool(value, "locked"));
    o.groupID = readUuid(value, "groupID");
    o.lane = std::max(readInt(value, "lane").value_or(0), 0);
    return o;
}

OrderedJson TextOverlay::toJSON() const {
    using coding::number;
    OrderedJson out = OrderedJson::object();
    out["id"] = id.string();
    out["text"] = text;
    out["start"] = number(start, "start");
    out["end"] = number(end, "end");
    out["fontName"] = fontName;
    out["fontSize"] = number(fontSize, "fontSize");
    out["color"] = color.toJSON();
    out["strokeColor"] = strokeColor.toJSON();
    out["strokeWidth"] = number(strokeWidth, "strokeWidth");
    out["shadowEnabled"] = shadowEnabled;
    out["shadowRadius"] = number(shadowRadius, "shadowRadius");
    out["shadowOpacity"] = number(shadowOpacity, "shadowOpacity");
    out["background"] = rawValue(background);
    out["backgroundColor"] = backgroundColor.toJSON();
    out["uppercase"] = uppercase;
    out["alignment"] = rawValue(alignment);
    out["letterSpacing"] = number(letterSpacing, "letterSpacing");
    out["lineSpacing"] = number(lineSpacing, "lineSpacing");
    out["textOpacity"] = number(textOpacity, "textOpacity");
    out["positionX"] = number(positionX, "positionX");
    out["positionY"] = number(positionY, "positionY");
    out["scale"] = number(scale, "scale");
    out["rotation"] = number(rotation, "rotation");
    out["fadeIn"] = number(fadeIn, "fadeIn");
    out["fadeOut"] = number(fadeOut, "fadeOut");
    out["locked"] = locked;
    if (groupID) out["groupID"] = groupID->string();
    out["lane"] = lane;
    return out;
}

TextOverlay TextOverlay::savedDefault(const platform::SettingsStore& settings) {
    TextOverlay fresh;
    auto read = coding::readSavedRecord<TextOverlay>(settings, platform::settings_keys::defaultTextStyle);
    if (!read) return fresh;
    const TextOverlay& saved = *read;
    // Only the style carries over; text, timing, lane, opacity, placement,
    // fades, lock and group stay those of a new overlay.
    fresh.fontName = saved.fontName;
    fresh.fontSize = saved.fontSize;
    fresh.color = saved.color;
    fresh.strokeColor = saved.strokeColor;
    fresh.strokeWidth = saved.strokeWidth;
    fresh.shadowEnabled = saved.shadowEnabled;
    fresh.shadowRadius = saved.shadowRadius;
    fresh.shadowOpacity = saved.shadowOpacity;
    fresh.background = saved.background;
    fresh.backgroundColor = saved.backgroundColor;
    fresh.uppercase = saved.uppercase;
    fresh.alignment = saved.alignment;
    fresh.letterSpacing = saved.letterSpacing;
    fresh.lineSpacing = saved.lineSpacing;
    return fresh;
}

void TextOverlay::saveAsDefault(const TextOverlay& overlay, platform::SettingsStore& settings) {
    coding::writeSavedRecord(overlay, settings, platform::settings_keys::defaultTextStyle);
}

}  // namespace brim::models
