#pragma once
// A 128-bit identity. Written as 36 characters (8-4-4-4-12 upper-case hex
// digits with hyphens) and read in either letter case.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brim::models {

class Uuid {
public:
    // The nil UUID (all zero). Records use random() for their default ids.
    Uuid() = default;
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A new random (version 4, RFC 4122 variant) UUID. Thread-safe.
    static Uuid random();
    // The UUID of a 36-character hyphenated string in either letter case;
    // nothing for any other string.
    static std::optional<Uuid> parse(std::string_view text);

    // Upper-case hyphenated form.
    std::string string() const;
    // The same 36 characters, without an allocation.
    std::array<char, 36> chars() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace brim::models

template <>
struct std::hash<brim::models::Uuid> {
    std::size_t operator()(const brim::models::Uuid& id) const noexcept;
};
