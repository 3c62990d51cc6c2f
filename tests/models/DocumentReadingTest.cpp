// What a document reads as where its values would make the editor unsound:
// numbers beyond the bounds, lengths that are not positive, repeated ids,
// rows out of order, numbers beyond a double, floats at their limits, files
// of millions of unreadable elements, and URLs with an encoded NUL.
#include "models/JsonCoding.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace brim::models;

namespace {

// Every case is read through the decode path a saved file takes.
ProjectFile readDocument(const std::string& text) { return ProjectStore::decode(text); }

// Gives a well-formed version-4 id whose last group is n zero-padded to 12 digits (1 ends in
// 000000000001), so each n gives a different id.
std::string idText(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// A document of one video row holding the given clip objects (their bodies).
std::string rowOf(const std::vector<std::string>& clips) {
    // Appended piece by piece: GCC 12 warns falsely on "text" + std::string.
    std::string out = R"({"tracks": [{"kind": "video", "name": "V1", "clips": [)";
    // Joins the clip bodies with commas and wraps each one in braces.
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (i > 0) out += ',';
        out += '{';
        out += clips[i];
        out += '}';
    }
    out += "]}]}";
    return out;
}

// A clip reads only with a sourceURL, so every clip body starts with this one.
const char* const kSource = R"("sourceURL": "file:///media/a.mov")";

std::string clipBody(const std::string& fields) {
    // Appended step by step: GCC 12 warns falsely about `string + string`
    // here once the files of this target build as one unit.
    std::string body = kSource;
    body.append(", ").append(fields);
    return body;
}

}  // namespace

TEST(DocumentBounds, ANumberBeyondTenMillionMakesItsElementUnreadable) {
    // Counts the list where the bad element would land. If the row itself failed, clips returns
    // 99, so the expected 0 cannot pass by accident.
    auto clips = [](const ProjectFile& p) { return p.tracks.empty() ? std::size_t{99} : p.tracks[0].clips.size(); };
    auto keyframes = [](const ProjectFile& p) { return p.tracks[0].clips[0].keyframes.size(); };
    auto cues = [](const ProjectFile& p) { return p.captions.size(); };
    auto words = [](const ProjectFile& p) { return p.captionWords.size(); };
    auto overlays = [](const ProjectFile& p) { return p.textOverlays.size(); };
    auto segments = [](const ProjectFile& p) { return p.filters.size(); };
    // The keys a keyframe needs besides "time", so the keyframe cases fail only on the value that
    // is out of range.
    const std::string key = R"("id": ")" + idText(1) + R"(", "scale": 1, "offsetX": 0, "offsetY": 0, "rotation": 0)";
    // Each document holds one element with one value past ±1e7, such as 1e7 + 1 for a duration or
    // 2e7 for a source length. The keyframe scale case rebuilds the key text with "scale" set to
    // -1e308.
    std::vector<std::pair<std::string, std::size_t (*)(const ProjectFile&)>> beyond = {
        {rowOf({clipBody(R"("timelineStart": 1e308, "duration": 1e308)")}), clips},
        {rowOf({clipBody(R"("duration": 10000001)")}), clips},
        {rowOf({clipBody(R"("duration": 2, "sourceStart": -1e308)")}), clips},
        {rowOf({clipBody(R"("duration": 2, "sourceDuration": 2e7)")}), clips},
        {rowOf({clipBody(R"("duration": 2, "scale": 1e300)")}), clips},
        {rowOf({clipBody(R"("duration": 2, "rotation": -1e9)")}), clips},
        {rowOf({clipBody(R"("duration": 2, "fadeOut": 1e308)")}), clips},
        {rowOf({clipBody(R"("duration": 2, "speed": 1e308)")}), clips},
        {rowOf({clipBody(R"("duration": 2, "keyframes": [{)" + key + R"(, "time": 1e308}])")}), keyframes},
        {rowOf({clipBody(R"("duration": 2, "keyframes": [{)" + key.substr(0, key.find("\"scale\"")) +
                         R"("scale": -1e308, "offsetX": 0, "offsetY": 0, "rotation": 0, "time": 0}])")}),
         keyframes},
        {R"({"captions": [{"id": ")" + idText(2) + R"(", "words": [], "start": 0, "end": 1e308}]})", cues},
        {R"({"captionWords": [{"id": ")" + idText(3) + R"(", "text": "a", "start": -1e8, "end": 1}]})", words},
        {R"({"textOverlays": [{"start": 1e308, "end": 1.7e308}]})", overlays},
        {R"({"textOverlays": [{"positionX": 1e12}]})", overlays},
        {R"({"filters": [{"presetID": "mono", "timelineStart": 1e308}]})", segments},
    };
    // Each case must leave its list empty and log element 0 as skipped with an out-of-range
    // reason.
    for (const auto& [document, count] : beyond) {
        brim::platform::LogCapture log;
        EXPECT_EQ(count(readDocument(document)), 0u) << document;
        EXPECT_TRUE(log.contains("skipped unreadable element 0 of")) << document;
        EXPECT_TRUE(log.contains("out of range")) << document;
    }
    // The bound itself reads, and so does its neighbour in the same list.
    ProjectFile p = readDocument(rowOf({clipBody(R"("timelineStart": 1e7, "duration": 1e7, "speed": 1e7)"),
                                        clipBody(R"("duration": 2, "timelineStart": 2e7)")}));
    ASSERT_EQ(p.tracks[0].clips.size(), 1u);
    // A clip whose start, length and speed are exactly 1e7 is kept. Its end(), start plus length,
    // is 2e7 and still accepted.
    EXPECT_EQ(p.tracks[0].clips[0].timelineStart, 1e7);
    EXPECT_EQ(p.tracks[0].clips[0].end(), 2e7);
}

