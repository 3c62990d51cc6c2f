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

CaptionStyle CaptionStyle::fromJSON(const coding::Value& value) {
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
    for (const auto& field : bounds::styleFields) assign(s.*field.member, readBounded(value, field.key));
    assign(s.locked, readBool(value, "locked"));
    return s;
}

void CaptionStyle::write(coding::Writer& out) const {
    out.beginObject();
    out.key("fontName").string(fontName);
    out.key("fontSize").number(fontSize);
    out.key("textColor");
    textColor.write(out);
    out.key("strokeColor");
    strokeColor.write(out);
    out.key("strokeWidth").number(strokeWidth);
    out.key("shadowEnabled").boolean(shadowEnabled);
    out.key("shadowRadius").number(shadowRadius);
    out.key("shadowOpacity").number(shadowOpacity);
    out.key("positionX").number(positionX);
    out.key("positionY").number(positionY);
    out.key("wordsPerGroup").integer(wordsPerGroup);
    out.key("uppercase").boolean(uppercase);
    out.key("reveal").string(rawValue(reveal));
    out.key("highlightColor");
    highlightColor.write(out);
    out.key("wordSpacing").number(wordSpacing);
    out.key("letterSpacing").number(letterSpacing);
    out.key("wordPop").boolean(wordPop);
    out.key("karaokeLead").number(karaokeLead);
    out.key("syncOffset").number(syncOffset);
    out.key("locked").boolean(locked);
    out.endObject();
}

OrderedJson CaptionStyle::toJSON() const { return coding::toTree(*this); }

CaptionStyle CaptionStyle::savedDefault(const platform::SettingsStore& settings) {
    return coding::readSavedRecord<CaptionStyle>(settings, platform::settings_keys::defaultCaptionStyle)
        .value_or(CaptionStyle{});
}

void CaptionStyle::saveAsDefault(const CaptionStyle& style, platform::SettingsStore& settings) {
    coding::writeSavedRecord(style, settings, platform::settings_keys::defaultCaptionStyle);
}

}  // namespace brim::models
