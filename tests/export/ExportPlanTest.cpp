// The pure decisions of an export: settings vocabulary, canvas and quality
// sizes, caption shifting, the road a timeline takes, and progress.
#include "export/ExportPlan.h"
#include "export/Exporter.h"

#include <gtest/gtest.h>

namespace brim::exporting {
namespace {

using models::AspectRatio;

// The long edge is the short edge times 16/9, dropping the fraction: 480 gives 853.33, so 853. A
// square canvas has both sides equal to the short edge.
TEST(ExportSettingsTest, TheCanvasFollowsTheLongEdgeRule) {
    struct Case {
        double shortEdge;
        AspectRatio aspect;
        PixelSize canvas;
    } cases[] = {
        {1080, AspectRatio::vertical, {1080, 1920}}, {720, AspectRatio::vertical, {720, 1280}},
        {480, AspectRatio::vertical, {480, 853}},    {720, AspectRatio::landscape, {1280, 720}},
        {480, AspectRatio::landscape, {853, 480}},   {1080, AspectRatio::square, {1080, 1080}},
    };
    for (const auto& c : cases) EXPECT_EQ(exportCanvas(c.shortEdge, c.aspect), c.canvas) << c.shortEdge;
}

// The sheet's label is the size of the movie written: the canvas within the
// quality's cap, sides even. Every resolution and quality of every aspect.
TEST(ExportSettingsTest, TheSizeLabelIsTheSizeWrittenForEveryResolutionAndQuality) {
    // One row per aspect and short edge, with the label expected at each quality.
    struct Case {
        AspectRatio aspect;
        double shortEdge;
        const char* high;
        const char* medium;
        const char* low;
    } cases[] = {
        {AspectRatio::vertical, 1080, "1080 \u00d7 1920", "720 \u00d7 1280", "360 \u00d7 640"},
        {AspectRatio::vertical, 720, "720 \u00d7 1280", "720 \u00d7 1280", "360 \u00d7 640"},
        {AspectRatio::vertical, 480, "480 \u00d7 854", "480 \u00d7 854", "360 \u00d7 640"},
        {AspectRatio::landscape, 1080, "1920 \u00d7 1080", "1280 \u00d7 720", "640 \u00d7 360"},
        {AspectRatio::landscape, 720, "1280 \u00d7 720", "1280 \u00d7 720", "640 \u00d7 360"},
        {AspectRatio::landscape, 480, "854 \u00d7 480", "854 \u00d7 480", "640 \u00d7 360"},
        {AspectRatio::square, 1080, "1080 \u00d7 1080", "720 \u00d7 720", "480 \u00d7 480"},
        {AspectRatio::square, 720, "720 \u00d7 720", "720 \u00d7 720", "480 \u00d7 480"},
        {AspectRatio::square, 480, "480 \u00d7 480", "480 \u00d7 480", "480 \u00d7 480"},
    };
    for (const auto& c : cases) {
        const std::pair<Quality, const char*> labels[] = {
            {Quality::high, c.high}, {Quality::medium, c.medium}, {Quality::low, c.low}};
        for (const auto& [quality, label] : labels) {
            EXPECT_EQ(resolutionLabel(c.shortEdge, c.aspect, quality), label)
                << rawValue(c.aspect) << " " << c.shortEdge << " " << rawValue(quality);
            // The label must equal what encodeSettings actually writes. For example, vertical 480
            // at high quality has a canvas of 480×853, written as 480×854 because the odd side is
            // made even, so the label reads "480 × 854".
            const PixelSize written = encodeSettings(exportCanvas(c.shortEdge, c.aspect), quality).size;
            EXPECT_EQ(resolutionLabel(c.shortEdge, c.aspect, quality),
                      std::to_string(written.width) + " \u00d7 " + std::to_string(written.height));
        }
    }
}

// qualityFromRaw matches only the exact capitalised words. QuickTime is chosen by a ".mov"
// extension in any case; other extensions and no extension mean MP4.
TEST(ExportSettingsTest, QualitiesErrorsAndContainers) {
    EXPECT_EQ(qualityFromRaw("High"), Quality::high);
    EXPECT_EQ(qualityFromRaw("Medium"), Quality::medium);
    EXPECT_EQ(qualityFromRaw("Low"), Quality::low);
    EXPECT_EQ(qualityFromRaw("high"), std::nullopt);
    EXPECT_STREQ(ExportError(ExportErrorKind::nothingToExport).what(), "There is nothing on the timeline to export.");
    EXPECT_STREQ(ExportError(ExportErrorKind::sessionInit).what(), "Could not create the export session.");
    EXPECT_STREQ(ExportError(ExportErrorKind::failed).what(), "Export failed.");
    EXPECT_TRUE(writesQuickTime("/a/b.MOV"));
    EXPECT_TRUE(writesQuickTime("/a/b.mov"));
    EXPECT_FALSE(writesQuickTime("/a/b.mp4"));
    EXPECT_FALSE(writesQuickTime("/a/b.m4v"));
    EXPECT_FALSE(writesQuickTime("/a/b"));
}

// Names in the user's sentences: quoted, and a long one shortened in its
// middle, never inside a character, keeping its end.
TEST(ExportSettingsTest, NamesInSentences) {
    std::string accented;
    for (int i = 0; i < 60; ++i) accented += "\u00e9";
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"clip.mp4", "\u201cclip.mp4\u201d"},
        {std::string(36, 'a') + ".mp4", "\u201c" + std::string(36, 'a') + ".mp4\u201d"},  // 40 characters: whole
        {std::string(252, 'a') + ".mp4", "\u201c" + std::string(24, 'a') + "\u2026" + std::string(11, 'a') + ".mp4\u201d"},
        {accented + ".mov", "\u201c" + accented.substr(0, 48) + "\u2026" + accented.substr(0, 22) + ".mov\u201d"},
    };
    // The full path is passed, but only the file name appears between the quotes.
    for (const auto& c : cases) EXPECT_EQ(quotedName("/m/" + c.name), c.shown) << c.name;
}

