#pragma once
// The caption panel's rules as plain functions, so each is tested without a
// window: the ranges of the style's numbers, which rows show, the texts of
// the headers and the bounds of the cue steppers.
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "models/Caption.h"
#include "models/CaptionStyle.h"

namespace brim::views::captionpanel {

// A closed range of a style number.
struct Range {
    double lower;
    double upper;
    // `value` inside the range (what a typed number stores).
    double clamp(double value) const;
};

// The ranges of the style's sliders.
namespace ranges {
inline constexpr Range size{30, 160};
inline constexpr Range stroke{0, 24};
inline constexpr Range wordGap{0, 8};
inline constexpr Range letters{-0.08, 0.4};
inline constexpr Range position{0.05, 0.95};
inline constexpr Range sync{-1, 1};
inline constexpr Range highlightLead{-0.1, 0.5};
}  // namespace ranges

// The words stepper.
inline constexpr int fewestWords = 1;
inline constexpr int mostWords = 6;
// "3 at a time".
QString wordsPerGroupText(int words);

// The karaoke group shows only while the reveal is karaoke.
bool showsKaraokeGroup(const models::CaptionStyle& style);
// "Even out word timing (all cues)" shows while some cue has words.
bool showsEvenOutAll(const std::vector<models::Caption>& cues);
// "Re-group from words" shows while there is a transcript.
bool showsRegroup(std::size_t transcriptWords);

// The cue list's header.
struct CueHeader {
    QString count;      // "3 cues"
    QString emptyNote;  // "Generate captions first" with no cues, else empty
    QString selected;   // "2 selected" while some are selected, else empty
    bool deselect = false;
    bool selectAll = false;
};
CueHeader cueHeader(int cues, int selected);

// A cue row: the "Karaoke" button and its calibrator exist only for a cue
// with words and no text override.
bool hasKaraoke(const models::Caption& cue);
// Whether the field's text is a change of the cue (an unchanged field
// commits nothing, so the words keep their timings).
bool commitsText(const models::Caption& cue, const QString& typed);

// The bounds of a cue's Start and End steppers, as the timeline's edge trims
// keep a cue: its start at 0 or later and at least the shortest trim before
// its end, its end at least that after its start. A cue already shorter
// than that may still be lengthened, never shortened.
struct StepBounds {
    double lower;
    double upper;
};
StepBounds startBounds(const models::Caption& cue);
StepBounds endBounds(const models::Caption& cue);
// Seconds a timing step moves.
inline constexpr double timingStep = 0.1;

}  // namespace brim::views::captionpanel
