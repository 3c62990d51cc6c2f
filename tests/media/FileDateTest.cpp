// The creation date of a media file, read from the file system.
#include "media/FileDate.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using brim::media::fileDate;
using brim::models::Date;

TEST(MediaFileDate, UnreadableFilesGiveTheDistantPast) {
    brim::testing::TempDir dir;
    EXPECT_EQ(fileDate(dir / "missing.mov"), Date::distantPast());
    brim::testing::writeFile(dir / "clip.mov", "x");
    Date created = fileDate(dir / "clip.mov");
    // File systems that keep no creation date give the distant past too.
    if (created != Date::distantPast()) {
        EXPECT_NEAR(created.secondsSinceReferenceDate, Date::now().secondsSinceReferenceDate, 600);
    }
}
