// The one edit transaction: what an edit publishes and when, what undo
// steps share, and a long random sequence of edits, undos and redos that
// must keep the editor sound and undo back to where it started.
#include <algorithm>
#include <random>
#include <stdexcept>

#include "EditorFixture.h"
#include "editor/LaneRules.h"
#include "editor/TextOverlayEdits.h"
#include "media/MediaItem.h"
#include "models/ProjectFile.h"

namespace brim::editor::testing {
namespace {

// The document's stored bytes, without the parts that are not content
// (identity and dates).
std::string content(const EditorViewModel& editor) {
    // `auto` makes `file` a copy, so clearing the id and the three dates leaves the editor's
    // document untouched. These fields differ between two editors or two saves of the same
    // content, so zeroing them lets two encodings be compared byte for byte.
    auto file = editor.projectFile();
    file.id = Uuid{};
    file.createdAt = models::Date{};
    file.modifiedAt = models::Date{};
    // The encoded bytes are the comparison key: two documents count as equal here only when the
    // store writes identical bytes for both.
    return models::ProjectStore::encode(file);
}

// content() without what the panels set with no undo step (the lane
// switches, the grade lock, the platform guide, the cover picture, the
// caption style but for its words per group): undoing an episode restores
// the rest exactly.
std::string undoableContent(const EditorViewModel& editor) {
    // Another copy. Each field cleared or forced below is set to one fixed value, so a panel
    // change made during an episode, which undo leaves in place, cannot make the first and the
    // undone content differ.
    auto file = editor.projectFile();
    file.id = Uuid{};
    file.createdAt = models::Date{};
    file.modifiedAt = models::Date{};
    // Words per group is saved before the style is reset. randomLaneEdit writes it inside an
    // undoable editor.edit, so it must still take part in the comparison.
    const int words = file.style.wordsPerGroup;
    file.style = models::CaptionStyle{};
    file.style.wordsPerGroup = words;
    // The three visibility switches and the grade lock are forced to the same values whatever the
    // panels last set them to.
    file.textVisible = file.captionsVisible = file.filtersVisible = true;
    file.filtersLocked = false;
    // The platform is reset here, but the aspect is not, so a changed aspect still counts as
    // undoable content.
    file.platform = "None";
    file.thumbnail = models::ThumbnailSpec{};
    return models::ProjectStore::encode(file);
}

// Builds on EditorTest, which supplies the editor, scheduler, settings, playback, transcription
// and helpers such as open, row, footage and expectInvariants used below. It adds a
// save-and-reopen round trip and a field-by-field document comparison.
class TransactionTest : public EditorTest {
protected:
    // The saved bytes of `editor`, opened in a fresh editor, give the same
    // document, and saving that one gives the same bytes: nothing an edit
    // made is lost, repaired or refused by the project file's reader.
    void expectReopensAsSaved(const EditorViewModel& saved, const std::string& context) {
        // Every failure reported inside this call carries the given context, such as the episode
        // number.
        SCOPED_TRACE(context);
        // The whole project file is encoded, identity and dates included, so the decoded file
        // carries the saved editor's id and creation date.
        const std::string bytes = models::ProjectStore::encode(saved.projectFile());
        // A separate editor on the fixture's scheduler and settings; only the decoded bytes and
        // the media library connect it to the saved one.
        EditorViewModel fresh(EditorEnvironment{scheduler, settings});
        const auto file = models::ProjectStore::decode(bytes);
        // The decoded identity and creation date go onto the editor's own fields before the
        // document is installed.
        fresh.currentProjectID = file.id;
        fresh.currentProjectCreatedAt = file.createdAt;
        EditorDocument document;
        // Assigning through the models::Document base fills only the base part from the file. What
        // EditorDocument adds, such as mediaItems, keeps its defaults until set below.
        static_cast<models::Document&>(document) = models::Document::fromProjectFile(file);
        // Its media library loads the same files.
        document.mediaItems = saved.document().mediaItems;
        fresh.replaceDocument(std::move(document));
        // The field-by-field check runs first, so a failure names the row or clip; then the bytes
        // of a second save are compared.
        expectSameDocument(saved.document(), fresh.document());
        EXPECT_EQ(content(fresh), content(saved)) << "a second save writes other bytes";
    }

