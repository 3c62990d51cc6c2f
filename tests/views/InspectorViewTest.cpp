// The Adjust panel offscreen over a headless editor on a virtual clock:
// what its controls call, how many undo steps a gesture makes, which blocks
// show, and that typing survives the panel's refreshes.
#include "views/panels/InspectorView.h"

#include "editor/EditorFixture.h"
#include "filters/FilterPreset.h"
#include "views/kit/SliderRow.h"
#include "views/kit/Toggle.h"
#include "views/widgets/EditableNumber.h"

#include "FocusChain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace brim::views {
namespace {

using namespace editor::testing;
using editor::EditorDocument;
using editor::EditorViewModel;
using models::TransformKeyframe;

// The panel is built over the base fixture's editor; the progress source is published, so a test
// can set a map from clip ids to progress and watch the panel follow.
class InspectorViewTest : public EditorTest {
protected:
    InspectorView::ProgressSource progress{nullptr};
    std::unique_ptr<InspectorView> view;

    // The panel is destroyed before the base fixture tears down the editor it watches.
    void TearDown() override {
        view.reset();
        EditorTest::TearDown();
    }
    // The panel is built on demand, so each test first opens its own document and the panel starts
    // from that.
    void show() {
        view = std::make_unique<InspectorView>(*editor, &progress);
        view->resize(340, 900);
    }
    // Lets the panel follow the editor, as the event loop would.
    void settle() {
        // Events run first, and then the deferred deletes are sent, so widgets dropped when
        // sections were rebuilt are really gone and findChild no longer sees them.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void select(const Uuid& id) {
        editor->select(id, false);
        settle();
    }
    // The first grade segment alone.
    void selectSegment() {
        // Both the single and the multiple clip selection are cleared, so the panel sees the
        // filter alone.
        editor->selectedClipID.set(std::nullopt);
        editor->selectedClipIDs.set({});
        editor->selectedFilterID.set(editor->filters.get()[0].id);
        settle();
    }
    template <class W>
    W* find(const char* name) const {
        auto* w = view->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // isVisibleTo asks about the panel rather than the screen, so it answers the same whether or
    // not the window was ever shown.
    bool shown(QWidget* w) const { return w && w->isVisibleTo(view.get()); }
    // This reads the editor's current document on every call, so it always sees the latest edits.
    const models::Clip& clipAt(std::size_t rowIndex, std::size_t clipIndex) const {
        return rowAt(rowIndex).clips.at(clipIndex);
    }
    // Runs the levelling job's posted results until `finished` holds.
    void runUntil(const std::function<bool()>& finished) {
        // Scheduler results and Qt events are pumped in turn, with a yield between passes, until
        // the condition holds or 30 s of wall time pass.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!finished()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the levelling job never finished";
            scheduler.runPending();
            settle();
            std::this_thread::yield();
        }
    }
    // Shows the inspector on clip `id` and evens it out through its button.
    void evenOutFromTheInspector(const Uuid& id) {
        show();
        select(id);
        find<QPushButton>("Even out this clip")->click();
        // The wait lasts until a gain is stored and the analysing flag has cleared, so the panel's
        // final state is the one that gets checked.
        runUntil([&] { return editor->clipLevelGainDB(id).has_value() && !editor->isAnalyzingLoudness.get(); });
        settle();
    }
    // Whether one of the labels inside `w` reads `text`.
    static bool readsLabel(QWidget* w, const QString& text) {
        const auto labels = w->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == text; });
    }
};

TEST_F(InspectorViewTest, NothingSelectedShowsThePlaceholder) {
    // With nothing selected, the panel shows the placeholder; selecting footage with sound shows
    // the same sections the logic tests expect.
    open({row(TrackKind::video, {footage(0, 3)})});
    show();
    EXPECT_EQ(view->title(), "Adjust");
    EXPECT_TRUE(view->placeholderShown());
    auto* placeholder = find<QLabel>("Placeholder");
    EXPECT_EQ(placeholder->text(), "Select a clip or filter on the timeline to adjust it.");
    select(clipAt(0, 0).id);
    EXPECT_EQ(view->title(), "Video");
    EXPECT_FALSE(view->placeholderShown());
    EXPECT_EQ(view->shownSections(),
              (std::vector{inspector::Section::transform, inspector::Section::speed, inspector::Section::audio}));
}