// Outside a list nothing can be skipped, so an out-of-range value takes its field's default.
// Readable neighbours such as fontSize and the thumbnail text are kept.
TEST(DocumentBounds, OutsideAListAnOutOfRangeTimeTakesItsDefault) {
    ProjectFile p = readDocument(R"({"style": {"syncOffset": 1e308, "karaokeLead": -2e7, "fontSize": 50},
                                     "thumbnail": {"frameTime": 1e308, "text": "T"}})");
    EXPECT_EQ(p.style.syncOffset, CaptionStyle().syncOffset);
    EXPECT_EQ(p.style.karaokeLead, CaptionStyle().karaokeLead);
    EXPECT_EQ(p.style.fontSize, 50);
    EXPECT_EQ(p.thumbnail.frameTime, 0);
    EXPECT_EQ(p.thumbnail.text, "T");
}

// Keyframes at -1e7 and +1e7 are inside the bound, and every time from 0 to 4 interpolates to
// finite values.
TEST(DocumentBounds, KeyframesInsideTheBoundInterpolateToFiniteValues) {
    auto keyframe = [](int id, double time, double value) {
        return R"({"id": ")" + idText(id) + R"(", "time": )" + std::to_string(time) + R"(, "scale": )" +
               std::to_string(value) + R"(, "offsetX": )" + std::to_string(value) + R"(, "offsetY": 0, "rotation": )" +
               std::to_string(-value) + "}";
    };
    const std::string key = keyframe(1, 0, -1e7) + "," + keyframe(2, 4, 1e7);
    ProjectFile p = readDocument(rowOf({clipBody(R"("duration": 4, "keyframes": [)" + key + "]")}));
    const Clip& clip = p.tracks[0].clips[0];
    ASSERT_EQ(clip.keyframes.size(), 2u);
    for (double t : {0.0, 1.0, 2.0, 3.99, 4.0}) {
        const auto v = clip.transformValues(t);
        EXPECT_TRUE(std::isfinite(v.scale) && std::isfinite(v.ox) && std::isfinite(v.rot)) << t;
    }
}

