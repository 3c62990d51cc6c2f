/*
 * Writes records as JSON in three forms behind the Writer interface. number() decides whether a
 * double or float goes out as an integer or as real() text, and appendQuoted() quotes strings the
 * way the JSON library's dump does. DocumentWriter writes each open object's members into one
 * reusable buffer per nesting level and sorts them by key when the object ends. LineWriter writes
 * straight out, keeping a comma flag per open container. TreeWriter builds an ordered_json by
 * keeping pointers to the open containers. Inside an object, callers must give key() before each
 * value; currentKey_ keeps that key for error messages.
 */
#include "models/JsonWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brim::models::coding {

namespace {

// Every whole double with a magnitude below this is exact and fits an int64, so the cast in
// number() loses nothing.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

bool wholeAndExact(double value) {
    return std::trunc(value) == value && std::fabs(value) < kExactLimit && !(value == 0 && std::signbit(value));
}

// The JSON library's layout of a number given as its significant digits and
// the power of ten of the last one (value = digits × 10^exponent): plain
// notation from 10^-5 up to 10^15 (whole values end in ".0"), else
// d.ddde±XX.
std::string_view formatDigits(char* buffer, bool negative, std::string_view digits, int exponent) {
    // The buffer must hold a sign, up to 15 integer digits or "0." plus three zeros, the digits,
    // and an exponent of up to five characters.
    char* out = buffer;
    if (negative) *out++ = '-';
    const int k = static_cast<int>(digits.size());
    const int n = k + exponent;  // the position of the decimal point after the first digit
    // The value is whole: the digits are padded with zeros and ".0" is added. Digits "25" with
    // exponent 1 give k=2, n=3 and the text "250.0".
    if (k <= n && n <= 15) {
        std::memcpy(out, digits.data(), digits.size());
        out += k;
        std::memset(out, '0', static_cast<std::size_t>(n - k));
        out += n - k;
        *out++ = '.';
        *out++ = '0';
    } else if (0 < n && n <= 15) {
        // The decimal point falls inside the digits. Digits "15" with exponent -1 give n=1 and the
        // text "1.5".
        std::memcpy(out, digits.data(), static_cast<std::size_t>(n));
        out += n;
        *out++ = '.';
        std::memcpy(out, digits.data() + n, static_cast<std::size_t>(k - n));
        out += k - n;
    } else if (-4 < n && n <= 0) {
        *out++ = '0';
        *out++ = '.';
        // Here n is between -3 and 0. Digits "8" with exponent -1 give n=0 and the text "0.8", and
        // digits "5" with exponent -4 give "0.0005". Digits "1" with exponent -5 give n=-4, which
        // falls to the exponent form "1e-05".
        std::memset(out, '0', static_cast<std::size_t>(-n));
        out += -n;
        std::memcpy(out, digits.data(), digits.size());
        out += k;
    } else {
        *out++ = digits[0];
        if (k > 1) {
            *out++ = '.';
            std::memcpy(out, digits.data() + 1, digits.size() - 1);
            out += k - 1;
        }
        *out++ = 'e';
        // e is the power of ten of the first digit. It is written with at least two digits, for
        // example 1.2e+15 from digits "12" with exponent 14.
        int e = n - 1;
        *out++ = e < 0 ? '-' : '+';
        e = std::abs(e);
        if (e < 10) {
            *out++ = '0';
            *out++ = static_cast<char>('0' + e);
        } else if (e < 100) {
            *out++ = static_cast<char>('0' + e / 10);
            *out++ = static_cast<char>('0' + e % 10);
        } else {
            *out++ = static_cast<char>('0' + e / 100);
            *out++ = static_cast<char>('0' + e / 10 % 10);
            *out++ = static_cast<char>('0' + e % 10);
        }
    }
    return std::string_view(buffer, static_cast<std::size_t>(out - buffer));
}

// The lead byte fixes the length and the range of its first continuation byte. This rejects
// overlong forms (C0, C1, E0 below A0, F0 below 90), surrogates (ED above 9F) and anything above
// U+10FFFF. Every other byte of 0x80 or more leaves n at 0.
bool validUtf8(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The bounds check comes before the read, so a sequence cut short at the end fails instead
        // of reading past it.
        auto in = [&](std::size_t i, unsigned char lo, unsigned char hi) {
            return p + i < end && p[i] >= lo && p[i] <= hi;
        };
        std::size_t n = 0;
        if (c >= 0xC2 && c <= 0xDF) n = in(1, 0x80, 0xBF) ? 2 : 0;
        else if (c == 0xE0) n = in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) n = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xED) n = in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xF0) n = in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        else if (c >= 0xF1 && c <= 0xF3) n = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        else if (c == 0xF4) n = in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// How many leading bytes need no escape and no check of their encoding:
