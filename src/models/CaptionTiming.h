#pragma once
// Pure timing rules over transcript words and caption cues. Every sort here
// is stable and ascending by start: equal starts keep their input order.
#include <vector>

#include "models/Caption.h"

namespace brim::models::CaptionTiming {

// The shortest word, the least distance between two word starts and between
// two karaoke highlight starts, in seconds.
inline constexpr double minimumWordStep = 0.06;

// The words sorted by start and retimed: starts strictly increasing at least
// minimumWordStep apart (never moved earlier), every word at least that long
// and none ending after its successor starts. Ids and texts are unchanged.
std::vector<CaptionWord> normalized(std::vector<CaptionWord> words);

// The cues sorted by start, each cue's end cut back to the next cue's start
// (but not before its own start) where it overlaps. Fewer than two cues come
// back unchanged.
std::vector<Caption> deoverlapped(std::vector<Caption> cues);

// Whether some cue ends after the next cue in start order begins; touching
// cues do not overlap.
bool hasOverlap(const std::vector<Caption>& cues);

// One karaoke highlight start per word of the cue, in word order: the word's
// start less `lead`, never before the cue's start, and at least
// minimumWordStep after the previous highlight.
std::vector<double> highlightStarts(const Caption& cue, double lead);

}  // namespace brim::models::CaptionTiming
