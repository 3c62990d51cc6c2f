/*
 * Checks how cache files for media are named, placed, committed and pruned. A name is a digest of
 * a kind number, the source path and the source's modification time in whole seconds, so a file
 * edited in place gets a new cache name. The folders sit under the standard caches folder. That
 * folder is process-wide state, so each test that changes it saves it first and restores it at the
 * end. Finished files are written to a partial path and then committed into place. Pruning deletes
 * the entries under a prefix whose rest is not a name the scheme can make.
 */
#include "media/CacheFiles.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <set>

namespace brim::media {
namespace {

namespace fs = std::filesystem;

// Sets both the access and the modification time, splitting off the nanoseconds from the floor, so
// -1.5 is stored as -2 s plus 500000000 ns. With followLinks false the link itself is changed, not
// its target.
void setModificationTime(const fs::path& p, double seconds, bool followLinks = true) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(std::floor(seconds));
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, followLinks ? 0 : AT_SYMLINK_NOFOLLOW), 0);
}

TEST(CacheFiles, StableNamesAreFixedDigestsOfTheJoinedParts) {
    const struct {
        std::vector<std::string> parts;
        const char* name;
    } cases[] = {
        {{"a", "b"}, "f04cdced9736a69da6103f08a4daaf8c"},
        {{"ab"}, "fb8e20fc2e4c3f248c60c39bd652f3c1"},  // the separator is hashed
        {{"1", "/Users/me/Movies/clip.mov", "1700000000"}, "98f95e81b12af1baa9fae919a64c14ae"},
        {{""}, "e3b0c44298fc1c149afbf4c8996fb924"},
        {{"2", "/tmp/\xc3\xa9 photo.heic", "0"}, "4ec30f6641f4c0641b7090c0b20e3b53"},  // UTF-8 bytes
    };
    // The expected digests are fixed values, so any change to how parts are joined or hashed fails
    // these cases; {"a","b"} and {"ab"} differ because the separator is part of what is hashed.
    for (const auto& c : cases) EXPECT_EQ(CacheFiles::stableName(c.parts), c.name);
}

TEST(CacheFiles, ModificationTimePart) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "clip.mov", "x");
    setModificationTime(dir / "clip.mov", 1700000000.75);
    // Fractions are dropped toward zero: 1700000000.75 gives 1700000000 and -1.5 gives -1 rather
    // than -2; a file that cannot be read gives "0".
    EXPECT_EQ(CacheFiles::mtimePart(dir / "clip.mov"), "1700000000");
    setModificationTime(dir / "clip.mov", -1.5);
    EXPECT_EQ(CacheFiles::mtimePart(dir / "clip.mov"), "-1");  // towards zero
    EXPECT_EQ(CacheFiles::mtimePart(dir / "missing.mov"), "0");
}

TEST(CacheFiles, ALinkIsKeyedByTheFileItLeadsTo) {
    brim::testing::TempDir dir;
    platform::StandardFolders saved = platform::standardFolders();
    platform::setStandardFolders({dir / "Documents", dir / "Caches"});
    brim::testing::writeFile(dir / "real.mov", "x");
    fs::create_symlink(dir / "real.mov", dir / "link.mov");
    setModificationTime(dir / "real.mov", 1600000000);
    setModificationTime(dir / "link.mov", 1500000000, false);
    // The link's own time of 1500000000 is ignored; the time comes from the target.
    EXPECT_EQ(CacheFiles::mtimePart(dir / "link.mov"), "1600000000");

    const fs::path before = CacheFiles::sdrCopyPath(dir / "link.mov");
    setModificationTime(dir / "real.mov", 1600000100);  // the target edited in place
    // Because the key uses the target's time, touching the target gives the link a new SDR copy
    // path.
    EXPECT_NE(CacheFiles::sdrCopyPath(dir / "link.mov"), before);
    // The path itself is not resolved: link and target have different names.
    EXPECT_NE(CacheFiles::sdrCopyPath(dir / "link.mov"), CacheFiles::sdrCopyPath(dir / "real.mov"));

    // A link whose target is gone reads as time 0, the same as a missing file.
    fs::remove(dir / "real.mov");
    EXPECT_EQ(CacheFiles::mtimePart(dir / "link.mov"), "0");  // a dangling link
    platform::setStandardFolders(saved);
}

