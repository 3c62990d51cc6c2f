#pragma once
// How the project model reads and writes JSON.
//
// Reading is tolerant: each key is read on its own with the type of its field,
// and a key that is missing, null, of another JSON type or not a valid value
// (an enumeration string naming no case, a malformed UUID or URL, a fractional
// number for an integer, a number a float cannot hold) reads as nothing, so
// the field keeps its default. Records with required keys throw
// DecodingError. Lists are read element by element: an element that fails is
// skipped on its own, logged with the list's path and its index, and the rest
// of the list is kept.
//
// Writing builds OrderedJson objects with the keys in each record's writing
// order (the form of the saved default styles). A project document is the same
// tree with every object's keys sorted (sorted()), so its bytes depend only on
// its content. Numbers: a double or float that is not finite cannot be written
// (EncodingError); a float is written in its shortest text (0.8f as 0.8); a
// whole number below 2^53 is written without a fraction (2.0 as 2).
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/CowList.h"

#include <nlohmann/json.hpp>

#include "models/Date.h"
#include "models/Url.h"
#include "models/Uuid.h"
#include "platform/Settings.h"

namespace brim::models {

using Json = nlohmann::json;                // objects sorted by key
using OrderedJson = nlohmann::ordered_json; // objects in writing order

// A value that cannot be read at all (a required key missing or unreadable,
// or not an object where one is needed).
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that cannot be written (a number that is not finite).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace coding {

// The value under `key` of `object`, or nullptr when the key is missing or
// holds null. Returns nullptr when `object` is not an object.
const Json* find(const Json& object, std::string_view key);

// Throws DecodingError unless `value` is a JSON object.
void expectObject(const Json& value, std::string_view what);

std::optional<double> readDouble(const Json& object, std::string_view key);
std::optional<float> readFloat(const Json& object, std::string_view key);
std::optional<int> readInt(const Json& object, std::string_view key);
std::optional<bool> readBool(const Json& object, std::string_view key);
std::optional<std::string> readString(const Json& object, std::string_view key);
std::optional<Uuid> readUuid(const Json& object, std::string_view key);
std::optional<Url> readUrl(const Json& object, std::string_view key);
std::optional<Date> readDate(const Json& object, std::string_view key);

// Assigns a value that was read; leaves the field as it is otherwise.
template <typename T>
void assign(T& field, std::optional<T> value) {
    if (value) field = std::move(*value);
}

template <typename T>
void assign(CowList<T>& field, std::optional<std::vector<T>> value) {
    if (value) field = CowList<T>(std::move(*value));
}

// The value that was read, or DecodingError naming the required key.
template <typename T>
T require(std::optional<T> value, std::string_view key) {
    if (!value) throw DecodingError("missing or unreadable \"" + std::string(key) + "\"");
    return std::move(*value);
}

// "path.key", or "key" when the path is empty: the name of a nested list in
// log lines ("tracks[2].clips").
std::string childPath(std::string_view path, std::string_view key);
void logSkippedElement(const std::string& listPath, std::size_t index, const char* reason);

// The list under `key`, each element decoded by decode(element, elementPath);
// an element whose decoding throws DecodingError is skipped and logged.
// Nothing when the key is missing, null or not an array.
template <typename T, typename Decode>
std::optional<std::vector<T>> readList(const Json& object, std::string_view key, std::string_view path,
                                       Decode&& decode) {
    const Json* array = find(object, key);
    if (!array || !array->is_array()) return std::nullopt;
    const std::string listPath = childPath(path, key);
    std::vector<T> out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        try {
            out.push_back(decode((*array)[i], listPath + "[" + std::to_string(i) + "]"));
        } catch (const DecodingError& error) {
            logSkippedElement(listPath, i, error.what());
        }
    }
    return out;
}

// A JSON number for a finite double; EncodingError naming `key` otherwise.
OrderedJson number(double value, std::string_view key);
// A JSON number with the float's shortest text; EncodingError when not finite.
OrderedJson number(float value, std::string_view key);

// The same tree with every object's keys sorted.
Json sorted(const OrderedJson& value);
// Pretty printed (two-space indent), the document form.
std::string dumpPretty(const Json& value);
// One line, keys in writing order: the form of the saved default styles.
std::string dumpPlain(const OrderedJson& value);
// Parses JSON text; nothing when it is not JSON.
std::optional<Json> parse(std::string_view text);

// A record kept in the settings as one line of JSON (a saved default
// style): read back with T::fromJSON, nothing when it is missing, not JSON
// or unreadable; written in the record's key order, and not at all when a
// number is not finite (the stored default stays as it was).
template <typename T>
std::optional<T> readSavedRecord(const platform::SettingsStore& settings, const std::string& key) {
    auto stored = settings.string(key);
    if (!stored) return std::nullopt;
    auto json = parse(*stored);
    if (!json) return std::nullopt;
    try {
        return T::fromJSON(*json);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}
template <typename T>
void writeSavedRecord(const T& record, platform::SettingsStore& settings, const std::string& key) {
    std::string bytes;
    try {
        bytes = dumpPlain(record.toJSON());
    } catch (const EncodingError&) {
        return;
    }
    settings.setString(key, bytes);
}

}  // namespace coding
}  // namespace brim::models