TEST(DocumentLengths, EachFieldReadsAsUnreadableOrItsNearestSoundValue) {
    // Clips: no length is unreadable; starts and the source length below 0
    // read as 0.
    for (const char* body : {R"("duration": 0)", R"("duration": -2)", R"("timelineStart": 3)"}) {
        brim::platform::LogCapture log;
        EXPECT_TRUE(readDocument(rowOf({clipBody(body)})).tracks[0].clips.empty()) << body;
        EXPECT_TRUE(log.contains("length not above 0 \"duration\"")) << body;
    }
    // Starts and the source length below 0 read as 0, but the fade of -1 is kept.
    ProjectFile p = readDocument(rowOf({clipBody(R"("timelineStart": -5, "sourceStart": -1, "sourceDuration": -3,
                                                  "duration": 2, "fadeIn": -1)")}));
    const Clip& clip = p.tracks[0].clips[0];
    EXPECT_EQ(clip.timelineStart, 0);
    EXPECT_EQ(clip.sourceStart, 0);
    EXPECT_EQ(clip.sourceDuration, 0);
    EXPECT_EQ(clip.duration, 2);
    EXPECT_EQ(clip.fadeIn, -1);  // a fade below 0 acts as none wherever it is used

    // Grade segments: likewise; overlays: an end not after the start is
    // unreadable, a start below 0 reads as 0.
    p = readDocument(R"({"filters": [{"presetID": "a", "duration": 0}, {"presetID": "b", "duration": -1},
                                      {"presetID": "c", "timelineStart": -4, "duration": 1}],
                         "textOverlays": [{"start": 5, "end": 3}, {"start": 2, "end": 2},
                                          {"start": -2, "end": 1, "text": "kept"}, {"start": -3, "end": -1}]})");
    // Only grade segment c survives, with its start raised from -4 to 0. Of the overlays only
    // "kept" survives, with start 0; the one from -3 to -1 is dropped as well.
    ASSERT_EQ(p.filters.size(), 1u);
    EXPECT_EQ(p.filters[0].presetID, "c");
    EXPECT_EQ(p.filters[0].timelineStart, 0);
    ASSERT_EQ(p.textOverlays.size(), 1u);
    EXPECT_EQ(p.textOverlays[0].text, "kept");
    EXPECT_EQ(p.textOverlays[0].start, 0);
    EXPECT_EQ(p.textOverlays[0].end, 1);

    // Cues: a start below 0 reads as 0 and an end before the start as the
    // start. Words: an end before the start reads as the start + 0.06.
    p = readDocument(R"({"captions": [{"id": ")" + idText(1) + R"(", "words": [], "start": -1, "end": 2},
                                      {"id": ")" + idText(2) + R"(", "words": [], "start": 4, "end": 3}],
                         "captionWords": [{"id": ")" + idText(3) + R"(", "text": "a", "start": 1, "end": 0.5},
                                          {"id": ")" + idText(4) + R"(", "text": "b", "start": -1, "end": -0.5}]})");
    // The first cue's start of -1 reads as 0. The second cue's end of 3 is before its start of 4,
    // so its end reads as 4. Word a ends at 0.5, before its start of 1, so its end reads as 1 +
    // 0.06 = 1.06.
    ASSERT_EQ(p.captions.size(), 2u);
    EXPECT_EQ(p.captions[0].start, 0);
    EXPECT_EQ(p.captions[0].end, 2);
    EXPECT_EQ(p.captions[1].start, 4);
    EXPECT_EQ(p.captions[1].end, 4);
    ASSERT_EQ(p.captionWords.size(), 2u);
    EXPECT_DOUBLE_EQ(p.captionWords[0].end, 1.06);
    EXPECT_EQ(p.captionWords[1].start, -1);  // normalisation keeps word starts below 0 too
    EXPECT_EQ(p.captionWords[1].end, -0.5);
}

