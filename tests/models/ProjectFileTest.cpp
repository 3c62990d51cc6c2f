// The project document: defaults, tolerant reading, the loudness target,
// skipping unreadable list elements, round trips and deterministic bytes.
#include "models/AspectRatio.h"
#include "models/JsonCoding.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>

using namespace brim::models;

namespace {
// decode throws DecodingError for text that is not JSON or not an object; any other document
// yields a project.
ProjectFile read(const std::string& text) { return ProjectStore::decode(text); }

// Offsets and rotation are set away from zero so the round trip checks them as well as time and
// scale.
TransformKeyframe keyframe(double time, double scale) {
    TransformKeyframe k;
    k.time = time;
    k.scale = scale;
    k.offsetX = 0.1;
    k.offsetY = -0.1;
    k.rotation = 5;
    return k;
}

// The text of a print of `size` bytes whose digest is 64 times `digit`.
std::string printOf(long size, char digit) { return std::to_string(size) + ":" + std::string(64, digit); }

// A project with a value other than the default in every stored field.
ProjectFile richProject() {
    ProjectFile p;
    p.version = 2;
    p.name = "Beach day";
    p.createdAt = Date{700000000.125};
    p.modifiedAt = Date{700000123.5};
    // Unsorted and with a duplicate; reading back gives the sorted list without the duplicate.
    p.mediaPaths = {"/media/b.wav", "/media/a clip.mov", "/media/b.wav"};

    Clip video;
    video.sourceURL = Url::fromFilePath("/media/a clip.mov");
    video.name = "A";
    video.timelineStart = 0.5;
    video.sourceStart = 1.25;
    video.duration = 4;
    video.sourceDuration = 10;
    video.isMuted = true;
    video.volume = 0.8f;
    video.hasAudio = false;
    video.scale = 1.1;
    video.offsetX = 0.2;
    video.offsetY = -0.3;
    video.rotation = 12;
    video.keyframes = {keyframe(0, 1), keyframe(2, 1.5)};
    video.groupID = Uuid::random();
    video.audioURL = Url::fromFilePath("/media/b.wav");
    video.fadeIn = 0.25;
    video.fadeOut = 0.5;
    video.speed = 1.5;
    video.preservesPitch = false;
    // The still copies every field of the footage, including its group, and then gets its own id
    // so the two clips stay distinct.
    Clip still = video;
    still.id = Uuid::random();
    still.timelineStart = 4.5;  // right after the footage
    still.isImage = true;
    // An image's speed is never read back, so it is reset here for the round trip to compare the
    // clip equal.
    still.speed = 1;
    still.keyframes.clear();
    Track v1;
    v1.kind = TrackKind::video;
    v1.name = "V1";
    v1.clips = {video, still};
    v1.isMuted = true;
    // Checked later to be written in its short float text rather than the longer double digits.
    v1.volume = 15.848932f;
    v1.isVisible = false;
    v1.locked = true;
    Track a1;
    a1.kind = TrackKind::audio;
    a1.name = "A1";
    p.tracks = {v1, a1};

    CaptionWord w1{Uuid::random(), "hello", 1, 1.4};
    CaptionWord w2{Uuid::random(), "there", 1.4, 2};
    p.captionWords = {w1, w2};
    Caption cue;
    cue.words = {w1, w2};
    cue.textOverride = "Hello there!";
    cue.start = 1;
    cue.end = 2;
    // The cue and the grade share the footage's group id, so group ids are checked on more than
    // one kind of element.
    cue.groupID = video.groupID;
    p.captions = {cue};

    p.style.fontName = "Gabarito";
    p.style.reveal = CaptionReveal::perWord;
    p.style.wordsPerGroup = 2;
    p.style.syncOffset = -0.1;
    p.aspect = "16:9";
    p.platform = "YT Shorts";
    p.captionsVisible = false;
    FilterClip grade;
    grade.presetID = "golden";
    grade.timelineStart = 1;
    grade.duration = 3;
    grade.strength = 0.5;
    grade.lane = 1;
    grade.groupID = video.groupID;
    p.filters = {grade};
    p.filtersVisible = false;
    p.filtersLocked = true;
    p.thumbnail.enabled = true;
    p.thumbnail.frameTime = 2.5;
    p.thumbnail.text = "BEACH";
    p.thumbnail.textStyle = ThumbTextStyle::lightBg;
    p.thumbnail.color = {0.1, 0.2, 0.3, 1};
    p.thumbnail.rotation = -4;
    TextOverlay title;
    title.text = "Day 1";
    title.lane = 1;
    title.background = TextBackground::box;
    p.textOverlays = {title};
    p.textVisible = false;
    p.loudnessTargetLUFS = -11;
    // Clip levels are keyed by the clip id's string form.
    p.clipLevels = {{video.id.string(), -3.5}, {still.id.string(), 2}};
    // The still's level, of an older document, knows nothing of its bytes.
    p.clipLevelBasis = {{video.id.string(), LevelBasis{printOf(2048, 'a'), -17.25, -3.5}}};
    return p;
}

// Collects the keys in the order the Json object iterates them.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}
}  // namespace

TEST(ProjectDocument, EmptyObjectReadsAsTheDefaults) {
    // Bracketing the read with clock samples shows that missing dates are filled with the time of
    // reading.
    double before = Date::now().secondsSinceReferenceDate;
    ProjectFile p = read("{}");
    double after = Date::now().secondsSinceReferenceDate;
    EXPECT_EQ(p.version, 2);
    EXPECT_FALSE(p.id.isNil());
    // A document without an id gets a fresh random one on every read.
    EXPECT_NE(p.id, read("{}").id);
    EXPECT_EQ(p.name, "");
    EXPECT_GE(p.createdAt.secondsSinceReferenceDate, before);
    EXPECT_LE(p.modifiedAt.secondsSinceReferenceDate, after);
    EXPECT_TRUE(p.mediaPaths.empty() && p.tracks.empty() && p.captions.empty() && p.captionWords.empty() &&
                p.filters.empty() && p.textOverlays.empty() && p.clipLevels.empty());
    EXPECT_EQ(p.style, CaptionStyle());
    EXPECT_EQ(p.aspect, "9:16");
    EXPECT_EQ(p.platform, "None");
    EXPECT_TRUE(p.captionsVisible && p.filtersVisible && p.textVisible);
    EXPECT_FALSE(p.filtersLocked);
    EXPECT_EQ(p.thumbnail, ThumbnailSpec());
    // The default loudness target when no key gives one.
    EXPECT_EQ(p.loudnessTargetLUFS, -14);
}

