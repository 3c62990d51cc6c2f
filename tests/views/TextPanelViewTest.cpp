// The text panel over a headless editor on a virtual clock: what each
// control hands the editor, how many undo steps a gesture makes, and what
// the panel shows in each state.
#include "views/panels/TextPanelView.h"

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "render/AppFont.h"
#include "render/FontTable.h"
#include "render/TextRaster.h"
#include "views/Style.h"
#include "views/Tokens.h"
#include "views/kit/ColorSwatch.h"
#include "views/kit/SegmentedPicker.h"
#include "views/kit/FontPicker.h"
#include "views/kit/SliderRow.h"
#include "views/kit/Toggle.h"
#include "views/widgets/EditableNumber.h"

#include "FocusChain.h"
#include "LookTestSupport.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace brim::views {
namespace {

using models::TextOverlay;
using models::Uuid;
using text_panel::PanelState;
using text_panel::TextField;

// Three rounds of event processing, each followed by an explicit flush of deferred deletes. A
// refresh queued by another refresh gets to run, and widgets dropped with deleteLater are really
// gone, before the test looks at the panel. processEvents alone does not deliver DeferredDelete at
// this loop level.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Each test gets one editor on a virtual scheduler and in-memory settings, so undo merge windows
// pass only when scheduler.advance says so. The panel is created only after the test has arranged
// its overlays and selection, so it starts from that state.
class TextPanelTest : public ::testing::Test {
protected:
    // Bundled fonts are registered once for the whole suite, before any panel or raster draws
    // text.
    static void SetUpTestSuite() { render::AppFont::registerBundled(); }

    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    // The editor is built from scheduler and settings, so those must be declared above it: members
    // are constructed in declaration order.
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    // Declared last so it is destroyed first, while the editor it was built over still exists.
    std::unique_ptr<TextPanelView> panel;

    // Shown and tall enough that isVisibleTo, focus and layout checks mean something. settle lets
    // the first refresh and layout finish.
    void makePanel() {
        panel = std::make_unique<TextPanelView>(editor);
        panel->resize(340, 900);
        panel->show();
        settle();
    }

    // Changes an overlay as another editor would, without an undo step.
    void setUp(const Uuid& id, const std::function<void(TextOverlay&)>& change) {
        // A noUndo edit, so the change adds no undo step. Ids are compared through a const view,
        // and only the matching overlay is reached through the mutable index; an unknown id
        // changes nothing.
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
            for (std::size_t i = 0; i < d.textOverlays.size(); ++i)
                if (std::as_const(d.textOverlays)[i].id == id) change(d.textOverlays[i]);
        });
    }

    // An overlay from `start` to `end`, added as the user adds one.
    Uuid addOverlay(double start, double end, const std::string& text = "Title") {
        // Adding makes the one undo step; the end is then set through setUp, so the overlay's
        // length changes without a second step.
        const Uuid id = *editor.addTextOverlay(start, text);
        setUp(id, [end](TextOverlay& o) { o.end = end; });
        return id;
    }

    // Returns a copy of the overlay as it is now. For an unknown id it records a failure but
    // returns a default overlay so the test can go on.
    TextOverlay overlay(const Uuid& id) const {
        for (const TextOverlay& o : editor.textOverlays.get())
            if (o.id == id) return o;
        ADD_FAILURE() << "no overlay " << id.string();
        return {};
    }

    // The size of the undo stack. Tests mostly compare it before and after a gesture rather than
    // against a fixed number.
    std::size_t steps() const { return editor.undoStack().size(); }

    // Moves a slider as a drag does, to the position nearest `value` (the
    // slider has a thousand positions over its range).
    static void drag(kit::SliderRow* row, double value) { row->slider()->setValue(row->positionFor(value)); }
    // The value a drag toward `value` actually stores once the slider's position is quantised;
    // tests expect this rather than `value` itself.
    static double nearest(kit::SliderRow* row, double value) { return row->valueAt(row->positionFor(value)); }

    // Opens the number for editing, sets the text and commits, as a user typing and confirming
    // would.
    static void type(EditableNumber* number, const QString& text) {
        number->beginEditing();
        number->field()->setText(text);
        number->commit();
    }
};

