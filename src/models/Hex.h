#pragma once
// Hexadecimal digits as URLs, UUIDs and cache names write and read them.
#include <array>
#include <string>

namespace brim::models::hex {

inline constexpr char kUpperDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerDigits[] = "0123456789abcdef";

// Appends the two digits of one byte, high digit first, from `digits`.
inline void appendByte(std::string& out, unsigned char byte, const char* digits = kUpperDigits) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

// The value of one hex digit of either case; -1 for any other character.
inline int digitValue(char c) {
    static constexpr auto table = [] {
        std::array<signed char, 256> t{};
        for (auto& v : t) v = -1;
        for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i) {
            t['a' + i] = static_cast<signed char>(10 + i);
            t['A' + i] = static_cast<signed char>(10 + i);
        }
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
}

}  // namespace brim::models::hex