TEST_F(InspectorViewTest, ADragIsOneUndoStepPerControlAndEachMuteIsItsOwn) {
    open({row(TrackKind::video, {footage(0, 3)})});
    const Uuid id = clipAt(0, 0).id;
    show();
    select(id);
    struct Case {
        const char* row;
        const char* key;
        std::function<void()> check;
    };
    // Each case names a slider row, the undo key its drag must push, and a check that the value
    // moved in the expected direction.
    const std::vector<Case> cases{
        {"Scale", "xform", [&] { EXPECT_GT(clipAt(0, 0).scale, 1); }},
        {"Level", "vol", [&] { EXPECT_GT(clipAt(0, 0).volume, 1); }},
        {"Fade In", "fade", [&] { EXPECT_GT(clipAt(0, 0).fadeIn, 0); }},
    };
    for (const auto& c : cases) {
        const auto before = editor->undoStack().size();
        auto* slider = find<kit::SliderRow>(c.row)->slider();
        // Four position changes stand for one drag; they must merge into a single undo step under
        // the control's own key.
        for (int position : {600, 650, 700, 750}) {
            slider->setValue(position);
            settle();
        }
        EXPECT_EQ(editor->undoStack().size(), before + 1) << c.row;
        EXPECT_EQ(editor->lastPush()->key, c.key) << c.row;
        c.check();
    }
    // The fade slider spans the clip: its right end is the clip's length.
    find<kit::SliderRow>("Fade Out")->slider()->setValue(kit::SliderRow::steps);
    settle();
    EXPECT_DOUBLE_EQ(clipAt(0, 0).fadeOut, 3 - clipAt(0, 0).fadeIn);

    // Unlike the drags, each click of the mute switch is its own undo step: two clicks give two
    // steps.
    auto* mute = find<kit::Toggle>("Mute this clip");
    const auto before = editor->undoStack().size();
    mute->click();
    settle();
    EXPECT_TRUE(clipAt(0, 0).isMuted);
    EXPECT_TRUE(mute->isChecked());
    mute->click();
    settle();
    EXPECT_FALSE(clipAt(0, 0).isMuted);
    EXPECT_EQ(editor->undoStack().size(), before + 2);
    // An update of the switch never fires it.
    change([&](EditorDocument& d) { d.tracks[0].clips[0].isMuted = true; });
    settle();
    EXPECT_TRUE(mute->isChecked());
    EXPECT_TRUE(clipAt(0, 0).isMuted);
}

TEST_F(InspectorViewTest, TypedValuesAreLimitedAndConverted) {
    open({row(TrackKind::video, {footage(0, 3)})});
    const Uuid id = clipAt(0, 0).id;
    show();
    select(id);
    // Typing goes through the number's own path: begin editing, set the text, commit, then let the
    // panel settle.
    auto type = [&](const char* row, const char* text) {
        auto* number = find<kit::SliderRow>(row)->number();
        number->beginEditing();
        number->field()->setText(QString::fromUtf8(text));
        number->commit();
        settle();
    };
    // Each typed value is clamped as in the logic: scale 10 becomes 4, rotation 200 becomes 180,
    // and 30 dB becomes the highest gain, read back as "24".
    type("Scale", "10");
    EXPECT_EQ(clipAt(0, 0).scale, 4);
    type("Rotation", "200");
    EXPECT_EQ(clipAt(0, 0).rotation, 180);
    type("Level", "30");
    EXPECT_EQ(clipAt(0, 0).volume, 15.848932f);
    EXPECT_EQ(find<kit::SliderRow>("Level")->number()->readOut(), "24");
    // -59.95 dB is at the floor, so the gain is 0 and the readout shows -60; a fade of 5 s is cut
    // to the clip's 3 s.
    type("Level", "-59.95");
    EXPECT_EQ(clipAt(0, 0).volume, 0);
    EXPECT_EQ(find<kit::SliderRow>("Level")->number()->readOut(), "-60");
    type("Fade In", "5");
    EXPECT_EQ(clipAt(0, 0).fadeIn, 3);
    // A typed speed goes to the editor as typed (it limits it).
    type("Rate", "25");
    // A speed past the slider's range is kept as typed: the slider sits at its end while the
    // number still reads 25.
    EXPECT_EQ(clipAt(0, 0).speed, 25);
    EXPECT_EQ(find<kit::SliderRow>("Rate")->slider()->value(), kit::SliderRow::steps);
    EXPECT_EQ(find<kit::SliderRow>("Rate")->number()->readOut(), "25");
}

