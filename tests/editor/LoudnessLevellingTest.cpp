// Levelling and the meter refresh on the editor, with a scripted measurer:
// the gains, the trim, the undo steps, the analysing guard and the
// fingerprints that decide when to measure again.
#include "EditorFixture.h"

#include "composition/AudioMixer.h"
#include "composition/CompositionBuilder.h"
#include "media/testing/Fixtures.h"
#include "support/ReplacedFile.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>

namespace brim::editor::testing {
namespace {

using audio::ClipLoudness;
using audio::LoudnessScan;

// Clip loudness by clip name, each clip's true peak 10 dB above it unless
// given; the mix's loudness and true peak as given. Each measurement may be
// held until the test lets it go; a held one whose job is stopped ends at
// once with nothing, as a real measurement does.
class ScriptedMeasurer {
public:
    std::map<std::string, std::optional<double>> clipLUFS;
    std::map<std::string, double> clipPeak;
    std::optional<double> mixLUFS;
    double mixPeak = LoudnessScan::kFloorDBTP;
    std::atomic<int> clipCalls{0}, mixCalls{0};
    std::map<models::Uuid, float> lastMixGains;

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Measurements held right now.
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    // The clips measured to the end, in order.
    std::vector<std::string> measuredClips() {
        std::lock_guard lock(mutex_);
        return measuredClips_;
    }

    EditorViewModel::LoudnessMeasurer measurer() {
        EditorViewModel::LoudnessMeasurer m;
        m.clip = [this](const Clip& c, models::AspectRatio, std::stop_token stop) -> std::optional<ClipLoudness> {
            if (!wait(stop)) return std::nullopt;
            ++clipCalls;
            {
                std::lock_guard lock(mutex_);
                measuredClips_.push_back(c.name);
            }
            auto it = clipLUFS.find(c.name);
            if (it == clipLUFS.end() || !it->second) return std::nullopt;
            const auto peak = clipPeak.find(c.name);
            return ClipLoudness{*it->second, peak != clipPeak.end() ? peak->second : *it->second + 10,
                                audio::Levelling::clipFingerprint(c)};
        };
        m.mix = [this](const models::Document&, const std::map<Uuid, float>& gains,
                       std::stop_token stop) -> std::optional<LoudnessScan> {
            if (!wait(stop)) return std::nullopt;
            ++mixCalls;
            lastMixGains = gains;
            if (!mixLUFS) return std::nullopt;
            LoudnessScan scan;
            scan.integratedLUFS = *mixLUFS;
            scan.truePeakDB = mixPeak;
            return scan;
        };
        return m;
    }

private:
    // False: the job was stopped before it was let go (a stop and a
    // release that both came while it was held: stopped).
    bool wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, stop, [this] { return !held_; });
        --waiting_;
        return !stop.stop_requested();
    }
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool held_ = false;
    int waiting_ = 0;
    std::vector<std::string> measuredClips_;
};

class LoudnessLevelling : public EditorTest {
protected:
    ScriptedMeasurer measure;

    void SetUp() override {
        EditorTest::SetUp();
        editor->setLoudnessMeasurer(measure.measurer());
    }
    void TearDown() override {
        measure.release();
        EditorTest::TearDown();
    }

    // Runs the main thread's posted work until `finished` holds; the jobs
    // run on the editor's own worker meanwhile.
    void runUntil(const std::function<bool()>& finished) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!finished()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "a levelling job never finished";
            scheduler.runPending();
            std::this_thread::yield();
        }
    }
    void evenOut() {
        bool finished = false;
        editor->evenOutAllClips([&] { finished = true; });
        runUntil([&] { return finished; });
    }
    void level(const Uuid& id) {
        bool finished = false;
        editor->levelClip(id, [&] { finished = true; });
        runUntil([&] { return finished; });
    }
    Uuid idOf(std::size_t rowIndex, std::size_t clipIndex) const { return rowAt(rowIndex).clips.at(clipIndex).id; }
    double levelOf(const Uuid& id) const { return editor->clipLevelGainDB(id).value_or(-999); }
};

TEST_F(LoudnessLevelling, LevellingOneClip) {
    open({row(TrackKind::video, {footage(0, 2, "a"), footage(2, 2, "b"), footage(4, 2, "c")})});
    measure.clipLUFS = {{"a", -20.0}, {"b", -50.0}, {"c", -100.0}};
    level(idOf(0, 0));
    EXPECT_NEAR(levelOf(idOf(0, 0)), 6, 1e-9);
    EXPECT_EQ(editor->lastPush()->key, "level-clip");
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_TRUE(editor->clipMeasurements.contains(idOf(0, 0)));
    EXPECT_EQ(playback.liveMixes.size(), 1u);   // the live gain swap
    EXPECT_EQ(playback.meterRefreshes, 1);      // the meter, at once
    EXPECT_EQ(documents.autosaves, 1);
    EXPECT_FALSE(editor->isAnalyzingLoudness.get());
    // Not limited when levelled alone; silence gets nothing.
    level(idOf(0, 1));
    EXPECT_NEAR(levelOf(idOf(0, 1)), 36, 1e-9);
    level(idOf(0, 2));
    EXPECT_NEAR(levelOf(idOf(0, 2)), 0, 1e-9);
    editor->undo();
    EXPECT_FALSE(editor->clipLevelGainDB(idOf(0, 2)));
}

