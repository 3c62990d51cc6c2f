// The timeline panel on a real editor, offscreen: the header's controls,
// the control column's headers against the geometry, the row headers, the
// fader's undo steps and the confirmations through a scripted port.
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "editor/EditorFixture.h"
#include "platform/UserInterface.h"
#include "views/Style.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/timeline/TimelinePanel.h"
#include "views/timeline/TimelinePanelLogic.h"

namespace brim::views::timeline {
namespace {

using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::row;
using editor::testing::sound;
using models::TrackKind;

// Each test builds a real TimelinePanel over the fixture's editor, and `alerts` stands in for the
// user's answers. A test opens its rows first and then calls makePanel, or it opens rows after the
// panel exists and calls settle so the column rebuilds.
class TimelinePanelTest : public EditorTest {
protected:
    // Tests script the answers in alertAnswers and read back each question the panel asked from
    // questions, in the form "alert: <title>: ".
    platform::ScriptedUserInterface alerts;
    std::unique_ptr<TimelinePanel> panel;
    // Set by buildRows: both clips start at 0 and last 4 seconds, which is the pair the Reattach
    // check in the header test relies on.
    models::Uuid videoClip, audioClip;

    // The springs are turned off so that headers and canvas are at their target positions when a
    // test reads geometry, not partway through a motion.
    void makePanel(int width = 1000, int height = 320) {
        // With no parent widget the panel is its own top-level window, shown under the offscreen
        // platform.
        panel = std::make_unique<TimelinePanel>(*editor, nullptr, alerts);
        panel->resize(width, height);
        panel->column()->setSpringEnabled(false);
        panel->body()->canvas()->setSpringEnabled(false);
        panel->show();
        settle();
    }
    // Two passes, so that events posted while the first batch is handled (layout after a resize,
    // rebuilds after a model change) also run before the test reads state.
    void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Two video rows (the first with three clips) over an audio row.
    void buildRows() {
        // Row 1 becomes Intro 0–4, B 5–7 and C 8–10. That leaves a one-second gap at 4–5, which
        // the ripple test closes.
        auto v = footage(0, 4, "Intro");
        auto a = sound(0, 4, "Intro sound");
        // The comma operator assigns both ids in one statement.
        videoClip = v.id, audioClip = a.id;
        open({row(TrackKind::video, {v, footage(5, 2, "B"), footage(8, 2, "C")}, "Video 1"),
              row(TrackKind::video, {footage(0, 1, "D")}, "Video 2"), row(TrackKind::audio, {a}, "Audio 1")});
    }
    // Every band kind: two text lanes, captions, two grade lanes, the rows.
    void buildEverything() {
        buildRows();
        // The counts chosen here drive the prompt texts tested below: three overlays on text lane
        // 0 and one on lane 1, then 14 cues, then one grade on filter lane 0 and two on lane 1.
        change([](editor::EditorDocument& d) {
            for (auto [lane, start] : {std::pair{0, 0.0}, {0, 2.0}, {0, 4.0}, {1, 0.0}}) {
                models::TextOverlay text;
                text.start = start, text.end = start + 1;
                text.lane = lane;
                d.textOverlays.push_back(text);
            }
            for (int i = 0; i < 14; ++i) {
                models::Caption cue;
                cue.start = i * 0.5, cue.end = i * 0.5 + 0.4;
                // Each cue gets text of its own through textOverride.
                cue.textOverride = "cue";
                d.captions.push_back(cue);
            }
            for (auto [lane, start] : {std::pair{0, 0.0}, {1, 3.0}, {1, 6.0}}) {
                models::FilterClip grade;
                grade.presetID = "mono";
                grade.timelineStart = start, grade.duration = 1;
                grade.lane = lane;
                d.filters.push_back(grade);
            }
        });
        // The duration is recomputed after the direct document edit, so duration-based controls
        // such as Fit see the added overlays, cues and grades.
        editor->recomputeDuration();
    }
    // Linear search by kind and lane index. It returns nullptr once a lane has gone, so a test
    // that looks up a removed lane must not dereference the result.
    LaneHeader* lane(LaneKind kind, int index) const {
        for (auto* l : panel->column()->laneHeaders())
            if (l->kind() == kind && l->lane() == index) return l;
        return nullptr;
    }
    // at() throws std::out_of_range when k is past the current header count, instead of reading
    // past the end.
    RowHeader* header(std::size_t k) const { return panel->column()->rowHeaders().at(k); }
    // A header's top in content coordinates.
    double top(const QWidget* w) const { return w->y() + panel->column()->scrollY(); }
};

TEST_F(TimelinePanelTest, HeaderShowsTheSelectionAndItsActions) {
    buildRows();
    makePanel();
    auto* h = panel->header();
    // isVisibleTo checks visibility relative to the panel, so the result does not depend on the
    // window state of the offscreen run.
    EXPECT_FALSE(h->readout()->isVisibleTo(panel.get()));
    EXPECT_FALSE(h->splitButton()->isVisibleTo(panel.get()));
    EXPECT_FALSE(h->deleteButton()->isVisibleTo(panel.get()));
    EXPECT_FALSE(h->reattachButton()->isVisibleTo(panel.get()));

    // select with false replaces the selection and with true adds to it, as the "2 selected"
    // readout below shows.
    editor->select(videoClip, false);
    settle();
    EXPECT_TRUE(h->readout()->isVisibleTo(panel.get()));
    EXPECT_EQ(h->readout()->text(), "Intro");
    EXPECT_TRUE(h->splitButton()->isVisibleTo(panel.get()));
    EXPECT_TRUE(h->deleteButton()->isVisibleTo(panel.get()));
    EXPECT_EQ(h->splitButton()->toolTip(), "Split at playhead (Ctrl+B)");
    EXPECT_FALSE(h->reattachButton()->isVisibleTo(panel.get()));

    // A video and an audio clip of one length: Reattach offers itself.
    editor->select(audioClip, true);
    settle();
    EXPECT_EQ(h->readout()->text(), "2 selected");
    // shownText equal to text means the readout was not elided.
    EXPECT_EQ(h->readout()->shownText(), "2 selected");  // room for it beside the buttons
    EXPECT_EQ(h->reattachButton()->isVisibleTo(panel.get()), editor->canMergeSelection());
    EXPECT_TRUE(h->reattachButton()->isVisibleTo(panel.get()));

    // Split acts once on the primary clip; Delete removes the selection.
    editor->clock.time.set(1);
    const auto steps = editor->undoStack().size();
    h->splitButton()->click();
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    settle();
    // Both clips are selected again before Delete, so it acts on a known two-clip selection.
    editor->select(videoClip, false);
    editor->select(audioClip, true);
    settle();
    h->deleteButton()->click();
    settle();
    EXPECT_FALSE(editor->selectedClipID.get());
    EXPECT_FALSE(h->splitButton()->isVisibleTo(panel.get()));
}

TEST_F(TimelinePanelTest, RippleSwitchWritesOnceAndShowsItsState) {
    buildRows();
    // A gap on the first row for ripple to close.
    editor->rippleEnabled.set(false);
    makePanel();
    auto* ripple = panel->header()->rippleButton();
    // Drawn as the editor draws it (these tests run under Fusion).
    Style appStyle;
    ripple->setStyle(&appStyle);
    settle();
    EXPECT_TRUE(ripple->toolTip().startsWith("Ripple off"));
    EXPECT_FALSE(ripple->isChecked());
    // The "off" look is captured before the click for the pixel comparison below.
    const QImage off = ripple->grab().toImage();
    const auto steps = editor->undoStack().size();
    ripple->click();
    settle();
    EXPECT_TRUE(editor->rippleEnabled.get());
    // The two looks differ at a glance: most of the switch changes colour,
    // not only a tint of its label or icon.
    EXPECT_TRUE(ripple->isChecked());
    const QImage on = ripple->grab().toImage();
    ASSERT_EQ(on.size(), off.size());
    // A pixel counts as changed when its red, green and blue differences add up to at least 40.
    // For example, (200,200,200) to (180,190,200) sums to 30 and does not count.
    int changed = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x) {
            const QColor a = on.pixelColor(x, y), b = off.pixelColor(x, y);
            changed += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >= 40;
        }
    EXPECT_GT(changed, on.width() * on.height() / 2) << changed << " of " << on.width() * on.height();
    // Packing moves B from 5 to 4, the end of Intro, all in one undo step.
    EXPECT_EQ(editor->undoStack().size(), steps + 1);  // the rows packed, one step
    EXPECT_DOUBLE_EQ(rowAt(0).clips[1].timelineStart, 4);
    EXPECT_TRUE(ripple->toolTip().startsWith("Ripple on"));
    EXPECT_EQ(ripple->palette().color(QPalette::ButtonText), Tokens::Accent::text());
    EXPECT_EQ(Style::buttonKind(ripple), ButtonKind::primary);
    // The switch state is also written to settings.
    EXPECT_EQ(settings.boolean(platform::settings_keys::rippleEnabled), true);

