// The media checks' dispatcher: which check a command line picks, with which
// arguments, and how a run ends (status, failure line, missing input).
#include "diagnostics/DiagnosticRegistry.h"
#include "diagnostics/SelfTest.h"
#include "TemporaryFolderScope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace brim::diagnostics {
namespace {

using SelfTest::Check;

// Tests SelfTest's command-line dispatch. select scans the arguments for a check flag in
// check-table order and skips checks that are not in the available list. It returns a selection
// holding input, output, an optional extra argument, and flags for a missing input and for an
// output named on the command line. An output that is not named defaults to the given folder plus
// "brimloft-<check>.mp4". runSelection runs the selection: a missing input ends with kInputMissing
// and a line on the error stream, and a thrown error ends with kFailed and a FAILED line. kAll
// leaves out hdr.
const std::vector<Check> kAll{Check::image, Check::alpha, Check::parity, Check::grade,
                              Check::fit,   Check::native, Check::pipeline};

// check empty means select should find nothing, and extra empty means no extra argument at all.
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<Check> check;
    std::string input, output;
    std::optional<std::string> extra;
    bool missing;
};

TEST(SelfTestDispatch, PicksTheCheckAndItsArgumentsByTableOrder) {
    // The default folder. An unnamed output becomes this folder plus the check's file name.
    const std::string tmp = "/tmp/x/";
    // A flag with nothing after it, or an empty string as input, sets missing. An empty extra is
    // still present but counts as missing. Parity ignores any following argument. A flag is only
    // recognised when it matches exactly, without "=1" and in lower case.
    const std::vector<Case> cases{
        {"no flag", {"--other", "a"}, std::nullopt, "", "", std::nullopt, false},
        {"table order wins", {"--selftest", "m.mov", "--imagetest", "p.png"}, Check::image, "p.png",
         tmp + "brimloft-imagetest.mp4", std::nullopt, false},
        // The output is taken by position even when it looks like a flag.
        {"grade then fit", {"--gradetest", "--fittest"}, Check::grade, "", "--fittest", std::nullopt, false},
        {"fit then grade last", {"--fittest", "--gradetest"}, Check::grade, "", tmp + "brimloft-gradetest.mp4",
         std::nullopt, false},
        {"image last", {"--selftest", "m.mov", "--imagetest"}, Check::image, "", tmp + "brimloft-imagetest.mp4",
         std::nullopt, true},
        {"image empty input", {"--imagetest", "", "out.mp4"}, Check::image, "", "out.mp4", std::nullopt, true},
        {"native last", {"--nativetest"}, Check::native, "", "", std::nullopt, false},
        {"native extra", {"--nativetest", "clip.mov"}, Check::native, "", "", std::string("clip.mov"), false},
        {"native extra empty", {"--nativetest", ""}, Check::native, "", "", std::string(""), true},
        {"first occurrence decides", {"--fittest", "a.mp4", "--fittest", "b.mp4"}, Check::fit, "", "a.mp4",
         std::nullopt, false},
        {"selftest input and output", {"--selftest", "m.mov", "o.mp4"}, Check::pipeline, "m.mov", "o.mp4",
         std::nullopt, false},
        {"parity takes nothing", {"--paritytest", "x"}, Check::parity, "", "", std::nullopt, false},
        {"flag must match whole", {"--fittest=1", "--FITTEST"}, std::nullopt, "", "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = SelfTest::select(c.args, kAll, tmp);
        // Presence must agree first, and a case that expects no check skips the field checks.
        ASSERT_EQ(s.has_value(), c.check.has_value());
        if (!s) continue;
        EXPECT_EQ(s->check, *c.check);
        EXPECT_EQ(s->input, c.input);
        EXPECT_EQ(s->output, c.output);
        EXPECT_EQ(s->extra.has_value(), c.extra.has_value());
        if (s->extra && c.extra) {
            // The extra is a path, so it is compared through its string form.
            EXPECT_EQ(s->extra->string(), *c.extra);
        }
        EXPECT_EQ(s->inputMissing, c.missing);
        // Expected as derived: true only for an output that is not empty and not under the default
        // folder. For example, "out.mp4" gives true, tmp + "brimloft-imagetest.mp4" gives false,
        // and native's "" gives false.
        EXPECT_EQ(s->outputNamed, !c.output.empty() && !c.output.starts_with(tmp));
    }
}

TEST(SelfTestDispatch, AChecksWithoutItsEnginesIsPassedOver) {
    // Without the image check the same command line runs the pipeline check.
    const auto s = SelfTest::select({"--selftest", "m.mov", "--imagetest", "p.png"}, {Check::pipeline}, "/t/");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->check, Check::pipeline);
    // hdr is not in kAll, so its flag selects nothing.
    EXPECT_FALSE(SelfTest::select({"--hdrtest"}, kAll, "/t/"));

    SelfTest::Engines none;
    // With empty Engines no check in the table is available.
    for (const auto& row : SelfTest::checkTable()) EXPECT_FALSE(SelfTest::available(row.check, none)) << row.name;
    SelfTest::Engines exportOnly;
    exportOnly.exportMovie = [](const SelfTest::ExportJob&) {};
    // An export function alone is enough for alpha and native. fit, pipeline and hdr need more,
    // and adding sdrCopy makes hdr available.
    EXPECT_TRUE(SelfTest::available(Check::alpha, exportOnly));
    EXPECT_TRUE(SelfTest::available(Check::native, exportOnly));
    EXPECT_FALSE(SelfTest::available(Check::fit, exportOnly));
    EXPECT_FALSE(SelfTest::available(Check::pipeline, exportOnly));
    EXPECT_FALSE(SelfTest::available(Check::hdr, exportOnly));
    exportOnly.sdrCopy = [](const std::filesystem::path&) { return std::nullopt; };
    EXPECT_TRUE(SelfTest::available(Check::hdr, exportOnly));
}

