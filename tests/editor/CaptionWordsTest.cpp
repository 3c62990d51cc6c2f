// Caption regrouping from the transcript, replacing a cue's text and the
// karaoke timing of its words.
#include "EditorFixture.h"
#include "editor/CaptionRules.h"

namespace brim::editor::testing {
namespace {

using models::Caption;
using models::CaptionWord;

// Builds a transcript word from text and times alone; every other field keeps CaptionWord's
// default.
CaptionWord heard(const std::string& text, double start, double end) {
    CaptionWord w;
    w.text = text;
    w.start = start;
    w.end = end;
    return w;
}

// Flattens cues to (start, end) pairs so the table can compare them one by one with EXPECT_NEAR.
std::vector<std::pair<double, double>> spansOfCues(const models::CowList<Caption>& cues) {
    std::vector<std::pair<double, double>> out;
    for (const auto& c : cues) out.emplace_back(c.start, c.end);
    return out;
}

std::vector<double> startsOf(const std::vector<CaptionWord>& words) {
    std::vector<double> out;
    for (const auto& w : words) out.push_back(w.start);
    return out;
}

class CaptionWordsTest : public EditorTest {
protected:
    // A project whose clips end at `mediaEnd` (none for 0), with this
    // transcript and words per group.
    void openTranscript(std::vector<CaptionWord> words, int perGroup, double mediaEnd) {
        if (mediaEnd > 0)
            open({row(TrackKind::video, {footage(0, mediaEnd)})});
        else
            open({});
        change([&](EditorDocument& d) {
            d.captionWords = std::move(words);
            d.style.wordsPerGroup = perGroup;
        });
    }
    void setCue(Caption cue) {
        change([&](EditorDocument& d) { d.captions = {std::move(cue)}; });
    }
    // at(0) throws when there are no cues, so a missing cue fails the test instead of reading past
    // the list.
    const Caption& onlyCue() const { return editor->captions.get().at(0); }
};

TEST_F(CaptionWordsTest, RegroupingCutsByWordCountAndSilenceAndEndsCuesByTheRules) {
    using Spans = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        std::vector<CaptionWord> words;
        int perGroup;
        double mediaEnd;
        Spans cues;
    };
    // Worked readings of the table: with no media a last cue ends 0.8 s after its last word's end
    // (b ending at 1.0 gives 1.8, a ending at 5.2 gives 6.0). A cue followed by another ends at
    // the next cue's start. Media ending earlier cuts the end, but never below one 0.06 s word
    // step after the cue's start (5.0 gives 5.06). A 0.5 s gap between words splits a cue while
    // 0.4 s does not, and a group size of zero or less means one word per cue.
    const std::vector<Case> cases = {
        {"three per group, capped by the next cue and the media",
         {heard("a", 0, 0.3), heard("b", 0.35, 0.6), heard("c", 0.65, 0.9), heard("d", 1.5, 1.8)}, 3, 2.0,
         {{0, 1.5}, {1.5, 2.0}}},
        {"a 0.5 s silence starts a new cue", {heard("a", 0, 0.3), heard("b", 0.8, 1.0)}, 10, 0, {{0, 0.8}, {0.8, 1.8}}},
        {"a 0.4 s silence does not", {heard("a", 0, 0.3), heard("b", 0.7, 1.0)}, 10, 0, {{0, 1.8}}},
        {"no words per group: one word a cue", {heard("a", 0, 0.3), heard("b", 0.35, 0.6)}, 0, 0, {{0, 0.35}, {0.35, 1.4}}},
        {"negative words per group: one word a cue", {heard("a", 0, 0.3), heard("b", 0.35, 0.6)}, -2, 0,
         {{0, 0.35}, {0.35, 1.4}}},
        {"a lone word without media lasts its hold", {heard("a", 5.0, 5.2)}, 3, 0, {{5.0, 6.0}}},
        {"media ending inside the hold cuts it", {heard("a", 5.0, 5.2)}, 3, 5.1, {{5.0, 5.1}}},
        {"media ending before the word: one word step", {heard("a", 5.0, 5.2)}, 3, 4.0, {{5.0, 5.06}}},
        {"an empty transcript leaves no cues", {}, 3, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        openTranscript(c.words, c.perGroup, c.mediaEnd);
        // A placeholder cue is set first, so the expected lists show that regrouping replaces
        // existing cues rather than adding to them; the empty transcript case expects it gone.
        setCue(Caption{});
        // false asks regrouping not to push an undo step, which is checked for every case below.
        editor->regroupCaptions(false);
        const auto got = spansOfCues(editor->captions.get());
        ASSERT_EQ(got.size(), c.cues.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.cues[i].first, 1e-9) << "cue " << i;
            EXPECT_NEAR(got[i].second, c.cues[i].second, 1e-9) << "cue " << i;
        }
        EXPECT_TRUE(editor->undoStack().empty()) << "asked not to record";
    }
}

TEST_F(CaptionWordsTest, RegroupedCuesCarryTheTranscriptWordsAndRecordWhenAsked) {
    // The words arrive out of order and a lasts only 0.02 s, so the cue must sort them and stretch
    // a to the 0.06 s minimum.
    openTranscript({heard("b", 0.5, 0.7), heard("a", 0, 0.02)}, 3, 0);
    Caption old;
    old.textOverride = "old";
    setCue(old);
    editor->regroupCaptions(true);
    ASSERT_EQ(editor->captions.get().size(), 1u);
    const auto& cue = onlyCue();
    // Regrouping builds fresh cues, so neither the old cue's id nor its text override survives.
    EXPECT_NE(cue.id, old.id);
    EXPECT_FALSE(cue.textOverride);
    ASSERT_EQ(cue.words.size(), 2u);
    EXPECT_EQ(cue.words[0].id, editor->captionWords.get()[1].id) << "sorted, with the transcript's ids";
    EXPECT_EQ(cue.words[0].end, 0.06) << "normalised";
    // The cue's words share the transcript's ids, which is what makes their timings restorable.
    EXPECT_TRUE(editor->canRestoreWordTimings(cue));
    EXPECT_EQ(editor->lastPush()->key, "regroup");
}

TEST_F(CaptionWordsTest, EditingTextSpreadsNewWordsOverTheCueOrSetsTheOverride) {
    // Media ends at 1, before the cue, so the duration checked below can only come from the cue's
    // end at 3.
    openTranscript({}, 3, 1);
    Caption cue;
    cue.start = 2, cue.end = 3;
    cue.words = {heard("old", 2, 3)};
    cue.textOverride = "override";
    setCue(cue);

    // Runs of spaces and tabs split words; the three words share the cue's one second evenly, so
    // word 1 starts at 2 + 1/3 and the last ends at 3.
    editor->editCaptionText(cue.id, "one  two\tthree");
    ASSERT_EQ(onlyCue().words.size(), 3u);
    EXPECT_FALSE(onlyCue().textOverride);
    EXPECT_EQ(onlyCue().text(), "one two three");
    EXPECT_DOUBLE_EQ(onlyCue().words[1].start, 2 + 1.0 / 3);
    EXPECT_DOUBLE_EQ(onlyCue().words[2].end, 3);
    EXPECT_EQ(std::make_pair(onlyCue().start, onlyCue().end), std::make_pair(2.0, 3.0));
    EXPECT_FALSE(editor->canRestoreWordTimings(onlyCue())) << "new words have new ids";
    EXPECT_EQ(editor->duration.get(), 3);

    // A leading space and CR LF line breaks are dropped, leaving exactly two words.
    editor->editCaptionText(cue.id, " Hello\r\nworld\r\n");
    ASSERT_EQ(onlyCue().words.size(), 2u);
    EXPECT_EQ(onlyCue().words[0].text, "Hello") << "no carriage return kept inside a word";
    EXPECT_EQ(onlyCue().words[1].text, "world");

    // Text with no words in it becomes the override verbatim, and the previous words are kept.
    editor->editCaptionText(cue.id, "  \t ");
    EXPECT_EQ(onlyCue().textOverride, "  \t ");
    EXPECT_EQ(onlyCue().words.size(), 2u) << "the words stay";
    // The three edits happen without the scheduler advancing, so they merge into the first edit's
    // step.
    EXPECT_EQ(editor->undoStack().size(), 1u) << "commits in quick succession are one step";
}

TEST_F(CaptionWordsTest, EvenSpacingNudgingAndSettingOneWordsStart) {
    openTranscript({}, 3, 4);
    Caption tiny;
    tiny.start = 1, tiny.end = 1.1;
    // Four words crowded into a 0.1 s cue: evening out gives each a 0.06 s step, with starts 1,
    // 1.06, 1.12 and 1.18, so the last ends at 1.24.
    tiny.words = {heard("a", 1, 1.01), heard("b", 1, 1.01), heard("c", 1, 1.01), heard("d", 1, 1.01)};
    Caption silent;  // no words: left alone
    silent.start = 3, silent.end = 4;
    change([&](EditorDocument& d) { d.captions = {tiny, silent}; });
    editor->evenOutWordsInAllCues();
    const auto& spaced = editor->captions.get()[0].words;
    EXPECT_NEAR(spaced[1].start - spaced[0].start, 0.06, 1e-12);
    EXPECT_NEAR(spaced[3].end, 1.1 + 0.14, 1e-12) << "runs past the cue's end";
    // The wordless cue must compare equal to what was set, not merely keep its times.
    EXPECT_EQ(editor->captions.get()[1], silent);

    Caption cue;
    cue.start = 0, cue.end = 2;
    cue.words = {heard("a", 0.1, 0.3), heard("b", 0.5, 0.7), heard("c", 1.0, 1.2)};
    struct Nudge {
        double by, shift;
    };
    // A nudge keeps the first start at 0 or later and the last word's start at most 0.06 before
    // the cue end. By 2 stops at 0.94 (last start 1.0 + 0.94 = 1.94), by -1 stops at -0.1 (first
    // start 0.1 to 0), and 0.25 fits whole.
    for (const auto& n : {Nudge{2, 0.94}, Nudge{-1, -0.1}, Nudge{0.25, 0.25}}) {
        setCue(cue);
        editor->nudgeWords(cue.id, n.by);
        EXPECT_NEAR(onlyCue().words[0].start, 0.1 + n.shift, 1e-12) << n.by;
        EXPECT_NEAR(onlyCue().words[2].end, 1.2 + n.shift, 1e-12) << n.by;
    }
    Caption crowded = cue;
    // With the end at 0.5 the last word already starts beyond the allowed range, so no shift fits
    // and the words stay as they were.
    crowded.end = 0.5;  // the words span more than the cue allows
    setCue(crowded);
    editor->nudgeWords(cue.id, 1);
    EXPECT_EQ(onlyCue().words, crowded.words);

    // Lead 0.15: a highlight asked for beyond the end puts the word at the
    // last start the cue allows; earlier words within a step move back.
    change([](EditorDocument& d) { d.style.karaokeLead = 0.15; });
    Caption karaoke;
    karaoke.start = 0, karaoke.end = 2;
    karaoke.words = {heard("a", 0.2, 0.5), heard("b", 1.9, 1.95), heard("c", 1.92, 1.99)};
    setCue(karaoke);
    // The requested 5 plus the 0.15 lead lies past the cue, so c goes to 1.94, the last start
    // allowed; b, then within 0.06 of it, is pushed back to 1.88.
    editor->setWordStart(karaoke.id, karaoke.words[2].id, 5);
    EXPECT_EQ(startsOf(onlyCue().words).size(), 3u);
    EXPECT_NEAR(onlyCue().words[2].start, 1.94, 1e-12);
    EXPECT_NEAR(onlyCue().words[1].start, 1.88, 1e-12);
    EXPECT_NEAR(onlyCue().words[0].start, 0.2, 1e-12) << "far enough already";

    editor->setWordStart(karaoke.id, karaoke.words[1].id, 0.35);  // 0.5 after the lead
    EXPECT_NEAR(onlyCue().words[1].start, 0.5, 1e-12);
    EXPECT_NEAR(onlyCue().words[0].start, 0.2, 1e-12);
    EXPECT_NEAR(onlyCue().words[2].start, 1.94, 1e-12) << "later words only move to keep a step";
    const auto steps = editor->undoStack().size();
    editor->setWordStart(karaoke.id, Uuid::random(), 1);
    EXPECT_EQ(editor->undoStack().size(), steps + 1) << "recorded before the look-up";
}

TEST_F(CaptionWordsTest, RestoringTakesTheTranscriptTimingsAndKeepsCorrectedTexts) {
    CaptionWord a = heard("helo", 1, 1.4), b = heard("there", 1.5, 1.9);
    CaptionWord twin = a;  // a second transcript word with a's id: the first counts
    twin.start = 8, twin.end = 9;
    openTranscript({a, b, twin}, 3, 4);
    Caption cue;
    cue.start = 1, cue.end = 2;
    cue.words = {a, b, heard("extra", 1.95, 2)};
    cue.words[0].text = "hello";
    setCue(cue);
    // Shifting the cue by 1 moves its words to 2, 2.5 and 2.95; restoring returns the two
    // transcript words to 1 and 1.5, while extra, with no transcript match, keeps its moved start.
    editor->moveCaption(cue.id, 1);
    editor->restoreWordTimings(cue.id);
    const auto& words = onlyCue().words;
    EXPECT_EQ(startsOf(words), (std::vector<double>{1, 1.5, 2.95}));
    EXPECT_EQ(words[0].text, "hello");
    EXPECT_EQ(editor->captionWords.get()[0].text, "helo") << "the transcript is never changed";
    // A default cue holds no words matching the transcript, so restoring is not offered for it.
    EXPECT_FALSE(editor->canRestoreWordTimings(Caption{}));
}

}  // namespace
}  // namespace brim::editor::testing
