// Every document the reader accepts gives a sound editor: opened (its
// document put in place as opening a project does), the editor keeps every
// invariant, and its project saves and reads back whole and to the same
// bytes. Fed the deterministic corpus of damaged documents of tests/support.
#include "EditorFixture.h"
#include "models/JsonCoding.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"
#include "support/ProjectCorpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brim::editor::testing {
namespace {

using models::ProjectFile;
using models::ProjectStore::decode;
using models::ProjectStore::encode;

bool rowsInKindOrder(const ProjectFile& file) {
    bool seenAudio = false;
    for (const auto& row : file.tracks) {
        if (row.kind == TrackKind::audio) seenAudio = true;
        if (seenAudio && row.kind == TrackKind::video) return false;
    }
    return true;
}

class ProjectOpenFuzz : public EditorTest {};

TEST_F(ProjectOpenFuzz, EveryReadableDocumentGivesASoundEditorThatSavesStably) {
    brim::testing::ProjectCorpus corpus(7031u);
    platform::LogCapture quiet;  // skipped elements are expected here
    int opened = 0, rejected = 0;
    for (int i = 0; i < 1200; ++i) {
        const std::string input = corpus.damaged(i);
        ProjectFile file;
        try {
            file = decode(input);
        } catch (const models::DecodingError&) {
            ++rejected;
            continue;
        }
        ++opened;
        const std::string step = "case " + std::to_string(i);
        openStored(file);

        // Opening keeps the stored order of rows, even an audio row above a
        // video row; every other invariant holds.
        std::vector<Uuid> stored, shown;
        for (const auto& row : file.tracks) stored.push_back(row.id);
        for (const auto& row : editor->tracks.get()) shown.push_back(row.id);
        ASSERT_EQ(shown, stored) << step;
        invariantRules.rowsInKindOrder = rowsInKindOrder(file);
        invariantRules.lanesCompact = false;
        expectInvariants(*editor, step, invariantRules);
        ASSERT_FALSE(HasFailure()) << step << ":\n" << input;

        // The editor's project saves, and its bytes read back whole (so the
        // next open says nothing of parts left unread) and to themselves.
        std::string saved;
        ASSERT_NO_THROW(saved = encode(editor->projectFile())) << step;
        ASSERT_TRUE(models::ProjectStore::read(saved).readWhole()) << step << ":\n" << input;
        ASSERT_EQ(encode(decode(saved)), saved) << step << ":\n" << input;
    }
    // The corpus exercises both outcomes.
    EXPECT_GT(opened, 600);
    EXPECT_GT(rejected, 100);
}

}  // namespace
}  // namespace brim::editor::testing
