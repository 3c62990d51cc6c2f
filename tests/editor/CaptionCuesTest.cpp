// Caption cues on the timeline: moving, trimming, copying, removing and
// selecting them, the cues at a time and the overlap repair.
#include "EditorFixture.h"

namespace brim::editor::testing {
namespace {

using models::Caption;
using models::CaptionWord;
using Edge = EditorViewModel::Edge;

CaptionWord spoken(const std::string& text, double start, double end) {
    CaptionWord w;
    w.text = text;
    w.start = start;
    w.end = end;
    return w;
}

Caption cueOf(double start, double end, std::vector<CaptionWord> words = {}) {
    Caption c;
    c.start = start;
    c.end = end;
    c.words = std::move(words);
    return c;
}

std::vector<std::pair<double, double>> wordTimes(const Caption& cue) {
    std::vector<std::pair<double, double>> out;
    for (const auto& w : cue.words) out.emplace_back(w.start, w.end);
    return out;
}

class CaptionCuesTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        open({row(TrackKind::video, {footage(0, 6)})});
    }
    void setCues(std::vector<Caption> cues) {
        change([&](EditorDocument& d) { d.captions = std::move(cues); });
    }
    const Caption& cue(std::size_t i) const { return editor->captions.get().at(i); }
};

// Worked numbers for this test: a spans 3 to 5 with words at 3.2–3.6 and 4.1–4.8, and b at 1 to 2
// sits after a in the list, so a list that keeps its order still has b at index 1 after the move.
TEST_F(CaptionCuesTest, MovingShiftsTheCueAndItsWordsButNeverBeforeZeroAndNotTheTranscript) {
    Caption a = cueOf(3, 5, {spoken("one", 3.2, 3.6), spoken("two", 4.1, 4.8)}), b = cueOf(1, 2);
    change([&](EditorDocument& d) {
        d.captions = {a, b};
        // The transcript gets a copy of a's words so the test can show that moving the cue shifts
        // only the cue's own words and leaves the transcript at 3.2.
        d.captionWords = a.words;
    });
    // A shift of -10 would put the start at -7, so it is limited to -3: the cue becomes 0 to 2 and
    // every word moves by the same -3, giving 0.2–0.6 and 1.1–1.8.
    editor->moveCaption(a.id, -10);
    EXPECT_EQ(std::make_pair(cue(0).start, cue(0).end), std::make_pair(0.0, 2.0)) << "shifted by -3, not -10";
    const auto times = wordTimes(cue(0));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0].first, 0.2, 1e-12);
    EXPECT_NEAR(times[0].second, 0.6, 1e-12);
    EXPECT_NEAR(times[1].first, 1.1, 1e-12);
    EXPECT_NEAR(times[1].second, 1.8, 1e-12);
    EXPECT_EQ(cue(1).id, b.id) << "the list keeps its order";
    EXPECT_EQ(editor->captionWords.get()[0].start, 3.2) << "the transcript stays";

    // The second move comes 0.3 s of fake time after the first and still joins the same undo step,
    // so one undo takes the cue back to 3 to 5 past both moves.
    scheduler.advance(0.3);
    editor->moveCaption(a.id, 1);
    EXPECT_EQ(editor->undoStack().size(), 1u) << "commits of one drag are one step";
    editor->undo();
    EXPECT_EQ(std::make_pair(cue(0).start, cue(0).end), std::make_pair(3.0, 5.0));
}

