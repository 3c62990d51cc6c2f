/*
 * Parses JSON text into one flat vector of nodes in text order. Each container's node is followed
 * by every node inside it, and it records in `end` the index just past them and in `length` its
 * count of members or elements. An object member is a key string node followed by the value's
 * nodes. A string with no escapes points into the text; an escaped string is decoded into
 * `decoded_` and flagged kDecoded. Each string keeps its first eight bytes as an integer for quick
 * comparison. Value is a handle of tree, node index and shared owner, which Range and Iterator use
 * to walk members and elements.
 */
#include "models/JsonTree.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brim::models::coding {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for any byte that is not a hex digit, which hex4 turns into an invalid-escape failure.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the well-formed UTF-8 sequence at p (lead byte 0x80 or
// above), or 0 when it is not one: no overlong forms, no surrogates,
// nothing above U+10FFFF.
std::size_t utf8Sequence(const unsigned char* p, const unsigned char* end) {
    // The bound test comes first, so a sequence cut off by the end of the text gives 0 instead of
    // reading past `end`.
    auto in = [&](std::size_t i, unsigned char lo, unsigned char hi) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    const unsigned char c = p[0];
    // Leads C0 and C1 could only encode code points below 0x80, so two-byte leads start at C2.
    if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    // After E0 the second byte must be A0 or above, or the three bytes would encode a code point
    // below 0x800.
    if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    // After ED the second byte stops at 9F, which keeps out the surrogates U+D800 to U+DFFF.
    if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    // After F0 the second byte starts at 90 to exclude code points below U+10000; after F4 (below)
    // it stops at 8F to cap at U+10FFFF.
    if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// Callers pass code points of at most 0x10FFFF and never surrogates. For example, U+00E9 takes the
// two-byte branch: 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Whether a decimal number text that a double cannot hold lies above its
// range (else below it): the power of ten of its first significant digit.
bool aboveRange(std::string_view token) {
    // Tokens come from parseNumber, so they follow the JSON number grammar. For "12e400", '1' is
    // found at digit 0, giving position 0+(2-1) = 1; adding the exponent gives 401 > 0, so above.
    // For "0.00012e-400" the first nonzero digit is fourth after the point, giving -4-400 = -404,
    // so below.
    std::size_t i = token[0] == '-' ? 1 : 0;
    long long position = 0;  // power of ten of the first significant digit, before the exponent
    bool found = false;
    long long integerDigits = 0;
    for (; i < token.size() && isDigit(token[i]); ++i, ++integerDigits) {
        if (!found && token[i] != '0') {
            found = true;
            // Here integerDigits is the index of this digit. For "0012" it is -2, and adding 4-1
            // below gives 1, since 12 = 1.2e1.
            position = -integerDigits;  // corrected below once the count is known
        }
    }
    if (found) position += integerDigits - 1;
    if (i < token.size() && token[i] == '.') {
        ++i;
        for (long long j = 1; i < token.size() && isDigit(token[i]); ++i, ++j) {
            if (!found && token[i] != '0') {
                found = true;
                position = -j;
            }
        }
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negative = false;
        if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
        // The clamp keeps a very long exponent from overflowing. Any value a double cannot hold
        // lies far from 10^0, so the sign of position + exponent still decides.
        for (; i < token.size(); ++i) exponent = std::min(exponent * 10 + (token[i] - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

// Prefixes and eight-byte loads take the first byte as the lowest.
static_assert(std::endian::native == std::endian::little);

// An unaligned eight-byte read through memcpy; the caller must make sure eight bytes remain in the
// text.
std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The number of leading bytes at p, of the 16 there, that are none of '"',
// '\\', a control character or a byte above 0x7F (16 when none is).
unsigned plainRun16(const char* p) {
#if defined(__SSE2__)
    // Reads 16 bytes, so callers only call it while at least 16 bytes remain before `end`.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed bytes: below 0x20 as well as 0x80 and above compare less.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                         _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    // Bit i of the mask is set when byte i is special, so the lowest set bit is the run length: a
    // mask of 0b1000 gives 3.
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    return mask == 0 ? 16 : static_cast<unsigned>(std::countr_zero(mask));
#else
    for (unsigned i = 0; i < 16; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return i;
    }
    return 16;
#endif
}

// The number of leading spaces at p, of the 16 there.
unsigned spaceRun16(const char* p) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    // countr_one counts set bits from the lowest up, so for "  x" it gives 2. Only ' ' is counted
    // here; skipSpace handles tabs and line breaks one at a time.
    return static_cast<unsigned>(std::countr_one(spaces));
#else
    unsigned i = 0;
    while (i < 16 && p[i] == ' ') ++i;
    return i;
#endif
}

// The bytes of an eight-byte load that belong to a string of `length`.
std::uint64_t prefixMask(std::uint32_t length) { return length >= 8 ? ~0ull : (1ull << (8 * length)) - 1; }

}  // namespace

// ---- Parsing

std::uint64_t JsonTree::prefixOf(std::string_view text) {
    // Bytes past the text stay zero, so a short string's prefix matches what load8 with prefixMask
    // gives for the same bytes. Length must still be compared, since "a" and "a\0" share a prefix.
    std::uint64_t prefix = 0;
    std::memcpy(&prefix, text.data(), std::min<std::size_t>(text.size(), 8));
    return prefix;
}

JsonTree::JsonTree(std::string_view text) : text_(text) { parse(); }

JsonTree::JsonTree(OwnText, std::string text) : ownedText_(std::move(text)), text_(ownedText_) { parse(); }

std::shared_ptr<const JsonTree> JsonTree::parseOwned(std::string text) {
    return std::shared_ptr<const JsonTree>(new JsonTree(OwnText{}, std::move(text)));
}

void JsonTree::parse() {
    // Offsets are stored as 32-bit values, so a text of 4 GiB or more is refused with error_ set
    // and no nodes.
    if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        error_ = "the text is too large";
        return;
    }
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin;
    // Offsets are still counted from `begin`, so they index text_ directly even when a byte order
    // mark is skipped.
    if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") p += 3;  // byte order mark

    // Node counts run at about one per 14 bytes in documents.
    nodes_.reserve(text_.size() / 14 + 4);
    struct Open {
        std::uint32_t index;    // the container's node
        // 0 can mean "none" because node 0 is always the root value and never a key.
        std::uint32_t lastKey;  // objects: the node of the latest key, 0 before the first
    };
    std::vector<Open> open;  // the containers being read, innermost last

    // `p` is where reading stopped, so the message names the failing byte. A failed tree keeps no
    // nodes and no decoded text.
    auto fail = [&](const char* what) {
        error_ = "syntax error at byte " + std::to_string(p - begin) + ": " + what;
        nodes_.clear();
        decoded_.clear();
    };
    // The 16-byte pass counts only spaces. A newline, tab or carriage return is stepped over one
    // byte at a time, then the fast pass resumes, so "\n    x" takes one slow step and one run of
    // 4.
    auto skipSpace = [&] {
        for (;;) {
            while (end - p >= 16) {
                const unsigned run = spaceRun16(p);
                p += run;
                if (run < 16) break;
            }
            if (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
                ++p;
            else
                return;
        }
    };
    // The returned reference lives only until the next node is added, because growth may move the
    // vector. Callers fill fields at once and hold no Node& across later additions.
    auto addNode = [&](JsonType type) -> Node& {
        nodes_.emplace_back();
        nodes_.back().type = type;
        return nodes_.back();
    };
    auto offsetOf = [&](const char* at) { return static_cast<std::uint32_t>(at - begin); };

    // A string at p (the opening quote): one node. False on malformed text.
    auto parseString = [&]() -> bool {
        ++p;
        const char* start = p;
        while (p < end) {
            // Sixteen bytes at a time up to a quote, a backslash, a control
            // character or a multi-byte sequence.
            while (end - p >= 16) {
                const unsigned run = plainRun16(p);
                p += run;
                if (run < 16) break;
            }
            // Reaching the end means no closing quote was seen; this falls through to the
            // unterminated-string failure.
            if (p == end) break;
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                Node& node = addNode(JsonType::string);
                node.offset = offsetOf(start);
                node.length = static_cast<std::uint32_t>(p - start);
                // The text holds at least the quote after the string.
                node.prefix = end - start >= 8 ? load8(start) & prefixMask(node.length)
                                               : prefixOf(std::string_view(start, node.length));
                ++p;
                return true;
            }
            if (c == '\\') break;
            if (c < 0x20) {
                fail("control character in a string");
                return false;
            }
            if (c >= 0x80) {
                // plainRun16 stops at every byte of 0x80 or above, so each multi-byte sequence is
                // checked here and skipped whole.
                auto n = utf8Sequence(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
                if (n == 0) {
                    fail("ill-formed UTF-8 in a string");
                    return false;
                }
                p += n;
                continue;
            }
            ++p;
        }
        if (p == end) {
            fail("unterminated string");
            return false;
        }
        // Escapes: the string is decoded into decoded_.
        const std::size_t decodedStart = decoded_.size();
        // Keeps the unescaped bytes that were scanned before the first backslash.
        decoded_.append(start, p);
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                Node& node = addNode(JsonType::string);
                node.flags = kDecoded;
                node.offset = static_cast<std::uint32_t>(decodedStart);
                node.length = static_cast<std::uint32_t>(decoded_.size() - decodedStart);
                node.prefix = prefixOf(std::string_view(decoded_).substr(decodedStart));
                ++p;
                return true;
            }
            if (c < 0x20) {
                fail("control character in a string");
                return false;
            }
            if (c >= 0x80) {
                auto n = utf8Sequence(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
                if (n == 0) {
                    fail("ill-formed UTF-8 in a string");
                    return false;
                }
                decoded_.append(p, n);
                p += n;
                continue;
            }
            if (c != '\\') {
                decoded_.push_back(static_cast<char>(c));
                ++p;
                continue;
            }
            ++p;
            // A backslash as the last byte of the text ends up as an unterminated string.
            if (p == end) break;
            const char escape = *p++;
            switch (escape) {
            case '"': decoded_.push_back('"'); break;
            case '\\': decoded_.push_back('\\'); break;
            case '/': decoded_.push_back('/'); break;
            case 'b': decoded_.push_back('\b'); break;
            case 'f': decoded_.push_back('\f'); break;
            case 'n': decoded_.push_back('\n'); break;
            case 'r': decoded_.push_back('\r'); break;
            case 't': decoded_.push_back('\t'); break;
            case 'u': {
                // Consumes four digits only when all are hex; on failure it returns -1 and leaves
                // `p` where it was.
                auto hex4 = [&]() -> int {
                    if (end - p < 4) return -1;
                    int value = 0;
                    for (int i = 0; i < 4; ++i) {
                        int digit = hexValue(p[i]);
                        if (digit < 0) return -1;
                        value = value * 16 + digit;
                    }
                    p += 4;
                    return value;
                };
                int unit = hex4();
                if (unit < 0) {
                    fail("invalid \\u escape");
                    return false;
                }
                std::uint32_t cp = static_cast<std::uint32_t>(unit);
                if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    fail("a low surrogate without a high one");
                    return false;
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') {
                        fail("a high surrogate without a low one");
                        return false;
                    }
                    p += 2;
                    // A failed hex4 returns -1, which is below 0xDC00, so a malformed second
                    // escape fails with the same message.
                    int low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) {
                        fail("a high surrogate without a low one");
                        return false;
                    }
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                }
                appendUtf8(decoded_, cp);
                break;
            }
            default: fail("invalid escape"); return false;
            }
        }
        fail("unterminated string");
        return false;
    };

    // After a key was read into the last node: whether the object's keys
    // are still strictly ascending (then find() can stop at a match).
    auto noteKey = [&](Open& object) {
        // The key is always the node just added by parseString.
        const auto key = static_cast<std::uint32_t>(nodes_.size() - 1);
        Node& node = nodes_[object.index];
        if (object.lastKey != 0 && (node.flags & kAscendingKeys)) {
            const Node& previous = nodes_[object.lastKey];
            const Node& current = nodes_[key];
            // Byte-swapping puts the first byte of the string highest, so comparing the integers
            // orders the first eight bytes as the strings do. Only equal prefixes need the full
            // text.
            const std::uint64_t a = __builtin_bswap64(previous.prefix), b = __builtin_bswap64(current.prefix);
            const bool ascending = a != b ? a < b : stringAt(previous) < stringAt(current);
            // An equal key also clears the flag. Once cleared it stays cleared, so a flagged
            // object has no duplicate keys, which find() and hiddenMembers() rely on.
            if (!ascending) node.flags &= static_cast<std::uint8_t>(~kAscendingKeys);
        }
        object.lastKey = key;
    };

    auto parseNumber = [&]() -> bool {
        const char* start = p;
        const bool negative = *p == '-';
        if (negative) ++p;
        // A leading '0' takes no further digits, so "01" ends the number after "0" and the '1'
        // then fails as unexpected text.
        if (p < end && *p == '0') {
            ++p;
        } else if (p < end && *p >= '1' && *p <= '9') {
            while (p < end && isDigit(*p)) ++p;
        } else {
            fail("invalid number");
            return false;
        }
        bool integral = true;
        if (p < end && *p == '.') {
            ++p;
            if (p == end || !isDigit(*p)) {
                fail("invalid number");
                return false;
            }
            while (p < end && isDigit(*p)) ++p;
            integral = false;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p == end || !isDigit(*p)) {
                fail("invalid number");
                return false;
            }
            while (p < end && isDigit(*p)) ++p;
            integral = false;
        }
        // The node starts as real and becomes an integer only when the text has no fraction or
        // exponent and fits int64, or uint64 if not negative. So 18446744073709551615 is
        // kUnsigned, while one more, or -9223372036854775809, is stored as a double.
        Node& node = addNode(JsonType::real);
        node.offset = offsetOf(start);
        node.length = static_cast<std::uint32_t>(p - start);
        if (integral) {
            std::int64_t i = 0;
            if (std::from_chars(start, p, i).ec == std::errc()) {
                node.type = JsonType::integer;
                node.integer = i;
                return true;
            }
            std::uint64_t u = 0;
            if (!negative && std::from_chars(start, p, u).ec == std::errc()) {
                node.type = JsonType::integer;
                node.flags = kUnsigned;
                node.unsignedInteger = u;
                return true;
            }
        }
        double d = 0;
        const auto result = std::from_chars(start, p, d);
        // On out of range from_chars leaves `d` unchanged, so the value is set here: infinity for
        // "1e400", 0 for "1e-400", each with the token's sign, so "-1e-400" gives -0.0.
        if (result.ec == std::errc::result_out_of_range) {
            const bool above = aboveRange(std::string_view(start, static_cast<std::size_t>(p - start)));
            d = above ? std::numeric_limits<double>::infinity() : 0.0;
            if (negative) d = -d;
        }
        node.real = d;
        return true;
    };

    auto literal = [&](std::string_view word) -> bool {
        // Only the word itself is checked, so text running on after it, as in "trueX", is caught
        // by the code that reads what follows a value.
        if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) {
            fail("expected a value");
            return false;
        }
        p += word.size();
        return true;
    };

    // A member's key and its colon, in the innermost open object; the
    // caller has skipped the space before it.
    auto memberKey = [&]() -> bool {
        if (p == end || *p != '"') {
            fail("expected a key");
            return false;
        }
        if (!parseString()) return false;
        noteKey(open.back());
        skipSpace();
        if (p == end || *p != ':') {
            fail("expected ':'");
            return false;
        }
        ++p;
        return true;
    };

    // One value, or the start of a container; then what follows values.
    for (;;) {
        skipSpace();
        if (p == end) {
            fail("unexpected end of text");
            return;
        }
        bool complete = true;  // a whole value was read (not an opened container)
        switch (*p) {
        case '{':
        case '[': {
            const bool object = *p == '{';
            const auto index = static_cast<std::uint32_t>(nodes_.size());
            addNode(object ? JsonType::object : JsonType::array);
            ++p;
            skipSpace();
            // An empty container is a complete value at once: its end is the next index, and it is
            // never pushed onto `open`.
            if (p < end && *p == (object ? '}' : ']')) {
                ++p;
                nodes_[index].end = index + 1;
                break;
            }
            open.push_back(Open{index, 0});
            complete = false;
            if (object) {
                // Objects start out assumed ascending; noteKey clears the flag at the first key
                // that is out of order.
                nodes_[index].flags = kAscendingKeys;
                if (!memberKey()) return;
            }
            break;
        }
        case '"':
            if (!parseString()) return;
            break;
        case 't':
            if (!literal("true")) return;
            addNode(JsonType::boolean).boolean = true;
            break;
        case 'f':
            if (!literal("false")) return;
            addNode(JsonType::boolean).boolean = false;
            break;
        case 'n':
            if (!literal("null")) return;
            addNode(JsonType::null);
            break;
        default:
            if (*p == '-' || isDigit(*p)) {
                if (!parseNumber()) return;
                break;
            }
            fail("expected a value");
            return;
        }
        // An opened container goes back to the top to read its first value.
        if (!complete) continue;

        // After a value: the next member or element, or the end of
        // containers.
        for (;;) {
            // With no container open, the root value is done and only whitespace may follow it.
            if (open.empty()) {
                skipSpace();
                if (p != end) fail("unexpected text after the value");
                return;
            }
            Node& container = nodes_[open.back().index];
            // Each complete value counts once toward its innermost container. Keys are read by
            // memberKey and not counted, so an object's length is its member count. For [1,[2,3]]
            // both arrays get length 2.
            ++container.length;
            const bool object = container.type == JsonType::object;
            skipSpace();
            if (p < end && *p == ',') {
                ++p;
                if (object) {
                    skipSpace();
                    if (!memberKey()) return;
                }
                break;  // read the next value
            }
            if (p < end && *p == (object ? '}' : ']')) {
                ++p;
                // The index just past the container's last descendant: in [1,[2,3]] the nodes are
                // 0 to 4, and both arrays get end 5.
                container.end = static_cast<std::uint32_t>(nodes_.size());
                open.pop_back();
                // The closed container is now a complete value of its parent, so the next pass
                // counts it there.
                continue;  // the container is a complete value of its own container
            }
            fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
            return;
        }
    }
}

