#pragma once
// The title of a project in File ▸ Open Recent.
#include <filesystem>
#include <optional>
#include <string>

namespace brim::views {

// The project's folder when it lies directly inside the library folder.
std::optional<std::filesystem::path> projectFolderInLibrary(const std::filesystem::path& projectFile,
                                                            const std::filesystem::path& libraryFolder);

// The library folder's name for a project stored in the library, else the
// file's name without its extension.
std::string recentTitle(const std::filesystem::path& projectFile, const std::filesystem::path& libraryFolder);

}  // namespace brim::views