// High keeps the canvas. Medium fits it inside a 720×1280 box (720×720 when square), and low
// inside 360×640 (480×480 when square). CRF is 18, 21 and 24 in that order. A canvas that already
// fits is only made even, never enlarged.
TEST(ExportSettingsTest, QualityCapsFitTheCanvasWithEvenSidesNeverUpscaling) {
    struct Case {
        PixelSize canvas;
        Quality quality;
        PixelSize encoded;
        int crf;
    } cases[] = {
        {{1080, 1920}, Quality::high, {1080, 1920}, 18},
        {{1920, 1080}, Quality::high, {1920, 1080}, 18},
        {{1080, 1920}, Quality::medium, {720, 1280}, 21},
        {{1080, 1920}, Quality::low, {360, 640}, 24},
        {{1920, 1080}, Quality::low, {640, 360}, 24},
        {{1080, 1080}, Quality::medium, {720, 720}, 21},
        {{853, 480}, Quality::high, {854, 480}, 18},   // odd side: last column repeated
        {{480, 853}, Quality::medium, {480, 854}, 21},  // fits the box: not scaled
        {{853, 480}, Quality::low, {640, 360}, 24},
        {{720, 1280}, Quality::high, {720, 1280}, 18},
    };
    for (const auto& c : cases) {
        const EncodeSettings e = encodeSettings(c.canvas, c.quality);
        EXPECT_EQ(e.size, c.encoded) << c.canvas.width << "x" << c.canvas.height << " " << rawValue(c.quality);
        EXPECT_EQ(e.crf, c.crf);
    }
    // Audio bit rate depends on quality: 192 kb/s at high, 128 kb/s at low.
    EXPECT_EQ(encodeSettings({1080, 1920}, Quality::high).audioBitRate, 192000);
    EXPECT_EQ(encodeSettings({1080, 1920}, Quality::low).audioBitRate, 128000);
}

// Builds a caption whose words each get a random id and the text "w".
models::Caption cue(double start, double end, std::vector<std::pair<double, double>> words = {}) {
    models::Caption c;
    c.start = start;
    c.end = end;
    for (auto [s, e] : words) c.words.push_back(models::CaptionWord{models::Uuid::random(), "w", s, e});
    return c;
}

