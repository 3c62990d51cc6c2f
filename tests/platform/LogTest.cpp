/*
 * Checks that log() writes one line per call, starting with the product name and a colon.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

TEST(Log, EveryLineCarriesTheProductPrefix) {
    brim::platform::LogCapture capture;
    brim::platform::log("insert video failed: no track");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "BrimLoft: insert video failed: no track");
}
