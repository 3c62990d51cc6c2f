#include "models/Url.h"
#include "models/Hex.h"

#include <array>
#include <cctype>

namespace brim::models {

namespace {
using hex::digitValue;

// Bytes 0x80 and up are never unreserved, so non-ASCII text must arrive percent-encoded.
bool isUnreserved(unsigned char c) {
    // ASCII only, whatever the C locale says of other bytes.
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(unsigned char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}
// percentEncodePath keeps exactly this set, so a '?', '#' or space inside a path is escaped (a
// space becomes "%20") instead of being read later as a query, a fragment or a break.
bool isPathSafe(unsigned char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool isUrlCharacter(unsigned char c) {
    // Built once, on the first call; entries 0x80–0xFF stay false. '%' is not in the table, so
    // parse must handle it before this lookup.
    static const auto table = [] {
        std::array<bool, 256> t{};
        for (int i = 0; i < 0x80; ++i) {
            const auto b = static_cast<unsigned char>(i);
            t[b] = isPathSafe(b) || b == '?' || b == '#' || b == '[' || b == ']';
        }
        return t;
    }();
    return table[c];
}
}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Rejects a '%' without two characters after it: "ab%4" has size 4, and at i = 2 the
            // test 4 >= 4 holds.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = digitValue(text[i + 1]), low = digitValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // An encoded NUL would cut the path short in every system call.
            if (high == 0 && low == 0) return std::nullopt;
            // Skips the two digits just checked.
            i += 2;
            continue;
        }
        if (!isUrlCharacter(c)) return std::nullopt;
    }
    return Url(std::string(text));
}

Url Url::fromFilePath(const std::filesystem::path& path) {
    std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
    return Url("file://" + percentEncodePath(absolute.string()));
}

std::string Url::scheme() const {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (text_.empty() || !std::isalpha(static_cast<unsigned char>(text_[0]))) return {};
    std::string out;
    for (char ch : text_) {
        auto c = static_cast<unsigned char>(ch);
        if (c == ':') return out;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    return {};
}

std::optional<std::filesystem::path> Url::filePath() const {
    if (!isFileURL()) return std::nullopt;
    std::string_view rest(text_);
    // isFileURL guarantees that the first five characters are "file:" in some letter case.
    rest.remove_prefix(5);  // "file:"
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        if (slash == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(slash);
    }
    // With no '?' or '#', find gives npos and substr keeps the whole rest.
    auto end = rest.find_first_of("?#");
    rest = rest.substr(0, end);
    if (rest.empty()) return std::nullopt;
    auto decoded = percentDecode(rest);
    // parse rejects "%00", but fromFilePath escapes a NUL byte like any other byte, so a decoded
    // NUL can still appear here.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(*decoded);
}

std::string percentEncodePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        if (isPathSafe(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            hex::appendByte(out, c);
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = digitValue(text[i + 1]);
        int low = digitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

}  // namespace brim::models