    // Compares rows and their clips in order, then each lane layer and document setting. ASSERT_EQ
    // on the sizes returns before either list is indexed past its end.
    static void expectSameDocument(const EditorDocument& a, const EditorDocument& b) {
        ASSERT_EQ(a.tracks.size(), b.tracks.size());
        for (std::size_t r = 0; r < a.tracks.size(); ++r) {
            const auto& x = a.tracks[r];
            const auto& y = b.tracks[r];
            // One EXPECT covers all the row's own fields, so a mismatch reports only the row
            // index.
            EXPECT_TRUE(x.id == y.id && x.kind == y.kind && x.name == y.name && x.isMuted == y.isMuted &&
                        x.volume == y.volume && x.isVisible == y.isVisible && x.locked == y.locked)
                << "row " << r;
            ASSERT_EQ(x.clips.size(), y.clips.size()) << "row " << r;
            for (std::size_t c = 0; c < x.clips.size(); ++c) {
                const auto& p = x.clips[c];
                const auto& q = y.clips[c];
                // The clip's == is joined by separate checks of sourceURL, kind, name and
                // sourceDuration, so these are compared whatever the == covers.
                EXPECT_TRUE(p == q && p.sourceURL == q.sourceURL && p.kind == q.kind && p.name == q.name &&
                            p.sourceDuration == q.sourceDuration)
                    << "row " << r << " clip " << c;
            }
        }
        // The lane layers are compared as whole lists through their own ==.
        EXPECT_TRUE(a.captions == b.captions);
        EXPECT_TRUE(a.captionWords == b.captionWords);
        EXPECT_TRUE(a.textOverlays == b.textOverlays);
        EXPECT_TRUE(a.filters == b.filters);
        EXPECT_TRUE(a.style == b.style);
        EXPECT_TRUE(a.thumbnail == b.thumbnail);
        EXPECT_EQ(a.textVisible, b.textVisible);
        EXPECT_EQ(a.captionsVisible, b.captionsVisible);
        EXPECT_EQ(a.filtersVisible, b.filtersVisible);
        EXPECT_EQ(a.filtersLocked, b.filtersLocked);
        EXPECT_EQ(a.aspect, b.aspect);
        EXPECT_EQ(a.platform, b.platform);
        EXPECT_EQ(a.projectName, b.projectName);
        EXPECT_EQ(a.loudnessTargetLUFS, b.loudnessTargetLUFS);
        EXPECT_EQ(a.clipLevelDB, b.clipLevelDB);
        EXPECT_EQ(a.clipLevelBasis, b.clipLevelBasis);
    }
};

// One random edit of the lane layers (grade segments, text overlays, caption
// cues and their words), with now and then an id that names nothing, odd
// lanes and times before 0. Returns what it did.
std::string randomLaneEdit(EditorViewModel& editor, std::mt19937& random, FakeTranscription& transcription) {
    // uniform draws a real in [from, to) and pick draws an integer from 0 to n - 1, so pick(10) ==
    // 0 is a one-in-ten chance. Both use the shared generator, so the order of the draws fixes the
    // sequence for a given seed.
    auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    auto idIn = [&](const auto& list) {
        // With an empty list, or one time in ten, the id is a fresh random Uuid, so the operation
        // also meets an id that names no item.
        if (list.empty() || pick(10) == 0) return Uuid::random();
        return list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))].id;
    };
    // Selections only ever name existing items (the views select what they show).
    auto existingIn = [&](const auto& list) {
        // Unlike idIn, this indexes straight into the list, so each caller checks that the list is
        // not empty first.
        return list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))].id;
    };
    // Three times in four this gives a lane from -1 to count + 1; the other quarter gives nullopt.
    // For example, count 2 gives pick(5) - 1, a value from -1 to 3: one lane below the first and
    // two past the existing ones.
    auto lane = [&](int count) { return pick(4) == 0 ? std::nullopt : std::optional<int>(pick(count + 3) - 1); };
    auto edge = [&] { return pick(2) == 0 ? EditorViewModel::Edge::leading : EditorViewModel::Edge::trailing; };
    // Each of the four names is picked with equal chance by the addFilter case.
    const auto presets = std::array{"vivid", "mono", "vintage", "no-such-preset"};
    // These are references taken once, before the switch. Each case reads them before its own edit
    // runs.
    const auto& segments = editor.filters.get();
    const auto& overlays = editor.textOverlays.get();
    const auto& cues = editor.captions.get();

    // There are 31 outcomes. addFilter and addTextOverlay have two values each, and value 30
    // reaches the default, the Delete key.
    switch (pick(31)) {
    case 0:
    case 1:
        // The strength is drawn from -0.5 to 1.5, reaching past 0 and 1 on both sides.
        editor.addFilter(presets[static_cast<std::size_t>(pick(4))], uniform(-0.5, 1.5));
        return "addFilter";
    case 2:
        editor.setFilterStrength(idIn(segments), uniform(-1, 2));
        return "setFilterStrength";
    case 3:
        editor.moveFilter(idIn(segments), uniform(-6, 6), uniform(0, 0.5), lane(editor.filterLaneCount()));
        return "moveFilter";
    case 4:
        editor.trimFilter(idIn(segments), edge(), uniform(-4, 4), uniform(0, 0.5));
        return "trimFilter";
    case 5:
        editor.duplicateFilter(idIn(segments), uniform(-1, 6));
        return "duplicateFilter";
    case 6:
        // An existing segment is selected, then the playhead goes anywhere from 0 to 15 s. It may
        // fall outside every segment. With no segments, the split acts on whatever was selected
        // before.
        if (!segments.empty()) editor.selectedFilterID.set(existingIn(segments));
        editor.seek(uniform(0, 15));
        editor.splitSelectedFilterAtPlayhead();
        return "splitSelectedFilterAtPlayhead";
    case 7:
        editor.deleteFilter(idIn(segments));
        return "deleteFilter";
    case 8:
        // One time in three every grade is cleared. Otherwise a lane index from 0 to the lane
        // count is cleared, the last value being one past the existing lanes.
        if (pick(3) == 0)
            editor.clearAllFilters();
        else
            editor.clearFilterLane(pick(editor.filterLaneCount() + 1));
        return "clear grades";
    case 9:
    case 10:
        // One time in three no start is given. Otherwise the start is drawn from -2 to 15,
        // sometimes before 0.
        editor.addTextOverlay(pick(3) == 0 ? std::nullopt : std::optional<double>(uniform(-2, 15)),
                              std::string("text ") + std::to_string(pick(9)));
        return "addTextOverlay";
    case 11: {
        // Both times and the branch are drawn before the call, so the generator advances the same
        // way whether or not the id names an overlay and the callback runs.
        const double a = uniform(-2, 15), b = uniform(-2, 15);
        const int which = pick(5);
        // Half the time the edit carries the "textdrag" key, otherwise an empty one. The body
        // makes one of five changes: the start, the end, the lane taken from b, a flipped lock, or
        // the whole overlay moved to start at a.
        editor.withTextOverlay(idIn(overlays), pick(2) == 0 ? "textdrag" : "", [&](models::TextOverlay& o) {
            switch (which) {
            case 0: text_edits::setStart(o, a); break;
            case 1: text_edits::setEnd(o, b); break;
            // The cast truncates toward zero, so b from -2 to 15 gives lanes -1 to 14; for
            // example, -1.9 becomes -1 and 14.7 becomes 14.
            case 2: o.lane = static_cast<int>(b); break;
            case 3: o.locked = !o.locked; break;
            default: text_edits::startAt(o, a); break;
            }
        });
        return "withTextOverlay";
    }
    case 12:
        // The offset runs from -6 to 6, and the lane comes from the same lane helper as
        // moveFilter.
        editor.moveTextOverlay(idIn(overlays), uniform(-6, 6), lane(editor.textLaneCount()));
        return "moveTextOverlay";
    case 13:
        editor.trimTextOverlay(idIn(overlays), edge(), uniform(-4, 4), uniform(0, 0.5));
        return "trimTextOverlay";
    case 14:
        editor.duplicateTextOverlay(idIn(overlays), uniform(-1, 6));
        return "duplicateTextOverlay";
    case 15:
        // Half the time the selection adds to what is already selected. Then either the selection
        // is deleted, or an overlay named by idIn, which may name nothing.
        if (!overlays.empty()) editor.selectText(existingIn(overlays), pick(2) == 0);
        if (pick(2) == 0) editor.deleteSelectedText(); else editor.deleteTextOverlay(idIn(overlays));
        return "delete text";
    case 16:
        if (pick(3) == 0)
            editor.clearAllText();
        else
            editor.clearTextLane(pick(editor.textLaneCount() + 1));
        return "clear text";
    case 17: {
        // The caption job: a run started, a status and its words (in any
        // order) or now and then a failure delivered on the main thread.
        std::vector<models::CaptionWord> words;
        // Words are laid out in time order from a start of 0 to 3 s. Each lasts 0.02 to 0.6 s, and
        // the next begins 0 to 0.9 s after it, so none overlap. For example, t = 1.0 gives a word
        // ending at 1.3 and a next start between 1.3 and 2.2.
        double t = uniform(0, 3);
        // pick(12) gives 0 to 11 words, so a successful run can return no words at all.
        for (int i = pick(12); i > 0; --i) {
            models::CaptionWord w;
            w.text = "w" + std::to_string(i);
            w.start = t;
            w.end = t + uniform(0.02, 0.6);
            t = w.end + uniform(0, 0.9);
            words.push_back(w);
        }
        // Shuffling hands the words to the editor out of time order.
        std::shuffle(words.begin(), words.end(), random);
        // Words per group from -1 to 3 is set inside an undoable edit, which is why
        // undoableContent keeps this one style field.
        editor.edit("", [&](EditorDocument& d) { d.style.wordsPerGroup = pick(5) - 1; });
        editor.generateCaptions();
        // Only the newest queued request is answered; the rest are dropped. When generateCaptions
        // queued nothing, no job outcome is delivered.
        if (!transcription.requests.empty()) {
            auto request = std::move(transcription.requests.back());
            transcription.requests.clear();
            // The status and then the outcome are delivered at once, inside this step, so the
            // caption result lands before the invariants are checked.
            request.status("Transcribing with Whisper…");
            TranscriptionOutcome outcome;
            // One run in six fails with an error text instead of words.
            if (pick(6) == 0)
                outcome.error = "Whisper failed: exit 1";
            else
                outcome.words = std::move(words);
            request.done(std::move(outcome));
        }
        // Clears any error message a failed run left, so it does not carry into later steps.
        editor.errorMessage.set(std::nullopt);
        return "generateCaptions";
    }
    case 18:
        editor.regroupCaptions(true);
        return "regroupCaptions";
    case 19:
        editor.moveCaption(idIn(cues), uniform(-6, 6));
        return "moveCaption";
    case 20:
        editor.trimCaption(idIn(cues), edge(), uniform(-4, 4), uniform(0, 0.5));
        return "trimCaption";
    case 21:
        editor.duplicateCaption(idIn(cues), uniform(-2, 6));
        return "duplicateCaption";
    case 22:
        if (!cues.empty()) editor.selectCaption(existingIn(cues), pick(2) == 0);
        if (pick(2) == 0) editor.deleteSelectedCaptions(); else editor.deleteCaption(idIn(cues));
        return "delete captions";
    case 23:
        if (pick(4) == 0) editor.clearAllCaptions(); else editor.fixOverlappingCaptions();
        return "clear or repair captions";
    case 24: {
        // The texts cover several words, only blanks, CR LF line breaks, an empty string and a
        // single word.
        const auto texts = std::array{"one two", "  ", "a\r\nb\r\nc", "", "solo"};
        editor.editCaptionText(idIn(cues), texts[static_cast<std::size_t>(pick(5))]);
        return "editCaptionText";
    }
    case 25:
        if (pick(2) == 0) editor.evenOutWords(idIn(cues)); else editor.evenOutWordsInAllCues();
        return "even out words";
    case 26:
        editor.nudgeWords(idIn(cues), uniform(-1, 1));
        return "nudgeWords";
    case 27: {
        const Uuid cue = idIn(cues);
        std::optional<Uuid> word;
        // When the cue exists and has words, one of its words is picked. Otherwise a fresh random
        // id is used, so setWordStart also meets a word that names nothing. The time runs from -1
        // to 15.
        if (auto i = indexOf(cues, cue); i && !cues[*i].words.empty())
            word = cues[*i].words[static_cast<std::size_t>(pick(static_cast<int>(cues[*i].words.size())))].id;
        editor.setWordStart(cue, word.value_or(Uuid::random()), uniform(-1, 15));
        return "setWordStart";
    }
    case 28:
        editor.restoreWordTimings(idIn(cues));
        return "restoreWordTimings";
    case 29:
        // The selection may end up holding both cues and an overlay, which the Delete key case can
        // then act on.
        if (!cues.empty()) editor.selectCaption(existingIn(cues), pick(2) == 0);
        if (!overlays.empty() && pick(2) == 0) editor.selectText(existingIn(overlays), true);
        return "select lane items";
    default:
        // The Delete key with no modifiers. What it removes depends on what earlier steps left
        // selected.
        editor.handleKeyDown(Qt::Key_Delete, Qt::NoModifier, false);
        return "Delete key";
    }
}