    // Off again: no clip moves, no step.
    const auto before = editor->tracks.get();
    ripple->click();
    settle();
    EXPECT_FALSE(editor->rippleEnabled.get());
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    EXPECT_DOUBLE_EQ(rowAt(0).clips[2].timelineStart, before[0].clips[2].timelineStart);
    EXPECT_TRUE(ripple->toolTip().startsWith("Ripple off"));
    EXPECT_FALSE(ripple->isChecked());
    // Turned on by an undo, it shows so as well.
    editor->rippleEnabled.set(true);
    settle();
    EXPECT_TRUE(ripple->isChecked());
    ripple->setStyle(nullptr);
}

TEST_F(TimelinePanelTest, ZoomControls) {
    // An empty document has duration 0, so there is nothing to fit and Fit is disabled while the
    // zoom buttons are not.
    open({});
    makePanel();
    auto* h = panel->header();
    EXPECT_FALSE(h->fitButton()->isEnabled());  // duration 0
    EXPECT_TRUE(h->zoomInButton()->isEnabled());
    EXPECT_TRUE(h->zoomOutButton()->isEnabled());

    buildRows();
    settle();
    EXPECT_TRUE(h->fitButton()->isEnabled());
    editor->pixelsPerSecond.set(60);
    settle();
    // Zooming in divides 60 by 0.7, giving about 85.714. Zooming out multiplies by 0.7 and returns
    // to 60.
    h->zoomInButton()->click();
    EXPECT_NEAR(editor->pixelsPerSecond.get(), 60 / 0.7, 1e-9);
    h->zoomOutButton()->click();
    EXPECT_NEAR(editor->pixelsPerSecond.get(), 60, 1e-9);

    // The slider's round trip, both ways.
    h->zoomSlider()->setValue(zoomSliderTicks(123.45));
    EXPECT_NEAR(editor->pixelsPerSecond.get(), 123.45, 1e-9);
    editor->pixelsPerSecond.set(50);
    settle();
    // 50 pps reads as 5000 ticks, and the maximum of 32000 ticks is 320 pps.
    EXPECT_EQ(h->zoomSlider()->value(), 5000);
    EXPECT_EQ(h->zoomSlider()->maximum(), 32000);

    // Fit scrolls back to the start.
    editor->pixelsPerSecond.set(320);
    settle();
    // Scrolled away from the start, so the test can see Fit reset the scroll to 0.
    panel->body()->horizontalScrollBar()->setValue(500);
    h->fitButton()->click();
    settle();
    EXPECT_NEAR(editor->pixelsPerSecond.get(), panel->body()->canvas()->geometry().fit(), 1e-9);
    EXPECT_EQ(panel->body()->horizontalScrollBar()->value(), 0);
}

TEST_F(TimelinePanelTest, ZoomButtonsKeepThePlayheadInPlace) {
    buildRows();
    makePanel();
    editor->pixelsPerSecond.set(100);
    editor->clock.time.set(6);
    settle();
    panel->body()->horizontalScrollBar()->setValue(300);
    // The playhead at 6 s and 100 pps sits at x 600; scrolled by 300, it is 300 px into the view.
    // After zooming to about 142.86 pps it is at about 857, so the scroll must become about 557 to
    // keep it at 300.
    const double before = 6 * 100 - 300;
    panel->header()->zoomInButton()->click();
    settle();
    const double after = 6 * editor->pixelsPerSecond.get() - panel->body()->horizontalScrollBar()->value();
    EXPECT_NEAR(after, before, 1);
}

TEST_F(TimelinePanelTest, CtrlWheelZoomsAroundThePointer) {
    buildRows();
    makePanel();
    editor->pixelsPerSecond.set(100);
    settle();
    auto* viewport = panel->body()->viewport();
    const QPointF at(250, 60);
    // The time under the pointer is (scroll + 250) / 100 seconds, read before the zoom.
    const double time = (panel->body()->horizontalScrollBar()->value() + at.x()) / 100;
    // The arguments are the position, the global position, no pixel delta, an angle delta of 120
    // (one notch away from the user), no buttons, Ctrl, no phase and not inverted.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    settle();
    const double pps = editor->pixelsPerSecond.get();
    EXPECT_NEAR(pps, 100 / 0.7, 1e-9);
    // After the zoom, that time must still lie within one pixel of the pointer's x.
    EXPECT_NEAR(time * pps - panel->body()->horizontalScrollBar()->value(), at.x(), 1);

    // A plain wheel scrolls, never zooms.
    QWheelEvent plain(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &plain);
    EXPECT_NEAR(editor->pixelsPerSecond.get(), pps, 1e-9);
}

TEST_F(TimelinePanelTest, HeadersSitOnTheirBandsAlsoScrolled) {
    buildEverything();
    // A 200 px height is shorter than all the bands, so the column can scroll and the headers have
    // to follow it.
    makePanel(1000, 200);
    const auto g = panel->body()->canvas()->geometry();
    ASSERT_EQ(g.textLanes(), 2);
    ASSERT_EQ(g.filterLanes(), 2);
    ASSERT_TRUE(g.hasCaptions());
    ASSERT_EQ(panel->column()->laneHeaders().size(), 5u);
    ASSERT_EQ(panel->column()->rowHeaders().size(), 3u);
    EXPECT_TRUE(panel->column()->placeholders().empty());

    auto* scroll = panel->body()->verticalScrollBar();
    // The loop checks the top, a position between bands and the maximum scroll.
    for (int y : {0, 57, scroll->maximum()}) {
        SCOPED_TRACE(y);
        scroll->setValue(y);
        settle();
        ASSERT_EQ(panel->column()->scrollY(), y);
        EXPECT_EQ(lane(LaneKind::text, 1)->y(), g.textLane(1).top - y);
        // Text lane headers are 26 px tall.
        EXPECT_EQ(lane(LaneKind::text, 1)->height(), 26);
        EXPECT_EQ(lane(LaneKind::captions, 0)->y(), g.captionLane()->top - y);
        EXPECT_EQ(lane(LaneKind::filters, 0)->y(), g.filterLane(0).top - y);
        EXPECT_EQ(lane(LaneKind::filters, 1)->y(), g.filterLane(1).top - y);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(header(k)->y(), g.row(k).top - y) << k;
            EXPECT_EQ(header(k)->height(), g.row(k).height) << k;
        }
    }
    EXPECT_GT(scroll->maximum(), 0);
    EXPECT_EQ(lane(LaneKind::text, 1)->title(), "Text 2");
    EXPECT_EQ(lane(LaneKind::filters, 1)->title(), "Filters 2");
    // The column sits left of the lanes, as wide as the column and its divider.
    EXPECT_EQ(panel->column()->width(), 161);
    EXPECT_EQ(panel->body()->viewport()->x(), 161);
}

