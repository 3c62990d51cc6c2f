/*
 * Walks every clip of every row and has the shared flattener make an SDR copy of each movie file
 * whose first video track needs one.
 */
#include "export/SDRCopies.h"

#include "media/HDRFlattener.h"
#include "media/InputFile.h"
#include "media/MediaLoader.h"

#include <exception>

namespace brim::exporting {

void makeSDRCopies(const models::Rows& rows) {
    for (const models::Track& row : rows) {
        for (const models::Clip& clip : row.clips) {
            if (clip.isImage) continue;
            const auto path = clip.sourceURL.filePath();
            if (!path) continue;
            // Opening or probing the file can throw; such a file is passed over instead of ending
            // the loop.
            try {
                media::InputFile input(*path);
                if (input.videoTracks().empty() || !media::MediaLoader::needsSDRCopy(input.videoTracks()[0].colour))
                    continue;
            } catch (const std::exception&) {
                continue;
            }
            media::HDRFlattener::shared().flattened(*path);
        }
    }
}

}  // namespace brim::exporting
