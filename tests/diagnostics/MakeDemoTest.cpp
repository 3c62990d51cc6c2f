// "--makedemo" on generated media in a library of its own: the project it
// writes, what it prints, and what it leaves alone when it cannot build one.
#include "diagnostics/LoudnessSelfTest.h"

#include "media/testing/Fixtures.h"
#include "models/CaptionStyle.h"
#include "models/ProjectFile.h"
#include "models/ThumbnailSpec.h"
#include "platform/Folders.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace brim::diagnostics {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Media is written once for the whole suite, while each test gets a fresh home through the home_
// member, so every test starts with an empty library. The "a-" and "b-" prefixes make the sound's
// path sort before the video's, which the ordering checks rely on.
class MakeDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media_ = new brim::testing::TempDir("brimloft-makedemo-media-");
        media::testing::MovieSpec movie;
        // 300 frames at 30 fps give 10 s, and the tone covers all of it, so the clip reports
        // hasAudio.
        movie.frames = 300;  // 10 s with sound
        movie.tone = media::testing::Tone{0, 10, 440, 0.3};
        video_ = media::testing::writeMovie(*media_ / "b-video.mp4", movie).string();
        sound_ = media::testing::writeTone(*media_ / "a-sound.wav", {0, 5, 440, 0.3}).string();
    }
    static void TearDownTestSuite() { delete media_; }

    // The standard folders are pointed at this test's own home so the mode writes into an empty
    // Documents. TearDown clears them again so nothing that runs later writes there.
    void SetUp() override { platform::setStandardFolders({home_ / "Documents", home_ / "Caches"}); }
    void TearDown() override { platform::setStandardFolders({}); }

    fs::path library() const { return home_ / "Documents" / "BrimLoft"; }
    // Sorted so the expectations don't depend on directory order. The error_code overload turns a
    // library that was never created into an empty list instead of an exception.
    std::vector<std::string> projectFolders() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(library(), ec)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Decodes the first .brimloft document in the folder. If there is none, that counts as a test
    // failure, and a default project is returned so the caller's checks still run.
    models::ProjectFile stored(const std::string& folder) const {
        for (const auto& entry : fs::directory_iterator(library() / folder))
            if (entry.path().extension() == ".brimloft")
                return models::ProjectStore::decode(brim::testing::readFile(entry.path()));
        ADD_FAILURE() << "no document in " << folder;
        return {};
    }
    // The mode through the start-up hook, with what it printed.
    std::pair<std::optional<int>, std::string> run(std::vector<std::string> args) {
        // runIfRequested reads a whole start-up argument vector, so the program name goes first.
        args.insert(args.begin(), "brimloft");
        ::testing::internal::CaptureStdout();
        // The mode prints to stdout, not to a given stream, so stdout is captured around the call.
        // A nullopt status means no mode was recognised.
        const auto status = LoudnessSelfTest::runIfRequested(args);
        return {status, ::testing::internal::GetCapturedStdout()};
    }

    brim::testing::TempDir home_{"brimloft-makedemo-home-"};
    static inline brim::testing::TempDir* media_ = nullptr;
    static inline std::string video_, sound_;
};

