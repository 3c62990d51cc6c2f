/*
 * Holds its own copy of the grade segments and answers, for a time, which are active and in what
 * order. stackAt and keyAt both skip presets the library does not know, so a key names exactly the
 * stack built for the same time.
 */
#include "composition/GradePlan.h"

#include "filters/FilterPreset.h"

#include <algorithm>
#include <cstdio>

namespace brim::composition {

GradePlan::GradePlan(const models::CowList<models::FilterClip>& segments) : segments_(segments.begin(), segments.end()) {}

GradePlan::GradePlan(const models::CowList<models::FilterClip>& segments, double lead)
    : segments_(segments.begin(), segments.end()), lead_(lead) {}

GradePlan GradePlan::of(const models::Document& document) {
    return document.filtersVisible ? GradePlan(document.filters) : GradePlan();
}

std::vector<models::FilterClip> GradePlan::segmentsAt(double t) const {
    std::vector<models::FilterClip> active;
    for (const auto& s : segments_)
        if (s.timelineStart - lead_ <= t && t < s.timelineStart + s.duration) active.push_back(s);
    // Stable, so segments on one lane with equal starts keep their document order.
    std::stable_sort(active.begin(), active.end(), [](const models::FilterClip& a, const models::FilterClip& b) {
        if (a.lane != b.lane) return a.lane < b.lane;
        return a.timelineStart < b.timelineStart;
    });
    return active;
}

std::vector<filters::FilterChain> GradePlan::stackAt(double t) const {
    std::vector<filters::FilterChain> stack;
    for (const auto& s : segmentsAt(t))
        if (auto preset = filters::FilterLibrary::preset(s.presetID)) stack.push_back(preset->makeFilters(s.strength));
    return stack;
}

std::string GradePlan::keyAt(double t) const {
    std::string key;
    for (const auto& s : segmentsAt(t)) {
        if (!filters::FilterLibrary::preset(s.presetID)) continue;
        char strength[40];
        // %.17g writes enough digits to tell any two different doubles apart.
        std::snprintf(strength, sizeof strength, "%.17g", s.strength);
        key += s.presetID;
        key += '@';
        key += strength;
        key += '\x1f';
    }
    return key;
}

}  // namespace brim::composition
