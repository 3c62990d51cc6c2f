#pragma once
// The last step every derived-media writer shares: a file that holds no
// picture is never published (it would stand in for footage and show
// nothing), a failed completion is logged and leaves nothing behind, and
// progress reaches 1 only once the file is in place.
#include "media/MediaWriter.h"
#include "platform/JobRunner.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brim::media {

// `hasPicture` false: aborts and logs `noPictureLog`. A failed finish logs
// "<what> write failed for <name>: <reason>".
std::optional<std::filesystem::path> publishDerivedFile(MediaWriter& writer, bool hasPicture,
                                                        const std::string& noPictureLog, const std::string& what,
                                                        const std::string& name,
                                                        const platform::ProgressFn& progress);

}  // namespace brim::media