TEST_F(TimelinePanelTest, PlaceholdersWithoutRows) {
    open({});
    makePanel();
    const auto g = panel->body()->canvas()->geometry();
    const auto& placeholders = panel->column()->placeholders();
    ASSERT_EQ(placeholders.size(), 2u);
    EXPECT_EQ(placeholders[0]->accessibleName(), "Video");
    EXPECT_EQ(placeholders[0]->y(), g.rowsTop());
    // Placeholders follow the row bands: a 66 px video slot, then the audio slot 72 px lower (66 +
    // 6), 46 px tall.
    EXPECT_EQ(placeholders[0]->height(), 66);
    EXPECT_EQ(placeholders[1]->accessibleName(), "Audio");
    EXPECT_EQ(placeholders[1]->y(), g.rowsTop() + 72);
    EXPECT_EQ(placeholders[1]->height(), 46);
    EXPECT_TRUE(panel->column()->rowHeaders().empty());

    buildRows();
    settle();
    EXPECT_TRUE(panel->column()->placeholders().empty());
    EXPECT_EQ(panel->column()->rowHeaders().size(), 3u);
}

TEST_F(TimelinePanelTest, RowHeaderButtonsCallTheirOperations) {
    buildRows();
    makePanel();
    // Video rows carry five buttons and audio rows four, so button indices mean different things
    // on each kind.
    EXPECT_EQ(header(0)->buttons().size(), 5u);
    EXPECT_EQ(header(2)->buttons().size(), 4u);

    auto* video = header(0);
    const auto steps = editor->undoStack().size();
    video->buttons()[0]->click();  // mute
    EXPECT_TRUE(rowAt(0).isMuted);
    video->buttons()[2]->click();  // visibility
    EXPECT_FALSE(rowAt(0).isVisible);
    video->buttons()[3]->click();  // lock
    EXPECT_TRUE(rowAt(0).locked);
    // Each button press is its own undo step.
    EXPECT_EQ(editor->undoStack().size(), steps + 3);
    settle();
    // The header is the same widget, updated in place.
    EXPECT_EQ(header(0), video);
    header(2)->buttons()[2]->click();  // an audio row's third button is its lock
    EXPECT_TRUE(rowAt(2).locked);
}

