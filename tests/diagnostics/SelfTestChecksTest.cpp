// The media checks themselves, driven through stand-in engines: each passes
// on a faithful road and fails, naming itself and the broken rule, when a
// fault is switched on (a grade that reaches image clips, a grade that is
// lost, a caption burn-in that changes the footage).
#include "diagnostics/SelfTest.h"
#include "StandInEngines.h"
#include "TemporaryFolderScope.h"

#include "media/testing/Fixtures.h"

#include <gtest/gtest.h>

#include <sstream>

namespace brim::diagnostics {
namespace {

using SelfTest::ModeError;

// Runs each media check against engines built over a shared StandIns state whose faults flags a
// test switches on. Each check must pass on the untouched state. For each fault it must throw a
// ModeError that carries the check's domain, its rule code and a message naming the broken rule.
// Every test gets a fresh temporary folder, engines wired to state, and an out stream that
// collects the check's report. failure() runs a check and returns the error it throws, or records
// a test failure if the check returns normally. Within one test, faults are reset or overwritten
// before the next fault is tried.
class SelfTestChecks : public ::testing::Test {
protected:
    testing::TemporaryFolderScope tmp;
    // Declared after tmp and before engines because members initialise in declaration order: state
    // uses tmp's folder, and engines are built from state.
    testing::StandIns state{tmp.path(), {}, 0};
    // A copy that a test may change one function at a time, as the export and transcription tests
    // below do.
    SelfTest::Engines engines = testing::standInEngines(state);
    std::ostringstream out;

    // Places each export in the test's temporary folder.
    std::string output(const std::string& name) const { return (tmp.path() / name).string(); }