TEST_F(LoudnessLevelling, AFailedOrRefusedLevellingChangesNothing) {
    auto muted = footage(2, 2, "muted");
    muted.isMuted = true;
    auto silent = footage(4, 2, "silent");
    silent.hasAudio = false;
    open({row(TrackKind::video, {footage(0, 2, "unreadable"), muted, silent})});
    measure.clipLUFS = {{"unreadable", std::nullopt}, {"muted", -20.0}, {"silent", -20.0}};
    for (std::size_t i = 0; i < 3; ++i) level(idOf(0, i));
    // The measurement failed: no level and no empty undo step.
    EXPECT_TRUE(editor->clipLevelDB.get().empty());
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_FALSE(editor->isAnalyzingLoudness.get());
    EXPECT_EQ(measure.clipCalls, 1);  // the muted and the silent clip were never measured
    level(Uuid::random());
    EXPECT_EQ(measure.clipCalls, 1);
}

TEST_F(LoudnessLevelling, EvenOutLevelsThenTrimsTheMix) {
    open({row(TrackKind::video, {footage(0, 2, "a"), footage(2, 2, "b")})});
    measure.clipLUFS = {{"a", -20.0}, {"b", -8.0}};
    measure.mixLUFS = -15;
    editor->setLoudnessTarget(-14);
    evenOut();
    EXPECT_NEAR(levelOf(idOf(0, 0)), 7, 1e-9);
    EXPECT_NEAR(levelOf(idOf(0, 1)), -5, 1e-9);
    EXPECT_EQ(editor->lastPush()->key, "even-out");
    // The mix was measured with the per-clip gains as linear factors.
    EXPECT_NEAR(measure.lastMixGains.at(idOf(0, 0)), std::pow(10, 6.0 / 20), 1e-6);
    EXPECT_NEAR(measure.lastMixGains.at(idOf(0, 1)), std::pow(10, -6.0 / 20), 1e-6);
    EXPECT_EQ(playback.meterRefreshes, 1);
    EXPECT_EQ(documents.autosaves, 1);
    EXPECT_FALSE(editor->isAnalyzingLoudness.get());

    // Unchanged clips are not measured again; only the mix is.
    measure.mixLUFS = std::nullopt;  // a failed mix scan leaves the gains untrimmed
    evenOut();
    EXPECT_EQ(measure.clipCalls, 2);
    EXPECT_EQ(measure.mixCalls, 2);
    EXPECT_NEAR(levelOf(idOf(0, 0)), 6, 1e-9);
}

TEST_F(LoudnessLevelling, EvenOutLimitsEachClipAndDropsWhatIsNotLevelable) {
    auto mutedRow = row(TrackKind::audio, {sound(0, 2, "onMutedRow")});
    mutedRow.isMuted = true;
    open({row(TrackKind::video, {footage(0, 2, "faint"), footage(2, 2, "silence")}), mutedRow});
    change([&](EditorDocument& d) { d.clipLevelDB[d.tracks.at(1).clips.at(0).id] = 3; });
    measure.clipLUFS = {{"faint", -50.0}, {"silence", -100.0}, {"onMutedRow", -20.0}};
    evenOut();
    EXPECT_NEAR(levelOf(idOf(0, 0)), 24, 1e-9);  // limited, and no trim without a mix reading
    EXPECT_NEAR(levelOf(idOf(0, 1)), 0, 1e-9);
    EXPECT_FALSE(editor->clipLevelGainDB(idOf(1, 0)));  // lost its level
    EXPECT_EQ(measure.clipCalls, 2);
    // The clip on the muted row can still be levelled alone.
    level(idOf(1, 0));
    EXPECT_NEAR(levelOf(idOf(1, 0)), 6, 1e-9);

    // Nothing levelable: one step that clears every level.
    open({row(TrackKind::video, {image(0, 2)})});
    change([&](EditorDocument& d) { d.clipLevelDB[d.tracks.at(0).clips.at(0).id] = 3; });
    evenOut();
    EXPECT_TRUE(editor->clipLevelDB.get().empty());
    EXPECT_EQ(editor->lastPush()->key, "even-out");
}

