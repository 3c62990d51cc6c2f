/*
 * Implements the timing rules with plain forward passes over neighbouring pairs. normalized,
 * deoverlapped and hasOverlap first sort stably by start through sortByStart. highlightStarts
 * keeps the cue's word order instead.
 */
#include "models/CaptionTiming.h"

#include <algorithm>

namespace brim::models::CaptionTiming {

namespace {
template <typename T>
void sortByStart(std::vector<T>& items) {
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.start < b.start; });
}
}  // namespace

std::vector<CaptionWord> normalized(std::vector<CaptionWord> words) {
    if (words.empty()) return words;
    sortByStart(words);
    for (std::size_t i = 1; i < words.size(); ++i)
        words[i].start = std::max(words[i].start, words[i - 1].start + minimumWordStep);
    for (std::size_t i = 0; i < words.size(); ++i) {
        double end = std::max(words[i].end, words[i].start + minimumWordStep);
        // Starts are now at least minimumWordStep apart, so capping at the next start still leaves
        // every word that long.
        if (i + 1 < words.size()) end = std::min(end, words[i + 1].start);
        words[i].end = end;
    }
    return words;
}

std::vector<Caption> deoverlapped(std::vector<Caption> cues) {
    if (cues.size() < 2) return cues;
    sortByStart(cues);
    for (std::size_t i = 0; i + 1 < cues.size(); ++i) {
        if (cues[i].end > cues[i + 1].start) cues[i].end = std::max(cues[i + 1].start, cues[i].start);
    }
    return cues;
}

bool hasOverlap(const std::vector<Caption>& cues) {
    // Sorts a copy so the caller's list keeps its order.
    auto sorted = cues;
    sortByStart(sorted);
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
        if (sorted[i].end > sorted[i + 1].start) return true;
    return false;
}

std::vector<double> highlightStarts(const Caption& cue, double lead) {
    std::vector<double> out;
    out.reserve(cue.words.size());
    for (const auto& word : cue.words) {
        double h = std::max(cue.start, word.start - lead);
        // Example with lead 0.15, cue start 2.0 and word starts 2.0 and 2.1: the first gives
        // max(2.0, 1.85) = 2.0, the second max(1.95, 2.06) = 2.06.
        if (!out.empty()) h = std::max(h, out.back() + minimumWordStep);
        out.push_back(h);
    }
    return out;
}

}  // namespace brim::models::CaptionTiming