TEST_F(TransactionTest, AnEditAnnouncesOnceAndEachChangedPropertyPublishesOnceWithTheFinalState) {
    Clip a = footage(0, 2, "a");
    open({row(TrackKind::video, {a})});
    // Counters for announcements and per-property publications, checked after one edit that
    // changes rows, name and selection together.
    int announced = 0, rowsPublished = 0, captionsPublished = 0, namePublished = 0;
    std::vector<std::string> seenByRowSubscriber;
    auto s1 = editor->objectWillChange.connect([&] { ++announced; });
    // The row subscriber records, at publish time, the clip count, duration and selection. The
    // expected text then shows those other properties were already final when rows published.
    auto s2 = editor->tracks.subscribe([&](const models::Rows& rows) {
        ++rowsPublished;
        // A subscriber sees the whole edit: the selection and the duration
        // are already those after the edit.
        seenByRowSubscriber.push_back(std::to_string(rows[0].clips.size()) + " clips, duration " +
                                      std::to_string(static_cast<int>(editor->duration.get())) +
                                      (editor->selectedClipID.get() ? ", selected" : ", nothing selected"));
    });
    auto s3 = editor->captions.subscribe([&](const auto&) { ++captionsPublished; });
    auto s4 = editor->projectName.subscribe([&](const auto&) { ++namePublished; });

    // Clip a covers 0 to 2 and b starts at 2. The edit sets b's duration to 4, so the timeline
    // ends at 6, as in the expected "duration 6".
    Clip b = footage(2, 3, "b");
    editor->edit("", [&](EditorDocument& d) {
        d.tracks[0].clips.push_back(b);
        // The one row is written twice in the edit, yet rowsPublished must end at 1.
        d.tracks[0].clips[1].duration = 4;  // two writes of one row
        d.projectName = "Renamed";
        // select runs inside the change, so the selection joins the same transaction and the row
        // subscriber sees it as "selected".
        editor->select(b.id, false);
    });

    EXPECT_EQ(announced, 1);
    EXPECT_EQ(rowsPublished, 1);
    EXPECT_EQ(namePublished, 1);
    EXPECT_EQ(captionsPublished, 0) << "an unchanged list is not published";
    EXPECT_EQ(seenByRowSubscriber, (std::vector<std::string>{"2 clips, duration 6, selected"}));
    // The whole edit makes one undo step and marks the project unsaved.
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_TRUE(editor->hasUnsavedChanges.get());
    // The preview rebuild is left to the scheduler. After advancing 0.2 s it has run exactly once
    // for the edit.
    scheduler.advance(0.2);
    EXPECT_EQ(playback.rebuilds, 1);
}

