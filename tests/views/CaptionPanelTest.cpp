// The caption panel on a real editor: what each control and row hands the
// editor, how many undo steps it makes, and what the panel shows.
#include "views/panels/captions/CaptionPanel.h"
#include "views/panels/captions/CueRow.h"
#include "views/panels/captions/KaraokeCalibrator.h"

#include "views/Theme.h"
#include "views/ViewState.h"
#include "views/kit/ColorSwatch.h"
#include "views/kit/FontPicker.h"
#include "views/kit/SectionHeader.h"
#include "views/kit/SliderRow.h"
#include "views/kit/Stepper.h"
#include "views/kit/Toggle.h"
#include "views/widgets/EditableNumber.h"

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"

#include "FocusChain.h"
#include "LookTestSupport.h"

#include <QApplication>
#include <QColorDialog>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace brim::views::captionpanel {
namespace {

using editor::EditorDocument;
using editor::EditorViewModel;
using models::Caption;
using models::CaptionWord;

// Each word gets a fresh random id; the transcript and the cues share words only by passing the
// same vector.
CaptionWord word(const std::string& text, double start, double end) { return {models::Uuid::random(), text, start, end}; }

// A cue with no text override, so its text is its words.
Caption cue(double start, double end, std::vector<CaptionWord> words = {}) {
    Caption c;
    c.start = start;
    c.end = end;
    c.words = std::move(words);
    return c;
}

// The panel shows a change only after queued events run. Tests call this before reading labels,
// visibility or rows, but write checks on the editor need no settle.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class CaptionPanelTest : public ::testing::Test {
protected:
    // The virtual scheduler lets time pass only through advance(), so every step in a test lands
    // inside one merge window unless the test advances it.
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    // Members start in the order they are declared, so the scheduler and the settings exist before
    // the editor that is built from them.
    EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    // The window owns the store and the panel through Qt parenting, so both are destroyed with it;
    // the raw pointers are only views into it.
    std::unique_ptr<QWidget> window;
    ViewStateStore* store = nullptr;
    CaptionPanel* panel = nullptr;

