// The caption-audio check on the real fixture, with the real WAV writer and
// with writers that carry the faults the check exists to catch.
#include "diagnostics/CaptionAudioSelfTest.h"

#include "captions/TranscriptionError.h"
#include "captions/WhisperTranscriber.h"
#include "diagnostics/WaveformSelfTest.h"
#include "platform/Folders.h"
#include "support/TempDir.h"
#include "TemporaryFolderScope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace brim::diagnostics {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace CA = CaptionAudioSelfTest;

// Fixture for CaptionAudioSelfTest::run: the suite setup writes one master fixture, and each test
// draws a fresh copy of it through engines(). tmp_ gives each test its own temporary folder scope,
// and the first test looks there for leftover copies.
class CaptionAudioCheck : public ::testing::Test {
protected:
    // The 30 s fixture is written once; each run gets a copy, since the check
    // removes its fixture when it ends. It is written in a temporary folder
    // of its own: other test processes write the same fixture name at the
    // same time.
    static void SetUpTestSuite() {
        // dir_ is allocated here and deleted in TearDownTestSuite, so the master file lives across
        // every test of the suite, not just one.
        dir_ = new brim::testing::TempDir("brimloft-captionaudio-");
        // Documents and Caches are pointed into the suite's own folder before the fixture is
        // written.
        platform::setStandardFolders({dir_->path() / "Documents", dir_->path() / "Caches"});
        // This scope ends at the closing brace of this function, so the written fixture is renamed
        // into dir_ before then.
        const testing::TemporaryFolderScope writing;
        std::ostringstream log;
        auto written = WaveformSelfTest::makeDelayedAudioFixture(log);
        // An ASSERT here returns only from SetUpTestSuite; the writer's log explains why no
        // fixture came out.
        ASSERT_TRUE(written) << log.str();
        master_ = dir_->path() / "master.mov";
        // After the rename, master_ holds the only copy, and every run copies from it.
        std::filesystem::rename(*written, master_);
    }
    static void TearDownTestSuite() { delete dir_; }

    // The real engines with only makeFixture replaced. Each call overwrites the same fixed name in
    // the temporary folder with a new copy of master_, so a run that deleted the last copy still
    // gets a whole file.
    CA::Engines engines() const {
        auto e = CA::realEngines();
        e.makeFixture = [](std::ostream&) -> std::optional<std::filesystem::path> {
            const auto copy = std::filesystem::temp_directory_path() / "brimloft-captionaudio-fixture.mov";
            std::filesystem::copy_file(master_, copy, std::filesystem::copy_options::overwrite_existing);
            return copy;
        };
        return e;
    }

    testing::TemporaryFolderScope tmp_;
    static inline brim::testing::TempDir* dir_ = nullptr;
    static inline std::filesystem::path master_;
};

// A writer that fails with `error` whenever `when` holds for the composition.
template <class When>
auto failingWriter(When when, captions::TranscriptionError error) {
    // when and error are captured by value, so the writer can outlive this call. The real mono 16
    // kHz export runs only when when() is false for the built composition.
    return [when, error](std::shared_ptr<const composition::BuiltComposition> built,
                         const std::filesystem::path& destination) {
        if (when(*built)) throw error;
        captions::WhisperTranscriber::exportMono16kWAV(std::move(built), destination);
    };
}
// False for a composition with no audio track IDs, which is the shape the muted-clip variant can
// take.
bool hasAudioTrack(const composition::BuiltComposition& built) {
    return !built.composition.trackIDs(composition::MediaType::audio).empty();
}

TEST_F(CaptionAudioCheck, RealEnginesPassAndLeaveNothingBehind) {
    std::ostringstream out;
    EXPECT_TRUE(CA::run(out, engines())) << out.str();
    EXPECT_THAT(out.str(), HasSubstr("[captionaudio] ok   — an audible row reaches the caption audio\n"));
    EXPECT_THAT(out.str(), HasSubstr("[captionaudio] ok   — a muted row is silent to caption generation\n"));
    EXPECT_THAT(out.str(), HasSubstr("[captionaudio] ok   — a muted clip is silent to caption generation\n"));
    EXPECT_THAT(out.str(), HasSubstr("clip muted -100.0 LUFS\n"));
    EXPECT_THAT(out.str(), HasSubstr("[captionaudio] PASSED\n"));
    // After a passing run, neither the caption WAV nor the fixture copy is left behind.
    EXPECT_FALSE(std::filesystem::exists(CA::wavLocation()));
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "brimloft-captionaudio-fixture.mov"));

    // A second run writes everything afresh and comes out the same.
    std::ostringstream again;
    // The second run gets a new fixture copy from engines(), so it does not depend on files from
    // the first run.
    EXPECT_TRUE(CA::run(again, engines())) << again.str();
}

