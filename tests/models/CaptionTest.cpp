// Caption words, cues and the caption style: strict and tolerant reading,
// the cue's text and the saved default style.
#include "models/Caption.h"
#include "models/CaptionStyle.h"
#include "models/FilterClip.h"
#include "models/JsonCoding.h"
#include "platform/Log.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brim::models;
using brim::platform::InMemorySettings;
namespace keys = brim::platform::settings_keys;

namespace {
// Times default to zero because the text tests only need the word's text; the decoding tests pass
// real times.
CaptionWord word(const std::string& text, double start = 0, double end = 0) {
    CaptionWord w;
    w.text = text;
    w.start = start;
    w.end = end;
    return w;
}
}  // namespace

// text() joins the words with single spaces, but a present textOverride replaces it even when
// empty; only an absent override falls back to the words.
TEST(CaptionText, OverrideWinsEvenWhenEmpty) {
    Caption cue;
    EXPECT_EQ(cue.text(), "");
    cue.words = {word("hello"), word("world")};
    EXPECT_EQ(cue.text(), "hello world");
    cue.textOverride = "";
    EXPECT_EQ(cue.text(), "");
    cue.textOverride = "Hi!";
    EXPECT_EQ(cue.text(), "Hi!");
}

TEST(CaptionDecoding, WordsAndCuesNeedTheirKeys) {
    const char* w = R"("id": "0A1B2C3D-4E5F-4A6B-8C7D-9E0FA1B2C3D4")";
    auto obj = [](const std::string& body) { return Json::parse("{" + body + "}"); };
    // A word needs a valid UUID id, a string text and numeric start and end. A missing end, a
    // number as text, a null start or an id of "x" each throw DecodingError.
    EXPECT_NO_THROW(CaptionWord::fromJSON(obj(std::string(w) + R"(, "text": "a", "start": 1, "end": 2)")));
    for (const char* rest : {R"(, "text": "a", "start": 1)", R"(, "text": 5, "start": 1, "end": 2)",
                             R"(, "text": "a", "start": null, "end": 2)"})
        EXPECT_THROW(CaptionWord::fromJSON(obj(std::string(w) + rest)), DecodingError) << rest;
    EXPECT_THROW(CaptionWord::fromJSON(obj(R"("id": "x", "text": "a", "start": 1, "end": 2)")), DecodingError);

    // For a cue, groupID and textOverride may be absent, but words must be an array and both start
    // and end are required.
    Caption c = Caption::fromJSON(obj(std::string(w) + R"(, "words": [], "start": 1, "end": 2)"));
    EXPECT_FALSE(c.groupID);
    EXPECT_FALSE(c.textOverride);
    EXPECT_THROW(Caption::fromJSON(obj(std::string(w) + R"(, "start": 1, "end": 2)")), DecodingError);
    EXPECT_THROW(Caption::fromJSON(obj(std::string(w) + R"(, "words": {}, "start": 1, "end": 2)")), DecodingError);
    EXPECT_THROW(Caption::fromJSON(obj(std::string(w) + R"(, "words": [], "start": 1)")), DecodingError);
}

TEST(CaptionDecoding, AnUnreadableWordOfACueIsSkippedAlone) {
    Caption cue;
    cue.words = {word("one", 0, 0.5), word("two", 0.5, 1), word("three", 1, 1.5)};
    cue.start = 0;
    cue.end = 1.5;
    Json json = coding::sorted(cue.toJSON());
    // Removing the end of the middle word makes only that word unreadable. The cue keeps the other
    // two and logs the skipped index under the path passed as the second argument.
    json["words"][1].erase("end");
    brim::platform::LogCapture log;
    Caption back = Caption::fromJSON(json, "captions[7]");
    ASSERT_EQ(back.words.size(), 2u);
    EXPECT_EQ(back.text(), "one three");
    EXPECT_TRUE(log.contains("skipped unreadable element 1 of captions[7].words"));
}

