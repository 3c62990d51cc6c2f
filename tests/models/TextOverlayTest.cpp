// Text overlays: opacity over time, tolerant reading, and the saved default
// style.
#include "models/JsonCoding.h"
#include "models/TextOverlay.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

using namespace brim::models;
using brim::platform::InMemorySettings;
namespace keys = brim::platform::settings_keys;

namespace {
// Builds an overlay shown over [start, end) with the given fade lengths and opacity; all other
// fields keep their defaults.
TextOverlay overlay(double start, double end, double fadeIn, double fadeOut, double opacity = 1) {
    TextOverlay o;
    o.start = start;
    o.end = end;
    o.fadeIn = fadeIn;
    o.fadeOut = fadeOut;
    o.textOpacity = opacity;
    return o;
}
// Returns a copy with the id replaced, so a decoded overlay, whose id is random, can be compared
// field by field with a default one.
TextOverlay withId(TextOverlay o, const Uuid& id) {
    o.id = id;
    return o;
}
}  // namespace

TEST(TextOverlayAlpha, RampsServeTheFadeInFirst) {
    // Worked cases: with 0..1 and 0.8 s fades, t=0.4 gives 0.4/0.8 = 0.5. At t=0.9 the fade-out
    // only has the 0.2 s left after the fade-in, so (1-0.9)/0.2 = 0.5. With opacity 0.5 and a 1 s
    // fade-in, t=0.5 gives 0.5 × 0.5 = 0.25.
    struct Case {
        TextOverlay o;
        double t, alpha;
    } cases[] = {
        {overlay(2, 5, 0, 0), 2, 1},          // visible from start
        {overlay(2, 5, 0, 0), 5, 0},          // not at end
        {overlay(2, 5, 0, 0), 1.99, 0},
        {overlay(0, 1, 0.8, 0.8), 0.4, 0.5},  // fade-in over 0.8 s
        {overlay(0, 1, 0.8, 0.8), 0.8, 1},
        {overlay(0, 1, 0.8, 0.8), 0.9, 0.5},  // fade-out over the remaining 0.2 s
        {overlay(0, 2, -1, -1), 0, 1},        // negative fades are none
        {overlay(0, 2, 0, 0, 3), 1, 1},       // opacity above 1 is limited
        {overlay(0, 2, 1, 0, 0.5), 0.5, 0.25},
        {overlay(5, 1, 0, 0), 3, 0},          // end before start: never visible
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so a value like 0.4/0.8 passes
    // without being bit-exact.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.o.alpha(c.t), c.alpha) << c.o.start << ".." << c.o.end << " @" << c.t;
}

TEST(TextOverlayDecoding, EmptyObjectGivesTheDefaults) {
    // An empty object gives every default except the id, which is new on each decode, as the
    // second decode's differing id shows.
    TextOverlay o = TextOverlay::fromJSON(Json::object());
    EXPECT_EQ(o, withId(TextOverlay(), o.id));
    EXPECT_NE(o.id, TextOverlay::fromJSON(Json::object()).id);
    // A JSON string at the top level throws DecodingError instead of falling back to defaults.
    EXPECT_THROW(TextOverlay::fromJSON(Json("text")), DecodingError);
}

TEST(TextOverlayDecoding, UnreadableKeysKeepTheirDefaults) {
    // Each key below carries a value of the wrong type or range, except strokeColor, start, end
    // and text. A lane of -3 or 2.5 is dropped while 4 is kept, so only a non-negative whole
    // number is read. Start 4 and end 1 are both kept as given, with no reordering.
    TextOverlay o = TextOverlay::fromJSON(Json::parse(R"({
        "lane": -3, "alignment": "justified", "background": 2, "fontSize": "big",
        "color": {"r": 0.5, "g": 0.5, "b": 0.5}, "strokeColor": {"r": 1, "g": 0, "b": 0, "a": 1},
        "start": 4, "end": 1, "groupID": 12, "text": "Hi"})"));
    EXPECT_EQ(o.lane, 0);
    EXPECT_EQ(o.alignment, TextAlign::center);
    EXPECT_EQ(o.background, TextBackground::none);
    EXPECT_EQ(o.fontSize, 96);
    // The default colour is opaque white.
    EXPECT_EQ(o.color, (RGBAColor{1, 1, 1, 1}));  // a colour lacking "a" is unreadable
    EXPECT_EQ(o.strokeColor, (RGBAColor{1, 0, 0, 1}));
    EXPECT_EQ(o.start, 4);
    EXPECT_EQ(o.end, 1);
    EXPECT_FALSE(o.groupID);
    EXPECT_EQ(o.text, "Hi");
    EXPECT_EQ(TextOverlay::fromJSON(Json::parse(R"({"lane": 2.5})")).lane, 0);
    EXPECT_EQ(TextOverlay::fromJSON(Json::parse(R"({"lane": 4})")).lane, 4);
}

TEST(TextOverlayEncoding, RoundTripAndKeyOrder) {
    TextOverlay o;
    o.text = "Hello\n\"world\"";
    o.start = 1.25;
    o.end = 4;
    o.lane = 2;
    o.fontName = "Gabarito";
    o.fontSize = 64;
    o.color = {0.1, 0.2, 0.3, 0.4};
    o.strokeColor = {0.5, 0.6, 0.7, 0.8};
    o.strokeWidth = 3;
    o.shadowEnabled = false;
    o.shadowRadius = 2;
    o.shadowOpacity = 0.3;
    o.background = TextBackground::pill;
    o.backgroundColor = {0, 0, 1, 0.5};
    o.uppercase = true;
    o.alignment = TextAlign::trailing;
    o.letterSpacing = 0.05;
    o.lineSpacing = 1.4;
    o.textOpacity = 0.9;
    o.positionX = 0.2;
    o.positionY = 0.7;
    o.scale = 1.5;
    o.rotation = -10;
    o.fadeIn = 0.3;
    o.fadeOut = 0.4;
    o.locked = true;
    o.groupID = Uuid::random();
    // The keys are reordered by coding::sorted before reading, which shows that the reader does
    // not depend on key order. The text with a newline and quotes also checks string escaping.
    EXPECT_EQ(TextOverlay::fromJSON(coding::sorted(o.toJSON())), o);

    // This is the writing order of a default overlay. It has no group, so no groupID key appears.
    auto json = TextOverlay().toJSON();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id", "text", "start", "end", "fontName", "fontSize", "color", "strokeColor", "strokeWidth",
                        "shadowEnabled", "shadowRadius", "shadowOpacity", "background", "backgroundColor",
                        "uppercase", "alignment", "letterSpacing", "lineSpacing", "textOpacity", "positionX",
                        "positionY", "scale", "rotation", "fadeIn", "fadeOut", "locked", "lane"}));
}

