/*
 * Tests LaneSelfTest on a headless editor that runs on a virtual clock with settings held in
 * memory. The tests cover the full run's output and end state, RuleLog's line format and status,
 * the three overlap invariants on documents written directly through edit, and the mode's place in
 * the diagnostic dispatch. Each test builds its own LaneEditor, so no editor state passes between
 * tests.
 */
#include "diagnostics/LaneSelfTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticRegistry.h"
#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"

using namespace brim;
using diagnostics::LaneSelfTest::RuleLog;
using editor::EditorViewModel;

namespace {

// getline drops each newline, so text that ends in a newline gives no trailing empty entry.
std::vector<std::string> laneLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A headless editor on a virtual clock and in-memory settings.
struct LaneEditor {
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    // Declared after scheduler and settings: members are initialised in declaration order, and the
    // environment refers to both.
    EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
};

// Every clip shares one source path and a 60 s source, so only the start and length vary between
// clips.
models::Clip laneTestClip(double start, double length) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath("/tmp/x.mov");
    c.timelineStart = start;
    c.duration = length;
    c.sourceDuration = 60;
    return c;
}

}  // namespace

// The whole run on an editor of its own: every rule of every section passes
// once (twice for the ripple sections), and the run leaves ripple off.
TEST(LaneSelfTest, EveryRulePassesOnTheEditorAndTheRunEndsCleanly) {
    LaneEditor e;
    std::ostringstream out;
    EXPECT_EQ(diagnostics::LaneSelfTest::run(e.editor, out), 0) << out.str();
    const auto lines = laneLines(out.str());
    // 8 + 2 + 20 + 14 + 6 + 2 + 1 + 6 + 7 + 8 + 3 rules, then the summary.
    ASSERT_EQ(lines.size(), 78u) << out.str();
    // rfind at position 0 is a prefix test. Every line except the summary must be an ok line.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("[lanetest] ok   \u2014 ", 0), 0u) << lines[i];
    EXPECT_EQ(lines.back(), "[lanetest] PASSED");
    // Labels are distinct except where a section runs per ripple setting.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[lanetest] ok   \u2014 a blocked head trim leaves the clip alone rather than re-cutting "
                         "it in place"),
              2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[lanetest] ok   \u2014 \u2026free placement leaves the gap"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[lanetest] ok   \u2014 \u2026ripple closes the gap behind it"), 1);

    // After the run, autosave is still suppressed, ripple is off in both the editor and its saved
    // setting, and the tracks, text overlays and filters are all empty.
    EXPECT_TRUE(e.editor.suppressAutosave);
    EXPECT_FALSE(e.editor.rippleEnabled.get());
    EXPECT_EQ(e.settings.boolean(platform::settings_keys::rippleEnabled), false);
    EXPECT_TRUE(e.editor.tracks.get().empty());
    EXPECT_TRUE(e.editor.textOverlays.get().empty());
    EXPECT_TRUE(e.editor.filters.get().empty());
}

TEST(LaneSelfTest, FailuresAreListedInRunOrderAndGiveStatusOne) {
    std::ostringstream out;
    RuleLog log(out);
    log.check(true, "first");
    log.check(false, "second (ripple off)");
    log.check(false, "second (ripple on)");
    // finish returns 1 when any check failed, and lists the failed labels in run order joined by
    // "; ".
    EXPECT_EQ(log.finish(), 1);
    EXPECT_EQ(out.str(),
              "[lanetest] ok   \u2014 first\n"
              "[lanetest] FAIL \u2014 second (ripple off)\n"
              "[lanetest] FAIL \u2014 second (ripple on)\n"
              "[lanetest] FAILED (2): second (ripple off); second (ripple on)\n");

    std::ostringstream clean;
    RuleLog passing(clean);
    passing.check(true, "only");
    EXPECT_EQ(passing.finish(), 0);
    EXPECT_EQ(clean.str(), "[lanetest] ok   \u2014 only\n[lanetest] PASSED\n");
}

