#pragma once
// The two ways a read document is saved again, shared by the round-trip
// tests and the round-trip fuzzer: as the model writes it, and as an opened
// project is saved (the document the editor holds, with the paths of its
// clips' sources and of the stored media list, the files its media library
// shows, found or missing).
#include <string>
#include <vector>

#include "models/Document.h"
#include "models/ProjectFile.h"

namespace brim::testing {

inline std::string savedAsRead(const models::ProjectFile& read) { return models::ProjectStore::encode(read); }

inline std::string savedAsOpened(const models::ProjectFile& read) {
    const models::Document document = models::Document::fromProjectFile(read);
    std::vector<std::string> paths = document.sourcePaths();
    paths.insert(paths.end(), read.mediaPaths.begin(), read.mediaPaths.end());
    return models::ProjectStore::encode(document.projectFile(read.id, read.createdAt, read.modifiedAt, paths));
}

}  // namespace brim::testing