TEST(ProjectDocument, OnlyNonJsonOrANonObjectFailsTheReading) {
    // Only text that is not JSON, is cut short, or is not an object throws; the JSON array,
    // string, number and null all fail.
    for (const char* bad : {"", "not json", "[1, 2]", "\"project\"", "{\"a\": 1", "42", "null"})
        EXPECT_THROW(read(bad), DecodingError) << bad;
    // Every key of the wrong type still reads.
    ProjectFile p = read(R"({"version": "2", "id": 5, "name": [], "createdAt": "yesterday", "mediaPaths": {},
        "tracks": 3, "captions": null, "style": [], "aspect": 16, "platform": false, "captionsVisible": 0,
        "filters": "none", "thumbnail": "x", "textOverlays": {}, "textVisible": "no", "clipLevels": [],
        "bookmarks": 7})");
    // The string "2" is not a number, so the version stays at its default.
    EXPECT_EQ(p.version, 2);
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.aspect, "9:16");
    EXPECT_EQ(p.platform, "None");
    EXPECT_TRUE(p.captionsVisible && p.textVisible);
    EXPECT_EQ(p.style, CaptionStyle());
    EXPECT_EQ(p.thumbnail, ThumbnailSpec());
}

TEST(ProjectDocument, VersionAcceptsOnlyWholeNumbers) {
    EXPECT_EQ(read(R"({"version": 1})").version, 1);
    // 3.0 is a whole number and is taken as 3; 2.7 and true are ignored and leave the default 2.
    EXPECT_EQ(read(R"({"version": 3.0})").version, 3);
    EXPECT_EQ(read(R"({"version": 2.7})").version, 2);
    EXPECT_EQ(read(R"({"version": true})").version, 2);
}

TEST(ProjectDocument, LoudnessTarget) {
    struct Case {
        const char* json;
        double target;
    } cases[] = {
        {R"({"loudnessTargetLUFS": -14.5})", -15},
        {R"({"loudnessTargetLUFS": -13.5})", -14},
        {R"({"loudnessTargetLUFS": -9.4})", -9},
        {R"({"loudnessTargetLUFS": -3})", -9},
        {R"({"loudnessTargetLUFS": -40})", -24},
        {R"({"loudnessTargetLUFS": -11})", -11},
        {R"({"loudnessTargetLUFS": -24.5})", -24},
        {R"({"loudnessTargetLUFS": -12, "loudnessTarget": "punchy"})", -12},
        {R"({"loudnessTargetLUFS": "-12", "loudnessTarget": "punchy"})", -11},
        {R"({"loudnessTargetLUFS": true})", -14},
        {R"({"loudnessTarget": "punchy"})", -11},
        {R"({"loudnessTarget": "Punchy"})", -14},
        {R"({"loudnessTarget": "standard"})", -14},
        {R"({"loudnessTarget": 1})", -14},
        {R"({})", -14},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.json).loudnessTargetLUFS, c.target) << c.json;
}

TEST(ProjectDocument, AnUnreadableListElementIsSkippedAloneAndLogged) {
    ProjectFile p = richProject();
    // Starts from the model's own encoding, so every damage below is the only thing wrong in its
    // list.
    Json doc = Json::parse(ProjectStore::encode(p));
    // A row with no "name" is skipped; the rows written before it stay.
    doc["tracks"].push_back(Json{{"kind", "video"}});                                  // a row without "name"
    // Only the first clip loses its source; the second, the still, must still be read.
    doc["tracks"][0]["clips"][0].erase("sourceURL");                                  // a clip without source
    // A cue holding only id, start and end is put first, so its skipping must not shift the cue
    // after it.
    doc["captions"].insert(doc["captions"].begin(), Json{{"id", Uuid::random().string()}, {"start", 0}, {"end", 1}});
    // The first transcript word loses its start, so only the second word is left.
    doc["captionWords"][0].erase("start");
    doc["filters"].push_back(Json{{"duration", 2}});
    doc["textOverlays"].push_back("not an overlay");
    // A number among the paths; it is element 2 because the written list already holds two paths
    // after the duplicate was dropped.
    doc["mediaPaths"].push_back(42);

    // LogCapture collects the log lines written while it is in scope, which lets the test count
    // and search them.
    brim::platform::LogCapture log;
    ProjectFile back = ProjectStore::decode(doc.dump());
    ASSERT_EQ(back.tracks.size(), 2u);
    ASSERT_EQ(back.tracks[0].clips.size(), 1u);  // the still image survives its broken neighbour
    EXPECT_TRUE(back.tracks[0].clips[0].isImage);
    ASSERT_EQ(back.captions.size(), 1u);
    EXPECT_EQ(back.captions[0], p.captions[0]);
    ASSERT_EQ(back.captionWords.size(), 1u);
    EXPECT_EQ(back.captionWords[0], p.captionWords[1]);
    EXPECT_EQ(back.filters, p.filters);
    EXPECT_EQ(back.textOverlays, p.textOverlays);
    EXPECT_EQ(back.mediaPaths, (std::vector<std::string>{"/media/a clip.mov", "/media/b.wav"}));
    // Every other key is still read.
    EXPECT_EQ(back.name, "Beach day");
    EXPECT_EQ(back.loudnessTargetLUFS, -11);

    auto lines = log.lines();
    // Exactly one line per skipped element, and nothing else.
    ASSERT_EQ(lines.size(), 7u);
    // Each line names the index in the list as written and the path to the list, nested as in
    // tracks[0].clips.
    for (const char* expected : {"element 0 of tracks[0].clips:", "element 2 of tracks:", "element 0 of captions:",
                                 "element 0 of captionWords:", "element 1 of filters:", "element 1 of textOverlays:",
                                 "element 2 of mediaPaths:"})
        EXPECT_TRUE(log.contains(std::string("BrimLoft: skipped unreadable ") + expected)) << expected;
}