TEST(CacheFiles, FoldersAndNames) {
    brim::testing::TempDir dir;
    platform::StandardFolders saved = platform::standardFolders();
    platform::setStandardFolders({dir / "Documents", dir / "Caches"});

    EXPECT_EQ(CacheFiles::sdrFolder(), dir / "Caches" / "BrimLoft" / "SDRFlattened");
    EXPECT_EQ(CacheFiles::stillVideoFolder(), dir / "Caches" / "BrimLoft" / "StillVideos");
    EXPECT_EQ(CacheFiles::retimeFolder(), dir / "Caches" / "BrimLoft" / "RetimeProxies");
    // Asking for the folders is what creates them.
    for (const char* f : {"SDRFlattened", "StillVideos", "RetimeProxies"}) {
        EXPECT_TRUE(fs::is_directory(dir / "Caches" / "BrimLoft" / f));
    }

    brim::testing::writeFile(dir / "photo.png", "x");
    setModificationTime(dir / "photo.png", 1234.5);
    const std::string source = (dir / "photo.png").string();
    // The kind numbers keep copies of one source apart, 1 for SDR copies and 2 for still videos; a
    // time of 1234.5 s is written as 1234.
    EXPECT_EQ(CacheFiles::sdrCopyPath(dir / "photo.png"),
              CacheFiles::sdrFolder() / ("sdr-" + CacheFiles::stableName({"1", source, "1234"}) + ".mov"));
    EXPECT_EQ(CacheFiles::stillVideoPath(dir / "photo.png"),
              CacheFiles::stillVideoFolder() / ("still-" + CacheFiles::stableName({"2", source, "1234"}) + ".mov"));
    // The partial path puts .partial just before the extension.
    EXPECT_EQ(CacheFiles::partialPath("/c/sdr-abc.mov"), fs::path("/c/sdr-abc.partial.mov"));

    // With no caches folder set, the cache root falls back to the temporary folder.
    platform::setStandardFolders({dir / "Documents", {}});
    EXPECT_EQ(CacheFiles::cacheRoot(), platform::temporaryFolder());
    platform::setStandardFolders(saved);
}

TEST(CacheFiles, RetimeProxyNamesFollowTheirRecipe) {
    brim::testing::TempDir dir;
    platform::StandardFolders saved = platform::standardFolders();
    platform::setStandardFolders({dir / "Documents", dir / "Caches"});
    brim::testing::writeFile(dir / "clip.mov", "x");
    setModificationTime(dir / "clip.mov", 1700000000);
    const fs::path clip = dir / "clip.mov";
    auto name = [&](double in, double duration, double speed, int fps) {
        return CacheFiles::retimeProxyPath(clip, in, duration, speed, fps);
    };
    // Times and speeds enter the name in thousandths, so an in point of 2.5 s becomes 2500 and a
    // speed of 4.0004 names the same proxy as 4; 4.001, another frame rate or another in point
    // names a new one.
    const auto base = name(2.5, 1, 4, 30);
    ASSERT_TRUE(base);
    EXPECT_EQ(*base, CacheFiles::retimeFolder() /
                         ("retime-" + CacheFiles::stableName({"1", clip.string(), "1700000000", "2500", "4000", "4000", "30"}) +
                          ".mov"));
    EXPECT_EQ(name(2.5, 1, 4.0004, 30), base);  // the same to a thousandth
    EXPECT_NE(name(2.5, 1, 4.001, 30), base);
    EXPECT_NE(name(2.5, 1, 4, 25), base);
    EXPECT_NE(name(2.501, 1, 4, 30), base);
    // A cached SDR copy of the clip's bytes is what a proxy is made from, so
    // it renames it; one without a record of those bytes (another take's,
    // or made before records were kept) is not.
    brim::testing::writeFile(CacheFiles::sdrCopyPath(clip), "sdr");
    EXPECT_EQ(name(2.5, 1, 4, 30), base);
    // Once a record ties the SDR copy to the clip's current bytes, the proxy's name changes.
    ASSERT_TRUE(CacheFiles::writeRecord(CacheFiles::sdrCopyPath(clip), *FileVersion::checked(clip).bytes));
    const auto fromCopy = name(2.5, 1, 4, 30);
    ASSERT_TRUE(fromCopy);
    EXPECT_NE(*fromCopy, *base);
    // A NaN in point, an infinite speed, a frame rate of zero or one of 30000000 gives no path.
    for (auto bad : {name(std::nan(""), 1, 4, 30), name(0, 1, INFINITY, 30), name(0, 1, 4, 0),
                     name(0, 1, 4, 30000000)}) {
        EXPECT_FALSE(bad);
    }
    platform::setStandardFolders(saved);
}