// ---- Values

Value::Value(const nlohmann::json& tree) {
    // The nlohmann tree is serialized and parsed again. If that parse fails, the members keep
    // their defaults; otherwise owner_ keeps the new tree alive.
    auto parsed = JsonTree::parseOwned(tree.dump());
    if (!parsed->ok()) return;
    tree_ = parsed.get();
    index_ = 0;
    owner_ = std::move(parsed);
}

// No exists() check here, so this needs a value that exists; boolean(), string() and number()
// below read their node the same way.
JsonType Value::type() const { return tree_->nodes_[index_].type; }

bool Value::isNumber() const {
    if (!exists()) return false;
    const auto t = type();
    return t == JsonType::integer || t == JsonType::real;
}

bool Value::boolean() const { return tree_->nodes_[index_].boolean; }

std::string_view Value::string() const { return tree_->stringAt(tree_->nodes_[index_]); }

// A uint64 above 2^53 is rounded to the nearest double.
double Value::number() const {
    const auto& node = tree_->nodes_[index_];
    if (node.type == JsonType::real) return node.real;
    if (node.flags & JsonTree::kUnsigned) return static_cast<double>(node.unsignedInteger);
    return static_cast<double>(node.integer);
}

std::optional<std::int64_t> Value::integer() const {
    if (!exists()) return std::nullopt;
    const auto& node = tree_->nodes_[index_];
    // A kUnsigned value is above the int64 range, so it gives nullopt even though it is an
    // integer.
    if (node.type != JsonType::integer || (node.flags & JsonTree::kUnsigned)) return std::nullopt;
    return node.integer;
}