TEST(ProjectDocument, ThumbnailIsReadKeyByKey) {
    // Keys missing from the thumbnail object keep their defaults, so a lone "text" changes only
    // the text.
    ThumbnailSpec onlyText = read(R"({"thumbnail": {"text": "Hi"}})").thumbnail;
    ThumbnailSpec expected;
    expected.text = "Hi";
    EXPECT_EQ(onlyText, expected);
    // "dark" is read as colorBg.
    EXPECT_EQ(read(R"({"thumbnail": {"textStyle": "dark"}})").thumbnail.textStyle, ThumbTextStyle::colorBg);
    EXPECT_EQ(read(R"({"thumbnail": {"textStyle": "none"}})").thumbnail.textStyle, ThumbTextStyle::none);
    // A colour without "a" is not taken in part: the result is the value shown, not the black that
    // r, g and b give.
    EXPECT_EQ(read(R"({"thumbnail": {"color": {"r": 0, "g": 0, "b": 0}}})").thumbnail.color,
              (RGBAColor{0.9, 0.13, 0.16, 1}));
    // The scale is not limited when read; -2 stays -2.
    EXPECT_EQ(read(R"({"thumbnail": {"scale": -2}})").thumbnail.scale, -2);
}

TEST(ProjectDocument, ClipLevelsKeepEveryReadableEntry) {
    auto id = Uuid::random().string();
    // decode keeps an entry whose key is no clip id, so "junk" makes two levels.
    EXPECT_EQ(read(R"({"clipLevels": {")" + id + R"(": -2.5, "junk": 1}})").clipLevels.size(), 2u);
    {
        // An unreadable level is skipped alone; the other clips keep theirs.
        brim::platform::LogCapture log;
        // Text and boolean levels are each dropped and logged, while the numeric level stays.
        const auto levels = read(R"({"clipLevels": {")" + id + R"(": -2.5, "b": "x", "c": true}})").clipLevels;
        EXPECT_EQ(levels, (std::map<std::string, double>{{id, -2.5}}));
        EXPECT_TRUE(log.contains(R"(skipped unreadable entry "b" of clipLevels)"));
        EXPECT_TRUE(log.contains(R"(skipped unreadable entry "c" of clipLevels)"));
    }
}