TEST(CaptionEncoding, RoundTripAndOptionalKeys) {
    Caption cue;
    cue.words = {word("a", 1, 1.2), word("b", 1.2, 1.5)};
    cue.start = 1;
    cue.end = 1.5;
    // Absent optional keys are left out of the JSON, while an empty override and a group id are
    // written and survive the round trip.
    auto bare = cue.toJSON();
    EXPECT_FALSE(bare.contains("textOverride"));
    EXPECT_FALSE(bare.contains("groupID"));
    EXPECT_EQ(Caption::fromJSON(coding::sorted(bare)), cue);
    cue.textOverride = "";
    cue.groupID = Uuid::random();
    EXPECT_EQ(Caption::fromJSON(coding::sorted(cue.toJSON())), cue);
}

TEST(CaptionStyleDecoding, RevealAndLegacyZoomIn) {
    struct Case {
        const char* json;
        CaptionReveal reveal;
    } cases[] = {
        {"{}", CaptionReveal::karaoke},
        {R"({"wordZoomIn": false})", CaptionReveal::linePop},
        {R"({"wordZoomIn": true})", CaptionReveal::karaoke},
        {R"({"reveal": "perWord", "wordZoomIn": false})", CaptionReveal::perWord},
        {R"({"reveal": "typewriter", "wordZoomIn": false})", CaptionReveal::linePop},
        {R"({"reveal": "LinePop"})", CaptionReveal::karaoke},
        {R"({"reveal": "linePop"})", CaptionReveal::linePop},
        {R"({"wordZoomIn": 0})", CaptionReveal::karaoke},
    };
    // A reveal key naming a known value wins, matched case-sensitively. An unknown or missing one
    // falls back to the legacy boolean wordZoomIn, with false meaning linePop. With neither, or
    // with wordZoomIn not a boolean, the result is karaoke.
    for (const auto& c : cases) EXPECT_EQ(CaptionStyle::fromJSON(Json::parse(c.json)).reveal, c.reveal) << c.json;
}

TEST(CaptionStyleDecoding, TolerantAndUnclamped) {
    EXPECT_EQ(CaptionStyle::fromJSON(Json::object()), CaptionStyle());
    // Each key is read on its own. A value of the wrong type, or a colour missing a component,
    // keeps that field's default. Unknown keys are ignored, and numbers of the right type are kept
    // even when out of range.
    CaptionStyle s = CaptionStyle::fromJSON(Json::parse(R"({"wordsPerGroup": 0, "fontSize": "x",
        "highlightColor": {"r": 0, "g": 1}, "shadowOpacity": 3, "wordsPerGroup2": 9, "locked": "yes"})"));
    EXPECT_EQ(s.wordsPerGroup, 0);
    EXPECT_EQ(s.fontSize, 84);
    EXPECT_EQ(s.highlightColor, (RGBAColor{1, 0.85, 0.1, 1}));
    EXPECT_EQ(s.shadowOpacity, 3);
    EXPECT_FALSE(s.locked);
    // A fractional word count is rounded (2.5 becomes 3) and a negative one is kept; an array
    // instead of an object throws.
    EXPECT_EQ(CaptionStyle::fromJSON(Json::parse(R"({"wordsPerGroup": 2.5})")).wordsPerGroup, 3);
    EXPECT_EQ(CaptionStyle::fromJSON(Json::parse(R"({"wordsPerGroup": -2})")).wordsPerGroup, -2);
    EXPECT_THROW(CaptionStyle::fromJSON(Json::array()), DecodingError);
}

TEST(CaptionStyleEncoding, RoundTripWritesTwentyKeysAndNoLegacyKey) {
    CaptionStyle s;
    s.fontName = "Gabarito";
    s.fontSize = 70;
    s.textColor = {0.9, 0.9, 0.8, 1};
    s.strokeColor = {0.1, 0, 0, 1};
    s.strokeWidth = 4;
    s.shadowEnabled = false;
    s.shadowRadius = 3;
    s.shadowOpacity = 0.4;
    s.positionX = 0.4;
    s.positionY = 0.6;
    s.wordsPerGroup = 5;
    s.uppercase = true;
    s.reveal = CaptionReveal::perWord;
    s.highlightColor = {0, 1, 0, 1};
    s.wordSpacing = 1.5;
    s.letterSpacing = 0.2;
    s.wordPop = false;
    s.karaokeLead = 0.05;
    s.syncOffset = -0.3;
    s.locked = true;
    auto json = s.toJSON();
    // The legacy wordZoomIn key is never written, even though the reader still accepts it.
    EXPECT_EQ(json.size(), 20u);
    EXPECT_FALSE(json.contains("wordZoomIn"));
    EXPECT_EQ(json.begin().key(), "fontName");
    EXPECT_EQ(CaptionStyle::fromJSON(coding::sorted(json)), s);
}

