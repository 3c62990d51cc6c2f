/*
 * Keeps one process-wide StandardFolders behind a mutex. Readers get copies and setStandardFolders
 * replaces the whole set. The default is built on first access from HOME and XDG_CACHE_HOME.
 */
#include "platform/Folders.h"

#include <cstdlib>
#include <mutex>

namespace brim::platform {
namespace {
std::mutex& foldersMutex() {
    // Function-local statics are built on first use, so calls from other files' start-up code find
    // them ready.
    static std::mutex m;
    return m;
}
StandardFolders& folders() {
    static StandardFolders f = [] {
        // Fallback when the application has not set them: the XDG layout.
        StandardFolders d;
        const char* home = std::getenv("HOME");
        std::filesystem::path h = home ? home : "/tmp";
        d.documents = h / "Documents";
        d.videos = h / "Videos";
        const char* cache = std::getenv("XDG_CACHE_HOME");
        // An empty XDG_CACHE_HOME counts as unset and falls back to ~/.cache.
        d.caches = cache && *cache ? std::filesystem::path(cache) : h / ".cache";
        return d;
    }();
    return f;
}
}  // namespace

StandardFolders standardFolders() {
    std::lock_guard lock(foldersMutex());
    return folders();
}

void setStandardFolders(StandardFolders f) {
    std::lock_guard lock(foldersMutex());
    folders() = std::move(f);
}

std::filesystem::path temporaryFolder() {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    // When the system gives no temporary folder, "/tmp" stands in.
    return ec ? std::filesystem::path("/tmp") : p;
}

}  // namespace brim::platform
