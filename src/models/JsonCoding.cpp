#include "models/JsonCoding.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/Log.h"

namespace brim::models::coding {

const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void expectObject(const Json& value, std::string_view what) {
    if (!value.is_object()) throw DecodingError(std::string(what) + " is not an object");
}

std::optional<double> readDouble(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_number()) return std::nullopt;  // booleans are not numbers here
    double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<float> readFloat(const Json& object, std::string_view key) {
    auto d = readDouble(object, key);
    if (!d || std::fabs(*d) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(*d);
}

std::optional<int> readInt(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v) return std::nullopt;
    constexpr auto lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto hi = static_cast<double>(std::numeric_limits<int>::max());
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        auto i = v->get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(i);
    }
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(u);
    }
    if (v->is_number_float()) {
        double d = v->get<double>();
        // Only whole numbers are integers: 2.0 reads as 2, 2.7 is unreadable.
        if (!std::isfinite(d) || std::trunc(d) != d || d < lo || d > hi) return std::nullopt;
        return static_cast<int>(d);
    }
    return std::nullopt;
}

std::optional<bool> readBool(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> readString(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<Uuid> readUuid(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return Uuid::parse(v->get_ref<const std::string&>());
}

std::optional<Url> readUrl(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return Url::parse(v->get_ref<const std::string&>());
}

std::optional<Date> readDate(const Json& object, std::string_view key) {
    auto seconds = readDouble(object, key);
    if (!seconds) return std::nullopt;
    return Date{*seconds};
}

std::string childPath(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    std::string out(path);
    out.push_back('.');
    out.append(key);
    return out;
}

void logSkippedElement(const std::string& listPath, std::size_t index, const char* reason) {
    platform::log("skipped unreadable element " + std::to_string(index) + " of " + listPath + ": " + reason);
}

OrderedJson number(double value, std::string_view key) {
    if (!std::isfinite(value))
        throw EncodingError("the number under \"" + std::string(key) + "\" is not finite");
    // Whole numbers are written without a fraction (2.0 as 2);
    // -0 keeps its sign as a double.
    constexpr double exactLimit = 9007199254740992.0;  // 2^53
    if (std::trunc(value) == value && std::fabs(value) < exactLimit && !(value == 0 && std::signbit(value)))
        return OrderedJson(static_cast<std::int64_t>(value));
    return OrderedJson(value);
}

OrderedJson number(float value, std::string_view key) {
    if (!std::isfinite(value))
        throw EncodingError("the number under \"" + std::string(key) + "\" is not finite");
    // The double nearest to the float's shortest decimal text prints as that
    // same text, so 0.8f is written 0.8 and reads back as 0.8f.
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = static_cast<double>(value);
    std::from_chars(buffer, written.ptr, widened);
    return number(widened, key);
}

Json sorted(const OrderedJson& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        Json out = Json::object();
        for (const auto& [key, child] : value.items()) out[key] = sorted(child);
        return out;
    }
    case nlohmann::json::value_t::array: {
        Json out = Json::array();
        for (const auto& child : value) out.push_back(sorted(child));
        return out;
    }
    case nlohmann::json::value_t::string: return value.get<std::string>();
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return value.get<double>();
    default: return nullptr;
    }
}

std::string dumpPretty(const Json& value) {
    // Strings the model holds are UTF-8; a stray invalid byte (a file name
    // from a foreign file system) is replaced rather than failing the save.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dumpPlain(const OrderedJson& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Json> parse(std::string_view text) {
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace brim::models::coding