TEST_F(TimelinePanelTest, FaderRecordsOneStepPerGesture) {
    buildRows();
    makePanel();
    auto* fader = header(2)->fader();
    // The fader pops up from the audio row's volume button.
    fader->popUp(header(2)->volumeButton());
    settle();
    EXPECT_EQ(fader->levelLabel()->text(), "+0 dB");
    // Reset is disabled while the level is already unity.
    EXPECT_FALSE(fader->resetButton()->isEnabled());
    EXPECT_EQ(fader->slider()->value(), 500);

    auto* slider = fader->slider();
    const auto steps = editor->undoStack().size();
    // A press alone records nothing.
    const QPoint handle(slider->width() / 2, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    EXPECT_EQ(editor->undoStack().size(), steps);
    // The drag moves right in 5 px steps up to 40 px. Only the release records the step, and the
    // level ends above unity.
    for (int dx = 5; dx <= 40; dx += 5) QTest::mouseMove(slider, handle + QPoint(dx, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(40, 0));
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    EXPECT_GT(rowAt(2).volume, 1.0f);
    // A row away from 0 dB shows its dial button chosen, not only tinted;
    // back at 0 dB it is plain again.
    settle();
    EXPECT_TRUE(header(2)->volumeButton()->isChecked());
    EXPECT_FALSE(header(0)->volumeButton()->isChecked());

    // One per key press (apart enough not to merge), and Reset its own.
    scheduler.advance(1);
    // Keyboard steps need focus on the slider. Each Left key press is one step.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(editor->undoStack().size(), steps + 2);
    scheduler.advance(1);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(editor->undoStack().size(), steps + 3);
    scheduler.advance(1);
    ASSERT_TRUE(fader->resetButton()->isEnabled());
    fader->resetButton()->click();
    EXPECT_EQ(editor->undoStack().size(), steps + 4);
    // Reset restores exactly 1.0 as one step, and the button disables itself again.
    EXPECT_EQ(rowAt(2).volume, 1.0f);
    EXPECT_FALSE(fader->resetButton()->isEnabled());
    settle();
    EXPECT_FALSE(header(2)->volumeButton()->isChecked());
    // Undo goes back through the steps.
    editor->undo();
    // Undo reverts the Reset, back to the level left by the second key step.
    EXPECT_NE(rowAt(2).volume, 1.0f);
    // The popup is hidden before the test ends.
    fader->hide();
}

TEST_F(TimelinePanelTest, ContextMenuMovesWithinTheRowsGroup) {
    buildRows();
    makePanel();
    // Separators are dropped, so indices address the three real actions.
    const auto actions = [](QMenu* menu) {
        std::vector<QAction*> out;
        for (auto* a : menu->actions())
            if (!a->isSeparator()) out.push_back(a);
        return out;
    };
    // makeContextMenu hands the menu to the caller, which owns it here through unique_ptr.
    std::unique_ptr<QMenu> top(header(0)->makeContextMenu(nullptr));
    auto a = actions(top.get());
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0]->text(), "Move Row Up");
    // The top row has no row above it, so Move Up is disabled.
    EXPECT_FALSE(a[0]->isEnabled());
    EXPECT_TRUE(a[1]->isEnabled());
    EXPECT_EQ(a[2]->text(), "Delete Row");

    // The last video row cannot pass below the audio row.
    std::unique_ptr<QMenu> last(header(1)->makeContextMenu(nullptr));
    a = actions(last.get());
    EXPECT_TRUE(a[0]->isEnabled());
    EXPECT_FALSE(a[1]->isEnabled());
    const auto id = header(1)->rowID();
    // Moving up swaps the two video rows, so Video 2 becomes row 0.
    a[0]->trigger();
    EXPECT_EQ(rowAt(0).id, id);
}

