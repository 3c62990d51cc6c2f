#include "diagnostics/CacheSelfTest.h"
#include "media/HDRFlattener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace brim::diagnostics {
namespace {

TEST(CacheSelfTest, PrintsTheCopysNameAndTakesOnlyTheFlagsItOwns) {
    std::ostringstream out;
    EXPECT_EQ(CacheSelfTest::printCacheName("/nowhere/clip one.mov", out), 0);
    EXPECT_EQ(out.str(), media::HDRFlattener::cacheURL("/nowhere/clip one.mov").filename().string() + "\n");
    EXPECT_EQ(out.str().size(), std::string("sdr-.mov\n").size() + 32);

    // One file, one name, however its path is typed.
    const auto nameOf = [](const std::string& path) {
        std::ostringstream printed;
        CacheSelfTest::printCacheName(path, printed);
        return printed.str();
    };
    const std::string full = (std::filesystem::current_path() / "vid.mp4").string();
    EXPECT_EQ(nameOf("vid.mp4"), nameOf(full));
    EXPECT_EQ(nameOf("./vid.mp4"), nameOf(full));
    EXPECT_EQ(nameOf("sub/../vid.mp4"), nameOf(full));
    EXPECT_EQ(nameOf(full), media::HDRFlattener::cacheURL(full).filename().string() + "\n");
    EXPECT_NE(nameOf("other.mp4"), nameOf(full));
    // An empty path names no file: no name, and the input is missing.
    std::ostringstream none, why;
    EXPECT_EQ(CacheSelfTest::printCacheName("", none, why), 2);
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(why.str(), "cachename: missing input path\n");

    // "--cachename" standing last is passed over; without "--cachetest"
    // nothing runs.
    EXPECT_FALSE(CacheSelfTest::runIfRequested({"--cachename"}));
    EXPECT_FALSE(CacheSelfTest::runIfRequested({"--lanetest", "--cachename"}));
    EXPECT_FALSE(CacheSelfTest::runIfRequested({}));
    EXPECT_EQ(CacheSelfTest::runIfRequested({"--cachename", "/nowhere/a.mov", "--cachetest"}), 0);
}

}  // namespace
}  // namespace brim::diagnostics
