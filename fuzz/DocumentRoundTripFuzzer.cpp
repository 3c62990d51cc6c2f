// Read, save, read, save: for any document the reader accepts, the two saves
// give the same bytes, both as the model writes the document and as an
// opened project is saved. A difference prints both saves and aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "models/JsonCoding.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"
#include "support/DocumentRoundTrip.h"

namespace {
using brim::models::ProjectFile;
using brim::models::ProjectStore::decode;

void expectFixedPoint(const char* how, std::string (*save)(const ProjectFile&), const ProjectFile& read) {
    const std::string first = save(read);
    const std::string second = save(decode(first));
    if (first == second) return;
    std::fprintf(stderr, "saved %s, the second save differs from the first\n--- first\n%s\n--- second\n%s\n", how,
                 first.c_str(), second.c_str());
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Skipped elements are expected on every run; their lines would drown
    // the fuzzer's own.
    brim::platform::setLogSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ProjectFile read;
    try {
        read = decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const brim::models::DecodingError&) {
        return 0;
    }
    expectFixedPoint("as read", brim::testing::savedAsRead, read);
    expectFixedPoint("as opened", brim::testing::savedAsOpened, read);
    return 0;
}