// none is '"', '\\', a control character or above 0x7F.
std::size_t plainLength(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    // The signed compare below 0x20 also matches every byte of 0x80 or more, because those bytes
    // are negative as int8. One compare therefore catches both controls and non-ASCII.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                             _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        // The lowest set bit of the mask is the first special byte in this block of 16.
        if (mask != 0) return static_cast<std::size_t>(p - text.data()) + static_cast<std::size_t>(std::countr_zero(mask));
        p += 16;
    }
#endif
    // This loop checks the last bytes that don't fill a block, or all of the text without SSE2, by
    // the same rule.
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
    }
    return static_cast<std::size_t>(p - text.data());
}

// 24 bytes hold any int64, including the sign of the minimum (20 characters).
void appendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

void appendQuoted(std::string& out, std::string_view value) {
    const auto* begin = reinterpret_cast<const unsigned char*>(value.data());
    const auto* end = begin + value.size();
    // The text is ASCII with nothing to escape, so it is copied as it is between the quotes.
    if (plainLength(value) == value.size()) {
        out.push_back('"');
        out.append(value);
        out.push_back('"');
        return;
    }
    // Ill-formed text goes to the library with its replace handler, so each bad byte becomes
    // U+FFFD exactly as the library writes it.
    if (!validUtf8(begin, end)) {
        // The library's own replacement of ill-formed bytes, kept exactly.
        out += nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out.push_back('"');
    // The text is valid UTF-8 here. Bytes of 0x80 or more are copied as they are, and only quotes,
    // backslashes and controls are escaped.
    for (const auto* p = begin; p < end; ++p) {
        const unsigned char c = *p;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0x0F]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

// ---- Numbers

void Writer::number(double value) {
    // The exception is thrown before anything is written. It names the key most recently given to
    // key().
    if (!std::isfinite(value))
        throw EncodingError("the number under \"" + std::string(currentKey_) + "\" is not finite");
    // A whole value goes through integer(), so 2.0 is written as 2.
    if (wholeAndExact(value)) {
        integer(static_cast<std::int64_t>(value));
        return;
    }
    char buffer[64];
    // The library's own shortest round-trip digits and layout, so the text matches its dump.
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    real(value, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void Writer::number(float value) {
    if (!std::isfinite(value))
        throw EncodingError("the number under \"" + std::string(currentKey_) + "\" is not finite");
    // The float's own shortest digits (not those of the double nearest to
    // it, which can be longer and read back as a neighbouring float).
    char scientific[32];
    // The float's shortest scientific text; 0.8f gives "8e-01".
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    double widened = 0;
    // widened is the double nearest the float's short decimal text, not the float's exact value.
    // That is why 0.8f counts as 0.8 and not as 0.800000011920929.
    std::from_chars(scientific, written.ptr, widened);
    if (wholeAndExact(widened)) {
        integer(static_cast<std::int64_t>(widened));
        return;
    }
    // A zero that wholeAndExact rejected can only be -0.
    if (widened == 0) {  // -0: the library writes "-0.0"
        real(widened, "-0.0");
        return;
    }
    // "-d.ddde±X" into digits and the power of ten of the last digit.
    std::string_view text(scientific, static_cast<std::size_t>(written.ptr - scientific));
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    const auto e = text.find('e');
    // A float's shortest text has at most nine significant digits.
    char digits[16];
    std::size_t count = 0;
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.') digits[count++] = text[i];
    int exponent = 0;
    // from_chars does not accept a leading '+', so the '+' is skipped. For "1.5e+00", the digits
    // are "15" and the exponent 0 becomes -1 for the last digit, which gives "1.5".
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    char buffer[64];
    real(widened, formatDigits(buffer, negative, std::string_view(digits, count),
                               exponent - static_cast<int>(count - 1)));
}

// ---- Document form

void DocumentWriter::indent(std::string& to, std::size_t depth) { to.append(depth * 2, ' '); }

// Inside an object the value follows the key's text, and at the top level there is no separator.
// In an array, the separator and indent come first, with the indent depth equal to the number of
// open containers.
void DocumentWriter::beforeValue() {
    if (frames_.empty() || frames_.back().object) return;
    Frame& array = frames_.back();
    std::string& to = target();
    to += array.count == 0 ? "\n" : ",\n";
    indent(to, frames_.size());
    ++array.count;
}

void DocumentWriter::beginObject() {
    beforeValue();
    // There is one buffer per level of open objects. The buffers are reused by siblings, cleared
    // on each new object, and only grown, so their allocations are kept.
    ++objectLevel_;
    if (buffers_.size() < objectLevel_) {
        buffers_.resize(objectLevel_);
        members_.resize(objectLevel_);
    }
    buffers_[objectLevel_ - 1].clear();
    members_[objectLevel_ - 1].clear();
    frames_.push_back(Frame{true, 0, objectLevel_});
}

Writer& DocumentWriter::key(std::string_view key) {
    std::string& buffer = buffers_[objectLevel_ - 1];
    auto& members = members_[objectLevel_ - 1];
    // The previous member's text ends where this key starts.
    if (!members.empty()) members.back().end = buffer.size();
    std::uint64_t prefix = 0;
    // The first eight bytes of the key, zero-padded. On a little-endian host the byte swap makes
    // integer order equal to byte order, so "a" sorts before "ab".
    std::memcpy(&prefix, key.data(), std::min<std::size_t>(key.size(), 8));
    members.push_back(Member{__builtin_bswap64(prefix), key, buffer.size(), buffer.size()});
    // The member's text carries its own indent, because it is sorted and copied whole.
    indent(buffer, frames_.size());
    appendQuoted(buffer, key);
    buffer += ": ";
    currentKey_ = key;
    return *this;
}

void DocumentWriter::endObject() {
    // The frame's level is used because objectLevel_ still counts this object until the next line
    // but one.
    const std::size_t level = frames_.back().level;
    frames_.pop_back();
    const std::string& buffer = buffers_[level - 1];
    auto& members = members_[level - 1];
    --objectLevel_;
    // With the level decremented, target() is the enclosing object's buffer, or out_ at the top
    // level.
    std::string& to = target();
    if (members.empty()) {
        to += "{}";
        return;
    }
    members.back().end = buffer.size();
    // Most pairs of keys are settled by comparing their eight-byte prefixes, and only ties compare
    // the whole key.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return a.order != b.order ? a.order < b.order : a.key < b.key;
    });
    to += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) to += ",\n";
        // Each span holds the indent, the quoted key, ": " and the value, including the text of
        // any nested container.
        to.append(buffer, members[i].begin, members[i].end - members[i].begin);
    }
    to += '\n';
    // The closing brace is indented at the enclosing depth.
    indent(to, frames_.size());
    to += '}';
}