// The clip has keyframes at 0 (scale 2, 30°) and at 2, and the reset takes two undo steps.
TEST_F(InspectorViewTest, ResetTransformClearsKeyframesInTwoSteps) {
    models::Clip c = footage(0, 4);
    TransformKeyframe a, b;
    a.time = 0;
    a.scale = 2;
    a.rotation = 30;
    b.time = 2;
    b.scale = 3;
    c.keyframes = {a, b};
    open({row(TrackKind::video, {c})});
    show();
    select(c.id);
    EXPECT_EQ(view->findChildren<QWidget*>("Keyframe").size(), 2);
    const auto before = editor->undoStack().size();
    find<QPushButton>("Reset transform")->click();
    settle();
    const auto& now = clipAt(0, 0);
    EXPECT_TRUE(now.keyframes.empty());
    // After the reset, the transform at time 0 is the default, and the keyframe rows are gone.
    EXPECT_EQ(now.transformValues(0), models::TransformValues{});
    EXPECT_EQ(editor->undoStack().size(), before + 2);
    EXPECT_TRUE(view->findChildren<QWidget*>("Keyframe").empty());
    editor->undo();
    EXPECT_EQ(clipAt(0, 0).scale, 2);  // the cleared state kept the start's transform
    EXPECT_TRUE(clipAt(0, 0).keyframes.empty());
}

TEST_F(InspectorViewTest, KeyframeRowsVisitAndDelete) {
    // The clip starts at 1 s on the timeline, and its keyframes are given out of order.
    models::Clip c = footage(1, 4);
    TransformKeyframe late, early;
    late.time = 3;
    late.scale = 1.25;
    late.rotation = -15;
    early.time = 0.5;
    c.keyframes = {late, early};
    open({row(TrackKind::video, {c})});
    show();
    select(c.id);
    auto rows = view->findChildren<QWidget*>("Keyframe");
    ASSERT_EQ(rows.size(), 2);
    // In time order: the later one second.
    auto* visit = rows[1]->findChild<QToolButton*>("Visit keyframe");
    // Visiting the later keyframe (clip time 3) moves the playhead to 1 + 3 = 4.
    visit->click();
    EXPECT_DOUBLE_EQ(editor->clock.time.get(), 4);
    bool summaryShown = false;
    for (auto* label : rows[1]->findChildren<QLabel*>())
        summaryShown |= label->text() == QString::fromUtf8("1.25\u00d7 -15\u00b0");
    EXPECT_TRUE(summaryShown);
    const auto before = editor->undoStack().size();
    // Deleting it leaves only the early one and adds exactly one undo step, and the panel drops
    // its row.
    rows[1]->findChild<QToolButton*>("Delete keyframe")->click();
    settle();
    ASSERT_EQ(clipAt(0, 0).keyframes.size(), 1u);
    EXPECT_EQ(clipAt(0, 0).keyframes[0].id, early.id);
    EXPECT_EQ(editor->undoStack().size(), before + 1);
    EXPECT_EQ(view->findChildren<QWidget*>("Keyframe").size(), 1);
}

TEST_F(InspectorViewTest, TransformRowsFollowThePlayhead) {
    // The scale keyframes go from 1 at 0 s to 2 at 2 s, on a clip that starts at 0.
    models::Clip c = footage(0, 4);
    TransformKeyframe a, b;
    a.time = 0;
    a.scale = 1;
    b.time = 2;
    b.scale = 2;
    c.keyframes = {a, b};
    open({row(TrackKind::video, {c})});
    show();
    select(c.id);
    auto* scale = find<kit::SliderRow>("Scale");
    EXPECT_EQ(scale->value(), 1);
    editor->clock.time.set(1);  // playing or scrubbing moves only the clock
    settle();
    // At 1 s the scale is halfway at 1.5; at 3 s, past the last keyframe, it holds at 2.
    EXPECT_DOUBLE_EQ(scale->value(), 1.5);
    editor->clock.time.set(3);
    settle();
    EXPECT_DOUBLE_EQ(scale->value(), 2);
    // A drag from here edits the value the clip has here.
    EXPECT_EQ(scale->number()->readOut(), "2");
}