TEST(SelfTestDispatch, MissingInputWritesToStandardErrorAndEndsWithTwo) {
    for (Check check : {Check::image, Check::pipeline}) {
        const auto s = SelfTest::select({check == Check::image ? "--imagetest" : "--selftest"}, kAll, "/t/");
        ASSERT_TRUE(s);
        std::ostringstream out, errors;
        // The Engines are empty: missing input is reported before any engine is needed, and
        // nothing goes to out.
        EXPECT_EQ(SelfTest::runSelection({}, *s, out, errors), kInputMissing);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(errors.str(), check == Check::image ? "imagetest: missing input image path\n"
                                                      : "selftest: missing input path\n");
    }
}

TEST(SelfTestDispatch, AThrownErrorBecomesTheFailureLineNamingTheCheck) {
    testing::TemporaryFolderScope tmp;
    SelfTest::Engines engines;
    // The export throws, so the output path in a folder that does not exist is never created.
    engines.exportMovie = [](const SelfTest::ExportJob&) { throw std::runtime_error("Export failed."); };
    const auto s = SelfTest::select({"--alphatest", "/nonexistent-folder/out.mp4"}, kAll, "/t/");
    ASSERT_TRUE(s);
    std::ostringstream out, errors;
    EXPECT_EQ(SelfTest::runSelection(engines, *s, out, errors), kFailed);
    // The fixtures were written and detected before the export failed.
    EXPECT_NE(out.str().find("[alphatest] wrote test PNGs; alpha detected correctly\n"), std::string::npos);
    EXPECT_NE(out.str().find("ALPHATEST FAILED: Export failed.\n"), std::string::npos);
    EXPECT_EQ(out.str().find("ALPHATEST OK"), std::string::npos);
    // The timing line goes to the error stream even on failure.
    EXPECT_NE(errors.str().find("[alphatest] took "), std::string::npos);

    // The movie stays after the run, named on the command line or not.
    engines.exportMovie = [](const SelfTest::ExportJob& job) {
        std::ofstream(job.output) << "not a movie";
        throw std::runtime_error("Export failed.");
    };
    const auto named = SelfTest::select({"--alphatest", (tmp.path() / "named.mp4").string()}, kAll, "/t/");
    // The temporary folder becomes the default folder, so the unnamed output lands at
    // tmp/brimloft-alphatest.mp4.
    const auto unnamed = SelfTest::select({"--alphatest"}, kAll, tmp.path().string() + "/");
    EXPECT_EQ(SelfTest::runSelection(engines, *named, out, errors), kFailed);
    EXPECT_EQ(SelfTest::runSelection(engines, *unnamed, out, errors), kFailed);
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "named.mp4"));
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "brimloft-alphatest.mp4"));
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "brimloft-alpha-fg.png"));  // fixtures stay

    // Standard output and standard error in one stream: the timing comes
    // before the failure line, which is the run's last line.
    std::ostringstream merged;
    EXPECT_EQ(SelfTest::runSelection(engines, *named, merged, merged), kFailed);
    const std::string text = merged.str();
    const auto took = text.find("[alphatest] took ");
    ASSERT_NE(took, std::string::npos) << text;
    EXPECT_LT(took, text.find("ALPHATEST FAILED: Export failed.\n")) << text;
    EXPECT_TRUE(text.ends_with(" s\nALPHATEST FAILED: Export failed.\n")) << text;

    // what() is built as "<domain> error <code>: <message>".
    const SelfTest::ModeError e = SelfTest::err("fittest", 43, "inside left ...");
    EXPECT_EQ(e.domain(), "fittest");
    EXPECT_EQ(e.code(), 43);
    EXPECT_STREQ(e.what(), "fittest error 43: inside left ...");
}

}  // namespace
}  // namespace brim::diagnostics