TEST_F(TimelinePanelTest, DeletingRowsAsksOnlyWhenTheyHoldClips) {
    buildRows();
    // An audio row with no clips is added, to show that deleting it needs no confirmation.
    change([](editor::EditorDocument& d) { d.tracks.push_back(row(TrackKind::audio, {}, "Empty")); });
    makePanel();
    ASSERT_EQ(panel->column()->rowHeaders().size(), 4u);
    // The last button is delete. With no clips there is no question, and the row goes at once.
    header(3)->buttons().back()->click();
    EXPECT_TRUE(alerts.questions.empty());
    EXPECT_EQ(editor->tracks.get().size(), 3u);
    settle();

    // Cancel, then a box closed without a choice (unscripted: 0): nothing goes,
    // and every press asks again.
    alerts.alertAnswers = {0};
    header(0)->buttons().back()->click();
    header(0)->buttons().back()->click();
    ASSERT_EQ(alerts.questions.size(), 2u);
    // The title counts Intro, B and C. The message part after the colon is empty.
    EXPECT_EQ(alerts.questions[0], "alert: Delete \u201CVideo 1\u201D and its 3 clip(s)?: ");
    EXPECT_EQ(editor->tracks.get().size(), 3u);

    // Answer 1 confirms. The menu's last action asks the same question the button asks.
    alerts.alertAnswers = {1};
    std::unique_ptr<QMenu> menu(header(0)->makeContextMenu(nullptr));
    menu->actions().back()->trigger();  // "Delete Row"
    EXPECT_EQ(alerts.questions.size(), 3u);
    EXPECT_EQ(editor->tracks.get().size(), 2u);
    settle();
    // The headers are rebuilt after settle, leaving one for each remaining row.
    EXPECT_EQ(panel->column()->rowHeaders().size(), 2u);
}