TEST_F(InspectorViewTest, AudioBlocksFollowSoundAndMute) {
    // All four mixes of sound and mute are tried. Level and mute are always shown; evening out and
    // audio fades need sound that is not muted; keep pitch follows sound alone. The panel is
    // dropped at the end of each round so the next open gets a fresh one.
    for (bool hasAudio : {true, false})
        for (bool muted : {false, true}) {
            models::Clip c = sound(0, 3);
            c.hasAudio = hasAudio;
            c.isMuted = muted;
            open({row(TrackKind::audio, {c})});
            show();
            select(c.id);
            const bool blocks = hasAudio && !muted;
            EXPECT_EQ(view->title(), "Audio");
            EXPECT_TRUE(shown(find<kit::SliderRow>("Level")));
            EXPECT_TRUE(shown(find<kit::Toggle>("Mute this clip")));
            EXPECT_EQ(shown(find<QWidget>("Evening out")), blocks) << hasAudio << muted;
            EXPECT_EQ(shown(find<QWidget>("Audio fades")), blocks) << hasAudio << muted;
            EXPECT_EQ(shown(find<kit::Toggle>("Keep pitch")), hasAudio);
            view.reset();
        }
}

TEST_F(InspectorViewTest, KeepPitchAndTheLeftOutNote) {
    open({row(TrackKind::video, {footage(0, 10)})});
    const Uuid id = clipAt(0, 0).id;
    show();
    select(id);
    auto* pitch = find<kit::Toggle>("Keep pitch");
    auto* reset = find<QPushButton>("Reset speed");
    // At 1× there is nothing to reset and the pitch switch is off.
    EXPECT_FALSE(pitch->isEnabled());  // at 1×
    EXPECT_FALSE(reset->isEnabled());
    editor->setClipSpeed(id, 2);
    settle();
    EXPECT_TRUE(pitch->isEnabled());
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_FALSE(shown(find<QWidget>("Audio left out")));
    // One click of the switch turns the clip's preservesPitch off.
    pitch->click();
    settle();
    EXPECT_FALSE(clipAt(0, 0).preservesPitch);
    // At 32× the audio is left out, so the pitch switch goes off and the note shows.
    editor->setClipSpeed(id, 32);
    settle();
    EXPECT_FALSE(pitch->isEnabled());
    EXPECT_TRUE(shown(find<QWidget>("Audio left out")));
    reset->click();
    settle();
    EXPECT_EQ(clipAt(0, 0).speed, 1);
}

// "Reset speed" disables itself; the focus stays in the speed block rather
// than moving on to the level slider below it.
TEST_F(InspectorViewTest, ResetSpeedKeepsTheFocusInItsBlock) {
    open({row(TrackKind::video, {footage(0, 10)})});
    const Uuid id = clipAt(0, 0).id;
    editor->setClipSpeed(id, 2);
    show();
    // Focus needs a real active window, so the panel is shown and the test waits for activation
    // before any focus check.
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    select(id);
    auto* reset = find<QPushButton>("Reset speed");
    ASSERT_TRUE(reset->isEnabled());
    reset->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(reset->hasFocus());
    reset->click();
    settle();
    EXPECT_EQ(clipAt(0, 0).speed, 1);
    EXPECT_FALSE(reset->isEnabled());
    // After the click the focus is on a widget that contains the disabled button, so it is still
    // in the speed block; on failure the message names its class and object name.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->isAncestorOf(reset)) << focus->metaObject()->className() << " " << focus->objectName().toStdString();
}