void DocumentWriter::beginArray() {
    beforeValue();
    target() += '[';
    // Arrays keep no buffer. Their text goes straight into the innermost object's buffer or the
    // output.
    frames_.push_back(Frame{false, 0, 0});
}

void DocumentWriter::endArray() {
    const std::size_t count = frames_.back().count;
    frames_.pop_back();
    std::string& to = target();
    // An empty array stays "[]" on one line.
    if (count == 0) {
        to += ']';
        return;
    }
    to += '\n';
    indent(to, frames_.size());
    to += ']';
}

void DocumentWriter::string(std::string_view value) {
    beforeValue();
    appendQuoted(target(), value);
}

void DocumentWriter::boolean(bool value) {
    beforeValue();
    target() += value ? "true" : "false";
}

void DocumentWriter::integer(std::int64_t value) {
    beforeValue();
    appendInteger(target(), value);
}

void DocumentWriter::real(double, std::string_view text) {
    beforeValue();
    target() += text;
}

// ---- One line

void LineWriter::beforeValue() {
    // This value belongs to the key just written, and key() has already placed the comma.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At the top level no comma is needed.
    if (first_.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
}

void LineWriter::beginObject() {
    beforeValue();
    out_ += '{';
    first_.push_back(true);
}

void LineWriter::endObject() {
    out_ += '}';
    first_.pop_back();
}

void LineWriter::beginArray() {
    beforeValue();
    out_ += '[';
    first_.push_back(true);
}

void LineWriter::endArray() {
    out_ += ']';
    first_.pop_back();
}

Writer& LineWriter::key(std::string_view key) {
    // key() sets afterKey_, which makes the next beforeValue() skip its comma.
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    appendQuoted(out_, key);
    out_ += ':';
    afterKey_ = true;
    currentKey_ = key;
    return *this;
}

void LineWriter::string(std::string_view value) {
    beforeValue();
    appendQuoted(out_, value);
}

void LineWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void LineWriter::integer(std::int64_t value) {
    beforeValue();
    appendInteger(out_, value);
}

void LineWriter::real(double, std::string_view text) {
    beforeValue();
    out_ += text;
}

// ---- In-memory tree

void TreeWriter::put(nlohmann::ordered_json value) {
    // Outside any container, the value becomes the whole tree.
    if (open_.empty()) {
        root_ = std::move(value);
        return;
    }
    nlohmann::ordered_json& container = *open_.back();
    // For a key that is already present, ordered_json's operator[] replaces the value in its first
    // position.
    if (container.is_object())
        container[pendingKey_] = std::move(value);
    else
        container.push_back(std::move(value));
}

void TreeWriter::beginObject() {
    put(nlohmann::ordered_json::object());
    // The pointer is found again after put() moved the value in. It stays valid because no
    // container gets a new entry while a child of it is open.
    nlohmann::ordered_json* added = open_.empty() ? &root_
                                    : open_.back()->is_object() ? &(*open_.back())[pendingKey_]
                                                                : &open_.back()->back();
    open_.push_back(added);
}

void TreeWriter::endObject() { open_.pop_back(); }

void TreeWriter::beginArray() {
    put(nlohmann::ordered_json::array());
    nlohmann::ordered_json* added = open_.empty() ? &root_
                                    : open_.back()->is_object() ? &(*open_.back())[pendingKey_]
                                                                : &open_.back()->back();
    open_.push_back(added);
}

void TreeWriter::endArray() { open_.pop_back(); }

Writer& TreeWriter::key(std::string_view key) {
    // The key is copied because the view may end before put() uses it.
    pendingKey_.assign(key);
    currentKey_ = key;
    return *this;
}

void TreeWriter::string(std::string_view value) { put(std::string(value)); }
void TreeWriter::boolean(bool value) { put(value); }
void TreeWriter::integer(std::int64_t value) { put(value); }
// Only the double is kept, and the library formats it when the tree is dumped.
void TreeWriter::real(double value, std::string_view) { put(value); }

// Gives other code the same UTF-8 check that appendQuoted() uses.
bool isValidUtf8(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    return validUtf8(begin, begin + text.size());
}

}  // namespace brim::models::coding
