// The speed check's own measurements (pitch by sign changes, the ramp movie
// and its levels), its table of cases, and how it reports exports that fail.
// The check itself runs on the real exporter in tests/app ("speedtest").
#include "diagnostics/SpeedSelfTest.h"

#include "export/ExportSettings.h"
#include "media/RetimeProxy.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "TemporaryFolderScope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace brim::diagnostics {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace SP = SpeedSelfTest;

TEST(SpeedSelfTest, CaseNamesAndOutputFiles) {
    // The scope points TMPDIR at a fresh folder, and each expected output path is built from that
    // folder.
    testing::TemporaryFolderScope tmp;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"2× pitch kept", "brimloft-speedtest-20-kept.mp4"},
        {"2× varispeed", "brimloft-speedtest-20-vari.mp4"},
        {"0.5× pitch kept", "brimloft-speedtest-5-kept.mp4"},
        {"2× varispeed (audio clip)", "brimloft-speedtest-20-vari-audio.mp4"},
        {"20× pitch kept", "brimloft-speedtest-200-kept.mp4"},
        {"50× pitch kept", "brimloft-speedtest-500-kept.mp4"},
    };
    // The sizes are checked first so that the loop never indexes past the end of kCases.
    ASSERT_EQ(SP::kCases.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(SP::caseName(SP::kCases[i]), expected[i].first);
        // The number in each file name is the speed times ten, as the table shows: 2× gives 20,
        // 0.5× gives 5 and 50× gives 500.
        EXPECT_EQ(SP::outputPath(SP::kCases[i]), tmp.path() / expected[i].second);
    }
}

TEST(SpeedSelfTest, RowsOfACase) {
    // Going by the expectations below, this asks for 2×, pitch not kept and no audio row, with the
    // source at "/f.mov".
    const auto video = SP::caseRows({2, false, false}, "/f.mov");
    ASSERT_EQ(video.size(), 1u);
    const auto& clip = video[0].clips[0];
    EXPECT_EQ(video[0].kind, models::TrackKind::video);
    // A 30 s source played at 2× fills 15 s of timeline, so duration is sourceDuration divided by
    // speed.
    EXPECT_DOUBLE_EQ(clip.duration, 15);
    EXPECT_DOUBLE_EQ(clip.sourceDuration, 30);
    EXPECT_DOUBLE_EQ(clip.speed, 2);
    EXPECT_FALSE(clip.preservesPitch);
    // The clip on a video row carries its own sound, unlike the bed below.
    EXPECT_TRUE(clip.hasAudio);

    // On an audio row, a silent bed of the same length gives the picture.
    const auto audio = SP::caseRows({2, false, true}, "/f.mov");
    // There are two rows: the bed on a video row first, then the retimed clip on an audio row.
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].kind, models::TrackKind::video);
    EXPECT_EQ(audio[0].clips[0].name, "bed");
    EXPECT_FALSE(audio[0].clips[0].hasAudio);
    EXPECT_DOUBLE_EQ(audio[0].clips[0].speed, 1);
    // The bed plays at speed 1 for 15 s, which matches the audio clip's timeline length, not its
    // 30 s source.
    EXPECT_DOUBLE_EQ(audio[0].clips[0].duration, 15);
    EXPECT_EQ(audio[1].kind, models::TrackKind::audio);
    EXPECT_EQ(audio[1].clips[0].kind, models::TrackKind::audio);
    EXPECT_DOUBLE_EQ(audio[1].clips[0].duration, 15);
}