// Whether a reading lost anything decides whether an empty-looking
// document may be deleted, so every way of losing a value counts, and a
// document the model wrote itself is always read whole.
TEST(ProjectDocument, ReadingTellsWhetherTheDocumentWasReadWhole) {
    // These fragments are left open so each case can add keys before closing the clip and the row.
    const std::string clip = R"({"sourceURL": "file:///m/a.mov", "duration": 2)";
    const std::string row = R"({"kind": "video", "name": "V1", "clips": [)";
    struct Case {
        const char* what;
        std::string document;
        bool whole;
    } cases[] = {
        {"nothing", "{}", true},
        {"null lists", R"({"tracks": null, "mediaPaths": null, "captions": null, "clipLevels": null})", true},
        {"the older loudness key", R"({"loudnessTarget": "punchy"})", true},
        {"rows and media as objects", R"({"name": "Untitled 4", "tracks": {"main": []}, "mediaPaths": {"a": "/m.mov"}})",
         false},
        {"rows of a newer shape", R"({"tracks": [{"type": "video", "layers": [{"items": []}]}]})", false},
        {"a media path skipped", R"({"mediaPaths": ["/m.mov", 42]})", false},
        {"a clip skipped", R"({"tracks": [)" + row + R"({"duration": 2}]}]})", false},
        {"clips not a list", R"({"tracks": [{"kind": "video", "name": "V1", "clips": 3}]})", false},
        {"keyframes not a list", R"({"tracks": [)" + row + clip + R"(, "keyframes": {}}]}]})", false},
        {"a clip dropped beyond the time limit",
         R"({"tracks": [)" + row + R"({"sourceURL": "file:///m/a.mov", "timelineStart": 9e6, "duration": 2e6}, )" +
             clip + R"(, "timelineStart": 9.5e6}]}]})",
         false},
        {"cue words not a list", R"({"captions": [{"start": 0, "end": 1, "words": "hi"}]})", false},
        {"a null clip level", R"({"clipLevels": {"6B29FC40-CA47-4067-B31D-00DD010662DA": null}})", true},
        {"an unreadable clip level", R"({"clipLevels": {"a": -2, "b": "loud"}})", false},
        {"clip levels not an object", R"({"clipLevels": [1]})", false},
        {"an unreadable version", R"({"version": "2"})", false},
        {"a key this version does not know", R"({"audioLanes": []})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        brim::platform::LogCapture log;
        // read returns a ProjectReading: the project plus a count of what was lost, with
        // readWhole() and isNewer() judging it.
        const ProjectReading reading = ProjectStore::read(c.document);
        EXPECT_EQ(reading.readWhole(), c.whole) << c.document;
        // None of these documents names a version above 2, so none is newer.
        EXPECT_FALSE(reading.isNewer());
    }

    // A list that is not a list was dropped without a word before.
    {
        brim::platform::LogCapture log;
        // A row list given as an object, and a clip list given as a number, must now each leave a
        // log line.
        ProjectStore::read(R"({"tracks": {"main": []}})");
        ProjectStore::read(R"({"tracks": [{"kind": "video", "name": "V1", "clips": 3}]})");
        EXPECT_TRUE(log.contains("BrimLoft: skipped unreadable tracks: not a list"));
        EXPECT_TRUE(log.contains("BrimLoft: skipped unreadable tracks[0].clips: not a list"));
    }

    // Whatever encode writes, rich or all defaults, reads with nothing lost.
    for (const ProjectFile& written : {richProject(), ProjectFile()}) {
        const ProjectReading reading = ProjectStore::read(ProjectStore::encode(written));
        EXPECT_TRUE(reading.readWhole());
        EXPECT_FALSE(reading.isNewer());
    }

    // A later version's document is newer whether or not its keys read.
    EXPECT_TRUE(ProjectStore::read(R"({"version": 3})").isNewer());
    EXPECT_TRUE(ProjectStore::read(R"({"version": 3})").readWhole());
    const ProjectReading later = ProjectStore::read(R"({"version": 99, "tracks": [{"type": "video", "layers": []}]})");
    EXPECT_TRUE(later.isNewer());
    EXPECT_FALSE(later.readWhole());
    EXPECT_FALSE(ProjectStore::read(R"({"version": 2})").isNewer());
}

// Below the top level too: each change to a document the model wrote is
// either something this version cannot keep (a key it does not know, a
// value it leaves at its default for being unreadable) or something it
// reads as the document means it (a null or missing value, a key of older
// versions, a value it repairs by the document's own rules).
TEST(ProjectDocument, ReadingCountsWhatItLosesAtEveryLevel) {
    // Encoding the rich project gives the baseline that each case below edits one change at a
    // time.
    const std::string written = ProjectStore::encode(richProject());
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        bool whole;
    };
    const Json unknown = {{"later", true}};
    // Gives a reference to the first clip of the first row, the footage clip, so changes land in
    // the written document.
    const auto clip = [](Json& d) -> Json& { return d["tracks"][0]["clips"][0]; };
    const Case cases[] = {
        // Keys of a later version, wherever they stand.
        {"a row holding its clips under another key",
         [](Json& d) {
             // The clips move under a key this version does not know, so they are lost and that
             // key is logged.
             d["tracks"][0]["items"] = d["tracks"][0]["clips"];
             d["tracks"][0].erase("clips");
         },
         false},
        {"a key in a clip", [&](Json& d) { clip(d)["blend"] = "screen"; }, false},
        {"a key in a keyframe", [&](Json& d) { clip(d)["keyframes"][0]["ease"] = "in"; }, false},
        {"a key in a cue", [&](Json& d) { d["captions"][0]["speaker"] = "A"; }, false},
        {"a key in a cue's word", [&](Json& d) { d["captions"][0]["words"][0]["confidence"] = 0.9; }, false},
        {"a key in a transcript word", [&](Json& d) { d["captionWords"][1]["confidence"] = 0.9; }, false},
        {"a key in a title", [&](Json& d) { d["textOverlays"][0]["shadowColor"] = unknown; }, false},
        {"a key in a grade segment", [&](Json& d) { d["filters"][0]["mask"] = unknown; }, false},
        {"a key in the cover", [&](Json& d) { d["thumbnail"]["outline"] = 2; }, false},
        {"a key in the caption style", [&](Json& d) { d["style"]["outline"] = 2; }, false},
        {"a key in a colour", [&](Json& d) { d["style"]["textColor"]["space"] = "p3"; }, false},
        // Values there but unreadable, so their fields keep their defaults.
        {"a clip's volume as text", [&](Json& d) { clip(d)["volume"] = "loud"; }, false},
        {"a clip's kind naming no case", [&](Json& d) { clip(d)["kind"] = "image"; }, false},
        {"a clip's group that is no id", [&](Json& d) { clip(d)["groupID"] = "group 1"; }, false},
        {"a clip's sound file as a number", [&](Json& d) { clip(d)["audioURL"] = 5; }, false},
        {"a footage clip's speed as text", [&](Json& d) { clip(d)["speed"] = "fast"; }, false},
        {"a row's volume as a boolean", [&](Json& d) { d["tracks"][0]["volume"] = true; }, false},
        {"a cue's text as a number", [&](Json& d) { d["captions"][0]["textOverride"] = 3; }, false},
        {"a grade's lane that is not whole", [&](Json& d) { d["filters"][0]["lane"] = 1.5; }, false},
        {"a title's alignment naming no case", [&](Json& d) { d["textOverlays"][0]["alignment"] = "justified"; },
         false},
        {"a title's colour without alpha", [&](Json& d) { d["textOverlays"][0]["color"].erase("a"); }, false},
        {"the cover's style naming no case", [&](Json& d) { d["thumbnail"]["textStyle"] = "shadow"; }, false},
        {"the cover's frame beyond the time limit", [&](Json& d) { d["thumbnail"]["frameTime"] = 1e9; }, false},
        {"the caption reveal naming no case", [&](Json& d) { d["style"]["reveal"] = "bounce"; }, false},
        {"the karaoke lead beyond the time limit", [&](Json& d) { d["style"]["karaokeLead"] = 1e9; }, false},
        {"the style as text", [&](Json& d) { d["style"] = "bold"; }, false},
        {"the cover as a list", [&](Json& d) { d["thumbnail"] = Json::array(); }, false},
        {"the project id that is no id", [&](Json& d) { d["id"] = "project 1"; }, false},
        {"the name as a number", [&](Json& d) { d["name"] = 7; }, false},
        {"the creation date as text", [&](Json& d) { d["createdAt"] = "yesterday"; }, false},
        {"a flag as text", [&](Json& d) { d["captionsVisible"] = "yes"; }, false},
        {"an aspect naming no case", [&](Json& d) { d["aspect"] = "4:5"; }, false},
        {"a platform naming no case", [&](Json& d) { d["platform"] = "tiktok"; }, false},
        {"a clip level keyed by no clip id", [&](Json& d) { d["clipLevels"]["junk"] = 1; }, false},
        {"the loudness target as text", [&](Json& d) { d["loudnessTargetLUFS"] = "loud"; }, false},
        // What reads as the document means it.
        {"nulls",
         [&](Json& d) {
             // Null at every level reads as absent, giving the field its default without counting
             // a loss.
             clip(d)["groupID"] = nullptr;
             d["captions"][0]["textOverride"] = nullptr;
             d["style"]["textColor"] = nullptr;
             d["thumbnail"]["textStyle"] = nullptr;
             d["textOverlays"][0]["alignment"] = nullptr;
             d["name"] = nullptr;
         },
         true},
        {"a null style and cover",
         [&](Json& d) {
             d["style"] = nullptr;
             d["thumbnail"] = nullptr;
         },
         true},
        {"missing keys",
         [&](Json& d) {
             clip(d).erase("volume");
             d["tracks"][0].erase("isMuted");
             d["thumbnail"].erase("color");
             d["filters"][0].erase("lane");
             d["textOverlays"][0].erase("background");
             d.erase("aspect");
         },
         true},
        {"the older reveal key beside the reveal", [&](Json& d) { d["style"]["wordZoomIn"] = false; }, true},
        {"the older reveal key alone",
         [&](Json& d) {
             d["style"].erase("reveal");
             d["style"]["wordZoomIn"] = false;
         },
         true},
        {"the older loudness key beside the target", [&](Json& d) { d["loudnessTarget"] = "punchy"; }, true},
        {"a target rounded into range", [&](Json& d) { d["loudnessTargetLUFS"] = -30.4; }, true},
        {"a start below 0 and the least speed",
         [&](Json& d) {
             // A negative start and a speed of 0 are repaired by the document's own rules, so
             // nothing counts as lost.
             clip(d)["timelineStart"] = -1;
             clip(d)["speed"] = 0;
         },
         true},
        {"an image's speed, never read", [&](Json& d) { d["tracks"][0]["clips"][1]["speed"] = "fast"; }, true},
        {"a grade's lane below 0", [&](Json& d) { d["filters"][0]["lane"] = -2; }, true},
        {"a cue ending before it starts", [&](Json& d) { d["captions"][0]["end"] = 0.5; }, true},
        {"the platform's file bookmarks", [&](Json& d) { d["bookmarks"]["/media/b.wav"] = "AAAA"; }, true},
        {"a clip level keyed by an id in lower case",
         [&](Json& d) {
             Json& levels = d["clipLevels"];
             const std::string key = levels.begin().key();
             std::string lower = key;
             for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             // Re-keys the first clip level under its lower-case id; it must still be read as that
             // clip's level.
             levels[lower] = levels[key];
             levels.erase(key);
         },
         true},
    };
    // The unchanged baseline reads whole, so any loss in a case comes from that case's change
    // alone.
    ASSERT_TRUE(ProjectStore::read(written).readWhole());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json document = Json::parse(written);
        // The edit is applied to a fresh parse of the baseline, so no case sees another's change.
        c.change(document);
        brim::platform::LogCapture log;
        const ProjectReading reading = ProjectStore::read(document.dump());
        EXPECT_EQ(reading.readWhole(), c.whole);
        // Counting changes nothing read (but the fresh id and dates that
        // stand in for unreadable ones).
        ProjectFile decoded = ProjectStore::decode(document.dump());
        // Unreadable ids and dates are replaced by fresh values on each reading, so they are
        // copied across before comparing. Otherwise both calls would differ though they read
        // alike.
        decoded.id = reading.project.id;
        decoded.createdAt = reading.project.createdAt;
        decoded.modifiedAt = reading.project.modifiedAt;
        // Comparing encoded bytes covers every stored field at once, since encoding the same
        // project gives the same bytes.
        EXPECT_TRUE(ProjectStore::encode(reading.project) == ProjectStore::encode(decoded));
    }

    // The log names the place, within the reading's budget of lines.
    brim::platform::LogCapture log;
    Json document = Json::parse(written);
    // cases[0] is the row whose clips moved under "items".
    cases[0].change(document);
    ProjectStore::read(document.dump());
    EXPECT_TRUE(log.contains(R"(skipped unknown key "items" of tracks[0])"));
    Json many = Json::parse(written);
    // Five hundred unknown keys in one clip, far more than the log budget.
    for (int i = 0; i < 500; ++i) many["tracks"][0]["clips"][0]["later" + std::to_string(i)] = i;
    brim::platform::LogCapture bounded;
    // Every unknown key counts as a loss even when the log stops naming them.
    EXPECT_EQ(ProjectStore::read(many.dump()).losses, 500u);
    // The log stays within the per-reading budget plus at most one more line.
    EXPECT_LE(bounded.lines().size(), coding::ReadLog::linesPerReading + 1);
}

