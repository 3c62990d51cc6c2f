/*
 * Maps text alignments and backgrounds to and from their stored strings, computes an overlay's
 * faded opacity, and reads and writes overlays as JSON. decodeOverlay serves both readers:
 * fromJSON passes no context, while read first checks the object and its bounded fields, then
 * floors the start and rejects a span with no length. savedDefault and saveAsDefault store a whole
 * overlay in the settings under the default text style key, but only its style fields are copied
 * back into a new overlay.
 */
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
    // Reached only for a value outside the three named cases; it then reads as centred.
    return "center";
}

std::optional<TextAlign> textAlignFromRaw(std::string_view raw) {
    // A linear scan over the three cases; any other string gives nothing, and the caller keeps its
    // default.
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
    // The end is exclusive: at t == end the overlay is already invisible.
    if (t < start || t >= end) return 0;
    double d = end - start;
    // The fade-in is clamped to the span first, and the fade-out gets only what is left. Example:
    // start 2, end 6, fadeIn 1, fadeOut 5 gives fi 1 and fo 3; at t 4 with textOpacity 1, a =
    // min(1, (6 - 4) / 3) ≈ 0.67.
    double fi = clampTo(fadeIn, 0, d);
    double fo = clampTo(fadeOut, 0, d - fi);
    double a = textOpacity;
    // The min with textOpacity caps the ramp, and the final clamp keeps the result within 0...1
    // even when textOpacity lies outside it.
    if (fi > 0 && t < start + fi) a = std::min(textOpacity * (t - start) / fi, textOpacity);
    if (fo > 0 && t > end - fo) a = std::min(a, textOpacity * (end - t) / fo);
    return std::clamp(a, 0.0, 1.0);
}

namespace {
// context is null for the tolerant fromJSON path; keys left out of the object leave the overlay's
// defaults in place.
TextOverlay decodeOverlay(const coding::Value& value, coding::ReadContext* context) {
    using namespace coding;
    expectObject(value, "text overlay");
    static constexpr std::string_view keys[] = {
        "alignment", "background", "backgroundColor", "color", "end", "fadeIn", "fadeOut", "fontName", "fontSize",
        "groupID", "id", "lane", "letterSpacing", "lineSpacing", "locked", "positionX", "positionY", "rotation",
        "scale", "shadowEnabled", "shadowOpacity", "shadowRadius", "start", "strokeColor", "strokeWidth", "text",
        "textOpacity", "uppercase"};
    static_assert(std::ranges::is_sorted(keys));
    Fields fields(value, context);
    TextOverlay o;
    assign(o.id, fields.uuid("id"));
    assign(o.text, fields.string("text"));
    assign(o.start, fields.number("start"));
    assign(o.end, fields.number("end"));
    assign(o.fontName, fields.string("fontName"));
    assign(o.fontSize, fields.number("fontSize"));
    assign(o.color, readColor(fields, "color"));
    assign(o.strokeColor, readColor(fields, "strokeColor"));
    assign(o.strokeWidth, fields.number("strokeWidth"));
    assign(o.shadowEnabled, fields.boolean("shadowEnabled"));
    assign(o.shadowRadius, fields.number("shadowRadius"));
    assign(o.shadowOpacity, fields.number("shadowOpacity"));
    assign(o.background, fields.choice("background", textBackgroundFromRaw));
    assign(o.backgroundColor, readColor(fields, "backgroundColor"));
    assign(o.uppercase, fields.boolean("uppercase"));
    assign(o.alignment, fields.choice("alignment", textAlignFromRaw));
    assign(o.letterSpacing, fields.number("letterSpacing"));
    assign(o.lineSpacing, fields.number("lineSpacing"));
    assign(o.textOpacity, fields.number("textOpacity"));
    assign(o.positionX, fields.number("positionX"));
    assign(o.positionY, fields.number("positionY"));
    assign(o.scale, fields.number("scale"));
    assign(o.rotation, fields.number("rotation"));
    assign(o.fadeIn, fields.number("fadeIn"));
    assign(o.fadeOut, fields.number("fadeOut"));
    assign(o.locked, fields.boolean("locked"));
    // Assigned directly, so an absent or unreadable group id leaves the overlay ungrouped.
    o.groupID = fields.uuid("groupID");
    // A missing lane reads as 0 and a negative one is raised to 0, which keeps lane non-negative.
    o.lane = std::max(fields.integer("lane").value_or(0), 0);
    // Relies on the sorted key list checked at compile time above.
    fields.unknownKeys(keys);
    return o;
}
}  // namespace

