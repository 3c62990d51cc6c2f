#pragma once
// "--lanetest": the editing rules of the timeline, checked headless on the
// real editor state object. Every rule calls the operations the timeline and
// the panels call and then reads the editor's published state; no media file
// is ever opened (the seeded clips only name files).
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "models/Uuid.h"

namespace brim::editor {
class EditorViewModel;
}

namespace brim::diagnostics {

namespace LaneSelfTest {

// The mode's entry in the start-up dispatch: nothing without "--lanetest",
// otherwise the exit status of a run on EditorViewModel::shared().
std::optional<int> runIfRequested(const std::vector<std::string>& args);

// One run of every rule section on `editor`, lines to `out`; 0 when every
// rule passed, 1 otherwise. Autosave stays suppressed afterwards.
int run(editor::EditorViewModel& editor, std::ostream& out);

// The rules' lines and the summary: "[lanetest] ok   — label" or
// "[lanetest] FAIL — label" per rule (a failure never stops the run), then
// "[lanetest] PASSED" or "[lanetest] FAILED (n): " and the failed labels
// joined by "; " in run order.
class RuleLog {
public:
    explicit RuleLog(std::ostream& out) : out_(out) {}
    void check(bool ok, const std::string& label);
    // Prints the summary; the exit status (0 all passed, 1 otherwise).
    int finish();
    const std::vector<std::string>& failed() const { return failed_; }

private:
    std::ostream& out_;
    std::vector<std::string> failed_;
};

// The three overlap invariants the rules share.
bool noOverlaps(const editor::EditorViewModel& editor);
bool noTextOverlaps(const editor::EditorViewModel& editor);
bool noFilterOverlaps(const editor::EditorViewModel& editor);

// The seeded projects. Each replaces the state it names wholesale (no undo
// step) and leaves the rest of the editor state alone.
std::tuple<models::Uuid, models::Uuid> seedImageRow(editor::EditorViewModel& editor);
models::Uuid seedSingleImage(editor::EditorViewModel& editor, double start, double duration);
std::tuple<models::Uuid, models::Uuid, models::Uuid> seedHeadTrimProject(editor::EditorViewModel& editor);
std::tuple<models::Uuid, models::Uuid, models::Uuid> seedTwoVideoRows(editor::EditorViewModel& editor);

}  // namespace LaneSelfTest

}  // namespace brim::diagnostics