// A quiet clip with sharp clicks (−34.9 LUFS, −9.3 dBTP) reaches −14 LUFS
// only with +20.9 dB, which would drive its peaks to +11.6 dBTP: its gain is
// held where its true peak reaches −2 dBTP (−1 in the encoded file), and
// it says how far under the target that leaves it. The trim of the mix obeys
// the same ceiling.
TEST_F(LoudnessLevelling, PeaksHoldClipsAndTheTrimUnderTheCeiling) {
    open({row(TrackKind::video, {footage(0, 2, "clicks"), footage(2, 2, "voice")})});
    const Uuid clicks = idOf(0, 0), voice = idOf(0, 1);
    measure.clipLUFS = {{"clicks", -34.9}, {"voice", -20.0}};
    measure.clipPeak = {{"clicks", -9.3}};
    measure.mixLUFS = -15;
    measure.mixPeak = -2;  // the clicks, held at the ceiling
    editor->setLoudnessTarget(-14);
    evenOut();
    EXPECT_NEAR(levelOf(clicks), 7.3, 1e-9);  // −2 − (−9.3); no trim: no room under the ceiling
    EXPECT_NEAR(levelOf(voice), 6, 1e-9);
    EXPECT_NEAR(editor->clipPeakHoldDB(clicks).value_or(0), 20.9 - 7.3, 1e-9);
    EXPECT_FALSE(editor->clipPeakHoldDB(voice));

    // With room under the ceiling the trim lifts the mix, as far as the room goes.
    measure.mixPeak = -2.5;
    evenOut();
    EXPECT_NEAR(levelOf(clicks), 7.8, 1e-9);
    EXPECT_NEAR(levelOf(voice), 6.5, 1e-9);
    // A mix too loud is trimmed down, further where its peaks ask it.
    measure.mixLUFS = -12;
    measure.mixPeak = 2;
    evenOut();
    EXPECT_NEAR(levelOf(clicks), 7.3 - 4, 1e-9);
    EXPECT_NEAR(levelOf(voice), 6 - 4, 1e-9);

    // Levelled alone, the clip is held in the same way.
    editor->clearAllLevels();
    EXPECT_FALSE(editor->clipPeakHoldDB(clicks));  // no level, nothing held
    level(clicks);
    EXPECT_NEAR(levelOf(clicks), 7.3, 1e-9);
    EXPECT_TRUE(editor->clipPeakHoldDB(clicks));
    // A clip edited since its measurement has nothing to say until measured again.
    change([&](EditorDocument& d) { d.tracks.at(0).clips.at(0).sourceStart = 0.5; });
    EXPECT_FALSE(editor->clipPeakHoldDB(clicks));
}

// The meter's reading of a levelled mix under the target with its peaks at
// the ceiling says the mix is held; on the target, or with room, it is not.
TEST_F(LoudnessLevelling, TheMixIsHeldWhenItsReadingPeaksAtTheCeiling) {
    open({row(TrackKind::video, {footage(0, 2, "a")})});
    auto reading = [](double lufs, double peak) {
        LoudnessScan scan;
        scan.integratedLUFS = lufs;
        scan.truePeakDB = peak;
        return scan;
    };
    editor->setLoudnessTarget(-14);
    editor->loudnessMeasured("f", reading(-17, -2));
    EXPECT_FALSE(editor->mixPeakHoldDB());  // nothing levelled
    change([&](EditorDocument& d) { d.clipLevelDB[d.tracks.at(0).clips.at(0).id] = 4; });
    editor->loudnessMeasured("f", reading(-17, -2));
    EXPECT_NEAR(editor->mixPeakHoldDB().value_or(0), 3, 1e-9);
    editor->loudnessMeasured("f", reading(-17, -4));
    EXPECT_FALSE(editor->mixPeakHoldDB());
    editor->loudnessMeasured("f", reading(-14.2, -2));
    EXPECT_FALSE(editor->mixPeakHoldDB());
}

TEST_F(LoudnessLevelling, FadesAndPitchModeMakeAClipMeasureAgain) {
    open({row(TrackKind::video, {footage(0, 4, "a")})});
    measure.clipLUFS = {{"a", -20.0}};
    measure.mixLUFS = -14;
    evenOut();
    ASSERT_EQ(measure.clipCalls, 1);
    const auto id = idOf(0, 0);
    // Volume and position are not heard by the clip's own measurement.
    editor->setClipVolume(id, 0.5f);
    evenOut();
    EXPECT_EQ(measure.clipCalls, 1);
    // A fade and the pitch mode are.
    editor->setClipFade(id, 1.0, std::nullopt);
    evenOut();
    EXPECT_EQ(measure.clipCalls, 2);
    editor->setClipPreservesPitch(id, false);
    evenOut();
    EXPECT_EQ(measure.clipCalls, 3);
}