TEST(SpeedSelfTest, DominantFrequencyOfTones) {
    testing::TemporaryFolderScope tmp;
    struct Case {
        // from and seconds set the window measured in the file, and low and high are the accepted
        // bounds for the result. 0 and 0 demand exactly zero.
        double frequency, amplitude, from, seconds, low, high;
    };
    // A tone from 1 s to 3 s: measured inside it, the stretch straddling its
    // start, and the silence before it.
    for (const Case c : {Case{440, 0.5, 1.5, 1, 430, 450}, Case{880, 0.5, 1.2, 0.5, 860, 900},
                         Case{8800, 0.5, 1.5, 1, 8700, 8900}, Case{440, 0, 1.5, 1, 0, 0}}) {
        // Two cases share 440 Hz, so a failure traced at 440 may come from either the loud tone or
        // the silent one.
        SCOPED_TRACE(c.frequency);
        // Every case overwrites the same file, so each measurement reads only the tone written
        // just before it.
        const auto file = media::testing::writeTone(tmp.path() / "tone.wav", {1, 2, c.frequency, c.amplitude});
        const double hz = SP::dominantHz(file, c.from, c.seconds);
        EXPECT_GE(hz, c.low);
        EXPECT_LE(hz, c.high);
    }
    const auto file = media::testing::writeTone(tmp.path() / "tone.wav", {1, 2, 440, 0.5});
    // A window starting at 5 s lies past the tone's end, and the result is 0, not an error.
    EXPECT_EQ(SP::dominantHz(file, 5, 1), 0) << "past the end of the track";
    // A missing file also gives 0, the same value as silence.
    EXPECT_EQ(SP::dominantHz(tmp.path() / "missing.wav", 0, 1), 0);
    media::testing::MovieSpec picture;
    // A movie made from a default MovieSpec, measured over its first half second, must give 0 as
    // well.
    EXPECT_EQ(SP::dominantHz(media::testing::writeMovie(tmp.path() / "mute.mp4", picture), 0, 0.5), 0);
}

TEST(SpeedSelfTest, RampFixtureCarriesItsFrameNumbers) {
    testing::TemporaryFolderScope tmp;
    // The ramp movie carries its frame index as a brightness level, and centreLevels reads back
    // one level per frame.
    const auto ramp = SP::makeRampFixture();
    ASSERT_TRUE(ramp);
    // The ramp has a fixed name in the temporary folder. The runs below check that it is removed
    // afterwards.
    EXPECT_EQ(*ramp, tmp.path() / "brimloft-speedtest-ramp.mov");
    const auto levels = SP::centreLevels(*ramp);
    ASSERT_EQ(levels.size(), 300u);
    for (int i : {0, 1, 2, 51, 52, 150, 299})
        EXPECT_NEAR(levels[i], (5 * i) % 256, 3) << "frame " << i;
    // An unreadable path gives an empty list.
    EXPECT_TRUE(SP::centreLevels(tmp.path() / "missing.mov").empty());
}

TEST(SpeedSelfTest, FailedExportsAreReportedOncePerCase) {
    testing::TemporaryFolderScope tmp;
    auto engines = SP::realEngines();
    // A short tone stands in for the fixture, so the run needs no real movie source.
    engines.makeFixture = [&](std::ostream&) -> std::optional<std::filesystem::path> {
        return media::testing::writeTone(tmp.path() / "fixture.wav", {1, 1, 440, 0.5});
    };
    // Every export throws. Each FAIL line repeats this message after "export failed — ".
    engines.exportMovie = [](const exporting::ExportRequest&) {
        throw exporting::ExportError(exporting::ExportErrorKind::failed, "the encoder would not start");
    };
    // Because the proxy engine returns nothing, the proxy check fails too.
    engines.retimeProxy = [](const models::Clip&, int) { return std::nullopt; };
    std::ostringstream out;
    // run returns false when any check fails.
    EXPECT_FALSE(SP::run(out, engines));
    const std::string text = out.str();
    for (const auto& c : SP::kCases)
        EXPECT_THAT(text, HasSubstr("[speedtest] FAIL — " + SP::caseName(c) +
                                    ": export failed — the encoder would not start\n"));
    // No measurement of a movie that was never written.
    EXPECT_THAT(text, Not(HasSubstr("LUFS")));
    // Neither the loudness nor the export-length measurement appears, because no movie exists to
    // measure.
    EXPECT_THAT(text, Not(HasSubstr("the export is")));
    EXPECT_THAT(text, HasSubstr("[speedtest] FAIL — the proxy renders\n"));
    // The summary counts six case failures plus the proxy failure, and lists the first case's
    // reason first, with entries joined by "; ".
    EXPECT_THAT(text, HasSubstr("[speedtest] FAILED (7): 2× pitch kept: export failed — the encoder would not start; "));
    // The fixture and the ramp movie are removed even when every export fails.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "fixture.wav"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "brimloft-speedtest-ramp.mov"));
}

