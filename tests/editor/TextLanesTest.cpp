// Text overlays on their lanes: adding, the editing funnel, moving,
// trimming, copying and removing them, the overlays shown at a time, and the
// Delete key over the lane layers.
#include "EditorFixture.h"
#include "editor/LaneRules.h"
#include "editor/TextOverlayEdits.h"
#include "platform/Log.h"

namespace brim::editor::testing {
namespace {

using models::TextOverlay;
using Edge = EditorViewModel::Edge;

// Builds an overlay on a given span and lane, with every other field left at its default.
TextOverlay overlayAt(double start, double end, int lane = 0) {
    TextOverlay o;
    o.start = start;
    o.end = end;
    o.lane = lane;
    return o;
}

class TextLanesTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // Every test starts with one 20-second video clip, and text is placed over it.
        open({row(TrackKind::video, {footage(0, 20)})});
    }
    void setOverlays(std::vector<TextOverlay> overlays) {
        // The overlays go in through change, as a document edit and not through the overlay
        // commands.
        change([&](EditorDocument& d) { d.textOverlays = std::move(overlays); });
    }
    // A missing id records a test failure and returns the first overlay, so the test can go on.
    const TextOverlay& overlay(const Uuid& id) const {
        const auto i = indexOf(editor->textOverlays.get(), id);
        EXPECT_TRUE(i.has_value()) << "no overlay " << id.string();
        return editor->textOverlays.get()[i.value_or(0)];
    }
    // Start, end and lane are packed into one tuple so a placement is compared in a single
    // expectation.
    std::tuple<double, double, int> placeOf(const Uuid& id) const {
        const auto& o = overlay(id);
        return {o.start, o.end, o.lane};
    }
};

