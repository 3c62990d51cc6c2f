/*
 * Converts a FilterPreset to and from JSON through one table that pairs key names with pointers to
 * its double members, so encoding and decoding walk the same keys in the same order. toJSON writes
 * id and name, then each table number, then photoEffect only when it is set; presetFromJSON reads
 * them back and requires every key but photoEffect.
 */
#include "filters/FilterPresetJson.h"

#include "models/JsonCoding.h"

namespace brim::filters {

using models::Json;
using models::OrderedJson;

namespace {
struct NumberField {
    const char* key;
    double FilterPreset::*member;
};
// Adding a number field to the preset takes one entry here, and the entry's position fixes where
// its key lands in the ordered output.
constexpr NumberField kNumbers[] = {
    {"exposure", &FilterPreset::exposure},     {"saturation", &FilterPreset::saturation},
    {"contrast", &FilterPreset::contrast},     {"brightness", &FilterPreset::brightness},
    {"vibrance", &FilterPreset::vibrance},     {"temperature", &FilterPreset::temperature},
    {"tint", &FilterPreset::tint},             {"gamma", &FilterPreset::gamma},
    {"shadows", &FilterPreset::shadows},       {"highlights", &FilterPreset::highlights},
    {"vignette", &FilterPreset::vignette},
};
}  // namespace

OrderedJson toJSON(const FilterPreset& preset) {
    OrderedJson out = OrderedJson::object();
    out["id"] = preset.id;
    out["name"] = preset.name;
    for (const auto& field : kNumbers) out[field.key] = models::coding::number(preset.*field.member, field.key);
    if (preset.photoEffect) out["photoEffect"] = *preset.photoEffect;
    return out;
}

FilterPreset presetFromJSON(const models::coding::Value& value) {
    using namespace models::coding;
    expectObject(value, "preset");
    FilterPreset p;
    p.id = require(readString(value, "id"), "id");
    p.name = require(readString(value, "name"), "name");
    for (const auto& field : kNumbers) p.*field.member = require(readDouble(value, field.key), field.key);
    p.photoEffect = readString(value, "photoEffect");
    return p;
}

}  // namespace brim::filters