    // Cues and a transcript, put in place without an undo step.
    void give(std::vector<Caption> cues, std::vector<CaptionWord> transcript = {}) {
        // noUndo leaves the undo stack empty, so steps() counts only what the panel's controls do.
        editor.edit(EditorViewModel::noUndo, [&](EditorDocument& d) {
            d.captions = models::CowList<Caption>(std::move(cues));
            d.captionWords = models::CowList<CaptionWord>(std::move(transcript));
        });
    }
    // The three-cue project: the second cue's words come from the transcript.
    std::vector<Caption> threeCues() {
        const std::vector<CaptionWord> spoken = {word("one", 2.1, 2.4), word("two", 2.5, 3.1), word("three", 3.2, 3.8)};
        // The first cue carries its own word, "hi", that the transcript lacks, and the third has
        // no words. Regrouping therefore rebuilds from the three transcript words only.
        give({cue(0, 1.5, {word("hi", 0.2, 0.8)}), cue(2, 4, spoken), cue(4.5, 6)}, spoken);
        // The cues are read back from the editor, so the ids the tests select and compare are the
        // stored ones.
        return editor.captions.get().toVector();
    }
    CaptionPanel& show() {
        window = std::make_unique<QWidget>();
        store = new ViewStateStore(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new CaptionPanel(editor, window.get());
        layout->addWidget(panel);
        // This width is tall enough to lay out every row; the width test narrows it to 280 later.
        window->resize(340, 900);
        EXPECT_TRUE(views::testing::showActive(*window));
        return *panel;
    }
    std::size_t steps() const { return editor.undoStack().size(); }
    // at() throws on an index past the rows, which turns a missing row into a test error instead
    // of a crash.
    CueRow* rowAt(int i) const { return panel->rows().at(static_cast<std::size_t>(i)); }
    // This mimics a user edit: it opens the field, replaces its text and commits, the same route a
    // typed Return takes.
    void type(EditableNumber* number, const QString& text) {
        number->beginEditing();
        number->field()->setText(text);
        number->commit();
    }
};

// ---- Style

TEST_F(CaptionPanelTest, TypedNumbersAreClampedAndEveryStyleWriteIsSavedWithoutAnUndoStep) {
    threeCues();
    show();
    // 200 and −5 are clamped to 160 and 0, and 0.3 is within the sync range.
    type(panel->sizeRow()->number(), "200");
    type(panel->strokeRow()->number(), "-5");
    type(panel->syncRow()->number(), "0.3");
    EXPECT_EQ(editor.style.get().fontSize, 160);
    EXPECT_EQ(editor.style.get().strokeWidth, 0);
    EXPECT_EQ(editor.style.get().syncOffset, 0.3);
    panel->uppercaseToggle()->click();
    panel->shadowToggle()->click();
    // Menu entry 3 is expected to be "Futura-Bold".
    panel->fontMenu()->activated(3);
    EXPECT_TRUE(editor.style.get().uppercase);
    EXPECT_FALSE(editor.style.get().shadowEnabled);
    EXPECT_EQ(editor.style.get().fontName, "Futura-Bold");
    // Style writes never go on the undo stack, yet each one is saved as the default in settings.
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(models::CaptionStyle::savedDefault(settings), editor.style.get());
    settle();
    EXPECT_EQ(panel->sizeRow()->number()->readOut(), QStringLiteral("160"));
    EXPECT_EQ(panel->fontMenu()->currentIndex(), 3);
}

TEST_F(CaptionPanelTest, WholeLineHidesTheKaraokeGroupAndKaraokeBringsItBackWithItsValues) {
    threeCues();
    show();
    type(panel->leadRow()->number(), "0.3");
    // Reveal entry 1 is the whole-line pop, and entry 0 is karaoke.
    panel->revealMenu()->activated(1);
    settle();
    EXPECT_EQ(editor.style.get().reveal, models::CaptionReveal::linePop);
    EXPECT_TRUE(panel->karaokeGroup()->isHidden());
    panel->revealMenu()->activated(0);
    settle();
    EXPECT_FALSE(panel->karaokeGroup()->isHidden());
    // The lead typed before hiding the group survives the round trip, both in the style and in the
    // number shown.
    EXPECT_EQ(editor.style.get().karaokeLead, 0.3);
    EXPECT_EQ(panel->leadRow()->number()->readOut(), QStringLiteral("0.3"));
}

TEST_F(CaptionPanelTest, EvenOutShowsOnlyWithWordsAndRegroupOnlyWithATranscript) {
    give({cue(0, 1), cue(1, 2)});
    show();
    // isVisible is false here while the button's ancestors are shown, so the button itself is
    // hidden. The regroup button is checked with isHidden, which reads only its own flag.
    EXPECT_FALSE(panel->evenOutButton()->isVisible());
    EXPECT_TRUE(panel->regroupButton()->isHidden());
    EXPECT_FALSE(panel->wordsStepper()->isHidden());
    EXPECT_FALSE(panel->highlightColorButton()->isHidden());  // the rest of the group stays
    threeCues();
    settle();
    EXPECT_TRUE(panel->evenOutButton()->isVisible());
    EXPECT_FALSE(panel->regroupButton()->isHidden());
    const std::size_t before = steps();
    // Evening out changes the cue words, so it makes an undo step, unlike style writes.
    panel->evenOutButton()->click();
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(CaptionPanelTest, TheWordsStepperRegroupsAsOneStepOrOnlyStoresTheCountWithoutATranscript) {
    threeCues();
    show();
    kit::Stepper* words = panel->wordsStepper();
    // The stepper runs from 1 to 6 and starts at the default style's count of 3.
    EXPECT_EQ(words->lower(), 1);
    EXPECT_EQ(words->upper(), 6);
    EXPECT_EQ(words->labelText(), QStringLiteral("3 at a time"));
    words->stepBy(-1);
    words->stepBy(-1);  // within 0.7 s: merged
    EXPECT_EQ(editor.style.get().wordsPerGroup, 1);
    EXPECT_EQ(steps(), 1u);
    // With a transcript, one word per group rebuilds the cues from the transcript's three words,
    // one cue per word.
    EXPECT_EQ(editor.captions.get().size(), 3u);  // three words, one a cue
    settle();
    EXPECT_EQ(words->labelText(), QStringLiteral("1 at a time"));
    // At the lower bound a further step down leaves the count at 1.
    words->stepBy(-1);
    EXPECT_EQ(editor.style.get().wordsPerGroup, 1);

    // No transcript: the count is stored and the cues stay.
    give({cue(0, 1), cue(1, 2)});
    settle();
    const std::size_t before = steps();
    // Two steps up from 1 make 3. The count alone is stored, with no regroup and no step.
    words->stepBy(2);
    EXPECT_EQ(editor.style.get().wordsPerGroup, 3);
    EXPECT_EQ(editor.captions.get().size(), 2u);
    EXPECT_EQ(steps(), before);
}

TEST_F(CaptionPanelTest, ResetRestoresEveryBuiltInValueWithoutAStepOrARegroup) {
    // These are the three-cue project's cues before any change; reset must leave them exactly as
    // they are.
    const auto cues = threeCues();
    models::CaptionStyle changed;
    changed.fontName = "Impact";
    changed.fontSize = 40;
    changed.reveal = models::CaptionReveal::perWord;
    changed.wordsPerGroup = 5;
    changed.shadowRadius = 2;
    changed.syncOffset = -0.4;
    // The words-per-group change to 5 is made straight on the style, so it too must not regroup on
    // reset.
    editor.setCaptionStyle(changed);
    show();
    EXPECT_TRUE(panel->karaokeGroup()->isHidden());
    panel->resetButton()->click();
    settle();
    EXPECT_EQ(editor.style.get(), models::CaptionStyle{});
    EXPECT_EQ(editor.captions.get().toVector(), cues);
    EXPECT_EQ(steps(), 0u);
    EXPECT_FALSE(panel->karaokeGroup()->isHidden());
    // The reset goes back to the built-in karaoke reveal, so the group shows again and the menu
    // shows its name.
    EXPECT_EQ(panel->revealMenu()->currentText(), QStringLiteral("Karaoke highlight"));
}

TEST_F(CaptionPanelTest, AnUnlistedFontShowsNoSelectionAndKeepsItsValue) {
    models::CaptionStyle style;
    style.fontName = "Comic Neue";
    editor.setCaptionStyle(style);
    show();
    EXPECT_EQ(panel->fontMenu()->currentIndex(), -1);
    // The slider's write carries the rest of the style along, so the unlisted name is kept.
    panel->sizeRow()->slider()->setValue(0);  // another control writes the style
    settle();
    EXPECT_EQ(editor.style.get().fontName, "Comic Neue");
    EXPECT_EQ(panel->fontMenu()->currentIndex(), -1);
    // The menu keeps its eight entries; the unlisted name is not added to it.
    EXPECT_EQ(panel->fontMenu()->count(), 8);
}

// ---- Colours

TEST_F(CaptionPanelTest, TheThreeColourRowsWriteTheirFieldsExactlyWithoutAStep) {
    threeCues();
    show();
    struct Case {
        kit::SwatchColorButton* chip;
        // A pointer to the style member each chip writes, so one loop checks all three rows.
        models::RGBAColor models::CaptionStyle::* field;
        int swatch;
        models::RGBAColor expected;
    };
    const std::vector<Case> cases = {
        {panel->textColorButton(), &models::CaptionStyle::textColor, 1, {0, 0, 0, 1}},
        {panel->outlineColorButton(), &models::CaptionStyle::strokeColor, 0, {1, 1, 1, 1}},
        {panel->highlightColorButton(), &models::CaptionStyle::highlightColor, 2, {245 / 255.0, 234 / 255.0, 216 / 255.0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip->title().toStdString());
        c.chip->click();
        ASSERT_NE(c.chip->popover(), nullptr);
        c.chip->popover()->swatch(c.swatch)->click();
        settle();
        EXPECT_EQ(c.chip->popover(), nullptr);  // a swatch closes the popover
        const models::RGBAColor got = editor.style.get().*(c.field);
        EXPECT_NEAR(got.r, c.expected.r, 1e-6);
        EXPECT_NEAR(got.g, c.expected.g, 1e-6);
        EXPECT_NEAR(got.b, c.expected.b, 1e-6);
        EXPECT_EQ(got.a, 1);
    }
    // Colour writes are style writes, so they make no undo step either.
    EXPECT_EQ(steps(), 0u);

    // The custom picker writes every change, alpha kept, and stays open.
    kit::SwatchColorButton* text = panel->textColorButton();
    text->openPicker();
    // 153/255 is 0.6 and 128/255 is the alpha. The picker writes both on this one change, with no
    // confirm.
    text->picker()->setCurrentColor(QColor(51, 102, 153, 128));
    EXPECT_NEAR(editor.style.get().textColor.a, 128 / 255.0, 1e-6);
    EXPECT_NEAR(editor.style.get().textColor.b, 0.6, 1e-6);
    EXPECT_TRUE(text->picker()->isVisible());
    text->picker()->close();
    // A colour with no sRGB form is stored as opaque white.
    text->onColorChanged(QColor());
    EXPECT_EQ(editor.style.get().textColor, (models::RGBAColor{1, 1, 1, 1}));
    settle();
    // After the settle the chip shows what was stored, not the invalid colour it was given.
    EXPECT_EQ(text->color(), QColor(Qt::white));
}

// ---- Cue list

TEST_F(CaptionPanelTest, TheHeaderCountsSelectsAndDeselectsInOneChange) {
    show();
    EXPECT_EQ(panel->cueHeader()->title(), QStringLiteral("0 cues"));
    EXPECT_FALSE(panel->emptyNote()->isHidden());
    EXPECT_TRUE(panel->selectAllButton()->isHidden());
    EXPECT_TRUE(panel->deselectButton()->isHidden());
    const auto cues = threeCues();
    settle();
    EXPECT_EQ(panel->cueHeader()->title(), QStringLiteral("3 cues"));
    EXPECT_TRUE(panel->emptyNote()->isHidden());
    EXPECT_FALSE(panel->selectAllButton()->isHidden());
    EXPECT_TRUE(panel->deselectButton()->isHidden());
    EXPECT_TRUE(panel->selectedNote()->isHidden());
    // The second argument adds to the selection, so these two calls select cues 0 and 2.
    editor.selectCaption(cues[0].id, false);
    editor.selectCaption(cues[2].id, true);
    settle();
    EXPECT_EQ(panel->selectedNote()->text(), QStringLiteral("2 selected"));
    EXPECT_FALSE(panel->deselectButton()->isHidden());
    int announced = 0;
    auto watch = editor.objectWillChange.connect([&] { ++announced; });
    panel->deselectButton()->click();
    // Clearing both the set and the single selection is announced as one change.
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(editor.selectedCaptionIDs.get().empty());
    EXPECT_EQ(editor.selectedCaptionID.get(), std::nullopt);
    panel->selectAllButton()->click();
    EXPECT_EQ(editor.selectedCaptionIDs.get().size(), 3u);
}

TEST_F(CaptionPanelTest, OverlapsRaiseTheWarningAndFixOverlapsClearsIt) {
    threeCues();
    show();
    EXPECT_TRUE(panel->overlapWarning()->isHidden());
    // The first cue's end stepped past the second's start.
    kit::Stepper* end = rowAt(0)->endStepper();
    // Seven steps of 0.1 take the end from 1.5 to 2.2, past the next cue's start at 2.
    for (int i = 0; i < 7; ++i) end->stepBy(1);
    EXPECT_NEAR(editor.captions.get()[0].end, 2.2, 1e-9);
    settle();
    EXPECT_FALSE(panel->overlapWarning()->isHidden());
    const std::size_t before = steps();
    // The button holds the focus as it is clicked, so the check below covers the focus surviving
    // the rebuilt rows.
    panel->fixOverlapsButton()->setFocus(Qt::TabFocusReason);
    panel->fixOverlapsButton()->click();
    settle();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_TRUE(panel->overlapWarning()->isHidden());
    // The focus stays with the panel, not passed on to the next row's
    // button nor dropped.
    EXPECT_EQ(QApplication::focusWidget(), panel);
}

TEST_F(CaptionPanelTest, APlainClickSelectsAndSeeksAModifiedClickTogglesWithoutSeeking) {
    const auto cues = threeCues();
    show();
    editor.clock.time.set(0.5);
    const QPoint inside(4, 4);  // the row's padding, outside its controls
    QTest::mouseClick(rowAt(1), Qt::LeftButton, {}, inside);
    EXPECT_EQ(editor.selectedCaptionIDs.get(), std::set<models::Uuid>{cues[1].id});
    // A plain click seeks to the cue's start, 2.
    EXPECT_EQ(editor.clock.time.get(), 2);
    // Control and Shift each toggle row 2 into the selection and back out, without moving the
    // playhead.
    for (auto modifier : {Qt::ControlModifier, Qt::ShiftModifier}) {
        QTest::mouseClick(rowAt(2), Qt::LeftButton, modifier, inside);
        EXPECT_EQ(editor.selectedCaptionIDs.get(), (std::set<models::Uuid>{cues[1].id, cues[2].id}));
        QTest::mouseClick(rowAt(2), Qt::LeftButton, modifier, inside);
        EXPECT_EQ(editor.selectedCaptionIDs.get(), std::set<models::Uuid>{cues[1].id});
    }
    EXPECT_EQ(editor.clock.time.get(), 2);
    settle();
    EXPECT_TRUE(rowAt(1)->selected());
    EXPECT_FALSE(rowAt(2)->selected());
    // The jump button selects and seeks; the trash button deletes as one step.
    rowAt(2)->jumpButton()->click();
    EXPECT_EQ(editor.clock.time.get(), 4.5);
    rowAt(0)->deleteButton()->click();
    EXPECT_EQ(editor.captions.get().size(), 2u);
    // Selection and seeking make no undo step, so the deletion is the only one.
    EXPECT_EQ(steps(), 1u);
}

TEST_F(CaptionPanelTest, TypingAndReturnMakeOneStepAndAnUnchangedFieldCommitsNothing) {
    const auto cues = threeCues();
    show();
    CueRow* row = rowAt(1);
    CueField* field = row->field();
    // The field shows the cue's words joined by single spaces.
    EXPECT_EQ(field->text(), QStringLiteral("one two three"));

    // In and out, unchanged: words and history stay.
    field->setFocus();
    // The save hint shows only while the field has the focus.
    EXPECT_FALSE(row->saveHint()->isHidden());
    rowAt(0)->field()->setFocus();
    settle();
    EXPECT_EQ(editor.captions.get()[1], cues[1]);
    EXPECT_EQ(steps(), 0u);
    EXPECT_TRUE(row->saveHint()->isHidden());

    field->setFocus();
    field->selectAll();
    // The runs of spaces collapse to single spaces, and the three words replace the three old
    // ones. The first keeps the cue's start and the rest follow in order.
    QTest::keyClicks(field, "new   words here");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    // Return commits and then leaves the field.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(steps(), 1u);
    const Caption& edited = editor.captions.get()[1];
    ASSERT_EQ(edited.words.size(), 3u);
    EXPECT_EQ(edited.text(), "new words here");
    EXPECT_EQ(edited.words[0].start, 2);
    EXPECT_LT(edited.words[0].start, edited.words[1].start);
    EXPECT_LT(edited.words[1].start, edited.words[2].start);
    EXPECT_EQ(field->text(), QStringLiteral("new words here"));
    // Committed once: a second call would have spread the words again, so
    // a timing set meanwhile would be lost. Check with a later retime.
    EXPECT_EQ(row, rowAt(1));  // updated in place
}

TEST_F(CaptionPanelTest, AFocusedFieldKeepsItsTypedTextWhileTheCueChangesElsewhere) {
    const auto cues = threeCues();
    show();
    CueField* field = rowAt(1)->field();
    rowAt(1)->setKaraokeOpen(true);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "typing");
    // The nudge and the reselection each republish the cue while the field is focused.
    editor.nudgeWords(cues[1].id, 0.05);
    editor.selectCaption(cues[1].id, false);
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("typing"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_NE(rowAt(1)->calibrator(), nullptr);  // still open
    // Unfocused, the field follows the cue (an undo, say).
    rowAt(0)->field()->setFocus();  // commits "typing"
    editor.undo();
    settle();
    EXPECT_EQ(rowAt(1)->field()->text(), QStringLiteral("one two three"));
}

TEST_F(CaptionPanelTest, TheTimingSteppersStopAtTheirBoundsAndLeaveTheWords) {
    give({cue(0.05, 1, {word("a", 0.3, 0.6)}), cue(2, 2.3)});
    show();
    kit::Stepper* start = rowAt(0)->startStepper();
    // One step of 0.1 from 0.05 stops at 0; the cue's word keeps its 0.3.
    start->stepBy(-1);
    EXPECT_EQ(editor.captions.get()[0].start, 0);
    EXPECT_EQ(editor.captions.get()[0].words[0].start, 0.3);
    settle();
    EXPECT_FALSE(start->canStepDown());
    // Steps merge while the clock stands still, so advancing separates what follows into steps of
    // its own.
    scheduler.advance(1);  // so any further call would make a step of its own
    const std::size_t before = steps();
    // At 0 the step down does nothing, and twenty steps up stop at the end minus 0.2.
    start->stepBy(-1);
    for (int i = 0; i < 20; ++i) start->stepBy(1);
    EXPECT_NEAR(editor.captions.get()[0].start, 0.8, 1e-9);  // end − 0.2
    settle();
    EXPECT_FALSE(start->canStepUp());

    kit::Stepper* end = rowAt(1)->endStepper();
    scheduler.advance(1);
    // One step down from 2.3 reaches 2.2, the start plus the 0.2 minimum.
    end->stepBy(-1);
    EXPECT_NEAR(editor.captions.get()[1].end, 2.2, 1e-9);
    settle();
    EXPECT_FALSE(end->canStepDown());
    scheduler.advance(1);
    const std::size_t atBound = steps();
    end->stepBy(-1);
    EXPECT_EQ(steps(), atBound);
    // The moves away from the bounds made steps, so the unchanged count at the bound is not a
    // merge.
    EXPECT_GT(atBound, before);

    // A locked style refuses the step; the stepper keeps showing the cue.
    models::CaptionStyle locked = editor.style.get();
    locked.locked = true;
    editor.setCaptionStyle(locked);
    end->stepBy(1);
    EXPECT_NEAR(editor.captions.get()[1].end, 2.2, 1e-9);
    // The stepper reads the refused value back from the cue rather than keeping its own.
    EXPECT_NEAR(end->value(), 2.2, 1e-9);
}

TEST_F(CaptionPanelTest, KaraokeOnlyForCuesWithWordsAndNoOverrideAndOpenCalibratorsAreKept) {
    const auto cues = threeCues();
    show();
    EXPECT_FALSE(rowAt(1)->karaokeButton()->isHidden());
    // The third cue has no words, so it has no karaoke button.
    EXPECT_TRUE(rowAt(2)->karaokeButton()->isHidden());  // no words
    rowAt(1)->karaokeButton()->click();
    ASSERT_NE(rowAt(1)->calibrator(), nullptr);
    // An empty text becomes an override: no button, no calibrator.
    editor.editCaptionText(cues[1].id, "");
    settle();
    EXPECT_TRUE(rowAt(1)->karaokeButton()->isHidden());
    EXPECT_EQ(rowAt(1)->calibrator(), nullptr);
    editor.undo();
    settle();
    // The open state outlives the override, so the calibrator returns with the words.
    EXPECT_NE(rowAt(1)->calibrator(), nullptr);  // still open underneath

    // A panel made afresh (the panel switched away and back) opens it again.
    delete panel;
    panel = new CaptionPanel(editor, window.get());
    EXPECT_NE(rowAt(1)->calibrator(), nullptr);
    EXPECT_EQ(rowAt(0)->calibrator(), nullptr);
}

// ---- Calibrator

TEST_F(CaptionPanelTest, TheCalibratorShowsOffsetsMarksThePlayheadsWordAndSetsWordsThere) {
    const auto cues = threeCues();
    show();
    rowAt(1)->setKaraokeOpen(true);
    KaraokeCalibrator* calibrator = rowAt(1)->calibrator();
    ASSERT_NE(calibrator, nullptr);
    ASSERT_EQ(calibrator->wordCount(), 3);
    // The same offsets as the lead-shifted starts in the logic tests: 2, 2.35 and 3.05 from the
    // cue's start at 2.
    EXPECT_EQ(calibrator->offsetShown(0), QStringLiteral("+0.00"));
    EXPECT_EQ(calibrator->offsetShown(1), QStringLiteral("+0.35"));
    EXPECT_EQ(calibrator->offsetShown(2), QStringLiteral("+1.05"));
    EXPECT_EQ(calibrator->wordCell(1)->toolTip(), QStringLiteral("Light \"two\" up at the playhead"));
    // The label uses the Unicode minus sign, U+2212, not a hyphen.
    EXPECT_EQ(calibrator->earlierButton()->text(), QString::fromUtf8("\u221250 ms"));

    for (const auto& [t, active] : std::vector<std::pair<double, int>>{{2.6, 1}, {1.9, -1}, {5.0, 2}}) {
        editor.clock.time.set(t);  // followed live, no published change needed
        EXPECT_EQ(calibrator->activeIndex(), active) << t;
    }
    models::CaptionStyle style = editor.style.get();
    style.syncOffset = 0.5;
    editor.setCaptionStyle(style);
    editor.clock.time.set(2.6);
    settle();
    // With a sync of 0.5 the playhead at 2.6 is 2.1 in caption time, before the second word's
    // 2.35.
    EXPECT_EQ(calibrator->activeIndex(), 0);

    // A click: the word's highlight starts at the playhead less the sync.
    editor.clock.time.set(3.5);
    calibrator->wordCell(0)->click();
    // 3.5 − 0.5 gives a highlight start of 3.0, and adding back the 0.15 lead puts the word's
    // start at 3.15.
    EXPECT_NEAR(editor.captions.get()[1].words[0].start, 3.0 + 0.15, 1e-9);
    EXPECT_EQ(steps(), 1u);
}

TEST_F(CaptionPanelTest, QuickNudgesMakeOneStepAndResetGoesAfterARetype) {
    const auto cues = threeCues();
    show();
    rowAt(1)->setKaraokeOpen(true);
    KaraokeCalibrator* calibrator = rowAt(1)->calibrator();
    EXPECT_FALSE(calibrator->resetButton()->isHidden());
    for (int i = 0; i < 3; ++i) {
        // Each click is 50 ms later, and with the clock still they merge into one step: 2.1 + 3 ×
        // 0.05 = 2.25.
        calibrator->laterButton()->click();
        settle();
    }
    EXPECT_EQ(steps(), 1u);
    EXPECT_NEAR(editor.captions.get()[1].words[0].start, 2.25, 1e-9);
    calibrator->evenButton()->click();
    EXPECT_EQ(steps(), 2u);
    calibrator->resetButton()->click();
    // Reset puts back the cue's words as they were when the test began.
    EXPECT_EQ(editor.captions.get()[1].words, cues[1].words);

    CueField* field = rowAt(1)->field();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "all new words");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_EQ(rowAt(1)->calibrator(), calibrator);  // kept open through the retype
    EXPECT_TRUE(calibrator->resetButton()->isHidden());
}

TEST_F(CaptionPanelTest, ACueDeletedOrACalibratorClosedUnderTheFocusLeavesItInThePanel) {
    threeCues();
    show();
    // True when the focus is the panel itself or any widget inside it, and false when nothing has
    // the focus.
    const auto inPanel = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == panel || panel->isAncestorOf(focus));
    };
    // The trash button reached with Tab and pressed: the row goes, the
    // focus stays in the panel rather than being dropped.
    QToolButton* trash = rowAt(2)->deleteButton();
    trash->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(trash->hasFocus());
    trash->click();
    settle();
    ASSERT_EQ(panel->rows().size(), 2u);
    EXPECT_TRUE(inPanel());

