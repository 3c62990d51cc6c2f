#pragma once
// The creation date the file system records for a media file: what the media
// library sorts by. File access, so it lives here and not in the pure model.
#include "models/Date.h"

#include <filesystem>

namespace brim::media {

// Date::distantPast() when the file is missing or its file system keeps no
// creation date.
models::Date fileDate(const std::filesystem::path& path);

}  // namespace brim::media
