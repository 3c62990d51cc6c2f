/*
 * Reads and writes a colour as a JSON object with keys r, g, b and a. fromJSON fails on the first
 * missing component, while the coding::readColor overloads give nothing instead; the Fields
 * overload also reports stray keys inside a colour it kept. write emits r, g, b, a in order, and
 * toJSON builds its tree through write.
 */
#include "models/RGBAColor.h"

#include <algorithm>

#include "models/JsonCoding.h"

namespace brim::models {

RGBAColor RGBAColor::fromJSON(const coding::Value& value) {
    coding::expectObject(value, "colour");
    using coding::readDouble;
    using coding::require;
    return RGBAColor{require(readDouble(value, "r"), "r"), require(readDouble(value, "g"), "g"),
                     require(readDouble(value, "b"), "b"), require(readDouble(value, "a"), "a")};
}

void RGBAColor::write(coding::Writer& out) const {
    out.beginObject();
    out.key("r").number(r);
    out.key("g").number(g);
    out.key("b").number(b);
    out.key("a").number(a);
    out.endObject();
}

OrderedJson RGBAColor::toJSON() const { return coding::toTree(*this); }

namespace coding {
std::optional<RGBAColor> readColor(const Value& object, std::string_view key) {
    const Value v = object.find(key);
    if (!v.isObject()) return std::nullopt;
    auto r = readDouble(v, "r"), g = readDouble(v, "g"), b = readDouble(v, "b"), a = readDouble(v, "a");
    // One absent component discards the whole colour; a partial colour is never returned.
    if (!r || !g || !b || !a) return std::nullopt;
    return RGBAColor{*r, *g, *b, *a};
}

std::optional<RGBAColor> readColor(Fields& fields, std::string_view key) {
    static constexpr std::string_view keys[] = {"a", "b", "g", "r"};
    static_assert(std::ranges::is_sorted(keys));
    auto color = fields.kept(key, readColor(fields.object(), key));
    // Stray keys are checked only inside a colour that was kept.
    if (color) fields.unknownKeys(key, keys);
    return color;
}
}  // namespace coding

}  // namespace brim::models
