// The engine's arguments and the reading of its JSON into words.
#include "captions/WhisperTranscriber.h"
#include "models/CaptionTiming.h"
#include "models/JsonCoding.h"
#include "models/JsonTree.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

namespace brim::captions::WhisperTranscriber {

namespace {

using models::CaptionWord;
using models::coding::Value;

// Each byte goes through unsigned char because std::tolower is undefined for negative char values;
// the string keeps its length, so positions found in the lowered copy hold in the original.
std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The width in bytes of a white-space code point (Unicode space separators
// and the tab; not line breaks) at the start of `s`, or 0.
std::size_t leadingSpace(std::string_view s) {
    // Every entry is one to three bytes long, which is why trailingSpace tries only those widths.
    static constexpr std::array<std::string_view, 18> spaces = {
        " ", "\t", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto sp : spaces)
        if (s.starts_with(sp)) return sp.size();
    return 0;
}
// Counts a trailing space only when a whole entry of exactly that width ends the string: for "ab "
// width 1 matches and 1 is returned; a string shorter than the width stops the search.
std::size_t trailingSpace(std::string_view s) {
    for (std::size_t width : {1, 2, 3}) {
        if (s.size() < width) break;
        if (leadingSpace(s.substr(s.size() - width)) == width) return width;
    }
    return 0;
}

// Strips space entries one at a time from each end until none is left, so a string of nothing but
// spaces comes back empty.
std::string trimmedSpaces(std::string_view s) {
    while (std::size_t n = leadingSpace(s)) s.remove_prefix(n);
    while (std::size_t n = trailingSpace(s)) s.remove_suffix(n);
    return std::string(s);
}

// An empty array also passes, and its loops then yield no words.
bool isArrayOfObjects(const Value& v) {
    if (!v.isArray()) return false;
    for (const auto& element : v.elements())
        if (!element.value.isObject()) return false;
    return true;
}

double numberOr(const Value& v, double fallback) { return v.isNumber() ? v.number() : fallback; }

// A time the project can hold: on the timeline, within the model's bounds.
bool usableTime(double t) { return std::isfinite(t) && t >= 0 && t <= models::coding::maximumMagnitude; }

// A word being built from one or more tokens, with times in seconds; `end` follows the last token,
// while `summed` is used instead when the first token was aligned.
struct PendingWord {
    std::string text;
    double start = 0;
    double end = 0;
    double summed = 0;  // the tokens' durations
    bool aligned = false;
};

// Resets `pending` before anything else, so a word is added at most once. A word too short is
// stretched: aligned with start 1.2 and summed 0, its end becomes 1.2 plus minimumWordStep.
void finish(std::optional<PendingWord>& pending, std::vector<CaptionWord>& out) {
    if (!pending) return;
    PendingWord w = std::move(*pending);
    pending.reset();
    std::string text = trimmedSpaces(w.text);
    if (text.empty()) return;
    double end = w.aligned ? w.start + w.summed : w.end;
    if (end <= w.start + models::CaptionTiming::minimumWordStep) end = w.start + models::CaptionTiming::minimumWordStep;
    if (!usableTime(w.start) || !usableTime(end)) return;
    CaptionWord word;
    word.text = std::move(text);
    word.start = w.start;
    word.end = end;
    out.push_back(std::move(word));
}

}  // namespace

// Example: "ggml-base.en-q5_1.bin" has stem "ggml-base.en-q5_1"; dropping "ggml-" gives
// "base.en-q5_1", cutting at "-q" gives "base.en", and the preset is "base.en". The match against
// families is case-sensitive.
std::optional<std::string> dtwPreset(const std::filesystem::path& model) {
    std::string name = model.stem().string();
    if (name.starts_with("ggml-")) name.erase(0, 5);
    if (auto q = lowered(name).find("-q"); q != std::string::npos) name.erase(q);
    static const std::array<std::pair<std::string_view, std::string_view>, 12> presets = {{
        {"tiny", "tiny"},
        {"tiny.en", "tiny.en"},
        {"base", "base"},
        {"base.en", "base.en"},
        {"small", "small"},
        {"small.en", "small.en"},
        {"medium", "medium"},
        {"medium.en", "medium.en"},
        {"large-v1", "large.v1"},
        {"large-v2", "large.v2"},
        {"large-v3", "large.v3"},
        {"large-v3-turbo", "large.v3.turbo"},
    }};
    for (const auto& [family, preset] : presets)
        if (name == family) return std::string(preset);
    return std::nullopt;
}

// 8 processors give 7 threads; 0, 1, 2 or 3 give 2.
int threadCount(unsigned processors) { return std::max(static_cast<int>(processors) - 1, 2); }

std::vector<std::string> engineArguments(const std::filesystem::path& model, const std::filesystem::path& wav,
                                         const std::filesystem::path& outputBase, unsigned processors) {
    std::vector<std::string> args = {"-m",  model.string(),      "-f",        wav.string(),
                                     "-ojf", "-of",               outputBase.string(),
                                     "-l",  "en",                "-t",        std::to_string(threadCount(processors)),
                                     "--no-prints"};
    // Without a known family the engine runs with no --dtw or -nfa.
    if (auto preset = dtwPreset(model)) {
        args.push_back("--dtw");
        args.push_back(*preset);
        args.push_back("-nfa");
    }
    return args;
}

std::vector<CaptionWord> parseWords(std::string_view json) {
    std::vector<CaptionWord> words;
    models::coding::JsonTree tree(json);
    const Value segments = tree.root().find("transcription");
    // Missing, not an array, or holding a non-object: no words.
    if (!isArrayOfObjects(segments)) return words;

    std::optional<PendingWord> pending;
    for (const auto& segmentMember : segments.elements()) {
        const Value& segment = segmentMember.value;
        const Value tokens = segment.find("tokens");
        if (!isArrayOfObjects(tokens)) {
            // A segment without tokens: its text split at spaces, every word
            // over the whole segment. The pending word stays pending.
            const Value text = segment.find("text");
            const Value offsets = segment.find("offsets");
            const Value from = offsets.find("from");
            const Value to = offsets.find("to");
            // Offsets are in milliseconds; a segment lacking text or either offset is skipped
            // entirely.
            if (!text.isString() || !from.isNumber() || !to.isNumber()) continue;
            const double start = from.number() / 1000;
            const double end = to.number() / 1000;
            if (!usableTime(start) || !usableTime(end)) continue;
            std::string_view rest = text.string();
            // Runs of spaces give empty pieces, which are dropped: " hi  there" yields "hi" and
            // "there".
            while (!rest.empty()) {
                const auto space = rest.find(' ');
                const std::string_view piece = rest.substr(0, space);
                if (!piece.empty()) {
                    CaptionWord word;
                    word.text = std::string(piece);
                    word.start = start;
                    word.end = end;
                    words.push_back(std::move(word));
                }
                if (space == std::string_view::npos) break;
                rest.remove_prefix(space + 1);
            }
            continue;
        }
        for (const auto& tokenMember : tokens.elements()) {
            const Value& token = tokenMember.value;
            const Value textValue = token.find("text");
            if (!textValue.isString()) continue;
            const std::string_view text = textValue.string();
            if (text.starts_with("[")) continue;  // the engine's special tokens

            double from = 0;
            double to = 0;
            // A token without offsets starts at 0; a missing "to" defaults to "from", giving zero
            // duration.
            if (const Value offsets = token.find("offsets"); offsets.isObject()) {
                from = numberOr(offsets.find("from"), 0);
                to = numberOr(offsets.find("to"), from);
            }
            const double duration = std::max(to - from, 0.0) / 1000;
            const Value dtw = token.find("t_dtw");
            // t_dtw counts hundredths of a second: 150 becomes 1500 ms, so 1.5 s. A value of 0 or
            // less means no alignment, and offsets.from is used instead.
            const bool aligned = dtw.isNumber() && dtw.number() > 0;
            const double startMs = aligned ? dtw.number() * 10 : from;

            // A token with no leading space extends the word before it, even across segments; with
            // nothing pending it starts a new word.
            if (pending && !text.starts_with(" ")) {
                pending->text += text;  // a piece of the word before
                pending->end = to / 1000;
                pending->summed += duration;
                continue;
            }
            finish(pending, words);
            pending = PendingWord{std::string(text), startMs / 1000, to / 1000, duration, aligned};
        }
    }
    // Flushes the last word, which no following token closed.
    finish(pending, words);
    return words;
}

}  // namespace brim::captions::WhisperTranscriber
