/*
 * Fills the registry with the diagnostic modes. Each mode gets its step, name, flags and a wait
 * style, plus the one entry point that style uses. `InsideMode` modes get `runIfRequested`, which
 * returns an exit status or nothing. `MainThreadTask` modes get `start`, which reports through a
 * done callback. `BackgroundTask` modes get `run`, which returns pass or fail. The add calls are
 * not in step order; each mode carries its own step.
 */
#include "diagnostics/CacheSelfTest.h"
#include "diagnostics/CaptionAudioSelfTest.h"
#include "diagnostics/DiagnosticRegistry.h"
#include "diagnostics/LaneSelfTest.h"
#include "diagnostics/LoudnessSelfTest.h"
#include "diagnostics/RelinkSelfTest.h"
#include "diagnostics/SelfTest.h"
#include "diagnostics/SpeedSelfTest.h"
#include "diagnostics/WaveformSelfTest.h"
#include "platform/qt/QtScheduler.h"

#include <iostream>
#include <utility>

namespace brim::diagnostics {

// Dispatch steps, first match wins:
//  1 selftest family   2 loudness family   3 wavetest   4 lanetest
//  5 speedtest         6 captionaudiotest  7 relinktest 8 cachename/cachetest
// A mode that this build does not have yet is simply not registered, so its
// flag starts the editor like any unknown flag.
void registerDiagnosticModes(DiagnosticRegistry& registry) {
    // The media and export checks: only those whose engines this build has.
    if (auto flags = SelfTest::offeredFlags(); !flags.empty()) {
        // Registered only when at least one check has every engine it drives. With none,
        // "--selftest" and its siblings fall through to the editor.
        DiagnosticMode selftest;
        selftest.step = 1;
        selftest.name = "selftest";
        // The flags come from the if-initialiser and are moved in, so only offered checks are
        // listed.
        selftest.flags = std::move(flags);
        selftest.style = WaitStyle::InsideMode;
        selftest.runIfRequested = [](const Arguments& args) { return SelfTest::runIfRequested(args); };
        registry.add(std::move(selftest));
    }

    DiagnosticMode lanetest;
    lanetest.step = 4;
    lanetest.name = "lanetest";
    lanetest.flags = {"--lanetest"};
    lanetest.style = WaitStyle::InsideMode;
    lanetest.runIfRequested = [](const Arguments& args) { return LaneSelfTest::runIfRequested(args); };
    registry.add(std::move(lanetest));

    DiagnosticMode relinktest;
    relinktest.step = 7;
    relinktest.name = "relinktest";
    relinktest.flags = {"--relinktest"};
    relinktest.style = WaitStyle::MainThreadTask;
    // The relink check runs on the Qt main-thread scheduler against the shared editor and reports
    // through `done` once it has finished.
    relinktest.start = [](std::function<void(bool)> done) {
        RelinkSelfTest::start(platform::QtScheduler::shared(), std::cout, std::move(done));
    };
    registry.add(std::move(relinktest));
    DiagnosticMode loudness;
    loudness.step = 2;
    loudness.name = "loudness";
    // Listed in the order `LoudnessSelfTest::runIfRequested` looks for them.
    loudness.flags = {"--loudnessfile", "--makedemo", "--audioonlytest", "--leveltest", "--loudnesstest"};
    loudness.style = WaitStyle::InsideMode;
    loudness.runIfRequested = [](const Arguments& args) { return LoudnessSelfTest::runIfRequested(args); };
    registry.add(std::move(loudness));

    DiagnosticMode wavetest;
    wavetest.step = 3;
    wavetest.name = "wavetest";
    wavetest.flags = {"--wavetest"};
    wavetest.style = WaitStyle::InsideMode;
    wavetest.runIfRequested = [](const Arguments& args) { return WaveformSelfTest::runIfRequested(args); };
    registry.add(std::move(wavetest));
    DiagnosticMode cachetest;
    cachetest.step = 8;
    cachetest.name = "cachetest";
    // Two flags share one mode; `CacheSelfTest` decides which applies.
    cachetest.flags = {"--cachename", "--cachetest"};
    cachetest.style = WaitStyle::InsideMode;
    cachetest.runIfRequested = [](const Arguments& args) { return CacheSelfTest::runIfRequested(args); };
    registry.add(std::move(cachetest));

    DiagnosticMode speedtest;
    speedtest.step = 5;
    speedtest.name = "speedtest";
    speedtest.flags = {"--speedtest"};
    speedtest.style = WaitStyle::BackgroundTask;
    speedtest.run = [] {
        const bool passed = SpeedSelfTest::run(std::cout);
        // Flushed before the verdict is returned, so every line of the check has been written
        // before the process acts on the result.
        std::cout.flush();
        return passed;
    };
    registry.add(std::move(speedtest));

    DiagnosticMode captionaudiotest;
    captionaudiotest.step = 6;
    captionaudiotest.name = "captionaudiotest";
    captionaudiotest.flags = {"--captionaudiotest"};
    captionaudiotest.style = WaitStyle::BackgroundTask;
    captionaudiotest.run = [] {
        const bool passed = CaptionAudioSelfTest::run(std::cout);
        std::cout.flush();
        return passed;
    };
    registry.add(std::move(captionaudiotest));
}

}  // namespace brim::diagnostics