std::optional<std::uint64_t> Value::unsignedInteger() const {
    if (!exists()) return std::nullopt;
    const auto& node = tree_->nodes_[index_];
    if (node.type != JsonType::integer) return std::nullopt;
    if (node.flags & JsonTree::kUnsigned) return node.unsignedInteger;
    // Negative integers have no unsigned value.
    if (node.integer < 0) return std::nullopt;
    return static_cast<std::uint64_t>(node.integer);
}

std::optional<float> Value::nearestFloat() const {
    if (!isNumber()) return std::nullopt;
    const auto& node = tree_->nodes_[index_];
    // Number nodes always point into text_, never into decoded_. Parsing the text directly gives
    // the float nearest to it, rather than rounding the already rounded double.
    const std::string_view text = tree_->text_.substr(node.offset, node.length);
    float f = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), f);
    if (result.ec == std::errc()) return f;
    // Underflow gives a signed zero: "-1e-50" gives -0.0f. An overflow such as "1e39" gives
    // nullopt.
    if (result.ec == std::errc::result_out_of_range && std::fabs(number()) < 1) return std::signbit(number()) ? -0.0f : 0.0f;
    return std::nullopt;
}

std::size_t Value::size() const {
    if (!exists()) return 0;
    const auto& node = tree_->nodes_[index_];
    return node.type == JsonType::array || node.type == JsonType::object ? node.length : 0;
}