TextOverlay TextOverlay::fromJSON(const coding::Value& value) { return decodeOverlay(value, nullptr); }

std::optional<TextOverlay> TextOverlay::read(const coding::Value& value, coding::ReadContext& context) {
    if (!value.isObject()) return context.fail("not an object");
    // Bounds are checked before decoding, so one out-of-range time or placement value rejects the
    // whole overlay.
    if (!coding::withinBounds(value, bounds::textOverlayFields, context)) return std::nullopt;
    TextOverlay o = decodeOverlay(value, &context);
    // The start is floored before the end is compared. Example: start -2, end -1 becomes start 0,
    // end -1, which fails. A NaN end also fails, since the negated comparison is true.
    o.start = std::max(o.start, 0.0);
    if (!(o.end > o.start)) return context.fail("end not after the start", "end");
    return o;
}

void TextOverlay::write(coding::Writer& out) const {
    out.beginObject();
    out.key("id").string(id);
    out.key("text").string(text);
    out.key("start").number(start);
    out.key("end").number(end);
    out.key("fontName").string(fontName);
    out.key("fontSize").number(fontSize);
    out.key("color");
    color.write(out);
    out.key("strokeColor");
    strokeColor.write(out);
    out.key("strokeWidth").number(strokeWidth);
    out.key("shadowEnabled").boolean(shadowEnabled);
    out.key("shadowRadius").number(shadowRadius);
    out.key("shadowOpacity").number(shadowOpacity);
    out.key("background").string(rawValue(background));
    out.key("backgroundColor");
    backgroundColor.write(out);
    out.key("uppercase").boolean(uppercase);
    out.key("alignment").string(rawValue(alignment));
    out.key("letterSpacing").number(letterSpacing);
    out.key("lineSpacing").number(lineSpacing);
    out.key("textOpacity").number(textOpacity);
    out.key("positionX").number(positionX);
    out.key("positionY").number(positionY);
    out.key("scale").number(scale);
    out.key("rotation").number(rotation);
    out.key("fadeIn").number(fadeIn);
    out.key("fadeOut").number(fadeOut);
    out.key("locked").boolean(locked);
    // The group id is written only when set, so reading an object without it gives back an
    // ungrouped overlay.
    if (groupID) out.key("groupID").string(*groupID);
    out.key("lane").integer(lane);
    out.endObject();
}

OrderedJson TextOverlay::toJSON() const { return coding::toTree(*this); }

TextOverlay TextOverlay::savedDefault(const platform::SettingsStore& settings) {
    TextOverlay fresh;
    auto read = coding::readSavedRecord<TextOverlay>(settings, platform::settings_keys::defaultTextStyle);
    // Nothing saved, or a record that cannot be read, gives a plain new overlay.
    if (!read) return fresh;
    const TextOverlay& saved = *read;
    // Only the style carries over; text, timing, lane, opacity, placement,
    // fades, lock and group stay those of a new overlay.
    fresh.fontName = saved.fontName;
    // These fourteen assignments are the style; a new style field has to be copied here too, or it
    // will not carry over.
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
    // The whole overlay is stored, but savedDefault reads back only its style.
    coding::writeSavedRecord(overlay, settings, platform::settings_keys::defaultTextStyle);
}

}  // namespace brim::models