TEST_F(LoudnessLevelling, TheAnalysingGuardCountsJobs) {
    open({row(TrackKind::video, {footage(0, 2, "a"), footage(2, 2, "b")})});
    measure.clipLUFS = {{"a", -20.0}, {"b", -30.0}};
    measure.hold();
    bool firstDone = false, secondDone = false, evenOutDone = false;
    editor->levelClip(idOf(0, 0), [&] { firstDone = true; });
    editor->levelClip(idOf(0, 1), [&] { secondDone = true; });
    EXPECT_TRUE(editor->isAnalyzingLoudness.get());
    // "Even out" does not start while a levelling job runs.
    editor->evenOutAllClips([&] { evenOutDone = true; });
    EXPECT_TRUE(evenOutDone);
    EXPECT_TRUE(editor->undoStack().empty());
    measure.release();
    runUntil([&] { return firstDone; });
    // The first job's end leaves the guard up while the second still runs.
    EXPECT_EQ(editor->isAnalyzingLoudness.get(), !secondDone);
    runUntil([&] { return secondDone; });
    EXPECT_FALSE(editor->isAnalyzingLoudness.get());
    EXPECT_NEAR(levelOf(idOf(0, 1)), 16, 1e-9);
}

// Levels measured for one project never land in another: "Even out" would
// replace the levels of the project open when it ends with those of the
// one it measured. Once the project it was started in is closed, its
// result is dropped.
TEST_F(LoudnessLevelling, ALevellingForAProjectNoLongerOpenIsDropped) {
    for (const bool evenOutAll : {true, false}) {
        SCOPED_TRACE(evenOutAll ? "even out" : "one clip");
        open({row(TrackKind::video, {footage(0, 2, "a"), footage(2, 2, "b")})});
        measure.clipLUFS = {{"a", -20.0}, {"b", -30.0}, {"c", -25.0}};
        measure.mixLUFS = -14;
        measure.hold();
        bool finished = false;
        if (evenOutAll)
            editor->evenOutAllClips([&] { finished = true; });
        else
            editor->levelClip(idOf(0, 0), [&] { finished = true; });
        // Another project, with a level of its own, opened meanwhile.
        editor->goHome();
        models::ProjectFile other;
        other.id = Uuid::random();
        openStored(other);
        change([](EditorDocument& d) { d.tracks = {row(TrackKind::video, {footage(0, 2, "c")})}; });
        const Uuid own = idOf(0, 0);
        change([&](EditorDocument& d) { d.setLevel(own, -3, std::nullopt); });
        measure.release();
        runUntil([&] { return finished; });
        EXPECT_NEAR(levelOf(own), -3, 1e-9) << "its own level was replaced";
        EXPECT_EQ(editor->clipLevelDB.get().size(), 1u);
        EXPECT_TRUE(editor->undoStack().empty());
        EXPECT_FALSE(editor->isAnalyzingLoudness.get());
    }
}