// Saving keeps only style fields. Text, timing, position, lane, lock, group and id all come back
// as defaults when the default is read.
TEST(TextOverlayDefaultStyle, CarriesOnlyTheStyle) {
    InMemorySettings settings;
    TextOverlay edited;
    edited.text = "Other";
    edited.start = 5;
    edited.positionX = 0.2;
    edited.fontName = "Gabarito";
    edited.background = TextBackground::pill;
    edited.lane = 3;
    edited.locked = true;
    edited.groupID = Uuid::random();
    TextOverlay::saveAsDefault(edited, settings);

    // The plain encoder: one line, keys in writing order.
    auto stored = settings.string(keys::defaultTextStyle);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rfind(R"({"id":")", 0), 0u);
    EXPECT_EQ(stored->find('\n'), std::string::npos);

    // The fresh overlay gets a new id, while the font and background carry over from the edited
    // one.
    TextOverlay fresh = TextOverlay::savedDefault(settings);
    EXPECT_EQ(fresh.text, "Text");
    EXPECT_EQ(fresh.start, 0);
    EXPECT_EQ(fresh.positionX, 0.5);
    EXPECT_EQ(fresh.lane, 0);
    EXPECT_FALSE(fresh.locked);
    EXPECT_FALSE(fresh.groupID);
    EXPECT_NE(fresh.id, edited.id);
    EXPECT_EQ(fresh.fontName, "Gabarito");
    EXPECT_EQ(fresh.background, TextBackground::pill);
}

TEST(TextOverlayDefaultStyle, MissingOrCorruptGivesTheDefault) {
    InMemorySettings settings;
    TextOverlay d = TextOverlay::savedDefault(settings);
    EXPECT_EQ(d, withId(TextOverlay(), d.id));
    // The bad values are unparseable text, an array and a bare string; each one falls back to the
    // defaults.
    for (const char* bad : {"not json", "[1, 2]", "\"text\""}) {
        settings.setString(keys::defaultTextStyle, bad);
        d = TextOverlay::savedDefault(settings);
        EXPECT_EQ(d, withId(TextOverlay(), d.id)) << bad;
    }
}

TEST(TextOverlayDefaultStyle, AnOverlayThatCannotBeEncodedLeavesThePreviousDefault) {
    InMemorySettings settings;
    TextOverlay first;
    first.fontName = "Kept";
    TextOverlay::saveAsDefault(first, settings);
    TextOverlay broken;
    broken.fontName = "Lost";
    // An infinite font size cannot be written as a JSON number, so saving fails and the earlier
    // saved style stays.
    broken.fontSize = std::numeric_limits<double>::infinity();
    TextOverlay::saveAsDefault(broken, settings);
    EXPECT_EQ(TextOverlay::savedDefault(settings).fontName, "Kept");
}
