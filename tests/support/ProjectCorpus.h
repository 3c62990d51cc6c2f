#pragma once
// A deterministic corpus of damaged project documents, made from one rich
// document: bit flips, truncations, values swapped for values of other types
// or for hostile numbers (huge, negative, beyond a double, tiny), numbers
// written beyond the range of a double, duplicated and reordered list
// elements (repeated ids, unsorted and overlapping clips), row kinds
// swapped, URLs holding an encoded NUL, and very deep nesting. Shared by the
// reader's fuzz test and the editor's opening fuzz test.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/JsonCoding.h"
#include "models/ProjectFile.h"

namespace brim::testing {

class ProjectCorpus {
public:
    using Json = nlohmann::json;

    explicit ProjectCorpus(std::uint32_t seed) : rng_(seed), seed_(seedDocument()) {}

    // The undamaged document.
    const std::string& seedText() const { return seed_; }

    // Case `i` of the corpus (any i; the kinds of damage take turns).
    std::string damaged(int i) {
        switch (i % 8) {
        case 0: return flipBits(seed_);
        case 1: return truncate(seed_);
        case 2: return swapValues(seed_);
        case 3: return i % 40 == 3 ? deepNesting(seed_) : swapValues(flipBits(seed_));
        case 4: return shuffleLists(seed_);
        case 5: return numbersBeyondDouble(swapValues(seed_));
        case 6: return i % 16 == 6 ? hugeNumbers(seed_) : swapValues(shuffleLists(seed_));
        default: return shuffleLists(swapValues(swapValues(seed_)));
        }
    }

    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(rng_() % n); }

private:
    static models::Uuid fixedId(std::uint32_t n) {
        std::array<std::uint8_t, 16> bytes{};
        for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
        bytes[6] = 0x40;
        bytes[8] = 0x80;
        return models::Uuid(bytes);
    }

    // Three rows (two of footage, one of sound), clips with keyframes and a
    // separate sound file, cues and words, grades, overlays and levels, one
    // with what it was measured on.
    static std::string seedDocument() {
        using namespace models;
        std::uint32_t next = 1;
        ProjectFile p;
        p.id = fixedId(next++);
        p.name = "Fuzz \xC3\xA9t\xC3\xA9";
        p.createdAt = Date{700000000.5};
        p.modifiedAt = Date{700000100.25};
        p.mediaPaths = {"/media/a.mov", "/media/b.wav"};
        for (int r = 0; r < 3; ++r) {
            Track t;
            t.id = fixedId(next++);
            t.kind = r == 2 ? TrackKind::audio : TrackKind::video;
            t.name = "Row " + std::to_string(r);
            t.volume = 0.9f;
            for (int c = 0; c < 3; ++c) {
                Clip clip;
                clip.id = fixedId(next++);
                clip.kind = t.kind;
                clip.sourceURL = Url::fromFilePath("/media/clip " + std::to_string(c) + ".mov");
                clip.name = "clip";
                clip.timelineStart = c * 2.5;
                clip.duration = 2.5;
                clip.sourceDuration = 10;
                clip.volume = 0.7f;
                clip.fadeIn = 0.25;
                clip.speed = c == 1 ? 2 : 1;
                if (c == 0) clip.groupID = fixedId(1000);
                if (c == 2) clip.audioURL = Url::fromFilePath("/media/b.wav");
                for (int k = 0; k < 2; ++k) {
                    TransformKeyframe key;
                    key.id = fixedId(next++);
                    key.time = k * 1.5;
                    key.scale = 1 + k * 0.5;
                    key.rotation = k * 10;
                    clip.keyframes.push_back(key);
                }
                t.clips.push_back(clip);
            }
            p.tracks.push_back(t);
        }
        for (int w = 0; w < 4; ++w)
            p.captionWords.push_back(CaptionWord{fixedId(next++), "w" + std::to_string(w), w * 0.5, w * 0.5 + 0.4});
        for (int q = 0; q < 2; ++q) {
            // Made in place: GCC 12 warns falsely on copying a cue whose
            // optional text is empty.
            Caption& cue = p.captions.emplace_back();
            cue.id = fixedId(next++);
            cue.words = {p.captionWords[2 * q], p.captionWords[2 * q + 1]};
            cue.start = q * 1.0;
            cue.end = q * 1.0 + 0.9;
        }
        for (int f = 0; f < 2; ++f) {
            FilterClip segment;
            segment.id = fixedId(next++);
            segment.presetID = f == 0 ? "mono" : "golden";
            segment.timelineStart = f * 3.0;
            segment.lane = f;
            p.filters.push_back(segment);
        }
        for (int o = 0; o < 2; ++o) {
            TextOverlay overlay;
            overlay.id = fixedId(next++);
            overlay.start = o * 2.0;
            overlay.end = o * 2.0 + 1.5;
            overlay.text = "Title";
            p.textOverlays.push_back(overlay);
        }
        p.clipLevels = {{p.tracks[0].clips[0].id.string(), -2}, {p.tracks[2].clips[1].id.string(), 1.5}};
        p.clipLevelBasis = {{p.tracks[2].clips[1].id.string(),
                             LevelBasis{"4096:" + std::string(64, 'c'), -21.5, -6.25}}};
        return ProjectStore::encode(p);
    }

    std::string flipBits(std::string text) {
        const int flips = 1 + static_cast<int>(below(8));
        for (int i = 0; i < flips; ++i) text[below(static_cast<std::uint32_t>(text.size()))] ^= static_cast<char>(1u << below(8));
        return text;
    }