// Closing a project stops its levelling where it stands. The project put
// in place (opened, from the home screen or not, or made new) is not busy
// with it: its own "Even out" starts at once and lands, and the stopped
// job's end lands nowhere, neither in its levels nor in a save.
TEST_F(LoudnessLevelling, AClosedProjectsLevellingStopsAndLeavesTheNextOneFree) {
    const models::Url otherURL = models::Url::fromFilePath("/projects/Other/o.brimloft");
    const auto openOther = [&] {
        OpenedProject other;
        other.project.name = "Other";
        other.project.tracks = {row(TrackKind::video, {footage(0, 2, "c")})};
        other.urlMap = {{"/media/c.mov", models::Url::fromFilePath("/media/c.mov")}};
        documents.nextOpen = other;
        editor->openProject(otherURL);
    };
    const auto makeNew = [&] {
        editor->newProject();
        change([](EditorDocument& d) { d.tracks = {row(TrackKind::video, {footage(0, 2, "c")})}; });
    };
    const struct {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"another project opened", openOther},
        {"home, then another project opened",
         [&] {
             editor->goHome();
             openOther();
         }},
        {"a new project", makeNew},
        {"home, then a new project",
         [&] {
             editor->goHome();
             makeNew();
         }},
    };
    for (const bool evenOutAll : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(evenOutAll ? "even out, " : "one clip, ") + c.name);
            makeEditor();
            editor->setLoudnessMeasurer(measure.measurer());
            open({row(TrackKind::video, {footage(0, 2, "a"), footage(2, 2, "b")})});
            const std::set<std::string> closedClips = {idOf(0, 0).string(), idOf(0, 1).string()};
            measure.clipLUFS = {{"a", -20.0}, {"b", -30.0}, {"c", -25.0}};
            measure.mixLUFS = -14;
            const std::size_t measuredBefore = measure.measuredClips().size();
            measure.hold();
            bool closedDone = false;
            if (evenOutAll)
                editor->evenOutAllClips([&] { closedDone = true; });
            else
                editor->levelClip(idOf(0, 0), [&] { closedDone = true; });
            // Its first measurement is under way when the project goes.
            runUntil([&] { return measure.waiting() == 1; });
            c.leave();
            const std::size_t savesBefore = documents.saved.size();
            EXPECT_FALSE(editor->isAnalyzingLoudness.get()) << "busy with the closed project's levelling";

            bool ownDone = false;
            editor->evenOutAllClips([&] { ownDone = true; });
            EXPECT_FALSE(ownDone) << "its own Even out was refused";
            EXPECT_TRUE(editor->isAnalyzingLoudness.get());
            measure.release();
            runUntil([&] { return ownDone && closedDone; });

            // Stopped: the closed project's other clip and mix were never
            // measured, and nothing of it was kept.
            const auto measured = measure.measuredClips();
            EXPECT_EQ(std::vector<std::string>(measured.begin() + static_cast<std::ptrdiff_t>(measuredBefore),
                                               measured.end()),
                      std::vector<std::string>{"c"});
            const Uuid own = idOf(0, 0);
            EXPECT_NEAR(levelOf(own), -14 + 25, 1e-9);
            EXPECT_EQ(editor->clipLevelDB.get().size(), 1u);
            EXPECT_EQ(editor->clipMeasurements.size(), 1u);
            ASSERT_EQ(editor->undoStack().size(), 1u);
            EXPECT_EQ(editor->lastPush()->key, "even-out");
            EXPECT_FALSE(editor->isAnalyzingLoudness.get());
            // Every save since is of the project in place, none with a
            // level of the closed one's clips.
            ASSERT_GT(documents.saved.size(), savesBefore);
            for (std::size_t i = savesBefore; i < documents.saved.size(); ++i) {
                const OpenProject& saved = documents.saved[i];
                EXPECT_EQ(saved.url, editor->currentProjectURL.get());
                for (const auto& [clipID, level] : saved.project.clipLevels)
                    EXPECT_FALSE(closedClips.contains(clipID)) << "a level of the closed project saved";
            }
            EXPECT_EQ(documents.saved.back().project.clipLevels, (std::map<std::string, double>{{own.string(), 11}}));
        }
    }
}

TEST_F(LoudnessLevelling, ClearingLevelsAndTheTarget) {
    open({row(TrackKind::video, {footage(0, 2, "a"), footage(2, 2, "b")})});
    const auto a = idOf(0, 0), b = idOf(0, 1);
    editor->clearClipLevel(a);
    editor->clearAllLevels();
    EXPECT_TRUE(editor->undoStack().empty());  // nothing to clear: no step
    change([&](EditorDocument& d) { d.clipLevelDB = {{a, 2.0}, {b, -3.0}}; });
    const int refreshesBefore = playback.meterRefreshes;
    editor->clearClipLevel(a);
    EXPECT_EQ(editor->lastPush()->key, "clear-level");
    EXPECT_FALSE(editor->clipLevelGainDB(a));
    EXPECT_EQ(playback.liveMixes.size(), 1u);
    EXPECT_EQ(playback.meterRefreshes, refreshesBefore + 1) << "the meter measures the new mix at once";
    editor->clearAllLevels();
    EXPECT_EQ(editor->lastPush()->key, "reset-levels");
    EXPECT_TRUE(editor->clipLevelDB.get().empty());
    EXPECT_EQ(playback.liveMixes.size(), 2u);
    EXPECT_EQ(playback.meterRefreshes, refreshesBefore + 2);

    struct Case {
        double asked, expected;
    };
    for (const Case& c : {Case{-14.5, -15}, Case{-8, -9}, Case{-30, -24}, Case{-13.4, -13}}) {
        editor->setLoudnessTarget(c.asked);
        EXPECT_EQ(editor->loudnessTargetLUFS.get(), c.expected) << c.asked;
    }
    const auto steps = editor->undoStack().size();
    editor->setLoudnessTarget(-13);
    editor->setLoudnessTarget(std::nan(""));
    EXPECT_EQ(editor->undoStack().size(), steps);
    EXPECT_EQ(editor->lastPush()->key, "loudness-target");
}

