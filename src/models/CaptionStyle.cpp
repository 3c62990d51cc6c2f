/*
 * Converts the caption reveal mode to and from its stored string, and reads, writes and persists
 * the caption style. decodeStyle starts from a default-constructed style and reads each key in
 * turn. No single key's read can stop the function from returning a style. fromJSON without a
 * context passes null instead of a context. The saved-default pair stores the style in the
 * settings store under one key and falls back to a default-constructed style when nothing comes
 * back.
 */
#include "models/CaptionStyle.h"

#include <algorithm>

#include "models/JsonCoding.h"
#include "platform/Settings.h"

namespace brim::models {

std::string_view rawValue(CaptionReveal reveal) {
    switch (reveal) {
    case CaptionReveal::karaoke: return "karaoke";
    case CaptionReveal::linePop: return "linePop";
    case CaptionReveal::perWord: return "perWord";
    }
    // Reached only when the enum holds a value that no case names.
    return "karaoke";
}

std::optional<CaptionReveal> captionRevealFromRaw(std::string_view raw) {
    for (auto r : allCaptionReveals)
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

namespace {
CaptionStyle decodeStyle(const coding::Value& value, coding::ReadContext* context) {
    using namespace coding;
    expectObject(value, "caption style");
    // The keys a style is written with, and the older "wordZoomIn".
    static constexpr std::string_view keys[] = {
        "fontName", "fontSize", "highlightColor", "karaokeLead", "letterSpacing", "locked", "positionX", "positionY",
        "reveal", "shadowEnabled", "shadowOpacity", "shadowRadius", "strokeColor", "strokeWidth", "syncOffset",
        "textColor", "uppercase", "wordPop", "wordSpacing", "wordZoomIn", "wordsPerGroup"};
    // Sorting is enforced at compile time. wordZoomIn is listed so that older files do not report
    // it as an unknown key.
    static_assert(std::ranges::is_sorted(keys));
    Fields fields(value, context);
    CaptionStyle s;
    // No read here fails the style: the function returns the style whatever each key gives.
    assign(s.fontName, fields.string("fontName"));
    assign(s.fontSize, fields.number("fontSize"));
    assign(s.textColor, readColor(fields, "textColor"));
    assign(s.strokeColor, readColor(fields, "strokeColor"));
    assign(s.strokeWidth, fields.number("strokeWidth"));
    assign(s.shadowEnabled, fields.boolean("shadowEnabled"));
    assign(s.shadowRadius, fields.number("shadowRadius"));
    assign(s.shadowOpacity, fields.number("shadowOpacity"));
    assign(s.positionX, fields.number("positionX"));
    assign(s.positionY, fields.number("positionY"));
    assign(s.wordsPerGroup, fields.integer("wordsPerGroup"));
    assign(s.uppercase, fields.boolean("uppercase"));
    // A readable reveal wins. Only without one does the older wordZoomIn boolean decide, true as
    // karaoke and false as linePop; with neither key, the default reveal stays.
    if (auto reveal = fields.choice("reveal", captionRevealFromRaw)) {
        s.reveal = *reveal;
    } else if (auto zoomIn = fields.boolean("wordZoomIn")) {
        s.reveal = *zoomIn ? CaptionReveal::karaoke : CaptionReveal::linePop;
    }
    assign(s.highlightColor, readColor(fields, "highlightColor"));
    assign(s.wordSpacing, fields.number("wordSpacing"));
    assign(s.letterSpacing, fields.number("letterSpacing"));
    assign(s.wordPop, fields.boolean("wordPop"));
    // The bounded fields go through the same table that Bounds.cpp checks, using member pointers,
    // so a field added to styleFields is read here too.
    for (const auto& field : bounds::styleFields) assign(s.*field.member, fields.bounded(field.key));
    assign(s.locked, fields.boolean("locked"));
    fields.unknownKeys(keys);
    return s;
}
}  // namespace

CaptionStyle CaptionStyle::fromJSON(const coding::Value& value) { return decodeStyle(value, nullptr); }

CaptionStyle CaptionStyle::fromJSON(const coding::Value& value, coding::ReadContext& context) {
    return decodeStyle(value, &context);
}

// Every field is written, with reveal as its raw string. wordZoomIn is never written, so a file
// read and saved again no longer holds it.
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

// An unreadable or missing saved style comes back as a default-constructed one, never as an error
// to the caller.
CaptionStyle CaptionStyle::savedDefault(const platform::SettingsStore& settings) {
    return coding::readSavedRecord<CaptionStyle>(settings, platform::settings_keys::defaultCaptionStyle)
        .value_or(CaptionStyle{});
}

// Writes under the same settings key that savedDefault reads, so the next savedDefault returns
// this style if it reads back.
void CaptionStyle::saveAsDefault(const CaptionStyle& style, platform::SettingsStore& settings) {
    coding::writeSavedRecord(style, settings, platform::settings_keys::defaultCaptionStyle);
}

}  // namespace brim::models
