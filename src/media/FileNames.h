#pragma once
// File-name rules the media layer shares: kinds, containers and decoders are
// chosen by extension, in any letter case.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace brim::media {

// The extension without its dot, lower-cased ("MOV" and "mov" give "mov");
// empty when the name has none.
inline std::string lowerCaseExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace brim::media
