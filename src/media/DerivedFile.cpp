/*
 * Ends a derived-media writer in one of three ways. With no picture it logs and aborts. When
 * finish throws, it logs the reason. Otherwise it returns what finish gave.
 */
#include "media/DerivedFile.h"

#include "platform/Log.h"

#include <exception>

namespace brim::media {

std::optional<std::filesystem::path> publishDerivedFile(MediaWriter& writer, bool hasPicture,
                                                        const std::string& noPictureLog, const std::string& what,
                                                        const std::string& name,
                                                        const platform::ProgressFn& progress) {
    if (!hasPicture) {
        platform::log(noPictureLog);
        writer.abort();
        return std::nullopt;
    }
    std::optional<std::filesystem::path> published;
    try {
        published = writer.finish();
    } catch (const std::exception& e) {
        platform::log(what + " write failed for " + name + ": " + e.what());
        return std::nullopt;
    }
    // A finish that gives no path leaves progress untouched.
    if (published && progress) progress(1.0);
    return published;
}

}  // namespace brim::media
