// Identity, URL and number conventions every record relies on.
#include "models/JsonCoding.h"
#include "models/MediaKind.h"
#include "models/Url.h"
#include "models/Uuid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace brim::models;

// Parsing accepts lower- or upper-case hex and both give the same id; writing uses upper case.
TEST(Uuid, WritesUpperCaseAndReadsEitherCase) {
    auto lower = Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0fa1b2c3d4");
    auto upper = Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0FA1B2C3D4");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->string(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0FA1B2C3D4");
}

// The rejected forms, in order: empty, no hyphens, one digit short, one digit too many, an
// underscore for a hyphen, a non-hex G, and braces around the id.
TEST(Uuid, RejectsMalformedStrings) {
    for (const char* bad : {"", "0A1B2C3D4E5F4A6B8C7D9E0FA1B2C3D4", "0A1B2C3D-4E5F-4A6B-8C7D-9E0FA1B2C3D",
                            "0A1B2C3D-4E5F-4A6B-8C7D-9E0FA1B2C3D44", "0A1B2C3D-4E5F-4A6B-8C7D_9E0FA1B2C3D4",
                            "0A1B2C3G-4E5F-4A6B-8C7D-9E0FA1B2C3D4", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0FA1B2C3D}"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

// Each random id has '4', the version digit, at index 14 and one of 8, 9, A or B, the variant
// digit, at index 19. Its text parses back to the same id, and 1000 draws give 1000 distinct ids.
TEST(Uuid, RandomIdsAreVersion4AndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        auto id = Uuid::random();
        auto text = id.string();
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(Uuid::parse(text), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// Spaces, '#', '?', '%' and each byte of a non-ASCII character are percent-encoded, while '+',
// '(', ')', '&' and '=' stay. filePath() decodes back to the exact path.
TEST(Url, FilePathsBecomePercentEncodedFileUrls) {
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {
        {"/media/clip.mov", "file:///media/clip.mov"},
        {"/media/my clip #2?.mov", "file:///media/my%20clip%20%232%3F.mov"},
        {"/media/caf\xC3\xA9 100%.mov", "file:///media/caf%C3%A9%20100%25.mov"},
        {"/media/a+b(1)&c=d.mov", "file:///media/a+b(1)&c=d.mov"},
    };
    for (const auto& c : cases) {
        auto url = Url::fromFilePath(c.path);
        EXPECT_EQ(url.absoluteString(), c.url);
        ASSERT_TRUE(url.filePath());
        EXPECT_EQ(url.filePath()->string(), c.path);
        EXPECT_TRUE(url.isFileURL());
    }
}

// Parsing fails on a raw space, an incomplete or non-hex escape, raw non-ASCII bytes, or a
// newline.
TEST(Url, ParsesWellFormedStringsOnly) {
    EXPECT_TRUE(Url::parse("file:///a/b.mov"));
    EXPECT_TRUE(Url::parse("https://example.com/x?y=1#z"));
    for (const char* bad : {"", "file:///a b.mov", "file:///a%2", "file:///a%zz.mov", "file:///caf\xC3\xA9",
                            "file:///a\nb"})
        EXPECT_FALSE(Url::parse(bad)) << bad;
    // The scheme matches regardless of case, and a localhost host still gives a local path. An
    // https URL, or a file URL naming another host, gives no path.
    EXPECT_EQ(Url::parse("FILE://localhost/a%20b")->filePath()->string(), "/a b");
    EXPECT_FALSE(Url::parse("https://example.com/x")->filePath());
    EXPECT_FALSE(Url::parse("file://server/share/x")->filePath());
}

// A float is written in its own shortest text, so 0.8f becomes 0.8 and not its wider double value.
// Whole values drop the fraction, except -0.0, which keeps it so the sign survives. Very large
// values use an exponent.
TEST(Coding, NumbersAreWrittenInTheirShortestText) {
    struct Case {
        OrderedJson value;
        const char* text;
    } cases[] = {
        {coding::number(0.8f, "k"), "0.8"},
        {coding::number(15.848932f, "k"), "15.848932"},
        {coding::number(1.0f, "k"), "1"},
        {coding::number(2.0, "k"), "2"},
        {coding::number(-14.0, "k"), "-14"},
        {coding::number(0.1, "k"), "0.1"},
        {coding::number(-0.0, "k"), "-0.0"},
        {coding::number(1e300, "k"), "1e+300"},
        {coding::number(694224000.125, "k"), "694224000.125"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.dump(), c.text);
    // The float comes back as the same float.
    Json read = Json::parse(R"({"v": 0.8})");
    // Reading the written 0.8 with readFloat gives back exactly 0.8f.
    EXPECT_EQ(coding::readFloat(read, "v"), 0.8f);
}

// NaN and both infinities throw EncodingError, for doubles and floats alike.
TEST(Coding, NonFiniteNumbersCannotBeWritten) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(coding::number(std::nan(""), "k"), EncodingError);
    EXPECT_THROW(coding::number(-inf, "k"), EncodingError);
    EXPECT_THROW(coding::number(std::numeric_limits<float>::infinity(), "k"), EncodingError);
}

// A reader returns nothing for a missing key, a null, or a value of the wrong JSON type.
// readDouble takes an integer. readInt takes 2.0 and -5 but rejects 2.7 and 3000000000, which is
// above the largest 32-bit signed value. readFloat rejects 1e39, which is beyond the largest
// float.
TEST(Coding, ValuesOfTheWrongTypeReadAsNothing) {
    Json o = Json::parse(R"({"t": true, "n": 2.7, "w": 2.0, "i": 3, "big": 3000000000, "s": "4", "nul": null,
                             "huge": 1e39, "neg": -5})");
    EXPECT_FALSE(coding::readDouble(o, "t"));
    EXPECT_FALSE(coding::readDouble(o, "s"));
    EXPECT_FALSE(coding::readDouble(o, "nul"));
    EXPECT_FALSE(coding::readDouble(o, "missing"));
    EXPECT_EQ(coding::readDouble(o, "i"), 3.0);
    EXPECT_FALSE(coding::readInt(o, "n"));
    EXPECT_EQ(coding::readInt(o, "w"), 2);
    EXPECT_EQ(coding::readInt(o, "neg"), -5);
    EXPECT_FALSE(coding::readInt(o, "big"));
    EXPECT_FALSE(coding::readInt(o, "t"));
    EXPECT_FALSE(coding::readFloat(o, "huge"));
    EXPECT_FALSE(coding::readBool(o, "i"));
    EXPECT_FALSE(coding::readString(o, "i"));
}

// Each kind's raw string reads back to that kind. "image" is a media kind but not a track kind,
// and matching is case-sensitive.
TEST(MediaKinds, RawStringsAreExact) {
    for (auto kind : allTrackKinds) EXPECT_EQ(trackKindFromRaw(rawValue(kind)), kind);
    for (auto kind : allMediaKinds) EXPECT_EQ(mediaKindFromRaw(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(MediaKind::image), "image");
    EXPECT_FALSE(trackKindFromRaw("image"));
    EXPECT_FALSE(mediaKindFromRaw("Video"));
}