// JSON readers take the later of two members with the same key, and so
// does this one: the earlier value is lost to a save unless it is null or
// the very same value. In any object at any level of the document.
TEST(ProjectDocument, AKeyRepeatedInAnObjectCountsAsLostUnlessTheValuesAgree) {
    const std::string id = "6B29FC40-CA47-4067-B31D-00DD010662DA";
    const std::string clip = R"({"sourceURL": "file:///m/a.mov", "duration": 2)";
    const std::string row = R"({"kind": "video", "name": "V1", "clips": [)";
    const std::string keyframe = R"({"id": ")" + id + R"(", "time": 0, "scale": 1, "offsetX": 0, "offsetY": 0)";
    struct Case {
        const char* what;
        std::string document;
        bool whole;
        // Optional extra check on the project read; it is empty when the case needs only the
        // verdict.
        std::function<void(const ProjectFile&)> check = {};
    };
    // Differing values of a key count as a loss wherever the object stands. Agreeing values, or a
    // null before a value, do not; the bookmark cases read whole even when the values differ.
    const Case cases[] = {
        {"rows, then no rows", R"({"name": "Untitled 199", "tracks": [)" + row + clip + R"(}]}], "tracks": []})",
         false, [](const ProjectFile& p) { EXPECT_TRUE(p.tracks.empty()); }},
        {"no rows, then rows", R"({"tracks": [], "tracks": [)" + row + clip + R"(}]}]})", false,
         [](const ProjectFile& p) { EXPECT_EQ(p.tracks.size(), 1u); }},
        {"the name, then a null", R"({"name": "Trip", "name": null})", false,
         [](const ProjectFile& p) { EXPECT_EQ(p.name, ""); }},
        {"a clip's length twice", R"({"tracks": [)" + row + clip + R"(, "duration": 3}]}]})", false,
         [](const ProjectFile& p) { EXPECT_EQ(p.tracks[0].clips[0].duration, 3); }},
        {"a row's name twice", R"({"tracks": [{"kind": "video", "name": "A", "name": "B", "clips": []}]})", false,
         [](const ProjectFile& p) { EXPECT_EQ(p.tracks[0].name, "B"); }},
        {"a keyframe's rotation twice",
         R"({"tracks": [)" + row + clip + R"(, "keyframes": [)" + keyframe + R"(, "rotation": 5, "rotation": 0}]}]}]})",
         false},
        {"a colour's alpha twice", R"({"style": {"textColor": {"r": 1, "g": 1, "b": 1, "a": 1, "a": 0.5}}})", false},
        {"a transcript word's text twice",
         R"({"captionWords": [{"id": ")" + id + R"(", "text": "hi", "text": "ho", "start": 0, "end": 1}]})", false},
        {"a grade segment's lane twice",
         R"({"filters": [{"presetID": "warm", "timelineStart": 0, "duration": 2, "lane": 1, "lane": 0}]})", false},
        {"the cover's text twice", R"({"thumbnail": {"text": "A", "text": "B"}})", false},
        {"a clip level twice", R"({"clipLevels": {")" + id + R"(": -2, ")" + id + R"(": -3}})", false,
         [&](const ProjectFile& p) { EXPECT_EQ(p.clipLevels.at(id), -3); }},
        {"a clip level, then a null", R"({"clipLevels": {")" + id + R"(": -2, ")" + id + R"(": null}})", false,
         [&](const ProjectFile& p) { EXPECT_TRUE(p.clipLevels.empty()); }},
        {"a key of a later version twice", R"({"audioLanes": [], "audioLanes": [1]})", false},
        // Nothing is lost.
        {"the name twice, the same", R"({"name": "Trip", "name": "Trip"})", true},
        {"a null, then the name", R"({"name": null, "name": "Trip"})", true},
        {"the same rows twice", R"({"tracks": [)" + row + clip + R"(}]}], "tracks": [)" + row + clip + R"(}]}]})",
         true},
        {"a clip level twice, the same", R"({"clipLevels": {")" + id + R"(": -2, ")" + id + R"(": -2}})", true},
        {"a null clip level, then a level", R"({"clipLevels": {")" + id + R"(": null, ")" + id + R"(": -2}})", true,
         [&](const ProjectFile& p) { EXPECT_EQ(p.clipLevels.at(id), -2); }},
        {"the platform's file bookmarks twice", R"({"bookmarks": {"/m/a.mov": "AAAA"}, "bookmarks": {}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        brim::platform::LogCapture log;
        const ProjectReading reading = ProjectStore::read(c.document);
        EXPECT_EQ(reading.readWhole(), c.whole) << c.document;
        // Runs the check only when the case sets one.
        if (c.check) c.check(reading.project);
    }

    // The log names the key and its place.
    brim::platform::LogCapture log;
    // A repeat at the top of the document is logged with the place "the document".
    ProjectStore::read(R"({"tracks": [)" + row + clip + R"(, "duration": 3}]}], "tracks": []})");
    EXPECT_TRUE(log.contains(
        R"(skipped an earlier value of the repeated key "tracks" of the document: only the last one is read)"));
    // A nested repeat is logged with the path to its object, here tracks[0].clips[0].
    ProjectStore::read(R"({"tracks": [)" + row + clip + R"(, "duration": 3}]}]})");
    EXPECT_TRUE(log.contains(
        R"(skipped an earlier value of the repeated key "duration" of tracks[0].clips[0]: only the last one is read)"));
}

// What a level was measured on is read as the level is, tolerantly and
// entry by entry, and only beside a level. A document written before levels
// kept it reads whole, its levels as they were.
TEST(ProjectDocument, WhatALevelWasMeasuredOnIsReadBesideTheLevel) {
    const ProjectFile rich = richProject();
    const std::string written = ProjectStore::encode(rich);
    // The footage clip is the only one whose level has a basis in the rich project.
    const std::string video = rich.clipLevelBasis.begin()->first;
    // The still has a level but no basis, as in a document from before bases were kept.
    const std::string still = rich.tracks[0].clips[1].id.string();
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        bool whole;
        std::vector<std::string> basisOf;  // the clips with a basis after reading ("lower": keyed in lower case)
    };
    // A basis is kept only for a clip that still has a level; an orphaned basis is dropped without
    // counting a loss. A basis entry that is not an object, holds a bad print or lacks its
    // loudness or true peak is dropped and counts as a loss. An unknown key in an entry counts as
    // a loss but keeps the entry.
    const Case cases[] = {
        {"as written", [](Json&) {}, true, {video}},
        {"written before levels kept it", [](Json& d) { d.erase("clipLevelBasis"); }, true, {}},
        {"null", [](Json& d) { d["clipLevelBasis"] = nullptr; }, true, {}},
        {"a null entry", [&](Json& d) { d["clipLevelBasis"][video] = nullptr; }, true, {}},
        {"keyed by the clip's id in lower case",
         [&](Json& d) {
             std::string lower = video;
             for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             d["clipLevelBasis"][lower] = d["clipLevelBasis"][video];
             d["clipLevelBasis"].erase(video);
         },
         true, {"lower"}},
        {"of a clip whose level is gone", [&](Json& d) { d["clipLevels"].erase(video); }, true, {}},
        {"of a clip whose level is null", [&](Json& d) { d["clipLevels"][video] = nullptr; }, true, {}},
        {"of a clip that has no level", [&](Json& d) { d["clipLevelBasis"]["junk"] = d["clipLevelBasis"][video]; },
         true, {video}},
        {"a second entry", [&](Json& d) { d["clipLevelBasis"][still] = d["clipLevelBasis"][video]; }, true,
         {still, video}},
        {"not an object", [](Json& d) { d["clipLevelBasis"] = Json::array(); }, false, {}},
        {"an entry that is a number", [&](Json& d) { d["clipLevelBasis"][video] = -17; }, false, {}},
        {"a print that is no print", [&](Json& d) { d["clipLevelBasis"][video]["print"] = "2048:abc"; }, false, {}},
        {"a loudness as text", [&](Json& d) { d["clipLevelBasis"][video]["lufs"] = "loud"; }, false, {}},
        {"no true peak", [&](Json& d) { d["clipLevelBasis"][video].erase("truePeakDB"); }, false, {}},
        {"a key of a later version in an entry", [&](Json& d) { d["clipLevelBasis"][video]["path"] = "/m/a.wav"; },
         false, {video}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json document = Json::parse(written);
        c.change(document);
        brim::platform::LogCapture log;
        const ProjectReading reading = ProjectStore::read(document.dump());
        EXPECT_EQ(reading.readWhole(), c.whole);
        std::vector<std::string> basisOf;
        for (const auto& [clip, basis] : reading.project.clipLevelBasis) {
            // Any clip other than the footage and the still can only be the lower-case re-key, so
            // it is recorded as "lower".
            basisOf.push_back(clip == video || clip == still ? clip : "lower");
            // Every basis that survives reading equals the one written.
            EXPECT_EQ(basis, rich.clipLevelBasis.begin()->second);
        }
        std::vector<std::string> expected = c.basisOf;
        // Both lists are sorted because the order of the map's keys is not what is being checked.
        std::sort(basisOf.begin(), basisOf.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(basisOf, expected);
        // The levels themselves read as they always did.
        EXPECT_EQ(reading.project.clipLevels.at(still), 2);
        // Saved again, the same bytes.
        const std::string saved = ProjectStore::encode(reading.project);
        // A project saved after any of these readings round-trips to the same bytes.
        EXPECT_EQ(ProjectStore::encode(ProjectStore::decode(saved)), saved);
    }

    // Written only when a level knows what it was measured on, between the
    // keys it sorts between.
    EXPECT_EQ(ProjectStore::encode(ProjectFile()).find("clipLevelBasis"), std::string::npos);
    const std::vector<std::string> keys = keysOf(Json::parse(written));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "clipLevelBasis"), 1);
    // clipLevelBasis sorts before clipLevels in the bytes.
    EXPECT_LT(written.find("\"clipLevelBasis\""), written.find("\"clipLevels\""));
    // The print is written as its text, the size then the digest.
    EXPECT_NE(written.find("\"print\": \"2048:aaaa"), std::string::npos);
}