TEST(DocumentRows, ClipsComeSortedWithoutOverlapsAndOfTheirRowsKind) {
    brim::platform::LogCapture log;
    ProjectFile p = readDocument(R"({"tracks": [{"kind": "audio", "name": "A1", "clips": [
        {"sourceURL": "file:///m/c.wav", "name": "c", "timelineStart": 6, "duration": 2},
        {"sourceURL": "file:///m/a.wav", "name": "a", "timelineStart": 0, "duration": 4, "kind": "video"},
        {"sourceURL": "file:///m/b.wav", "name": "b", "timelineStart": 3, "duration": 2},
        {"sourceURL": "file:///m/d.wav", "name": "d", "timelineStart": 7.0000005, "duration": 1}]}]})");
    const auto& clips = p.tracks[0].clips;
    ASSERT_EQ(clips.size(), 4u);
    std::vector<std::string> names;
    for (const auto& c : clips) names.push_back(c.name);
    // In start order, a runs from 0 to 4, so b moves from 3 to 4 and ends at 6. c at 6 only
    // touches b. d at 7.0000005 is inside c, which ends at 8, so d moves to 8. Two clips moved in
    // all.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(clips[0].kind, TrackKind::audio);
    EXPECT_EQ(clips[1].timelineStart, 4);  // b moved to a's end
    EXPECT_EQ(clips[2].timelineStart, 6);  // c already clear of b
    EXPECT_EQ(clips[3].timelineStart, 8);  // d overlapped c by more than the tolerance
    EXPECT_TRUE(log.contains("moved 2 overlapping clips of tracks[0].clips later"));

    // Within a microsecond two clips count as touching: nothing moves, and
    // a document the editor wrote reads back exactly.
    p = readDocument(rowOf({clipBody(R"("timelineStart": 0.1, "duration": 0.2)"),
                            clipBody(R"("timelineStart": 0.3, "duration": 1)")}));
    // In doubles 0.1 + 0.2 is slightly above 0.3, so the second clip starts a hair before the
    // first ends. The microsecond tolerance treats the two as touching.
    EXPECT_EQ(p.tracks[0].clips[1].timelineStart, 0.3);

    // A clip moved beyond the bound is left out.
    p = readDocument(rowOf({clipBody(R"("timelineStart": 9e6, "duration": 2e6)"),
                            clipBody(R"("timelineStart": 9.5e6, "duration": 1)")}));
    // The first clip ends at 9e6 + 2e6 = 1.1e7. Moving the second clip there would put it past the
    // 1e7 bound, so it is dropped.
    EXPECT_EQ(p.tracks[0].clips.size(), 1u);
}

TEST(DocumentIds, ALaterItemWithAnEarlierItemsIdGetsAFreshOne) {
    brim::platform::LogCapture log;
    const std::string clip = clipBody(R"("id": ")" + idText(1) + R"(", "duration": 1, "keyframes": [{"id": ")" +
                                      idText(9) + R"(", "time": 0, "scale": 1, "offsetX": 0, "offsetY": 0, "rotation": 0}])");
    const std::string row = R"({"id": ")" + idText(5) + R"(", "kind": "video", "name": "V", "clips": [{)" + clip + "}]}";
    ProjectFile p = readDocument(R"({"tracks": [)" + row + "," + row + R"(],
        "textOverlays": [{"id": ")" + idText(7) + R"("}, {"id": ")" + idText(7) + R"("}]})");
    // The second row repeats every id of the first. Its row, clip and keyframe ids are all
    // replaced, and the first holder of each id keeps it. The second text overlay likewise gets a
    // new id.
    ASSERT_EQ(p.tracks.size(), 2u);
    EXPECT_EQ(p.tracks[0].id.string(), idText(5));
    EXPECT_NE(p.tracks[1].id, p.tracks[0].id);
    EXPECT_EQ(p.tracks[0].clips[0].id.string(), idText(1));
    EXPECT_NE(p.tracks[1].clips[0].id, p.tracks[0].clips[0].id);
    EXPECT_NE(p.tracks[1].clips[0].keyframes[0].id, p.tracks[0].clips[0].keyframes[0].id);
    EXPECT_EQ(p.textOverlays[0].id.string(), idText(7));
    EXPECT_NE(p.textOverlays[1].id, p.textOverlays[0].id);
    // Each log line names the kind of item, its index and its path; for clips it also names the id
    // that clashed.
    EXPECT_TRUE(log.contains("gave clip 0 of tracks[1].clips a fresh id: an earlier clip has its id " + idText(1)));
    EXPECT_TRUE(log.contains("gave row 1 of tracks a fresh id"));
    EXPECT_TRUE(log.contains("gave keyframe 0 of tracks[1].clips[0].keyframes a fresh id"));
    EXPECT_TRUE(log.contains("gave text overlay 1 of textOverlays a fresh id"));
    // Saved and read again, nothing changes any more.
    const std::string bytes = ProjectStore::encode(p);
    // The fresh ids are what gets saved, so a second read finds no clashes and writes the same
    // bytes.
    EXPECT_EQ(ProjectStore::encode(ProjectStore::decode(bytes)), bytes);
}

