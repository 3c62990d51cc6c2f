// Clips, rows and keyframes: tolerant reading, writing, equality, transform
// and image opacity.
#include "models/Clip.h"
#include "models/JsonCoding.h"
#include "models/Track.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brim::models;

namespace {
// The one key a clip cannot be read without; every other key may be missing.
constexpr const char* kSource = R"("sourceURL": "file:///media/a.mov")";

// Wraps a list of key-value pairs in braces and parses it as a JSON object.
Json object(const std::string& body) { return Json::parse("{" + body + "}"); }
// Adds the comma only when there are extra keys, so an empty extra still gives a well-formed
// object.
Clip clipFrom(const std::string& extra) {
    return Clip::fromJSON(object(std::string(kSource) + (extra.empty() ? "" : ", " + extra)));
}
// A keyframe object with all six keys; one test removes a key to make it unreadable.
Json keyframeJson(double time, double scale) {
    return Json{{"id", Uuid::random().string()}, {"time", time}, {"scale", scale},
                {"offsetX", 0}, {"offsetY", 0}, {"rotation", 0}};
}
TransformKeyframe kf(double time, double scale, double ox = 0, double oy = 0, double rot = 0) {
    TransformKeyframe k;
    k.time = time;
    k.scale = scale;
    k.offsetX = ox;
    k.offsetY = oy;
    k.rotation = rot;
    return k;
}
}  // namespace

// Reading only the source URL must give a clip equal to a default-constructed one. The decoded id
// is copied across first, because reading without an id draws a fresh one, as the last check
// shows.
TEST(ClipDecoding, OnlySourceUrlGivesTheDefaults) {
    Clip c = clipFrom("");
    Clip defaults;
    defaults.id = c.id;
    EXPECT_TRUE(c == defaults);
    EXPECT_EQ(c.sourceURL.absoluteString(), "file:///media/a.mov");
    EXPECT_EQ(c.kind, TrackKind::video);
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.sourceDuration, 0);
    EXPECT_EQ(c.volume, 1.0f);
    EXPECT_TRUE(c.hasAudio);
    EXPECT_TRUE(c.preservesPitch);
    EXPECT_EQ(c.speed, 1);
    EXPECT_TRUE(c.keyframes.empty());
    // groupID, audioURL and waveform are all absent.
    EXPECT_FALSE(c.groupID || c.audioURL || c.waveform);
    EXPECT_NE(clipFrom("").id, c.id);  // a fresh id each time
}

