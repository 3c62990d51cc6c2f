/*
 * Implements the cue and word rules as value functions: each takes a cue or word list, changes its
 * own copy and returns it, except appendCaptionCopy, which pushes onto the caller's list. Several
 * results go through CaptionTiming's normalized() or deoverlapped() before they return. Word ids
 * tie a cue's words to the transcript: groupedCues copies transcript words with their ids,
 * withText and appendCaptionCopy give new ones, and canRestoreWordTimings and restoredWords look
 * words up by id.
 */
#include "editor/CaptionRules.h"

#include <algorithm>
#include <map>
#include <utility>

#include "models/CaptionTiming.h"

namespace brim::editor {

using models::Caption;
using models::CaptionWord;
using models::CowList;
using models::Uuid;
namespace timing = models::CaptionTiming;

// The shift is taken from the clamped start, so the cue keeps its length. A cue at 1.0 moved by -3
// shifts by only -1.0 and starts at 0, and its words move by the same -1.0, so they keep their
// places inside it.
Caption movedCue(Caption cue, double delta) {
    const double shift = std::max(cue.start + delta, 0.0) - cue.start;
    cue.start += shift;
    cue.end += shift;
    for (auto& word : cue.words) {
        word.start += shift;
        word.end += shift;
    }
    return cue;
}

Uuid appendCaptionCopy(CowList<Caption>& cues, const Caption& cue, double offset) {
    Caption copy = cue;
    copy.id = Uuid::random();
    const double start = std::max(cue.start + offset, 0.0);
    copy.start = start;
    copy.end = start + (cue.end - cue.start);
    // The shift is the real move after the clamp. For example, a cue at 0.5–2.0 copied with offset
    // -1 lands at 0–1.5, and its words move by -0.5, not by -1.
    const double shift = start - cue.start;
    for (auto& word : copy.words) {
        word.id = Uuid::random();
        word.start += shift;
        word.end += shift;
    }
    cues.push_back(copy);
    return copy.id;
}

double mediaEnd(const models::Rows& rows) {
    double end = 0;
    for (const auto& row : rows)
        for (const auto& clip : row.clips) end = std::max(end, clip.end());
    return end;
}

std::vector<Caption> groupedCues(const std::vector<CaptionWord>& transcript, int wordsPerGroup, double mediaEnd) {
    // A wordsPerGroup of 0 or less becomes 1, so each word gets a cue of its own instead of one
    // endless group.
    const std::size_t limit = static_cast<std::size_t>(std::max(wordsPerGroup, 1));
    std::vector<std::vector<CaptionWord>> groups;
    std::vector<CaptionWord> current;
    for (const auto& word : timing::normalized(transcript)) {
        // A group closes before the word that would overflow it or that follows a silence. With a
        // limit of 3, a word ending at 1.0 and the next starting at 1.5 (a gap of 0.5, which is at
        // least 0.45) split there even though the group is under the limit.
        if (!current.empty() &&
            (current.size() >= limit || word.start - current.back().end >= caption_rules::groupGap)) {
            groups.push_back(std::move(current));
            current.clear();
        }
        current.push_back(word);
    }
    if (!current.empty()) groups.push_back(std::move(current));

    std::vector<Caption> cues;
    cues.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& words = groups[g];
        Caption cue;
        cue.start = words.front().start;
        // For one word at 2.0–2.3 the end is max(2.7, 3.1) = 3.1. If the next group starts at 2.9,
        // the line after this cuts the cue to 2.9.
        cue.end = std::max(cue.start + caption_rules::shortestCue,
                           words.back().end + caption_rules::holdAfterLastWord);
        if (g + 1 < groups.size()) cue.end = std::min(cue.end, groups[g + 1].front().start);
        // The floor keeps a cue from collapsing when its last word starts at or past the media's
        // end. With media ending at 5.0 and a last word starting at 5.0, the cue ends at 5.0 plus
        // the minimum word step.
        if (mediaEnd > 0)
            cue.end = std::min(cue.end, std::max(words.back().start + timing::minimumWordStep, mediaEnd));
        cue.words = words;
        cues.push_back(std::move(cue));
    }
    return timing::deoverlapped(std::move(cues));
}

// The split works on single bytes, so only these ASCII characters separate words. UTF-8 multi-byte
// characters never contain these byte values, so they stay whole inside words.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty()) words.push_back(std::exchange(word, {}));
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

