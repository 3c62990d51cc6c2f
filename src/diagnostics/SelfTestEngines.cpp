// The engines the media checks drive in this build. An engine is installed
// here only once its subsystem exists; a check whose engines are missing is
// not offered, so its flag starts the editor like any unknown flag.
#include "diagnostics/SelfTest.h"

#include "captions/WhisperLocator.h"
#include "captions/WhisperTranscriber.h"
#include "media/StillVideo.h"

#include <memory>

namespace brim::diagnostics::SelfTest {

const Engines& installedEngines() {
    static const Engines engines = [] {
        Engines e;
        e.stillVideo = [](const std::filesystem::path& image) {
            return media::ImageVideoCache::shared().videoURL(image);
        };
        // The speech engine's search roots need the application object, so
        // they are read on the main thread before the check's task starts.
        auto roots = std::make_shared<std::vector<std::filesystem::path>>();
        e.prepare = [roots] { *roots = captions::WhisperLocator::searchRoots(); };
        e.transcribe = [roots](const composition::BuiltComposition& built,
                               const std::function<void(const std::string&)>& progress) {
            return captions::WhisperTranscriber::transcribe(
                std::make_shared<const composition::BuiltComposition>(built), *roots, progress);
        };
        return e;
    }();
    return engines;
}

}  // namespace brim::diagnostics::SelfTest
