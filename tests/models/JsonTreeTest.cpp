// The model's own JSON reader and writer against the JSON library: the same
// texts accepted and rejected, the same values read, the same bytes written.
#include "models/JsonCoding.h"
#include "models/JsonTree.h"
#include "models/JsonWriter.h"
#include "support/ProjectCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace brim::models;
using coding::JsonTree;
using coding::Value;

namespace {

// Whether the text holds a number a double cannot hold, which the library
// rejects and this reader reads as an infinity or a zero.
bool holdsNumberBeyondDouble(const std::string& text) {
    // Only these four exponent spellings are looked for in the text.
    for (const char* word : {"e400", "e999", "E400", "e-400"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// The deepest nesting of brackets outside strings (roughly: escapes inside
// strings are not followed).
std::size_t nestingDepth(const std::string& text) {
    // A closing bracket at depth 0 is skipped, so damaged text with extra closers cannot wrap the
    // unsigned depth below zero.
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The library's tree of what this reader read, to compare values (with the
// call stack: only for texts of a modest depth).
Json treeOf(const Value& v) {
    switch (v.type()) {
    case coding::JsonType::null: return nullptr;
    case coding::JsonType::boolean: return v.boolean();
    case coding::JsonType::string: return std::string(v.string());
    case coding::JsonType::integer:
        // integer() is empty for a whole number no signed 64-bit value holds, such as
        // 18446744073709551615, which is then read as unsigned.
        if (auto i = v.integer()) return *i;
        return *v.unsignedInteger();
    case coding::JsonType::real: return v.number();
    case coding::JsonType::array: {
        Json out = Json::array();
        for (const auto& element : v.elements()) out.push_back(treeOf(element.value));
        return out;
    }
    case coding::JsonType::object: {
        Json out = Json::object();
        // Members are assigned in text order, so a repeated key ends up holding its later value.
        for (const auto& member : v.members()) out[std::string(member.key)] = treeOf(member.value);
        return out;
    }
    }
    // Reached only if type() returns a value none of the cases names.
    return nullptr;
}

}  // namespace

// Whatever the library decides for each text, the reader must decide the same. Where both accept,
// the values read must also be equal.
TEST(JsonTree, AcceptsAndRejectsWhatTheLibraryDoes) {
    const char* texts[] = {
        "{}", "[]", " \n\t{\"a\" : [1, 2.5, -0, -0.0, 1e5, 1E-5, true, false, null, \"x\"]} \r\n",
        "\xEF\xBB\xBF{\"bom\": 1}", "{\"a\": \"\\u00e9\\ud83d\\ude00\\n\\t\\\"\\\\\\/\\b\\f\\r\"}",
        "{\"caf\xC3\xA9\": \"\xE2\x82\xAC \xF0\x9F\x98\x80\"}", "{\"a\": 1, \"a\": 2}", "18446744073709551615",
        "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "0.1e1", "\"\\u0000\"",
        // Rejected:
        "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a: 1}", "[01]", "[1.]", "[.5]", "[-]", "[1e]",
        "[+1]", "[0x10]", "[NaN]", "[Infinity]", "[tru]", "[nul]", "\"abc", "\"a\nb\"", "\"\\x\"", "\"\\u12\"",
        "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\xC3\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"", "\"\xFF\"", "{} {}", "[1] x", "\xEF\xBB{}", "[\"a\"\x01]", "[1 2]",
    };
    for (const char* text : texts) {
        const JsonTree tree(text);
        const bool library = Json::accept(text);
        EXPECT_EQ(tree.ok(), library) << text << " / " << tree.error();
        if (tree.ok() && library) {
            // Values are compared only when both accept, since a rejected text has no tree to
            // compare.
            EXPECT_EQ(treeOf(tree.root()), Json::parse(text)) << text;
        }
    }
}

TEST(JsonTree, AgreesWithTheLibraryOnDamagedDocuments) {
    // A fixed seed, so case i is the same damaged text on every run.
    brim::testing::ProjectCorpus corpus(99u);
    int agreed = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string text = corpus.damaged(i);
        const JsonTree tree(text);
        // For these texts the library may reject what this reader accepts. Only the reverse, the
        // reader rejecting a text the library accepts, is counted as a failure, and such cases are
        // not counted as agreed.
        if (holdsNumberBeyondDouble(text)) {
            EXPECT_TRUE(tree.ok() || !Json::accept(text)) << "case " << i;
            continue;
        }
        const bool library = Json::accept(text);
        ASSERT_EQ(tree.ok(), library) << "case " << i << ": " << tree.error();
        // Over 100 levels only acceptance is compared, because treeOf recurses once per level.
        if (library && nestingDepth(text) < 100) {
            EXPECT_EQ(treeOf(tree.root()), Json::parse(text)) << "case " << i;
        }
        ++agreed;
    }
    // Requires that most of the 400 cases were fully compared rather than skipped as out-of-range
    // numbers.
    EXPECT_GT(agreed, 250);
}

TEST(JsonTree, NumbersBeyondADoubleReadAsInfinityOrZeroAndTheTextStillParses) {
    const JsonTree tree(R"({"big": 1e400, "small": -1e400, "tiny": 1e-400, "long": 123456789e999,
                            "fractionBig": 0.0001e400, "whole": 100000000000000000000000})");
    ASSERT_TRUE(tree.ok()) << tree.error();
    const Value root = tree.root();
    EXPECT_EQ(root.find("big").number(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(root.find("small").number(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(root.find("tiny").number(), 0);
    EXPECT_EQ(root.find("long").number(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(root.find("fractionBig").number(), std::numeric_limits<double>::infinity());
    // The digits exceed any 64-bit integer and are read as a real; the nearest double is the same
    // one the literal 1e23 names.
    EXPECT_EQ(root.find("whole").number(), 1e23);
    // The readers of the model take such a number as unreadable.
    EXPECT_FALSE(coding::readDouble(root, "big"));
    EXPECT_FALSE(coding::readFloat(root, "big"));
    EXPECT_EQ(coding::readFloat(root, "tiny"), 0.0f);
}

TEST(JsonTree, DeepNestingNeedsNoCallStack) {
    // 200000 levels is far more than a reader that recursed once per bracket could go through, and
    // the member after the brackets must still be found.
    const std::size_t depth = 200000;
    std::string text = "{\"a\": " + std::string(depth, '[') + std::string(depth, ']') + ", \"b\": 2}";
    const JsonTree tree(text);
    ASSERT_TRUE(tree.ok()) << tree.error();
    EXPECT_EQ(coding::readInt(tree.root(), "b"), 2);
    // The same depth left unclosed is still rejected.
    EXPECT_FALSE(JsonTree(std::string(depth, '[')).ok());
}

// The later b is 3 whether the keys before it are sorted or not.
TEST(JsonTree, TheLaterOfTwoEqualKeysCounts) {
    // Sorted keys let a look-up stop at the first match; others are searched
    // to the end.
    for (const char* text : {R"({"a": 1, "b": 2, "b": 3})", R"({"b": 2, "a": 1, "b": 3})"}) {
        const JsonTree tree(text);
        EXPECT_EQ(coding::readInt(tree.root(), "b"), 3) << text;
    }
    // These keys are in ascending order. "abcdefghi" is a prefix of two keys but is not itself a
    // key, so its look-up is empty.
    const JsonTree sorted(R"({"a": 1, "ab": 2, "abcdefghij": 3, "abcdefghik": 4, "b": 5})");
    EXPECT_EQ(coding::readInt(sorted.root(), "abcdefghij"), 3);
    EXPECT_EQ(coding::readInt(sorted.root(), "abcdefghik"), 4);
    EXPECT_FALSE(coding::readInt(sorted.root(), "abcdefghi"));
}

// The members a later one of the same key hides, each with the one read,
// in text order; and whether two values hold the same JSON.
TEST(JsonTree, HiddenMembersAndSameValues) {
    // There are three hidden members: the first b (hidden by the last b), a 1 (hidden by a 1.0),
    // and b 2 (hidden by the last b). The hidden one, 2, appears before the final b, [1, {"x":
    // "s"}].
    const JsonTree tree(R"({"b": [1, {"x": "s"}], "a": 1, "b": 2, "c": null, "a": 1.0, "b": [1, {"x": "s"}]})");
    ASSERT_TRUE(tree.ok());
    const auto hidden = tree.root().hiddenMembers();
    ASSERT_EQ(hidden.size(), 3u);
    const std::pair<const char*, const char*> expected[] = {{"b", "[1,{\"x\":\"s\"}]"}, {"a", "1"}, {"b", "2"}};
    for (std::size_t i = 0; i < hidden.size(); ++i) {
        EXPECT_EQ(hidden[i].key, expected[i].first) << i;
        EXPECT_EQ(treeOf(hidden[i].value).dump(), expected[i].second) << i;
        EXPECT_TRUE(hidden[i].read.sameAs(tree.root().find(hidden[i].key))) << i;
    }
    // Only the first b is the same JSON as the b that is read; the values are compared by content.
    EXPECT_TRUE(hidden[0].value.sameAs(hidden[0].read));
    EXPECT_FALSE(hidden[1].value.sameAs(hidden[1].read)) << "1 and 1.0 are written differently";
    EXPECT_FALSE(hidden[2].value.sameAs(hidden[2].read));
    EXPECT_FALSE(tree.root().find("c").sameAs(tree.root().find("a")));
    EXPECT_FALSE(tree.root().find("b").sameAs(Value()));
    EXPECT_TRUE(Value().sameAs(Value()));
    // Containers of the same size but different members or keys.
    const JsonTree other(R"({"p": {"x": 1}, "q": {"y": 1}, "r": [[1], 2], "s": [[1, 2]]})");
    EXPECT_FALSE(other.root().find("p").sameAs(other.root().find("q")));
    EXPECT_FALSE(other.root().find("r").sameAs(other.root().find("s")));
    // Values from two separate trees compare by content, so p equals a freshly parsed {"x": 1}.
    EXPECT_TRUE(other.root().find("p").sameAs(JsonTree(R"({"x": 1})").root()));

    // Keys in ascending order cannot repeat, and nothing is hidden in an
    // array or a scalar.
    EXPECT_TRUE(JsonTree(R"({"a": 1, "b": 1})").root().hiddenMembers().empty());
    // Keys in descending order that do not repeat hide nothing either.
    EXPECT_TRUE(JsonTree(R"({"b": 1, "a": 1})").root().hiddenMembers().empty());
    EXPECT_TRUE(JsonTree(R"([{"a": 1}, {"a": 1}])").root().hiddenMembers().empty());
    EXPECT_TRUE(JsonTree("5").root().hiddenMembers().empty());
}

// The same calls go to three writers. The tree one's result, dumped by the library, must equal the
// other two: pretty and sorted for DocumentWriter, plain for LineWriter.
TEST(JsonWriter, TextsAreTheLibrarysBytes) {
    // Strings with every escape, non-ASCII text and bytes that are not UTF-8.
    const std::string strings[] = {
        "plain", "", "quote \" backslash \\ slash /", "\b\f\n\r\t\x01\x1f\x7f", "caf\xC3\xA9 \xF0\x9F\x98\x80",
        "bad \xC3 end", "\xFF\xFE", "\xE2\x82", "over\xC0\xAFlong", std::string("nul\0in", 6),
        "a long plain string of more than sixteen bytes", "sixteen bytes...\"then a quote",
    };
    // Some of these literals, such as 9007199254740993.0, have no exact double and round when
    // compiled; 4.9e-324 is the smallest subnormal.
    const double doubles[] = {0.1, -0.0, 1e300, 694224000.125, 2.5e-8, 123456789012345680.0, 1e15 + 0.5,
                              9007199254740993.0, -1e-300, 4.9e-324, 0.30000000000000004};
    coding::DocumentWriter document;
    coding::LineWriter line;
    coding::TreeWriter tree;
    // All three writers are driven through the base pointer, so each receives the identical
    // sequence of calls.
    for (coding::Writer* w : {static_cast<coding::Writer*>(&document), static_cast<coding::Writer*>(&line),
                              static_cast<coding::Writer*>(&tree)}) {
        w->beginObject();
        // Keys go in out of order (z first, and later y before x), so the pretty text only matches
        // if it comes out in sorted order.
        w->key("z").beginArray();
        for (const auto& s : strings) w->string(s);
        w->endArray();
        w->key("numbers").beginArray();
        for (double d : doubles) w->number(d);
        // The float overloads are used here, and they must write what the library writes for the
        // same values.
        w->number(0.8f);
        w->number(-0.0f);
        w->integer(-7);
        w->endArray();
        w->key("empty object").beginObject();
        w->endObject();
        w->key("empty array").beginArray();
        w->endArray();
        // A key with non-ASCII text.
        w->key(strings[4]).boolean(true);
        w->key("a").beginObject();
        w->key("y").boolean(false);
        w->key("x").beginArray();
        w->beginObject();
        w->key("k").string("v");
        w->endObject();
        w->endArray();
        w->endObject();
        w->endObject();
    }
    // The tree was filled by the loop's last pass. Each writer's take() returns only its own text.
    const auto built = tree.take();
    EXPECT_EQ(document.take(), coding::dumpPretty(coding::sorted(built)));
    EXPECT_EQ(line.take(), coding::dumpPlain(built));
}

TEST(JsonWriter, AFloatIsWrittenInItsShortestTextAndReadsBackAsItself) {
    // Sampled bit patterns over every exponent, and the cases that failed
    // when a float travelled through the double nearest to it.
    std::vector<float> floats = {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(), 0x1.5c87fap-84f, 0x1.884p-139f,
                                 0.8f, 15.848932f, 1e-45f, 3e-45f, 1.0f, 16777216.0f, 1e30f};
    // Walks the positive finite bit patterns below the infinity pattern 0x7F800000 at a fixed
    // stride, each also negated, so every exponent is sampled.
    for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 40503u) {
        float f;
        // memcpy puts the bits into a float without breaking aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        floats.push_back(f);
        floats.push_back(-f);
    }
    for (float f : floats) {
        coding::LineWriter writer;
        writer.number(f);
        const std::string text = writer.take();
        const JsonTree tree(text);
        ASSERT_TRUE(tree.ok()) << text;
        const auto back = tree.root().nearestFloat();
        ASSERT_TRUE(back) << text;
        // A bitwise comparison, so a sign or a last-bit difference that == might hide still fails.
        EXPECT_EQ(std::memcmp(&*back, &f, sizeof f), 0) << text << " reads back as " << *back;
        // No more significant digits than the shortest text of the float.
        char shortest[32];
        // With no precision given, std::to_chars writes the shortest text that reads back as the
        // same float.
        const auto end = std::to_chars(shortest, shortest + sizeof shortest, f, std::chars_format::scientific);
        // Counts the significant digits before the exponent, with leading and trailing zeros
        // dropped: "0.250" leaves "25", which is 2 digits; "1e30" is 1 digit.
        auto digits = [](std::string_view s) {
            s = s.substr(0, s.find_first_of("eE"));
            std::string d;
            for (char c : s)
                if (c >= '0' && c <= '9') d += c;
            const auto first = d.find_first_not_of('0');
            d = first == std::string::npos ? "" : d.substr(first);
            while (!d.empty() && d.back() == '0') d.pop_back();
            return d.size();
        };
        EXPECT_LE(digits(text), digits(std::string_view(shortest, static_cast<std::size_t>(end.ptr - shortest))))
            << text;
    }
    coding::LineWriter common;
    common.beginArray();
    for (float f : {0.8f, 15.848932f, 1.0f, 0.25f}) common.number(f);
    common.endArray();
    // 1.0f is written as 1, with no point, and none of the floats carries the extra digits a
    // double would need.
    EXPECT_EQ(common.take(), "[0.8,15.848932,1,0.25]");
}