TEST_F(CaptionAudioCheck, EachFaultFailsItsOwnRule) {
    using captions::TranscriptionError;
    // failed lists the rules expected to fail, in the order the summary names them; shows is a
    // substring the output must contain, and an empty shows matches any text.
    struct Case {
        const char* name;
        std::function<void(CA::Engines&)> fault;
        std::vector<std::string> failed;  // the rules that must fail, the others must hold
        std::string shows;
    };
    const std::string audible = "an audible row reaches the caption audio";
    const std::string row = "a muted row is silent to caption generation";
    const std::string clip = "a muted clip is silent to caption generation";
    const std::vector<Case> cases = {
        {"the mix ignored: a muted row plays at full gain",
         [](CA::Engines& e) {
             e.writeWAV = [](std::shared_ptr<const composition::BuiltComposition> built,
                             const std::filesystem::path& destination) {
                 // A copy of the built composition with its audio mix dropped, so the export
                 // ignores the mix's gains. The muted row then plays at full level, and only the
                 // row rule fails.
                 auto unmixed = std::make_shared<composition::BuiltComposition>(*built);
                 unmixed->audioMix.reset();
                 captions::WhisperTranscriber::exportMono16kWAV(std::move(unmixed), destination);
             };
         },
         {row},
         ""},
        {"a broken write where a muted clip leaves no audio track is no silence",
         [](CA::Engines& e) {
             // Fires only for the composition with no audio track. A write error there must count
             // as failure, not as silence.
             e.writeWAV = failingWriter([](const auto& b) { return !hasAudioTrack(b); },
                                        TranscriptionError::audioExportFailed("write failed: disk full"));
         },
         {clip},
         "could not be written: Could not prepare audio for transcription: write failed: disk full"},
        {"the audible variant's WAV cannot be written",
         [](CA::Engines& e) {
             e.writeWAV = failingWriter(
                 [](const auto& b) {
                     // Picks the audible variant by its first mix input's volume at 5 s being
                     // above 0.5. Its write fails, so the audible loudness prints as nan and only
                     // the audible rule fails.
                     return hasAudioTrack(b) && b.audioMix && !b.audioMix->inputs.empty() &&
                            b.audioMix->inputs.front().volume.valueAt(5) > 0.5f;
                 },
                 TranscriptionError::audioExportFailed("writer init"));
         },
         {audible},
         "[captionaudio] audible nan, row muted"},
        {"the scan measures nothing",
         [](CA::Engines& e) { e.loudness = [](const std::filesystem::path&, double, double) { return std::nullopt; }; },
         {audible},
         "audible -100.0, row muted -100.0, clip muted -100.0 LUFS"},
    };
    // Each case runs on fresh engines, so one case's fault never carries into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = engines();
        c.fault(e);
        std::ostringstream out;
        EXPECT_FALSE(CA::run(out, e));
        const std::string text = out.str();
        for (const auto& rule : {audible, row, clip}) {
            const bool fails = std::find(c.failed.begin(), c.failed.end(), rule) != c.failed.end();
            // Every one of the three rules must print exactly one verdict: FAIL if it is listed in
            // c.failed, ok otherwise.
            EXPECT_THAT(text, HasSubstr((fails ? "[captionaudio] FAIL — " : "[captionaudio] ok   — ") + rule + "\n"));
        }
        // The summary gives the number of failed rules and starts with the first one. This relies
        // on every case listing at least one failed rule.
        EXPECT_THAT(text, HasSubstr("[captionaudio] FAILED (" + std::to_string(c.failed.size()) + "): " + c.failed[0]));
        EXPECT_THAT(text, HasSubstr(c.shows));
        // The caption WAV is removed even when the run fails.
        EXPECT_FALSE(std::filesystem::exists(CA::wavLocation()));
    }
}

// Without a fixture, the run stops before any rule is checked.
TEST_F(CaptionAudioCheck, NoFixtureNoSummary) {
    auto e = engines();
    e.makeFixture = [](std::ostream&) { return std::nullopt; };
    std::ostringstream out;
    EXPECT_FALSE(CA::run(out, e));
    // Only that one line is printed: there are no rule lines and no summary.
    EXPECT_EQ(out.str(), "[captionaudio] could not write the fixture\n");
}

}  // namespace
}  // namespace brim::diagnostics
