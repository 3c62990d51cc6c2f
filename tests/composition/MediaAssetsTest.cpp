#include "RenderSupport.h"

#include "media/CacheFiles.h"
#include "platform/JobRunner.h"
#include "support/ReplacedFile.h"
#include "support/Sync.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace brim::composition {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(MediaAssets, ReadsTracksOnceAndFindsDerivedFilesOnDisk) {
    const auto& media = RenderMedia::get();
    MediaAssets assets;
    const auto bars = assets.videoTrack(media.bars);
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->naturalSize, (NaturalSize{64, 112}));
    EXPECT_EQ(bars->preferredTransform, Affine{});
    EXPECT_NEAR(*bars->duration, 3.0, 0.05);
    const auto sound = assets.audioTrack(media.bars);
    ASSERT_TRUE(sound);
    EXPECT_NEAR(*sound->end, 2.0, 0.05);  // the tone ends at 2 s

    // Stored turned: the stored size and the turn that shows it upright.
    const auto turned = assets.videoTrack(media.turned);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->naturalSize, (NaturalSize{112, 64}));
    EXPECT_EQ(turned->preferredTransform, displayTransform(90, 112, 64));
    EXPECT_FALSE(assets.audioTrack(media.turned));
    EXPECT_FALSE(assets.videoTrack(media.tone));
    EXPECT_FALSE(assets.videoTrack(media.dir() / "missing.mov"));

    // An image without a still video on disk plays itself, at its still size.
    const auto still = assets.still(media.red);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->kind, SourceKind::stillPicture);
    EXPECT_EQ(still->file, media.red);
    EXPECT_EQ(assets.videoTrack(media.red)->naturalSize, (NaturalSize{100, 100}));
    EXPECT_FALSE(assets.still(media.dir() / "missing.png"));
    const auto odd = media::testing::writePng(media.dir() / "odd.png", 5001, 3, false);
    EXPECT_EQ(MediaAssets().videoTrack(odd)->naturalSize, (NaturalSize{3840, 2}));  // capped, then even

    // Derived files are found by name once they exist with the record of
    // the bytes they were made from.
    MediaAssets later;
    EXPECT_FALSE(later.sdrCopy(media.bars));
    media::testing::plantDerived(media::CacheFiles::sdrCopyPath(media.bars), media.bars, media.bars);
    media::testing::plantDerived(media::CacheFiles::stillVideoPath(media.blue), media.bars, media.blue);
    EXPECT_EQ(later.sdrCopy(media.bars), media::CacheFiles::sdrCopyPath(media.bars));
    EXPECT_EQ(later.still(media.blue)->kind, SourceKind::stillVideo);
    models::Clip fast = clipOf(media.bars, 0, 1, 0.5, 2);
    EXPECT_FALSE(later.retimeProxy(fast, 30));
    const auto proxy = media::CacheFiles::retimeProxyPath(media.bars, 0.5, 1, 2, 30);
    media::testing::plantDerived(*proxy, media.bars, media.bars);
    EXPECT_EQ(later.retimeProxy(fast, 30), proxy);
    for (const auto& p : {media::CacheFiles::sdrCopyPath(media.bars), media::CacheFiles::stillVideoPath(media.blue), *proxy})
        media::CacheFiles::forget(p);
}

// A derived file stands in only for the very bytes the provider read: an
// SDR copy or still video found after the source was replaced (its name
// follows the path and time as they are now, its record the bytes it was
// made of) is another file's, so the provider gives the source as it read
// it, which its readers then refuse.
TEST(MediaAssets, ADerivedFileStandsInOnlyForTheSourceAsRead) {
    brim::testing::TempDir dir("brimloft-assets-");
    const auto movie = dir / "take.mov", picture = dir / "photo.png";
    fs::copy_file(RenderMedia::get().bars, movie);
    fs::copy_file(RenderMedia::get().red, picture);
    MediaAssets build;
    ASSERT_TRUE(build.videoTrack(movie));
    const auto read = build.version(movie).identity;

    // Replaced after the provider read them; the copies of the new files
    // are made meanwhile.
    const auto replace = [](const fs::path& file, const fs::path& with) {
        fs::copy_file(with, file.parent_path() / "new.tmp");
        fs::rename(file.parent_path() / "new.tmp", file);
    };
    ASSERT_TRUE(build.videoTrack(picture));
    replace(movie, RenderMedia::get().oneKey);
    replace(picture, RenderMedia::get().blue);
    media::testing::plantDerived(media::CacheFiles::sdrCopyPath(movie), RenderMedia::get().bars, movie);
    media::testing::plantDerived(media::CacheFiles::stillVideoPath(picture), RenderMedia::get().bars, picture);
    EXPECT_FALSE(build.sdrCopy(movie));
    const auto still = build.still(picture);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->kind, SourceKind::stillPicture);
    EXPECT_EQ(still->file, picture);
    EXPECT_EQ(build.version(movie).identity, read);

    // A provider that reads them as they are now takes the copies.
    MediaAssets next;
    EXPECT_EQ(next.sdrCopy(movie), media::CacheFiles::sdrCopyPath(movie));
    EXPECT_EQ(next.still(picture)->kind, SourceKind::stillVideo);

    // Other bytes put there with the time kept share the copies' names, not
    // their records: no provider takes them for those bytes.
    using brim::testing::Replacement;
    brim::testing::replaceKeepingTime(movie, brim::testing::readFile(RenderMedia::get().bars), Replacement::renamedOver);
    brim::testing::replaceKeepingTime(picture, brim::testing::readFile(RenderMedia::get().red), Replacement::renamedOver);
    MediaAssets replaced;
    EXPECT_FALSE(replaced.sdrCopy(movie));
    EXPECT_EQ(replaced.still(picture)->kind, SourceKind::stillPicture);
    media::CacheFiles::forget(media::CacheFiles::sdrCopyPath(movie));
    media::CacheFiles::forget(media::CacheFiles::stillVideoPath(picture));
}

