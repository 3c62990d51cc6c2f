// Extracting a clip's sound and merging sound back onto a picture.
#include "EditorFixture.h"

namespace brim::editor::testing {
namespace {

// Fixture for the extract and merge tests, with a fake waveform source attached to each editor so
// tests can check which files had waveforms requested.
class MergeTest : public EditorTest {
protected:
    // Records each waveform request; tests read requests[i].first as the file that was asked for.
    FakeWaveforms waveforms;
    void SetUp() override {
        EditorTest::SetUp();
        // Passed by pointer to a fixture member, so the source stays valid for the whole test;
        // tests that call makeEditor() must install it again.
        editor->installWaveformSource(&waveforms);
    }
    // Clearing first makes the selection exactly the given ids, whatever earlier steps in the test
    // had selected.
    void selectOnly(std::initializer_list<Uuid> ids) {
        editor->clearSelection();
        for (const auto& id : ids) editor->select(id, true);
    }
    // Scans every row in order and returns the first clip with the id; throws std::runtime_error
    // when no row holds it.
    const Clip& findClip(const Uuid& id) const {
        for (const auto& r : editor->tracks.get())
            for (const auto& c : r.clips)
                if (c.id == id) return c;
        throw std::runtime_error("no such clip");
    }
};

// Extraction copies the picture's timing, source offset, volume and speed onto the sound, but
// leaves mute, keyframes, group and fades with the picture.
TEST_F(MergeTest, ExtractingMovesTheSoundToANewBottomRow) {
    Clip interview = footage(0, 10, "Interview");
    interview.volume = 0.8f;
    interview.isMuted = true;
    interview.fadeIn = 1;
    interview.sourceStart = 2;
    interview.speed = 1.5;
    interview.preservesPitch = false;
    interview.keyframes = {models::TransformKeyframe{Uuid::random(), 1, 2, 0, 0, 0}};
    interview.groupID = Uuid::random();
    const models::Url file = interview.sourceURL;
    // Seeding the cache lets the check below compare pointers, proving the extracted sound reuses
    // the cached waveform.
    editor->waveformCache[file] = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f});
    // The existing "Audio 1" row is why the new row comes out as "Audio 2".
    open({row(TrackKind::video, {interview}), row(TrackKind::audio, {sound(0, 1)}, "Audio 1")});

    editor->extractAudio(interview.id);
    // The new row is appended at index 2, below the existing audio row rather than beside the
    // picture.
    ASSERT_EQ(editor->tracks.get().size(), 3u);
    const auto& added = rowAt(2);
    EXPECT_EQ(added.name, "Audio 2");
    ASSERT_EQ(added.clips.size(), 1u);
    const Clip& sound = added.clips[0];
    EXPECT_EQ(sound.name, "Interview audio");
    EXPECT_EQ(sound.sourceURL, file);
    EXPECT_EQ(sound.kind, TrackKind::audio);
    EXPECT_EQ(sound.timelineStart, 0);
    EXPECT_EQ(sound.duration, 10);
    EXPECT_EQ(sound.sourceStart, 2);
    EXPECT_EQ(sound.volume, 0.8f);
    EXPECT_FALSE(sound.isMuted) << "the sound comes out unmuted";
    EXPECT_EQ(sound.speed, 1.5);
    EXPECT_FALSE(sound.preservesPitch);
    // Keyframes, group and fade-in are not copied to the sound; the picture keeps them, as checked
    // below.
    EXPECT_TRUE(sound.keyframes.empty());
    EXPECT_FALSE(sound.groupID);
    EXPECT_EQ(sound.fadeIn, 0);
    // The shared_ptr comparison checks that both point at one cached object.
    EXPECT_EQ(sound.waveform, editor->waveformCache[file]);
    // After extraction only the new sound is selected; the picture is dropped from the selection.
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{sound.id});

    // The picture loses hasAudio and its mute flag, but keeps fadeIn and groupID.
    const Clip& picture = rowAt(0).clips[0];
    EXPECT_FALSE(picture.hasAudio);
    EXPECT_FALSE(picture.isMuted);
    EXPECT_EQ(picture.fadeIn, 1);
    EXPECT_EQ(picture.groupID, interview.groupID);
    // Extraction is pushed with an empty key, unlike the "merge" key a later test expects from
    // merging.
    EXPECT_EQ(editor->lastPush()->key, "");

    // Merging the two back gives the picture its sound again and removes
    // the emptied row, even when the sound was trimmed meanwhile.
    const Uuid soundID = sound.id;
    // Trimming 3 s off the end leaves the sound 7 s against a 10 s picture, which the length rule
    // would refuse; the merge still passes because both clips come from the same file.
    editor->trimClip(soundID, EditorViewModel::Edge::trailing, -3);
    selectOnly({interview.id, soundID});
    ASSERT_TRUE(editor->canMergeSelection());
    editor->mergeSelected();
    // Back to two rows: the "Audio 2" row, emptied by the merge, is removed.
    ASSERT_EQ(editor->tracks.get().size(), 2u);
    EXPECT_TRUE(rowAt(0).clips[0].hasAudio);
    // The merged picture takes the sound's volume, 0.8.
    EXPECT_EQ(rowAt(0).clips[0].volume, 0.8f);
    EXPECT_TRUE(editor->selectedClipIDs.get().empty());
    EXPECT_FALSE(editor->errorMessage.get());
}

