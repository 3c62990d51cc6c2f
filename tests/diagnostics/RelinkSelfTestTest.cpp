// The relinking check: its path comparison, and a whole run on a virtual
// clock (the media probes run on real workers).
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "diagnostics/RelinkSelfTest.h"
#include "platform/Log.h"
#include "platform/VirtualScheduler.h"

namespace brim::diagnostics {
namespace {

TEST(RelinkSelfTest, PathsCompareWithoutALeadingPrivateFolder) {
    EXPECT_EQ(RelinkSelfTest::normalised("/private/var/folders/a.mov"), "/var/folders/a.mov");
    EXPECT_EQ(RelinkSelfTest::normalised("/var/folders/a.mov"), "/var/folders/a.mov");
    EXPECT_EQ(RelinkSelfTest::normalised("/privatevar/a.mov"), "/privatevar/a.mov");
    EXPECT_EQ(RelinkSelfTest::normalised("/private"), "/private");
}

TEST(RelinkSelfTest, EveryRulePassesAndTheWorkFolderIsRemoved) {
    platform::LogCapture quiet;
    platform::VirtualScheduler scheduler;
    std::ostringstream out;
    std::optional<bool> passed;
    RelinkSelfTest::start(scheduler, out, [&](bool ok) { passed = ok; });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The media probes run on real workers while the clock is virtual: each
    // step leaves them real time enough on a loaded machine, so the check's
    // own wait for the load (ten virtual seconds) does not run out first.
    while (!passed && std::chrono::steady_clock::now() < limit) {
        scheduler.advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(passed) << out.str();
    EXPECT_TRUE(*passed) << out.str();
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;
    EXPECT_NE(text.find("[relinktest] ok   \u2014 \u2026and the clip is there\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("[relinktest] PASSED\n"));
    EXPECT_EQ(text.find("FAIL"), std::string::npos);
}

}  // namespace
}  // namespace brim::diagnostics
