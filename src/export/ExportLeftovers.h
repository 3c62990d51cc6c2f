#pragma once
// What an export leaves behind when its process is killed: the hidden
// temporary movie beside the user's file. Each export notes its folder in a
// short list (newest first, at most `kRememberedFolders`, in the cache
// folder); at launch those folders are swept of the export's own temporary
// files older than a minute. Nothing else is ever touched: only names of the
// temporary-name pattern (see temporaryOutputPath), only regular files.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace brim::exporting {

inline constexpr std::size_t kRememberedFolders = 20;

// True when `name` (a file name, no folder) is one of the export's
// temporary names: ".<name>.<8 hex digits, or a UUID>.brimloft-export[.partial][.<ext>]".
bool isExportLeftoverName(const std::string& name);

// Adds `folder` at the front of the remembered folders (thread-safe).
void noteExportFolder(const std::filesystem::path& folder);
// The remembered folders, newest first.
std::vector<std::filesystem::path> rememberedExportFolders();

// Removes, in each remembered folder, every regular file whose name is an
// export's temporary name and whose last change is more than `minimumAge`
// ago (a running export's file is younger). Returns how many went.
int removeExportLeftovers(std::chrono::seconds minimumAge = std::chrono::seconds(60));

}  // namespace brim::exporting
