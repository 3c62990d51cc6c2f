// The engines the media checks drive in this build. An engine is installed
// here only once its subsystem exists; a check whose engines are missing is
// not offered, so its flag starts the editor like any unknown flag.
#include "diagnostics/SelfTest.h"

#include "media/StillVideo.h"

namespace brim::diagnostics::SelfTest {

const Engines& installedEngines() {
    static const Engines engines = [] {
        Engines e;
        e.stillVideo = [](const std::filesystem::path& image) { return media::ImageVideoCache::shared().videoURL(image); };
        return e;
    }();
    return engines;
}

}  // namespace brim::diagnostics::SelfTest