Value Value::find(std::string_view key) const {
    if (!isObject()) return {};
    const auto& nodes = tree_->nodes_;
    const std::uint32_t last = nodes[index_].end;
    const std::uint64_t prefix = JsonTree::prefixOf(key);
    std::uint32_t found = 0;
    // `at` is always a key node. next(at + 1) steps past the value at at+1 to the following key.
    for (std::uint32_t at = index_ + 1; at < last; at = tree_->next(at + 1)) {
        const auto& keyNode = nodes[at];
        if (keyNode.length != key.size() || keyNode.prefix != prefix) continue;
        // Equal lengths and prefixes already settle keys of up to eight bytes; longer keys compare
        // only the bytes after the first eight.
        if (key.size() <= 8 || tree_->stringAt(keyNode).substr(8) == key.substr(8)) {
            // Scanning goes on after a match so a later duplicate wins: in {"a":1,"a":2} find("a")
            // returns 2. The value is the node after the key.
            found = at + 1;
            if (nodes[index_].flags & JsonTree::kAscendingKeys) break;  // no later member has this key
        }
    }
    if (found == 0) return {};
    return Value(tree_, found, owner_);
}

bool Value::sameAs(const Value& other) const {
    // Two missing values count as the same; one missing and one present do not.
    if (!exists() || !other.exists()) return exists() == other.exists();
    // A value and everything inside it are one run of nodes in text order,
    // so two values are the same when their runs match node by node.
    const JsonTree& a = *tree_;
    const JsonTree& b = *other.tree_;
    const std::uint32_t aEnd = a.next(index_), bEnd = b.next(other.index_);
    if (aEnd - index_ != bEnd - other.index_) return false;
    for (std::uint32_t i = index_, j = other.index_; i < aEnd; ++i, ++j) {
        const JsonTree::Node& x = a.nodes_[i];
        const JsonTree::Node& y = b.nodes_[j];
        if (x.type != y.type) return false;
        switch (x.type) {
        case JsonType::null: break;
        case JsonType::boolean:
            if (x.boolean != y.boolean) return false;
            break;
        case JsonType::string:
            if (x.length != y.length || x.prefix != y.prefix || a.stringAt(x) != b.stringAt(y)) return false;
            break;
        case JsonType::integer:
        case JsonType::real:
            if (a.text_.substr(x.offset, x.length) != b.text_.substr(y.offset, y.length)) return false;
            break;
        case JsonType::array:
        case JsonType::object:
            if (x.length != y.length) return false;
            break;
        }
    }
    return true;
}

