#pragma once
// Hexadecimal digits as URLs and UUIDs write and read them.
namespace brim::models::hex {

inline constexpr char kUpperDigits[] = "0123456789ABCDEF";

// The value of one hex digit of either case; -1 for any other character.
inline int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace brim::models::hex