TEST_F(TimelinePanelTest, ClearingLanesConfirmsWithCounts) {
    buildEverything();
    makePanel();
    // Cancel keeps every overlay; the next press asks afresh.
    alerts.alertAnswers = {0};
    // Button 2 clears the lane. Lane 0 holds three overlays, so the plural prompt appears.
    lane(LaneKind::text, 0)->button(2)->click();
    EXPECT_EQ(alerts.questions.back(), "alert: Delete 3 text overlays on this lane?: ");
    EXPECT_EQ(editor->textOverlays.get().size(), 4u);
    alerts.alertAnswers = {1};
    lane(LaneKind::text, 1)->button(2)->click();
    EXPECT_EQ(alerts.questions.back(), "alert: Delete 1 text overlay on this lane?: ");
    EXPECT_EQ(editor->textOverlays.get().size(), 3u);
    settle();
    // Text lane 1 is now empty, so its header goes and five lane headers become four.
    EXPECT_EQ(panel->column()->laneHeaders().size(), 4u);  // the lane went

    alerts.alertAnswers = {1};
    lane(LaneKind::filters, 1)->button(2)->click();
    EXPECT_EQ(alerts.questions.back(), "alert: Delete 2 filter segments on this lane?: ");
    // Filter lane 1 held two grades, so only lane 0's one remains.
    EXPECT_EQ(editor->filters.get().size(), 1u);
    settle();

    const auto steps = editor->undoStack().size();
    alerts.alertAnswers = {1};
    lane(LaneKind::captions, 0)->button(2)->click();
    EXPECT_EQ(alerts.questions.back(), "alert: Delete all 14 caption cues?: ");
    EXPECT_TRUE(editor->captions.get().empty());
    // All 14 cues are removed in a single undo step.
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
}