TEST_F(LoudnessLevelling, MeterRefreshIsSkippedWhileTheMixIsUnchanged) {
    open({row(TrackKind::video, {footage(0, 4, "a")})});
    const auto id = idOf(0, 0);
    editor->refreshLoudnessMeter();
    EXPECT_EQ(playback.meterRefreshes, 1);  // no reading yet
    LoudnessScan reading;
    reading.integratedLUFS = -18;
    editor->loudnessMeasured(editor->audioFingerprint(), reading);
    EXPECT_EQ(editor->liveLoudness.get(), reading);
    editor->meterAppeared();
    EXPECT_EQ(playback.meterRefreshes, 1);  // the same mix
    // A fade is heard, so it is a new mix.
    editor->setClipFade(id, std::nullopt, 1.0);
    editor->refreshLoudnessMeter();
    EXPECT_EQ(playback.meterRefreshes, 2);
    // Ten edits 100 ms apart: one refresh, 400 ms after the last.
    playback.meterRefreshes = 0;
    for (int i = 0; i < 10; ++i) {
        editor->setClipVolume(id, 0.5f + 0.01f * static_cast<float>(i));
        scheduler.advance(0.1);
    }
    EXPECT_EQ(playback.meterRefreshes, 0);
    scheduler.advance(0.29);
    EXPECT_EQ(playback.meterRefreshes, 0);
    scheduler.advance(0.02);
    EXPECT_EQ(playback.meterRefreshes, 1);
    // Nothing audible: the reading is none, and it stands for that mix.
    playback.meterRefreshes = 0;
    editor->toggleClipMute(id);
    editor->refreshLoudnessMeter();
    EXPECT_EQ(playback.meterRefreshes, 1);
    editor->loudnessMeasured(audio::Levelling::kSilentMix, std::nullopt);
    EXPECT_FALSE(editor->liveLoudness.get());
    editor->refreshLoudnessMeter();
    EXPECT_EQ(playback.meterRefreshes, 1) << "the same silent mix";
    editor->toggleClipMute(id);
    editor->refreshLoudnessMeter();
    EXPECT_EQ(playback.meterRefreshes, 2);
    // Another project: no reading, no fingerprint, no measurements.
    editor->clipMeasurements[id] = ClipLoudness{-20, -3, "x"};
    editor->replaceDocument(EditorDocument{});
    EXPECT_FALSE(editor->liveLoudness.get());
    EXPECT_FALSE(editor->lastMeterFingerprint);
    EXPECT_TRUE(editor->clipMeasurements.empty());
}

// "Even out" with the real measurement on generated files, and the mix then
// rendered as the player and the export render it (the levels as gains,
// rubberband for pitch): no sample past −2 dBTP, the levels' ceiling.
class EvenOutOnFiles : public LoudnessLevelling {
protected:
    static void SetUpTestSuite() {
        dir_ = new brim::testing::TempDir("brimloft-even-out-");
        clicks_ = media::testing::writeSound(*dir_ / "clicks.wav", media::testing::clicksOnATone(4), 2);
        // A mono 3 kHz hum in step with the clicks' bursts (they start every
        // 1500 of its periods, at its phase), so the two clips' peaks add up.
        std::vector<float> hum(4 * 48000);
        for (std::size_t n = 0; n < hum.size(); ++n)
            hum[n] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 3000 * static_cast<double>(n) / 48000 + 1.0));
        voice_ = media::testing::writeSound(*dir_ / "hum.wav", hum, 1);
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override {
        LoudnessLevelling::SetUp();
        editor->setLoudnessMeasurer({});  // the real one
        editor->setLoudnessTarget(-14);
    }

    static Clip fileClip(const std::filesystem::path& file, const std::string& name, TrackKind kind) {
        Clip c = footage(0, 4, name);
        c.sourceURL = models::Url::fromFilePath(file);
        c.sourceDuration = 4;
        c.kind = kind;
        return c;
    }
    // The whole mix as it plays, measured.
    LoudnessScan played() const {
        auto built = std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(
            composition::BuildRequest::full(editor->document(), editor->loudnessGains())));
        composition::AudioMixer mixer(built);
        const auto samples = mixer.render(0.0, built->duration);
        audio::LoudnessAccumulator accumulator(48000);
        accumulator.feed(samples.data(), static_cast<long long>(samples.size() / 2));
        return accumulator.finish(built->duration);
    }

    static inline brim::testing::TempDir* dir_ = nullptr;
    static inline std::filesystem::path clicks_, voice_;
};

TEST_F(EvenOutOnFiles, AClipOfSharpClicksIsHeldWhereItsPeaksReachTheCeiling) {
    open({row(TrackKind::video, {fileClip(clicks_, "clicks", TrackKind::video)})});
    const Uuid clicks = idOf(0, 0);
    evenOut();
    const ClipLoudness measured = editor->clipMeasurements.at(clicks);
    EXPECT_LT(measured.lufs, -30);
    EXPECT_NEAR(measured.truePeakDB, -9.3, 0.2);
    // The gain to the target would be more than +16 dB; held, about +8.
    EXPECT_NEAR(levelOf(clicks), -2 - measured.truePeakDB, 0.02);
    EXPECT_NEAR(editor->clipPeakHoldDB(clicks).value_or(0), -14 - measured.lufs - levelOf(clicks), 0.02);
    const LoudnessScan mix = played();
    EXPECT_LE(mix.truePeakDB, -2 + 0.01);
    EXPECT_GT(mix.truePeakDB, -2.2);
    EXPECT_NEAR(mix.integratedLUFS, measured.lufs + levelOf(clicks), 0.1);
}

