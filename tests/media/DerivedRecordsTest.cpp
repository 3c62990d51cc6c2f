// A derived file stands only for the bytes it was made from. Its name
// follows the source's path and whole-second time, which another file put
// there with its time kept (`touch -r`, `cp -p`, `rsync -a`, a camera tool
// setting the recording time) shares: the record beside it tells them apart,
// and a derived file of other bytes is made anew. A change that keeps the
// bytes (touched, an identical copy) reuses it.
#include "media/CacheFiles.h"
#include "media/HDRFlattener.h"
#include "media/RetimeProxy.h"
#include "media/StillVideo.h"
#include "media/VideoDecoder.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "support/ReplacedFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace brim::media {
namespace {

namespace fs = std::filesystem;
using brim::testing::Replacement;

class DerivedRecords : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::standardFolders();
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
    }
    void TearDown() override { platform::setStandardFolders(saved_); }

    brim::testing::TempDir dir_{"brimloft-derived-"};
    platform::StandardFolders saved_;
};

// What a derived movie shows: its size, its length and its first picture's
// colour at its centre.
struct Shown {
    int width = 0, height = 0, pictures = 0;
    int red = 0, blue = 0;
};
Shown shown(const fs::path& movie) {
    Shown s;
    VideoDecoder decoder(movie);
    s.width = decoder.displayWidth();
    s.height = decoder.displayHeight();
    while (auto f = decoder.next()) {
        if (s.pictures++ == 0) {
            RgbaImage image;
            decoder.toRgba(*f, image);
            const std::uint8_t* p = image.at(image.width / 2, image.height / 2);
            s.red = p[0];
            s.blue = p[2];
        }
    }
    return s;
}

