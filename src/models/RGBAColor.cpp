#include "models/RGBAColor.h"

#include "models/JsonCoding.h"

namespace brim::models {

RGBAColor RGBAColor::fromJSON(const Json& value) {
    coding::expectObject(value, "colour");
    using coding::readDouble;
    using coding::require;
    return RGBAColor{require(readDouble(value, "r"), "r"), require(readDouble(value, "g"), "g"),
                     require(readDouble(value, "b"), "b"), require(readDouble(value, "a"), "a")};
}

OrderedJson RGBAColor::toJSON() const {
    OrderedJson out = OrderedJson::object();
    out["r"] = coding::number(r, "r");
    out["g"] = coding::number(g, "g");
    out["b"] = coding::number(b, "b");
    out["a"] = coding::number(a, "a");
    return out;
}

namespace coding {
std::optional<RGBAColor> readColor(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v) return std::nullopt;
    try {
        return RGBAColor::fromJSON(*v);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}
}  // namespace coding

}  // namespace brim::models