TEST(LaneSelfTest, OverlapInvariantsAllowTouchingAndRoundingButNotRealOverlaps) {
    struct Case {
        double secondStart;
        bool passes;
    };
    // The first clip covers 0...2.
    for (const Case& c : {Case{2.0, true}, Case{2.0 - 0.9e-6, true}, Case{2.0 - 1e-5, false}, Case{1.0, false},
                          Case{5.0, true}}) {
        LaneEditor e;
        models::Track row;
        row.name = "Row";
        // The clips are listed later one first, so the check cannot assume they are sorted by
        // start.
        row.clips = {laneTestClip(c.secondStart, 1), laneTestClip(0, 2)};  // out of order on purpose
        // Writes the track straight into the document without an undo entry, bypassing the
        // editor's packing.
        e.editor.edit(EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.tracks = {row}; });
        EXPECT_EQ(diagnostics::LaneSelfTest::noOverlaps(e.editor), c.passes) << c.secondStart;
    }
    // An empty editor passes all three checks, since there is nothing to compare.
    LaneEditor empty;
    EXPECT_TRUE(diagnostics::LaneSelfTest::noOverlaps(empty.editor));
    EXPECT_TRUE(diagnostics::LaneSelfTest::noTextOverlaps(empty.editor));
    EXPECT_TRUE(diagnostics::LaneSelfTest::noFilterOverlaps(empty.editor));
}

// Overlaps between lanes are allowed; on one lane they are not. The lanes
// are written directly, bypassing the packing the editor's operations do.
TEST(LaneSelfTest, LaneInvariantsCompareOnlyItemsOfOneLane) {
    // The second items overlap the first from 1 to 3. The checks report the overlap only when
    // secondLane is 0, the same lane as the first items.
    for (const int secondLane : {0, 1}) {
        LaneEditor e;
        models::TextOverlay t1, t2;
        t1.start = 0;
        t1.end = 3;
        t2.start = 1;
        t2.end = 4;
        t2.lane = secondLane;
        models::FilterClip f1, f2;
        f1.presetID = f2.presetID = "vivid";
        f1.timelineStart = 0;
        f1.duration = 3;
        f2.timelineStart = 1;
        f2.duration = 3;
        f2.lane = secondLane;
        e.editor.edit(EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
            d.textOverlays = {t1, t2};
            d.filters = {f1, f2};
        });
        const bool separate = secondLane == 1;
        EXPECT_EQ(diagnostics::LaneSelfTest::noTextOverlaps(e.editor), separate) << secondLane;
        EXPECT_EQ(diagnostics::LaneSelfTest::noFilterOverlaps(e.editor), separate) << secondLane;
    }
}

TEST(LaneSelfTest, TheModeIsStepFourOfTheDispatchAndIgnoresOtherArguments) {
    // A fresh registry filled by registerDiagnosticModes, so the shared registry is left alone.
    diagnostics::DiagnosticRegistry registry;
    diagnostics::registerDiagnosticModes(registry);
    const auto& modes = registry.modes();
    const auto lane = std::find_if(modes.begin(), modes.end(), [](const auto& m) { return m.name == "lanetest"; });
    ASSERT_NE(lane, modes.end());
    EXPECT_EQ(lane->step, 4);
    EXPECT_EQ(lane->style, diagnostics::WaitStyle::InsideMode);
    EXPECT_EQ(lane->flags, std::vector<std::string>{"--lanetest"});
    // The flag is found even after the program name.
    EXPECT_TRUE(registry.selectsDiagnostic({"brimloft", "--lanetest"}));
    // Without the exact flag the hook returns before it touches the editor.
    EXPECT_FALSE(diagnostics::LaneSelfTest::runIfRequested({"brimloft"}).has_value());
    // Neither "--lanetest=1" nor a bare "lanetest" equals the flag, so no status comes back.
    EXPECT_FALSE(diagnostics::LaneSelfTest::runIfRequested({"brimloft", "--lanetest=1", "lanetest"}).has_value());
}