TEST(CaptionStyleDefault, SavedWholeAndReadBackWhole) {
    InMemorySettings settings;
    EXPECT_EQ(CaptionStyle::savedDefault(settings), CaptionStyle());
    CaptionStyle s;
    s.positionY = 0.3;
    s.syncOffset = 0.2;
    s.locked = true;
    s.reveal = CaptionReveal::linePop;
    // The whole style is stored as one JSON string under the default caption style key, and
    // savedDefault reads all of it back.
    CaptionStyle::saveAsDefault(s, settings);
    auto stored = settings.string(keys::defaultCaptionStyle);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rfind(R"({"fontName":"Helvetica-Bold","fontSize":84,)", 0), 0u) << *stored;
    EXPECT_EQ(CaptionStyle::savedDefault(settings), s);

    CaptionStyle broken = s;
    broken.karaokeLead = std::numeric_limits<double>::quiet_NaN();
    // Saving a style with a NaN field leaves the earlier saved default in place, and a stored
    // string that is not JSON reads as the built-in default.
    CaptionStyle::saveAsDefault(broken, settings);
    EXPECT_EQ(CaptionStyle::savedDefault(settings), s);

    settings.setString(keys::defaultCaptionStyle, "{{{");
    EXPECT_EQ(CaptionStyle::savedDefault(settings), CaptionStyle());
}

TEST(FilterClipDecoding, OnlyThePresetIsRequired) {
    // Every key but presetID is optional, and a read without an id gets a new one, so two reads of
    // the same JSON differ in id.
    FilterClip f = FilterClip::fromJSON(Json::parse(R"({"presetID": "clean"})"));
    EXPECT_EQ(f.presetID, "clean");
    EXPECT_EQ(f.timelineStart, 0);
    EXPECT_EQ(f.duration, 2.0);
    EXPECT_EQ(f.strength, 1.0);
    EXPECT_EQ(f.lane, 0);
    EXPECT_FALSE(f.groupID);
    EXPECT_NE(f.id, FilterClip::fromJSON(Json::parse(R"({"presetID": "clean"})")).id);
    // A negative lane and a string timelineStart fall back to 0, while a negative duration and a
    // strength above 1 are kept as written.
    EXPECT_EQ(FilterClip::fromJSON(Json::parse(R"({"presetID": "x", "lane": -2})")).lane, 0);
    FilterClip odd = FilterClip::fromJSON(Json::parse(R"({"presetID": "x", "duration": -1, "strength": 1.7,
                                                          "timelineStart": "1"})"));
    EXPECT_EQ(odd.duration, -1);
    EXPECT_EQ(odd.strength, 1.7);
    EXPECT_EQ(odd.timelineStart, 0);
    EXPECT_THROW(FilterClip::fromJSON(Json::parse(R"({"duration": 3})")), DecodingError);
    EXPECT_THROW(FilterClip::fromJSON(Json::parse(R"({"presetID": 4})")), DecodingError);
}

TEST(FilterClipEncoding, RoundTripAndKeyOrder) {
    FilterClip f;
    f.presetID = "moody";
    f.timelineStart = 3.5;
    f.duration = 1.25;
    f.strength = 0.6;
    f.lane = 2;
    auto json = f.toJSON();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // Keys come out in this fixed order, not alphabetically, and groupID is written only once it
    // is set.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "presetID", "timelineStart", "duration", "strength", "lane"}));
    EXPECT_EQ(FilterClip::fromJSON(coding::sorted(json)), f);
    f.groupID = Uuid::random();
    EXPECT_EQ(FilterClip::fromJSON(coding::sorted(f.toJSON())), f);
}
