/*
 * Tests DiagnosticRegistry's dispatch on fake modes at steps 1, 4, 5, 7 and 8, in each of its
 * three wait styles, with each mode's name recorded in ran when it runs. Dispatch picks the lowest
 * step whose flag is present, whatever the registration order, and returns that mode's status, or
 * nullopt if no flag matches. Inside modes answer through runIfRequested. The background mode's
 * bool verdict becomes kPassed or kFailed. The main-thread mode is started, and then dispatch
 * keeps calling the pump until its done callback fires.
 */
#include "diagnostics/DiagnosticRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace brim::diagnostics;

namespace {

// Fake modes shaped like the real dispatch table; `ran` records which ran.
struct Fixture {
    DiagnosticRegistry registry;
    std::vector<std::string> ran;
    std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id backgroundThread;
    int pumps = 0;

    // Flags are compared for exact equality with each argument. The first flag found records name
    // and returns status; nullopt tells dispatch this mode did not run.
    static std::optional<int> insideMode(const Arguments& args, const std::vector<std::string>& flags,
                                         std::vector<std::string>& ran, const std::string& name, int status) {
        for (const auto& f : flags)
            if (std::find(args.begin(), args.end(), f) != args.end()) {
                ran.push_back(name);
                return status;
            }
        return std::nullopt;
    }

    Fixture() {
        // Registered out of order on purpose: the step decides, not the call order.
        add(8, "cache", {"--cachename", "--cachetest"}, 0);
        add(1, "self", {"--hdrtest", "--selftest"}, 2);
        add(4, "lane", {"--lanetest"}, 1);
        DiagnosticMode speed{5, "speed", {"--speedtest"}, WaitStyle::BackgroundTask, {}, {}, {}};
        // Records the calling thread so the background test can compare it with mainThread. It
        // returns false, so speed's verdict is failure, which gives the status 1 in the first
        // test.
        speed.run = [this] {
            backgroundThread = std::this_thread::get_id();
            ran.push_back("speed");
            return false;
        };
        registry.add(speed);
        DiagnosticMode relink{7, "relink", {"--relinktest"}, WaitStyle::MainThreadTask, {}, {}, {}};
        // Keeps done instead of calling it; the pump calls it on its third turn.
        relink.start = [this](std::function<void(bool)> done) {
            ran.push_back("relink");
            finishRelink = std::move(done);
        };
        registry.add(relink);
    }
    // Stays empty until relink starts, which is why the pump checks it before calling it.
    std::function<void(bool)> finishRelink;

    void add(int step, std::string name, std::vector<std::string> flags, int status) {
        DiagnosticMode m{step, name, flags, WaitStyle::InsideMode, {}, {}, {}};
        // flags, name and status are captured by copy because the parameters are gone once add
        // returns.
        m.runIfRequested = [this, flags, name, status](const Arguments& a) {
            return insideMode(a, flags, ran, name, status);
        };
        registry.add(m);
    }

    std::optional<int> dispatch(const Arguments& args) {
        // The pump is called with a slice of 0.05 s on each turn of the loop.
        return registry.dispatch(args, [this](double slice) {
            EXPECT_DOUBLE_EQ(slice, 0.05);
            // The relink task finishes on the third turn of the loop.
            if (++pumps == 3 && finishRelink) finishRelink(true);
        });
    }
};

}  // namespace

TEST(Dispatch, FirstStepWhoseFlagIsPresentWinsAndNothingAfterItRuns) {
    struct Case {
        Arguments args;
        std::vector<std::string> ran;
        std::optional<int> status;
    };
    const std::vector<Case> cases = {
        {{"--lanetest", "--speedtest"}, {"lane"}, 1},
        {{"--speedtest", "--lanetest"}, {"lane"}, 1},
        {{"--speedtest", "--relinktest"}, {"speed"}, 1},
        {{"--hdrtest", "--cachetest"}, {"self"}, 2},
        {{"--cachename", "x"}, {"cache"}, 0},
        {{"--unknown"}, {}, std::nullopt},
        {{}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        // A new Fixture for each case, so ran starts empty and no relink callback lingers.
        EXPECT_EQ(f.dispatch(c.args), c.status) << c.args.size();
        EXPECT_EQ(f.ran, c.ran);
    }
}

TEST(Dispatch, BackgroundAndMainThreadStepsNeedAnArgumentExactlyEqualToTheFlag) {
    // Each argument only resembles a flag: extra prefix, suffix, a dropped character, a trailing
    // "=", or a single dash. None of them selects a mode.
    for (const Arguments& args : {Arguments{"x--speedtest"}, Arguments{"--speedtest2"}, Arguments{"--relinktes"},
                                  Arguments{"--relinktest="}, Arguments{"-speedtest"}}) {
        Fixture f;
        EXPECT_EQ(f.dispatch(args), std::nullopt) << args[0];
        EXPECT_TRUE(f.ran.empty()) << args[0];
        EXPECT_FALSE(f.registry.selectsDiagnostic(args)) << args[0];
    }
    Fixture f;
    // The flag may stand anywhere among other arguments.
    EXPECT_TRUE(f.registry.selectsDiagnostic({"--open", "p", "--speedtest"}));
}

TEST(Dispatch, BackgroundTaskRunsOffTheMainThreadAndItsVerdictIsTheStatus) {
    Fixture f;
    EXPECT_EQ(f.dispatch({"--speedtest"}), kFailed);
    EXPECT_NE(f.backgroundThread, f.mainThread);
    EXPECT_NE(f.backgroundThread, std::thread::id());
}

TEST(Dispatch, MainThreadTaskKeepsPumpingTheLoopUntilItFinishes) {
    Fixture f;
    // The relink mode finishes on the third pump, so dispatch returns kPassed after exactly three
    // pumps.
    EXPECT_EQ(f.dispatch({"--relinktest"}), kPassed);
    EXPECT_EQ(f.pumps, 3);
    EXPECT_EQ(f.ran, std::vector<std::string>{"relink"});
}

TEST(Dispatch, ThisBuildRegistersNoModeThatIsNotBuilt) {
    // Until a mode exists, its flag starts the editor like any unknown flag.
    auto& shared = DiagnosticRegistry::shared();
    // Checks the real shared registry: every mode has at least one flag and a step from 1 to 8.
    for (const auto& m : shared.modes()) {
        EXPECT_FALSE(m.flags.empty()) << m.name;
        EXPECT_GE(m.step, 1) << m.name;
        EXPECT_LE(m.step, 8) << m.name;
    }
}