    std::string truncate(const std::string& text) { return text.substr(0, below(static_cast<std::uint32_t>(text.size()))); }

    static void collect(Json& node, std::vector<Json*>& out) {
        out.push_back(&node);
        if (node.is_object() || node.is_array())
            for (auto& child : node) collect(child, out);
    }

    Json replacement() {
        switch (below(24)) {
        case 0: return nullptr;
        case 1: return true;
        case 2: return 0;
        case 3: return -1.5e308;
        case 4: return 2.7;
        case 5: return "text";
        case 6: return Json::array();
        case 7: return Json::object();
        case 8: return std::uint64_t{18446744073709551615ull};
        case 9: return std::int64_t{-9223372036854775807ll};
        case 10: return fixedId(1 + below(40)).string();  // often an id already in use
        case 11: return Json::array({1, "two", nullptr, Json::object()});
        case 12: return 1e308;
        case 13: return -3.5;
        case 14: return 10000001;  // just beyond the bound of times
        case 15: return 9999999.5;
        case 16: return 4e-320;
        case 17: return 3.4028235e38;
        case 18: return -0.0;
        case 19: return "audio";
        case 20: return "video";
        case 21: return "file:///media/a%00b.mov";
        case 22: return 0.1 * below(60);
        default: return -1;
        }
    }

    // Text that is no longer JSON comes back as it is.
    std::string swapValues(const std::string& text) {
        Json doc = Json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || doc.empty()) return text;
        std::vector<Json*> nodes;
        const int swaps = 1 + static_cast<int>(below(4));
        for (int i = 0; i < swaps; ++i) {
            nodes.clear();
            collect(doc, nodes);
            const std::size_t pick = 1 + below(static_cast<std::uint32_t>(nodes.size() - 1));  // never the root
            *nodes[pick] = replacement();
        }
        return doc.dump();
    }

    // Duplicates, moves or reverses elements of lists: repeated ids, rows and
    // clips out of order, clips of one row on another.
    std::string shuffleLists(const std::string& text) {
        Json doc = Json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) return text;
        std::vector<Json*> nodes, lists;
        collect(doc, nodes);
        for (auto* node : nodes)
            if (node->is_array() && !node->empty()) lists.push_back(node);
        if (lists.empty()) return text;
        const int changes = 1 + static_cast<int>(below(3));
        for (int i = 0; i < changes; ++i) {
            Json& list = *lists[below(static_cast<std::uint32_t>(lists.size()))];
            if (list.empty()) continue;
            const std::size_t from = below(static_cast<std::uint32_t>(list.size()));
            switch (below(3)) {
            case 0: list.push_back(list[from]); break;                                  // a duplicate, same id
            case 1: std::reverse(list.begin(), list.end()); break;                      // out of order
            default: list.insert(list.begin(), list[from]); break;                      // a copy in front
            }
        }
        return doc.dump();
    }

    // Several numbers of one object made huge or negative together (a start
    // and a length whose sum overflows, keyframes at both ends of the range).
    std::string hugeNumbers(const std::string& text) {
        Json doc = Json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) return text;
        std::vector<Json*> nodes, objects;
        collect(doc, nodes);
        for (auto* node : nodes) {
            if (!node->is_object()) continue;
            int numbers = 0;
            for (const auto& [key, value] : node->items()) numbers += value.is_number() ? 1 : 0;
            if (numbers >= 2) objects.push_back(node);
        }
        if (objects.empty()) return text;
        static const double values[] = {1e308, -1e308, 1.7e308, 9e307, -5, 1e7, 1e7 + 1};
        for (int round = 0; round < 2; ++round) {
            Json& object = *objects[below(static_cast<std::uint32_t>(objects.size()))];
            for (auto& [key, value] : object.items())
                if (value.is_number() && below(3) != 0) value = values[below(7)];
        }
        return doc.dump();
    }

    // One number of the text written beyond the range of a double (or below
    // it), in place.
    std::string numbersBeyondDouble(std::string text) {
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == ':' && (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '-'))
                starts.push_back(i + 1);
        if (starts.empty()) return text;
        const std::size_t at = starts[below(static_cast<std::uint32_t>(starts.size()))];
        std::size_t end = at;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                                     text[end] == '.' || text[end] == 'e' || text[end] == 'E' || text[end] == '+'))
            ++end;
        static const char* const beyond[] = {"1e400", "-1e400", "1e-400", "123456789e999"};
        text.replace(at, end - at, beyond[below(4)]);
        return text;
    }

    // A value deep enough to break any reader that recurses on the input.
    std::string deepNesting(const std::string& text) {
        Json doc = Json::parse(text);
        std::vector<Json*> nodes;
        collect(doc, nodes);
        const std::string marker = "\x01" "deep" "\x01";
        *nodes[1 + below(static_cast<std::uint32_t>(nodes.size() - 1))] = marker;
        std::string dumped = doc.dump();
        const std::size_t depth = 2000 + below(8000);
        const bool objects = below(2) == 1;
        std::string deep;
        deep.reserve(depth * 8);
        for (std::size_t i = 0; i < depth; ++i) deep += objects ? "{\"k\":" : "[";
        deep += "1";
        for (std::size_t i = 0; i < depth; ++i) deep += objects ? "}" : "]";
        const std::string quoted = Json(marker).dump();
        dumped.replace(dumped.find(quoted), quoted.size(), deep);
        return dumped;
    }

    std::mt19937 rng_;
    std::string seed_;
};

}  // namespace brim::testing
