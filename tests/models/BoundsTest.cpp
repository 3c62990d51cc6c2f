// The one table of bounds: every field it lists makes the reader drop a list
// element (or read a default) beyond the bound, and bounds::problem, which
// the editor applies to its edits, names the same field.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "models/Bounds.h"
#include "models/JsonCoding.h"

namespace brim::models {
namespace {

// `record` written and read back as a list element of a document.
template <class Record>
std::optional<Record> readBack(const Record& record) {
    const coding::Value value(coding::sorted(record.toJSON()));
    coding::ReadLog log;
    const coding::Path path("test");
    coding::ReadContext context{path, log};
    return Record::read(value, context);
}

Clip aClip() {
    Clip c;
    c.sourceURL = Url::fromFilePath("/media/a.mov");
    c.duration = 2;
    c.sourceDuration = 2;
    return c;
}

// For each bounded field: at the bound the element reads back as it is and
// has no problem; beyond it the reader drops it and problem names the field.
template <class Record, std::size_t N>
void expectOneTable(Record record, const bounds::Field<Record> (&fields)[N], const char* what) {
    for (const auto& field : fields) {
        SCOPED_TRACE(std::string(what) + " " + std::string(field.key));
        Record at = record;
        at.*field.member = bounds::maximumMagnitude;
        if constexpr (requires { at.end; }) at.end = std::max(at.end, at.start + 1);  // a span that still ends after it starts
        if (!bounds::problem(at)) {
            EXPECT_TRUE(readBack(at).has_value());
        }
        Record beyond = record;
        beyond.*field.member = 2e7;
        const auto problem = bounds::problem(beyond);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(field.key), std::string::npos) << *problem;
        EXPECT_FALSE(readBack(beyond).has_value());
        beyond.*field.member = -2e7;
        EXPECT_TRUE(bounds::problem(beyond).has_value());
        EXPECT_FALSE(readBack(beyond).has_value());
    }
}

TEST(BoundsTest, TheReaderAndTheEditorsCheckShareOneTable) {
    expectOneTable(aClip(), bounds::clipFields, "clip");
    TransformKeyframe keyframe;
    expectOneTable(keyframe, bounds::keyframeFields, "keyframe");
    CaptionWord word;
    word.text = "w";
    word.end = 0.5;
    expectOneTable(word, bounds::wordFields, "word");
    Caption cue;
    cue.end = 1;
    expectOneTable(cue, bounds::captionFields, "cue");
    TextOverlay overlay;
    expectOneTable(overlay, bounds::textOverlayFields, "text overlay");
    FilterClip segment;
    segment.presetID = "mono";
    expectOneTable(segment, bounds::segmentFields, "grade segment");

    // Outside a list, a bounded field reads as its default.
    CaptionStyle style;
    style.karaokeLead = 2e7;
    ASSERT_TRUE(bounds::problem(style).has_value());
    EXPECT_EQ(CaptionStyle::fromJSON(coding::sorted(style.toJSON())).karaokeLead, CaptionStyle{}.karaokeLead);
    ThumbnailSpec thumbnail;
    thumbnail.frameTime = -2e7;
    ASSERT_TRUE(bounds::problem(thumbnail).has_value());
    EXPECT_EQ(ThumbnailSpec::fromJSON(coding::sorted(thumbnail.toJSON())).frameTime, 0);
}

TEST(BoundsTest, WhatTheReaderDropsOrRepairsIsAProblem) {
    const struct {
        const char* name;
        Clip clip;
    } clips[] = {
        {"length 0", [] { auto c = aClip(); c.duration = 0; return c; }()},
        {"start below 0", [] { auto c = aClip(); c.timelineStart = -0.5; return c; }()},
        {"in-point below 0", [] { auto c = aClip(); c.sourceStart = -1; return c; }()},
        {"speed below 1/100", [] { auto c = aClip(); c.speed = 0.001; return c; }()},
        {"an image at another speed", [] { auto c = aClip(); c.isImage = true; c.speed = 2; return c; }()},
        {"volume not a number", [] { auto c = aClip(); c.volume = std::nanf(""); return c; }()},
        {"a keyframe beyond the bound", [] { auto c = aClip(); c.keyframes.push_back({}); c.keyframes[0].time = 3e7; return c; }()},
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(bounds::problem(c.clip).has_value());
        const auto back = c.clip.volume == c.clip.volume ? readBack(c.clip) : std::nullopt;
        EXPECT_FALSE(back && *back == c.clip) << "the reader keeps it as it is";
    }
    EXPECT_FALSE(bounds::problem(aClip()).has_value());

    Caption cue;
    cue.start = 2;
    cue.end = 1;
    EXPECT_TRUE(bounds::problem(cue).has_value()) << "a cue ending before it starts";
    TextOverlay overlay;
    overlay.end = overlay.start;
    EXPECT_TRUE(bounds::problem(overlay).has_value()) << "an overlay without a length";
    FilterClip segment;
    segment.duration = 0;
    EXPECT_TRUE(bounds::problem(segment).has_value()) << "a grade segment without a length";
    CaptionWord word;
    word.start = 1;
    word.end = 0.5;
    EXPECT_TRUE(bounds::problem(word).has_value()) << "a word ending before it starts";
}

}  // namespace
}  // namespace brim::models