    // The calibrator closed while one of its buttons has the focus.
    rowAt(1)->setKaraokeOpen(true);
    rowAt(1)->calibrator()->evenButton()->setFocus(Qt::TabFocusReason);
    rowAt(1)->setKaraokeOpen(false);
    settle();
    EXPECT_EQ(rowAt(1)->calibrator(), nullptr);
    EXPECT_TRUE(inPanel());
}

TEST_F(CaptionPanelTest, EverythingFitsThePanelsNarrowestWidth) {
    give({cue(0, 2, {word("a", 0, 1)}), cue(2, 3)});
    models::CaptionStyle style;
    // The longest font name is set so the font menu asks for its widest size.
    style.fontName = "HelveticaNeue-CondensedBlack";  // the longest name
    editor.setCaptionStyle(style);
    show();
    rowAt(0)->setKaraokeOpen(true);
    window->resize(280, 900);
    settle();
    // Nothing is cut off at the right: the content is no wider than the view.
    EXPECT_LE(panel->scrollArea()->widget()->minimumSizeHint().width(), panel->scrollArea()->viewport()->width());
}

// The style rows, the karaoke group's among them, start their controls at
// one edge (the widest label, "Highlight lead", sets the column) and end
// their numbers at another.
TEST_F(CaptionPanelTest, StyleRowsShareOneLabelColumnAndOneValueColumn) {
    threeCues();
    show();
    settle();
    // Sets collect the distinct x positions; one entry each means every row lines up.
    std::set<int> controlStarts, numberEnds;
    // The kit's rows are plain widgets (no meta-object of their own).
    for (auto* widget : panel->findChildren<QWidget*>()) {
        // findChildren is asked for plain widgets and filtered with dynamic_cast, because a typed
        // lookup of the kit's rows would need a meta-object they lack.
        auto* row = dynamic_cast<kit::SliderRow*>(widget);
        if (!row) continue;
        controlStarts.insert(row->slider()->mapTo(panel, QPoint(0, 0)).x());
        numberEnds.insert(row->number()->mapTo(panel, QPoint(row->number()->width(), 0)).x());
        // A label is never cut.
        EXPECT_GE(row->label()->width(), row->label()->sizeHint().width()) << row->label()->text().toStdString();
    }
    // The menus, colour chips and stepper must start in the same column as the sliders.
    for (QWidget* control :
         std::initializer_list<QWidget*>{panel->fontMenu(), panel->revealMenu(), panel->textColorButton(),
                                         panel->highlightColorButton(), panel->wordsStepper()})
        controlStarts.insert(control->mapTo(panel, QPoint(0, 0)).x());
    EXPECT_EQ(controlStarts.size(), 1u);
    EXPECT_EQ(numberEnds.size(), 1u);
}

