// The loudness meter: its arithmetic without a widget, and the widget over
// an editor on a virtual main thread.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "support/Sync.h"
#include "views/preview/LoudnessMeter.h"
#include "views/preview/MeterMath.h"

namespace brim::views::preview {
namespace {

// Builds a scan whose true-peak samples sit 0.1 s apart and last 0.1 s per sample, so three peaks
// give a 0.3 s scan and a playhead at 0.25 s reads the third one; the momentary values are fixed
// at -20 and go unchecked here.
audio::LoudnessScan scanOf(std::vector<float> peaks, double integratedLUFS = -14, double truePeakDB = -3) {
    audio::LoudnessScan scan;
    scan.truePeakEnv = std::move(peaks);
    scan.momentaryLUFS.assign(scan.truePeakEnv.size(), -20.0f);
    scan.hopSeconds = 0.1;
    scan.duration = 0.1 * static_cast<double>(scan.truePeakEnv.size());
    scan.integratedLUFS = integratedLUFS;
    scan.truePeakDB = truePeakDB;
    return scan;
}

TEST(MeterMath, TheScalePlacesLevelsAndClampsAtItsEnds) {
    // The expected values fit a straight scale from 0 dB at the top to -40 dB at the bottom: -14
    // is 14/40 = 0.35 of the way down, and 0.35 × 150 = 52.5.
    EXPECT_DOUBLE_EQ(meter::y(-14, 150), 52.5);
    EXPECT_DOUBLE_EQ(meter::y(0, 150), 0);
    EXPECT_DOUBLE_EQ(meter::y(3, 150), 0) << "above 0 dB: the top";
    EXPECT_DOUBLE_EQ(meter::y(-40, 150), 150);
    EXPECT_DOUBLE_EQ(meter::y(-60, 150), 150) << "below −40 dB: the bottom";
    EXPECT_DOUBLE_EQ(meter::fraction(-20), 0.5);
}

TEST(MeterMath, TheBarRisesAtOnceAndFallsByItsReleasePerPlayheadChange) {
    // Ballistics holds {level, peak}. Each falling step lowers the bar 0.9 dB and the peak 0.12
    // dB, so -10 becomes -10.9 and -10.12 after one step and -11.8 and -10.24 after two.
    meter::Ballistics b{-10, -10};
    b = b.step(-30);
    EXPECT_NEAR(b.level, -10.9, 1e-9);
    EXPECT_NEAR(b.peak, -10.12, 1e-9);
    b = b.step(-30);
    EXPECT_NEAR(b.level, -11.8, 1e-9);
    EXPECT_NEAR(b.peak, -10.24, 1e-9);
    b = b.step(-3);
    EXPECT_EQ(b.level, -3) << "a rise takes effect in full";
    EXPECT_EQ(b.peak, -3);
    b = meter::Ballistics{-10, -10}.step(-10.5);
    EXPECT_EQ(b.level, -10.5) << "never below the new sample";
    EXPECT_FALSE(meter::Ballistics{}.peakShown()) << "a fresh meter has no peak line";
    // The two cases differ only in peak: -39.5 draws no peak line and -39.4 does, so the threshold
    // lies between them.
    EXPECT_FALSE((meter::Ballistics{-40, -39.5}.peakShown()));
    EXPECT_TRUE((meter::Ballistics{-40, -39.4}.peakShown()));
}

TEST(MeterMath, AStepThatChangesNothingOnScreenDrawsAsBefore) {
    struct Case {
        const char* what;
        meter::Ballistics before, after;
        bool same;
    };
    // Silence from -100 to -60 draws the same because both ends are past the bottom of the scale;
    // the peak line going from -39.4 to -39.52 crosses the shown/hidden threshold tested above, so
    // it counts as a change.
    const std::vector<Case> cases = {
        {"silence settling below the scale", {-100, -100}, {-60, -40}, true},
        {"the bar moving", {-20, -10}, {-20.9, -10}, false},
        {"the peak line falling", {-20, -10}, {-20, -10.12}, false},
        {"the peak line leaving", {-40, -39.4}, {-40, -39.52}, false},
        {"nothing moving", {-12, -6}, {-12, -6}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.after.drawsAs(c.before), c.same) << c.what;
}

TEST(MeterMath, SamplesBelowMinus99AndOutsideTheScanReadAsTheBottom) {
    // At 0.1 s per sample, 0.05, 0.15 and 0.25 s fall on samples 0, 1 and 2; 5 s lies past the 0.3
    // s the scan lasts.
    const auto scan = std::optional(scanOf({-99.0f, -98.9f, -6.0f}));
    EXPECT_EQ(meter::sampled(scan, 0.05), -40) << "-99.0 counts as silence";
    EXPECT_DOUBLE_EQ(meter::sampled(scan, 0.15), static_cast<double>(-98.9f)) << "-98.9 is kept";
    EXPECT_EQ(meter::sampled(scan, 0.25), -6);
    EXPECT_EQ(meter::sampled(scan, 5), -40) << "past the scan";
    EXPECT_EQ(meter::sampled(std::nullopt, 0.25), -40) << "no scan";
}

TEST(MeterMath, TheLampLightsFromMinusFiveHundredthsAndTheTextsRoundAwayFromZero) {
    // The lamp's bound is inclusive: -0.05 dBTP lights it and -0.06 does not.
    EXPECT_EQ(meter::clipPeak(scanOf({}, -14, -0.05)), -0.05);
    EXPECT_FALSE(meter::clipPeak(scanOf({}, -14, -0.06)));
    EXPECT_FALSE(meter::clipPeak(std::nullopt));
    // The tooltip rounds to one decimal away from zero and signs positive values, so -0.05 shows
    // as -0.1 and 0.34 as +0.3.
    EXPECT_EQ(meter::clipTooltip(-0.05), QString::fromUtf8("Clipping \u2014 true peak -0.1 dBFS. Lower that clip's volume."));
    EXPECT_EQ(meter::clipTooltip(0.34), QString::fromUtf8("Clipping \u2014 true peak +0.3 dBFS. Lower that clip's volume."));
    EXPECT_EQ(meter::wholeDB(-14.5), "-15");
    EXPECT_EQ(meter::wholeDB(-14.4), "-14");
    // An integrated reading of -100 counts as no reading, but -99.5 is kept.
    EXPECT_FALSE(meter::integrated(scanOf({}, -100)));
    EXPECT_EQ(meter::integrated(scanOf({}, -99.5)), -99.5);
}

TEST(MeterMath, ThePeakHoldNoteCountsHeldClipsAndNamesThemInItsTooltip) {
    // The clip count wins over the mix flag: one held clip with the mix also held still reads "1
    // clip…", and the mix sentence appears only when no clip is held.
    EXPECT_EQ(meter::peakHoldNote(0, false), "");
    EXPECT_EQ(meter::peakHoldNote(1, true), "1 clip held by peaks");
    EXPECT_EQ(meter::peakHoldNote(3, false), "3 clips held by peaks");
    EXPECT_EQ(meter::peakHoldNote(0, true), "Mix held by peaks");
    // The tooltip has one line per clip in the order given, then the mix line and a closing
    // sentence; 13.64 prints as 13.6 and 1.25 as 1.3.
    EXPECT_EQ(meter::peakHoldToolTip({{"Clicks", 13.64}, {"Door", 2.0}}, 1.25),
              QString::fromUtf8("\u201cClicks\u201d stays 13.6 dB below the target.\n"
                                "\u201cDoor\u201d stays 2.0 dB below the target.\n"
                                "The mix stays 1.3 dB below the target.\n"
                                "Louder, the peaks would pass \u22121 dBTP in the exported movie and distort."));
}

// One video track holding a single 2-second clip with audio, so the project has something the
// meter can measure and level.
models::Track talkRow() {
    models::Clip c;
    c.name = "talk";
    c.sourceURL = models::Url::fromFilePath("/media/talk.mov");
    c.duration = 2;
    c.hasAudio = true;
    models::Track row;
    row.kind = models::TrackKind::video;
    row.clips = {c};
    return row;
}

// Counts meter refreshes and ignores every other playback request, so the tests can watch when the
// meter asks for a new scan without any audio being played.
class CountingPlayback final : public editor::PlaybackService {
public:
    int meterRefreshes = 0;
    void rebuildPreview(const models::Document&) override {}
    void refreshLoudnessMeter(const models::Document&) override { ++meterRefreshes; }
    void checkRetimeProxies(const models::Document&) override {}
    void applyLoudnessGainLive(const models::Document&) override {}
};

class MeterWidget : public ::testing::Test {
protected:
    brim::testing::WatchedScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    // Three passes of the event loop give queued updates time to reach the widgets before a test
    // reads them.
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
};

TEST_F(MeterWidget, TheBarMovesOnlyWithThePlayheadAndResetAllShowsOnlyWithLevels) {
    CountingPlayback playback;
    editor.installPlaybackService(&playback);
    LoudnessMeter meter(editor);
    // Building the meter does not ask for a scan; only showing it does.
    EXPECT_EQ(playback.meterRefreshes, 0);
    meter.show();
    settle();
    EXPECT_EQ(playback.meterRefreshes, 1) << "shown: a scan is asked for";
    EXPECT_TRUE(meter.lampToolTip().isEmpty()) << "no scan, no lamp";
    EXPECT_EQ(meter.ballistics().level, -100) << "nothing moves before the playhead does";
    EXPECT_TRUE(meter.evenOutButton()->isEnabled());
    EXPECT_FALSE(meter.resetAllButton()->isVisible());
    EXPECT_EQ(meter.targetLabel()->text(), "-14 dB");

    // The scan is tagged with the document's current fingerprint, so the editor accepts it. With
    // the playhead at 0 it reads sample 0, which is -6.
    editor.loudnessMeasured(editor.audioFingerprint(), scanOf({-6.0f, -6.0f, -30.0f}, -14, -0.05));
    settle();
    EXPECT_EQ(meter.ballistics().level, -6) << "a new scan shows at the playhead at once";
    EXPECT_TRUE(meter.lampToolTip().contains("-0.1")) << "the lamp lights with the scan";
    // Going from 0 to 0.05 s stays on sample 0 at -6, so the step leaves the bar where it is;
    // setting the same time again is no change at all.
    editor.clock.time.set(0.05);
    EXPECT_EQ(meter.ballistics().level, -6);
    editor.clock.time.set(0.05);
    EXPECT_EQ(meter.ballistics().level, -6) << "a playhead that stands still moves nothing";
    // 0.25 s reads sample 2 at -30, and a single falling step gives -6 - 0.9 and -6 - 0.12.
    editor.clock.time.set(0.25);
    EXPECT_NEAR(meter.ballistics().level, -6.9, 1e-6);
    EXPECT_NEAR(meter.ballistics().peak, -6.12, 1e-6);

    // A level for an id that matches no clip is enough to show "Reset all"; any entry in
    // clipLevelDB counts.
    editor.edit(editor::EditorViewModel::noUndo,
                [](editor::EditorDocument& d) { d.clipLevelDB[models::Uuid::random()] = 2.5; });
    settle();
    EXPECT_TRUE(meter.resetAllButton()->isVisible());
    meter.resetAllButton()->click();
    EXPECT_TRUE(editor.clipLevelDB.get().empty());
    settle();
    EXPECT_FALSE(meter.resetAllButton()->isVisible());

    // The slider value -183 is expected to give a target of -18 and a label in whole dB.
    meter.targetSlider()->setValue(-183);
    EXPECT_EQ(editor.loudnessTargetLUFS.get(), -18);
    settle();
    EXPECT_EQ(meter.targetLabel()->text(), "-18 dB");
    // The editor is a fixture member and outlives the local playback object, so the pointer is
    // removed before that object is destroyed.
    editor.installPlaybackService(nullptr);
}

TEST_F(MeterWidget, EveryLevelChangeIsMeasuredAgainAndNothingAudibleShowsNoLevel) {
    CountingPlayback playback;
    editor.installPlaybackService(&playback);
    editor.edit(editor::EditorViewModel::noUndo, [](editor::EditorDocument& d) {
        d.tracks = {talkRow()};
        d.clipLevelDB[d.tracks[0].clips[0].id] = 6;
    });
    // At 1.0 s the playhead reads sample 10 of the 20-sample scans below.
    editor.clock.time.set(1.0);
    LoudnessMeter meter(editor);
    meter.show();
    settle();
    // The evened-out mix, the playhead standing still.
    editor.loudnessMeasured(editor.audioFingerprint(), scanOf(std::vector<float>(20, -8.0f), -14));
    settle();
    EXPECT_EQ(meter.ballistics().level, -8);
    ASSERT_TRUE(meter.resetAllButton()->isVisible());

    // "Reset all": measured again at once, and the bar follows the new mix
    // without the playhead moving.
    const int before = playback.meterRefreshes;
    meter.resetAllButton()->click();
    // Resetting asks for a new scan straight away, with exactly one refresh and no playhead move.
    EXPECT_EQ(playback.meterRefreshes, before + 1);
    editor.loudnessMeasured(editor.audioFingerprint(), scanOf(std::vector<float>(20, -20.0f), -26));
    settle();
    EXPECT_EQ(meter.ballistics().level, -20);
    // The fresh scan sets both the bar and the peak to its own value instead of letting them fall
    // from -8.
    EXPECT_EQ(meter.ballistics().peak, -20) << "the old mix's peak is not held over the new one";
    EXPECT_EQ(meter::integrated(editor.liveLoudness.get()), -26);

    // A new, empty project: no reading, and no bar or peak line left over.
    editor.replaceDocument(editor::EditorDocument{});
    settle();
    EXPECT_FALSE(editor.liveLoudness.get());
    EXPECT_EQ(meter.ballistics().level, -100);
    EXPECT_FALSE(meter.ballistics().peakShown());
    editor.clock.time.set(0.5);
    EXPECT_LE(meter.ballistics().level, meter::lo) << "the playhead moving shows nothing either";
    editor.installPlaybackService(nullptr);
}

// Below "Even out", the meter says when peaks hold levelled clips, or the
// mix, under the target, and nothing otherwise.
TEST_F(MeterWidget, ItSaysWhenPeaksHoldClipsOrTheMixUnderTheTarget) {
    CountingPlayback playback;
    editor.installPlaybackService(&playback);
    LoudnessMeter meter(editor);
    meter.show();
    settle();
    EXPECT_FALSE(meter.peakHoldNote()->isVisible());
    editor.edit(editor::EditorViewModel::noUndo, [](editor::EditorDocument& d) { d.tracks = {talkRow()}; });
    // The clip is read back from the editor so the id and fingerprint used below match the clip
    // the document now holds.
    const models::Clip talk = editor.tracks.get().at(0).clips.at(0);
    // Measured at −34.9 LUFS with peaks at −9.3 dBTP: 7.3 dB takes its peaks
    // to the ceiling, 13.6 short of the −14 target.
    editor.clipMeasurements[talk.id] = {-34.9, -9.3, audio::Levelling::clipFingerprint(talk)};
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.clipLevelDB[talk.id] = 7.3; });
    settle();
    EXPECT_TRUE(meter.peakHoldNote()->isVisible());
    EXPECT_EQ(meter.peakHoldNote()->text(), "1 clip held by peaks");
    EXPECT_TRUE(meter.peakHoldNote()->toolTip().startsWith(
        QString::fromUtf8("\u201ctalk\u201d stays 13.6 dB below the target.")));
    // A clip with room under the ceiling is on the target: nothing to say.
    editor.clipMeasurements[talk.id] = {-20, -10, audio::Levelling::clipFingerprint(talk)};
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.clipLevelDB[talk.id] = 6; });
    settle();
    EXPECT_FALSE(meter.peakHoldNote()->isVisible());
    // The mix read under the target with its peaks at the ceiling.
    editor.loudnessMeasured(editor.audioFingerprint(), scanOf({}, -16, -2));
    settle();
    EXPECT_EQ(meter.peakHoldNote()->text(), "Mix held by peaks");
    EXPECT_TRUE(meter.peakHoldNote()->isVisible());
    editor.clearAllLevels();
    settle();
    EXPECT_FALSE(meter.peakHoldNote()->isVisible());
    editor.installPlaybackService(nullptr);
}