std::vector<Value::Hidden> Value::hiddenMembers() const {
    std::vector<Hidden> hidden;
    if (!isObject()) return hidden;
    const JsonTree::Node& object = tree_->nodes_[index_];
    // A flagged object has distinct keys, and fewer than two members cannot repeat one, so either
    // way nothing is hidden.
    if ((object.flags & JsonTree::kAscendingKeys) || object.length < 2) return hidden;
    // The keys sorted, each with its node, equal keys in text order: of a
    // run of equal keys all but the last are hidden by the last. One sort,
    // so an object of a million repeats costs no more than a million keys.
    struct Key {
        std::string_view text;
        std::uint32_t at;
    };
    std::vector<Key> keys;
    keys.reserve(object.length);
    for (std::uint32_t at = index_ + 1; at < object.end; at = tree_->next(at + 1))
        keys.push_back(Key{tree_->stringAt(tree_->nodes_[at]), at});
    // A stable sort keeps equal keys in text order, so the last of each run is the member find()
    // returns. In {"a":1,"b":2,"a":3} the keys at nodes 1 and 5 pair up as hidden 1, read 5.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
    struct Pair {
        std::uint32_t hidden, read;
    };
    std::vector<Pair> pairs;
    for (std::size_t first = 0; first < keys.size();) {
        std::size_t last = first;
        while (last + 1 < keys.size() && keys[last + 1].text == keys[first].text) ++last;
        for (std::size_t i = first; i < last; ++i) pairs.push_back(Pair{keys[i].at, keys[last].at});
        first = last + 1;
    }
    // Sorting by the hidden key's node returns the results in text order; hidden nodes are
    // distinct, so no stability is needed.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.hidden < b.hidden; });
    hidden.reserve(pairs.size());
    for (const Pair& pair : pairs)
        hidden.push_back(Hidden{tree_->stringAt(tree_->nodes_[pair.hidden]), Value(tree_, pair.hidden + 1, owner_),
                                Value(tree_, pair.read + 1, owner_)});
    return hidden;
}