TEST(ProjectDocument, AspectAndPlatformStayTheStringsRead) {
    // Strings that name no known aspect or platform are kept verbatim, so a later save writes them
    // back unchanged.
    ProjectFile p = read(R"({"aspect": "4:5", "platform": "tiktok"})");
    EXPECT_EQ(p.aspect, "4:5");
    EXPECT_EQ(p.platform, "tiktok");
    EXPECT_FALSE(aspectRatioFromRaw(p.aspect));
    EXPECT_FALSE(platformOverlayFromRaw(p.platform));
    // Lookup is by exact raw value: "TikTok" matches while "tiktok" above does not.
    EXPECT_EQ(platformOverlayFromRaw("TikTok"), PlatformOverlay::tiktok);
    EXPECT_EQ(platformOverlayFromRaw("YT Shorts"), PlatformOverlay::shorts);
    EXPECT_EQ(aspectRatioFromRaw("1:1"), AspectRatio::square);
    EXPECT_EQ(aspectRatioFromRaw("16:9"), AspectRatio::landscape);
    EXPECT_EQ(rawValue(AspectRatio::vertical), "9:16");
    EXPECT_EQ(rawValue(PlatformOverlay::reels), "Reels");
}

TEST(ProjectDocument, WritesAllKeysSortedAndNoLegacyKey) {
    std::string bytes = ProjectStore::encode(ProjectFile());
    Json doc = Json::parse(bytes);
    // A default project writes every top-level key, and none besides: the older loudnessTarget key
    // is absent.
    EXPECT_EQ(keysOf(doc), (std::vector<std::string>{
                               "aspect", "bookmarks", "captionWords", "captions", "captionsVisible", "clipLevels",
                               "createdAt", "filters", "filtersLocked", "filtersVisible", "id", "loudnessTargetLUFS",
                               "mediaPaths", "modifiedAt", "name", "platform", "style", "textOverlays", "textVisible",
                               "thumbnail", "tracks", "version"}));
    // Bookmarks are written as an empty object when there are none.
    EXPECT_EQ(doc["bookmarks"], Json::object());
    // Sorted at every level, in the bytes themselves.
    EXPECT_LT(bytes.find("\"fontName\""), bytes.find("\"fontSize\""));
    EXPECT_LT(bytes.find("\"a\""), bytes.find("\"b\""));
    // Top-level keys sit on their own lines with two spaces of indent.
    EXPECT_NE(bytes.find("\n  \"aspect\": \"9:16\""), std::string::npos);
    // A whole-number target is written without a decimal part.
    EXPECT_NE(bytes.find("\"loudnessTargetLUFS\": -14"), std::string::npos);
}