    // The error a check throws, or a failure when it passes.
    template <class F>
    ModeError failure(F&& run) {
        try {
            run();
        } catch (const ModeError& e) {
            return e;
        }
        ADD_FAILURE() << "the check passed:\n" << out.str();
        return SelfTest::err("none", 0, "");
    }
};

TEST_F(SelfTestChecks, FitPassesWhenTheImageKeepsItsOwnSize) {
    SelfTest::runFit(engines, output("fit.mp4"), out);
    const std::string text = out.str();
    // The sample lines use the padded format that the measure test checks. The label is
    // left-aligned in 14 columns and each coordinate is right-aligned in 4, so 398 prints as "
    // 398".
    EXPECT_NE(text.find("[fittest] inside left    ( 398, 960) = ("), std::string::npos) << text;
    EXPECT_NE(text.find("[fittest] outside bottom ( 540,1068) = ("), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("FITTEST OK\n")) << text;
}

// Run through the dispatcher with both output streams in one, as a script
// reading the last line sees it: the success line comes last, after the
// timing.
TEST_F(SelfTestChecks, TheSuccessLineIsTheLastLineOfTheRun) {
    // Only the fit check is offered, and "/t/" is the default folder. Because the output is named,
    // the movie lands in tmp instead.
    const auto selection = SelfTest::select({"--fittest", output("fit.mp4")}, {SelfTest::Check::fit}, "/t/");
    ASSERT_TRUE(selection);
    std::ostringstream merged;
    // Both the report stream and the error stream are the same stream, so their lines interleave
    // as a terminal would show them. A passing run returns 0.
    EXPECT_EQ(SelfTest::runSelection(engines, *selection, merged, merged), 0);
    const std::string text = merged.str();
    EXPECT_NE(text.find("[fittest] outside bottom ( 540,1068) = ("), std::string::npos) << text;
    // " s\n" ends the timing line, so the timing directly precedes the OK line.
    EXPECT_NE(text.find(" s\nFITTEST OK\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nFITTEST OK\n")) << text;
    EXPECT_TRUE(std::filesystem::exists(output("fit.mp4")));
}

TEST_F(SelfTestChecks, AlphaPassesWhenTransparencySurvivesAndTheImageIsFitted) {
    SelfTest::runAlpha(engines, output("alpha.mp4"), out);
    EXPECT_NE(out.str().find("[alphatest] exported " + output("alpha.mp4") + "\n"), std::string::npos);
    EXPECT_TRUE(out.str().ends_with("ALPHATEST OK\n")) << out.str();
}

// Each fails on the fault it exists to catch: an image that lost its
// transparency, and one not fitted at its own size.
TEST_F(SelfTestChecks, AlphaFailsWhenTheImageLosesItsTransparency) {
    // With transparency stripped, the sample that should see the blue bed through the image fails
    // as rule 13.
    state.faults.alphaStripped = true;
    ModeError lost = failure([&] { SelfTest::runAlpha(engines, output("alpha.mp4"), out); });
    EXPECT_EQ(lost.domain(), "alphatest");
    EXPECT_EQ(lost.code(), 13) << lost.message();
    EXPECT_EQ(lost.message().rfind("transparent area should show the blue bed through it, got (", 0), 0u);
    EXPECT_TRUE(lost.message().ends_with(" \u2014 the image's alpha was lost on the way to the composition"))
        << lost.message();
    EXPECT_EQ(out.str().find("ALPHATEST OK"), std::string::npos);

    // Scaled up to fill the square: the check fails too (the red square
    // then reaches the side sample, so rule 13 trips before rule 14).
    state.faults = {};
    state.faults.imageScale = 3.6;
    // Cleared so this run's report starts empty.
    out.str("");
    ModeError filled = failure([&] { SelfTest::runAlpha(engines, output("alpha.mp4"), out); });
    EXPECT_TRUE(filled.code() == 13 || filled.code() == 14) << filled.what();
}

TEST_F(SelfTestChecks, FitFailsWhenTheImageIsScaled) {
    // At 1.25 a 300x200 image becomes 375x250 and spills past its own border, so the outside-left
    // sample sees image and rule 44 trips. At 0.8 it becomes 240x160, so the inside-left sample
    // falls on the bed and rule 43 trips.
    const struct {
        double scale;
        int code;
        const char* probe;
        const char* explanation;
    } cases[] = {
        {1.25, 44, "outside left of a 300x200 image should be the bed, got (",
         " \u2014 the image was scaled up / stretched instead of left at its own size"},
        {0.8, 43, "inside left of a 300x200 image should still be the image, got (",
         " \u2014 it was drawn smaller than its own pixels"},
    };
    for (const auto& c : cases) {
        // Labels any failure in this iteration with its scale.
        SCOPED_TRACE(c.scale);
        state.faults.imageScale = c.scale;
        // Cleared so the OK-absence check below sees only this iteration's report.
        out.str("");
        ModeError scaled = failure([&] { SelfTest::runFit(engines, output("fit.mp4"), out); });
        EXPECT_EQ(scaled.domain(), "fittest");
        EXPECT_EQ(scaled.code(), c.code) << scaled.message();
        EXPECT_EQ(scaled.message().rfind(c.probe, 0), 0u) << scaled.message();
        EXPECT_TRUE(scaled.message().ends_with(c.explanation)) << scaled.message();
        EXPECT_EQ(out.str().find("FITTEST OK"), std::string::npos);
    }
}

TEST_F(SelfTestChecks, GradePassesAndFailsWhenTheGradeReachesImagesOrIsLost) {
    SelfTest::runGrade(engines, output("grade.mp4"), out);
    // The passing run compares the thumbnail with the export at every sample before printing OK.
    EXPECT_NE(out.str().find("[gradetest] thumbnail matches the export at every sample\n"), std::string::npos);
    EXPECT_TRUE(out.str().ends_with("GRADETEST OK\n")) << out.str();

    // A grade that also reaches image clips fails rule 33. out is not cleared here, so the error's
    // message is checked instead of the report.
    state.faults.gradeReachesImages = true;
    ModeError reached = failure([&] { SelfTest::runGrade(engines, output("grade.mp4"), out); });
    EXPECT_EQ(reached.domain(), "gradetest");
    EXPECT_EQ(reached.code(), 33);
    EXPECT_NE(reached.message().find(" \u2014 the grade reached the image"), std::string::npos);

    state.faults = {};
    // With no grade at all, the blue footage stays blue and rule 32 names the missing Mono grade.
    state.faults.noGrade = true;
    ModeError lost = failure([&] { SelfTest::runGrade(engines, output("grade.mp4"), out); });
    EXPECT_EQ(lost.code(), 32);
    EXPECT_EQ(lost.message().rfind("the blue footage should have been turned grey by the Mono grade, got (", 0), 0u);
}

TEST_F(SelfTestChecks, NativeFailsWhenABurnedInCaptionChangesTheFootage) {
    state.faults.captionDarkensFrame = true;
    // No extra clip is given, so the check uses only its own two sources, 1080x1920 and 1078x1916,
    // each exported with and without a caption.
    ModeError darkened = failure([&] { SelfTest::runNative(engines, std::nullopt, out); });
    EXPECT_EQ(darkened.domain(), "nativetest");
    EXPECT_EQ(darkened.code(), 63);
    // Both sources fail; every luma line was printed before the error.
    EXPECT_NE(darkened.message().find("1080x1920: luma "), std::string::npos) << darkened.message();
    EXPECT_NE(darkened.message().find(" under a caption; 1078x1916: luma "), std::string::npos) << darkened.message();
    const std::string text = out.str();
    for (const char* line : {"[nativetest] 1080x1920 caption=false luma ", "[nativetest] 1080x1920 caption=true luma ",
                             "[nativetest] 1078x1916 caption=false luma ", "[nativetest] 1078x1916 caption=true luma "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The fixtures and the exports stay, named as the check names them.
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "brimloft-native-1078x1916.mp4"));
    for (const char* name : {"brimloft-nativetest-0-false.mp4", "brimloft-nativetest-0-true.mp4",
                             "brimloft-nativetest-1-false.mp4", "brimloft-nativetest-1-true.mp4"})
        EXPECT_TRUE(std::filesystem::exists(tmp.path() / name)) << name;
}

TEST_F(SelfTestChecks, ImageRefusesWhatIsNotAnImage) {
    media::testing::MovieSpec spec;
    spec.frames = 3;
    // A real three-frame movie, so the refusal comes from its kind and not from a missing file.
    const auto movie = media::testing::writeMovie(tmp.path() / "clip.mp4", spec);
    ModeError notImage = failure([&] { SelfTest::runImage(engines, movie.string(), output("i.mp4"), out); });
    EXPECT_EQ(notImage.domain(), "imagetest");
    EXPECT_EQ(notImage.code(), 2);
    // A movie is refused with code 2. A path that does not exist is refused with code 1.
    EXPECT_EQ(notImage.message(), movie.string() + " is not an image");
    ModeError missing = failure([&] { SelfTest::runImage(engines, output("none.png"), output("i.mp4"), out); });
    EXPECT_EQ(missing.code(), 1);
    EXPECT_EQ(missing.message(), "could not load " + output("none.png"));
    // Neither refusal reached the export engine.
    EXPECT_EQ(state.exports, 0);
}

// An export of the right length without a picture is no export: the
// still-image and whole-road checks also ask for a decodable frame of the
// canvas size.
TEST_F(SelfTestChecks, AnExportWithoutPictureFailsTheStillAndWholeRoadChecks) {
    // The replacement writes a sound-only file to the job's output. Its length matches the
    // composition's 6 seconds, as the report's dur=6.0 shows, but it has no video track.
    engines.exportMovie = [](const SelfTest::ExportJob& job) {
        media::testing::writeTone(job.output, {0, 6, 1000, 0.5});
    };
    const auto picture = media::testing::writePng(tmp.path() / "picture.png", 320, 180, false);
    ModeError still = failure([&] { SelfTest::runImage(engines, picture.string(), output("i.mp4"), out); });
    EXPECT_EQ(still.domain(), "imagetest");
    EXPECT_EQ(still.code(), 7);
    // Code 7 reports the missing frame together with the video track's size, which is 0x0 here.
    EXPECT_EQ(still.message(), "the exported movie has no decodable 1080x1920 video frame (video track 0x0)");
    EXPECT_NE(out.str().find("[imagetest] composition dur=6.00 canvas=(1080.0, 1920.0)\n"), std::string::npos);
    EXPECT_NE(out.str().find(" size=(0.0, 0.0) dur=6.0"), std::string::npos) << out.str();

    // Reports progress once and returns seven one-letter words, each 0.15 s long and starting 0.2
    // s apart. For example, a runs 0.1–0.25 and g runs 1.3–1.45. From these the check builds 3
    // cues and a 0.50–1.50 overlay.
    engines.transcribe = [](const composition::BuiltComposition&, const std::function<void(const std::string&)>& p) {
        p("Transcribing with Whisper\u2026");
        std::vector<models::CaptionWord> words;
        for (int i = 0; i < 7; ++i) {
            models::CaptionWord w;
            w.text = std::string(1, static_cast<char>('a' + i));
            w.start = 0.1 + i * 0.2;
            w.end = w.start + 0.15;
            words.push_back(w);
        }
        return words;
    };
    media::testing::MovieSpec spec;
    spec.frames = 45;
    spec.tone = media::testing::Tone{0, 1.5, 1000, 0.5};
    const auto movie = media::testing::writeMovie(tmp.path() / "speech.mp4", spec);
    out.str("");
    // The whole pipeline fails with code 2 only at the export. Every earlier stage has already
    // written its report line by then.
    ModeError road = failure([&] { SelfTest::run(engines, movie.string(), output("s.mp4"), out); });
    EXPECT_EQ(road.domain(), "selftest");
    EXPECT_EQ(road.code(), 2);
    const std::string text = out.str();
    EXPECT_NE(text.find("[selftest] Transcribing with Whisper\u2026\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[selftest] transcribed 7 words\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[selftest] 3 caption cues, overlapping: false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[selftest] 1 text overlay 0.50-1.50\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SELFTEST OK"), std::string::npos);
}

TEST_F(SelfTestChecks, ParityFailsWhenTheExportLosesTheGrade) {
    // Without the grade, the Mono export drifts from its preview by more than the ungraded pair
    // does, so rule 42 trips after both rows were printed.
    state.faults.noGrade = true;
    ModeError drifted = failure([&] { SelfTest::runParity(engines, out); });
    EXPECT_EQ(drifted.domain(), "paritytest");
    EXPECT_EQ(drifted.code(), 42);
    EXPECT_NE(drifted.message().find("more than an ungraded export does, on "), std::string::npos);
    const std::string text = out.str();
    EXPECT_NE(text.find("[paritytest] no grade       preview vs export: "), std::string::npos) << text;
    EXPECT_NE(text.find("[paritytest] Mono B&W       preview vs export: "), std::string::npos) << text;
    // No export is left behind, also after a failure.
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("brimloft-parity-") &&
                     entry.path().extension() == ".mp4")
            << entry.path();
}

}  // namespace
}  // namespace brim::diagnostics