TEST_F(EvenOutOnFiles, MixedWithAMonoClipTheTrimKeepsTheMixUnderTheCeiling) {
    open({row(TrackKind::video, {fileClip(clicks_, "clicks", TrackKind::video)}),
          row(TrackKind::audio, {fileClip(voice_, "voice", TrackKind::audio)})});
    const Uuid clicks = idOf(0, 0), voice = idOf(1, 0);
    evenOut();
    // Each clip was levelled alone (the voice on the target, the clicks held),
    // then both trimmed together: sounding at once, their peaks add up.
    const double voiceAlone = -14 - editor->clipMeasurements.at(voice).lufs;
    const double trim = levelOf(voice) - voiceAlone;
    EXPECT_LT(trim, -0.5);
    EXPECT_NEAR(levelOf(clicks) - trim, -2 - editor->clipMeasurements.at(clicks).truePeakDB, 0.02);
    const LoudnessScan mix = played();
    EXPECT_LE(mix.truePeakDB, -2 + 0.01);
    EXPECT_GT(mix.truePeakDB, -2.2);
    EXPECT_LT(mix.integratedLUFS, -14.5);
    // The meter, reading that mix, says the peaks hold it under the target.
    editor->loudnessMeasured(editor->audioFingerprint(), mix);
    EXPECT_NEAR(editor->mixPeakHoldDB().value_or(0), -14 - mix.integratedLUFS, 1e-9);
}

TEST(LoudnessFingerprints, WhatEachOneHears) {
    auto base = footage(1, 4, "a");
    base.sourceStart = 2;
    const auto clipPrint = audio::Levelling::clipFingerprint(base);
    EXPECT_EQ(clipPrint, "/media/a.mov|2|4|0|0|pitch");
    auto moved = base;
    moved.timelineStart = 7;
    moved.volume = 0.3f;
    EXPECT_EQ(audio::Levelling::clipFingerprint(moved), clipPrint);
    auto withSound = base;
    withSound.audioURL = models::Url::fromFilePath("/media/voice.m4a");
    EXPECT_EQ(audio::Levelling::clipFingerprint(withSound), "/media/voice.m4a|2|4|0|0|pitch");

    models::Document doc;
    EXPECT_EQ(audio::Levelling::audioFingerprint(doc), "empty");
    doc.tracks = {row(TrackKind::video, {base})};
    const auto mixPrint = audio::Levelling::audioFingerprint(doc);
    EXPECT_THAT(mixPrint, ::testing::MatchesRegex("[0-9a-f]+"));
    EXPECT_NE(mixPrint.front(), '0');
    struct Change {
        const char* what;
        std::function<void(models::Document&)> apply;
        bool changes;
    };
    const Change changes[] = {
        {"level", [](models::Document& d) { d.clipLevelDB[d.tracks.at(0).clips.at(0).id] = 1.234; }, true},
        {"row volume", [](models::Document& d) { d.tracks.at(0).volume = 0.5f; }, true},
        {"fade", [](models::Document& d) { d.tracks.at(0).clips.at(0).fadeOut = 0.5; }, true},
        {"pitch mode", [](models::Document& d) { d.tracks.at(0).clips.at(0).preservesPitch = false; }, true},
        {"position", [](models::Document& d) { d.tracks.at(0).clips.at(0).timelineStart = 3; }, true},
        {"target", [](models::Document& d) { d.loudnessTargetLUFS = -20; }, false},
        {"picture", [](models::Document& d) { d.tracks.at(0).clips.at(0).scale = 2; }, false},
        {"row mute", [](models::Document& d) { d.tracks.at(0).isMuted = true; }, true},
    };
    for (const auto& c : changes) {
        auto changed = doc;
        c.apply(changed);
        EXPECT_EQ(audio::Levelling::audioFingerprint(changed) != mixPrint, c.changes) << c.what;
    }
    // Levels are compared as written with two decimals.
    auto a = doc, b = doc;
    a.clipLevelDB[base.id] = 1.001;
    b.clipLevelDB[base.id] = 1.004;
    EXPECT_EQ(audio::Levelling::audioFingerprint(a), audio::Levelling::audioFingerprint(b));
}

