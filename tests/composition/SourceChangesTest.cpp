// Files that change under a composition built from them, or that open but
// hold nothing the clip uses: the compositor and the mixer read only the very
// file the composition was built from, show and sound nothing of any other,
// and note the loss at its time in the movie (where the user looks), never at
// the time in the file. Sound that is not heard is never read at all.
#include "RenderSupport.h"

#include "composition/FrameCompositor.h"
#include "support/ReplacedFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace brim::composition {
namespace {

using namespace testing;
using models::TrackKind;
namespace fs = std::filesystem;

constexpr int kMixRate = AudioMixer::kSampleRate;

bool allBlack(const media::RgbaImage& img) {
    for (int y = 0; y < img.height; y += 7)
        for (int x = 0; x < img.width; x += 5)
            if (img.at(x, y)[0] > 8 || img.at(x, y)[1] > 8 || img.at(x, y)[2] > 8) return false;
    return true;
}

float loudest(const std::vector<float>& s) {
    float p = 0;
    for (float v : s) p = std::max(p, std::abs(v));
    return p;
}

// The numbered bars with the beep at 1.0-2.0 s, the index first (so a file
// cut short still opens and states its whole length).
fs::path fastStartBars(const fs::path& path) {
    media::testing::MovieSpec spec;
    spec.frames = 90;
    spec.gopSize = 15;
    spec.tone = media::testing::Tone{1.0, 1.0, 1000, 0.5};
    spec.fastStart = true;
    return media::testing::writeMovie(path, spec);
}

// Another file renamed over `file` (a new inode), or other bytes written
// over it in place, its time put back: either way not the file read.
void renameOver(const fs::path& file, const fs::path& other) {
    const fs::path temporary = file.parent_path() / "other.tmp";
    fs::copy_file(other, temporary);
    fs::rename(temporary, file);
}
void rewriteInPlace(const fs::path& file) {
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // One byte of the first picture's data changed (the same length, so the
    // container still reads as it did).
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    brim::testing::replaceKeepingTime(file, bytes, brim::testing::Replacement::inPlace);
}

// The bars' 0.5-2.5 s placed at 2 s: its picture from 2 s, its beep from
// 2.5 s to 3.5 s.
models::Clip placedBars(const fs::path& file) { return clipOf(file, 2, 2, 0.5); }

TEST(SourceChanges, AFileReplacedOrHoldingNothingShowsAndSoundsNothingAndIsNotedWhereTheMovieLacksIt) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> before;  // done to the file before the build
        std::function<void(const fs::path&)> after;   // done once the composition is built
        bool soundOpens;  // the sound's file opens (as what was built from) but holds nothing
    } cases[] = {
        {"another movie renamed over it", {}, [](const fs::path& f) { renameOver(f, RenderMedia::get().bars); }, false},
        {"written over in place", {}, rewriteInPlace, false},
        {"cut right after its index", [](const fs::path& f) { media::testing::cutInsideVideoPacket(f, 0); }, {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        brim::testing::TempDir dir;
        const fs::path file = fastStartBars(dir / "clip.mp4");
        if (c.before) c.before(file);
        const auto built = buildOf({rowOf(TrackKind::video, {placedBars(file)})}, {128, 224}, 5);
        if (c.after) c.after(file);

        FrameCompositor compositor(built);
        media::RgbaImage image;
        for (double t : {2.0, 2.5, 3.9}) {
            compositor.render(t, image);
            EXPECT_TRUE(allBlack(image)) << t;
        }
        const auto pictures = compositor.damagedSources();
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0].file, file);
        EXPECT_DOUBLE_EQ(pictures[0].readableUntil, 2.0);  // the clip's place, the first time it was asked
        EXPECT_TRUE(pictures[0].lost);

        AudioMixer mixer(built);
        EXPECT_EQ(loudest(mixer.render(0.0, 5.0)), 0.0f);
        const auto sound = c.soundOpens ? mixer.damagedSources() : mixer.unopenedSources();
        EXPECT_TRUE((c.soundOpens ? mixer.unopenedSources() : mixer.damagedSources()).empty());
        ASSERT_EQ(sound.size(), 1u);
        EXPECT_EQ(sound[0].file, file);
        EXPECT_NEAR(sound[0].readableUntil, 2.0, 1e-6);
    }
}

