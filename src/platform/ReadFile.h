#pragma once
// Reading files that come from outside (project documents, media): only
// regular files, or symbolic links to one, are opened. A folder, a named
// pipe, a device or a socket named like a document is refused before it is
// opened, so nothing blocks in open() waiting for a writer and no read error
// surfaces as an exception. Paths are the platform's bytes throughout.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace brim::platform {

// What kind of thing lies at a path, symbolic links followed.
enum class FileKind { missing, regular, folder, other, unreadable };

FileKind fileKind(const std::filesystem::path& path);

// True when `path` names a regular file (symbolic links followed).
inline bool isRegularFile(const std::filesystem::path& path) { return fileKind(path) == FileKind::regular; }

// The whole content of the regular file at `path`, at most `limit` bytes.
// Absent with `error` (when given) set to a sentence for the user on any
// failure: missing, a folder, not a regular file, unreadable, too large.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::string* error = nullptr,
                                           std::size_t limit = std::size_t(1) << 30);

}  // namespace brim::platform