TEST_F(TransactionTest, UndoAndRedoPublishOnce) {
    open({row(TrackKind::video, {footage(0, 2)})});
    // One edit changes the clip length, the captions and the name together, so a single undo must
    // restore all three.
    editor->edit("", [](EditorDocument& d) {
        d.tracks[0].clips[0].duration = 5;
        d.captions = {models::Caption{}};
        d.projectName = "Other";
    });
    int announced = 0;
    // Connected after the edit, so only the undo and the redo are counted.
    auto s = editor->objectWillChange.connect([&] { ++announced; });
    editor->undo();
    EXPECT_EQ(announced, 1);
    // Undo brings back the only clip's original length of 2; redo brings back 5.
    EXPECT_EQ(editor->duration.get(), 2);
    editor->redo();
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(editor->duration.get(), 5);
}

TEST_F(TransactionTest, NestedEditsAreOneStepAndAFailedChangeLeavesEverythingAlone) {
    open({row(TrackKind::video, {footage(0, 2)})});
    // The outer edit opens the transaction and the inner edit joins it, so the undo stack ends
    // with one step.
    editor->edit("", [&](EditorDocument& d) {
        d.projectName = "Outer";
        editor->edit("", [](EditorDocument& inner) { inner.tracks[0].clips[0].duration = 3; });
        // The inner change is already visible through the outer d, because both work on one copy.
        EXPECT_EQ(d.tracks[0].clips[0].duration, 3) << "the nested edit works on the same copy";
    });
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(editor->projectName.get(), "Outer");
    EXPECT_EQ(editor->duration.get(), 3);

    const std::string before = content(*editor);
    // The change empties the rows and then throws. The exception reaches the caller, and the undo
    // stack, the rows and the encoded content must all be as before the call.
    EXPECT_THROW(editor->edit("", [](EditorDocument& d) {
        d.tracks = {};
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(rowAt(0).clips.size(), 1u);
    EXPECT_EQ(content(*editor), before);
}

TEST_F(TransactionTest, UndoStepsShareWhatTheEditsLeftAlone) {
    std::vector<Clip> clips;
    // Fifty one-second clips named c0 to c49 on the video row, plus one sound on an audio row that
    // no edit touches.
    for (int i = 0; i < 50; ++i) clips.push_back(footage(i, 1, std::string("c").append(std::to_string(i))));
    open({row(TrackKind::video, clips), row(TrackKind::audio, {sound(0, 4)})});
    // Ten edits, each writing only clip 7's duration, ending at 0.5 + 9 × 0.01 = 0.59.
    for (int step = 0; step < 10; ++step)
        editor->edit("", [&](EditorDocument& d) { d.tracks[0].clips[7].duration = 0.5 + step * 0.01; });

    // front() is the oldest undo step, holding the rows as they were before the first of the ten
    // edits.
    const auto& oldest = editor->undoStack().front().tracks;
    const auto& now = editor->tracks.get();
    EXPECT_TRUE(oldest[1].clips.sharesElement(0, now[1].clips)) << "the untouched row's clip";
    // Each clip except 7 is expected to be shared between the oldest step and the current rows;
    // clip 7 was rewritten.
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_EQ(oldest[0].clips.sharesElement(i, now[0].clips), i != 7) << "clip " << i;
    // The oldest step still gives clip 7 its original length of 1, while the current rows give
    // 0.59.
    EXPECT_EQ(oldest[0].clips[7].duration, 1) << "the step still holds the state before the edits";
}

TEST_F(TransactionTest, ServicesGetTheDocumentAsAValue) {
    // A playback service that keeps each document passed to rebuildPreview. The vector holds
    // models::Document values, so push_back stores a copy.
    class Keeping final : public PlaybackService {
    public:
        std::vector<models::Document> rebuilt;
        void rebuildPreview(const models::Document& d) override { rebuilt.push_back(d); }
        void refreshLoudnessMeter(const models::Document&) override {}
        void checkRetimeProxies(const models::Document&) override {}
        void applyLoudnessGainLive(const models::Document&) override {}
    } keeping;
    open({row(TrackKind::video, {footage(0, 2)})});
    editor->installPlaybackService(&keeping);
    editor->edit("", [](EditorDocument& d) { d.tracks[0].clips[0].duration = 3; });
    // The scheduled rebuild runs here and records the document with duration 3.
    scheduler.advance(0.2);
    ASSERT_EQ(keeping.rebuilt.size(), 1u);
    editor->edit("", [](EditorDocument& d) { d.tracks[0].clips[0].duration = 9; });
    // The second edit is not followed by a scheduler advance, so only the first recorded copy
    // exists to check.
    EXPECT_EQ(keeping.rebuilt[0].tracks[0].clips[0].duration, 3) << "a later edit never reaches a handed-out copy";
    // The fixture's service is put back, so the editor is not left pointing at the local object
    // when it goes out of scope.
    editor->installPlaybackService(&playback);
}

// A seeded random walk over the editor's operations, in episodes short
// enough for the undo history to hold all of them. After every step the
// invariants hold; at the end of each episode undoing every step restores
// the episode's first document exactly, and redoing them its last (but for
// what is set with no undo step); the saved bytes of each episode reopen as
// the same document.
TEST_F(TransactionTest, ARandomSequenceOfEditsUndosAndRedosKeepsTheEditorSound) {
    // A fixed seed makes the walk the same on every run, so a failure's episode and step can be
    // reproduced.
    std::mt19937 random(20261214);
    auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto kinds = std::array{models::MediaKind::video, models::MediaKind::image, models::MediaKind::audio};

    open({row(TrackKind::video, {footage(0, 2, "first")}), row(TrackKind::audio, {sound(1, 2)})});
    int steps = 0;
    for (int episode = 0; episode < 40; ++episode) {
        // Each episode gets a new editor, so no undo or redo history carries over from the
        // previous episode.
        makeEditor();
        open({row(TrackKind::video, {footage(0, 2, "first")}), row(TrackKind::audio, {sound(1, 2)})});
        // Six library takes, "/media/take 0.mov" to "/media/take 5.mov", each video and 5 long,
        // are added before start is recorded. Undoing the episode therefore returns to a document
        // that already holds them.
        change([](EditorDocument& d) {
            for (int take = 0; take < 6; ++take)
                d.mediaItems.push_back(std::make_shared<media::MediaItem>(
                    "/media/take " + std::to_string(take) + ".mov", models::MediaKind::video, 5,
                    media::PixelSize{64, 112}, 30.f, true));
        });
        const std::string start = undoableContent(*editor);
        // 75 steps in each of 40 episodes; the counter is checked against 3000 at the end.
        for (int i = 0; i < 75; ++i, ++steps) {
            scheduler.advance(pick(3) == 0 ? 0.2 : 1.0);  // some pushes fall in the merge window
            const auto& rows = editor->tracks.get();
            std::optional<Uuid> someRow;
            // someRow is nullopt only when there are no rows.
            if (!rows.empty()) someRow = rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))].id;
            // A clip of the timeline (now and then an id that names none).
            std::vector<Uuid> clipIDs;
            for (const auto& r : rows)
                for (const auto& c : r.clips) clipIDs.push_back(c.id);
            // With an empty timeline, or one time in ten, this is a random id naming no clip.
            const Uuid someClip = clipIDs.empty() || pick(10) == 0
                                      ? Uuid::random()
                                      : clipIDs[static_cast<std::size_t>(pick(static_cast<int>(clipIDs.size())))];
            const int rowCount = static_cast<int>(rows.size());
            // A quarter of the time this is nullopt; otherwise it is a row position from -1 to
            // rowCount + 1. For example, two rows give pick(5) - 1, from -1 to 3.
            auto someAim = [&]() -> std::optional<int> {
                if (pick(4) == 0) return std::nullopt;
                return pick(rowCount + 3) - 1;
            };
            // A keyframe of some clip, with its clip.
            std::vector<std::pair<Uuid, Uuid>> keyframes;
            for (const auto& r : rows)
                for (const auto& c : r.clips)
                    for (const auto& k : c.keyframes) keyframes.emplace_back(c.id, k.id);
            std::optional<std::pair<Uuid, Uuid>> someKeyframe;
            // Pairs of a clip id and a keyframe id, so the keyframe cases can pass the clip with
            // the keyframe.
            if (!keyframes.empty()) someKeyframe = keyframes[static_cast<std::size_t>(pick(static_cast<int>(keyframes.size())))];
            // One time in three no value is given for the argument; otherwise the value is drawn
            // from the range.
            auto maybe = [&](double from, double to) -> std::optional<double> {
                if (pick(3) == 0) return std::nullopt;
                return uniform(from, to);
            };
            std::string what;
            // 97 outcomes. Values 0 to 48 and 80 to 96 are handled here; the 31 values from 49 to
            // 79 fall to the default, a random lane edit, so about a third of the steps edit the
            // lane layers.
            switch (pick(97)) {
            case 0:
            case 1:
                // A media kind, a length of 0.1 to 5, a flag, and one of the six take paths; a
                // quarter of the time no row is given.
                editor->addClip(mediaSource(kinds[static_cast<std::size_t>(pick(3))], uniform(0.1, 5), pick(2) == 0,
                                            "/media/take " + std::to_string(pick(6)) + ".mov"),
                                pick(4) == 0 ? std::nullopt : someRow, uniform(-1, 20));
                what = "addClip";
                break;
            case 2:
                editor->seek(uniform(-2, 30));
                // The cursor may lie before 0 or past the end, anywhere from -2 to 30.
                editor->addClipAtCursor(mediaSource(kinds[static_cast<std::size_t>(pick(3))], uniform(0.1, 3)));
                what = "addClipAtCursor";
                break;
            case 3:
                editor->rippleEnabled.set(!editor->rippleEnabled.get());
                what = "ripple switch";
                break;
            case 4:
                // Undo and redo run mid-episode, often with nothing to undo or redo.
                editor->undo();
                what = "undo";
                break;
            case 5:
                editor->redo();
                what = "redo";
                break;
            case 6:
                if (!rows.empty() && !rows[0].clips.empty())
                    editor->select(rows[0].clips[0].id, pick(2) == 0);
                else
                    editor->selectAllClips();
                what = "select";
                break;
            case 7:
                // Half these edits carry the "vol" key, so with the 0.2 s advances two of them can
                // fall in the merge window.
                editor->edit(pick(2) == 0 ? "vol" : "", [&](EditorDocument& d) {
                    // The target runs from -14 down to -23.
                    d.loudnessTargetLUFS = -14 - pick(10);
                    d.projectName = "Name " + std::to_string(pick(5));
                });
                what = "edit";
                break;
            case 8:
                editor->seek(uniform(-5, 40));
                what = "seek";
                break;
            case 9:
                editor->moveClipSwappingIfNeeded(someClip, uniform(-2, 20));
                what = "moveClipSwappingIfNeeded";
                break;
            case 10:
                editor->moveClip(someClip, uniform(-2, 20), pick(4) == 0 ? std::nullopt : someRow);
                what = "moveClip";
                break;
            case 11:
                editor->moveClipToNewRow(someClip, uniform(-2, 20), someAim());
                what = "moveClipToNewRow";
                break;
            case 12:
                if (pick(2) == 0)
                    editor->duplicateClip(someClip, uniform(-2, 20), pick(4) == 0 ? std::nullopt : someRow);
                else
                    editor->duplicateClipToNewRow(someClip, uniform(-2, 20), someAim());
                what = "duplicateClip";
                break;
            case 13:
            case 14:
                // Either edge, moved by -4 to 4.
                editor->trimClip(someClip, pick(2) == 0 ? EditorViewModel::Edge::leading : EditorViewModel::Edge::trailing,
                                 uniform(-4, 4));
                what = "trimClip";
                break;
            case 15:
                editor->copySelectedClips();
                // One time in three the paste is given no time.
                editor->pasteClips(pick(3) == 0 ? std::nullopt : std::optional<double>(uniform(-2, 20)));
                what = "copy and paste";
                break;
            case 16:
                editor->deleteSelectedClip();
                what = "deleteSelectedClip";
                break;
            case 17:
                editor->duplicateSelection();
                what = "duplicateSelection";
                break;
            case 18:
                // A random clip is selected, the playhead goes inside the duration, and the clip
                // is split there.
                if (!clipIDs.empty()) editor->select(clipIDs[static_cast<std::size_t>(pick(static_cast<int>(clipIDs.size())))], false);
                editor->seek(uniform(0, editor->duration.get()));
                editor->splitSelectedAtPlayhead();
                what = "splitSelectedAtPlayhead";
                break;
            case 19: {
                // The live functions of a drag change nothing.
                const std::string before = content(*editor);
                (void)editor->snappedStart(someClip, uniform(0, 20), uniform(0, 4), uniform(0, 1));
                (void)editor->snappedGroupDelta(uniform(-5, 5), uniform(0, 1));
                (void)editor->snapTime(uniform(-1, 20), uniform(0, 1), someClip);
                (void)editor->leadingTrimPlan(someClip, uniform(-4, 4));
                // ASSERT ends the test at the first change any of these calls makes, reporting the
                // episode and the step.
                ASSERT_EQ(content(*editor), before) << "episode " << episode << " step " << i;
                what = "previews";
                break;
            }
            case 20:
                editor->edit("", [&](EditorDocument& d) {
                    models::TextOverlay overlay;
                    overlay.start = uniform(0, 10);
                    overlay.end = overlay.start + uniform(0.5, 3);
                    // The free lane is asked for the overlay's start and length, end minus start,
                    // from 0.5 to 3.
                    overlay.lane = freeLane(d.textOverlays, overlay.start, overlay.end - overlay.start, std::nullopt);
                    d.textOverlays.push_back(overlay);
                    // The selection is set inside the same edit, so it joins that step.
                    editor->selectText(overlay.id, pick(2) == 0);
                });
                what = "add text";
                break;
            case 21:
                // One time in five the speed is drawn from 0 to 300, far beyond the usual 0.05 to
                // 4.
                editor->setClipSpeed(someClip, pick(5) == 0 ? uniform(0, 300) : uniform(0.05, 4));
                what = "setClipSpeed";
                break;
            case 22:
                // Each of the two fades may be absent or drawn from -1 to 5.
                editor->setClipFade(someClip, maybe(-1, 5), maybe(-1, 5));
                what = "setClipFade";
                break;
            case 23:
                // The volume runs from -1 to 20.
                editor->setClipVolume(someClip, static_cast<float>(uniform(-1, 20)));
                what = "setClipVolume";
                break;
            case 24:
                if (pick(2) == 0)
                    editor->toggleClipMute(someClip);
                else
                    editor->setClipPreservesPitch(someClip, pick(2) == 0);
                what = "mute or pitch";
                break;
            case 25:
                editor->seek(uniform(0, editor->duration.get()));
                // Four optional values, drawn from 0 to 3, -1 to 1, -1 to 1 and -180 to 180.
                editor->setClipTransform(someClip, maybe(0, 3), maybe(-1, 1), maybe(-1, 1), maybe(-180, 180));
                what = "setClipTransform";
                break;
            case 26:
            case 27:
                // Two case values double the weight. Seeking inside the duration first puts the
                // playhead within the timeline.
                editor->seek(uniform(0, editor->duration.get()));
                editor->addKeyframeAtPlayhead(someClip);
                what = "addKeyframeAtPlayhead";
                break;
            case 28:
                // moveKeyframe is given only the keyframe's id; its clip is not passed.
                if (someKeyframe) editor->moveKeyframe(someKeyframe->second, uniform(-1, 6));
                what = "moveKeyframe";
                break;
            case 29:
                if (someKeyframe) {
                    editor->selectKeyframe(someKeyframe->first, someKeyframe->second);
                    // The Delete key then acts on the keyframe just selected.
                    editor->handleKeyDown(Qt::Key_Delete, Qt::NoModifier, false);
                }
                what = "select and delete a keyframe";
                break;
            case 30:
                if (someKeyframe && pick(2) == 0)
                    editor->deleteKeyframe(someKeyframe->first, someKeyframe->second);
                else
                    editor->clearKeyframes(someClip);
                what = "delete or clear keyframes";
                break;
            case 31:
                editor->groupSelection();
                what = "groupSelection";
                break;
            case 32:
                editor->ungroupSelection();
                what = "ungroupSelection";
                break;
            case 33:
                editor->expandSelectionToGroups();
                what = "expandSelectionToGroups";
                break;
            case 34:
            case 35:
                // Two case values; the offset runs from -6 to 6.
                editor->moveGroupedSelection(uniform(-6, 6));
                what = "moveGroupedSelection";
                break;
            case 36:
                editor->extractAudio(someClip);
                what = "extractAudio";
                break;
            case 37: {
                // A picture and a sound, often of one file after an extraction.
                std::vector<Uuid> pictures, sounds;
                for (const auto& r : rows)
                    for (const auto& c : r.clips) (c.kind == TrackKind::audio ? sounds : pictures).push_back(c.id);
                if (!pictures.empty() && !sounds.empty()) {
                    const Uuid picture = pictures[static_cast<std::size_t>(pick(static_cast<int>(pictures.size())))];
                    const Uuid sound = sounds[static_cast<std::size_t>(pick(static_cast<int>(sounds.size())))];
                    // The second select adds to the first, so the selection holds exactly the
                    // pair. With no pair available, mergeSelected runs on whatever was selected
                    // before.
                    editor->select(picture, false);
                    editor->select(sound, true);
                }
                editor->mergeSelected();
                // Clears any error message a refused merge left.
                editor->errorMessage.set(std::nullopt);
                what = "mergeSelected";
                break;
            }
            case 38:
                if (someRow) {
                    const int which = pick(3);
                    // Only one of the three toggles runs per step.
                    if (which == 0) editor->toggleTrackMute(*someRow);
                    if (which == 1) editor->toggleTrackVisible(*someRow);
                    if (which == 2) editor->toggleTrackLock(*someRow);
                }
                what = "row toggles";
                break;
            case 39:
                if (someRow) {
                    editor->pushUndo("track-volume");  // as the fader does
                    // The undo step is pushed before the volume is set, so undo restores the level
                    // before this change. The position runs from -0.2 to 1.2.
                    editor->setTrackVolume(*someRow, EditorViewModel::trackVolumeFromFader(uniform(-0.2, 1.2)));
                }
                what = "setTrackVolume";
                break;
            case 40:
                if (someRow) {
                    if (pick(2) == 0)
                        editor->moveTrackBy(*someRow, pick(5) - 2);
                    else
                        editor->moveTrack(*someRow, pick(rowCount + 4) - 2);
                }
                what = "moveTrack";
                break;
            case 41:
                if (someRow) {
                    editor->rowReorderPushedUndo = false;  // a drag begins
                    // pick(4) gives 0 to 3, and the loop runs down to 0 inclusive, so 1 to 4 live
                    // reorders to positions -1 to rowCount.
                    for (int live = pick(4); live >= 0; --live) editor->reorderRowLive(*someRow, pick(rowCount + 2) - 1);
                    // When a live reorder pushed an undo step, the flag is reset and a rebuild is
                    // scheduled, ending the drag.
                    if (editor->rowReorderPushedUndo) {
                        editor->rowReorderPushedUndo = false;
                        editor->scheduleRebuild();
                    }
                }
                what = "reorderRowLive";
                break;
            case 42:
                // Only one time in three does the case delete a row.
                if (someRow && pick(3) == 0) editor->deleteTrack(*someRow);
                what = "deleteTrack";
                break;
            case 43:
            case 44:
            case 45:
            case 46:
            // Five case values give plain selection extra weight.
            case 47:
                // select() takes the timeline's word that the clip exists.
                if (!clipIDs.empty())
                    editor->select(clipIDs[static_cast<std::size_t>(pick(static_cast<int>(clipIDs.size())))], pick(2) == 0);
                what = "select a clip";
                break;
            case 80:
                // A level as a finished levelling job leaves it, with what it
                // was measured on or (the file's bytes unknown) without.
                if (!clipIDs.empty()) {
                    const Uuid levelled = clipIDs[static_cast<std::size_t>(pick(static_cast<int>(clipIDs.size())))];
                    // Half the time no basis is given. Otherwise it holds a text key and two
                    // levels drawn from -40 to 0 and -20 to 0; the clip's level runs from -30 to
                    // 30 under the "level-clip" key.
                    std::optional<models::LevelBasis> basis;
                    if (pick(2) == 0)
                        basis = models::LevelBasis{std::to_string(pick(5000)) + ":" + std::string(64, 'e'),
                                                   uniform(-40, 0), uniform(-20, 0)};
                    editor->edit("level-clip", [&](EditorDocument& d) { d.setLevel(levelled, uniform(-30, 30), basis); });
                }
                what = "level a clip";
                break;
            case 81:
                if (pick(3) == 0)
                    editor->clearAllLevels();
                else
                    editor->clearClipLevel(someClip);
                what = "clear levels";
                break;
            case 82:
                // One time in six the target is NaN.
                editor->setLoudnessTarget(pick(6) == 0 ? std::nan("") : uniform(-40, 0));
                what = "setLoudnessTarget";
                break;
            case 83: {
                // Names that sanitise, pad or repeat; the document service
                // moves the folder.
                static const char* const names[] = {"Trip", "  Trip ", "a/b:c", "", "Untitled", "..", "Holiday"};
                editor->renameProject(names[pick(7)]);
                what = "renameProject";
                break;
            }
            // Case 48 sits among the later cases; the order of the labels does not change which
            // case a value reaches.
            case 48: {
                // Some take of the library (the ones clips are added from),
                // or now and then an id that names none.
                const auto& items = editor->mediaItems.get();
                // With an empty library, or one time in eight, the id names no item.
                const Uuid id = items.empty() || pick(8) == 0
                                    ? Uuid::random()
                                    : items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))]->id();
                editor->removeMedia(id);
                what = "removeMedia";
                break;
            }
            case 84: {
                // The caption panel and the captions lane header write the
                // style whole; now and then a lead the file would not keep.
                auto style = editor->style.get();
                switch (pick(5)) {
                case 0: style.locked = !style.locked; break;
                // One time in four the lead is 2e7; otherwise it runs from -0.1 to 0.5.
                case 1: style.karaokeLead = pick(4) == 0 ? 2e7 : uniform(-0.1, 0.5); break;
                // One time in six the font size is NaN.
                case 2: style.fontSize = pick(6) == 0 ? std::nan("") : uniform(30, 160); break;
                case 3: style.syncOffset = uniform(-1, 1); break;
                default: style.positionY = uniform(0.05, 0.95); break;
                }
                editor->setCaptionStyle(style);
                what = "setCaptionStyle";
                break;
            }
            case 85:
                switch (pick(4)) {
                // These four switches are among the fields undoableContent resets, so their
                // changes are left out of the episode comparison.
                case 0: editor->setTextVisible(pick(2) == 0); break;
                case 1: editor->setCaptionsVisible(pick(2) == 0); break;
                case 2: editor->setFiltersVisible(pick(2) == 0); break;
                default: editor->setFiltersLocked(pick(2) == 0); break;
                }
                what = "layer switches";
                break;
            case 86: {
                const auto aspects = std::array{models::AspectRatio::vertical, models::AspectRatio::landscape,
                                                models::AspectRatio::square};
                const auto platforms = std::array{models::PlatformOverlay::none, models::PlatformOverlay::tiktok,
                                                  models::PlatformOverlay::reels};
                // Half the time the aspect is set, otherwise the platform.
                if (pick(2) == 0)
                    editor->setAspect(aspects[static_cast<std::size_t>(pick(3))]);
                else
                    editor->setPlatform(platforms[static_cast<std::size_t>(pick(3))]);
                what = "aspect or platform";
                break;
            }
            case 87: {
                auto thumbnail = editor->thumbnail.get();
                thumbnail.enabled = true;
                // One time in five the frame time is 3e7, far past any duration here.
                thumbnail.frameTime = pick(5) == 0 ? 3e7 : uniform(0, editor->duration.get());
                thumbnail.positionX = uniform(0, 1);
                thumbnail.text = "Cover " + std::to_string(pick(4));
                editor->setThumbnail(thumbnail);
                what = "setThumbnail";
                break;
            }
            case 88:
            case 89: {
                const auto& cues = editor->captions.get();
                // With no cues, or one time in eight, a random id is used and the base time below
                // falls back to 0.
                const Uuid cue = cues.empty() || pick(8) == 0
                                     ? Uuid::random()
                                     : cues[static_cast<std::size_t>(pick(static_cast<int>(cues.size())))].id;
                const auto at = indexOf(cues, cue);
                // A step of ±0.1 times 1 to 5 moves the start or end by 0.1 to 0.5; for example, a
                // start of 2.0 with step -0.1 and pick 2 gives 1.7.
                const double step = pick(2) == 0 ? 0.1 : -0.1;
                if (pick(2) == 0)
                    editor->setCaptionStart(cue, (at ? cues[*at].start : 0) + step * (1 + pick(5)));
                else
                    editor->setCaptionEnd(cue, pick(10) == 0 ? 1e308 : (at ? cues[*at].end : 0) + step * (1 + pick(5)));
                what = "cue stepper";
                break;
            }
            case 90:
                // Words per group from -1 to 7.
                editor->setWordsPerGroup(pick(9) - 1);
                what = "setWordsPerGroup";
                break;
            case 91: {
                const auto& items = editor->mediaItems.get();
                // Three times in four a library item is selected. Half the time the preview
                // toggles, and one time in six the media selection is cleared.
                if (!items.empty() && pick(4) != 0)
                    editor->selectMedia(items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))]->id());
                if (pick(2) == 0) editor->toggleMediaPreview();
                if (pick(6) == 0) editor->clearMediaSelection();
                what = "media selection";
                break;
            }
            case 92: {
                // Media the file could not keep as clips: no length, or one
                // beyond its bound.
                const auto lengths = std::array{0.0, -1.0, 2e7, std::nan(""), uniform(0.1, 4)};
                const double length = lengths[static_cast<std::size_t>(pick(5))];
                const bool added = editor->addClip(mediaSource(kinds[static_cast<std::size_t>(pick(3))], length),
                                                   pick(2) == 0 ? std::nullopt : someRow, uniform(-1, 20));
                // Only a length above 0 and below 1e7 may be added. NaN fails both comparisons, so
                // it must be refused, as must 2e7.
                EXPECT_EQ(added, length > 0 && length < 1e7) << "episode " << episode << " step " << i;
                what = "addClip of odd media";
                break;
            }
            case 93:
                // Times and transforms past the file's bound.
                switch (pick(4)) {
                // The clip is moved to 2e7.
                case 0: editor->moveClip(someClip, 2e7, std::nullopt); break;
                case 1: editor->setClipTransform(someClip, 2e7, std::nullopt, std::nullopt, std::nullopt); break;
                case 2: editor->moveGroupedSelection(3e7); break;
                // A "far" text is added at the cursor. When a text is selected, its horizontal
                // position is pushed to 2e7 under the "textdrag" key.
                default: editor->seek(uniform(0, 10)); editor->addTextOverlay(std::nullopt, "far");
                         if (auto t = editor->selectedTextID.get())
                             editor->withTextOverlay(*t, "textdrag", [](models::TextOverlay& o) { o.positionX = 2e7; });
                         break;
                }
                what = "edits past the bounds";
                break;
            case 94:
                // The first cue is duplicated or moved to 1e308. With no cues, moveCaption is
                // given a clip id, which names no cue.
                if (!editor->captions.get().empty() && pick(2) == 0)
                    editor->duplicateCaption(editor->captions.get()[0].id, 1e308);
                else
                    editor->moveCaption(editor->captions.get().empty() ? someClip : editor->captions.get()[0].id, 1e308);
                what = "cue past the bounds";
                break;
            case 95:
            case 96: {
                const auto& items = editor->mediaItems.get();
                // A source made from a random library item is placed at 0 to 20, with no row given
                // half the time.
                if (!items.empty())
                    editor->addClip(MediaSource::from(*items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))]),
                                    pick(2) == 0 ? std::nullopt : someRow, uniform(0, 20));
                what = "addClip of a library item";
                break;
            }
            default:
                // randomLaneEdit draws from the same generator, so its choices continue the seeded
                // sequence; it returns the label of what it did.
                what = randomLaneEdit(*editor, random, transcription);
                break;
            }
            // The invariants are checked after each step, labelled with the episode, the step and
            // the operation.
            expectInvariants(*editor, "episode " + std::to_string(episode) + " step " + std::to_string(i) + ": " + what);
            // The test stops at the first failure, so one fault does not repeat through thousands
            // of later steps.
            if (HasFailure()) return;
        }
        // The episode's undo and redo steps together must stay under the limit; otherwise undoing
        // all of them could not reach start.
        ASSERT_LT(editor->undoStack().size() + editor->redoStack().size(), EditorViewModel::undoLimit);
        // The round trip is checked before the undo and redo checks below.
        expectReopensAsSaved(*editor, "episode " + std::to_string(episode));
        if (HasFailure()) return;
        while (!editor->redoStack().empty()) editor->redo();
        const std::string end = undoableContent(*editor);
        while (!editor->undoStack().empty()) editor->undo();
        expectInvariants(*editor, "episode " + std::to_string(episode) + " undone");
        ASSERT_EQ(undoableContent(*editor), start) << "episode " << episode;
        while (!editor->redoStack().empty()) editor->redo();
        ASSERT_EQ(undoableContent(*editor), end) << "episode " << episode;
    }
    // 40 episodes of 75 steps each.
    EXPECT_EQ(steps, 3000);
}

}  // namespace
}  // namespace brim::editor::testing
