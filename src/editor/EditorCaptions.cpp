// Caption cues on the timeline, regrouping them from the transcript, and the
// timing of the words inside a cue.
#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/CaptionRules.h"
#include "editor/EditorViewModel.h"
#include "editor/FiniteArguments.h"
#include "editor/LaneRules.h"
#include "models/CaptionTiming.h"
#include "platform/Log.h"

namespace brim::editor {

using models::Caption;
using models::Uuid;
namespace timing = models::CaptionTiming;

namespace {
void sortByStart(models::CowList<Caption>& cues) {
    cues.stableSort([](const Caption& a, const Caption& b) { return a.start < b.start; });
}
}  // namespace

// ---- Cues on the timeline

// The caption style's lock holds every cue where it is: moves, trims, timing
// steps and text edits change nothing while it is set.
void EditorViewModel::moveCaption(const Uuid& id, double bySeconds) {
    // A locked style or a refused argument ends the call before any edit opens. The cue is read
    // through the const overload and handed to movedCue, so only the assignment goes through the
    // mutable access.
    if (style.get().locked || refusedNonFinite("moving a caption", {bySeconds})) return;
    edit("capmove", [&](EditorDocument& d) {
        if (auto i = indexOf(d.captions, id)) d.captions[*i] = movedCue(std::as_const(d.captions)[*i], bySeconds);
    });
}

// Trims one edge of a cue to the snapped time while the other edge stays put. Each edge is limited
// so at least caption_rules::shortestTrim of cue is left. The leading edge also stops at 0, and
// that floor is applied after the shortest-trim limit. For example, a cue at 2…3 dragged on its
// leading edge by +5 ends up starting at 3 − shortestTrim.
void EditorViewModel::trimCaption(const Uuid& id, Edge edge, double deltaSeconds, double snap) {
    if (style.get().locked || refusedNonFinite("trimming a caption", {deltaSeconds})) return;
    edit("captiontrim", [&](EditorDocument& d) {
        auto i = indexOf(d.captions, id);
        if (!i) return;
        const Caption& cue = std::as_const(d.captions)[*i];
        const double start = cue.start;
        const double end = cue.end;
        // The words stay where they are, also those the new span leaves out.
        if (edge == Edge::trailing) {
            // The trailing edge may move right without limit, but it never comes closer to the
            // start than shortestTrim.
            const double t = snappedEdge(d, end + deltaSeconds, snap, id, std::nullopt, std::nullopt);
            d.captions[*i].end = std::max(start + caption_rules::shortestTrim, t);
        } else {
            const double t = snappedEdge(d, start + deltaSeconds, snap, id, std::nullopt, std::nullopt);
            // The result is clamped to end − shortestTrim first and to 0 second. If the cue is
            // shorter than shortestTrim from time 0, it therefore starts at 0.
            d.captions[*i].start = std::max(std::min(t, end - caption_rules::shortestTrim), 0.0);
        }
    });
}

// The copy is moved by at least caption_rules::smallestDuplicateOffset, so a small or negative
// offset never lays it exactly on the source. Unlike the other cue edits, this one does not check
// the style's lock.
void EditorViewModel::duplicateCaption(const Uuid& id, double bySeconds) {
    if (refusedNonFinite("duplicating a caption", {bySeconds})) return;
    edit("duplicate", [&](EditorDocument& d) {
        auto i = indexOf(d.captions, id);
        if (!i) return;
        // The source is taken by value, because appendCaptionCopy adds to the same list that a
        // reference would point into.
        const Caption source = std::as_const(d.captions)[*i];
        const Uuid copy =
            appendCaptionCopy(d.captions, source, std::max(bySeconds, caption_rules::smallestDuplicateOffset));
        // Sorting after the append keeps the cue list in start order. Cues with equal starts keep
        // their relative order.
        sortByStart(d.captions);
        selectAlone({.cues = {copy}});
    });
}

// The transaction takes the id out of the selection; a primary cue that goes
// gives way to a remaining selected one, or to none.
void EditorViewModel::deleteCaption(const Uuid& id) {
    // Every cue carrying the id is removed, not just the first. An id that matches nothing leaves
    // the list unchanged.
    edit("", [&](EditorDocument& d) { erase_if(d.captions, [&](const Caption& c) { return c.id == id; }); });
}

void EditorViewModel::deleteSelectedCaptions() {
    // With nothing selected, no edit is opened at all.
    if (selectedCaptionIDs.get().empty()) return;
    edit("", [&](EditorDocument& d) {
        // The selection is copied, because it is cleared two lines further on while the predicate
        // still reads it.
        const auto selected = selectedCaptionIDs.get();
        erase_if(d.captions, [&](const Caption& c) { return selected.contains(c.id); });
        selectedCaptionIDs.set({});
        selectedCaptionID.set(std::nullopt);
    });
}

// A plain click selects the cue alone and seeks the playhead to its start. An additive click
// toggles the cue in the set without seeking. For example, with {a, b} selected, an additive click
// on a leaves {b} and makes b the primary cue.
void EditorViewModel::selectCaption(const Uuid& id, bool additive) {
    ChangeBatch batch(objectWillChange);
    if (additive)
        selectedKeyframeID.set(std::nullopt);  // the keyframe goes with a wider selection
    else
        clearSelectionsOtherThan(SelectionKind::cues);
    auto ids = selectedCaptionIDs.get();
    if (!additive) {
        ids = {id};
    } else if (!ids.erase(id)) {
        ids.insert(id);
    }
    selectedCaptionIDs.set(ids);
    if (!additive) {
        if (auto i = indexOf(captions.get(), id)) seek(captions.get()[*i].start);
    }
    // The primary cue is the clicked one while it stays selected. Otherwise it is the first
    // remaining id in set order, or none if the set is empty.
    if (ids.contains(id))
        selectedCaptionID.set(id);
    else
        selectedCaptionID.set(ids.empty() ? std::nullopt : std::optional<Uuid>(*ids.begin()));
}

// Removes both the cues and the transcript words that regrouping reads, and empties the cue
// selection, all within the one edit.
void EditorViewModel::clearAllCaptions() {
    edit("", [&](EditorDocument& d) {
        d.captions.clear();
        d.captionWords.clear();
        selectedCaptionIDs.set({});
        selectedCaptionID.set(std::nullopt);
    });
}

// A cue is shown on the half-open span [start, end). For a cue at 1…2, time 2 shows nothing from
// it, while a cue starting at 2 is shown. The results come back in start order.
std::vector<Caption> EditorViewModel::captionsAt(double t) const {
    std::vector<Caption> shown;
    for (const auto& cue : captions.get())
        if (cue.start <= t && t < cue.end) shown.push_back(cue);
    std::stable_sort(shown.begin(), shown.end(), [](const Caption& a, const Caption& b) { return a.start < b.start; });
    return shown;
}

void EditorViewModel::fixOverlappingCaptions() {
    // Checking first means a timeline without overlaps produces no edit at all.
    if (!timing::hasOverlap(captions.get().toVector())) return;
    edit("capoverlap", [&](EditorDocument& d) { d.captions = timing::deoverlapped(d.captions.toVector()); });
}

// ---- Regrouping and word timing

void EditorViewModel::regroupCaptions(bool recordUndo) {
    // When recordUndo is false, the edit runs with noUndo instead of a name. The cues are rebuilt
    // from the transcript words in groups of the style's wordsPerGroup, bounded by the end of the
    // media on the rows.
    edit(recordUndo ? std::optional<std::string>("regroup") : noUndo, [&](EditorDocument& d) {
        d.captions = groupedCues(d.captionWords.toVector(), d.style.wordsPerGroup, mediaEnd(d.tracks));
    });
}

void EditorViewModel::editCaptionText(const Uuid& id, const std::string& text) {
    // Only the lock is checked here, because no number is passed in.
    if (style.get().locked) return;
    edit("capedit", [&](EditorDocument& d) {
        if (auto i = indexOf(d.captions, id)) d.captions[*i] = withText(std::as_const(d.captions)[*i], text);
    });
}

void EditorViewModel::evenOutWords(const Uuid& id) {
    edit("", [&](EditorDocument& d) {
        if (auto i = indexOf(d.captions, id)) d.captions[*i].words = evenlySpaced(std::as_const(d.captions)[*i]);
    });
}

// Cues without words are skipped. A cue's words are written only when evenly spacing them changes
// something, so cues that are already even are never touched.
void EditorViewModel::evenOutWordsInAllCues() {
    edit("", [&](EditorDocument& d) {
        for (std::size_t i = 0; i < d.captions.size(); ++i) {
            const Caption& cue = std::as_const(d.captions)[i];
            if (cue.words.empty()) continue;
            auto words = evenlySpaced(cue);
            if (words != cue.words) d.captions[i].words = std::move(words);
        }
    });
}

// The refusal check runs before the edit opens. The words are written back only when the nudge
// changed them.
void EditorViewModel::nudgeWords(const Uuid& id, double bySeconds) {
    if (refusedNonFinite("nudging caption words", {bySeconds})) return;
    edit("karaoke", [&](EditorDocument& d) {
        auto i = indexOf(d.captions, id);
        if (!i) return;
        auto words = nudgedWords(std::as_const(d.captions)[*i], bySeconds);
        if (words != std::as_const(d.captions)[*i].words) d.captions[*i].words = std::move(words);
    });
}

// Both the cue and the word must be found, or nothing changes. The style's karaokeLead is passed
// along with the new highlight time.
void EditorViewModel::setWordStart(const Uuid& cue, const Uuid& word, double highlightAt) {
    if (refusedNonFinite("timing a caption word", {highlightAt})) return;
    edit("", [&](EditorDocument& d) {
        auto i = indexOf(d.captions, cue);
        if (!i) return;
        const Caption& found = std::as_const(d.captions)[*i];
        auto w = indexOf(found.words, word);
        if (!w) return;
        d.captions[*i].words = wordsWithStart(found, *w, highlightAt, d.style.karaokeLead);
    });
}

void EditorViewModel::restoreWordTimings(const Uuid& id) {
    edit("", [&](EditorDocument& d) {
        // Word timings are rebuilt against the document's transcript words (captionWords).
        if (auto i = indexOf(d.captions, id))
            d.captions[*i].words = restoredWords(std::as_const(d.captions)[*i], d.captionWords);
    });
}

bool EditorViewModel::canRestoreWordTimings(const Caption& cue) const {
    // Checks against the published transcript words rather than a document inside an edit.
    return editor::canRestoreWordTimings(cue, captionWords.get());
}

}  // namespace brim::editor
