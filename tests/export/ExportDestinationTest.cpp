// Where an export may write: a file the project uses is refused, naming its
// clip, and a name the file system cannot take is refused before anything is
// encoded; both before anything is made or written.
#include "ExportSupport.h"

#include "export/ExportDestination.h"
#include "media/CacheFiles.h"
#include "media/MediaWriter.h"
#include "media/RetimeProxy.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace brim::exporting {
namespace {

namespace fs = std::filesystem;
using namespace testing;

std::string usedBy(const std::string& name) {
    return "\u201c" + name + "\u201d is used by this project: choose another name";
}

TEST(ExportDestination, AFileTheProjectUsesIsRefusedNamingItsClip) {
    ExportMedia::get();  // the cache folders in its temporary folder
    brim::testing::TempDir dir;
    for (const char* name : {"clip.mp4", "voice.wav", "photo.png", "hidden.mp4", "library.mov", "Trip.brimloft",
                             "other.mp4"})
        brim::testing::writeFile(dir / name, name);
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "clip.mp4", dir / "link.mp4");
    fs::create_hard_link(dir / "clip.mp4", dir / "hard.mp4");

    models::Clip fast = clipOf(dir / "clip.mp4", 0, 1, 2);  // played through a retime proxy
    models::Clip photo = clipOf(dir / "photo.png", 1, 1, 1, true);
    models::Clip dubbed = clipOf(dir / "clip.mp4", 2, 1);
    dubbed.audioURL = models::Url::fromFilePath(dir / "voice.wav");
    models::Track hidden = rowOf({clipOf(dir / "hidden.mp4", 0, 1)});
    hidden.isVisible = false;
    hidden.isMuted = true;
    ExportRequest request;
    request.tracks.push_back(rowOf({fast, photo, dubbed}));
    request.tracks.push_back(hidden);
    request.projectFiles = {dir / "library.mov", dir / "Trip.brimloft"};
    const std::vector<UsedFile> used = usedFiles(request);