// Trace: at 1 s, lane 0's 0–3 and lane 1's 2–4 both overlap 1–4, so the new overlay takes lane 2.
// At 3 s, the new 3–6 only touches 0–3, which counts as free, so lane 0 is used. Without a time,
// the playhead at 4.5 gives 4.5–7.5, and −2 is raised to 0.
TEST_F(TextLanesTest, AddingPutsThreeSecondsOnTheFirstFreeLaneInTheSavedStyle) {
    struct Case {
        const char* name;
        std::vector<TextOverlay> before;
        std::optional<double> at;
        double playhead;
        std::tuple<double, double, int> placed;
    };
    const std::vector<Case> cases = {
        {"beside another on lane 0", {overlayAt(0, 3)}, 5.0, 0, {5, 8, 0}},
        {"colliding with both lanes", {overlayAt(0, 3, 0), overlayAt(2, 4, 1)}, 1.0, 0, {1, 4, 2}},
        {"where lane 0's overlay ends exactly", {overlayAt(0, 3, 0), overlayAt(2, 4, 1)}, 3.0, 0, {3, 6, 0}},
        {"no time: the playhead", {}, std::nullopt, 4.5, {4.5, 7.5, 0}},
        {"a negative time: 0", {}, -2.0, 0, {0, 3, 0}},
    };
    // The saved default style carries the font name and size into new overlays. Its text is not
    // carried, so the added overlay reads Hello.
    TextOverlay styled;
    styled.fontName = "Gabarito";
    styled.fontSize = 40;
    styled.text = "not carried over";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setOverlays(c.before);
        TextOverlay::saveAsDefault(styled, settings);
        editor->seek(c.playhead);
        // Hiding the text layer and selecting the clip before each add lets the test see the add
        // show the layer and replace the selection.
        change([](EditorDocument& d) { d.textVisible = false; });
        editor->select(editor->tracks.get()[0].clips[0].id, false);
        // The token and undo size are read beforehand so the add can be shown to raise the token
        // by exactly one and push exactly one step, keyed addtext.
        const int token = editor->textRequestToken.get();
        const auto steps = editor->undoStack().size();

        const auto id = editor->addTextOverlay(c.at, std::string("Hello"));
        ASSERT_TRUE(id);
        EXPECT_EQ(placeOf(*id), c.placed);
        EXPECT_EQ(overlay(*id).text, "Hello");
        EXPECT_EQ(overlay(*id).fontName, "Gabarito");
        EXPECT_EQ(overlay(*id).fontSize, 40);
        EXPECT_TRUE(editor->textVisible.get()) << "adding text shows the text layer";
        EXPECT_EQ(editor->selectedTextIDs.get(), std::set<Uuid>{*id});
        EXPECT_EQ(editor->selectedTextID.get(), *id);
        EXPECT_TRUE(editor->selectedClipIDs.get().empty()) << "selected alone";
        EXPECT_EQ(editor->textRequestToken.get(), token + 1);
        EXPECT_EQ(editor->undoStack().size(), steps + 1);
        EXPECT_EQ(editor->lastPush()->key, "addtext");
        for (std::size_t i = 1; i < editor->textOverlays.get().size(); ++i)
            EXPECT_LE(editor->textOverlays.get()[i - 1].start, editor->textOverlays.get()[i].start) << "sorted";
        // Moves the test scheduler on by one second before the next case.
        scheduler.advance(1);
    }
    platform::LogCapture log;
    // An infinite time is refused: no id comes back and the log mentions the refusal.
    EXPECT_FALSE(editor->addTextOverlay(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(log.contains("refused"));
}

// Trace: b at 5–8 moved by −4 lands at 1, before A's centre at 1.5, so b takes 1–4 and A is pushed
// to 4–7. The next overlay dropped at 2 lies past that centre, so it goes after A and is pushed to
// A's end at 3.
TEST_F(TextLanesTest, MovingSlotsByCentreAndOpensOrClosesLanes) {
    TextOverlay a = overlayAt(0, 3), b = overlayAt(5, 8);
    setOverlays({a, b});
    editor->moveTextOverlay(b.id, -4);  // dropped at 1 s, before A's centre
    EXPECT_EQ(placeOf(b.id), std::make_tuple(1.0, 4.0, 0));
    EXPECT_EQ(placeOf(a.id), std::make_tuple(4.0, 7.0, 0));

    setOverlays({a, overlayAt(5, 8)});
    const Uuid c = editor->textOverlays.get()[1].id;
    editor->moveTextOverlay(c, -3);  // dropped at 2 s: after A, pushed to its end
    EXPECT_EQ(placeOf(c), std::make_tuple(3.0, 6.0, 0));
    editor->moveTextOverlay(c, -1, 1);  // down one lane: the two may now share a moment
    EXPECT_EQ(placeOf(c), std::make_tuple(2.0, 5.0, 1));
    EXPECT_EQ(placeOf(a.id), std::make_tuple(0.0, 3.0, 0));
    EXPECT_EQ(editor->textLaneCount(), 2);

    // c is alone on lane 1; moving it past the last lane leaves it on lane 1 again, since empty
    // lanes are compacted away.
    editor->moveTextOverlay(c, 0, editor->textLaneCount());  // the only one of the last lane, to a new one
    EXPECT_EQ(placeOf(c), std::make_tuple(2.0, 5.0, 1));
    editor->moveTextOverlay(c, 0, -1);  // a new first lane; the others follow
    EXPECT_EQ(overlay(c).lane, 0);
    EXPECT_EQ(overlay(a.id).lane, 1);
    // 2 − 10 gives −8, which is raised to 0; the length of 3 is kept, so c ends at 3.
    editor->moveTextOverlay(c, -10);
    EXPECT_EQ(placeOf(c), std::make_tuple(0.0, 3.0, 0)) << "no earlier than 0, the length kept";
}

// The moves and the trim on the locked overlay, and the move of an unknown id, change nothing and
// record no undo step. The editing funnel, duplicate and delete still act on it.
TEST_F(TextLanesTest, ALockedOverlayRefusesMovesAndTrimsButNotEditsCopiesOrDeletes) {
    TextOverlay locked = overlayAt(2, 5);
    locked.locked = true;
    setOverlays({locked});
    editor->moveTextOverlay(locked.id, 3);
    editor->trimTextOverlay(locked.id, Edge::trailing, 3, 0);
    editor->moveTextOverlay(Uuid::random(), 3);
    EXPECT_EQ(placeOf(locked.id), std::make_tuple(2.0, 5.0, 0));
    EXPECT_TRUE(editor->undoStack().empty());

    editor->withTextOverlay(locked.id, "", [](TextOverlay& o) { o.text = "edited"; });
    editor->duplicateTextOverlay(locked.id, 4);
    ASSERT_EQ(editor->textOverlays.get().size(), 2u);
    EXPECT_TRUE(editor->textOverlays.get()[1].locked) << "the copy is locked too";
    editor->deleteTextOverlay(locked.id);
    EXPECT_EQ(editor->textOverlays.get().size(), 1u);
}

TEST_F(TextLanesTest, TheEditingFunnelBoundsTheOverlayRepacksItsLaneAndSavesItsStyle) {
    TextOverlay a = overlayAt(0, 3), b = overlayAt(6, 9);
    setOverlays({a, b});

    // An edit through the funnel records one step and also saves the overlay's style as the
    // default, here the red colour.
    editor->withTextOverlay(b.id, "", [](TextOverlay& o) { o.color = {1, 0, 0, 1}; });
    EXPECT_EQ(placeOf(b.id), std::make_tuple(6.0, 9.0, 0));
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(TextOverlay::savedDefault(settings).color, (models::RGBAColor{1, 0, 0, 1}));

    // setStart moves only the start, so b becomes 2–9 with length 7. 2 lies past A's centre at
    // 1.5, so b is repacked after A to 3–10.
    editor->withTextOverlay(b.id, "", [](TextOverlay& o) { text_edits::setStart(o, 2); });
    EXPECT_EQ(placeOf(b.id), std::make_tuple(3.0, 10.0, 0)) << "pushed right by A, its new length kept";

    // An end before the start is raised to start + 0.1, so 3.1.
    editor->withTextOverlay(b.id, "", [](TextOverlay& o) { o.end = o.start - 5; });
    EXPECT_DOUBLE_EQ(overlay(b.id).end, 3.1);
    editor->withTextOverlay(b.id, "", [](TextOverlay& o) {
        o.start = -1;
        o.lane = 4;
    });
    EXPECT_EQ(overlay(b.id).start, 0);
    EXPECT_EQ(overlay(b.id).lane, 1) << "a lane past the last, compacted";

    const auto steps = editor->undoStack().size();
    platform::LogCapture log;
    // A NaN scale is rejected with a not-finite log message and the scale stays 1. An unknown id
    // is ignored as well, and neither records a step.
    editor->withTextOverlay(b.id, "", [](TextOverlay& o) { o.scale = std::nan(""); });
    editor->withTextOverlay(Uuid::random(), "", [](TextOverlay& o) { o.text = "x"; });
    EXPECT_EQ(editor->undoStack().size(), steps) << "nothing recorded for a bad edit or an unknown id";
    EXPECT_EQ(overlay(b.id).scale, 1);
    EXPECT_TRUE(log.contains("not finite"));

    // Five edits under the textdrag key, 0.3 s apart, are merged into one undo step.
    for (int i = 0; i < 5; ++i) {
        scheduler.advance(0.3);
        editor->withTextOverlay(a.id, "textdrag", [&](TextOverlay& o) { o.positionX = 0.1 * i; });
    }
    EXPECT_EQ(editor->undoStack().size(), steps + 1) << "a drag is one step";
}

TEST_F(TextLanesTest, ThePanelsAndHandlesEditsKeepTheirBounds) {
    struct Case {
        const char* name;
        std::function<void(TextOverlay&)> edit;
        double start, end, scale;
    };
    // The scale is held between 0.05 and 12. A start past the end becomes end − 0.1, so 4.9, and
    // an end before the start becomes start + 0.1, so 2.1. startAt moves the whole span: 7 gives
    // 7–10, and −1 is raised to 0–3.
    const std::vector<Case> cases = {
        {"scale below the least", [](TextOverlay& o) { text_edits::setScale(o, 0.01); }, 2, 5, 0.05},
        {"scale above the most", [](TextOverlay& o) { text_edits::setScale(o, 40); }, 2, 5, 12},
        {"start past the end", [](TextOverlay& o) { text_edits::setStart(o, 9); }, 4.9, 5, 1},
        {"start before 0", [](TextOverlay& o) { text_edits::setStart(o, -3); }, 0, 5, 1},
        {"end before the start", [](TextOverlay& o) { text_edits::setEnd(o, 1); }, 2, 2.1, 1},
        {"start at the playhead keeps the length", [](TextOverlay& o) { text_edits::startAt(o, 7); }, 7, 10, 1},
        {"start at a negative playhead", [](TextOverlay& o) { text_edits::startAt(o, -1); }, 0, 3, 1},
    };
    for (const auto& c : cases) {
        TextOverlay o = overlayAt(2, 5);
        c.edit(o);
        EXPECT_DOUBLE_EQ(o.start, c.start) << c.name;
        EXPECT_DOUBLE_EQ(o.end, c.end) << c.name;
        EXPECT_EQ(o.scale, c.scale) << c.name;
    }
    TextOverlay turned = overlayAt(0, 1);
    turned.positionX = 0.2, turned.rotation = 30;
    // centre puts the position back at 0.5, 0.5 and the rotation at 0.
    text_edits::centre(turned);
    EXPECT_EQ(std::make_tuple(turned.positionX, turned.positionY, turned.rotation), std::make_tuple(0.5, 0.5, 0.0));
}

// Trace: a's end moved by +3 makes it 0–6, and b at 4–7 is pushed to 6–9. Moving b's start by −3
// gives 1–7; 1 is before A's centre at 1.5, so b goes first and A is pushed to 7–10.
TEST_F(TextLanesTest, TrimmingKeepsTwoTenthsAndRepacksTheLane) {
    TextOverlay a = overlayAt(0, 3), b = overlayAt(4, 7);
    setOverlays({a, b});
    editor->trimTextOverlay(a.id, Edge::trailing, 3, 0);
    EXPECT_EQ(placeOf(a.id), std::make_tuple(0.0, 6.0, 0));
    EXPECT_EQ(placeOf(b.id), std::make_tuple(6.0, 9.0, 0)) << "pushed by A's new end";

    setOverlays({a, b});
    editor->trimTextOverlay(b.id, Edge::leading, -3, 0);  // back to 1 s, before A's centre
    EXPECT_EQ(placeOf(b.id), std::make_tuple(1.0, 7.0, 0));
    EXPECT_EQ(placeOf(a.id), std::make_tuple(7.0, 10.0, 0));

    setOverlays({a});
    // An end moved by −10 is held at start + 0.2, so 0.2. A start then moved by +5 is held at end
    // − 0.2, so 0.
    editor->trimTextOverlay(a.id, Edge::trailing, -10, 0);
    EXPECT_DOUBLE_EQ(overlay(a.id).end, 0.2);
    editor->trimTextOverlay(a.id, Edge::leading, 5, 0);
    EXPECT_EQ(overlay(a.id).start, 0) << "no later than end - 0.2";
}

TEST_F(TextLanesTest, DuplicatesAreSelectedBelongToNoGroupAndPushTheirLane) {
    struct Case {
        double offset;
        std::pair<double, double> copy, source;
    };
    // Trace: an offset of 0.05 puts the copy at 0.05–3.05. That is before the source's centre at
    // 1.5, so the copy goes first and the source is pushed to 3.05–6.05. An offset of −1 ends the
    // same way. An offset of 2 puts the copy at 2, past the centre, so it goes after the source at
    // 3–6.
    for (const auto& c : std::vector<Case>{{0.05, {0.05, 3.05}, {3.05, 6.05}},
                                           {-1, {0.05, 3.05}, {3.05, 6.05}},
                                           {2, {3, 6}, {0, 3}}}) {
        SCOPED_TRACE(c.offset);
        TextOverlay a = overlayAt(0, 3);
        a.groupID = Uuid::random();
        setOverlays({a});
        editor->duplicateTextOverlay(a.id, c.offset);
        const Uuid copy = editor->selectedTextID.get().value();
        ASSERT_NE(copy, a.id);
        EXPECT_EQ(editor->selectedTextIDs.get(), std::set<Uuid>{copy});
        EXPECT_DOUBLE_EQ(overlay(copy).start, c.copy.first);
        EXPECT_DOUBLE_EQ(overlay(copy).end, c.copy.second);
        EXPECT_DOUBLE_EQ(overlay(a.id).start, c.source.first);
        EXPECT_DOUBLE_EQ(overlay(a.id).end, c.source.second);
        EXPECT_FALSE(overlay(copy).groupID);
        EXPECT_EQ(editor->lastPush()->key, "duplicate");
        scheduler.advance(1);
    }
}

TEST_F(TextLanesTest, RemovingOverlaysKeepsTheSelectionToThoseLeftAndCompactsTheLanes) {
    // The reopened 4-second clip is what the duration returns to once all text is gone.
    open({row(TrackKind::video, {footage(0, 4)})});
    TextOverlay a = overlayAt(0, 3, 0), b = overlayAt(0, 9, 1), c = overlayAt(4, 6, 2);
    setOverlays({a, b, c});
    editor->selectText(b.id, false);
    editor->selectText(c.id, true);
    editor->deleteTextOverlay(c.id);
    EXPECT_EQ(editor->selectedTextIDs.get(), std::set<Uuid>{b.id});
    EXPECT_EQ(editor->selectedTextID.get(), b.id) << "the primary falls to a remaining member";

    // Clearing lane 0 removes a, and b moves up from lane 1.
    editor->clearTextLane(0);
    EXPECT_EQ(placeOf(b.id), std::make_tuple(0.0, 9.0, 0)) << "lane 1 moved up";
    const auto steps = editor->undoStack().size();
    editor->clearTextLane(3);
    EXPECT_EQ(editor->undoStack().size(), steps + 1) << "an empty lane still records a step";

    // With b selected alone, this removes the last overlay. The step count then rises by two: one
    // for clearing lane 3 and one for this delete.
    editor->deleteSelectedText();
    EXPECT_TRUE(editor->textOverlays.get().empty());
    EXPECT_FALSE(editor->selectedTextID.get());
    EXPECT_EQ(editor->duration.get(), 4);
    editor->deleteSelectedText();
    EXPECT_EQ(editor->undoStack().size(), steps + 2) << "nothing selected: no step";

    setOverlays({a, b});
    editor->selectText(a.id, false);
    editor->clearAllText();
    EXPECT_TRUE(editor->textOverlays.get().empty());
    EXPECT_TRUE(editor->selectedTextIDs.get().empty());
    EXPECT_EQ(editor->duration.get(), 4);
}

TEST_F(TextLanesTest, OverlaysShownAtATimeAreThoseCoveringItWhileTextIsVisible) {
    // At 2 s, late (2–5) is shown from its start and early (1–2.5) covers the moment, but gone
    // (0–2) is not, because its end is excluded.
    TextOverlay late = overlayAt(2, 5, 0), early = overlayAt(1, 2.5, 1), gone = overlayAt(0, 2, 2);
    setOverlays({late, early, gone});
    auto shown = editor->textOverlaysAt(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id, early.id) << "by start";
    EXPECT_EQ(shown[1].id, late.id) << "included at its start; `gone` excluded at its end";
    change([](EditorDocument& d) { d.textVisible = false; });
    // With the text layer hidden, no overlay is shown at any time.
    EXPECT_TRUE(editor->textOverlaysAt(2).empty());
}

// Delete removes every selected kind at once, one undo step; with nothing
// selected the key is passed on.
TEST_F(TextLanesTest, TheDeleteKeyRemovesTextCuesAndTheSegmentTogether) {
    // The segment has only default fields. It needs just an id that selectedFilterID can name.
    TextOverlay text = overlayAt(0, 3);
    models::Caption cue;
    cue.start = 1, cue.end = 2;
    models::FilterClip segment;
    change([&](EditorDocument& d) {
        d.textOverlays = {text};
        d.captions = {cue};
        d.filters = {segment};
    });
    editor->selectedTextIDs.set({text.id});
    editor->selectedTextID.set(text.id);
    editor->selectedCaptionIDs.set({cue.id});
    editor->selectedCaptionID.set(cue.id);
    editor->selectedFilterID.set(segment.id);

    // The returned flag tells whether the key was handled. The trailing false argument is passed
    // the same way in every call.
    const auto press = [&] { return editor->handleKeyDown(Qt::Key_Delete, Qt::NoModifier, false); };
    EXPECT_TRUE(press());
    EXPECT_TRUE(editor->textOverlays.get().empty());
    EXPECT_TRUE(editor->captions.get().empty());
    EXPECT_TRUE(editor->filters.get().empty());
    EXPECT_FALSE(editor->selectedFilterID.get());
    EXPECT_FALSE(press()) << "nothing selected";
    // With nothing selected, Backspace is not handled either.
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_Backspace, Qt::NoModifier, false));
    EXPECT_EQ(editor->undoStack().size(), 1u);
    // One undo restores the overlay, the cue and the segment together, since the key press
    // recorded a single step.
    editor->undo();
    EXPECT_EQ(editor->textOverlays.get().size(), 1u);
    EXPECT_EQ(editor->captions.get().size(), 1u);
    EXPECT_EQ(editor->filters.get().size(), 1u);
}

}  // namespace
}  // namespace brim::editor::testing
