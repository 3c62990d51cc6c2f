#pragma once
// The text the benchmarks draw over their reference picture: a title over
// the whole length and karaoke captions of 80 words in 20 cues of four
// (fewer in a shorter reference: only the cues that end within it, so the
// text never makes the movie longer than the reference, as a cue running
// past the last clip would). The export benchmark burns them in; the
// preview benchmark draws them over the pane.
#include "models/Caption.h"
#include "models/TextOverlay.h"
#include "models/Uuid.h"

#include <string>
#include <vector>

namespace brim::bench {

inline models::TextOverlay referenceTitle(double length) {
    models::TextOverlay title;
    title.text = "Reference title";
    title.start = 0;
    title.end = length;
    title.positionY = 0.15;
    return title;
}

inline std::vector<models::Caption> referenceCaptions(double length) {
    std::vector<models::Caption> cues;
    for (int c = 0; c < 20 && c * 1.5 + 1.4 <= length; ++c) {
        models::Caption cue;
        cue.start = c * 1.5;
        cue.end = cue.start + 1.4;
        for (int w = 0; w < 4; ++w)
            cue.words.push_back(models::CaptionWord{models::Uuid::random(), "word" + std::to_string(c * 4 + w),
                                                     cue.start + w * 0.35, cue.start + w * 0.35 + 0.3});
        cues.push_back(cue);
    }
    return cues;
}

}  // namespace brim::bench