TEST(CacheFiles, CommitReplacesTheFinalFileOrLogsAndCleansUp) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "sdr-1.mov", "old");
    brim::testing::writeFile(dir / "sdr-1.partial.mov", "new");
    // Commit moves the partial file over an existing final file, returns the final path and leaves
    // no partial file behind.
    EXPECT_EQ(CacheFiles::commit(dir / "sdr-1.partial.mov", dir / "sdr-1.mov"), dir / "sdr-1.mov");
    EXPECT_EQ(brim::testing::readFile(dir / "sdr-1.mov"), "new");
    EXPECT_FALSE(fs::exists(dir / "sdr-1.partial.mov"));

    platform::LogCapture log;
    // With nothing to move it returns empty and logs one line naming only the partial file, not
    // its full path.
    EXPECT_FALSE(CacheFiles::commit(dir / "sdr-2.partial.mov", dir / "sdr-2.mov"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("BrimLoft: could not move sdr-2.partial.mov into place: ", 0), 0u);
}

TEST(CacheFiles, PruningRemovesOnlyNamesTheSchemeCannotMake) {
    brim::testing::TempDir dir;
    const std::string hex = "0123456789abcdef0123456789abcdef";
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    // Kept names are the prefix followed by exactly 32 hexadecimal digits in either case, with or
    // without an extension; any other name under the prefix is removed, and names without the
    // exact prefix are left alone.
    const struct {
        std::string name;
        bool kept;
    } entries[] = {
        {"sdr-" + hex + ".mov", true},
        {"sdr-" + upper + ".mov", true},
        {"sdr-" + hex, true},                   // no extension to remove
        {"sdr-" + hex + ".partial.mov", false}, // interrupted
        {"sdr-3nf8ao7y1t1rq.mov", false},       // an older scheme
        {"sdr-" + hex + "0.mov", false},
        {"sdr-" + hex.substr(0, 31) + "g.mov", false},
        {"sdr-folder", false},                  // a folder is removed with its contents
        {"notes.txt", true},
        {"SDR-bad.mov", true},                  // the prefix is case-sensitive
        {".sdr-bad.mov", true},
        {"still-" + hex + "x.mov", true},       // another kind's prefix
    };
    for (const auto& e : entries) {
        // The folder entry is made by writing a file inside it.
        if (e.name == "sdr-folder") {
            brim::testing::writeFile(dir / e.name / "inside", "x");
        } else {
            brim::testing::writeFile(dir / e.name, "x");
        }
    }
    CacheFiles::pruneUnreachable(dir.path(), "sdr-");
    for (const auto& e : entries) EXPECT_EQ(fs::exists(dir / e.name), e.kept) << e.name;

    platform::LogCapture log;
    // Pruning a folder that does not exist logs nothing.
    CacheFiles::pruneUnreachable(dir / "missing", "sdr-");
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace brim::media