TEST_F(DerivedRecords, ADerivedFileIsMadeAnewForOtherBytesAtItsSourcesPathAndTime) {
    struct Kind {
        const char* what;
        std::function<void(const fs::path&)> first, second;  // two sources of different bytes
        std::string extension;
        std::function<std::optional<fs::path>(const fs::path&)> derive;   // finds or makes it
        std::function<std::optional<fs::path>(const fs::path&)> finds;    // only finds it
        std::function<bool(const Shown&)> ofFirst, ofSecond;
    };
    // An opaque picture of one colour.
    const auto plain = [](const fs::path& file, double red, double blue) {
        testing::RectPicture picture;
        picture.width = 40, picture.height = 30;
        picture.background = {0, 0, 0, 0, red, 0, blue, 1};
        testing::writeRectPng(file, picture);
    };
    const auto fast = [](const fs::path& file) {
        models::Clip c;
        c.sourceURL = models::Url::fromFilePath(file);
        c.duration = 0.5;
        c.speed = 2;
        return c;
    };
    const Kind kinds[] = {
        {"an SDR copy", [](const fs::path& f) { testing::writeHlgMovie(f, 6); },
         [](const fs::path& f) { testing::writeHlgMovie(f, 12); }, ".mov",
         [](const fs::path& s) { return HDRFlattener::shared().flattened(s); },
         [](const fs::path& s) { return HDRFlattener::cached(s); },
         [](const Shown& s) { return s.pictures == 6; }, [](const Shown& s) { return s.pictures == 12; }},
        {"a still video", [&](const fs::path& f) { plain(f, 1, 0); }, [&](const fs::path& f) { plain(f, 0, 1); },
         ".png", [](const fs::path& s) { return ImageVideoCache::shared().videoURL(s); },
         [](const fs::path& s) -> std::optional<fs::path> {
             const fs::path p = ImageVideoCache::cacheURL(s);
             if (CacheFiles::standsFor(p, FileVersion::checked(s))) return p;
             return std::nullopt;
         },
         [](const Shown& s) { return s.red > 200 && s.blue < 60; },
         [](const Shown& s) { return s.blue > 200 && s.red < 60; }},
        {"a retime proxy",
         [](const fs::path& f) {
             testing::MovieSpec m;
             m.frames = 30;
             testing::writeMovie(f, m);
         },
         [](const fs::path& f) {
             testing::MovieSpec m;
             m.frames = 30;
             m.width = 96;
             testing::writeMovie(f, m);
         },
         ".mp4", [&](const fs::path& s) { return RetimeProxyCache::shared().proxy(fast(s), 30); },
         [&](const fs::path& s) -> std::optional<fs::path> {
             const auto p = RetimeProxyCache::cacheURL(fast(s), 30);
             if (p && CacheFiles::standsFor(*p, FileVersion::checked(s))) return p;
             return std::nullopt;
         },
         [](const Shown& s) { return s.width == 64; }, [](const Shown& s) { return s.width == 96; }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        const fs::path source = dir_ / ("take" + k.extension);
        const fs::path secondTake = dir_ / ("second" + k.extension);
        k.first(source);
        k.second(secondTake);

        const auto made = k.derive(source);
        ASSERT_TRUE(made);
        EXPECT_TRUE(k.ofFirst(shown(*made)));
        EXPECT_TRUE(fs::exists(CacheFiles::recordPath(*made)));
        EXPECT_EQ(k.finds(source), made);

        // Its rights changed (its time kept, so its name too): the same
        // bytes keep their derived file, not made again.
        const auto written = fs::last_write_time(*made);
        ASSERT_TRUE(brim::testing::harmlessChanges()[1].change(source));
        EXPECT_EQ(k.finds(source), made);
        EXPECT_EQ(k.derive(source), made);
        EXPECT_EQ(fs::last_write_time(*made), written);

        // The other take put at the path with the first one's time: the
        // same name, other bytes. Not served the first one's file.
        brim::testing::replaceKeepingTime(source, brim::testing::readFile(secondTake), Replacement::renamedOver);
        EXPECT_FALSE(k.finds(source));
        const auto again = k.derive(source);
        ASSERT_TRUE(again);
        EXPECT_EQ(again, made) << "the name is the recipe's";
        EXPECT_TRUE(k.ofSecond(shown(*again)));
        EXPECT_EQ(k.finds(source), again);

        // A derived file without a record (an earlier version's, or one cut
        // off between its move into place and its record's) stands for
        // nothing and is made anew.
        fs::remove(CacheFiles::recordPath(*again));
        EXPECT_FALSE(k.finds(source));
        const auto remade = k.derive(source);
        ASSERT_TRUE(remade);
        EXPECT_TRUE(k.ofSecond(shown(*remade)));
        EXPECT_TRUE(fs::exists(CacheFiles::recordPath(*remade)));
    }
}

// A record is pruned with its derived file, and never outlives it; a
// partly written record is pruned like a partial file.
TEST_F(DerivedRecords, ARecordGoesWithItsDerivedFile) {
    const fs::path folder = CacheFiles::sdrFolder();
    const fs::path kept = folder / ("sdr-" + CacheFiles::stableName({"kept"}) + ".mov");
    const fs::path gone = folder / ("sdr-" + CacheFiles::stableName({"gone"}) + ".mov");
    brim::testing::writeFile(kept, "copy");
    brim::testing::writeFile(dir_ / "source.mov", "source");
    const auto print = FileVersion::checked(dir_ / "source.mov").bytes;
    ASSERT_TRUE(print);
    ASSERT_TRUE(CacheFiles::writeRecord(kept, *print));
    brim::testing::writeFile(CacheFiles::recordPath(gone), print->text());
    brim::testing::writeFile(CacheFiles::recordPath(kept).string() + ".partial", "half");
    CacheFiles::pruneUnreachable(folder, "sdr-");
    EXPECT_EQ(brim::testing::namesIn(folder),
              (std::vector<std::string>{kept.filename().string(), CacheFiles::recordPath(kept).filename().string()}));
    EXPECT_TRUE(CacheFiles::standsFor(kept, FileVersion::checked(dir_ / "source.mov")));
    CacheFiles::forget(kept);
    EXPECT_TRUE(brim::testing::namesIn(folder).empty());
}

}  // namespace
}  // namespace brim::media