// Before any overlay there is only the empty state: a title and hint, no list and no words editor.
// Adding with the playhead at 4 gives a 4 to 7 overlay. It is selected, costs one undo step and
// puts the panel straight into editing with a one-row list.
TEST_F(TextPanelTest, EmptyProjectThenAddMakesASelectedThreeSecondOverlayAtThePlayhead) {
    makePanel();
    EXPECT_EQ(panel->state(), PanelState::noText);
    EXPECT_EQ(panel->emptyTitle()->text(), QStringLiteral("No text yet"));
    EXPECT_TRUE(panel->emptyHint()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->list()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->sections().words, nullptr);
    EXPECT_EQ(panel->addButton()->toolTip(), QStringLiteral("Add a text overlay at the playhead"));

    editor.clock.time.set(4);
    panel->addButton()->click();
    settle();
    ASSERT_EQ(editor.textOverlays.get().size(), 1u);
    const TextOverlay added = editor.textOverlays.get()[0];
    EXPECT_DOUBLE_EQ(added.start, 4);
    EXPECT_DOUBLE_EQ(added.end, 7);
    EXPECT_EQ(editor.selectedTextID.get(), added.id);
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(panel->state(), PanelState::editing);
    EXPECT_EQ(panel->targetID(), added.id);
    EXPECT_FALSE(panel->emptyTitle()->isVisibleTo(panel.get()));
    ASSERT_NE(panel->sections().words, nullptr);
    EXPECT_EQ(panel->sections().words->toPlainText(), QString::fromStdString(added.text));
    EXPECT_TRUE(panel->list()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->listHeading()->text(), QStringLiteral("1 overlays"));
    ASSERT_EQ(panel->listRows().size(), 1u);
    EXPECT_TRUE(panel->listRows()[0]->selected());
}