// Tab reaches every style control, every cue row's controls and an open
// calibrator's, and stops nowhere else (not on the panel's scroller).
TEST_F(CaptionPanelTest, TabReachesEveryControlAndStopsOnlyOnControls) {
    // The two cues overlap, so the overlap controls are in the chain too, and the transcript
    // brings in the regroup button.
    give({cue(0, 2, {word("a", 0, 1), word("b", 1, 2)}), cue(0.5, 3)}, {word("a", 0, 1), word("b", 1, 2)});
    show();
    rowAt(0)->setKaraokeOpen(true);
    settle();
    views::testing::expectWholeFocusChain(panel);
    // Tab never stops on the scroll area itself.
    EXPECT_EQ(panel->scrollArea()->focusPolicy(), Qt::NoFocus);
}

// One scroller: the cue list grows the panel's content instead of
// scrolling inside it, and a row the keyboard reaches below the fold is
// scrolled into view.
TEST_F(CaptionPanelTest, TheCueListScrollsWithThePanelAndFollowsTheKeyboard) {
    std::vector<Caption> many;
    // Thirty cues, each 0.9 s long, are far more than a 500-pixel-high window shows at once.
    for (int i = 0; i < 30; ++i) many.push_back(cue(i, i + 0.9));
    give(std::move(many));
    show();
    window->resize(340, 500);
    settle();
    for (auto* area : panel->findChildren<QAbstractScrollArea*>()) {
        // Pop-up menu lists live in windows of their own, so only scroll areas inside the panel's
        // window are counted.
        if (area->window() == panel->window()) {  // not a pop-up menu's list
            EXPECT_EQ(area, panel->scrollArea()) << area->metaObject()->className();
        }
    }
    QWidget* last = rowAt(29)->deleteButton();
    // A Tab-reason focus is what the panel follows to bring a row into view.
    last->setFocus(Qt::TabFocusReason);
    settle();
    const QRect shown = panel->scrollArea()->viewport()->rect();
    const QRect at(last->mapTo(panel->scrollArea()->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(shown.contains(at)) << at.y() << " in " << shown.height();
}

}  // namespace
}  // namespace brim::views::captionpanel