// Another selection rebuilds the sections under a focused control; the
// focus stays in the panel instead of moving along the window to a button
// where Return would act (the toolbar's Home).
TEST_F(InspectorViewTest, TheFocusStaysInThePanelWhenItsSectionsAreRebuilt) {
    open({row(TrackKind::video, {footage(0, 10)}), row(TrackKind::audio, {sound(0, 3)})});
    // Home sits before the panel in a real window, so a focus that left the panel would land on
    // it.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* home = new QPushButton(QStringLiteral("Home"), &window);
    column->addWidget(home);
    auto* panel = new InspectorView(*editor, &progress, &window);
    column->addWidget(panel);
    window.resize(340, 900);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->select(clipAt(0, 0).id, false);
    settle();
    auto* rate = panel->findChild<QWidget*>(QStringLiteral("Rate"));
    ASSERT_NE(rate, nullptr);
    QSlider* slider = rate->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    // The Rate slider is focused, and then selecting the audio clip rebuilds the sections around
    // it.
    slider->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(slider->hasFocus());
    editor->select(clipAt(1, 0).id, false);  // an audio clip: other sections
    settle();
    EXPECT_EQ(panel->title(), QStringLiteral("Audio"));
    // The focus must not be on Home; it must be on the panel or inside it.
    EXPECT_FALSE(home->hasFocus());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == panel || panel->isAncestorOf(focus));
}

TEST_F(InspectorViewTest, ProgressRowWhileACopyIsMade) {
    open({row(TrackKind::video, {footage(0, 10)})});
    const Uuid id = clipAt(0, 0).id;
    show();
    select(id);
    auto* row = find<QWidget>("Preview copy");
    EXPECT_FALSE(shown(row));
    // The progress source holds this clip at 0.999, which shows the row at 99%.
    progress.set({{id, 0.999}});
    settle();
    EXPECT_TRUE(shown(row));
    bool read = false;
    for (auto* label : row->findChildren<QLabel*>())
        read |= label->text() == QString::fromUtf8("Rendering a smooth preview\u2026 99%");
    EXPECT_TRUE(read);
    // Once the map holds only another clip's progress, the row hides again.
    progress.set({{Uuid::random(), 0.5}});  // another clip's copy
    settle();
    EXPECT_FALSE(shown(row));
}

TEST_F(InspectorViewTest, TypingSurvivesRefreshes) {
    open({row(TrackKind::video, {footage(0, 10), footage(10, 2, "other")})});
    const Uuid id = clipAt(0, 0).id;
    show();
    select(id);
    auto* number = find<kit::SliderRow>("Scale")->number();
    // "2.5" is typed and left uncommitted while three refreshes go by: a progress change, an edit
    // of another clip, and an edit of this clip.
    number->beginEditing();
    number->field()->setText("2.5");
    progress.set({{id, 0.25}});
    settle();
    editor->setClipVolume(clipAt(0, 1).id, 0.5f);  // an unrelated edit
    settle();
    editor->setClipVolume(id, 0.5f);  // and one of this clip
    settle();
    // The field is the same widget as before, still editing and still holding "2.5", so the later
    // commit applies exactly what was typed.
    EXPECT_EQ(find<kit::SliderRow>("Scale")->number(), number);  // the same field
    EXPECT_TRUE(number->editing());
    EXPECT_EQ(number->field()->text(), "2.5");
    number->commit();
    settle();
    EXPECT_EQ(clipAt(0, 0).scale, 2.5);
}