TEST_F(MeterWidget, EvenOutIsDisabledAndSaysLevellingWhileItRuns) {
    std::atomic<bool> release{false};
    editor::EditorViewModel::LoudnessMeasurer measurer;
    // The clip measurer busy-waits until release, which keeps the analysis running while the
    // button's busy state is checked; the mix measurer returns no scan.
    measurer.clip = [&](const models::Clip&, models::AspectRatio, std::stop_token) -> std::optional<audio::ClipLoudness> {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    };
    measurer.mix = [](const models::Document&, const std::map<models::Uuid, float>&, std::stop_token) {
        return std::optional<audio::LoudnessScan>{};
    };
    editor.setLoudnessMeasurer(measurer);
    editor.edit(editor::EditorViewModel::noUndo, [](editor::EditorDocument& d) { d.tracks = {talkRow()}; });
    // In a window, with a button after it in the focus chain.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* meterInWindow = new LoudnessMeter(editor, &window);
    column->addWidget(meterInWindow);
    auto* next = new QPushButton(QStringLiteral("Split"), &window);
    column->addWidget(next);
    LoudnessMeter& meter = *meterInWindow;
    window.show();
    window.activateWindow();
    // Focus only holds in an active window, so the test stops here if the window never becomes
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    meter.evenOutButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(meter.evenOutButton()->hasFocus());
    meter.evenOutButton()->click();
    settle();
    EXPECT_TRUE(editor.isAnalyzingLoudness.get());
    EXPECT_FALSE(meter.evenOutButton()->isEnabled());
    EXPECT_FALSE(next->hasFocus()) << "the disabled button's focus stays in the panel";
    EXPECT_TRUE(meter.hasFocus());
    EXPECT_EQ(meter.evenOutText(), QString::fromUtf8("Levelling\u2026"));
    EXPECT_TRUE(meter.spinnerShown());
    release = true;
    // Drives the scheduler until the analysis reports it has ended; the assertion stops the test
    // instead of checking the button while it may still be disabled.
    ASSERT_TRUE(scheduler.runUntil([&] { return !editor.isAnalyzingLoudness.get(); }));
    settle();
    EXPECT_TRUE(meter.evenOutButton()->isEnabled());
    EXPECT_EQ(meter.evenOutText(), "Even out");
    EXPECT_FALSE(meter.spinnerShown());
}

}  // namespace
}  // namespace brim::views::preview