TEST(ProjectDocument, RoundTripKeepsEveryStoredField) {
    ProjectFile p = richProject();
    std::string bytes = ProjectStore::encode(p);
    ProjectFile back = ProjectStore::decode(bytes);

    // Encoding what was decoded gives back the same bytes.
    EXPECT_EQ(ProjectStore::encode(back), bytes);
    EXPECT_EQ(back.version, p.version);
    EXPECT_EQ(back.id, p.id);
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.createdAt, p.createdAt);
    EXPECT_EQ(back.modifiedAt, p.modifiedAt);
    // Media paths come back sorted and without the duplicate.
    EXPECT_EQ(back.mediaPaths, (std::vector<std::string>{"/media/a clip.mov", "/media/b.wav"}));
    ASSERT_EQ(back.tracks.size(), p.tracks.size());
    for (std::size_t i = 0; i < p.tracks.size(); ++i) {
        const auto& t = p.tracks[i];
        const auto& b = back.tracks[i];
        EXPECT_EQ(b.id, t.id);
        EXPECT_EQ(b.kind, t.kind);
        EXPECT_EQ(b.name, t.name);
        EXPECT_EQ(b.isMuted, t.isMuted);
        EXPECT_EQ(b.volume, t.volume);
        EXPECT_EQ(b.isVisible, t.isVisible);
        EXPECT_EQ(b.locked, t.locked);
        ASSERT_EQ(b.clips.size(), t.clips.size());
        for (std::size_t j = 0; j < t.clips.size(); ++j) {
            EXPECT_TRUE(b.clips[j] == t.clips[j]);
            EXPECT_EQ(b.clips[j].sourceURL, t.clips[j].sourceURL);
            EXPECT_EQ(b.clips[j].kind, t.clips[j].kind);
            EXPECT_EQ(b.clips[j].name, t.clips[j].name);
            EXPECT_EQ(b.clips[j].sourceDuration, t.clips[j].sourceDuration);
        }
    }
    EXPECT_EQ(back.captions, p.captions);
    EXPECT_EQ(back.captionWords, p.captionWords);
    EXPECT_EQ(back.style, p.style);
    EXPECT_EQ(back.aspect, p.aspect);
    EXPECT_EQ(back.platform, p.platform);
    EXPECT_EQ(back.captionsVisible, p.captionsVisible);
    EXPECT_EQ(back.filters, p.filters);
    EXPECT_EQ(back.filtersVisible, p.filtersVisible);
    EXPECT_EQ(back.filtersLocked, p.filtersLocked);
    EXPECT_EQ(back.thumbnail, p.thumbnail);
    EXPECT_EQ(back.textOverlays, p.textOverlays);
    EXPECT_EQ(back.textVisible, p.textVisible);
    EXPECT_EQ(back.loudnessTargetLUFS, p.loudnessTargetLUFS);
    EXPECT_EQ(back.clipLevels, p.clipLevels);
    EXPECT_EQ(back.clipLevelBasis, p.clipLevelBasis);

    // Floats keep their short text; the row gain is exactly the float again.
    EXPECT_NE(bytes.find("\"volume\": 0.8\n"), std::string::npos);
    EXPECT_NE(bytes.find("\"volume\": 15.848932\n"), std::string::npos);
    // The space in the file path is percent-encoded in the file URL.
    EXPECT_NE(bytes.find("file:///media/a%20clip.mov"), std::string::npos);
}