TEST_F(InspectorViewTest, AFailedMeasurementSaysSoUntilTheSelectionChanges) {
    open({row(TrackKind::audio, {sound(0, 3), sound(3, 3, "b")})});
    EditorViewModel::LoudnessMeasurer failing;
    // The measurer returns no result, which the panel treats as a failed measurement.
    failing.clip = [](const models::Clip&, models::AspectRatio, std::stop_token) {
        return std::optional<audio::ClipLoudness>();
    };
    editor->setLoudnessMeasurer(failing);
    const Uuid id = clipAt(0, 0).id;
    show();
    select(id);
    auto* button = find<QPushButton>("Even out this clip");
    auto* failed = find<QLabel>("Measure failed");
    EXPECT_FALSE(shown(failed));
    EXPECT_TRUE(button->toolTip().contains("(-14 LUFS)"));
    button->click();
    // While measuring, the button reads "Measuring…" and cannot be clicked again.
    EXPECT_EQ(button->text(), QString::fromUtf8("Measuring\u2026"));
    EXPECT_FALSE(button->isEnabled());
    // The wait lasts until the flag clears and the button text has changed back, so the failure
    // label is checked in the panel's final state.
    runUntil([&] { return !editor->isAnalyzingLoudness.get() && button->text() != QString::fromUtf8("Measuring\u2026"); });
    settle();
    EXPECT_EQ(button->text(), "Even out this clip");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(shown(failed));
    EXPECT_EQ(failed->text(), "Could not measure this clip's loudness.");
    // It stays through other changes, and goes with the selection.
    editor->setClipVolume(id, 0.5f);
    settle();
    EXPECT_TRUE(shown(find<QLabel>("Measure failed")));
    select(clipAt(0, 1).id);
    select(id);
    EXPECT_FALSE(shown(find<QLabel>("Measure failed")));
}

TEST_F(InspectorViewTest, AnEvenedOutClipShowsItsGainAndResets) {
    open({row(TrackKind::audio, {sound(0, 3)})});
    EditorViewModel::LoudnessMeasurer measured;
    // The measurer reports -16.04 LUFS; against the -14 target this needs 2.04 dB, shown as +2.0.
    measured.clip = [](const models::Clip&, models::AspectRatio, std::stop_token) {
        audio::ClipLoudness loudness{};
        loudness.lufs = -16.04;
        return std::optional(loudness);
    };
    editor->setLoudnessMeasurer(measured);
    const Uuid id = clipAt(0, 0).id;
    evenOutFromTheInspector(id);
    EXPECT_FALSE(shown(find<QPushButton>("Even out this clip")));
    auto* evened = find<QWidget>("Evened out");
    EXPECT_TRUE(shown(evened));
    EXPECT_TRUE(readsLabel(evened, "Evened out +2.0 dB"));
    EXPECT_FALSE(shown(find<QLabel>("Measure failed")));
    EXPECT_FALSE(shown(find<QLabel>("Held by peaks")));
    // Resetting the level removes the stored gain and brings the button back.
    find<QPushButton>("Reset level")->click();
    settle();
    EXPECT_FALSE(editor->clipLevelGainDB(id));
    EXPECT_TRUE(shown(find<QPushButton>("Even out this clip")));
}

// A quiet clip with sharp clicks stops where its peaks reach the ceiling,
// and the inspector says how far under the target that leaves it.
TEST_F(InspectorViewTest, AClipHeldByItsPeaksSaysHowFarUnderTheTarget) {
    open({row(TrackKind::audio, {sound(0, 3)})});
    EditorViewModel::LoudnessMeasurer measured;
    // The clip measures -34.9 LUFS. The gain stops at +7.3 dB, which leaves it at -27.6 LUFS, 13.6
    // dB under the -14 target, and that gap is what the label reports.
    measured.clip = [](const models::Clip& c, models::AspectRatio, std::stop_token) {
        return std::optional(audio::ClipLoudness{-34.9, -9.3, audio::Levelling::clipFingerprint(c)});
    };
    editor->setLoudnessMeasurer(measured);
    const Uuid id = clipAt(0, 0).id;
    evenOutFromTheInspector(id);
    EXPECT_TRUE(readsLabel(find<QWidget>("Evened out"), "Evened out +7.3 dB"));
    auto* held = find<QLabel>("Held by peaks");
    EXPECT_TRUE(shown(held));
    EXPECT_EQ(held->text(), "Held 13.6 dB below the target by its peaks");
    EXPECT_TRUE(held->toolTip().contains(QString::fromUtf8("\u22121 dBTP")));
    find<QPushButton>("Reset level")->click();
    settle();
    EXPECT_FALSE(shown(find<QLabel>("Held by peaks")));
}