Value::Range Value::elements() const {
    // A value that is not an array gives an empty range from 0 to 0, so iterating it reads no
    // nodes.
    if (!isArray()) return Range(*this, 0, 0, false);
    return Range(*this, index_ + 1, tree_->nodes_[index_].end, false);
}

Value::Range Value::members() const {
    if (!isObject()) return Range(*this, 0, 0, true);
    return Range(*this, index_ + 1, tree_->nodes_[index_].end, true);
}

Value::Iterator::Iterator(const Value& container, std::uint32_t at, std::uint32_t last, bool objectMembers)
    : container_(&container), at_(at), last_(last), objectMembers_(objectMembers) {
    // An empty range never loads, so no node is read past the container.
    if (at_ < last_) load();
}

void Value::Iterator::load() {
    const JsonTree* tree = container_->tree_;
    // A member is a key node at at_ with its value at at_+1; an element's value is at at_ itself.
    if (objectMembers_) {
        current_.key = tree->stringAt(tree->nodes_[at_]);
        current_.value = Value(tree, at_ + 1, container_->owner_);
    } else {
        current_.key = {};
        current_.value = Value(tree, at_, container_->owner_);
    }
}

Value::Iterator& Value::Iterator::operator++() {
    const JsonTree* tree = container_->tree_;
    // Members step past the value after the key and elements past the value itself. Iteration ends
    // when at_ reaches last_, the container's end.
    at_ = objectMembers_ ? tree->next(at_ + 1) : tree->next(at_);
    if (at_ < last_) load();
    return *this;
}

}  // namespace brim::models::coding