TEST(ProjectDocument, ATargetOutsideTheRangeComesBackLimited) {
    ProjectFile p;
    p.loudnessTargetLUFS = -30.2;
    // encode writes -30.2 as it stands; reading rounds it to -30 and then limits it to -24.
    EXPECT_EQ(ProjectStore::decode(ProjectStore::encode(p)).loudnessTargetLUFS, -24);
}

TEST(ProjectDocument, SameProjectSameBytesWhateverTheFillOrder) {
    ProjectFile p = richProject();
    ProjectFile q = p;
    q.clipLevels.clear();
    // The same levels are inserted in reverse order, and the media paths are given already sorted
    // without the duplicate.
    for (auto it = p.clipLevels.rbegin(); it != p.clipLevels.rend(); ++it) q.clipLevels.emplace(it->first, it->second);
    q.mediaPaths = {"/media/a clip.mov", "/media/b.wav"};
    // Both fill orders must produce identical bytes, and encoding the same project twice must
    // agree.
    EXPECT_EQ(ProjectStore::encode(p), ProjectStore::encode(q));
    EXPECT_EQ(ProjectStore::encode(p), ProjectStore::encode(p));
}

TEST(ProjectDocument, ANumberThatIsNotFiniteFailsTheWrite) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Each lambda places one NaN or infinity in a different kind of stored field, whether double,
    // float, date or map value.
    std::vector<std::function<void(ProjectFile&)>> breakers = {
        [](ProjectFile& p) { p.tracks[0].clips[0].duration = nan; },
        [](ProjectFile& p) { p.tracks[0].clips[0].volume = std::numeric_limits<float>::infinity(); },
        [](ProjectFile& p) { p.tracks[0].clips[0].keyframes[1].rotation = -inf; },
        [](ProjectFile& p) { p.tracks[1].volume = std::nanf(""); },
        [](ProjectFile& p) { p.captionWords[0].end = inf; },
        [](ProjectFile& p) { p.style.highlightColor.g = nan; },
        [](ProjectFile& p) { p.filters[0].strength = nan; },
        [](ProjectFile& p) { p.thumbnail.frameTime = inf; },
        [](ProjectFile& p) { p.textOverlays[0].fadeOut = nan; },
        [](ProjectFile& p) { p.loudnessTargetLUFS = nan; },
        [](ProjectFile& p) { p.clipLevels["x"] = inf; },
        [](ProjectFile& p) { p.clipLevelBasis.begin()->second.truePeakDB = nan; },
        [](ProjectFile& p) { p.modifiedAt = Date{nan}; },
    };
    for (std::size_t i = 0; i < breakers.size(); ++i) {
        // Each case starts from a fresh rich project, so exactly one non-finite value is present
        // when encode throws.
        ProjectFile p = richProject();
        breakers[i](p);
        EXPECT_THROW(ProjectStore::encode(p), EncodingError) << "case " << i;
    }
}

// Linux file names are bytes: a media path that is not UTF-8 is stored so
// that it reads back byte for byte, in the same order on every save, while
// UTF-8 paths are stored exactly as before.
TEST(ProjectFile, MediaPathsThatAreNotUtf8ReadBackAsTheSameBytes) {
    ProjectFile p;
    // Two paths hold single bytes that are not UTF-8, one is valid UTF-8, and one has a file
    // scheme but no slashes.
    p.mediaPaths = {"/m/caf\xE9.mov", "/m/caf\xE8.mov", "/m/Caf\xC3\xA9 d.mov", "file:odd.mov"};
    const std::string bytes = ProjectStore::encode(p);
    EXPECT_NE(bytes.find("\"/m/Caf\xC3\xA9 d.mov\""), std::string::npos) << "UTF-8 is stored as it is";
    // A non-UTF-8 path is written as a file URL, with the bad byte percent-escaped.
    EXPECT_NE(bytes.find("\"file:///m/caf%E9.mov\""), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
    const ProjectFile back = read(bytes);
    // Paths read back in byte order: 'C' sorts before 'c', and 0xE8 before 0xE9.
    std::vector<std::string> expected = {"/m/Caf\xC3\xA9 d.mov", "/m/caf\xE8.mov", "/m/caf\xE9.mov"};
    ASSERT_EQ(back.mediaPaths.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(back.mediaPaths.begin(), back.mediaPaths.begin() + 3), expected);
    // The scheme-only path is read as given, after the three absolute paths.
    EXPECT_EQ(back.mediaPaths[3], "file:odd.mov") << "a relative path stays relative";
    // Saved again, the same bytes.
    EXPECT_EQ(ProjectStore::encode(back), ProjectStore::encode(read(ProjectStore::encode(back))));
    ProjectFile swapped;
    swapped.mediaPaths = {"/m/caf\xE8.mov", "/m/caf\xE9.mov"};
    ProjectFile straight = swapped;
    straight.mediaPaths = {"/m/caf\xE9.mov", "/m/caf\xE8.mov"};
    // Non-UTF-8 paths are written in the same order whatever order they were filled in.
    EXPECT_EQ(ProjectStore::encode(swapped), ProjectStore::encode(straight));
}