TEST(SpeedSelfTest, ProxyRulesCatchAProxyOfTheWrongFrames) {
    testing::TemporaryFolderScope tmp;
    // The documents and caches folders are pointed into the temporary folder for this run.
    platform::setStandardFolders({tmp.path() / "Documents", tmp.path() / "Caches"});
    auto engines = SP::realEngines();
    // The speed cases end at once, so the run is about the proxy.
    engines.makeFixture = [&](std::ostream&) -> std::optional<std::filesystem::path> {
        return media::testing::writeTone(tmp.path() / "fixture.wav", {1, 1, 440, 0.5});
    };
    // A plain runtime_error ends each speed case at once.
    engines.exportMovie = [](const exporting::ExportRequest&) { throw std::runtime_error("not exported here"); };
    struct Case {
        const char* what;
        std::function<std::optional<std::filesystem::path>(const models::Clip&, int)> proxy;
        // failing lists prefixes of the rules this proxy must break, and an empty list means that
        // every rule passes.
        std::vector<std::string> failing;
    };
    const std::vector<Case> cases{
        {"the cache's own proxy", SP::realEngines().retimeProxy, {}},
        // Rendered at 9× beside the cache: frames from the wrong source
        // times, and a file the player's composition never finds.
        {"a proxy at 9×",
         [&](const models::Clip& clip, int fps) {
             // The plan is made at 9× instead of the clip's own speed, and the file is written
             // outside the cache.
             const auto plan = media::planRetime(clip.sourceStart, clip.duration, 9, fps);
             return media::RetimeProxyCache::render(*clip.sourceURL.filePath(), *plan, tmp.path() / "wrong.mov", {},
                                                    {});
         },
         {"every proxy frame is the source frame 10× along", "the player composition plays the proxy"}},
    };
    // The first rule includes its measured count, so both proxies, the 9× one too, must give
    // exactly 30 frames for 1 s.
    const std::vector<std::string> rules{"the 1 s proxy has 30 frames (got 30)",
                                         "every proxy frame is the source frame 10× along",
                                         "the player composition plays the proxy",
                                         "the export composition reads the real source", "both are the clip's length"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engines.retimeProxy = c.proxy;
        std::ostringstream out;
        EXPECT_FALSE(SP::run(out, engines));
        const std::string text = out.str();
        for (const std::string& rule : rules) {
            // rfind(f, 0) == 0 tests whether f is a prefix, so a rule fails when it starts with
            // one of the listed texts.
            const bool fails = std::any_of(c.failing.begin(), c.failing.end(),
                                           [&](const std::string& f) { return rule.rfind(f, 0) == 0; });
            // "ok" is padded with three spaces so that it lines up with "FAIL".
            EXPECT_THAT(text, HasSubstr((fails ? "[speedtest] FAIL — " : "[speedtest] ok   — ") + rule)) << text;
        }
        // The count is the six export failures plus this proxy's broken rules: 6 for the cache's
        // proxy and 8 for the 9× one.
        EXPECT_THAT(text, HasSubstr("[speedtest] FAILED (" + std::to_string(6 + c.failing.size()) + "): "));
        // The ramp movie is removed after each run, whichever proxy was used.
        EXPECT_FALSE(std::filesystem::exists(tmp.path() / "brimloft-speedtest-ramp.mov"));
    }
}

TEST(SpeedSelfTest, NoFixtureNoSummary) {
    auto engines = SP::realEngines();
    // Without a fixture the run stops before any case.
    engines.makeFixture = [](std::ostream&) { return std::nullopt; };
    std::ostringstream out;
    EXPECT_FALSE(SP::run(out, engines));
    // Exact equality: one line is printed, and there is no summary.
    EXPECT_EQ(out.str(), "[speedtest] could not write the fixture\n");
}

}  // namespace
}  // namespace brim::diagnostics
