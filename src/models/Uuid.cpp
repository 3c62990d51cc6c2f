/*
 * Makes, reads and writes 16-byte UUIDs. random fills the bytes from one 64-bit engine per thread,
 * then forces the version and variant bits. parse and string/chars convert between the bytes and
 * the 36-character 8-4-4-4-12 text, with a hyphen before bytes 4, 6, 8 and 10. The std::hash
 * specialization folds the bytes so Uuid can key unordered containers.
 */
#include "models/Uuid.h"
#include "models/Hex.h"

#include <random>

namespace brim::models {

namespace {
using hex::digitValue;

}  // namespace

Uuid Uuid::random() {
    // One engine per thread, seeded from the system's entropy source, so
    // concurrent callers never share state.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        // Eight draws from the device feed the seed sequence, which spreads them over the engine's
        // whole state instead of relying on one word.
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::array<std::uint8_t, 16> bytes{};
    for (int half = 0; half < 2; ++half) {
        std::uint64_t word = engine();
        // Byte 0 is the lowest 8 bits of the first word, and byte 7 its highest.
        for (int i = 0; i < 8; ++i) bytes[half * 8 + i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // Length and hyphen positions are checked first, so every offset read below is in range.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    // The offsets of the 16 digit pairs.
    static constexpr std::uint8_t pairs[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    std::array<std::uint8_t, 16> bytes{};
    int invalid = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = digitValue(text[pairs[i]]);
        const int low = digitValue(text[pairs[i] + 1]);
        // OR keeps the sign bit once any digit value is negative, so one check after the loop
        // replaces a branch per digit.
        invalid |= high | low;  // negative when either is no digit
        // Bytes built from a bad digit are thrown away by the check below.
        bytes[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0F));
    }
    if (invalid < 0) return std::nullopt;
    return Uuid(bytes);
}

std::array<char, 36> Uuid::chars() const {
    std::array<char, 36> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // 32 digits plus 4 hyphens fill exactly the 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
        out[at++] = hex::kUpperDigits[bytes_[i] >> 4];
        out[at++] = hex::kUpperDigits[bytes_[i] & 0x0F];
    }
    return out;
}

std::string Uuid::string() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        hex::appendByte(out, bytes_[i]);
    }
    return out;
}

bool Uuid::isNil() const {
    for (auto b : bytes_)
        if (b != 0) return false;
    return true;
}

}  // namespace brim::models

std::size_t std::hash<brim::models::Uuid>::operator()(const brim::models::Uuid& id) const noexcept {
    // FNV-1a over the 16 bytes.
    std::uint64_t h = 1469598103934665603ull;
    for (auto b : id.bytes()) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}