TEST_F(TimelinePanelTest, LaneSwitchesWriteTheSharedFlags) {
    buildEverything();
    makePanel();
    const auto steps = editor->undoStack().size();
    // The switch on text lane 1 turns off the one textVisible flag that every text lane shares.
    lane(LaneKind::text, 1)->button(0)->click();
    EXPECT_FALSE(editor->textVisible.get());
    lane(LaneKind::captions, 0)->button(0)->click();
    EXPECT_FALSE(editor->captionsVisible.get());
    lane(LaneKind::filters, 0)->button(0)->click();
    EXPECT_FALSE(editor->filtersVisible.get());
    lane(LaneKind::filters, 1)->button(1)->click();
    EXPECT_TRUE(editor->filtersLocked.get());
    // Visibility and lock switches write editor flags, not the document, so no undo step is
    // recorded.
    EXPECT_EQ(editor->undoStack().size(), steps);

    // The captions lock writes the whole style, stored as the default once.
    const int writes = settings.writeCount();
    // The captions lock sets locked on the style and writes it to settings exactly once, as JSON
    // containing "locked":true.
    lane(LaneKind::captions, 0)->button(1)->click();
    EXPECT_TRUE(editor->style.get().locked);
    EXPECT_EQ(settings.writeCount(), writes + 1);
    const auto stored = settings.string(platform::settings_keys::defaultCaptionStyle);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("\"locked\":true"), std::string::npos) << *stored;
    EXPECT_EQ(editor->undoStack().size(), steps);

    // Add Text: one overlay at the playhead, selected, the text panel asked for.
    const int asked = editor->textRequestToken.get();
    // Button 1 on text lane 0 adds an overlay, selects it and bumps textRequestToken by one.
    lane(LaneKind::text, 0)->button(1)->click();
    EXPECT_EQ(editor->textOverlays.get().size(), 5u);
    EXPECT_TRUE(editor->selectedTextID.get());
    EXPECT_EQ(editor->textRequestToken.get(), asked + 1);
}

TEST_F(TimelinePanelTest, DraggingAHeaderReordersRowsLive) {
    std::vector<models::Track> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(row(TrackKind::video, {footage(0, 2)}, "V" + std::to_string(i)));
    rows.push_back(row(TrackKind::audio, {sound(0, 2)}, "A"));
    open(rows);
    makePanel(1000, 400);
    auto* dragged = header(0);
    const auto id = dragged->rowID();
    // The drag starts from the centre of the header's handle rectangle.
    const QPoint grip = dragged->handleRect().center();
    QTest::mousePress(dragged, Qt::LeftButton, {}, grip);
    QTest::mouseMove(dragged, grip + QPoint(0, 2));  // inside the dead zone
    EXPECT_FALSE(panel->column()->reorder().dragID());
    // 40 px passes half of the 72 px band (36), so the row swaps down one place at once, during
    // the move.
    QTest::mouseMove(dragged, grip + QPoint(0, 40));
    EXPECT_EQ(rowAt(1).id, id);
    EXPECT_TRUE(dragged->lifted());
    settle();
    // The lifted header follows the pointer; the neighbour took the slot above.
    const auto g = panel->body()->canvas()->geometry();
    // Row 1's top is row 0's top plus 72, so the lifted header sits at row 0's top plus 40, that
    // is, under the pointer.
    EXPECT_EQ(top(dragged), g.row(1).top + (40 - 72));
    EXPECT_EQ(top(header(0)), g.row(0).top);
    // The header list is reordered, so index 1 is now the dragged widget.
    EXPECT_EQ(header(1), dragged);
    QTest::mouseRelease(dragged, Qt::LeftButton, {}, grip + QPoint(0, 40));
    EXPECT_FALSE(dragged->lifted());
    // On release the header drops into its new slot, and the playback rebuild runs only after the
    // scheduler advances.
    EXPECT_EQ(top(dragged), g.row(1).top);
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 1);
}

TEST_F(TimelinePanelTest, AHeaderGoneMidDragEndsItsDrag) {
    std::vector<models::Track> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(row(TrackKind::video, {footage(0, 2)}, "V" + std::to_string(i)));
    open(rows);
    makePanel(1000, 400);
    const auto id = header(0)->rowID();
    // An offset of 40 is fed in directly without mouse events. It swaps the row once and marks the
    // reorder undo as pushed.
    header(0)->onReorderDrag(40);
    ASSERT_EQ(panel->column()->reorder().dragID(), id);
    ASSERT_TRUE(editor->rowReorderPushedUndo);
    const int rebuilds = playback.rebuilds;
    // Deleting the dragged row mid-drag must clear the drag and the undo flag, and still schedule
    // a rebuild for the swap already made.
    editor->deleteTrack(id);
    settle();
    EXPECT_FALSE(panel->column()->reorder().dragID());
    EXPECT_FALSE(editor->rowReorderPushedUndo);
    scheduler.advance(1);
    EXPECT_GT(playback.rebuilds, rebuilds);
    EXPECT_EQ(panel->column()->rowHeaders().size(), 2u);
}

}  // namespace
}  // namespace brim::views::timeline
