/*
 * Turns a timeline time into the preview's grade. activeSegments picks the segments covering the
 * time and puts them in stacking order. The key and chain functions then read that list with the
 * same precedence: a trial whose preset the library knows comes first, then nothing while grades
 * are hidden, then each segment whose preset exists. A segment with an unknown preset drops out of
 * both the key and the chain.
 */
#include "editor/GradeStack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "filters/FilterPreset.h"

namespace brim::editor {

using models::FilterClip;

namespace {
// strength × 100 rounded half away from zero, as a whole decimal number.
std::string percent(double strength) {
    // Example: a strength of 0.125 gives 12.5, which rounds to 13; a strength of -0.004 gives
    // -0.4, which rounds to -0.0.
    double rounded = std::round(strength * 100);
    // -0.0 compares equal to 0, so this assignment turns negative zero into plain zero, and %.0f
    // prints "0".
    if (rounded == 0) rounded = 0;  // no "-0"
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rounded);
    return text;
}

// No preset id, or an id the library does not find, both count as no trial, so the callers fall
// through to the segments.
std::optional<filters::FilterPreset> trialPreset(const GradeTrial& trial) {
    if (!trial.presetID) return std::nullopt;
    return filters::FilterLibrary::preset(*trial.presetID);
}
}  // namespace

// The end is exclusive: a segment starting at 2 with duration 3 is active for t from 2 up to but
// not including 5.
std::vector<FilterClip> activeSegments(const models::CowList<FilterClip>& segments, double t) {
    std::vector<FilterClip> active;
    for (const auto& segment : segments)
        if (segment.timelineStart <= t && t < segment.timelineStart + segment.duration) active.push_back(segment);
    // Lane ascending gives lowest-lane-first stacking. Segments with equal lane and start keep
    // their list order.
    std::stable_sort(active.begin(), active.end(), [](const FilterClip& a, const FilterClip& b) {
        if (a.lane != b.lane) return a.lane < b.lane;
        return a.timelineStart < b.timelineStart;
    });
    return active;
}

std::vector<filters::FilterChain> gradeChains(const std::vector<FilterClip>& active) {
    std::vector<filters::FilterChain> chains;
    for (const auto& segment : active)
        if (auto preset = filters::FilterLibrary::preset(segment.presetID))
            chains.push_back(preset->makeFilters(segment.strength));
    return chains;
}

std::optional<std::string> previewFilterKey(const std::vector<FilterClip>& active, bool gradesVisible,
                                            const GradeTrial& trial) {
    if (trialPreset(trial)) return "lib:" + *trial.presetID + ":" + percent(trial.strength);
    if (!gradesVisible) return std::nullopt;
    std::string key;
    for (const auto& segment : active) {
        if (!filters::FilterLibrary::preset(segment.presetID)) continue;
        // Example: two known segments at strengths 0.5 and 1 give "seg:<id1>:50|<id2>:100".
        key += key.empty() ? "seg:" : "|";
        key += segment.id.string() + ":" + percent(segment.strength);
    }
    // When no segment has a known preset, the result is the same as hidden grades.
    if (key.empty()) return std::nullopt;
    return key;
}

filters::FilterChain previewFilterStack(const std::vector<FilterClip>& active, bool gradesVisible,
                                        const GradeTrial& trial) {
    if (auto preset = trialPreset(trial)) return preset->makeFilters(trial.strength);
    if (!gradesVisible) return {};
    filters::FilterChain chain;
    // Each segment's filters are appended whole, so every step of the lower lane runs before any
    // step of the next.
    for (auto& step : gradeChains(active)) chain.insert(chain.end(), step.begin(), step.end());
    return chain;
}

}  // namespace brim::editor
