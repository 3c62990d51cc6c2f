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

class SelfTestChecks : public ::testing::Test {
protected:
    testing::TemporaryFolderScope tmp;
    testing::StandIns state{tmp.path(), {}, 0};
    SelfTest::Engines engines = testing::standInEngines(state);
    std::ostringstream out;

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
    EXPECT_NE(text.find("[fittest] inside left    ( 398, 960) = ("), std::string::npos) << text;
    EXPECT_NE(text.find("[fittest] outside bottom ( 540,1068) = ("), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("FITTEST OK\n")) << text;
}

TEST_F(SelfTestChecks, AlphaPassesWhenTransparencySurvivesAndTheImageIsFitted) {
    SelfTest::runAlpha(engines, output("alpha.mp4"), out);
    EXPECT_NE(out.str().find("[alphatest] exported " + output("alpha.mp4") + "\n"), std::string::npos);
    EXPECT_TRUE(out.str().ends_with("ALPHATEST OK\n")) << out.str();
}

TEST_F(SelfTestChecks, GradePassesAndFailsWhenTheGradeReachesImagesOrIsLost) {
    SelfTest::runGrade(engines, output("grade.mp4"), out);
    EXPECT_NE(out.str().find("[gradetest] thumbnail matches the export at every sample\n"), std::string::npos);
    EXPECT_TRUE(out.str().ends_with("GRADETEST OK\n")) << out.str();

    state.faults.gradeReachesImages = true;
    ModeError reached = failure([&] { SelfTest::runGrade(engines, output("grade.mp4"), out); });
    EXPECT_EQ(reached.domain(), "gradetest");
    EXPECT_EQ(reached.code(), 33);
    EXPECT_NE(reached.message().find(" \u2014 the grade reached the image"), std::string::npos);

    state.faults = {};
    state.faults.noGrade = true;
    ModeError lost = failure([&] { SelfTest::runGrade(engines, output("grade.mp4"), out); });
    EXPECT_EQ(lost.code(), 32);
    EXPECT_EQ(lost.message().rfind("the blue footage should have been turned grey by the Mono grade, got (", 0), 0u);
}

TEST_F(SelfTestChecks, NativeFailsWhenABurnedInCaptionChangesTheFootage) {
    state.faults.captionDarkensFrame = true;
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
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "brimloft-native-1078x1916.mp4"));
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "brimloft-nativetest-1-true.mp4"));
}

TEST_F(SelfTestChecks, ImageRefusesWhatIsNotAnImage) {
    media::testing::MovieSpec spec;
    spec.frames = 3;
    const auto movie = media::testing::writeMovie(tmp.path() / "clip.mp4", spec);
    ModeError notImage = failure([&] { SelfTest::runImage(engines, movie.string(), output("i.mp4"), out); });
    EXPECT_EQ(notImage.domain(), "imagetest");
    EXPECT_EQ(notImage.code(), 2);
    EXPECT_EQ(notImage.message(), movie.string() + " is not an image");
    ModeError missing = failure([&] { SelfTest::runImage(engines, output("none.png"), output("i.mp4"), out); });
    EXPECT_EQ(missing.code(), 1);
    EXPECT_EQ(missing.message(), "could not load " + output("none.png"));
    EXPECT_EQ(state.exports, 0);
}

TEST_F(SelfTestChecks, ParityFailsWhenTheExportLosesTheGrade) {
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
