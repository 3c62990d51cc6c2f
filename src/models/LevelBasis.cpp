/*
 * Checks, reads and writes the record of what a clip level was measured on. read needs an object
 * with a print of isPrint's form and numbers for "lufs" and "truePeakDB". It fails through the
 * context, naming the key at fault. write emits the same three keys.
 */
#include "models/LevelBasis.h"

#include <algorithm>

#include "models/Hex.h"
#include "models/JsonCoding.h"

namespace brim::models {

bool LevelBasis::isPrint(std::string_view text) {
    const auto colon = text.find(':');
    // The colon must have 1 to 19 characters before it and exactly 64 after it. "12:" followed by
    // 64 hex digits passes, while a 20-digit size fails.
    if (colon == std::string_view::npos || colon == 0 || colon > 19 || text.size() - colon - 1 != 64) return false;
    const auto digits = text.substr(0, colon);
    const auto digest = text.substr(colon + 1);
    return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }) &&
           std::ranges::all_of(digest, [](char c) { return hex::digitValue(c) >= 0; });
}

std::optional<LevelBasis> LevelBasis::read(const coding::Value& value, coding::ReadContext& context) {
    using namespace coding;
    if (!value.isObject()) return context.fail("not an object");
    LevelBasis basis;
    const auto print = readString(value, "print");
    if (!print || !isPrint(*print)) return context.fail("missing or unreadable", "print");
    basis.print = *print;
    // Both numbers are read in one loop through pointers to their fields, and the first missing or
    // unreadable one ends the read.
    for (auto [key, field] : {std::pair{"lufs", &basis.lufs}, {"truePeakDB", &basis.truePeakDB}}) {
        const auto number = readDouble(value, key);
        if (!number) return context.fail("missing or unreadable", key);
        *field = *number;
    }
    // unknownKeys is given these keys in sorted order, which the static_assert enforces at compile
    // time.
    static constexpr std::string_view keys[] = {"lufs", "print", "truePeakDB"};
    static_assert(std::ranges::is_sorted(keys));
    unknownKeys(value, keys, context.path, context.log);
    return basis;
}

void LevelBasis::write(coding::Writer& out) const {
    out.beginObject();
    out.key("print").string(print);
    out.key("lufs").number(lufs);
    out.key("truePeakDB").number(truePeakDB);
    out.endObject();
}

}  // namespace brim::models