// A file's tracks are read once for all builds (each edit's rebuild made a
// new reader of every file), but a file changed on disk is read again, also
// when its size and modification time are what they were (a clip copied
// over in place by a tool that puts the time back): a stale probe would
// place another picture's size and play a sound track that is gone.
TEST(MediaAssets, AFileChangedOnDiskIsReadAgainByTheNextBuild) {
    using brim::testing::Replacement;
    brim::testing::TempDir dir("brimloft-assets-");
    media::testing::MovieSpec wide;
    wide.width = 112, wide.height = 64, wide.frames = 30;
    wide.tone = media::testing::Tone{0, 1, 1000, 0.5};
    media::testing::MovieSpec tall = wide;
    tall.width = 64, tall.height = 112, tall.frames = 60;
    tall.tone.reset();
    const auto wideBytes = dir / "wide.mov", tallBytes = dir / "tall.mov";
    media::testing::writeMovie(wideBytes, wide);
    media::testing::writeMovie(tallBytes, tall);
    brim::testing::padToOneSize({wideBytes, tallBytes});

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> replace;
    };
    const Case cases[] = {
        {"written anew", [&](const fs::path& f) { media::testing::writeMovie(f, tall); }},
        {"written over in place, same size, time put back",
         [&](const fs::path& f) {
             brim::testing::replaceKeepingTime(f, brim::testing::readFile(tallBytes), Replacement::inPlace);
         }},
        {"renamed over, same size, time put back",
         [&](const fs::path& f) {
             brim::testing::replaceKeepingTime(f, brim::testing::readFile(tallBytes), Replacement::renamedOver);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "take.mov";
        fs::copy_file(wideBytes, file, fs::copy_options::overwrite_existing);
        EXPECT_EQ(MediaAssets().videoTrack(file)->naturalSize, (NaturalSize{112, 64}));
        MediaAssets build;
        EXPECT_EQ(build.videoTrack(file)->naturalSize, (NaturalSize{112, 64}));
        EXPECT_TRUE(build.audioTrack(file));
        EXPECT_EQ(build.version(file).identity, media::FileIdentity::of(file));

        c.replace(file);
        const auto read = MediaAssets().videoTrack(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->naturalSize, (NaturalSize{64, 112}));
        EXPECT_NEAR(*read->duration, 2.0, 0.05);
        EXPECT_EQ(MediaAssets().version(file).identity, media::FileIdentity::of(file));
        EXPECT_FALSE(MediaAssets().audioTrack(file)) << "its sound track is gone";
        EXPECT_EQ(build.videoTrack(file)->naturalSize, (NaturalSize{112, 64})) << "one build reads a file once";
    }

    fs::remove(dir / "take.mov");
    EXPECT_FALSE(MediaAssets().videoTrack(dir / "take.mov")) << "gone";
}

// A build stopped with its job (a preview rebuild overtaken by a newer
// request, a cancelled export) reads nothing of the file it probes: the next
// build reads the file, rather than taking it for one without picture or
// sound for as long as it stays the same file.
TEST(MediaAssets, AProbeStoppedWithItsJobIsNotRemembered) {
    brim::testing::TempDir dir("brimloft-assets-");
    const auto movie = dir / "take.mov";
    fs::copy_file(RenderMedia::get().bars, movie);
    platform::VirtualScheduler mainThread;
    platform::JobRunner runner(mainThread, "build", 1);
    brim::testing::Signal started, stopped;
    bool readWhileStopped = true;
    platform::JobHandle job = runner.submit(
        "build",
        [&](std::stop_token, const platform::ProgressFn&) {
            started.set();
            EXPECT_TRUE(stopped.wait());
            readWhileStopped = MediaAssets().videoTrack(movie).has_value();
        },
        [](platform::JobResult<void>) {});
    ASSERT_TRUE(started.wait());
    job.cancel();
    stopped.set();
    runner.waitUntilIdle();
    ASSERT_FALSE(readWhileStopped) << "the stopped job's reads end at once";

    MediaAssets next;
    EXPECT_TRUE(next.videoTrack(movie));
    EXPECT_TRUE(next.audioTrack(movie));
}

}  // namespace
}  // namespace brim::composition