TEST_F(InspectorViewTest, GradeSegmentStrengthBrowseAndRemove) {
    open({row(TrackKind::video, {footage(0, 3)})});
    const auto& preset = filters::FilterLibrary::presets().front();
    // Adding a filter selects it, so the panel opens titled "Filter", with its strength at 50.
    editor->addFilter(preset.id, 0.5);
    settle();
    show();
    EXPECT_EQ(view->title(), "Filter");
    EXPECT_EQ(find<QLabel>("Preset name")->text(), QString::fromStdString(preset.name));
    auto* strength = find<kit::SliderRow>("Strength");
    EXPECT_EQ(strength->number()->readOut(), "50");
    const auto before = editor->undoStack().size();
    // Three slider moves merge into one step keyed for filter strength, and the last position
    // gives 0.7.
    for (int position : {600, 650, 700}) {
        strength->slider()->setValue(position);
        settle();
    }
    EXPECT_EQ(editor->undoStack().size(), before + 1);
    EXPECT_EQ(editor->lastPush()->key, "filterstrength");
    EXPECT_DOUBLE_EQ(editor->filters.get()[0].strength, 0.7);
    strength->number()->beginEditing();
    // 37.5 is stored as 0.375 and read back rounded to 38.
    strength->number()->field()->setText("37.5");
    strength->number()->commit();
    settle();
    EXPECT_DOUBLE_EQ(editor->filters.get()[0].strength, 0.375);
    EXPECT_EQ(strength->number()->readOut(), "38");

    // Each click of Browse bumps the request token, even when nothing else changed, so two clicks
    // add 2.
    const int token = editor->showFilterLibraryRequestToken.get();
    find<QPushButton>("Browse filters")->click();
    find<QPushButton>("Browse filters")->click();
    EXPECT_EQ(editor->showFilterLibraryRequestToken.get(), token + 2);

    // With a clip selected too the title names the clip; the content stays the grade.
    editor->selectedClipID.set(clipAt(0, 0).id);
    editor->selectedClipIDs.set({clipAt(0, 0).id});
    settle();
    EXPECT_EQ(view->title(), "Video");
    EXPECT_EQ(view->shownSections(), std::vector{inspector::Section::filter});
    editor->selectedClipID.set(std::nullopt);
    editor->selectedClipIDs.set({});
    settle();

    // Removing the only filter leaves nothing selected, so the placeholder and the title "Adjust"
    // come back.
    find<QPushButton>("Remove")->click();
    settle();
    EXPECT_TRUE(editor->filters.get().empty());
    EXPECT_EQ(view->title(), "Adjust");
    EXPECT_TRUE(view->placeholderShown());
}

TEST_F(InspectorViewTest, AnImageGetsTransformAndFades) {
    // The image lasts only 0.05 s, yet its fade range still reaches 0.1, and an image has no speed
    // row.
    open({row(TrackKind::video, {image(0, 0.05)})});
    show();
    select(clipAt(0, 0).id);
    EXPECT_EQ(view->title(), "Image");
    EXPECT_EQ(view->shownSections(), (std::vector{inspector::Section::transform, inspector::Section::imageFade}));
    EXPECT_DOUBLE_EQ(find<kit::SliderRow>("Fade In")->upper(), 0.1);
    EXPECT_EQ(view->findChild<kit::SliderRow*>("Rate"), nullptr);
}

