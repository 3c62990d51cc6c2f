// The engine's JSON into words.
#include "FakeEngine.h"
#include "captions/WhisperTranscriber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brim::captions {
namespace {

using testing::engineJSON;
using testing::TokenSpec;

// One word the parser should give, with start and end in seconds; the engine offsets in the cases
// are milliseconds, so " Hel" from 0 and "lo" to 450 give Hello from 0.0 to 0.45.
struct Expected {
    std::string text;
    double start;
    double end;
};

// A labelled case: what names it in failure traces, json is the engine output fed to the parser,
// and words lists the words expected, in order.
struct WordsCase {
    const char* what;
    std::string json;
    std::vector<Expected> words;
};

// Parses json and compares the result word by word; the count check is an ASSERT, so a wrong count
// returns before the loop could index past either vector.
void expectWords(const std::string& json, const std::vector<Expected>& expected) {
    const auto words = WhisperTranscriber::parseWords(json);
    ASSERT_EQ(words.size(), expected.size()) << json;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Adds the word index to any failure, so a mismatch names which word differs.
        SCOPED_TRACE("word " + std::to_string(i));
        EXPECT_EQ(words[i].text, expected[i].text);
        // The times are compared within a tolerance rather than exactly, since the parser derives
        // them by arithmetic while the expected seconds are written as decimals.
        EXPECT_NEAR(words[i].start, expected[i].start, 1e-9);
        EXPECT_NEAR(words[i].end, expected[i].end, 1e-9);
    }
    // Each later word's id must differ from the first word's; two later words' ids are never
    // compared with each other.
    for (std::size_t i = 1; i < words.size(); ++i) EXPECT_NE(words[i].id, words[0].id);
}

TEST(WhisperWords, TokensBecomeWords) {
    // In the aligned cases t_dtw counts hundredths of a second and the offsets give only lengths:
    // t_dtw 152 starts Hello at 1.52 s, and its pieces' spans of 200 and 100 ms end it at 1.82 s.
    // A word spanning 0 ms still lasts 0.06 s, so blip at 2000 ms runs from 2.0 to 2.06.
    const std::vector<WordsCase> cases = {
        {"sub-word pieces join; the word ends where its last piece ends",
         engineJSON({{{"[_BEG_]", 0, 0}, {" Hel", 0, 200}, {"lo", 200, 450}, {" world", 500, 900}, {"[_TT_45]", 900, 900}}}),
         {{"Hello", 0.0, 0.45}, {"world", 0.5, 0.9}}},
        {"a first token without a leading space starts a word",
         engineJSON({{{"Yes", 100, 300}, {"!", 300, 350}}}), {{"Yes!", 0.1, 0.35}}},
        {"aligned tokens start at t_dtw and last their summed durations",
         engineJSON({{{" Hel", 1000, 1200, 152}, {"lo", 1200, 1300, 171}, {" there", 1400, 1900, 190}}}),
         {{"Hello", 1.52, 1.52 + 0.3}, {"there", 1.90, 1.90 + 0.5}}},
        {"t_dtw of 0 or below falls back to the offsets",
         engineJSON({{{" one", 800, 1000, 0}, {" two", 1100, 1500, -1}}}), {{"one", 0.8, 1.0}, {"two", 1.1, 1.5}}},
        {"a word spanning 0 ms lasts 0.06 s", engineJSON({{{" blip", 2000, 2000}}}), {{"blip", 2.0, 2.06}}},
        {"an aligned word of 0 ms lasts 0.06 s", engineJSON({{{" blip", 2000, 2000, 300}}}), {{"blip", 3.0, 3.06}}},
        {"a lone-space token is a word that is dropped",
         engineJSON({{{" a", 0, 100}, {" ", 100, 200}, {" b", 200, 300}}}), {{"a", 0.0, 0.1}, {"b", 0.2, 0.3}}},
        {"white space (no-break space, tab) trimmed from both ends",
         engineJSON({{{" \xC2\xA0word\t", 0, 500}}}), {{"word", 0.0, 0.5}}},
        {"a pending word continues across segments",
         engineJSON({{{" can", 0, 200}}, {{"not", 200, 400}, {" stop", 500, 800}}}),
         {{"cannot", 0.0, 0.4}, {"stop", 0.5, 0.8}}},
        {"only special tokens give no words", engineJSON({{{"[_BEG_]", 0, 0}, {"[_TT_50]", 0, 1000}}}), {}},
        {"a token whose to is missing ends at its from and adds no duration",
         R"({"transcription":[{"tokens":[{"text":" hi","offsets":{"from":700},"t_dtw":-1}]}]})", {{"hi", 0.7, 0.76}}},
        {"a token without offsets starts at 0",
         R"({"transcription":[{"tokens":[{"text":" x"}]}]})", {{"x", 0.0, 0.06}}},
        {"a token without text is skipped",
         R"({"transcription":[{"tokens":[{"offsets":{"from":0,"to":10}},{"text":" y","offsets":{"from":10,"to":500}}]}]})",
         {{"y", 0.01, 0.5}}},
        {"real numbers as times",
         R"({"transcription":[{"tokens":[{"text":" r","offsets":{"from":250.5,"to":750.5},"t_dtw":-1.0}]}]})",
         {{"r", 0.2505, 0.7505}}},
        {"a segment without tokens is split at spaces over the whole segment",
         R"({"transcription":[{"text":" two words","offsets":{"from":1000,"to":2500}}]})",
         {{"two", 1.0, 2.5}, {"words", 1.0, 2.5}}},
        {"a segment with an empty token list gives nothing and its text is not used",
         R"({"transcription":[{"text":" unused","offsets":{"from":0,"to":900},"tokens":[]}]})", {}},
        {"a token-less segment does not finish the pending word",
         R"({"transcription":[{"tokens":[{"text":" late","offsets":{"from":3000,"to":3500}}]},)"
         R"({"text":"early","offsets":{"from":0,"to":1000}}]})",
         {{"early", 0.0, 1.0}, {"late", 3.0, 3.5}}},
        {"a token-less segment without offsets is skipped",
         R"({"transcription":[{"text":" lost"}]})", {}},
        {"empty transcription", R"({"transcription":[]})", {}},
        {"no transcription", R"({"result":{"language":"en"}})", {}},
        {"transcription that is not a list of objects", R"({"transcription":[{"tokens":[]}, 3]})", {}},
        {"not JSON", "{\"transcription\": [", {}},
        {"not an object", "[1, 2]", {}},
        {"times that are not finite or before 0 leave the word out",
         R"({"transcription":[{"tokens":[{"text":" inf","offsets":{"from":0,"to":1e400}},)"
         R"({"text":" neg","offsets":{"from":-5000,"to":-4000}},{"text":" ok","offsets":{"from":100,"to":200}}]}]})",
         {{"ok", 0.1, 0.2}}},
    };
    for (const auto& c : cases) {
        // Labels any failure inside expectWords with the case's description.
        SCOPED_TRACE(c.what);
        expectWords(c.json, c.words);
    }
}

}  // namespace
}  // namespace brim::captions
