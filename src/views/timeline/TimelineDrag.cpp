/*
 * Resets, announces and tests the gesture state shared by writers and drawing; publish() sends one
 * signal whose flag compares shiftX with the map as last published, not as last written.
 */
#include "views/timeline/TimelineDrag.h"

namespace brim::views::timeline {

void TimelineDrag::clear() {
    clipID.reset();
    movingIDs.clear();
    mode = TLMode::none;
    dx = 0;
    dy = 0;
    movingGroupID.reset();
    captionID.reset();
    captionDX = 0;
    textID.reset();
    textDX = 0;
    filterID.reset();
    marqueeRect.reset();
    snapX.reset();
    landing.reset();
    if (!shiftX.empty()) shiftX.clear();
    liveMaxX = 0;
}

void TimelineDrag::publish() {
    // The published copy only changes here, so two writes between publishes that end equal report
    // no change.
    const bool shiftChanged = shiftX != publishedShift_;
    if (shiftChanged) publishedShift_ = shiftX;
    changed.notify(shiftChanged);
}

bool TimelineDrag::previewing() const {
    return mode != TLMode::none || marqueeRect || snapX || dropX || landing || !shiftX.empty();
}

}  // namespace brim::views::timeline
