#pragma once
// The rules of caption cues on the timeline and of the words inside them, as
// pure functions: moving, trimming and copying a cue, building cues from the
// transcript, replacing a cue's text and re-timing its words for the karaoke
// highlight. Cues have no lanes and may overlap until they are repaired
// (CaptionTiming::deoverlapped).
//
// A cue's own words move with the cue; the transcript (the editor's
// captionWords) never moves. Cues built from the transcript keep its word
// ids, so a cue's word can be found in it again; replaced text gets new ids.
#include <optional>
#include <string>
#include <vector>

#include "models/Caption.h"
#include "models/CowList.h"
#include "models/Document.h"
#include "models/Uuid.h"

namespace brim::editor {

namespace caption_rules {
// The silence between two words that starts a new cue.
inline constexpr double groupGap = 0.45;
// The least length of a new cue, and how long it stays after its last word.
inline constexpr double shortestCue = 0.7;
inline constexpr double holdAfterLastWord = 0.8;
// The least span a replaced text is spread over.
inline constexpr double shortestTextSpan = 0.001;
// The least length an edge trim leaves (unless the start reaches 0).
inline constexpr double shortestTrim = 0.2;
// The least offset of a duplicate.
inline constexpr double smallestDuplicateOffset = 0.05;
}  // namespace caption_rules

// The cue moved by `delta`, never starting before 0; its words move alike.
models::Caption movedCue(models::Caption cue, double delta);

// Appends a copy of `cue` with a new id starting at max(start + offset, 0),
// its words copied with new ids and moved alike, its text override and group
// kept; returns the copy's id. The list is not sorted.
models::Uuid appendCaptionCopy(models::CowList<models::Caption>& cues, const models::Caption& cue, double offset);

// The latest end of any clip on any row; 0 when there are none.
double mediaEnd(const models::Rows& rows);

// Cues grouped from the transcript: the words normalised, a new cue after
// `wordsPerGroup` words (at least 1) or at a silence of groupGap or more;
// each cue from its first word's start to max(start + shortestCue, last word
// end + holdAfterLastWord), cut at the next cue's start and, when there is
// media, at its end (but never before its last word's start + the minimum
// word step); then de-overlapped.
std::vector<models::Caption> groupedCues(const std::vector<models::CaptionWord>& transcript, int wordsPerGroup,
                                         double mediaEnd);

// The words of a typed text: split at spaces, tabs and line ends (a Windows
// "\r\n" included), no empty words.
std::vector<std::string> splitWords(const std::string& text);

// The cue with its text replaced: typed words spread evenly over the cue (new
// ids, the override cleared); a text without words becomes the override,
// untrimmed, and the words stay.
models::Caption withText(models::Caption cue, const std::string& text);

// The cue's words spread evenly over it, at least the minimum word step each
// (so they may run past its end); ids and texts kept.
std::vector<models::CaptionWord> evenlySpaced(const models::Caption& cue);

// The words shifted by `delta`, limited so that the first word does not
// start before the cue and the last starts at least the minimum word step
// before its end; unchanged when the words do not fit that way.
std::vector<models::CaptionWord> nudgedWords(const models::Caption& cue, double delta);

// The words with word `index` starting at `highlight` + `lead` (limited to
// the cue, ending the minimum word step before its end), the words before it
// pulled back and those after it pushed on to keep the minimum word step,
// then normalised. Earlier words may end up before the cue.
std::vector<models::CaptionWord> wordsWithStart(const models::Caption& cue, std::size_t index, double highlight,
                                                double lead);

// Whether some word of the cue still has its transcript word.
bool canRestoreWordTimings(const models::Caption& cue, const models::CowList<models::CaptionWord>& transcript);
// The words with the timings of their transcript words (the first of equal
// ids), texts kept, then normalised.
std::vector<models::CaptionWord> restoredWords(const models::Caption& cue,
                                               const models::CowList<models::CaptionWord>& transcript);

}  // namespace brim::editor