// The whole clip is unreadable if sourceURL is missing, null, numeric or empty, or holds an
// unescaped space. A value that is not an object fails the same way.
TEST(ClipDecoding, UnreadableSourceUrlFailsTheClip) {
    for (const char* body : {"", R"("sourceURL": null)", R"("sourceURL": 5)", R"("sourceURL": "")",
                             R"("sourceURL": "file:///a b.mov")"})
        EXPECT_THROW(Clip::fromJSON(object(body)), DecodingError) << body;
    EXPECT_THROW(Clip::fromJSON(Json::array()), DecodingError);
}

// An image always reads at speed 1. A readable speed below 0.01 is raised to 0.01, a missing or
// non-numeric speed reads as 1, and large speeds are kept.
TEST(ClipDecoding, SpeedRules) {
    struct Case {
        const char* extra;
        double speed;
    } cases[] = {
        {R"("isImage": true, "speed": 4)", 1},
        {R"("isImage": false, "speed": 0)", 0.01},
        {R"("speed": -2)", 0.01},
        {"", 1},
        {R"("speed": "fast")", 1},
        {R"("speed": 250)", 250},
        {R"("isImage": "yes", "speed": 3)", 3},  // an unreadable isImage is false
    };
    for (const auto& c : cases) EXPECT_EQ(clipFrom(c.extra).speed, c.speed) << c.extra;
}

// Each unreadable key takes its own default without failing the clip. "image" is no track kind, so
// kind is video. A number as name gives "", and a string timelineStart gives 0. 1 is no bool, so
// isMuted is false; true is no number, so scale is 1. A malformed groupID gives none. Readable
// neighbours such as volume and audioURL are kept.
TEST(ClipDecoding, EachKeyFallsBackOnItsOwn) {
    Clip c = clipFrom(R"("kind": "image", "name": 7, "timelineStart": "3", "duration": 4.5, "isMuted": 1,
                         "volume": 0.25, "hasAudio": false, "scale": true, "groupID": "nope",
                         "audioURL": "file:///media/b.wav", "fadeIn": -1, "id": "not-a-uuid")");
    EXPECT_EQ(c.kind, TrackKind::video);
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.timelineStart, 0);
    EXPECT_EQ(c.duration, 4.5);
    EXPECT_FALSE(c.isMuted);
    EXPECT_EQ(c.volume, 0.25f);
    EXPECT_FALSE(c.hasAudio);
    EXPECT_EQ(c.scale, 1);
    EXPECT_FALSE(c.groupID);
    ASSERT_TRUE(c.audioURL);
    EXPECT_EQ(c.audioURL->absoluteString(), "file:///media/b.wav");
    EXPECT_EQ(c.fadeIn, -1);  // nothing is clamped
    EXPECT_EQ(clipFrom(R"("kind": "audio")").kind, TrackKind::audio);
}

// The keyframe without "rotation" is dropped, and its neighbours stay in order.
TEST(ClipDecoding, AnUnreadableKeyframeIsSkippedAlone) {
    Json body = object(kSource);
    Json broken = keyframeJson(1, 2);
    broken.erase("rotation");
    body["keyframes"] = Json::array({keyframeJson(0, 1), broken, keyframeJson(2, 3)});
    brim::platform::LogCapture log;
    Clip c = Clip::fromJSON(body, "tracks[0].clips[4]");
    ASSERT_EQ(c.keyframes.size(), 2u);
    EXPECT_EQ(c.keyframes[0].scale, 1);
    EXPECT_EQ(c.keyframes[1].scale, 3);
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind at position 0 checks that the line starts with this text: the path passed to fromJSON
    // plus ".keyframes". The reason that follows is not pinned here.
    EXPECT_EQ(log.lines()[0].rfind("BrimLoft: skipped unreadable element 1 of tracks[0].clips[4].keyframes", 0), 0u)
        << log.lines()[0];
}

// The written keys follow a fixed order, and the waveform is set but never appears among them.
TEST(ClipEncoding, WritesItsKeysInOrderAndNeverTheWaveform) {
    Clip c;
    c.sourceURL = Url::fromFilePath("/media/a.mov");
    c.waveform = std::make_shared<const std::vector<float>>(std::vector<float>{0.1f, 0.5f});
    auto json = c.toJSON();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "sourceURL", "kind", "name", "timelineStart", "sourceStart",
                                              "duration", "sourceDuration", "isMuted", "volume", "hasAudio", "scale",
                                              "offsetX", "offsetY", "rotation", "keyframes", "fadeIn", "fadeOut",
                                              "isImage", "speed", "preservesPitch"}));
    // The optional keys are written only when set: 21 keys without them, 23 with both.
    c.groupID = Uuid::random();
    c.audioURL = Url::fromFilePath("/media/b.wav");
    EXPECT_TRUE(c.toJSON().contains("groupID"));
    EXPECT_TRUE(c.toJSON().contains("audioURL"));
    EXPECT_EQ(c.toJSON().size(), 23u);
}

TEST(ClipEncoding, RoundTripKeepsEveryStoredField) {
    Clip c;
    c.sourceURL = Url::fromFilePath("/media/my clip.mov");
    c.kind = TrackKind::audio;
    c.name = "Interview";
    c.timelineStart = 1.5;
    c.sourceStart = 0.25;
    c.duration = 3.75;
    c.sourceDuration = 12;
    c.isMuted = true;
    c.volume = 0.8f;
    c.hasAudio = false;
    c.scale = 1.2;
    c.offsetX = -0.1;
    c.offsetY = 0.3;
    c.rotation = 15;
    c.keyframes = {kf(0, 1, 0.1, 0.2, 3), kf(1, 2)};
    c.groupID = Uuid::random();
    c.audioURL = Url::fromFilePath("/media/b.wav");
    c.fadeIn = 0.5;
    c.fadeOut = 0.75;
    c.speed = 2.5;
    c.preservesPitch = false;
    // Keys pass through coding::sorted before reading, so the round trip cannot depend on the
    // order toJSON writes them in.
    Clip back = Clip::fromJSON(coding::sorted(c.toJSON()));
    EXPECT_TRUE(back == c);
    // These four fields are checked on their own because clip equality ignores them, as the next
    // test shows.
    EXPECT_EQ(back.sourceURL, c.sourceURL);
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.name, c.name);
    EXPECT_EQ(back.sourceDuration, c.sourceDuration);
    // Writing the read-back clip gives the same text, so nothing is lost or reformatted.
    EXPECT_EQ(back.toJSON().dump(), c.toJSON().dump());
}

