#pragma once
// Points the process's standard folders (documents and caches) at a fresh
// temporary folder while it lives, and puts the previous ones back.
#include "platform/Folders.h"
#include "support/TempDir.h"

namespace brim::testing {

class StandardFoldersScope {
public:
    StandardFoldersScope() { platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"}); }
    ~StandardFoldersScope() { platform::setStandardFolders(saved_); }
    StandardFoldersScope(const StandardFoldersScope&) = delete;
    StandardFoldersScope& operator=(const StandardFoldersScope&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_{"brimloft-folders-"};
    platform::StandardFolders saved_ = platform::standardFolders();
};

}  // namespace brim::testing