// 1e400 is beyond a double. Under an unknown key it is ignored. In the row volume, the overlay
// fontSize and the loudness target it gives that field's default (1, 96 and -14). A clip's volume
// just resets to 1, but in a clip's timelineStart the value makes the whole clip unreadable.
TEST(DocumentNumbers, ANumberBeyondADoubleAffectsOnlyWhatHoldsIt) {
    brim::platform::LogCapture log;
    ProjectFile p = readDocument(R"({"name": "kept", "somethingNew": 1e400, "tracks": [{"kind": "video",
        "name": "V", "volume": -1e400, "clips": [
            {"sourceURL": "file:///m/a.mov", "duration": 2, "unknown": [1e400]},
            {"sourceURL": "file:///m/b.mov", "duration": 2, "timelineStart": 1e400},
            {"sourceURL": "file:///m/c.mov", "duration": 2, "timelineStart": 3, "volume": 1e400}]}],
        "textOverlays": [{"fontSize": 1e400, "text": "t"}], "loudnessTargetLUFS": 1e400})");
    EXPECT_EQ(p.name, "kept");
    ASSERT_EQ(p.tracks.size(), 1u);
    EXPECT_EQ(p.tracks[0].volume, 1.0f);
    ASSERT_EQ(p.tracks[0].clips.size(), 2u);
    EXPECT_EQ(p.tracks[0].clips[1].volume, 1.0f);
    EXPECT_TRUE(log.contains("skipped unreadable element 1 of tracks[0].clips: out of range \"timelineStart\""));
    ASSERT_EQ(p.textOverlays.size(), 1u);
    EXPECT_EQ(p.textOverlays[0].fontSize, 96);
    EXPECT_EQ(p.loudnessTargetLUFS, -14);
}

TEST(DocumentNumbers, FloatsAtTheirLimitsSurviveASave) {
    ProjectFile p;
    Track row;
    row.kind = TrackKind::audio;
    row.name = "A";
    row.volume = std::numeric_limits<float>::max();
    // The clip starts of 0, 2, 4 and 6 with length 2 only touch, so reading moves none of them and
    // volumes compare index by index. denorm_min is the smallest positive float.
    for (float volume : {0x1.5c87fap-84f, std::numeric_limits<float>::denorm_min(), 0x1.884p-139f, 0.8f}) {
        Clip clip;
        clip.kind = TrackKind::audio;
        clip.sourceURL = Url::fromFilePath("/m/a.wav");
        clip.timelineStart = static_cast<double>(row.clips.size()) * 2;
        clip.duration = 2;
        clip.volume = volume;
        row.clips.push_back(clip);
    }
    p.tracks = {row};
    const std::string bytes = ProjectStore::encode(p);
    const ProjectFile back = ProjectStore::decode(bytes);
    EXPECT_EQ(back.tracks[0].volume, std::numeric_limits<float>::max());
    for (std::size_t i = 0; i < row.clips.size(); ++i)
        EXPECT_EQ(back.tracks[0].clips[i].volume, row.clips[i].volume) << i;
    // Writing the read document again gives the same bytes, so each float survives its text
    // exactly.
    EXPECT_EQ(ProjectStore::encode(back), bytes);
    // The largest float is written in its shortest float text, not the longer text of its double
    // value.
    EXPECT_NE(bytes.find("\"volume\": 3.4028235e+38"), std::string::npos);
    EXPECT_NE(bytes.find("\"volume\": 2.199e-42"), std::string::npos);  // not 2.1989999999999998e-42
}

