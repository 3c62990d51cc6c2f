// The HDR check on the real exporter, with a flattener that fails or that
// hands back footage still tagged HDR: each fault ends the check on its rule.
// (The check's pass on the real road runs as "hdrtest" in tests/app.)
#include "diagnostics/SelfTest.h"
#include "TemporaryFolderScope.h"

#include <gtest/gtest.h>

#include <sstream>

namespace brim::diagnostics {
namespace {

TEST(HDRCheck, NamesEachFlatteningFault) {
    testing::TemporaryFolderScope tmp;
    struct Case {
        const char* what;
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> sdrCopy;
        int code;
    };
    const std::vector<Case> cases{
        {"no copy", [](const std::filesystem::path&) { return std::nullopt; }, 55},
        {"the source handed back", [](const std::filesystem::path& source) { return std::optional(source); }, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelfTest::Engines engines;
        engines.exportMovie = SelfTest::installedEngines().exportMovie;
        engines.sdrCopy = c.sdrCopy;
        std::ostringstream out;
        try {
            SelfTest::runHDR(engines, out);
            ADD_FAILURE() << "the check passed:\n" << out.str();
        } catch (const SelfTest::ModeError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what() << "\n" << out.str();
            EXPECT_EQ(e.domain(), "hdrtest");
            // The bands were judged before the flattening failed.
            EXPECT_NE(out.str().find("[hdrtest] highlights stay separated through the grade\n"), std::string::npos);
            EXPECT_EQ(out.str().find("HDRTEST OK"), std::string::npos);
        }
        EXPECT_TRUE(std::filesystem::exists(tmp.path() / "brimloft-hdrtest.mp4"));
    }
}

}  // namespace
}  // namespace brim::diagnostics
