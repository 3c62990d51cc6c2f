// The caption panel's and the karaoke calibrator's rules, without a window.
#include "views/panels/captions/CalibratorLogic.h"
#include "views/panels/captions/CaptionPanelLogic.h"

#include "models/CaptionTiming.h"

#include <gtest/gtest.h>

namespace brim::views {
namespace {

using models::Caption;
using models::CaptionWord;

// Each call takes a fresh random id, so only the text and the start and end times come from the
// caller.
CaptionWord spokenWord(const std::string& text, double start, double end) { return {models::Uuid::random(), text, start, end}; }

// A cue has no words and no override unless they are passed in. An empty string still sets the
// optional, and the tests use that to give a cue an override.
Caption makeCue(double start, double end, std::vector<CaptionWord> words = {}, std::optional<std::string> override = {}) {
    Caption c;
    c.start = start;
    c.end = end;
    c.words = std::move(words);
    c.textOverride = std::move(override);
    return c;
}

// Each range clamps at its own bounds: size to at most 160, stroke to at least 0, letters to at
// least -0.08 and highlight lead to at most 0.5. A value inside the range, like a sync of 0.3,
// passes through unchanged.
TEST(CaptionPanelLogic, RangesClampTypedNumbersAndTheWordsTextCounts) {
    using namespace captionpanel;
    EXPECT_EQ(ranges::size.clamp(200), 160);
    EXPECT_EQ(ranges::stroke.clamp(-5), 0);
    EXPECT_EQ(ranges::sync.clamp(0.3), 0.3);
    EXPECT_EQ(ranges::letters.clamp(-1), -0.08);
    EXPECT_EQ(ranges::highlightLead.clamp(0.7), 0.5);
    EXPECT_EQ(wordsPerGroupText(1), QStringLiteral("1 at a time"));
    EXPECT_EQ(wordsPerGroupText(3), QStringLiteral("3 at a time"));
}

TEST(CaptionPanelLogic, ConditionalRowsAndTheFontMenusRow) {
    using namespace captionpanel;
    models::CaptionStyle style;
    // A default style shows the karaoke group; only the two other reveals hide it.
    EXPECT_TRUE(showsKaraokeGroup(style));
    for (auto reveal : {models::CaptionReveal::linePop, models::CaptionReveal::perWord}) {
        style.reveal = reveal;
        EXPECT_FALSE(showsKaraokeGroup(style));
    }
    EXPECT_FALSE(showsEvenOutAll({}));
    // The second cue has an empty override and no words, so no cue here has words to even out.
    EXPECT_FALSE(showsEvenOutAll({makeCue(0, 1), makeCue(1, 2, {}, "")}));
    EXPECT_TRUE(showsEvenOutAll({makeCue(0, 1), makeCue(1, 2, {spokenWord("a", 1, 1.5)})}));
    // Regroup takes the transcript's word count: zero hides it, and any count from one up shows
    // it.
    EXPECT_FALSE(showsRegroup(0));
    EXPECT_TRUE(showsRegroup(1));
}

TEST(CaptionPanelLogic, CueHeaderTexts) {
    using namespace captionpanel;
    struct Case {
        int cues, selected;
        QString count, empty, selectedText;
        bool deselect, selectAll;
    };
    // The count text keeps the plural even for one cue. The empty note shows only with zero cues,
    // select-all needs at least one cue, and deselect and the selected text need a selection.
    const std::vector<Case> cases = {
        {0, 0, "0 cues", "Generate captions first", "", false, false},
        {1, 0, "1 cues", "", "", false, true},
        {3, 0, "3 cues", "", "", false, true},
        {3, 2, "3 cues", "", "2 selected", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count.toStdString() + " " + std::to_string(c.selected));
        const CueHeader h = cueHeader(c.cues, c.selected);
        EXPECT_EQ(h.count, c.count);
        EXPECT_EQ(h.emptyNote, c.empty);
        EXPECT_EQ(h.selected, c.selectedText);
        EXPECT_EQ(h.deselect, c.deselect);
        EXPECT_EQ(h.selectAll, c.selectAll);
    }
}

TEST(CaptionPanelLogic, CueRowRulesKaraokeCommitsAndStepperBounds) {
    using namespace captionpanel;
    const Caption spoken = makeCue(2, 4, {spokenWord("hello", 2.1, 2.4), spokenWord("there", 2.5, 3)});
    EXPECT_TRUE(hasKaraoke(spoken));
    EXPECT_FALSE(hasKaraoke(makeCue(2, 4)));
    // An empty override still counts as an override, so the words are hidden.
    EXPECT_FALSE(hasKaraoke(makeCue(2, 4, spoken.words, "")));  // an override hides the words

    // A commit is made only when the text differs from the cue's words joined by single spaces. An
    // empty text differs, so it commits.
    EXPECT_FALSE(commitsText(spoken, QStringLiteral("hello there")));
    EXPECT_TRUE(commitsText(spoken, QStringLiteral("hello there!")));
    EXPECT_TRUE(commitsText(spoken, QStringLiteral("")));

    struct Case {
        double start, end;
        StepBounds start_, end_;
    };
    // A start runs from 0 to end − 0.2 and an end from start + 0.2 up to 1e7. For the cue 2–4 that
    // is a start up to 3.8 and an end down to 2.2. The 0.1-long cue gives each bound its own
    // current value, so neither stepper can shorten it.
    const std::vector<Case> cases = {
        {2, 4, {0, 3.8}, {2.2, 1e7}},
        {0, 1, {0, 0.8}, {0.2, 1e7}},
        {3.9, 4.0, {0, 3.9}, {4.0, 1e7}},  // already short: lengthen only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
        const auto s = startBounds(makeCue(c.start, c.end));
        const auto e = endBounds(makeCue(c.start, c.end));
        EXPECT_DOUBLE_EQ(s.lower, c.start_.lower);
        EXPECT_DOUBLE_EQ(s.upper, c.start_.upper);
        EXPECT_DOUBLE_EQ(e.lower, c.end_.lower);
        EXPECT_DOUBLE_EQ(e.upper, c.end_.upper);
    }
}

TEST(CalibratorLogic, OffsetsActiveWordAndTooltip) {
    using namespace calibrator;
    const Caption c = makeCue(2, 4, {spokenWord("one", 2.1, 2.4), spokenWord("two", 2.5, 3.1), spokenWord("three", 3.2, 3.8)});
    // Offsets are measured from the cue's start, 2. With a lead of 0.15 the words light at 1.95,
    // 2.35 and 3.05. The first is shown as +0.00, not −0.05, and the others as 0.35 and 1.05.
    EXPECT_EQ(offsetTexts(c, 0.15), (std::vector<QString>{"+0.00", "+0.35", "+1.05"}));
    // Starts closer than the least step show that step apart.
    const Caption close = makeCue(0, 2, {spokenWord("a", 0.5, 0.52), spokenWord("b", 0.52, 0.6)});
    // With no lead, "a" shows its own 0.50 from the cue's start at 0, and "b", only 0.02 later, is
    // shown 0.06 after it.
    EXPECT_EQ(offsetTexts(close, 0), (std::vector<QString>{"+0.50", "+0.56"}));
    EXPECT_EQ(offsetText(1.25), QStringLiteral("+1.25"));

    // The active word is found against these lead-shifted starts (2, 2.35 and 3.05 by the offsets
    // above), not the raw word starts.
    const std::vector<double> starts = models::CaptionTiming::highlightStarts(c, 0.15);
    struct Case {
        double playhead, sync;
        int active;
    };
    // At 2.6 the second word is lit. At 1.9 no word is lit yet, and at 5.0 the last stays lit.
    // With a sync of 0.5, 2.6 becomes 2.1 in caption time, which gives the first word. At exactly
    // 2.35 the second word is already lit, since a start counts from its own instant.
    for (const Case& k : std::vector<Case>{{2.6, 0, 1}, {1.9, 0, -1}, {5.0, 0, 2}, {2.6, 0.5, 0}, {2.35, 0, 1}}) {
        SCOPED_TRACE(std::to_string(k.playhead) + " sync " + std::to_string(k.sync));
        EXPECT_EQ(activeIndex(starts, captionTime(k.playhead, k.sync)), k.active);
    }
    // With no starts there is never an active word.
    EXPECT_EQ(activeIndex({}, 3), -1);
    EXPECT_EQ(wordToolTip("hello"), QStringLiteral("Light \"hello\" up at the playhead"));
}

}  // namespace
}  // namespace brim::views