TEST_F(CaptionCuesTest, TrimmingKeepsTwoTenthsFromZeroOnAndLeavesTheWords) {
    struct Case {
        const char* name;
        double start, end;
        Edge edge;
        double delta;
        double newStart, newEnd;
    };
    // Each expected value, traced: trailing -3 gives an end of 1, which is raised to start + 0.2 =
    // 2.2; leading +5 gives 7, which is capped at end - 0.2 = 3.8; leading -5 gives -3, which
    // stops at 0; a 0.1 s cue at 0 cannot keep both the 0.2 gap and the zero floor, so it stays at
    // 0 to 0.1.
    const std::vector<Case> cases = {
        {"end before start + 0.2", 2, 4, Edge::trailing, -3, 2, 2.2},
        {"end later", 2, 4, Edge::trailing, 1.5, 2, 5.5},
        {"start past end - 0.2", 2, 4, Edge::leading, 5, 3.8, 4},
        {"start before 0", 2, 4, Edge::leading, -5, 0, 4},
        {"a cue shorter than 0.2 stays from 0", 0, 0.1, Edge::leading, 1, 0, 0.1},
    };
    // Each case replaces the whole list with one fresh cue, so one case's result never feeds into
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setCues({cueOf(c.start, c.end)});
        editor->trimCaption(cue(0).id, c.edge, c.delta, 0);
        EXPECT_DOUBLE_EQ(cue(0).start, c.newStart);
        EXPECT_DOUBLE_EQ(cue(0).end, c.newEnd);
    }

    // Trimming the end from 4 to 2.5 cuts into the last two words, yet all three keep their times
    // and the cue text still reads all of them.
    setCues({cueOf(1, 4, {spoken("one", 1, 2), spoken("two", 2, 3), spoken("three", 3, 4)})});
    editor->trimCaption(cue(0).id, Edge::trailing, -1.5, 0);
    EXPECT_EQ(cue(0).end, 2.5);
    EXPECT_EQ(wordTimes(cue(0)), (std::vector<std::pair<double, double>>{{1, 2}, {2, 3}, {3, 4}}));
    EXPECT_EQ(cue(0).text(), "one two three");
}

TEST_F(CaptionCuesTest, DuplicatesLandAtLeastAStepLaterWithNewIdsAndAloneInTheSelection) {
    // A tiny offset of 0.01 and a backward one of -2 both land the copy at +0.05, so the copy
    // always starts after its source: 2 + 0.05 = 2.05, and its word moves from 2.1 to 2.15.
    for (double offset : {0.01, -2.0}) {
        SCOPED_TRACE(offset);
        Caption source = cueOf(2, 3, {spoken("hi", 2.1, 2.5)}), early = cueOf(1, 1.5);
        source.groupID = Uuid::random();
        setCues({source, early});
        // Selecting the other cue first shows that duplicating replaces the selection instead of
        // adding the copy to it.
        editor->selectCaption(early.id, false);
        editor->duplicateCaption(source.id, offset);
        ASSERT_EQ(editor->captions.get().size(), 3u);
        // The list is sorted again by start after the insert: early at 1, source at 2, copy at
        // 2.05.
        EXPECT_EQ(cue(0).id, early.id) << "sorted by start";
        EXPECT_EQ(cue(1).id, source.id);
        const Caption& copy = cue(2);
        EXPECT_DOUBLE_EQ(copy.start, 2.05);
        EXPECT_DOUBLE_EQ(copy.end, 3.05);
        EXPECT_DOUBLE_EQ(copy.words[0].start, 2.15);
        EXPECT_NE(copy.words[0].id, source.words[0].id);
        EXPECT_EQ(copy.groupID, source.groupID);
        EXPECT_EQ(editor->selectedCaptionIDs.get(), std::set<Uuid>{copy.id});
        EXPECT_EQ(editor->selectedCaptionID.get(), copy.id);
        EXPECT_EQ(editor->lastPush()->key, "duplicate");
        scheduler.advance(1);
    }
}

TEST_F(CaptionCuesTest, RemovingCuesRecomputesTheDurationAndKeepsThePrimaryAmongTheSelected) {
    Caption a = cueOf(0, 1), b = cueOf(1, 2), last = cueOf(5, 10);
    setCues({a, b, last});
    // The duration follows the cue that ends last, here 10, because the footage clip only reaches
    // 6.
    EXPECT_EQ(editor->duration.get(), 10);
    // a is selected and last is added, which makes last the primary, so deleting last forces the
    // primary back onto a.
    editor->selectCaption(a.id, false);
    editor->selectCaption(last.id, true);
    editor->deleteCaption(last.id);
    EXPECT_EQ(editor->duration.get(), 6) << "the cue that ended last is gone";
    EXPECT_EQ(editor->selectedCaptionIDs.get(), std::set<Uuid>{a.id});
    EXPECT_EQ(editor->selectedCaptionID.get(), a.id) << "the deleted cue is no longer the primary one";

    editor->deleteCaption(a.id);
    EXPECT_TRUE(editor->selectedCaptionIDs.get().empty());
    EXPECT_FALSE(editor->selectedCaptionID.get());

    // Deleting with an empty selection pushes no undo step, which the unchanged stack size checks.
    const auto steps = editor->undoStack().size();
    editor->deleteSelectedCaptions();
    EXPECT_EQ(editor->undoStack().size(), steps) << "nothing selected: no step";
    editor->selectAllCaptions();
    editor->deleteSelectedCaptions();
    EXPECT_TRUE(editor->captions.get().empty());

    change([](EditorDocument& d) {
        d.captions = {cueOf(0, 12)};
        d.captionWords = {spoken("w", 0, 1)};
    });
    editor->selectAllCaptions();
    // Clearing empties both the cues and the transcript and drops the primary, and the duration
    // falls back to the footage's 6 once the cue ending at 12 is gone.
    editor->clearAllCaptions();
    EXPECT_TRUE(editor->captions.get().empty());
    EXPECT_TRUE(editor->captionWords.get().empty());
    EXPECT_FALSE(editor->selectedCaptionID.get());
    EXPECT_EQ(editor->duration.get(), 6);
    // With the transcript also cleared, regrouping has no words to build cues from.
    editor->regroupCaptions(true);
    EXPECT_TRUE(editor->captions.get().empty()) << "nothing left to regroup";
}