// Equality ignores name, sourceURL, kind, sourceDuration and waveform. A change to speed, to a
// keyframe's time or to groupID makes two clips differ.
TEST(ClipEquality, ComparesWhatPlaysNotWhatNamesIt) {
    Clip a;
    a.sourceURL = Url::fromFilePath("/media/a.mov");
    a.keyframes = {kf(0, 1)};
    Clip b = a;
    b.name = "other";
    b.sourceURL = Url::fromFilePath("/media/b.mov");
    b.kind = TrackKind::audio;
    b.sourceDuration = 99;
    b.waveform = std::make_shared<const std::vector<float>>(1, 1.0f);
    EXPECT_TRUE(a == b);
    Clip faster = a;
    faster.speed = 2;
    EXPECT_FALSE(a == faster);
    Clip moved = a;
    moved.keyframes[0].time = 0.5;
    EXPECT_FALSE(a == moved);
    Clip grouped = a;
    grouped.groupID = Uuid::random();
    EXPECT_FALSE(a == grouped);
}

// When keyframes exist, the clip's own scale of 9 is ignored and keyframes are taken in time
// order. At t=1, halfway between (0: 1, 0, 0, 0) and (2: 3, 0.2, -0.2, 90), each value is the
// midpoint: 2, 0.1, -0.1, 45. Before the first keyframe its values are held, and after the last
// keyframe so are its values.
TEST(ClipTransform, InterpolatesSortedKeyframesAndHoldsTheEnds) {
    Clip c;
    c.scale = 9;
    c.keyframes = {kf(2, 3, 0.2, -0.2, 90), kf(0, 1, 0, 0, 0)};  // stored out of order
    struct Case {
        double t;
        TransformValues expected;
    } cases[] = {
        {1, {2, 0.1, -0.1, 45}},
        {-1, {1, 0, 0, 0}},
        {0, {1, 0, 0, 0}},
        {5, {3, 0.2, -0.2, 90}},
        {0.5, {1.5, 0.05, -0.05, 22.5}},
    };
    for (const auto& c2 : cases) {
        auto v = c.transformValues(c2.t);
        EXPECT_DOUBLE_EQ(v.scale, c2.expected.scale) << c2.t;
        EXPECT_DOUBLE_EQ(v.ox, c2.expected.ox) << c2.t;
        EXPECT_DOUBLE_EQ(v.oy, c2.expected.oy) << c2.t;
        EXPECT_DOUBLE_EQ(v.rot, c2.expected.rot) << c2.t;
    }
    EXPECT_EQ(c.keyframes[0].time, 2);  // the stored list keeps its order
    // A NaN time falls back to the clip's own fields: scale 9 and zero offsets and rotation.
    EXPECT_EQ(c.transformValues(std::nan("")), (TransformValues{9, 0, 0, 0}));
}

TEST(ClipTransform, EqualTimesKeepTheirStoredOrder) {
    Clip c;
    // Two keyframes share the first time and two share the last.
    c.keyframes = {kf(3, 30), kf(0, 1), kf(0, 2), kf(3, 40)};
    EXPECT_EQ(c.transformValues(0).scale, 1);   // the first stored at time 0
    EXPECT_EQ(c.transformValues(3).scale, 40);  // the last stored at time 3
    // Between the two ties the segment runs from the last keyframe at time 0 (scale 2) to the
    // first at time 3 (scale 30); halfway gives 2 + 0.5 × 28 = 16.
    EXPECT_DOUBLE_EQ(c.transformValues(1.5).scale, 16);  // between (0, 2) and (3, 30)
}

// Without keyframes the clip's own fields apply at every time. With one keyframe, its values apply
// before it, at it and after it.
TEST(ClipTransform, OwnFieldsWithoutKeyframesAndOneKeyframeEverywhere) {
    Clip c;
    c.scale = 2;
    c.offsetX = 0.1;
    c.offsetY = 0.2;
    c.rotation = 30;
    EXPECT_EQ(c.transformValues(7), (TransformValues{2, 0.1, 0.2, 30}));
    c.keyframes = {kf(1, 5, 0.5, 0.5, 5)};
    for (double t : {-10.0, 1.0, 50.0}) EXPECT_EQ(c.transformValues(t), (TransformValues{5, 0.5, 0.5, 5}));
}

