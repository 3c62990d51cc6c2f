// Feeds the document reader a deterministic corpus of damaged documents made
// from one rich document: bit flips, truncations, values swapped for other
// types, and very deep nesting. The reader may reject a document, but only
// with DecodingError; it must not crash or hang, and whatever it accepts
// must write and read back to the same bytes.
#include "models/JsonCoding.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace brim::models;

namespace {

std::string seedDocument() {
    ProjectFile p;
    p.name = "Fuzz \xC3\xA9t\xC3\xA9";
    p.mediaPaths = {"/media/a.mov", "/media/b.wav"};
    for (int r = 0; r < 2; ++r) {
        Track t;
        t.kind = r == 1 ? TrackKind::audio : TrackKind::video;
        t.name = "Row " + std::to_string(r);
        for (int c = 0; c < 2; ++c) {
            Clip clip;
            clip.sourceURL = Url::fromFilePath("/media/clip " + std::to_string(c) + ".mov");
            clip.timelineStart = c * 2.5;
            clip.duration = 2.5;
            clip.volume = 0.7f;
            clip.groupID = Uuid::random();
            TransformKeyframe k;
            k.time = 0.5;
            clip.keyframes = {k, k};
            t.clips.push_back(clip);
        }
        p.tracks.push_back(t);
    }
    for (int w = 0; w < 4; ++w) p.captionWords.push_back(CaptionWord{Uuid::random(), "w" + std::to_string(w), w * 0.5, w * 0.5 + 0.4});
    Caption cue;
    cue.words = p.captionWords.toVector();
    cue.start = 0;
    cue.end = 2;
    p.captions.push_back(std::move(cue));
    FilterClip f;
    f.presetID = "mono";
    p.filters = {f};
    p.textOverlays = {TextOverlay()};
    p.clipLevels = {{p.tracks[0].clips[0].id.string(), -2}};
    return ProjectStore::encode(p);
}

// All randomness comes from one seeded Mersenne Twister, so a given seed yields the same sequence
// of damaged inputs on every run, and a failing case number can be reproduced.
class Corpus {
public:
    explicit Corpus(std::uint32_t seed) : rng_(seed) {}

    // Returns a value in [0, n) by taking the generator output modulo n; an n of 0 gives 0 instead
    // of a modulo by zero.
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(rng_() % n); }

    // Makes 1 to 8 flips, each XOR-ing one random bit of one random byte; the same bit can be
    // picked twice and flip back.
    std::string flipBits(std::string text) {
        int flips = 1 + static_cast<int>(below(8));
        for (int i = 0; i < flips; ++i) text[below(text.size())] ^= static_cast<char>(1u << below(8));
        return text;
    }

    // Keeps a prefix of 0 to size-1 bytes, so the result is always shorter than a non-empty input
    // and may be empty.
    std::string truncate(const std::string& text) { return text.substr(0, below(text.size())); }

    // Every node of the tree, in document order.
    static void collect(Json& node, std::vector<Json*>& out) {
        // A node is pushed before its children, so index 0 is always the root.
        out.push_back(&node);
        if (node.is_object() || node.is_array())
            for (auto& child : node) collect(child, out);
    }

    // Twelve equally likely values: null, a bool, zero, extreme doubles, extreme 64-bit integers,
    // an empty array or object, a UUID-shaped string and a mixed array. They are meant to reach
    // the reader's type checks and range limits.
    Json replacement() {
        switch (below(12)) {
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
        case 10: return Uuid::random().string();
        default: return Json::array({1, "two", nullptr, Json::object()});
        }
    }

    // Text that is no longer JSON comes back as it is.
    std::string swapTypes(const std::string& text) {
        // The non-throwing parse returns a discarded value for text that is not JSON. A root that
        // is not an object, or has no children, leaves nothing but the root to replace.
        Json doc = Json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || doc.empty()) return text;
        std::vector<Json*> nodes;
        collect(doc, nodes);
        int swaps = 1 + static_cast<int>(below(4));
        for (int i = 0; i < swaps; ++i) {
            // The nodes are collected again before each swap because a replacement can drop a
            // subtree, and pointers into it would then be stale. The pick 1 + below(size-1) ranges
            // over 1..size-1, so the result stays an object.
            nodes.clear();
            collect(doc, nodes);
            std::size_t pick = 1 + below(static_cast<std::uint32_t>(nodes.size() - 1));  // never the root
            *nodes[pick] = replacement();
        }
        return doc.dump();
    }

    // A value deep enough to break any reader that recurses on the input.
    std::string deepNesting(const std::string& text) {
        // Only ever called with the seed, which is valid JSON, so the throwing parse is used here.
        Json doc = Json::parse(text);
        std::vector<Json*> nodes;
        collect(doc, nodes);
        // A string marker takes the place of one random non-root node. Its quoted, dumped form is
        // then found in the text and replaced, so the deep value is spliced in as text instead of
        // being built as a Json tree.
        const std::string marker = "\x01" "deep" "\x01";
        *nodes[1 + below(static_cast<std::uint32_t>(nodes.size() - 1))] = marker;
        std::string dumped = doc.dump();
        // Gives 2000 to 9999 levels, all objects or all arrays, around a single 1. For example, a
        // depth of 2 with objects gives {"k":{"k":1}}.
        std::size_t depth = 2000 + below(8000);
        bool objects = below(2) == 1;
        std::string deep;
        // Each level adds at most a 5-byte opener and a 1-byte closer, so 8 bytes per level covers
        // the whole string.
        deep.reserve(depth * 8);
        for (std::size_t i = 0; i < depth; ++i) deep += objects ? "{\"k\":" : "[";
        deep += "1";
        for (std::size_t i = 0; i < depth; ++i) deep += objects ? "}" : "]";
        std::string quoted = Json(marker).dump();
        dumped.replace(dumped.find(quoted), quoted.size(), deep);
        return dumped;
    }

private:
    std::mt19937 rng_;
};

}  // namespace

TEST(ProjectReaderFuzz, DamagedDocumentsAreReadOrRejectedCleanly) {
    const std::string seed = seedDocument();
    Corpus corpus(20240611u);
    brim::platform::LogCapture quiet;  // skipped elements are expected here
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 800; ++i) {
        std::string input;
        // The cases cycle in fours: bit flips, truncation, a type swap, and then either deep
        // nesting or flips followed by swaps. Deep nesting applies when i % 40 == 3 (i = 3, 43, …,
        // 783), which gives 20 cases.
        switch (i % 4) {
        case 0: input = corpus.flipBits(seed); break;
        case 1: input = corpus.truncate(seed); break;
        case 2: input = corpus.swapTypes(seed); break;
        default: input = i % 40 == 3 ? corpus.deepNesting(seed) : corpus.swapTypes(corpus.flipBits(seed)); break;
        }
        try {
            // Any exception other than DecodingError escapes the catch and fails the test.
            ProjectFile p = ProjectStore::decode(input);
            std::string bytes = ProjectStore::encode(p);
            // The accepted document is encoded, then decoded and encoded again. The check is that
            // encoding is stable after one pass, not that the damaged input itself is reproduced.
            ASSERT_EQ(ProjectStore::encode(ProjectStore::decode(bytes)), bytes) << "case " << i;
            ++accepted;
        } catch (const DecodingError&) {
            ++rejected;
        }
    }
    // The corpus exercises both outcomes.
    EXPECT_GT(accepted, 150);
    // Each bound is 150 of the 800 cases, which makes sure neither acceptance nor rejection is
    // left untested.
    EXPECT_GT(rejected, 150);
}
