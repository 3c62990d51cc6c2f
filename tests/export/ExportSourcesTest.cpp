// The files a movie reads, checked before an export makes anything: a clip
// whose file is gone, is not a file, or no longer reads as media stops the
// export with its name, the old movie untouched, instead of a movie black
// and silent where the clip plays.
#include "ExportSupport.h"

#include "export/ExportSources.h"
#include "media/CacheFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace brim::exporting {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Random bytes in place of the file's, as many as it had.
void scramble(const fs::path& file) {
    std::mt19937 random(7);
    std::string bytes(static_cast<std::size_t>(fs::file_size(file)), '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    brim::testing::writeFile(file, bytes);
}

// Each way a clip's file can fail, alone on the timeline or beside a clip
// that reads: the export is refused with the file's name before the SDR
// copies or the build run, the old movie keeps its bytes and nothing is
// left in its folder.
TEST(ExportSources, AClipWhoseFileIsGoneOrUnreadableStopsTheExportNamingIt) {
    const fs::path bars = ExportMedia::get().bars;
    const struct {
        const char* name;
        std::function<void(const fs::path& media)> harm;  // done to media/clip.mp4 and the others
        bool alone;       // the harmed clip is the only one
        bool separateSound;  // the harmed file is a clip's separate sound
        std::string refusal;
    } cases[] = {
        {"removed", [](const fs::path& m) { fs::remove(m / "clip.mp4"); }, false, false,
         "\u201cclip.mp4\u201d is missing or cannot be read."},
        {"the only clip removed", [](const fs::path& m) { fs::remove(m / "clip.mp4"); }, true, false,
         "\u201cclip.mp4\u201d is missing or cannot be read."},
        {"written over with random bytes", [](const fs::path& m) { scramble(m / "clip.mp4"); }, false, false,
         "\u201cclip.mp4\u201d is missing or cannot be read."},
        {"the only clip written over", [](const fs::path& m) { scramble(m / "clip.mp4"); }, true, false,
         "\u201cclip.mp4\u201d is missing or cannot be read."},
        {"a folder in its place",
         [](const fs::path& m) {
             fs::remove(m / "clip.mp4");
             fs::create_directory(m / "clip.mp4");
         },
         false, false, "\u201cclip.mp4\u201d is missing or cannot be read."},
        {"its separate sound removed", [](const fs::path& m) { fs::remove(m / "voice.m4a"); }, false, true,
         "\u201cvoice.m4a\u201d is missing or cannot be read."},
        {"two files removed",
         [](const fs::path& m) {
             fs::remove(m / "clip.mp4");
             fs::remove(m / "voice.m4a");
         },
         false, true, "\u201cclip.mp4\u201d and \u201cvoice.m4a\u201d are missing or cannot be read."},
        {"three files removed",
         [](const fs::path& m) {
             fs::remove(m / "clip.mp4");
             fs::remove(m / "voice.m4a");
             fs::remove(m / "grey.png");
         },
         false, true, "\u201cclip.mp4\u201d and 2 other files are missing or cannot be read."},
    };
    for (const auto& c : cases) {
        brim::testing::TempDir dir;
        const fs::path media = dir / "media";
        fs::create_directory(media);
        fs::copy_file(bars, media / "clip.mp4");
        fs::copy_file(bars, media / "voice.m4a");
        fs::copy_file(bars, media / "good.mp4");
        fs::copy_file(ExportMedia::get().grey, media / "grey.png");
        const fs::path out = dir / "old.mp4";
        brim::testing::writeFile(out, "the user's old movie");

        models::Clip clip = clipOf(media / "clip.mp4", 0, 1);
        if (c.separateSound) clip.audioURL = models::Url::fromFilePath(media / "voice.m4a");
        ExportRequest request;
        request.tracks.push_back(
            c.alone ? rowOf({clip})
                    : rowOf({clip, clipOf(media / "good.mp4", 1, 1), clipOf(media / "grey.png", 2, 1, 1, true)}));
        request.settings.shortEdge = 64;
        request.settings.outputURL = out;
        // The files as the editor has read them already: the probes remember them.
        composition::MediaAssets before;
        EXPECT_TRUE(unreadableSources(request, before).empty()) << c.name;
        c.harm(media);

        const Refusal refusal = refusalOf(request);
        EXPECT_EQ(refusal.message, c.refusal) << c.name;
        EXPECT_FALSE(refusal.anythingRan) << c.name;
        EXPECT_TRUE(brim::testing::readFile(out) == "the user's old movie") << c.name << ": the old movie was replaced";
        EXPECT_EQ(brim::testing::namesIn(dir.path()), (std::vector<std::string>{"media", "old.mp4"})) << c.name;
    }
}

// Only what the movie reads is asked for: the pictures of visible video
// rows, and the sound of clips with sound whose row and clip are not muted,
// hidden rows included (hiding a row hides its pictures only). Footage whose
// SDR copy is made shows the copy. Each file is named once.
TEST(ExportSources, OnlyTheFilesTheMovieReadsAreAskedFor) {
    ExportMedia::get();  // the cache folders in its temporary folder
    brim::testing::TempDir dir;
    const fs::path gone = dir / "gone.mp4", voice = dir / "voice.wav", copied = dir / "copied.mov";
    const fs::path good = ExportMedia::get().bars;
    brim::testing::writeFile(media::CacheFiles::sdrCopyPath(copied), "a copy is never read here");

    const auto silent = [](models::Clip c) {
        c.hasAudio = false;
        return c;
    };
    const auto muted = [](models::Clip c) {
        c.isMuted = true;
        return c;
    };
    const auto row = [](std::vector<models::Clip> clips, bool visible, bool rowMuted,
                        models::TrackKind kind = models::TrackKind::video) {
        models::Track t = rowOf(std::move(clips));
        t.isVisible = visible;
        t.isMuted = rowMuted;
        t.kind = kind;
        return t;
    };
    models::Clip dubbed = clipOf(good, 0, 1);
    dubbed.audioURL = models::Url::fromFilePath(voice);
    models::Clip fast = clipOf(gone, 0, 1, 40);

    const struct {
        const char* name;
        models::Track row;
        std::vector<fs::path> unreadable;
    } cases[] = {
        {"a picture", row({silent(clipOf(gone, 0, 1))}, true, false), {gone}},
        {"a muted clip's picture", row({muted(clipOf(gone, 0, 1))}, true, true), {gone}},
        {"an image", row({clipOf(dir / "gone.png", 0, 1, 1, true)}, true, false), {dir / "gone.png"}},
        {"a hidden row's sound", row({clipOf(gone, 0, 1)}, false, false), {gone}},
        {"a hidden row's silent clip", row({silent(clipOf(gone, 0, 1))}, false, false), {}},
        {"a hidden, muted row", row({clipOf(gone, 0, 1)}, false, true), {}},
        {"a hidden row's muted clip", row({muted(clipOf(gone, 0, 1))}, false, false), {}},
        {"a muted sound row", row({clipOf(gone, 0, 1)}, true, true, models::TrackKind::audio), {}},
        {"a sound row", row({clipOf(gone, 0, 1)}, true, false, models::TrackKind::audio), {gone}},
        {"too fast to be heard", row({fast}, false, false), {}},
        {"a separate sound", row({dubbed}, true, false), {voice}},
        {"a separate sound on a muted row", row({dubbed}, true, true), {}},
        {"footage shown through its copy", row({silent(clipOf(copied, 0, 1))}, true, false), {}},
        {"the copied footage's own sound", row({clipOf(copied, 0, 1)}, true, false), {copied}},
        {"one file, several clips", row({clipOf(gone, 0, 1), clipOf(gone, 1, 1), clipOf(good, 2, 1)}, true, false),
         {gone}},
    };
    for (const auto& c : cases) {
        ExportRequest request;
        request.tracks.push_back(c.row);
        composition::MediaAssets assets;
        EXPECT_EQ(unreadableSources(request, assets), c.unreadable) << c.name;
    }
}

}  // namespace
}  // namespace brim::exporting
