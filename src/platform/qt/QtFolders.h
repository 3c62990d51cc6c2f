#pragma once
#include "platform/Folders.h"

namespace brim::platform {
// The desktop's Documents and cache folders (QStandardPaths).
StandardFolders desktopStandardFolders();
}  // namespace brim::platform