// A file cut part-way, before or after the build: the movie shows its last
// good frame and falls silent from the time its cut comes to in the clip.
TEST(SourceChanges, ACutIsNotedAtItsTimeInTheMovie) {
    brim::testing::TempDir dir;
    const fs::path file = fastStartBars(dir / "clip.mp4");
    media::testing::cutInsideVideoPacket(file, 40);  // 1.33 s into the file: 0.83 s into the clip
    const auto built = buildOf({rowOf(TrackKind::video, {placedBars(file)})}, {128, 224}, 5);
    FrameCompositor compositor(built);
    media::RgbaImage image;
    for (int n = 60; n < 120; ++n) compositor.render(n / 30.0, image);
    const auto pictures = compositor.damagedSources();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_FALSE(pictures[0].lost);
    // Reordered pictures decode a few past the cut packet: 1.33-1.45 s of
    // the file.
    EXPECT_NEAR(pictures[0].readableUntil, 2 + 1.39 - 0.5, 0.07);

    AudioMixer mixer(built);
    mixer.render(0.0, 5.0);
    const auto sound = mixer.damagedSources();
    ASSERT_EQ(sound.size(), 1u);
    // The sound's packets end a little before the picture's.
    EXPECT_GT(sound[0].readableUntil, 2.5);
    EXPECT_LE(sound[0].readableUntil, pictures[0].readableUntil + 1e-6);
}

TEST(SourceChanges, APictureReplacedAfterTheBuildIsNotShown) {
    brim::testing::TempDir dir;
    const fs::path picture = dir / "photo.png";
    fs::copy_file(RenderMedia::get().red, picture);
    models::Clip still = clipOf(picture, 1, 2);
    still.isImage = true;
    still.hasAudio = false;
    const auto built = buildOf({rowOf(TrackKind::video, {still})});
    renameOver(picture, RenderMedia::get().blue);
    FrameCompositor compositor(built);
    media::RgbaImage image;
    compositor.render(1.5, image);
    EXPECT_TRUE(allBlack(image));
    const auto lost = compositor.damagedSources();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].file, picture);
    EXPECT_DOUBLE_EQ(lost[0].readableUntil, 1.5);
    EXPECT_TRUE(lost[0].lost);
}

// Sound at gain 0 (a muted row, a clip at volume 0) is not read: its file
// gone is never noted. Unmuted later through the mix, it is asked for, and
// then its loss is noted from that time.
TEST(SourceChanges, SoundThatIsNotHeardIsNeverRead) {
    for (bool rowMuted : {true, false}) {
        SCOPED_TRACE(rowMuted ? "a muted row" : "a clip at volume 0");
        brim::testing::TempDir dir;
        const fs::path file = dir / "tone.wav";
        fs::copy_file(RenderMedia::get().tone, file);
        models::Clip clip = clipOf(file, 0, 3);
        if (!rowMuted) clip.volume = 0;
        models::Track row = rowOf(TrackKind::audio, {clip});
        row.isMuted = rowMuted;
        const auto built = buildOf({row});
        ASSERT_DOUBLE_EQ(built->duration, 3);
        fs::remove(file);

        AudioMixer mixer(built);
        EXPECT_EQ(loudest(mixer.render(0.0, 1.5)), 0.0f);
        EXPECT_TRUE(mixer.unopenedSources().empty());
        EXPECT_TRUE(mixer.damagedSources().empty());

        auto recipe = built->audioRecipe;
        for (auto& e : recipe) e.trackVolume = e.volume = 1;
        mixer.setAudioMix(CompositionBuilder::audioMix(recipe, {}, built->composition.trackIDs(MediaType::audio)));
        mixer.render(std::llround(1.5 * kMixRate), kMixRate, std::vector<float>(2 * kMixRate).data());
        const auto unopened = mixer.unopenedSources();
        ASSERT_EQ(unopened.size(), 1u);
        EXPECT_NEAR(unopened[0].readableUntil, 1.5, 1e-6);
    }
}

}  // namespace
}  // namespace brim::composition
