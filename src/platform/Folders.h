#pragma once
// The user's standard folders. The application fills them in from the
// desktop's conventions at start-up; tests point them at temporary folders.
#include <filesystem>

namespace brim::platform {

struct StandardFolders {
    std::filesystem::path documents;  // the user's Documents folder
    std::filesystem::path caches;     // the user's cache folder (not ours: BrimLoft/ goes under it)
    std::filesystem::path videos = {};  // the user's Videos folder, where media is imported from and exported to
};

// Process-wide. A copy, so a reader on any thread never sees them change
// under it.
StandardFolders standardFolders();
void setStandardFolders(StandardFolders folders);

// The system temporary folder.
std::filesystem::path temporaryFolder();

}  // namespace brim::platform
