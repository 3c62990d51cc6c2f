#pragma once
// Which grade applies at a timeline time, as pure functions: the segments
// active at a time in the order their grades stack, the chains they run, and
// the preview's change key and filter chain.
//
// The preview asks for the key on every display tick and rebuilds its baked
// grade (tens of milliseconds for a table) only when the key changes, so the
// key reads the segments and builds one short string, nothing more. Key and
// chain follow the same rules: a library trial replaces the segments; hidden
// grades show nothing; only segments whose preset exists count; lowest lane
// first.
#include <optional>
#include <string>
#include <vector>

#include "filters/FilterChain.h"
#include "models/CowList.h"
#include "models/FilterClip.h"

namespace brim::editor {

// The segments with timelineStart <= t < timelineStart + duration, by lane
// and, within a lane, by start (stable: equal ones keep their list order).
std::vector<models::FilterClip> activeSegments(const models::CowList<models::FilterClip>& segments, double t);

// One chain per active segment whose preset exists, in stacking order.
std::vector<filters::FilterChain> gradeChains(const std::vector<models::FilterClip>& active);

// A preset tried live from the filter library.
struct GradeTrial {
    std::optional<std::string> presetID;
    double strength = 1.0;
};

// "lib:<preset id>:<percent>" for a trial of a known preset; else, with
// grades shown, "seg:" and "<SEGMENT UUID>:<percent>" per active segment of a
// known preset joined with "|"; else nothing. Percent = strength × 100
// rounded half away from zero.
std::optional<std::string> previewFilterKey(const std::vector<models::FilterClip>& active, bool gradesVisible,
                                            const GradeTrial& trial);

// The chain the preview runs under the same rules: the trial's preset alone,
// or nothing while grades are hidden, or the active segments' chains joined,
// lowest lane first.
filters::FilterChain previewFilterStack(const std::vector<models::FilterClip>& active, bool gradesVisible,
                                        const GradeTrial& trial);

}  // namespace brim::editor
