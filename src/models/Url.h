#pragma once
// A URL kept as its absolute string, the form projects store. Media files are
// "file://" URLs; filePath() turns one back into a path and fromFilePath()
// makes one, percent-encoding every byte outside the path-safe set.
#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brim::models {

class Url {
public:
    Url() = default;

    // The URL of a well-formed URL string: not empty, only the characters a
    // URL may hold, every '%' followed by two hex digits, and no encoded NUL
    // ("%00", which would cut a path short). Nothing otherwise.
    static std::optional<Url> parse(std::string_view text);
    // The "file://" URL of a path; a relative path is taken against the
    // current folder.
    static Url fromFilePath(const std::filesystem::path& path);

    const std::string& absoluteString() const { return text_; }
    bool empty() const { return text_.empty(); }
    // The scheme in lower case ("file", "https"), empty when there is none.
    std::string scheme() const;
    bool isFileURL() const { return scheme() == "file"; }
    // The decoded path of a file URL (host empty or "localhost"); nothing for
    // other URLs and for a path holding a NUL.
    std::optional<std::filesystem::path> filePath() const;

    friend bool operator==(const Url&, const Url&) = default;
    friend auto operator<=>(const Url&, const Url&) = default;

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// Percent-encodes a path for the path part of a file URL: letters, digits,
// "-._~", "!$&'()*+,;=", ":@" and "/" stay; every other byte becomes %XX.
std::string percentEncodePath(std::string_view path);
// Decodes %XX escapes; nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace brim::models
