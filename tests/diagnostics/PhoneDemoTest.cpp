// The phone demonstration project built on a headless editor (virtual
// clock, in-memory settings, recording document service) from generated
// media: what the project holds, what was saved, and what a file that does
// not load leaves alone.
#include "diagnostics/PhoneDemo.h"

#include "../editor/EditorFixture.h"
#include "media/testing/Fixtures.h"
#include "models/ProjectFile.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace brim::diagnostics {
namespace {

namespace fs = std::filesystem;
using editor::testing::EditorTest;
using ::testing::ElementsAre;

// EditorTest supplies the headless editor, its virtual scheduler, the settings and the recording
// document service used below.
class PhoneDemoBuild : public EditorTest {
protected:
    static void SetUpTestSuite() { media_ = new brim::testing::TempDir("brimloft-phonedemo-"); }
    static void TearDownTestSuite() { delete media_; }

    // A movie of `frames` at 30 fps, with sound throughout, written once.
    static std::string movie(int frames) {
        // The file is named by frame count, so each length is written once per suite. For example,
        // movie(300) is v300.mp4 with 10 s of tone.
        const fs::path path = *media_ / ("v" + std::to_string(frames) + ".mp4");
        if (!fs::exists(path)) {
            media::testing::MovieSpec spec;
            spec.frames = frames;
            spec.tone = media::testing::Tone{0, frames / 30.0, 440, 0.3};
            media::testing::writeMovie(path, spec);
        }
        return path.string();
    }

    std::string build(const std::string& path) {
        std::ostringstream out;
        PhoneDemo::build(*editor, path, out);
        // Advancing the virtual clock lets debounced work finish before any check. The save on the
        // document service is among what the checks then look for.
        scheduler.advance(5);  // the debounces run out
        return out.str();
    }

    // These pointers point into the editor's current track list, so they are only good until the
    // tracks change.
    std::vector<const models::Track*> rowsOf(models::TrackKind kind) const {
        std::vector<const models::Track*> found;
        for (const auto& row : editor->tracks.get())
            if (row.kind == kind) found.push_back(&row);
        return found;
    }