TEST_F(CaptionCuesTest, SelectingSeeksUnlessAdditiveAndThePrimaryStaysAMember) {
    Caption a = cueOf(1, 2), b = cueOf(3, 4), c = cueOf(4.5, 5);
    setCues({a, b, c});
    // A plain click seeks the playhead to the cue's start, 3.
    editor->selectCaption(b.id, false);
    EXPECT_EQ(editor->clock.time.get(), 3);
    editor->selectCaption(a.id, true);
    editor->selectCaption(c.id, true);
    EXPECT_EQ(editor->clock.time.get(), 3) << "additive clicks never move the playhead";
    EXPECT_EQ(editor->selectedCaptionID.get(), c.id);
    // An additive click on a cue that is already selected removes it, and the primary moves to one
    // of the remaining members.
    editor->selectCaption(c.id, true);
    EXPECT_EQ(editor->selectedCaptionIDs.get(), (std::set<Uuid>{a.id, b.id}));
    ASSERT_TRUE(editor->selectedCaptionID.get());
    EXPECT_TRUE(editor->selectedCaptionIDs.get().contains(*editor->selectedCaptionID.get()));
    // Selection changes never push undo steps.
    EXPECT_TRUE(editor->undoStack().empty());

    setCues({});
    editor->selectAllCaptions();
    EXPECT_TRUE(editor->selectedCaptionIDs.get().empty());
    EXPECT_FALSE(editor->selectedCaptionID.get());
}

TEST_F(CaptionCuesTest, CuesAtATimeAndTheOverlapRepair) {
    // At time 2, late starts exactly at 2 and is included, while ended stops at 2 and is left out;
    // first and second share a start of 1 and keep their list order.
    Caption late = cueOf(2, 5), first = cueOf(1, 3), second = cueOf(1, 4), ended = cueOf(0, 2);
    setCues({late, first, second, ended});
    // Captions are hidden here, and captionsAt still answers.
    change([](EditorDocument& d) { d.captionsVisible = false; });
    std::vector<Uuid> at2;
    for (const auto& c : editor->captionsAt(2)) at2.push_back(c.id);
    EXPECT_EQ(at2, (std::vector<Uuid>{first.id, second.id, late.id})) << "by start, equal starts in list order";

    // Cues that only share the boundary at 2 count as no overlap, so the repair pushes no step.
    setCues({cueOf(0, 2), cueOf(2, 4)});
    editor->fixOverlappingCaptions();
    EXPECT_TRUE(editor->undoStack().empty()) << "touching cues do not overlap";

    // The list is given out of order; after the repair the cues are sorted by start, the 0 to 3
    // cue is cut to end at 2 where the next begins, and the later cue keeps 2 to 5, all as one
    // step.
    setCues({cueOf(2, 5, {spoken("x", 2, 5)}), cueOf(0, 3)});
    editor->fixOverlappingCaptions();
    EXPECT_EQ(std::make_pair(cue(0).start, cue(0).end), std::make_pair(0.0, 2.0));
    EXPECT_EQ(std::make_pair(cue(1).start, cue(1).end), std::make_pair(2.0, 5.0));
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(editor->lastPush()->key, "capoverlap");
}

}  // namespace
}  // namespace brim::editor::testing
