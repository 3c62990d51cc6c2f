#pragma once
// The karaoke calibrator's rules as plain functions: the playhead on the
// captions' own time line, the word highlighted there, and the texts of its
// word cells.
#include <QString>

#include <string>
#include <vector>

#include "models/Caption.h"

namespace brim::views::calibrator {

// The playhead as the captions see it: a positive sync offset shows them
// later.
double captionTime(double playhead, double syncOffset);

// The word highlighted at `captionTime` given each word's highlight start
// (ascending): the last word whose start is at or before it; -1 before the
// first (or with no words). After the cue's end the last word stays marked.
int activeIndex(const std::vector<double>& starts, double captionTime);

// A highlight start relative to the cue's start, "%+.2f" ("+0.35").
QString offsetText(double seconds);
// The offsets of every word of `cue` with the karaoke `lead`, in word order.
std::vector<QString> offsetTexts(const models::Caption& cue, double lead);

// The tooltip of a word cell: Light "word" up at the playhead.
QString wordToolTip(const std::string& word);

// The nudge buttons' offsets.
inline constexpr double nudge = 0.05;

}  // namespace brim::views::calibrator
