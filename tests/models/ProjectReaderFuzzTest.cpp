// Feeds the document reader a deterministic corpus of damaged documents made
// from one rich document (tests/support/ProjectCorpus.h). The reader may
// reject a document, but only with DecodingError; it must not crash or hang,
// and whatever it accepts must write and read back to the same bytes.
#include "models/JsonCoding.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"
#include "support/ProjectCorpus.h"

#include <gtest/gtest.h>

#include <string>

using namespace brim::models;

TEST(ProjectReaderFuzz, DamagedDocumentsAreReadOrRejectedCleanly) {
    brim::testing::ProjectCorpus corpus(20240611u);
    brim::platform::LogCapture quiet;  // skipped elements are expected here
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 800; ++i) {
        const std::string input = corpus.damaged(i);
        try {
            ProjectFile p = ProjectStore::decode(input);
            std::string bytes = ProjectStore::encode(p);
            ASSERT_EQ(ProjectStore::encode(ProjectStore::decode(bytes)), bytes) << "case " << i;
            ++accepted;
        } catch (const DecodingError&) {
            ++rejected;
        }
    }
    // The corpus exercises both outcomes.
    EXPECT_GT(accepted, 300);
    EXPECT_GT(rejected, 100);
}
