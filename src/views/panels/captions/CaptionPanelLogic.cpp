/*
 * Implements the panel's rules as functions of a style, cues or counts, so the panel and its rows
 * can recompute them on every refresh and tests can call them without a window. The stepper bounds
 * follow the editor's shortest trim.
 */
#include "views/panels/captions/CaptionPanelLogic.h"

#include <algorithm>

#include "editor/CaptionRules.h"

namespace brim::views::captionpanel {

double Range::clamp(double value) const { return std::clamp(value, lower, upper); }

QString wordsPerGroupText(int words) { return QString::number(words) + QStringLiteral(" at a time"); }

bool showsKaraokeGroup(const models::CaptionStyle& style) { return style.reveal == models::CaptionReveal::karaoke; }

bool showsEvenOutAll(const std::vector<models::Caption>& cues) {
    return std::any_of(cues.begin(), cues.end(), [](const models::Caption& c) { return !c.words.empty(); });
}

bool showsRegroup(std::size_t transcriptWords) { return transcriptWords > 0; }

// With zero cues only the count and the empty note are filled; otherwise Select all is always
// offered, and Deselect only while something is selected.
CueHeader cueHeader(int cues, int selected) {
    CueHeader header;
    header.count = QString::number(cues) + QStringLiteral(" cues");
    if (cues == 0) {
        header.emptyNote = QStringLiteral("Generate captions first");
        return header;
    }
    if (selected > 0) {
        header.selected = QString::number(selected) + QStringLiteral(" selected");
        header.deselect = true;
    }
    header.selectAll = true;
    return header;
}

bool hasKaraoke(const models::Caption& cue) { return !cue.textOverride && !cue.words.empty(); }

bool commitsText(const models::Caption& cue, const QString& typed) {
    return typed != QString::fromStdString(cue.text());
}

// With shortest trim t, a cue from 2 to 5 gets start bounds [0, 5 − t]. For a cue already shorter
// than t the upper bound falls back to its start, so the start can only move earlier.
StepBounds startBounds(const models::Caption& cue) {
    return {std::min(0.0, cue.start), std::max(cue.start, cue.end - editor::caption_rules::shortestTrim)};
}

StepBounds endBounds(const models::Caption& cue) {
    // No upper bound: a cue may run past the last clip.
    return {std::min(cue.end, cue.start + editor::caption_rules::shortestTrim), 1e7};
}

}  // namespace brim::views::captionpanel
