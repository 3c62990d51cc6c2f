#pragma once
// A colour as four components, each 0 to 1.
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brim::models {

namespace coding {
class Fields;
class Value;
class Writer;
}  // namespace coding

struct RGBAColor {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    // {"r", "g", "b", "a"}, all required: a missing or non-numeric component
    // throws DecodingError (the owner then keeps its default colour).
    static RGBAColor fromJSON(const coding::Value& value);
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

namespace coding {
// The colour under `key`, or nothing when it is missing or incomplete.
std::optional<RGBAColor> readColor(const Value& object, std::string_view key);
// The same, counting an incomplete colour and a key a colour does not have
// as lost.
std::optional<RGBAColor> readColor(Fields& fields, std::string_view key);
}  // namespace coding

}  // namespace brim::models