// The third overlay stretches the timeline past 2.01, so the seek below can land there.
TEST_F(TextPanelTest, NothingSelectedShowsTheListAndAClickPicksOneAloneAndSeeksInsideIt) {
    const Uuid first = addOverlay(0, 3, "First");
    const Uuid second = addOverlay(2, 5, "Second\nline");
    addOverlay(10, 12);  // so the timeline reaches past the seek
    editor.deselectAll();
    makePanel();
    EXPECT_EQ(panel->state(), PanelState::nothingSelected);
    EXPECT_EQ(panel->emptyTitle()->text(), QStringLiteral("Nothing selected"));
    EXPECT_EQ(panel->listHeading()->text(), QStringLiteral("3 overlays"));
    ASSERT_EQ(panel->listRows().size(), 3u);
    // Row 1's two-line text is joined into one line, and its time shows its start of 2 s.
    EXPECT_EQ(panel->listRows()[1]->label(), QStringLiteral("Second line"));
    EXPECT_EQ(panel->listRows()[1]->timeText(), QStringLiteral("0:02.00"));
    for (auto* row : panel->listRows()) EXPECT_FALSE(row->selected());

    // Adds `first` to the selection, so the click below has a two-overlay selection to replace.
    editor.selectText(first, true);  // another selection the click replaces
    panel->listRows()[1]->click();
    settle();
    EXPECT_EQ(editor.selectedTextIDs.get(), std::set<Uuid>{second});
    EXPECT_EQ(editor.selectedTextID.get(), second);
    // The click seeks 0.01 s past the overlay's start, so the playhead sits inside it (2 becomes
    // 2.01).
    EXPECT_NEAR(editor.clock.time.get(), 2.01, 1e-9);
    EXPECT_EQ(panel->state(), PanelState::editing);
    EXPECT_EQ(panel->targetID(), second);

    // From the keyboard: Return on a focused row picks it too.
    ASSERT_TRUE(testing::showActive(*panel));
    panel->listRows()[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(panel->listRows()[0], Qt::Key_Return);
    EXPECT_EQ(editor.selectedTextIDs.get(), std::set<Uuid>{first});
    EXPECT_NEAR(editor.clock.time.get(), 0.01, 1e-9);
}

// With a and b both selected, the panel edits the primary one, and its font size slider shows that
// overlay's value. Every selected row is tinted, not only the primary. At x=2, half-way down, a
// selected row's blue must beat its red by more than 8 (a teal cast), while a plain row's blue and
// red stay within 12 (neutral).
TEST_F(TextPanelTest, TwoSelectedShowsThePrimaryAndTintsBothRows) {
    const Uuid a = addOverlay(0, 3, "Alpha");
    const Uuid b = addOverlay(4, 6, "Beta");
    addOverlay(7, 9, "Gamma");
    setUp(b, [](TextOverlay& o) { o.fontSize = 150; });
    editor.selectText(a, false);
    editor.selectText(b, true);
    makePanel();
    ASSERT_TRUE(editor.selectedTextID.get());
    const Uuid primary = *editor.selectedTextID.get();
    EXPECT_EQ(panel->targetID(), primary);
    EXPECT_DOUBLE_EQ(panel->sections().fontSize->value(), overlay(primary).fontSize);
    ASSERT_EQ(panel->listRows().size(), 3u);
    EXPECT_TRUE(panel->listRows()[0]->selected());
    EXPECT_TRUE(panel->listRows()[1]->selected());
    EXPECT_FALSE(panel->listRows()[2]->selected());
    // The tint is teal on the selected rows, not on the other.
    const QImage selectedRow = testing::render(*panel->listRows()[0]);
    const QImage plainRow = testing::render(*panel->listRows()[2]);
    const QColor tint = selectedRow.pixelColor(2, selectedRow.height() / 2);
    EXPECT_GT(tint.blue(), tint.red() + 8) << tint.name().toStdString();
    const QColor plain = plainRow.pixelColor(2, plainRow.height() / 2);
    EXPECT_LT(std::abs(plain.blue() - plain.red()), 12) << plain.name().toStdString();
}

// Four drag moves 0.3 s apart stay one undo step, so each move falls inside the merge window of
// the one before. The undo then goes all the way back to 96. After the redo, a 1.0 s pause between
// two moves makes two steps, so the window is longer than 0.3 s but no longer than 1.0 s.
TEST_F(TextPanelTest, ASliderDragIsOneStepUnlessItPausesForTheMergeWindow) {
    const Uuid id = addOverlay(0, 3);
    makePanel();
    kit::SliderRow* size = panel->sections().fontSize;
    ASSERT_DOUBLE_EQ(overlay(id).fontSize, 96);
    const std::size_t before = steps();
    for (double v : {110.0, 140.0, 170.0, 200.0}) {
        drag(size, v);
        scheduler.advance(0.3);
    }
    EXPECT_DOUBLE_EQ(overlay(id).fontSize, nearest(size, 200));
    EXPECT_EQ(steps(), before + 1);
    editor.undo();
    EXPECT_DOUBLE_EQ(overlay(id).fontSize, 96);

    // Lets the panel refresh after the undo before the redo and the next drags.
    settle();
    editor.redo();
    const std::size_t afterRedo = steps();
    drag(size, 150);
    scheduler.advance(1.0);
    drag(size, 180);
    EXPECT_EQ(steps(), afterRedo + 2);
}

// Steps merge only with the step just before them that has the same field: font size, stroke
// width, font size, each 0.1 s apart, are three steps. Rotation dragged on a and then on b within
// 0.2 s merges into one step because the key names the field, not the overlay, yet each overlay
// keeps its own rotation.
TEST_F(TextPanelTest, AlternatingFieldsAreStepsEachButOneFieldAcrossOverlaysMerges) {
    const Uuid a = addOverlay(0, 3);
    const Uuid b = addOverlay(4, 6);
    editor.selectText(a, false);
    makePanel();
    std::size_t before = steps();
    drag(panel->sections().fontSize, 120);
    scheduler.advance(0.1);
    drag(panel->sections().strokeWidth, 4);
    scheduler.advance(0.1);
    drag(panel->sections().fontSize, 130);
    EXPECT_EQ(steps(), before + 3);

    scheduler.advance(1.0);
    before = steps();
    drag(panel->sections().rotation, 20);
    editor.selectText(b, false);
    settle();
    ASSERT_EQ(panel->targetID(), b);
    scheduler.advance(0.2);
    drag(panel->sections().rotation, -20);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_DOUBLE_EQ(overlay(a).rotation, nearest(panel->sections().rotation, 20));
    EXPECT_DOUBLE_EQ(overlay(b).rotation, nearest(panel->sections().rotation, -20));
}

// Typed numbers are clamped: 500 becomes a font size of 300, and -1 becomes a shadow radius of 0.
TEST_F(TextPanelTest, TypedNumbersAreClampedAndWordsStoreNothing) {
    const Uuid id = addOverlay(0, 3);
    makePanel();
    type(panel->sections().fontSize->number(), QStringLiteral("500"));
    EXPECT_DOUBLE_EQ(overlay(id).fontSize, 300);
    settle();
    type(panel->sections().shadowRadius->number(), QStringLiteral("-1"));
    EXPECT_DOUBLE_EQ(overlay(id).shadowRadius, 0);
    settle();
    // Closes the merge window, so any write from the unreadable entries below would show up as a
    // new step.
    scheduler.advance(1);
    const std::size_t before = steps();
    const TextOverlay unchanged = overlay(id);
    type(panel->sections().fontSize->number(), QStringLiteral("big"));
    type(panel->sections().start, QStringLiteral("soon"));
    EXPECT_EQ(overlay(id), unchanged);
    EXPECT_EQ(steps(), before);
}

// Centre position, rotation and scale are set first so the Centre check can tell which of them it
// resets.
TEST_F(TextPanelTest, TimingAndCentreThroughThePanel) {
    const Uuid id = addOverlay(2, 5);
    setUp(id, [](TextOverlay& o) {
        o.positionX = 0.2;
        o.positionY = 0.9;
        o.rotation = 30;
        o.scale = 2;
    });
    makePanel();
    const auto& s = panel->sections();
    EXPECT_EQ(s.start->readOut(), QStringLiteral("2"));
    EXPECT_EQ(s.end->readOut(), QStringLiteral("5"));

    const std::size_t before = steps();
    // A start typed past the end is held 0.1 s before it: 6 against an end of 5 becomes 4.9, and
    // the end stays put.
    type(s.start, QStringLiteral("6"));
    EXPECT_DOUBLE_EQ(overlay(id).start, 4.9);
    EXPECT_DOUBLE_EQ(overlay(id).end, 5);
    settle();
    EXPECT_EQ(s.start->readOut(), QStringLiteral("4.9"));
    setUp(id, [](TextOverlay& o) { o.start = 2; });
    settle();
    // An end typed before the start is held 0.1 s after it: 1 against a start of 2 becomes 2.1.
    type(s.end, QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(overlay(id).start, 2);
    EXPECT_DOUBLE_EQ(overlay(id).end, 2.1);
    setUp(id, [](TextOverlay& o) { o.end = 5; });
    settle();

    editor.clock.time.set(10);
    // Start at playhead moves the whole overlay and keeps its 3 s length: start 10, end 13.
    s.startAtPlayhead->click();
    EXPECT_DOUBLE_EQ(overlay(id).start, 10);
    EXPECT_DOUBLE_EQ(overlay(id).end, 13);
    settle();

    // Centre resets the position to 0.5, 0.5 and the rotation to 0, but leaves the scale of 2
    // alone.
    s.centre->click();
    const TextOverlay centred = overlay(id);
    EXPECT_DOUBLE_EQ(centred.positionX, 0.5);
    EXPECT_DOUBLE_EQ(centred.positionY, 0.5);
    EXPECT_DOUBLE_EQ(centred.rotation, 0);
    EXPECT_DOUBLE_EQ(centred.scale, 2);
    // Typed Start and End, Start at playhead and Centre pass the empty key:
    // each is a step of its own, all within the merge window here.
    EXPECT_EQ(steps(), before + 4);
}

// Two swatch picks and two stroke colour changes, each 0.1 s apart, make four steps, so colour
// writes never merge with each other.
TEST_F(TextPanelTest, EveryColourPickIsAStepOfItsOwn) {
    const Uuid id = addOverlay(0, 3);
    makePanel();
    const std::size_t before = steps();
    kit::SwatchColorButton* text = panel->sections().color;
    text->openPopover();
    ASSERT_TRUE(text->popover());
    text->popover()->swatch(3)->click();  // yellow
    settle();
    EXPECT_EQ(overlay(id).color, kit::rgba(kit::swatchPalette()[3]));
    scheduler.advance(0.1);
    text->openPopover();
    ASSERT_TRUE(text->popover());
    text->popover()->swatch(5)->click();  // red
    settle();
    scheduler.advance(0.1);
    // onColorChanged is called directly, as a colour dialog's change would reach the button.
    panel->sections().strokeColor->onColorChanged(QColor(10, 20, 30));
    scheduler.advance(0.1);
    panel->sections().strokeColor->onColorChanged(QColor(40, 50, 60, 128));
    EXPECT_EQ(steps(), before + 4);
    EXPECT_EQ(overlay(id).color, kit::rgba(kit::swatchPalette()[5]));
    // Alpha 128 is stored as a fraction of 255.
    EXPECT_NEAR(overlay(id).strokeColor.a, 128 / 255.0, 1e-6);
    settle();
    // After a refresh the button shows the last swatch picked.
    EXPECT_EQ(text->color().name(), kit::swatchPalette()[5].name());
}

// The shadow starts off so the shadow sliders start hidden.
TEST_F(TextPanelTest, PlateColourAndShadowSlidersShowOnlyWhenTheyApply) {
    const Uuid id = addOverlay(0, 3);
    setUp(id, [](TextOverlay& o) { o.shadowEnabled = false; });
    makePanel();
    const auto& s = panel->sections();
    QWidget* p = panel.get();
    EXPECT_FALSE(s.backgroundColor->isVisibleTo(p));
    EXPECT_FALSE(s.shadowRadius->isVisibleTo(p));
    EXPECT_FALSE(s.shadowOpacity->isVisibleTo(p));
    EXPECT_FALSE(s.shadow->isChecked());

    for (auto plate : {models::TextBackground::box, models::TextBackground::pill}) {
        // The plate picker is driven by index from the enum value, so its order must follow
        // TextBackground's. The plate colour appears for both box and pill, and disappears again
        // for none.
        s.background->pick(static_cast<int>(plate));
        settle();
        EXPECT_EQ(overlay(id).background, plate);
        EXPECT_TRUE(s.backgroundColor->isVisibleTo(p));
    }
    s.background->pick(static_cast<int>(models::TextBackground::none));
    settle();
    EXPECT_FALSE(s.backgroundColor->isVisibleTo(p));

    s.shadow->click();
    settle();
    EXPECT_TRUE(overlay(id).shadowEnabled);
    EXPECT_TRUE(s.shadowRadius->isVisibleTo(p));
    EXPECT_TRUE(s.shadowOpacity->isVisibleTo(p));
    // Still the same controls: the sections were updated, not rebuilt.
    EXPECT_EQ(panel->sections().shadowRadius, s.shadowRadius);
}

// Locking changes the lock button's tooltip and marks the list row. The lock blocks neither a
// slider edit nor removal, and removing the last overlay returns the panel to noText with its
// sections gone.
TEST_F(TextPanelTest, ALockedOverlayStaysEditableAndDeletable) {
    const Uuid id = addOverlay(0, 3);
    makePanel();
    const auto& s = panel->sections();
    EXPECT_EQ(s.lock->toolTip(), QStringLiteral("Lock this overlay in place"));
    s.lock->click();
    settle();
    EXPECT_TRUE(overlay(id).locked);
    EXPECT_EQ(panel->sections().lock->toolTip(), QStringLiteral("Unlock this overlay"));
    ASSERT_EQ(panel->listRows().size(), 1u);
    EXPECT_TRUE(panel->listRows()[0]->locked());

    drag(panel->sections().fontSize, 60);
    EXPECT_DOUBLE_EQ(overlay(id).fontSize, nearest(panel->sections().fontSize, 60));
    EXPECT_TRUE(overlay(id).locked);

    panel->sections().remove->click();
    settle();
    EXPECT_TRUE(editor.textOverlays.get().empty());
    EXPECT_EQ(panel->state(), PanelState::noText);
    EXPECT_EQ(panel->sections().words, nullptr);
}

// Deleting the overlay from the keyboard takes its sections away; the focus
// stays in the panel instead of moving along the window to a button where
// Return would act (the toolbar's Home).
TEST_F(TextPanelTest, TheFocusStaysInThePanelWhenItsSectionsGo) {
    // Home is created before the panel, so it sits earlier in the window's focus chain. The panel
    // lives in a real window so focus has somewhere outside the panel to go.
    addOverlay(0, 3);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* home = new QPushButton(QStringLiteral("Home"), &window);
    column->addWidget(home);
    auto* view = new TextPanelView(editor, &window);
    column->addWidget(view);
    window.resize(340, 900);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    QToolButton* remove = view->sections().remove;
    ASSERT_NE(remove, nullptr);
    // Focus starts on Remove, as if the user had tabbed there, before the button removes itself.
    remove->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(remove->hasFocus());
    remove->click();
    settle();
    EXPECT_TRUE(editor.textOverlays.get().empty());
    EXPECT_FALSE(home->hasFocus());
    QWidget* focus = QApplication::focusWidget();
    // Focus must end on the panel itself or on one of its descendants.
    EXPECT_TRUE(focus == view || view->isAncestorOf(focus));
}

// Typing at cursor position 2 inserts there and writes at once: "Hello" becomes "HeXYllo".
TEST_F(TextPanelTest, TypingInTheWordsSurvivesOtherChangesWithTheCursorInPlace) {
    const Uuid id = addOverlay(0, 3, "Hello");
    const Uuid other = addOverlay(4, 6, "Other");
    editor.selectText(id, false);
    makePanel();
    ASSERT_TRUE(testing::showActive(*panel));
    QPlainTextEdit* words = panel->sections().words;
    words->setFocus();
    QTextCursor cursor = words->textCursor();
    cursor.setPosition(2);
    words->setTextCursor(cursor);
    QTest::keyClicks(words, QStringLiteral("XY"));
    EXPECT_EQ(overlay(id).text, "HeXYllo");

    // Another overlay edited and the target's words changed from elsewhere
    // (the preview's inline editor) while the user types here.
    editor.withTextOverlay(other, "", [](TextOverlay& o) { o.fontSize = 50; });
    settle();
    // The refresh caused by another overlay's edit must keep the same editor, its text, and the
    // cursor at 4 (2 plus the two typed letters).
    EXPECT_EQ(panel->sections().words, words) << "rebuilt under the user";
    EXPECT_EQ(words->toPlainText(), QStringLiteral("HeXYllo"));
    EXPECT_EQ(words->textCursor().position(), 4);
    QTest::keyClicks(words, QStringLiteral("Z"));
    EXPECT_EQ(overlay(id).text, "HeXYZllo");

    // Once the user leaves the editor it shows what the project holds.
    editor.withTextOverlay(id, "", [](TextOverlay& o) { o.text = "Edited elsewhere"; });
    settle();
    EXPECT_EQ(words->toPlainText(), QStringLiteral("HeXYZllo"));
    panel->addButton()->setFocus();
    settle();
    EXPECT_EQ(words->toPlainText(), QStringLiteral("Edited elsewhere"));
}

// Every edit saves the edited overlay's whole style as the default for new overlays. Dragging b's
// size to about 40 saves 40. A position drag on a then saves a's style, so a new overlay gets a's
// 96, not b's 40.
TEST_F(TextPanelTest, AnyEditMakesTheEditedStyleTheNextOverlaysDefault) {
    const Uuid a = addOverlay(0, 3);
    const Uuid b = addOverlay(4, 6);
    editor.selectText(b, false);
    makePanel();
    drag(panel->sections().fontSize, 40);
    EXPECT_DOUBLE_EQ(TextOverlay::savedDefault(settings).fontSize, nearest(panel->sections().fontSize, 40));

    editor.selectText(a, false);
    settle();
    ASSERT_EQ(panel->targetID(), a);
    drag(panel->sections().positionX, 0.3);
    const Uuid next = *editor.addTextOverlay(20.0);
    EXPECT_DOUBLE_EQ(overlay(next).fontSize, 96) << "the position edit stored a's style";
}

// A stored name outside the eight choices keeps the picker at index -1 but still shows that name.
// An edit to another field leaves the name as it was.
TEST_F(TextPanelTest, FontPickerOffersTheEightNamesAndKeepsAnUnknownOne) {
    const Uuid id = addOverlay(0, 3);
    setUp(id, [](TextOverlay& o) { o.fontName = "Papyrus"; });
    makePanel();
    kit::FontPicker* font = panel->sections().font;
    ASSERT_EQ(font->count(), 8);
    for (int i = 0; i < 8; ++i) {
        const auto stored = render::fontChoices()[static_cast<std::size_t>(i)].name;
        EXPECT_EQ(font->storedName(i), stored);
        EXPECT_EQ(font->itemText(i), kit::readableFontName(stored));
    }
    EXPECT_EQ(font->currentIndex(), -1);
    EXPECT_EQ(font->shownText(), QStringLiteral("Papyrus"));
    drag(panel->sections().fontSize, 80);
    EXPECT_EQ(overlay(id).fontName, "Papyrus");

    // Two picks draw different glyphs where the preview and the export
    // rasterise the overlay.
    render::QtTextRaster raster;
    std::vector<QImage> drawn;
    for (int index : {3, 4}) {
        // activated is emitted as a user pick would be. Each pick stores that choice's name, and
        // the two rasters at 1080 by 1920 must differ in pixels.
        font->activated(index);
        settle();
        EXPECT_EQ(font->currentIndex(), index);
        const TextOverlay picked = overlay(id);
        EXPECT_EQ(picked.fontName, render::fontChoices()[static_cast<std::size_t>(index)].name);
        const auto bitmap = raster.overlay(picked, 1080, 1920);
        ASSERT_TRUE(bitmap);
        drawn.push_back(bitmap->image);
    }
    EXPECT_NE(drawn[0], drawn[1]);
}

// Deleting the target before the panel refreshes leaves the panel writing to an id that is gone.
// The drag and the lock click then find nothing: no step, and the remaining overlay is unchanged.
// After the refresh, with no selection left, the panel shows nothingSelected.
TEST_F(TextPanelTest, AWriteForAnOverlayThatIsGoneChangesNothing) {
    const Uuid id = addOverlay(0, 3);
    const Uuid other = addOverlay(4, 6);
    editor.selectText(id, false);
    makePanel();
    kit::SliderRow* size = panel->sections().fontSize;
    editor.deleteTextOverlay(id);  // the panel has not refreshed yet
    const std::size_t before = steps();
    const auto overlays = editor.textOverlays.get();
    drag(size, 250);
    panel->sections().lock->click();
    EXPECT_EQ(steps(), before);
    ASSERT_EQ(editor.textOverlays.get().size(), 1u);
    EXPECT_EQ(editor.textOverlays.get()[0], overlays[0]);
    EXPECT_EQ(editor.textOverlays.get()[0].id, other);
    settle();
    EXPECT_EQ(panel->state(), PanelState::nothingSelected);
}

// A start value still being typed when the selection moves is written to the overlay the field was
// opened for (a gets 1), and b keeps its start of 4.
TEST_F(TextPanelTest, ANumberLeftOpenWhenTheSelectionMovesLandsOnItsOwnOverlay) {
    const Uuid a = addOverlay(0, 3);
    const Uuid b = addOverlay(4, 6);
    editor.selectText(a, false);
    makePanel();
    ASSERT_TRUE(testing::showActive(*panel));
    EditableNumber* start = panel->sections().start;
    start->beginEditing();
    ASSERT_TRUE(start->field()->hasFocus());
    start->field()->setText(QStringLiteral("1"));
    editor.selectText(b, false);  // elsewhere (the timeline, say)
    settle();
    EXPECT_EQ(panel->targetID(), b);
    EXPECT_DOUBLE_EQ(overlay(a).start, 1);
    EXPECT_DOUBLE_EQ(overlay(b).start, 4);
}

// A scale of 9 lies beyond the slider's range. The readout shows 9 and the slider sits at its last
// position, yet the value is not clamped and written back: it stays 9, and the add remains the
// only step.
TEST_F(TextPanelTest, AStoredValueOutsideASlidersRangeShowsAsItIsAndIsNotWrittenBack) {
    const Uuid id = addOverlay(0, 3);
    setUp(id, [](TextOverlay& o) { o.scale = 9; });
    makePanel();
    kit::SliderRow* scale = panel->sections().scale;
    EXPECT_EQ(scale->number()->readOut(), QStringLiteral("9"));
    EXPECT_EQ(scale->slider()->value(), kit::SliderRow::steps);
    settle();
    EXPECT_DOUBLE_EQ(overlay(id).scale, 9);
    EXPECT_EQ(steps(), 1u);  // the add only
}

// Changing an overlay's text or lock updates its row in place, keeping the same row widgets. Only
// adding an overlay rebuilds the list, to three rows.
TEST_F(TextPanelTest, TheListIsRebuiltOnlyWhenItsOverlaysChange) {
    const Uuid a = addOverlay(0, 3, "One");
    addOverlay(4, 6, "Two");
    makePanel();
    const std::vector<TextOverlayRow*> rows = panel->listRows();
    editor.withTextOverlay(a, "", [](TextOverlay& o) {
        o.text = "Renamed";
        o.locked = true;
    });
    settle();
    EXPECT_EQ(panel->listRows(), rows);
    EXPECT_EQ(rows[0]->label(), QStringLiteral("Renamed"));
    EXPECT_TRUE(rows[0]->locked());
    addOverlay(8, 9, "Three");
    settle();
    EXPECT_EQ(panel->listRows().size(), 3u);
    EXPECT_EQ(panel->listHeading()->text(), QStringLiteral("3 overlays"));
}

TEST_F(TextPanelTest, TheWheelOverAnUnfocusedSliderScrollsThePanelInstead) {
    const Uuid id = addOverlay(0, 3);
    makePanel();
    // A 300-pixel height is short enough to give the scroll area a range.
    panel->resize(340, 300);  // room for a few rows: the panel scrolls
    settle();
    ASSERT_TRUE(testing::showActive(*panel));
    // Focus sits elsewhere, so the slider is unfocused when the wheel reaches it.
    panel->addButton()->setFocus();
    QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QSlider* slider = panel->sections().fontSize->slider();
    // One notch down (-120) delivered straight to the slider's centre.
    const auto wheel = [&] {
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    wheel();
    // The unfocused slider passes the wheel on: the panel scrolls, while the font size and the
    // step count stay unchanged.
    EXPECT_GT(bar->value(), 0);
    EXPECT_DOUBLE_EQ(overlay(id).fontSize, 96);
    EXPECT_EQ(steps(), 1u);
    // Once the user has picked the slider the wheel is its own.
    slider->setFocus();
    wheel();
    EXPECT_NE(overlay(id).fontSize, 96);
}

// With an overlay selected Tab reaches every control of its sections and
// every row of the list, stops on no scroller, and the words editor rings
// the well it is drawn in.
TEST_F(TextPanelTest, TabReachesEveryControlAndTheWordsWellRings) {
    // Two overlays so that the list has more than one row for Tab to reach.
    const Uuid first = addOverlay(0, 3);
    addOverlay(3, 6, "Second");
    editor.selectText(first, false);
    makePanel();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    // The shared helper walks the Tab chain across the panel's sections and list rows.
    views::testing::expectWholeFocusChain(panel.get());
    QPlainTextEdit* words = panel->sections().words;
    ASSERT_NE(words, nullptr);
    // The words editor's focus ring is drawn on its parent, the well around it, not on the editor
    // itself.
    EXPECT_EQ(Style::focusRingTarget(words), words->parentWidget());
}

}  // namespace
}  // namespace brim::views