    const auto proxy = media::RetimeProxyCache::cacheURL(fast, media::RetimeProxyCache::kPreviewFPS);
    ASSERT_TRUE(proxy);
    const struct {
        fs::path destination;
        std::optional<std::string> refusal;
    } cases[] = {
        {dir / "clip.mp4", usedBy("clip.mp4")},
        {dir / "sub" / ".." / "clip.mp4", usedBy("clip.mp4")},
        {dir / "link.mp4", usedBy("clip.mp4")},  // a link to it
        {dir / "hard.mp4", usedBy("clip.mp4")},  // the same file under another name
        {dir / "voice.wav", usedBy("voice.wav")},
        {dir / "hidden.mp4", usedBy("hidden.mp4")},  // on a hidden, muted row
        {dir / "library.mov", usedBy("library.mov")},
        {dir / "Trip.brimloft", usedBy("Trip.brimloft")},
        // The copies the player plays, made or not yet made, named by their clip.
        {media::CacheFiles::sdrCopyPath(dir / "clip.mp4"), usedBy("clip.mp4")},
        {media::CacheFiles::stillVideoPath(dir / "photo.png"), usedBy("photo.png")},
        {*proxy, usedBy("clip.mp4")},
        {dir / "other.mp4", std::nullopt},
        {dir / "new.mp4", std::nullopt},
        {dir / "sub" / "clip.mp4", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(usedFileRefusal(c.destination, used), c.refusal) << c.destination;
}

// Exporting onto its own clip, or its own picture: refused before the SDR
// copies, the build or the writer run, the clip's bytes untouched and
// nothing new in the folder.
TEST(ExportDestination, AnExportOntoItsOwnClipIsRefusedBeforeAnythingIsWritten) {
    brim::testing::TempDir dir;
    fs::copy_file(ExportMedia::get().bars, dir / "clip.mp4");
    fs::copy_file(ExportMedia::get().grey, dir / "grey.png");
    const std::string footage = brim::testing::readFile(dir / "clip.mp4");
    for (const char* name : {"clip.mp4", "grey.png"}) {
        ExportRequest request;
        request.tracks.push_back(rowOf({clipOf(dir / "clip.mp4", 0, 1), clipOf(dir / "grey.png", 1, 1, 1, true)}));
        request.settings.shortEdge = 64;
        request.settings.outputURL = dir / name;
        const Refusal refusal = refusalOf(request);
        EXPECT_EQ(refusal.message, usedBy(name)) << name;
        EXPECT_FALSE(refusal.anythingRan) << name;
    }
    EXPECT_EQ(brim::testing::readFile(dir / "clip.mp4"), footage);
    EXPECT_EQ(brim::testing::namesIn(dir.path()), (std::vector<std::string>{"clip.mp4", "grey.png"}));
}

// A name the file system cannot take, or a folder in the movie's place:
// refused with the sentence a failed move into place gives, before the
// composition is built and with nothing left behind. A name as long as the
// file system allows passes.
TEST(ExportDestination, ANameTheDiskCannotTakeIsRefusedBeforeEncoding) {
    brim::testing::TempDir dir;
    fs::create_directory(dir / "taken.mp4");
    const std::string tooLong = std::string(252, 'a') + ".mp4";
    const struct {
        std::string name;
        std::string refusal;
    } cases[] = {
        {tooLong, "The movie could not be saved as \u201c" + std::string(24, 'a') + "\u2026" + std::string(11, 'a') +
                      ".mp4\u201d: File name too long."},
        {"taken.mp4", "The movie could not be saved as \u201ctaken.mp4\u201d: Is a directory."},
    };
    for (const auto& c : cases) {
        ExportRequest request;
        request.tracks.push_back(rowOf({clipOf(ExportMedia::get().bars, 0, 1)}));
        request.settings.shortEdge = 64;
        request.settings.outputURL = dir / c.name;
        bool built = false;
        ExporterParts parts;
        parts.build = [&](const composition::BuildRequest& b) {
            built = true;
            return composition::CompositionBuilder::build(b);
        };
        try {
            exportMovie(request, {}, {}, parts);
            ADD_FAILURE() << "exported as " << c.name;
        } catch (const ExportError& e) {
            EXPECT_EQ(e.what(), c.refusal);
        }
        EXPECT_FALSE(built) << c.name;
    }
    EXPECT_EQ(brim::testing::namesIn(dir.path()), std::vector<std::string>{"taken.mp4"});

    ExportRequest longest;
    longest.settings.outputURL = dir / (std::string(251, 'b') + ".mp4");
    ASSERT_EQ(longest.settings.outputURL.filename().string().size(), nameLimit(dir.path()));
    EXPECT_NO_THROW(checkDestination(longest));
    EXPECT_EQ(brim::testing::namesIn(dir.path()), std::vector<std::string>{"taken.mp4"});  // the names tried are gone
}

// A file where the movie's folder should be is named as such, not as a
// folder that does not exist; a folder that is really not there still is.
TEST(ExportDestination, AFileInPlaceOfTheFolderIsSaidToBeNoFolder) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "clip.mp4", "footage");
    const struct {
        fs::path output;
        std::string refusal;
    } cases[] = {
        {dir / "clip.mp4" / "x.mp4", "\u201cclip.mp4\u201d is not a folder."},
        {dir / "clip.mp4" / "sub" / "x.mp4", "\u201cclip.mp4\u201d is not a folder."},
        {dir / "missing" / "x.mp4", "The folder \u201cmissing\u201d does not exist."},
        {dir / "missing" / "sub" / "x.mp4", "The folder \u201csub\u201d does not exist."},
    };
    for (const auto& c : cases) {
        ExportRequest request;
        request.settings.outputURL = c.output;
        try {
            checkDestination(request);
            ADD_FAILURE() << "accepted " << c.output;
        } catch (const ExportError& e) {
            EXPECT_EQ(e.what(), c.refusal) << c.output;
        }
    }
    EXPECT_EQ(brim::testing::readFile(dir / "clip.mp4"), "footage");
    EXPECT_EQ(brim::testing::namesIn(dir.path()), std::vector<std::string>{"clip.mp4"});
}

// On a file system with shorter names than 255 bytes, the hidden name and its
// partial form still fit.
TEST(ExportDestination, TheHiddenNameFitsTheFileSystemsLimit) {
    const fs::path out = "/m/" + std::string(140, 'c') + ".mp4";
    for (std::size_t limit : {143u, 255u}) {
        const fs::path partial = media::MediaWriter::partialPathFor(temporaryOutputPath(out, limit));
        EXPECT_LE(partial.filename().string().size(), limit);
        EXPECT_EQ(partial.filename().string().rfind(".ccc", 0), 0u);
    }
}

}  // namespace
}  // namespace brim::exporting
