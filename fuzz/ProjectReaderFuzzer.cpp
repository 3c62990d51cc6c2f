// The document reader on any bytes: it rejects them with DecodingError or
// reads them, never crashes, hangs or trips a sanitizer, and whatever it
// reads can be saved (every number it keeps is finite).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "models/JsonCoding.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Skipped elements are expected on every run; their lines would drown
    // the fuzzer's own.
    brim::platform::setLogSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brim::models;
    ProjectFile project;
    try {
        project = ProjectStore::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const DecodingError&) {
        return 0;
    }
    // An EncodingError escapes and ends the run: a document read must save.
    (void)ProjectStore::encode(project);
    return 0;
}
