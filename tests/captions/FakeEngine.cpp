/*
 * engineJSON turns per-segment token lists into the pretty-printed JSON that the fake engine
 * writes. It emits fixed header fields, then one transcription entry per segment holding its
 * tokens, offsets and joined text. ordered_json keeps keys in the order they are set.
 */
#include "FakeEngine.h"

#include <nlohmann/json.hpp>

namespace brim::captions::testing {

std::string engineJSON(const std::vector<std::vector<TokenSpec>>& segments) {
    using nlohmann::ordered_json;
    ordered_json root;
    root["systeminfo"] = "AVX = 1 | AVX2 = 1 | FMA = 1";
    root["model"] = {{"type", "base"}, {"multilingual", false}, {"vocab", 51864}};
    root["params"] = {{"model", "models/ggml-base.en.bin"}, {"language", "en"}, {"translate", false}};
    root["result"] = {{"language", "en"}};
    ordered_json transcription = ordered_json::array();
    for (const auto& tokens : segments) {
        ordered_json segment;
        std::string text;
        ordered_json list = ordered_json::array();
        // Token ids start at 50257 in every segment and count up by one per token.
        int id = 50257;
        for (const auto& t : tokens) {
            // Tokens beginning with "[" stay in the token list but are left out of the segment
            // text.
            if (!t.text.starts_with("[")) text += t.text;
            ordered_json token;
            token["text"] = t.text;
            token["timestamps"] = {{"from", "00:00:00,000"}, {"to", "00:00:00,000"}};
            token["offsets"] = {{"from", t.from}, {"to", t.to}};
            token["id"] = id++;
            token["p"] = 0.93;
            token["t_dtw"] = t.dtw;
            list.push_back(token);
        }
        // Segment offsets are taken by position, not by min and max. For tokens given as 1200–1500
        // then 500–900, the segment spans from 1200 to 900. An empty segment gets 0 to 0.
        int from = tokens.empty() ? 0 : tokens.front().from;
        int to = tokens.empty() ? 0 : tokens.back().to;
        segment["timestamps"] = {{"from", "00:00:00,000"}, {"to", "00:00:00,000"}};
        segment["offsets"] = {{"from", from}, {"to", to}};
        segment["text"] = text;
        segment["tokens"] = list;
        transcription.push_back(segment);
    }
    root["transcription"] = transcription;
    // The output is indented by two spaces.
    return root.dump(2);
}

}  // namespace brim::captions::testing
