#pragma once
// The grade of a timeline as the renderers apply it: the grade segments
// (one built-in preset at a strength over a span, on a lane), and at any time
// the stack of those active then, lowest lane first. A value copied from the
// document, so it may be read on any thread.
#include "filters/FilterChain.h"
#include "models/Document.h"
#include "models/FilterClip.h"

#include <string>
#include <vector>

namespace brim::composition {

class GradePlan {
public:
    GradePlan() = default;
    explicit GradePlan(const models::CowList<models::FilterClip>& segments);
    // `lead` seconds before its start a segment already counts as active: the
    // export grades a frame whose time rounds a hair below a segment's start.
    GradePlan(const models::CowList<models::FilterClip>& segments, double lead);
    // The document's grade segments when they are visible, else none.
    static GradePlan of(const models::Document& document);

    bool empty() const { return segments_.empty(); }

    // The segments active at t (start - lead <= t < end), stably sorted by lane and
    // then by start.
    std::vector<models::FilterClip> segmentsAt(double t) const;
    // Their chains, each its preset's filters at its strength; segments whose
    // preset is not a built-in one grade nothing and are left out.
    std::vector<filters::FilterChain> stackAt(double t) const;
    // Names the stack at t: equal keys, equal stacks. Empty when nothing grades.
    std::string keyAt(double t) const;

private:
    std::vector<models::FilterClip> segments_;
    double lead_ = 0;
};

}  // namespace brim::composition