    static inline brim::testing::TempDir* media_ = nullptr;
};

TEST(PhoneDemo, SplitTimeAndWords) {
    struct Case {
        double length, cut;
    };
    // Expected cuts by clip length: 3 s for 10 s and 6 s, half of 4 s, and 0.5 s for both 0.8 s
    // and 0.5 s.
    for (const auto& c : {Case{10, 3}, Case{4, 2}, Case{0.8, 0.5}, Case{0.5, 0.5}, Case{6, 3}})
        EXPECT_DOUBLE_EQ(PhoneDemo::splitTime(c.length), c.cut) << c.length;

    const auto words = PhoneDemo::curatedWords();
    std::vector<std::string> texts;
    for (const auto& w : words) texts.push_back(w.text);
    EXPECT_THAT(texts, ElementsAre("my", "new", "case", "so", "cute", "right", "link", "in", "bio"));
    EXPECT_DOUBLE_EQ(words[2].end, 1.60);
    EXPECT_DOUBLE_EQ(words[8].start, 4.75);
    // The words get fresh ids on each call, so two calls never share an id.
    EXPECT_NE(words[0].id, PhoneDemo::curatedWords()[0].id);  // new ids each call

    const char* home = std::getenv("HOME");
    // Only a leading "~/" expands, using HOME. "~other/" and a "~" in the middle of a path stay as
    // written.
    EXPECT_EQ(PhoneDemo::expandedPath("~/a.mov"), fs::path(std::string(home) + "/a.mov"));
    EXPECT_EQ(PhoneDemo::expandedPath("~other/a.mov"), fs::path("~other/a.mov"));
    EXPECT_EQ(PhoneDemo::expandedPath("a/~/b.mov"), fs::path("a/~/b.mov"));
}

TEST_F(PhoneDemoBuild, BuildsTheProjectThroughTheEditorAndSavesIt) {
    // A saved default style that differs from the built-in one: the ten
    // fields go back to the built-in values, the rest stays.
    models::CaptionStyle saved;
    saved.fontSize = 40;
    saved.wordsPerGroup = 5;
    saved.uppercase = true;
    saved.reveal = models::CaptionReveal::linePop;
    saved.highlightColor = models::RGBAColor{0, 1, 0, 1};
    // The default is saved before makeEditor, so the new editor starts from it.
    models::CaptionStyle::saveAsDefault(saved, settings);
    makeEditor();

    const std::string video = movie(300);
    const std::string text = build(video);

    EXPECT_EQ(editor->projectName.get(), "Phone Case Demo");
    EXPECT_EQ(editor->aspect.get(), models::AspectRatio::vertical);
    ASSERT_EQ(editor->mediaItems.get().size(), 1u);

    // The clip cut at 3 s, its sound on a new audio row below.
    const auto video_rows = rowsOf(models::TrackKind::video);
    const auto audio_rows = rowsOf(models::TrackKind::audio);
    ASSERT_EQ(video_rows.size(), 1u);
    ASSERT_EQ(audio_rows.size(), 1u);
    const auto& pieces = video_rows[0]->clips;
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].name, "phone-case");
    EXPECT_DOUBLE_EQ(pieces[0].timelineStart, 0);
    EXPECT_NEAR(pieces[0].duration, 3, 1e-9);
    EXPECT_NEAR(pieces[1].timelineStart, 3, 1e-9);
    EXPECT_NEAR(pieces[1].end(), 10, 0.05);
    // The video pieces lose their audio once the sound has been extracted.
    EXPECT_FALSE(pieces[0].hasAudio);
    ASSERT_EQ(audio_rows[0]->clips.size(), 1u);
    EXPECT_NEAR(audio_rows[0]->clips[0].duration, 10, 0.05);
    EXPECT_EQ(audio_rows[0]->clips[0].sourceURL.filePath(), fs::path(video));
    // The new audio row is the last row in the track list.
    EXPECT_EQ(&editor->tracks.get().back(), audio_rows[0]);

    // Three karaoke cues of three words.
    std::vector<std::string> cues;
    for (const auto& cue : editor->captions.get()) cues.push_back(cue.text());
    EXPECT_THAT(cues, ElementsAre("my new case", "so cute right", "link in bio"));
    EXPECT_EQ(editor->captionWords.get().size(), 9u);
    const auto& style = editor->style.get();
    EXPECT_EQ(style.reveal, models::CaptionReveal::karaoke);
    EXPECT_EQ(style.wordsPerGroup, 3);

    const auto& cover = editor->thumbnail.get();
    EXPECT_TRUE(cover.enabled);
    EXPECT_EQ(cover.text, "NEW PHONE\nCASE");
    EXPECT_EQ(cover.fontName, "Helvetica-Bold");
    EXPECT_EQ(cover.fontSize, 104);
    EXPECT_EQ(cover.textStyle, models::ThumbTextStyle::colorBg);
    EXPECT_EQ(cover.color, (models::RGBAColor{0.93, 0.13, 0.55, 1.0}));
    EXPECT_EQ(cover.positionY, 0.8);
    EXPECT_EQ(cover.positionX, models::ThumbnailSpec().positionX);
    EXPECT_EQ(cover.frameTime, 1.5);

    // The demo sets a -20 LUFS target, not the -14 the makedemo project uses.
    EXPECT_EQ(editor->loudnessTargetLUFS.get(), -20);
    EXPECT_EQ(editor->clock.time.get(), 0);
    // The history holds the rename, the add, the extract and the split.
    EXPECT_EQ(editor->undoStack().size(), 4u);

    // The default caption style: the ten fields built in, the rest as saved.
    const auto stored = models::CaptionStyle::savedDefault(settings);
    // The saved style with the ten fields reset: fontSize 40, wordsPerGroup 5, uppercase and
    // linePop go back to the built-in values, while the green highlight stays.
    models::CaptionStyle expected = saved;
    const models::CaptionStyle builtIn;
    expected.fontName = builtIn.fontName;
    expected.fontSize = builtIn.fontSize;
    expected.strokeWidth = builtIn.strokeWidth;
    expected.wordSpacing = builtIn.wordSpacing;
    expected.letterSpacing = builtIn.letterSpacing;
    expected.positionX = builtIn.positionX;
    expected.positionY = builtIn.positionY;
    expected.uppercase = builtIn.uppercase;
    expected.reveal = builtIn.reveal;
    expected.wordsPerGroup = builtIn.wordsPerGroup;
    EXPECT_EQ(stored, expected);
    // The editor's style and the stored default agree.
    EXPECT_EQ(style, expected);

    // Saved at once, and the saved document reopens to the same project.
    ASSERT_FALSE(documents.saved.empty());
    const auto url = editor->currentProjectURL.get();
    ASSERT_TRUE(url);
    // The report line names the project and the saved document's file path.
    EXPECT_EQ(text, "[phonedemo] built + saved \"Phone Case Demo\" at " + url->filePath()->string() + "\n");
    const auto& last = documents.saved.back();
    EXPECT_EQ(last.url, *url);
    // An encode and decode round trip proves the saved project serialises with its name, target
    // and cover.
    const auto reread = models::ProjectStore::decode(models::ProjectStore::encode(last.project));
    EXPECT_EQ(reread.name, "Phone Case Demo");
    EXPECT_EQ(reread.loudnessTargetLUFS, -20);
    EXPECT_EQ(reread.thumbnail, cover);
    // A snapshot is taken before openStored replaces the editor's state.
    const editor::EditorDocument built = editor->document();
    openStored(reread);
    ASSERT_EQ(editor->tracks.get().size(), built.tracks.size());
    // Row by row, the reopened project must match the built one in kind and in every clip.
    for (std::size_t i = 0; i < built.tracks.size(); ++i) {
        EXPECT_EQ(editor->tracks.get()[i].kind, built.tracks[i].kind);
        EXPECT_EQ(editor->tracks.get()[i].clips.toVector(), built.tracks[i].clips.toVector());
    }
    EXPECT_EQ(editor->captions.get().toVector(), built.captions.toVector());
    EXPECT_EQ(editor->style.get(), built.style);
    EXPECT_EQ(editor->aspect.get(), models::AspectRatio::vertical);
}