// The one-row project layout is checked field by field, then a second run checks naming.
TEST_F(MakeDemo, LaysTheFilesEndToEndInANewLibraryProject) {
    // "-x" is skipped, not a stop; the video comes first on the row although
    // its path sorts after the sound's.
    const auto [status, text] = run({"--makedemo", video_, "-x", sound_});
    ASSERT_EQ(status, 0) << text;
    const auto document = projectFolders();
    ASSERT_THAT(document, ElementsAre("Loudness Demo"));
    EXPECT_THAT(text, HasSubstr("[demo] wrote Loudness Demo: " + (library() / "Loudness Demo").string() + "/"));
    // The summary line comes last and adds the clips up: 10 s + 5 s = 15.0 s.
    EXPECT_TRUE(text.ends_with("\n[demo] 2 clip(s), 15.0s\n")) << text;

    const auto project = stored("Loudness Demo");
    EXPECT_EQ(project.name, "Loudness Demo");
    // The document file is named after the project id, inside a folder named after the project.
    EXPECT_TRUE(fs::exists(library() / "Loudness Demo" / (project.id.string() + ".brimloft")));
    ASSERT_EQ(project.tracks.size(), 1u);
    const auto& row = project.tracks[0];
    EXPECT_EQ(row.name, "Video 1");
    EXPECT_EQ(row.kind, models::TrackKind::video);
    EXPECT_FALSE(row.isMuted);
    EXPECT_TRUE(row.isVisible);
    EXPECT_FALSE(row.locked);
    // Both inputs go on the single video row, in argument order.
    ASSERT_EQ(row.clips.size(), 2u);
    const auto& first = row.clips[0];
    const auto& second = row.clips[1];
    EXPECT_EQ(first.name, "b-video");
    EXPECT_EQ(first.sourceURL.filePath(), fs::path(video_));
    EXPECT_DOUBLE_EQ(first.timelineStart, 0);
    EXPECT_NEAR(first.duration, 10, 0.1);
    EXPECT_DOUBLE_EQ(first.sourceDuration, first.duration);
    EXPECT_TRUE(first.hasAudio);
    EXPECT_EQ(second.name, "a-sound");
    EXPECT_EQ(second.kind, models::TrackKind::video);  // the loudness modes' clip rule
    // The second clip starts where the first ends: about 10 s.
    EXPECT_DOUBLE_EQ(second.timelineStart, first.duration);  // no gap
    EXPECT_NEAR(second.duration, 5, 0.05);
    for (const auto& clip : {first, second}) {
        EXPECT_EQ(clip.sourceStart, 0);
        EXPECT_EQ(clip.speed, 1);
        EXPECT_EQ(clip.volume, 1);
        EXPECT_FALSE(clip.isImage);
        EXPECT_FALSE(clip.isMuted);
        EXPECT_FALSE(clip.audioURL);
    }
    // mediaPaths are in sorted path order (sound, then video), unlike the clips on the row.
    EXPECT_THAT(project.mediaPaths, ElementsAre(sound_, video_));
    EXPECT_EQ(project.loudnessTargetLUFS, -14);
    EXPECT_TRUE(project.clipLevels.empty());
    EXPECT_TRUE(project.captions.empty());
    EXPECT_TRUE(project.textOverlays.empty());
    EXPECT_EQ(project.style, models::CaptionStyle());
    EXPECT_EQ(project.thumbnail, models::ThumbnailSpec());
    EXPECT_EQ(project.aspect, "9:16");

    // A second run takes the library's next free name.
    const auto [again, secondText] = run({"--makedemo", sound_});
    EXPECT_EQ(again, 0);
    EXPECT_THAT(projectFolders(), ElementsAre("Loudness Demo", "Loudness Demo 2"));
    EXPECT_EQ(stored("Loudness Demo 2").name, "Loudness Demo 2");
    EXPECT_THAT(secondText, HasSubstr("[demo] 1 clip(s), 5.0s\n"));
}

// A relative argument is resolved against the working directory at run time.
TEST_F(MakeDemo, RelativePathsAreStoredAbsolute) {
    const fs::path before = fs::current_path();
    fs::current_path(media_->path());
    const auto [status, text] = run({"--makedemo", "a-sound.wav"});
    // The working directory is restored before any ASSERT can return early, so later tests don't
    // run from the media folder.
    fs::current_path(before);
    ASSERT_EQ(status, 0) << text;
    const auto project = stored("Loudness Demo");
    EXPECT_THAT(project.mediaPaths, ElementsAre(sound_));
    EXPECT_EQ(project.tracks[0].clips[0].sourceURL.filePath(), fs::path(sound_));
}

TEST_F(MakeDemo, CreatesNothingWithoutALoadableFile) {
    const std::string missing = (media_->path() / "missing.mov").string();
    const std::string unsupported = (media_->path() / "notes.txt").string();
    brim::testing::writeFile(unsupported, "not media");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    // Each case's full output is one exact string: skip lines in argument order, then the reason
    // nothing was built.
    const Case cases[] = {
        {{"--makedemo"}, {"[demo] no input paths\n"}},
        {{"--makedemo", "-x"}, {"[demo] no input paths\n"}},
        {{"--makedemo", missing, unsupported},
         {"[demo] skip (can't load) " + missing + "\n[demo] skip (can't load) " + unsupported +
          "\n[demo] no loadable clips\n"}},
    };
    for (const auto& c : cases) {
        const auto [status, text] = run(c.args);
        EXPECT_EQ(status, 1) << text;
        // This compares the whole output, not a substring, so it also proves nothing else was
        // printed.
        for (const auto& line : c.lines) EXPECT_EQ(text, line);
        // No project folder may be left behind by a failed run.
        EXPECT_TRUE(projectFolders().empty()) << text;
    }

    // A bad path among good ones is left out and the rest written.
    const auto [status, text] = run({"--makedemo", missing, sound_});
    EXPECT_EQ(status, 0);
    EXPECT_THAT(text, HasSubstr("[demo] skip (can't load) " + missing + "\n"));
    EXPECT_THAT(text, HasSubstr("[demo] 1 clip(s), 5.0s\n"));
    EXPECT_EQ(stored("Loudness Demo").tracks[0].clips.size(), 1u);
}

TEST_F(MakeDemo, ComesAfterTheFileCheckAndBeforeTheOthers) {
    // "--leveltest" would pass here; "--makedemo" runs (and fails) instead.
    const auto [status, text] = run({"--leveltest", sound_, "--makedemo"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, "[demo] no input paths\n");
}

}  // namespace
}  // namespace brim::diagnostics