// Every row of the panel, whatever the selection, starts its slider at one
// edge and ends its number and unit at another; the units are the ones the
// numbers are in (the grade's strength reads "%", as in the filter library).
TEST_F(InspectorViewTest, RowsShareOneLabelColumnAndOneValueColumn) {
    // The footage has sound, and a filter is added and then deselected, so every kind of row can
    // be shown in turn.
    models::Clip video = footage(0, 6);
    video.hasAudio = true;
    open({row(TrackKind::video, {video, image(6, 3)})});
    editor->addFilter(filters::FilterLibrary::presets().front().id, 0.5);
    editor->selectedFilterID.set(std::nullopt);
    show();
    view->show();
    struct Case {
        const char* what;
        std::function<void()> select;
        std::vector<std::pair<const char*, const char*>> units;  // row, unit
    };
    const std::vector<Case> cases{
        {"footage with sound",
         [&] { select(clipAt(0, 0).id); },
         {{"Scale", "\u00d7"},
          {"Rotation", "\u00b0"},
          {"X", ""},
          {"Rate", "\u00d7"},
          {"Level", "dB"},
          {"Fade In", "s"}}},
        {"image", [&] { select(clipAt(0, 1).id); }, {{"Fade Out", "s"}, {"Y", ""}}},
        {"grade segment", [&] { selectSegment(); }, {{"Strength", "%"}}},
    };
    for (const auto& c : cases) {
        c.select();
        settle();
        QApplication::processEvents();
        // The sets gather the x positions of each slider's left edge and each number's and unit's
        // right edge; one entry per set means every visible row lines up.
        std::set<int> sliderStarts, valueEnds, numberEnds;
        int rows = 0;
        // The kit's rows are plain widgets (no meta-object of their own).
        for (auto* widget : view->findChildren<QWidget*>()) {
            // The cast picks out the visible slider rows among all children, since they cannot be
            // found by type through findChildren.
            auto* row = dynamic_cast<kit::SliderRow*>(widget);
            if (!row || !row->isVisibleTo(view.get())) continue;
            ++rows;
            sliderStarts.insert(row->slider()->mapTo(view.get(), QPoint(0, 0)).x());
            numberEnds.insert(row->number()->mapTo(view.get(), QPoint(row->number()->width(), 0)).x());
            ASSERT_NE(row->unit(), nullptr) << row->objectName().toStdString();
            valueEnds.insert(row->unit()->mapTo(view.get(), QPoint(row->unit()->width(), 0)).x());
        }
        // The check asks for at least the listed rows, because each case lists only the units it
        // checks.
        EXPECT_GE(rows, static_cast<int>(c.units.size())) << c.what;
        EXPECT_EQ(sliderStarts.size(), 1u) << c.what;
        EXPECT_EQ(numberEnds.size(), 1u) << c.what;
        EXPECT_EQ(valueEnds.size(), 1u) << c.what;
        for (const auto& [name, unit] : c.units)
            EXPECT_EQ(find<kit::SliderRow>(name)->unit()->text(), QString::fromUtf8(unit)) << c.what << " " << name;
    }
    // The speed's scale ends where the rate's slider does.
    editor->selectedFilterID.set(std::nullopt);
    // With the footage selected again, the speed scale's last label must end where the rate slider
    // ends.
    select(clipAt(0, 0).id);
    QApplication::processEvents();
    auto* rate = find<kit::SliderRow>("Rate");
    auto* marks = view->findChild<QWidget*>("Speed scale");
    ASSERT_NE(marks, nullptr);
    auto* last = marks->findChildren<QLabel*>().back();
    EXPECT_EQ(last->mapTo(view.get(), QPoint(last->width(), 0)).x(),
              rate->slider()->mapTo(view.get(), QPoint(rate->slider()->width(), 0)).x());
}

// The keyboard reaches every control of each kind of selection, and every
// stop is a control that shows the ring: no stop on the scroller.
TEST_F(InspectorViewTest, TabReachesEveryControlAndStopsOnlyOnControls) {
    // Speed 2 and a keyframe give the footage its full set of enabled controls: speed reset, keep
    // pitch, and the keyframe row's buttons.
    models::Clip video = footage(0, 6);
    video.hasAudio = true;
    video.speed = 2;
    TransformKeyframe key;
    key.time = 1;
    video.keyframes = {key};
    open({row(TrackKind::video, {video, image(6, 3)}), row(TrackKind::audio, {sound(0, 3)})});
    editor->addFilter(filters::FilterLibrary::presets().front().id, 0.5);
    editor->selectedFilterID.set(std::nullopt);
    show();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Each selection is made in turn, and the shared helper walks the Tab order and checks every
    // stop, for footage, image, sound and the filter segment.
    const std::vector<std::pair<const char*, std::function<void()>>> selections{
        {"footage", [&] { select(clipAt(0, 0).id); }},
        {"image", [&] { select(clipAt(0, 1).id); }},
        {"sound", [&] { select(clipAt(1, 0).id); }},
        {"grade segment", [&] { selectSegment(); }},
    };
    for (const auto& [what, choose] : selections) {
        choose();
        settle();
        testing::expectWholeFocusChain(view.get(), what);
    }
}

}  // namespace
}  // namespace brim::views