// With an audioURL set, extraction uses that file instead of the picture's own; clips without
// sound, audio clips and unknown ids leave the project untouched.
TEST_F(MergeTest, ASeparateSoundIsWhatIsExtractedAndOnlyPicturesWithSoundGiveAny) {
    Clip clip = footage(0, 4, "take");
    clip.audioURL = models::Url::fromFilePath("/media/recorder.wav");
    Clip silent = footage(4, 2, "silent");
    silent.hasAudio = false;
    Clip voice = sound(0, 2, "voice");
    open({row(TrackKind::video, {clip, silent}), row(TrackKind::audio, {voice})});
    editor->extractAudio(clip.id);
    EXPECT_EQ(rowAt(2).clips[0].sourceURL, *clip.audioURL);
    EXPECT_FALSE(rowAt(0).clips[0].audioURL);
    // Exactly one request, since nothing for recorder.wav was cached before extraction.
    ASSERT_EQ(waveforms.requests.size(), 1u);
    EXPECT_EQ(waveforms.requests[0].first, *clip.audioURL);

    // Baseline for checking that the three calls below push no undo step.
    const auto steps = editor->undoStack().size();
    editor->extractAudio(silent.id);
    editor->extractAudio(voice.id);
    editor->extractAudio(Uuid::random());
    EXPECT_EQ(editor->undoStack().size(), steps);
    EXPECT_EQ(editor->tracks.get().size(), 3u);
}

// A 0.04 s difference merges and 0.05 s does not, so the allowed gap lies between them. The
// picture must also be at normal speed, and an image merges like footage.
TEST_F(MergeTest, ASoundOfTheSameLengthAtNormalSpeedBecomesThePicturesSound) {
    struct Case {
        const char* name;
        double pictureLength, soundLength, pictureSpeed;
        bool image;
        std::optional<std::string> message;
    } cases[] = {
        {"10.00 and 10.04 s merge", 10, 10.04, 1, false, std::nullopt},
        {"10.05 s apart is too far", 10, 10.05, 1, false, "To merge, the audio and video must be the same length."},
        {"a picture at 2x", 10, 10.04, 2, false, "Reset both clips to 1× speed before merging."},
        {"an image merges like footage", 3, 3, 1, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh editor, so the waveform source is installed again on it.
        makeEditor();
        editor->installWaveformSource(&waveforms);
        Clip picture = c.image ? image(0, c.pictureLength, "picture") : footage(0, c.pictureLength, "picture");
        picture.speed = c.pictureSpeed;
        picture.hasAudio = false;
        Clip recorded = sound(0, c.soundLength, "recorded");
        recorded.volume = 0.5f;
        // The third, already empty audio row checks that merging removes every empty row, not only
        // the one it emptied.
        open({row(TrackKind::video, {picture}), row(TrackKind::audio, {recorded}), row(TrackKind::audio, {})});
        selectOnly({picture.id, recorded.id});
        // A snapshot of the document, so a refused merge can be shown to leave the rows identical.
        const auto before = editor->document();
        editor->mergeSelected();
        EXPECT_EQ(editor->errorMessage.get(), c.message);
        if (c.message) {
            // A refused merge only sets errorMessage; it adds no undo step.
            EXPECT_TRUE(editor->undoStack().empty());
            EXPECT_TRUE(identical(editor->tracks.get(), before.tracks));
            continue;
        }
        EXPECT_EQ(editor->lastPush()->key, "merge");
        ASSERT_EQ(editor->tracks.get().size(), 1u) << "every row left empty goes, also one empty before";
        const Clip& merged = rowAt(0).clips[0];
        EXPECT_EQ(merged.audioURL, recorded.sourceURL);
        EXPECT_TRUE(merged.hasAudio);
        EXPECT_EQ(merged.volume, 0.5f);
        // The picture becomes both the only member of the selection set and the single selected
        // clip.
        EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{picture.id});
        EXPECT_EQ(editor->selectedClipID.get(), picture.id);
    }
}

// Two audio clips: canMergeSelection is false, and mergeSelected still runs but only reports the
// message.
TEST_F(MergeTest, WithoutBothKindsSelectedNothingMerges) {
    Clip a = sound(0, 2, "a"), b = sound(0, 2, "b");
    open({row(TrackKind::audio, {a}), row(TrackKind::audio, {b})});
    selectOnly({a.id, b.id});
    EXPECT_FALSE(editor->canMergeSelection());
    editor->mergeSelected();
    EXPECT_EQ(editor->errorMessage.get(), "Select a video clip and an audio clip to merge.");
    EXPECT_TRUE(editor->undoStack().empty());
}

// Clips from the same file merge at any length, while other files must match in length (9 s
// against 10 s fails); a single clip never merges.
TEST_F(MergeTest, CanMergeFollowsTheSameFileOrTheLengthRule) {
    Clip picture = footage(0, 10, "shared");
    Clip ownSound = sound(0, 4, "shared");  // the same file, another length
    Clip other = sound(0, 9, "other");
    open({row(TrackKind::video, {picture}), row(TrackKind::audio, {ownSound}), row(TrackKind::audio, {other})});
    selectOnly({picture.id, ownSound.id});
    EXPECT_TRUE(editor->canMergeSelection());
    selectOnly({picture.id, other.id});
    EXPECT_FALSE(editor->canMergeSelection());
    selectOnly({picture.id});
    EXPECT_FALSE(editor->canMergeSelection());
}

}  // namespace
}  // namespace brim::editor::testing