TEST(ExportPlanTest, SyncOffsetShiftsCuesAndWords) {
    // Earlier: clamped at 0.
    auto early = shiftCaptions({cue(0.1, 0.5, {{0.1, 0.3}})}, -0.3);
    EXPECT_DOUBLE_EQ(early[0].start, 0);
    EXPECT_NEAR(early[0].end, 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(early[0].words[0].start, 0);
    EXPECT_DOUBLE_EQ(early[0].words[0].end, 0);
    // Later: never shorter than 0.05 s.
    auto late = shiftCaptions({cue(1.0, 1.02)}, 0.4);
    EXPECT_DOUBLE_EQ(late[0].start, 1.4);
    EXPECT_NEAR(late[0].end, 1.45, 1e-12);
    // No offset: unchanged, ids kept.
    auto same = shiftCaptions({cue(1, 2)}, 0);
    EXPECT_DOUBLE_EQ(same[0].start, 1);
}

models::Track row(std::vector<models::Clip> clips, bool visible = true, models::TrackKind kind = models::TrackKind::video) {
    models::Track t;
    t.kind = kind;
    t.name = "Row";
    t.isVisible = visible;
    t.clips = std::move(clips);
    return t;
}

// Every clip reads the same path and lasts 2 s; `image` decides whether it is a still.
models::Clip clip(bool image, models::TrackKind kind = models::TrackKind::video) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath("/media/a.mov");
    c.kind = kind;
    c.isImage = image;
    c.duration = 2;
    c.sourceDuration = 2;
    return c;
}

// The graded road needs grade filters and at least one visible video row holding a clip that is
// not an image; audio rows and hidden rows do not count. Whatever the road, every row goes into
// the single build.
TEST(ExportPlanTest, TheGradedRoadNeedsVisibleFootage) {
    models::FilterClip grade;
    grade.presetID = "vivid";
    grade.timelineStart = 1;
    grade.duration = 1;
    struct Case {
        const char* name;
        std::vector<models::Track> rows;
        bool grades;
        bool graded;
    } cases[] = {
        {"no grades", {row({clip(false)})}, false, false},
        {"grades and footage", {row({clip(false)})}, true, true},
        {"grades and only images", {row({clip(true)})}, true, false},
        {"grades, footage row hidden", {row({clip(false)}, false), row({clip(true)})}, true, false},
        {"grades, only audio", {row({clip(false, models::TrackKind::audio)}, true, models::TrackKind::audio)}, true, false},
        {"grades, images above footage", {row({clip(true)}), row({clip(false)})}, true, true},
    };
    for (const auto& c : cases) {
        ExportRequest r;
        for (const auto& t : c.rows) r.tracks.push_back(t);
        if (c.grades) r.filters.push_back(grade);
        const auto id = c.rows.front().clips.front().id;
        // A loudness gain keyed by the first clip's id must reach plan.build unchanged.
        r.loudnessGains[id] = 0.5f;
        r.settings.shortEdge = 720;
        r.settings.fps = 24;
        const PassPlan plan = planPass(r);
        EXPECT_EQ(plan.graded(), c.graded) << c.name;
        EXPECT_EQ(plan.gradeMode == composition::GradeMode::footageOnly, c.graded) << c.name;
        EXPECT_EQ(plan.grade.empty(), !c.graded) << c.name;
        // Every row goes into the one pass with its gains (applied once).
        EXPECT_EQ(plan.build.tracks.size(), c.rows.size()) << c.name;
        EXPECT_EQ(plan.build.loudnessGains.at(id), 0.5f) << c.name;
        EXPECT_EQ(plan.build.fps, 24);
        EXPECT_EQ(plan.build.canvasSize.width, 720);
        // With no aspect set, a 720 short edge gives a 720×1280 canvas.
        EXPECT_EQ(plan.build.canvasSize.height, 1280);
        EXPECT_FALSE(plan.build.retimeProxies);
    }
}

