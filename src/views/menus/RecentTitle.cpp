/*
 * Picks the name a project shows under Open Recent: the project's folder name when that folder
 * sits directly inside the library folder, else the file's stem. Paths are compared lexically
 * only.
 */
#include "views/menus/RecentTitle.h"

namespace brim::views {

std::optional<std::filesystem::path> projectFolderInLibrary(const std::filesystem::path& projectFile,
                                                            const std::filesystem::path& libraryFolder) {
    // An empty library folder matches nothing, so the title falls back to the stem.
    if (libraryFolder.empty()) return std::nullopt;
    const auto folder = projectFile.lexically_normal().parent_path();
    // Example: /lib/Trip/cut.brim with library /lib gives the folder /lib/Trip and the title Trip,
    // while /docs/cut.brim gives cut.
    if (folder.parent_path() != libraryFolder.lexically_normal()) {
        // A library path given with a trailing separator normalises with an
        // empty last element.
        auto library = libraryFolder.lexically_normal();
        if (!library.has_filename()) library = library.parent_path();
        if (folder.parent_path() != library) return std::nullopt;
    }
    return folder;
}

std::string recentTitle(const std::filesystem::path& projectFile, const std::filesystem::path& libraryFolder) {
    if (auto folder = projectFolderInLibrary(projectFile, libraryFolder)) return folder->filename().string();
    return projectFile.stem().string();
}

}  // namespace brim::views