Caption withText(Caption cue, const std::string& text) {
    const auto words = splitWords(text);
    if (words.empty()) {
        cue.textOverride = text;
        return cue;
    }
    cue.textOverride.reset();
    // Each word gets an equal share of the cue. A zero-length cue spreads over shortestTextSpan
    // instead, so the step is never 0. For a cue at 1.0–3.0 and the text "a b c d", the step is
    // 0.5 and the words are 1.0–1.5, 1.5–2.0, and so on.
    const double step = std::max(cue.end - cue.start, caption_rules::shortestTextSpan) / static_cast<double>(words.size());
    cue.words.clear();
    for (std::size_t j = 0; j < words.size(); ++j) {
        CaptionWord word;
        word.id = Uuid::random();
        word.text = words[j];
        word.start = cue.start + step * static_cast<double>(j);
        word.end = cue.start + step * static_cast<double>(j + 1);
        cue.words.push_back(std::move(word));
    }
    return cue;
}

std::vector<CaptionWord> evenlySpaced(const Caption& cue) {
    auto words = cue.words;
    if (words.empty()) return words;
    // A cue at 0–1 with 4 words gives each word 0.25. When the minimum step is larger than that
    // share, the step wins and the last words run past the cue's end.
    const double step =
        std::max((cue.end - cue.start) / static_cast<double>(words.size()), timing::minimumWordStep);
    for (std::size_t j = 0; j < words.size(); ++j) {
        words[j].start = cue.start + step * static_cast<double>(j);
        words[j].end = words[j].start + step;
    }
    return words;
}

std::vector<CaptionWord> nudgedWords(const Caption& cue, double delta) {
    auto words = cue.words;
    if (words.empty()) return words;
    const auto [earliest, latest] = std::minmax_element(
        words.begin(), words.end(), [](const CaptionWord& a, const CaptionWord& b) { return a.start < b.start; });
    // lo is the most negative shift allowed (the earliest start lands on the cue's start) and hi
    // the most positive. For a cue at 0–2 with words starting at 0.5 and 1.5, lo is -0.5 and hi is
    // 0.5 minus the minimum word step.
    const double lo = cue.start - earliest->start;
    const double hi = cue.end - timing::minimumWordStep - latest->start;
    // When lo is greater than hi, the words span more than the cue allows, no shift meets both
    // limits, and the words come back unchanged.
    if (lo > hi) return words;
    const double shift = std::min(hi, std::max(delta, lo));
    for (auto& word : words) {
        word.start += shift;
        word.end += shift;
    }
    return words;
}

std::vector<CaptionWord> wordsWithStart(const Caption& cue, std::size_t index, double highlight, double lead) {
    auto words = cue.words;
    if (index >= words.size()) return words;
    const double step = timing::minimumWordStep;
    // If the cue is shorter than one step, the outer max wins and the word starts at cue.start.
    words[index].start = std::max(cue.start, std::min(cue.end - step, highlight + lead));
    // This loop walks down from index-1 to 0; the condition j-- > 0 stops after 0 without wrapping
    // the unsigned index. Earlier words are only ever pulled back, never pushed later.
    for (std::size_t j = index; j-- > 0;) words[j].start = std::min(words[j].start, words[j + 1].start - step);
    for (std::size_t j = index + 1; j < words.size(); ++j)
        words[j].start = std::max(words[j].start, words[j - 1].start + step);
    return timing::normalized(std::move(words));
}

bool canRestoreWordTimings(const Caption& cue, const CowList<CaptionWord>& transcript) {
    // Returns true as soon as any one word id is found in the transcript. The cost grows as words
    // times transcript words.
    return std::any_of(cue.words.begin(), cue.words.end(), [&](const CaptionWord& word) {
        return std::any_of(transcript.begin(), transcript.end(),
                           [&](const CaptionWord& spoken) { return spoken.id == word.id; });
    });
}

std::vector<CaptionWord> restoredWords(const Caption& cue, const CowList<CaptionWord>& transcript) {
    std::map<Uuid, const CaptionWord*> byID;
    for (const auto& spoken : transcript) byID.emplace(spoken.id, &spoken);  // the first of equal ids stays
    auto words = cue.words;
    for (auto& word : words) {
        // A word whose id is no longer in the transcript keeps its current timing.
        if (auto found = byID.find(word.id); found != byID.end()) {
            word.start = found->second->start;
            word.end = found->second->end;
        }
    }
    return timing::normalized(std::move(words));
}

}  // namespace brim::editor