// A grade from 1 s lasting 0.5 s is active 0.05 ms early but not 0.2 ms early, so its lead lies
// between those two. It is active at 1.4999 and inactive at exactly 1.5.
TEST(ExportPlanTest, GradeSegmentsActivateAHairBeforeTheirStartAndEndExclusively) {
    ExportRequest r;
    r.tracks.push_back(row({clip(false)}));
    models::FilterClip grade;
    grade.presetID = "vivid";
    grade.timelineStart = 1;
    grade.duration = 0.5;
    r.filters.push_back(grade);
    const PassPlan plan = planPass(r);
    EXPECT_TRUE(plan.grade.segmentsAt(1 - 0.00005).size() == 1);
    EXPECT_TRUE(plan.grade.segmentsAt(1 - 0.0002).empty());
    EXPECT_TRUE(plan.grade.segmentsAt(1.4999).size() == 1);
    EXPECT_TRUE(plan.grade.segmentsAt(1.5).empty());
}

// The result is the latest end among captions and overlays: 6 when a caption ends at 6, and 4 when
// an overlay outlasts a caption ending at 3. It is 0 when there are none.
TEST(ExportPlanTest, MinimumDurationCoversCaptionsAndOverlays) {
    models::TextOverlay o;
    o.start = 0;
    o.end = 4;
    EXPECT_DOUBLE_EQ(minimumDuration({}, {}), 0);
    EXPECT_DOUBLE_EQ(minimumDuration({cue(1, 6)}, {o}), 6);
    EXPECT_DOUBLE_EQ(minimumDuration({cue(1, 3)}, {o}), 4);
}

// Hidden rows are still copied into the request. Captions are shifted by the style's sync offset
// (1 becomes 1.5). Clearing a visibility flag drops captions, text overlays or filters entirely.
TEST(ExportPlanTest, RequestTakesOnlyWhatIsShown) {
    models::Document doc;
    doc.tracks.push_back(row({clip(false)}, false));
    doc.captions.push_back(cue(1, 2));
    doc.textOverlays.push_back(models::TextOverlay{});
    models::FilterClip grade;
    grade.presetID = "vivid";
    doc.filters.push_back(grade);
    doc.style.syncOffset = 0.5;
    auto all = ExportRequest::from(doc, {}, {});
    EXPECT_EQ(all.tracks.size(), 1u);  // hidden rows too
    ASSERT_EQ(all.captions.size(), 1u);
    EXPECT_DOUBLE_EQ(all.captions[0].start, 1.5);
    EXPECT_EQ(all.textOverlays.size(), 1u);
    EXPECT_EQ(all.filters.size(), 1u);
    doc.captionsVisible = false;
    doc.textVisible = false;
    doc.filtersVisible = false;
    auto none = ExportRequest::from(doc, {}, {});
    EXPECT_TRUE(none.captions.empty());
    EXPECT_TRUE(none.textOverlays.empty());
    EXPECT_TRUE(none.filters.empty());
}

// The gate forwards only values that rise and ignores NaN. finish sends exactly 1.0 once, and any
// report or finish after that is dropped.
TEST(ExportPlanTest, ProgressRisesEndsAtExactlyOneAndStopsThere) {
    std::vector<double> seen;
    ProgressGate gate([&](double p) { seen.push_back(p); });
    gate.report(0.2);
    gate.report(0.1);   // never back
    gate.report(std::nan(""));
    gate.report(0.999);
    gate.finish();
    gate.report(0.5);  // a stale report after the end
    gate.finish();
    EXPECT_EQ(seen, (std::vector<double>{0.2, 0.999, 1.0}));
    EXPECT_TRUE(gate.finished());
}

// A frame count is rounded up and never below one: 1.01 × 30 is 30.3, giving 31, and a length of 0
// still gives 1. The temporary path keeps the folder and the extension's case, starts with "."
// plus the stem plus ".", and differs on each call.
TEST(ExportPlanTest, FrameCountAndTemporaryName) {
    EXPECT_EQ(frameCount(1.0, 30), 30);
    EXPECT_EQ(frameCount(1.01, 30), 31);
    EXPECT_EQ(frameCount(0.5, 24), 12);
    EXPECT_EQ(frameCount(0, 30), 1);
    const auto tmp = temporaryOutputPath("/home/u/Movies/My film.MOV");
    EXPECT_EQ(tmp.parent_path(), "/home/u/Movies");
    EXPECT_EQ(tmp.extension(), ".MOV");
    EXPECT_EQ(tmp.filename().string().rfind(".My film.", 0), 0u);
    EXPECT_NE(tmp, temporaryOutputPath("/home/u/Movies/My film.MOV"));
}

}  // namespace
}  // namespace brim::exporting
