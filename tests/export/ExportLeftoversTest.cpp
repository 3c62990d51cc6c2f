// Names the user may give a movie, however long, and the temporary files a
// killed export leaves: removed at the next launch, and nothing else.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ExportSupport.h"
#include "export/ExportLeftovers.h"
#include "media/CacheFiles.h"
#include "platform/Log.h"

namespace brim::exporting::testing {
namespace {

namespace fs = std::filesystem;

// A 0.2 s clip of the shared bars media, written at a 64-pixel short edge and 30 fps, so the tests
// below that export for real finish quickly.
ExportRequest smallRequest(const fs::path& out) {
    ExportRequest r;
    r.tracks.push_back(rowOf({clipOf(ExportMedia::get().bars, 0, 0.2)}));
    r.settings.shortEdge = 64;
    r.settings.fps = 30;
    r.settings.outputURL = out;
    return r;
}

TEST(ExportNames, AMovieNamedAsLongAsTheDiskAllowsIsExported) {
    brim::testing::TempDir dir;
    // 250 bytes of name: 125 two-byte characters and ".mp4" (over the old
    // limit of about 189 bytes of stem).
    std::string stem;
    for (int i = 0; i < 125; ++i) stem += "\u00e9";
    const fs::path out = dir / (stem.substr(0, 246) + ".mp4");
    ASSERT_EQ(out.filename().string().size(), 250u);
    exportMovie(smallRequest(out), {});
    EXPECT_TRUE(fs::is_regular_file(out));
    // Only the movie is left.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);

    // The three names are 254 bytes of two-byte characters, 255 bytes of 'a' with ".mov", and "x."
    // with a 250-byte extension. The temporary name adds a leading dot, an id and a suffix to
    // each, yet its partial form must stay within 255 bytes. It must also still match the leftover
    // pattern and survive a UTF-8 round trip unchanged.
    for (const std::string& name : {stem + ".mp4", std::string(251, 'a') + ".mov", "x." + std::string(250, 'e')}) {
        const fs::path tmp = temporaryOutputPath(dir / name);
        const fs::path partial = media::CacheFiles::partialPath(tmp);
        EXPECT_LE(partial.filename().string().size(), 255u) << name;
        EXPECT_TRUE(isExportLeftoverName(tmp.filename().string())) << tmp;
        EXPECT_TRUE(isExportLeftoverName(partial.filename().string())) << partial;
        // Never cut inside a character.
        EXPECT_TRUE(QString::fromUtf8(tmp.filename().string()).toUtf8().toStdString() == tmp.filename().string());
    }
}

// Taken together, the cases accept a leading dot, a possibly empty or dotted stem, and a dot. Then
// comes an id of eight hexadecimal digits in either case or the hyphenated 36-character form, then
// ".brimloft-export", then optionally ".partial", then at most one extension.
TEST(ExportLeftovers, TheTemporaryNamePatternAndNothingElse) {
    const struct {
        const char* name;
        bool leftover;
    } cases[] = {
        {".Trip.A1B2C3D4.brimloft-export.mp4", true},
        {".Trip.a1b2c3d4.brimloft-export.partial.mp4", true},
        {".Trip.A1B2C3D4.brimloft-export.partial", true},
        {".Trip.A1B2C3D4.brimloft-export", true},
        {"..A1B2C3D4.brimloft-export.mov", true},
        {".My.Trip.6F9619FF-8B86-D011-B42D-00C04FC964FF.brimloft-export.mov", true},
        {"Trip.A1B2C3D4.brimloft-export.mp4", false},      // not hidden
        {".Trip.brimloft-export.mp4", false},              // no id
        {".Trip.A1B2C3D.brimloft-export.mp4", false},      // seven digits
        {".Trip.A1B2C3DG.brimloft-export.mp4", false},     // not hexadecimal
        {".A1B2C3D4.brimloft-export.mp4", false},          // no dot before the id
        {".Trip.A1B2C3D4.brimloft-export.mp4.bak", false}, // a second extension
        {".Trip.A1B2C3D4.brimloft-exports.mp4", false},
        {".Trip.A1B2C3D4.brimloft-export.partial.mp4.x", false},
        {"", false},
    };
    // Each failure is reported with the name that caused it.
    for (const auto& c : cases) EXPECT_EQ(isExportLeftoverName(c.name), c.leftover) << c.name;
}

// Seven entries are placed, and only `killed` and `killedOld` should go. The rest are kept:
// `running` is fresh, `users` is not hidden, `lookalike` has no id, `otherFolder` sits in a folder
// never noted, and the matching directory is not a file.
TEST(ExportLeftovers, OnlyTheExportsOwnOldTemporaryFilesInRememberedFoldersGo) {
    platform::LogCapture log;
    // Called for its side effect of pointing the cache folder, where the export folders are noted,
    // at this test's own temporary folder.
    ExportMedia::get();  // the cache folder (where the folders are noted) is this test's own
    brim::testing::TempDir dir;
    const fs::path movies = dir / "Movies";
    const fs::path elsewhere = dir / "Elsewhere";
    fs::create_directories(movies);
    fs::create_directories(elsewhere);
    noteExportFolder(movies);
    // Five minutes back is old enough to be swept, while an entry left at its write time counts as
    // an export still running.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    auto place = [&](const fs::path& path, bool aged) {
        brim::testing::writeFile(path, "partial movie");
        if (aged) fs::last_write_time(path, old);
        return path;
    };
    const fs::path killed = place(movies / ".Trip.A1B2C3D4.brimloft-export.partial.mp4", true);
    const fs::path killedOld = place(movies / ".Trip.6F9619FF-8B86-D011-B42D-00C04FC964FF.brimloft-export.mov", true);
    const fs::path running = place(movies / ".Now.0BADF00D.brimloft-export.partial.mp4", false);
    const fs::path users = place(movies / "Trip.mp4", true);
    const fs::path lookalike = place(movies / ".Trip.brimloft-export.mp4", true);
    const fs::path otherFolder = place(elsewhere / ".Trip.A1B2C3D4.brimloft-export.mp4", true);
    fs::create_directories(movies / ".Dir.A1B2C3D4.brimloft-export.mp4");

    // The return value is the number of files removed, so other folders or kinds of entry must add
    // nothing to it.
    EXPECT_EQ(removeExportLeftovers(), 2);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(killedOld));
    for (const auto& kept : {running, users, lookalike, otherFolder}) EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_directory(movies / ".Dir.A1B2C3D4.brimloft-export.mp4"));
    // Sweeping does not forget the folder; it stays at the front of the noted list.
    EXPECT_EQ(rememberedExportFolders().front(), movies);
}

// A real export notes its output's parent folder, which is then at the front of the list.
TEST(ExportLeftovers, AnExportRemembersItsFolder) {
    brim::testing::TempDir dir;
    const fs::path out = dir / "Noted" / "m.mp4";
    fs::create_directories(out.parent_path());
    exportMovie(smallRequest(out), {});
    EXPECT_EQ(rememberedExportFolders().front(), out.parent_path());
}

}  // namespace
}  // namespace brim::exporting::testing