TEST_F(PhoneDemoBuild, CutsWhereTheClipAllows) {
    struct Case {
        int frames;
        std::vector<double> starts;
    };
    const Case cases[] = {
        {120, {0, 2}},    // 4 s: at the half
        {24, {0, 0.5}},   // 0.8 s: at the floor
        {15, {0}},        // 0.5 s: too short to cut
    };
    for (const auto& c : cases) {
        // Each build runs on the same editor, yet there must still be exactly one video row, so a
        // build does not pile onto the previous one's rows.
        build(movie(c.frames));
        const auto rows = rowsOf(models::TrackKind::video);
        ASSERT_EQ(rows.size(), 1u) << c.frames;
        std::vector<double> starts;
        for (const auto& clip : rows[0]->clips) starts.push_back(clip.timelineStart);
        EXPECT_EQ(starts.size(), c.starts.size()) << c.frames;
        // The loop stops at the shorter list, so a count mismatch still reports the starts without
        // reading past either end.
        for (std::size_t i = 0; i < std::min(starts.size(), c.starts.size()); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], 1e-9) << c.frames;
        EXPECT_EQ(rows[0]->clips[0].name, "phone-case");
        EXPECT_EQ(rowsOf(models::TrackKind::audio).size(), 1u) << c.frames;
    }
}

// A sound file has no video to cut, and its sound is already on an audio row. That leaves two undo
// steps instead of four.
TEST_F(PhoneDemoBuild, ASoundFileGetsEverythingButTheCut) {
    const std::string sound = media::testing::writeTone(*media_ / "voice.wav", {0, 6, 440, 0.3}).string();
    const std::string text = build(sound);
    EXPECT_TRUE(rowsOf(models::TrackKind::video).empty());
    const auto audio = rowsOf(models::TrackKind::audio);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0]->clips.size(), 1u);
    EXPECT_EQ(audio[0]->clips[0].name, "voice");
    EXPECT_EQ(editor->captions.get().size(), 3u);
    EXPECT_TRUE(editor->thumbnail.get().enabled);
    EXPECT_EQ(editor->loudnessTargetLUFS.get(), -20);
    EXPECT_EQ(editor->undoStack().size(), 2u);  // the rename and the add
    ASSERT_FALSE(documents.saved.empty());
    EXPECT_EQ(documents.saved.back().project.loudnessTargetLUFS, -20);
    EXPECT_TRUE(text.starts_with("[phonedemo] built + saved \"Phone Case Demo\" at /")) << text;
}

TEST_F(PhoneDemoBuild, AFileThatDoesNotLoadLeavesTheEditorAlone) {
    // A project with a 4 s footage clip is opened first, so there is a state to compare against.
    open({editor::testing::row(models::TrackKind::video, {editor::testing::footage(0, 4)})});
    const auto before = editor->document();
    const auto url = editor->currentProjectURL.get();
    // The "~/" path also shows that the error message prints the expanded path.
    const std::string text = build("~/missing.mov");
    EXPECT_EQ(text, "[phonedemo] could not load " + std::string(std::getenv("HOME")) + "/missing.mov\n");
    EXPECT_EQ(editor->currentProjectURL.get(), url);
    // The tracks must be unchanged, and there must be no save and no history.
    EXPECT_TRUE(identical(editor->tracks.get(), before.tracks));
    EXPECT_EQ(editor->projectName.get(), before.projectName);
    EXPECT_TRUE(documents.saved.empty());
    EXPECT_TRUE(editor->undoStack().empty());
}

}  // namespace
}  // namespace brim::diagnostics