// A measurement holds only for the bytes it measured: "Even out" measures a
// clip again when its file holds other bytes, even under the same name and
// time (the editor has not looked at the file since), and keeps the
// measurement when only the file's identity moved on (touched). What each
// level was measured on is kept beside it in the document for the export,
// whatever happens to the file.
TEST_F(EvenOutOnFiles, AMeasurementHoldsOnlyForTheBytesItMeasured) {
    const std::filesystem::path take = *dir_ / "take.wav";
    std::filesystem::copy_file(clicks_, take, std::filesystem::copy_options::overwrite_existing);
    open({row(TrackKind::video, {fileClip(take, "take", TrackKind::video)})});
    const Uuid id = idOf(0, 0);
    evenOut();
    const ClipLoudness clicks = editor->clipMeasurements.at(id);
    EXPECT_EQ(clicks.sound.path, take);
    ASSERT_TRUE(clicks.basis());
    EXPECT_EQ(editor->clipLevelBasis.get().at(id), *clicks.basis());

    ASSERT_TRUE(brim::testing::harmlessChanges().front().change(take));
    evenOut();
    EXPECT_EQ(editor->clipMeasurements.at(id), clicks) << "the same bytes: not measured again";

    brim::testing::replaceKeepingTime(take, brim::testing::readFile(voice_), brim::testing::Replacement::renamedOver);
    evenOut();
    const ClipLoudness hum = editor->clipMeasurements.at(id);
    EXPECT_GT(hum.lufs, clicks.lufs + 3) << "measured again: the hum is louder than the clicks";
    ASSERT_TRUE(hum.basis());
    EXPECT_EQ(editor->clipLevelBasis.get().at(id), *hum.basis());
    EXPECT_TRUE(audio::Levelling::levelHolds(*hum.basis(), media::FileVersion::checked(take)));
    EXPECT_FALSE(audio::Levelling::levelHolds(*clicks.basis(), media::FileVersion::checked(take)));
}

// What a level was measured on goes wherever the level goes, as one: a
// split's second half and a pasted copy get the level with its basis, a
// duplicate gets neither (it gets no level), a trim or a fade keeps both,
// Undo and Redo restore each level with the basis it was set from (never a
// newer one), and a save and an opening keep them.
TEST_F(EvenOutOnFiles, WhatALevelWasMeasuredOnGoesWithItThroughEveryEdit) {
    const std::filesystem::path take = *dir_ / "travelling.wav";
    std::filesystem::copy_file(clicks_, take, std::filesystem::copy_options::overwrite_existing);
    open({row(TrackKind::video, {fileClip(take, "take", TrackKind::video)})});
    const Uuid id = idOf(0, 0);
    evenOut();
    const auto basisOf = [&](const Uuid& clip) -> std::optional<models::LevelBasis> {
        const auto& basis = editor->clipLevelBasis.get();
        if (auto it = basis.find(clip); it != basis.end()) return it->second;
        return std::nullopt;
    };
    const std::optional<models::LevelBasis> clicks = basisOf(id);
    ASSERT_TRUE(clicks);
    const double level = levelOf(id);

    editor->select(id, false);
    editor->seek(2);
    editor->splitSelectedAtPlayhead();
    const Uuid second = idOf(0, 1);
    editor->copySelectedClips();
    editor->pasteClips(10);
    const Uuid pasted = idOf(0, 2);
    editor->select(id, false);
    editor->duplicateSelection();
    const Uuid duplicate = *editor->selectedClipID.get();
    editor->trimClip(id, EditorViewModel::Edge::trailing, -0.5);
    editor->setClipFade(second, 0.2, std::nullopt);
    for (const Uuid& clip : {id, second, pasted}) {
        EXPECT_EQ(levelOf(clip), level);
        EXPECT_EQ(basisOf(clip), clicks);
    }
    EXPECT_FALSE(editor->clipLevelGainDB(duplicate));
    EXPECT_FALSE(basisOf(duplicate));

    // Other bytes at the take's path, evened out again: every level is set
    // from the new bytes. Undo brings back the levels of the clicks with
    // what they were measured on, Redo those of the new bytes.
    brim::testing::replaceKeepingTime(take, brim::testing::readFile(voice_), brim::testing::Replacement::renamedOver);
    const auto levelsBefore = editor->clipLevelDB.get();
    const auto basisBefore = editor->clipLevelBasis.get();
    evenOut();
    const auto levelsAfter = editor->clipLevelDB.get();
    const auto basisAfter = editor->clipLevelBasis.get();
    ASSERT_TRUE(basisOf(id));
    EXPECT_NE(basisOf(id), clicks);
    EXPECT_EQ(basisAfter.size(), 4u);
    editor->undo();
    EXPECT_EQ(editor->clipLevelDB.get(), levelsBefore);
    EXPECT_EQ(editor->clipLevelBasis.get(), basisBefore);
    editor->redo();
    EXPECT_EQ(editor->clipLevelDB.get(), levelsAfter);
    EXPECT_EQ(editor->clipLevelBasis.get(), basisAfter);

    openStored(models::ProjectStore::decode(models::ProjectStore::encode(editor->projectFile())));
    EXPECT_EQ(editor->clipLevelDB.get(), levelsAfter);
    EXPECT_EQ(editor->clipLevelBasis.get(), basisAfter);
}

}  // namespace
}  // namespace brim::editor::testing