TEST(DocumentHostileFiles, MillionsOfUnreadableElementsLogAFewLinesAndTheCounts) {
    // A row of unreadable clips among readable ones, and unreadable rows:
    // each list logs three lines and then the count of the others.
    std::string clips;
    // Of 20000 clips, only every 1000th (starts 0, 1000, … 19000) is readable. So 20 remain and
    // 19980 are skipped: three logged one by one and 19977 counted in one line.
    for (int i = 0; i < 20000; ++i) {
        if (i % 1000 != 0) {
            clips += "{},";
            continue;
        }
        clips += '{';
        clips += clipBody(R"("duration": 1, "timelineStart": )" + std::to_string(i));
        clips += "},";
    }
    // Drops the trailing comma so the array stays valid JSON.
    clips.pop_back();
    std::string rows = R"({"kind": "video", "name": "Many", "clips": [)" + clips + "]}";
    // Adds 5000 empty rows, each unreadable, which log three lines and a count of 4997.
    for (int r = 0; r < 5000; ++r) rows += ",{}";
    {
        brim::platform::LogCapture log;
        ProjectFile p = readDocument(R"({"tracks": [)" + rows + "]}");
        ASSERT_EQ(p.tracks.size(), 1u);
        EXPECT_EQ(p.tracks[0].clips.size(), 20u);
        // Three lines plus a count for the clips, and the same for the rows, make 8 lines.
        EXPECT_EQ(log.lines().size(), 8u);
        EXPECT_TRUE(log.contains("skipped 19977 more unreadable elements of tracks[0].clips"));
        EXPECT_TRUE(log.contains("skipped 4997 more unreadable elements of tracks"));
    }
    // Many lists with a few unreadable elements each: the reading logs its
    // budget of lines and then the count of what it left out.
    rows = R"({"kind": "audio", "name": "A", "clips": [7]})";
    // One bad clip in the first row plus two in each of 2000 more gives 4001 problems. The log
    // keeps linesPerReading of them and one line counting the rest, while all 2001 rows still
    // read.
    for (int r = 0; r < 2000; ++r) rows += R"(,{"kind": "audio", "name": "A", "clips": [7, 8]})";
    brim::platform::LogCapture log;
    ProjectFile p = readDocument(R"({"tracks": [)" + rows + "]}");
    EXPECT_EQ(p.tracks.size(), 2001u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), coding::ReadLog::linesPerReading + 1);
    EXPECT_EQ(lines.back(), "BrimLoft: left " + std::to_string(4001 - coding::ReadLog::linesPerReading) +
                                " more problems of the same reading out of the log");
}

TEST(DocumentUrls, AnEncodedNulMakesAUrlUnreadable) {
    // "%00" decodes to NUL, so the URL is unreadable. In "%001" the escape is still "%00",
    // followed by "1", while "%20" is fine.
    EXPECT_FALSE(Url::parse("file:///media/a%00.mov"));
    EXPECT_TRUE(Url::parse("file:///media/a%001.mov") == std::nullopt);
    EXPECT_TRUE(Url::parse("file:///media/a%20.mov"));
    brim::platform::LogCapture log;
    ProjectFile p = readDocument(rowOf({R"("sourceURL": "file:///media/a%00.mov", "duration": 1)",
                                        R"("sourceURL": "file:///media/b.mov", "audioURL": "file:///m/c%00d.wav",
                                           "timelineStart": 1, "duration": 1)"}) );
    // The first clip's unreadable sourceURL drops the whole clip. The second clip's unreadable
    // audioURL drops only that URL.
    ASSERT_EQ(p.tracks[0].clips.size(), 1u);
    EXPECT_EQ(p.tracks[0].clips[0].sourceURL.absoluteString(), "file:///media/b.mov");
    EXPECT_FALSE(p.tracks[0].clips[0].audioURL);
    EXPECT_TRUE(log.contains("skipped unreadable element 0 of tracks[0].clips: missing or unreadable \"sourceURL\""));
    // A stored media path holding a NUL is no path either.
    p = readDocument(R"({"mediaPaths": ["/media/a.mov", "/media/b\u0000.mov"]})");
    EXPECT_EQ(p.mediaPaths, (std::vector<std::string>{"/media/a.mov"}));
}
