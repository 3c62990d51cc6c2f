#pragma once
// Hexadecimal digits as URLs, UUIDs and cache names write and read them.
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
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace brim::models::hex