// An image from 10 to 14 with 1 s fades rises linearly from alpha 0 at 10 to 1 at 11, holds, and
// falls to 0 at 14. So 10.5 and 13.5 both give 0.5, and times outside the clip give 0.
TEST(ClipOpacity, ImageFadesWithFadeInFirst) {
    Clip image;
    image.isImage = true;
    image.timelineStart = 10;
    image.duration = 4;
    image.fadeIn = 1;
    image.fadeOut = 1;
    struct Case {
        double t, alpha;
    } cases[] = {{10, 0}, {10.5, 0.5}, {12, 1}, {13.5, 0.5}, {14, 0}, {9, 0}, {15, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(image.visualAlpha(c.t), c.alpha) << c.t;

    // A fadeIn of 5 is limited to the clip's length of 4. At 12 alpha is (12 − 10) / 4 = 0.5, and
    // at 13.9 it is 3.9 / 4 = 0.975.
    image.fadeIn = 5;  // limited to 4; nothing is left for the fade-out
    image.fadeOut = 2;
    EXPECT_DOUBLE_EQ(image.visualAlpha(12), 0.5);
    EXPECT_DOUBLE_EQ(image.visualAlpha(13.9), 0.975);

    image.fadeIn = -1;  // a negative fade is no fade
    image.fadeOut = 0;
    EXPECT_DOUBLE_EQ(image.visualAlpha(10), 1);

    Clip footage = image;
    footage.isImage = false;
    footage.fadeIn = 1;
    // The same clip as footage rather than an image is fully opaque even inside its fade-in.
    EXPECT_EQ(footage.visualAlpha(10), 1);
}

// A row needs a readable kind and a string name, or reading it throws. Other keys fall back on
// their own: "loud" is no number, so volume stays 1.
TEST(TrackDecoding, KindAndNameAreRequired) {
    EXPECT_THROW(Track::fromJSON(Json::parse(R"({"name": "V1"})")), DecodingError);
    EXPECT_THROW(Track::fromJSON(Json::parse(R"({"kind": "image", "name": "V1"})")), DecodingError);
    EXPECT_THROW(Track::fromJSON(Json::parse(R"({"kind": "video", "name": 3})")), DecodingError);
    Track t = Track::fromJSON(Json::parse(R"({"kind": "audio", "name": "A1", "volume": "loud", "locked": true})"));
    EXPECT_EQ(t.kind, TrackKind::audio);
    EXPECT_EQ(t.name, "A1");
    EXPECT_TRUE(t.clips.empty());
    EXPECT_FALSE(t.isMuted);
    EXPECT_EQ(t.volume, 1.0f);
    EXPECT_TRUE(t.isVisible);
    EXPECT_TRUE(t.locked);
}

// The middle clip has no sourceURL and is skipped. The log names its index within the list at the
// given path, then the reason.
TEST(TrackDecoding, AClipThatCannotBeReadIsSkippedAndTheOthersKept) {
    Json row = Json::parse(R"({"kind": "video", "name": "V1", "clips": [
        {"sourceURL": "file:///media/a.mov", "name": "first", "duration": 2},
        {"name": "no source", "duration": 2},
        {"sourceURL": "file:///media/c.mov", "name": "third", "timelineStart": 2, "duration": 2}]})");
    brim::platform::LogCapture log;
    Track t = Track::fromJSON(row, "tracks[3]");
    ASSERT_EQ(t.clips.size(), 2u);
    EXPECT_EQ(t.clips[0].name, "first");
    EXPECT_EQ(t.clips[1].name, "third");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "BrimLoft: skipped unreadable element 1 of tracks[3].clips: "
                              "missing or unreadable \"sourceURL\"");
}

// Every key of a row is written in this order, even when the clip list is empty.
TEST(TrackEncoding, WritesEveryKeyInOrder) {
    Track t;
    t.kind = TrackKind::audio;
    t.name = "A1";
    t.volume = 0.8f;
    auto json = t.toJSON();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "name", "clips", "isMuted", "volume", "isVisible",
                                              "locked"}));
    // The float volume 0.8 is written as "0.8", the shortest text that reads back as the same
    // float, not the longer text of its double value.
    EXPECT_EQ(json["volume"].dump(), "0.8");
    EXPECT_EQ(json["kind"], "audio");
}
