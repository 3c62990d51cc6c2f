#include "models/CaptionStyle.h"

#include "models/JsonCoding.h"
#include "platform/Settings.h"

namespace brim::models {

std::string_view rawValue(CaptionReveal reveal) {
    switch (reveal) {
    case CaptionReveal::karaoke: return "karaoke";
    case CaptionReveal::linePop: return "linePop";
    case CaptionReveal::perWord: return "perWord";
    }
    return "karaoke";
}

std::optional<CaptionReveal> captionRevealFromRaw(std::string_view raw) {
    for (auto r : allCaptionReveals)
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

CaptionStyle CaptionStyle::fromJSON(const Json& value) {
    using namespace coding;
    expectObject(value, "caption style");
    CaptionStyle s;
    assign(s.fontName, readString(value, "fontName"));
    assign(s.fontSize, readDouble(value, "fontSize"));
    assign(s.textColor, readColor(value, "textColor"));
    assign(s.strokeColor, readColor(value, "strokeColor"));
    assign(s.strokeWidth, readDouble(value, "strokeWidth"));
    assign(s.shadowEnabled, readBool(value, "shadowEnabled"));
    assign(s.shadowRadius, readDouble(value, "shadowRadius"));
    assign(s.shadowOpacity, readDouble(value, "shadowOpacity"));
    assign(s.positionX, readDouble(value, "positionX"));
    assign(s.positionY, readDouble(value, "positionY"));
    assign(s.wordsPerGroup, readInt(value, "wordsPerGroup"));
    assign(s.uppercase, readBool(value, "uppercase"));
    auto rawReveal = readString(value, "reveal");
    if (auto reveal = rawReveal ? captionRevealFromRaw(*rawReveal) : std::nullopt) {
        s.reveal = *reveal;
    } else if (auto zoomIn = readBool(value, "wordZoomIn")) {
        s.reveal = *zoomIn ? CaptionReveal::karaoke : CaptionReveal::linePop;
    }
    assign(s.highlightColor, readColor(value, "highlightColor"));
    assign(s.wordSpacing, readDouble(value, "wordSpacing"));
    assign(s.letterSpacing, readDouble(value, "letterSpacing"));
    assign(s.wordPop, readBool(value, "wordPop"));
    assign(s.karaokeLead, readDouble(value, "karaokeLead"));
    assign(s.syncOffset, readDouble(value, "syncOffset"));
    assign(s.locked, readBool(value, "locked"));
    return s;
}

OrderedJson CaptionStyle::toJSON() const {
    using coding::number;
    OrderedJson out = OrderedJson::object();
    out["fontName"] = fontName;
    out["fontSize"] = number(fontSize, "fontSize");
    out["textColor"] = textColor.toJSON();
    out["strokeColor"] = strokeColor.toJSON();
    out["strokeWidth"] = number(strokeWidth, "strokeWidth");
    out["shadowEnabled"] = shadowEnabled;
    out["shadowRadius"] = number(shadowRadius, "shadowRadius");
    out["shadowOpacity"] = number(shadowOpacity, "shadowOpacity");
    out["positionX"] = number(positionX, "positionX");
    out["positionY"] = number(positionY, "positionY");
    out["wordsPerGroup"] = wordsPerGroup;
    out["uppercase"] = uppercase;
    out["reveal"] = rawValue(reveal);
    out["highlightColor"] = highlightColor.toJSON();
    out["wordSpacing"] = number(wordSpacing, "wordSpacing");
    out["letterSpacing"] = number(letterSpacing, "letterSpacing");
    out["wordPop"] = wordPop;
    out["karaokeLead"] = number(karaokeLead, "karaokeLead");
    out["syncOffset"] = number(syncOffset, "syncOffset");
    out["locked"] = locked;
    return out;
}

CaptionStyle CaptionStyle::savedDefault(const platform::SettingsStore& settings) {
    return coding::readSavedRecord<CaptionStyle>(settings, platform::settings_keys::defaultCaptionStyle)
        .value_or(CaptionStyle{});
}

void CaptionStyle::saveAsDefault(const CaptionStyle& style, platform::SettingsStore& settings) {
    coding::writeSavedRecord(style, settings, platform::settings_keys::defaultCaptionStyle);
}

}  // namespace brim::models
