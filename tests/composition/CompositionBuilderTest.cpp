/*
 * Tests of CompositionBuilder. Each test turns rows made by the support helpers into a
 * BuildRequest and builds it against its own FakeAssets. It then checks the BuiltComposition: the
 * duration, the media tracks and their segments, the picture layers and instructions, and the
 * audio recipe. Other tests check the static helpers nonOverlappingLanes and fillTransform
 * directly, and BuildRequest::player and BuildRequest::full from a Document. A fresh FakeAssets
 * per case keeps recorded state, such as the proxy rates asked, from leaking between cases.
 */
#include "CompositionSupport.h"

#include "models/Document.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

namespace brim::composition {
namespace {

using namespace testing;
using models::AspectRatio;

// Converts seconds to MediaTime, so that expectations compare media times rather than raw doubles.
MediaTime at(double seconds) { return MediaTime::fromSeconds(seconds); }

// Both an empty row list and rows holding no clips give nothing, and a minimum of 5 s still pads
// nothing.
TEST(CompositionBuild, NothingToPlayGivesAnEmptyCompositionWhateverTheMinimum) {
    for (double minimum : {0.0, 5.0}) {
        FakeAssets assets;
        for (auto rows : {std::vector<Track>{}, std::vector<Track>{makeRow(TrackKind::video, {}), makeRow(TrackKind::audio, {})}}) {
            const BuiltComposition b = CompositionBuilder::build(requestOf(rows, minimum), assets);
            EXPECT_EQ(b.duration, 0);
            EXPECT_FALSE(b.videoComposition);
            EXPECT_FALSE(b.audioMix);
            EXPECT_TRUE(b.audioRecipe.empty());
            // requestOf sets no canvas size, so the vertical 1080 × 1920 canvas is what the build
            // reports.
            EXPECT_EQ(b.canvasSize, (CanvasSize{1080, 1920}));
        }
    }
}

// Each lane becomes both a video track and a picture layer, so both counts must equal the lane
// count.
TEST(CompositionBuild, ClipsOverlappingByMoreThanATenthOfAMillisecondGoToSeparateLanes) {
    const struct {
        double secondStart;
        int lanes;
    } cases[] = {
        {2.0, 1},        // touching
        {1.99995, 1},    // 0.05 ms overlap: still one lane
        {1.999, 2},      // 1 ms overlap: a second lane, track and picture layer
        {2.5, 1},        // a gap
    };
    for (const auto& c : cases) {
        FakeAssets assets;
        // The first clip spans 0–2, so a second start below 2 overlaps by 2 − secondStart, e.g.
        // 1.999 gives 1 ms.
        const Track row = makeRow(TrackKind::video, {footageClip(0, 2), footageClip(c.secondStart, 2, "b.mov")});
        EXPECT_EQ(CompositionBuilder::nonOverlappingLanes(row.clips).size(), static_cast<std::size_t>(c.lanes));
        const BuiltComposition b = CompositionBuilder::build(requestOf({row}), assets);
        EXPECT_EQ(videoTrackCount(b), c.lanes) << c.secondStart;
        ASSERT_TRUE(b.videoComposition);
        EXPECT_EQ(b.videoComposition->layers.size(), static_cast<std::size_t>(c.lanes));
    }

    // Sorted by start, equal starts in row order; each clip on the first lane free.
    models::CowList<Clip> clips{footageClip(5, 1, "late.mov"), footageClip(0, 4, "a.mov"), footageClip(0, 1, "b.mov"),
                                footageClip(1, 1, "c.mov")};
    // Traced: sorted a(0–4), b(0–1), c(1–2), late(5–6). a opens lane 0; b overlaps a and opens
    // lane 1; c finds lane 0 busy until 4 but lane 1 free from 1; late finds lane 0 free at 5.
    const auto lanes = CompositionBuilder::nonOverlappingLanes(clips);
    ASSERT_EQ(lanes.size(), 2u);
    ASSERT_EQ(lanes[0].size(), 2u);
    EXPECT_EQ(lanes[0][0].name, "a.mov");
    EXPECT_EQ(lanes[0][1].name, "late.mov");
    ASSERT_EQ(lanes[1].size(), 2u);
    EXPECT_EQ(lanes[1][0].name, "b.mov");
    EXPECT_EQ(lanes[1][1].name, "c.mov");
}

TEST(CompositionBuild, SegmentsPlaceTheSourceRangeOnTheGridAtItsSpeed) {
    FakeAssets assets;
    Clip fast = footageClip(1.5, 2, "fast.mov");
    fast.sourceStart = 3;
    fast.speed = 2;
    Clip plain = footageClip(4, 1, "plain.mov");
    plain.sourceStart = 0.25;
    const BuiltComposition b = CompositionBuilder::build(requestOf({makeRow(TrackKind::video, {fast, plain})}), assets);
    // The two clips do not overlap, so one lane holds both segments in timeline order.
    const CompositionTrack& track = b.composition.tracks.front();
    ASSERT_EQ(track.segments.size(), 2u);
    const TrackSegment& s = track.segments[0];
    EXPECT_EQ(s.file, mediaPath("fast.mov"));
    EXPECT_EQ(s.sourceStart, at(3));
    EXPECT_EQ(s.sourceLength, at(4));  // duration × speed of source in duration of timeline
    EXPECT_EQ(s.targetStart, at(1.5));
    EXPECT_EQ(s.targetLength, at(2));
    EXPECT_DOUBLE_EQ(s.sourceTime(2.5), 5.0);
    EXPECT_EQ(track.segments[1].sourceLength, track.segments[1].targetLength);
    EXPECT_DOUBLE_EQ(track.segments[1].sourceTime(4.5), 0.75);
    EXPECT_DOUBLE_EQ(b.duration, 5);
}

// short.mov is 3 s long. c reads 4 × 0.5 = 2 s from 1 and ends at 3, so it fits. d needs 1–5, so
// it gets a 2 s piece at 20–22 and an empty segment 22–24. e starts past the end, so it is only an
// empty 30–32. That makes four segments.
TEST(CompositionBuild, ASourceRangePastTheMediaEndKeepsItsTimelineLengthWithAnEmptyTail) {
    FakeAssets assets;
    assets.video[mediaPath("short.mov")] = VideoAsset{NaturalSize{1920, 1080}, Affine{}, 3.0};
    assets.audio[mediaPath("short.mov")] = AudioAsset{3.0};
    Clip c = footageClip(10, 4, "short.mov");
    c.sourceStart = 1;
    c.speed = 0.5;  // needs 2 s of source: fits
    Clip d = footageClip(20, 4, "short.mov");
    d.sourceStart = 1;  // needs 4 s of source: only 2 exist
    Clip e = footageClip(30, 2, "short.mov");
    e.sourceStart = 5;  // starts past the end: nothing but the empty range
    const BuiltComposition b = CompositionBuilder::build(requestOf({makeRow(TrackKind::video, {c, d, e})}), assets);
    const auto& segs = b.composition.tracks.front().segments;
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[0].targetLength, at(4));
    EXPECT_FALSE(segs[0].empty());
    EXPECT_EQ(segs[1].targetStart, at(20));
    EXPECT_EQ(segs[1].targetLength, at(2));
    EXPECT_EQ(segs[1].sourceLength, at(2));
    EXPECT_TRUE(segs[2].empty());
    EXPECT_EQ(segs[2].targetStart, at(22));
    EXPECT_EQ(segs[2].targetEnd(), at(24));
    EXPECT_TRUE(segs[3].empty());
    EXPECT_EQ(segs[3].targetStart, at(30));
    EXPECT_EQ(segs[3].targetEnd(), at(32));
    EXPECT_DOUBLE_EQ(b.duration, 32);  // the clips keep their timeline lengths
    // The sound of d ends early the same way.
    const CompositionTrack* sound = b.composition.track(b.audioRecipe[1].trackID);
    ASSERT_TRUE(sound);
    ASSERT_EQ(sound->segments.size(), 2u);
    EXPECT_EQ(sound->segments[0].targetLength, at(2));
    EXPECT_TRUE(sound->segments[1].empty());
}

TEST(CompositionBuild, MinimumDurationPadsWithBlackOrSilence) {
    {  // video ending at 10 s
        FakeAssets assets;
        const auto rows = std::vector<Track>{makeRow(TrackKind::video, {footageClip(0, 10)})};
        // A minimum under a millisecond past the 10 s end leaves the duration at 10 and adds no
        // padding segment.
        BuiltComposition b = CompositionBuilder::build(requestOf(rows, 10.0009), assets);
        EXPECT_DOUBLE_EQ(b.duration, 10);
        EXPECT_EQ(b.composition.tracks.front().end(), at(10));
        // A 12 s minimum adds an empty segment from 10 to 12, and a final instruction with no
        // layers, so the tail shows black.
        b = CompositionBuilder::build(requestOf(rows, 12), assets);
        EXPECT_DOUBLE_EQ(b.duration, 12);
        const auto& track = b.composition.tracks.front();
        EXPECT_EQ(track.end(), at(12));
        EXPECT_TRUE(track.segments.back().empty());
        ASSERT_TRUE(b.videoComposition);
        EXPECT_EQ(b.videoComposition->instructions.back().end, at(12));
        EXPECT_TRUE(b.videoComposition->instructions.back().layers.empty());  // black after the clip
    }
    {  // sound only, with captions running on past it: lengthened with silence
        FakeAssets assets;
        const BuiltComposition b =
            CompositionBuilder::build(requestOf({makeRow(TrackKind::audio, {soundClip(0, 4)})}, 9), assets);
        EXPECT_DOUBLE_EQ(b.duration, 9);
        EXPECT_FALSE(b.videoComposition);
        ASSERT_TRUE(b.audioMix);
        EXPECT_EQ(b.composition.tracks.front().end(), at(9));
    }
    {  // the only visual clip has no picture: its lane still counts, black for 5 s
        FakeAssets assets;
        // A nullopt entry makes the file unreadable as video. With no sound either, nothing plays,
        // yet one empty instruction fills the 5 s minimum.
        assets.video[mediaPath("sound-only.mov")] = std::nullopt;
        Clip c = footageClip(0, 3, "sound-only.mov");
        c.hasAudio = false;
        const BuiltComposition b = CompositionBuilder::build(requestOf({makeRow(TrackKind::video, {c})}, 5), assets);
        EXPECT_DOUBLE_EQ(b.duration, 5);
        ASSERT_TRUE(b.videoComposition);
        ASSERT_EQ(b.videoComposition->instructions.size(), 1u);
        EXPECT_TRUE(b.videoComposition->instructions[0].layers.empty());
    }
}

// Order of choice: with proxies allowed and speed above 1, the retime proxy, then the SDR copy,
// then the source. Without proxies, the SDR copy when it exists. Speed 1 or below with no SDR copy
// gives the source. An image plays the still video from FakeAssets::still.
TEST(CompositionBuild, EachClipPlaysTheBestFileThatExists) {
    const fs::path source = mediaPath("clip.mov");
    const fs::path proxy = "/cache/retime-1.mov", sdr = "/cache/sdr-1.mov";
    struct Case {
        const char* what;
        bool proxies;
        double speed;
        bool image;
        bool proxyOnDisk;
        bool sdrOnDisk;
        SourceKind kind;
        fs::path file;
    } cases[] = {
        {"sped-up footage with its proxy", true, 4, false, true, true, SourceKind::retimeProxy, proxy},
        {"proxy missing: the SDR copy", true, 4, false, false, true, SourceKind::sdrCopy, sdr},
        {"proxy missing, no SDR copy: the source", true, 4, false, false, false, SourceKind::source, source},
        {"proxies not allowed", false, 4, false, true, true, SourceKind::sdrCopy, sdr},
        {"not sped up", true, 1, false, true, false, SourceKind::source, source},
        {"slowed down", true, 0.5, false, true, false, SourceKind::source, source},
        {"an image plays its still", true, 1, true, true, true, SourceKind::stillVideo, "/cache/still-of-clip.mov"},
    };
    for (const auto& c : cases) {
        FakeAssets assets;
        if (c.proxyOnDisk) assets.proxies[source] = proxy;
        if (c.sdrOnDisk) assets.sdrCopies[source] = sdr;
        Clip clip = c.image ? imageClip(0, 5, "clip.mov") : footageClip(0, 5, "clip.mov");
        clip.speed = c.speed;
        BuildRequest r = requestOf({makeRow(TrackKind::video, {clip})});
        r.retimeProxies = c.proxies;
        // The rate set here must be the only rate passed to retimeProxy, as proxyRatesAsked shows.
        r.fps = 25;
        const BuiltComposition b = CompositionBuilder::build(r, assets);
        ASSERT_TRUE(b.videoComposition) << c.what;
        const VideoSeg& seg = b.videoComposition->layers[0].segments[0];
        const TrackSegment& media = b.composition.tracks[0].segments[0];
        EXPECT_EQ(seg.kind, c.kind) << c.what;
        EXPECT_EQ(media.file, c.file) << c.what;
        // A proxy already runs at timeline speed, so it reads 5 s from 0. Other footage reads 5 ×
        // speed of source, e.g. 20 s at speed 4 or 2.5 s at 0.5.
        if (c.kind == SourceKind::retimeProxy) {
            EXPECT_EQ(media.sourceStart, MediaTime{});  // already at timeline speed: unscaled
            EXPECT_EQ(media.sourceLength, at(5));
            EXPECT_EQ(assets.proxyRatesAsked, std::vector<int>{25});
        } else if (!c.image) {
            EXPECT_EQ(media.sourceLength, at(5 * c.speed)) << c.what;
        }
        // Sound always comes from the clip's own file.
        if (!c.image) {
            // Whatever file the picture plays, the sound segment reads the original source path.
            ASSERT_EQ(b.audioRecipe.size(), 1u);
            EXPECT_EQ(b.composition.track(b.audioRecipe[0].trackID)->segments[0].file, source) << c.what;
        }
    }
}

// The length counts every clip the composition plays, whether or not its
// file can be read now: a muted row's sound, a sound whose file is gone and a
// picture that cannot be shown keep their place, so a composition is never
// shorter because a file it does not read (or cannot read) is missing.
TEST(CompositionBuild, TheLengthCountsEveryClipWhetherItsFileCanBeReadOrNot) {
    // Covers all four combinations of a muted or heard sound whose file is present or gone.
    const struct {
        const char* what;
        bool muted;
        bool gone;
    } cases[] = {{"muted, there", true, false},
                 {"muted, gone", true, true},
                 {"heard, there", false, false},
                 {"heard, gone", false, true}};
    for (const auto& c : cases) {
        FakeAssets assets;
        if (c.gone) assets.audio[mediaPath("voice.m4a")] = std::nullopt;
        // The voice lasts 10 s and the picture 3 s, so the duration and the last picture
        // instruction both reach 10 in every case.
        Track voice = makeRow(TrackKind::audio, {soundClip(0, 10, "voice.m4a")});
        voice.isMuted = c.muted;
        const BuiltComposition b =
            CompositionBuilder::build(requestOf({makeRow(TrackKind::video, {footageClip(0, 3)}), voice}), assets);
        EXPECT_DOUBLE_EQ(b.duration, 10) << c.what;
        ASSERT_TRUE(b.videoComposition) << c.what;
        EXPECT_EQ(b.videoComposition->instructions.back().end, at(10)) << c.what;
    }
    FakeAssets assets;
    // gone.mov cannot be read as video, but its 3–7 slot still counts: 3 + 4 = 7.
    assets.video[mediaPath("gone.mov")] = std::nullopt;
    const BuiltComposition b = CompositionBuilder::build(
        requestOf({makeRow(TrackKind::video, {footageClip(0, 3), footageClip(3, 4, "gone.mov")})}), assets);
    EXPECT_DOUBLE_EQ(b.duration, 7);
}

TEST(CompositionBuild, ImagesStretchTheirStillAndAreLeftOutWhenItCannotBeMade) {
    FakeAssets assets;
    const fs::path still = "/cache/still-of-photo.png";
    // FakeAssets::still maps photo.png to "/cache/still-of-photo.png", so this entry gives that
    // still a 0.5 s length.
    assets.video[still] = VideoAsset{NaturalSize{4000, 3000}, Affine{}, 0.5};
    assets.stills[mediaPath("broken.png")] = std::nullopt;
    platform::LogCapture log;
    const BuiltComposition b = CompositionBuilder::build(
        requestOf({makeRow(TrackKind::video, {imageClip(1, 5, "photo.png"), imageClip(7, 2, "broken.png")})}), assets);
    // broken.png has no still, so a log line is written and it gets no picture segment.
    EXPECT_TRUE(log.contains("could not render still-video for broken.png"));
    ASSERT_TRUE(b.videoComposition);
    ASSERT_EQ(b.videoComposition->layers[0].segments.size(), 1u);
    const TrackSegment& media = b.composition.tracks[0].segments[0];
    // The 0.5 s still is stretched over the 5 s clip, a rate of 0.5 / 5 = 0.1. The duration ends
    // at broken's end, 7 + 2 = 9.
    EXPECT_EQ(media.sourceLength, at(0.5));
    EXPECT_EQ(media.targetLength, at(5));
    EXPECT_DOUBLE_EQ(media.rate(), 0.1);
    // The broken image shows nothing, but its place still counts: the length
    // never depends on whether a file can be read.
    EXPECT_DOUBLE_EQ(b.duration, 9);
    // Images carry no sound, so neither image adds to the audio recipe.
    EXPECT_TRUE(b.audioRecipe.empty());
}

// The uniform scale is read as the square root of the absolute determinant. Landscape footage on
// the vertical canvas needs 1080 → 1920 of height, a scale of 1920/1080. A 4000 × 3000 image fits
// at min(1080/4000, 1920/3000) = 0.27. The half-size case shows the no-enlargement limit follows
// the canvas: a 500 px image on a 540-wide canvas gets 0.5, not 1.
TEST(CompositionBuild, FillTransformFillsWithFootageAndFitsImagesUnenlarged) {
    const CanvasSize vertical{1080, 1920};
    struct Case {
        const char* what;
        NaturalSize natural;
        Affine preferred;
        bool still;
        AspectRatio aspect;
        CanvasSize canvas;
        double scale;
    } cases[] = {
        {"portrait phone video turned a quarter", {1920, 1080}, displayTransform(90, 1920, 1080), false,
         AspectRatio::vertical, vertical, 1.0},
        {"landscape footage fills a vertical canvas", {1920, 1080}, {}, false, AspectRatio::vertical, vertical, 1920.0 / 1080},
        {"a large image fits inside", {4000, 3000}, {}, true, AspectRatio::vertical, vertical, 0.27},
        {"a small image is never enlarged", {500, 500}, {}, true, AspectRatio::vertical, vertical, 1.0},
        {"landscape projects measure images against 1920", {3840, 2160}, {}, true, AspectRatio::landscape, {1920, 1080}, 0.5},
        {"a half-size canvas halves the image too", {500, 500}, {}, true, AspectRatio::vertical, {540, 960}, 0.5},
    };
    for (const auto& c : cases) {
        const Affine fill = CompositionBuilder::fillTransform(c.natural, c.preferred, c.canvas, c.still, c.aspect);
        // A tolerance of 1e-9 holds because each expected scale is exact or, like 0.27, an exact
        // ratio.
        EXPECT_NEAR(std::sqrt(std::abs(fill.determinant())), c.scale, 1e-9) << c.what;
        // Centred: the middle of the picture lands on the middle of the canvas.
        EXPECT_NEAR(fill.mapX(c.natural.width / 2, c.natural.height / 2), c.canvas.width / 2.0, 1e-6) << c.what;
        EXPECT_NEAR(fill.mapY(c.natural.width / 2, c.natural.height / 2), c.canvas.height / 2.0, 1e-6) << c.what;
    }
    // The turned phone picture covers the canvas exactly: its stored top-left
    // corner shows at the top right.
    const Affine phone = CompositionBuilder::fillTransform({1920, 1080}, displayTransform(90, 1920, 1080), vertical, false,
                                                           AspectRatio::vertical);
    EXPECT_NEAR(phone.mapX(0, 0), 1080, 1e-9);
    EXPECT_NEAR(phone.mapY(0, 0), 0, 1e-9);
    EXPECT_NEAR(phone.mapX(1920, 1080), 0, 1e-9);
    EXPECT_NEAR(phone.mapY(1920, 1080), 1920, 1e-9);
    // A frame of no size: the display transform alone.
    const Affine turn = displayTransform(90, 0, 0);
    // With a zero-size frame no scale can be computed, and the preferred transform comes back
    // unchanged.
    EXPECT_EQ(CompositionBuilder::fillTransform({0, 0}, turn, vertical, false, AspectRatio::vertical), turn);
}

TEST(CompositionBuild, MissingTrackPropertiesTakeTheirStandIns) {
    FakeAssets assets;
    // odd.mov reports no natural size, preferred transform or length.
    assets.video[mediaPath("odd.mov")] = VideoAsset{std::nullopt, std::nullopt, std::nullopt};
    const BuiltComposition b =
        CompositionBuilder::build(requestOf({makeRow(TrackKind::video, {footageClip(0, 2, "odd.mov")})}), assets);
    ASSERT_TRUE(b.videoComposition);
    const VideoSeg& seg = b.videoComposition->layers[0].segments[0];
    EXPECT_EQ(seg.naturalSize, (NaturalSize{1080, 1920}));  // the canvas stands in
    EXPECT_TRUE(seg.fill.nearlyEquals(Affine{}));
    // Without a known media length no empty tail is split off, so only one segment remains.
    EXPECT_EQ(b.composition.tracks[0].segments.size(), 1u);  // no media end known: nothing cut
}

TEST(CompositionBuild, HiddenRowsShowNothingButStillSound) {
    FakeAssets assets;
    Track hidden = makeRow(TrackKind::video, {footageClip(0, 4)});
    hidden.isVisible = false;
    // A hidden row gives no video composition, but its sound stays in the recipe and its 4 s still
    // set the duration.
    const BuiltComposition b = CompositionBuilder::build(requestOf({hidden}), assets);
    EXPECT_FALSE(b.videoComposition);
    ASSERT_EQ(b.audioRecipe.size(), 1u);
    EXPECT_DOUBLE_EQ(b.duration, 4);
}

TEST(CompositionBuild, RequestsForThePlayerAndForTheWholeTimeline) {
    models::Document doc;
    doc.aspect = AspectRatio::square;
    doc.tracks.push_back(makeRow(TrackKind::video, {imageClip(0, 3), footageClip(3, 2)}));
    doc.tracks.push_back(makeRow(TrackKind::video, {imageClip(0, 12)}));
    models::Caption cue;
    cue.start = 1;
    cue.end = 20;
    doc.captions.push_back(std::move(cue));
    // A level of −6 dB on the footage clip of row 0 becomes a linear gain of 10^(−6/20) ≈ 0.501187
    // in the player request.
    doc.clipLevelDB[doc.tracks[0].clips[1].id] = -6;

    // The player request keeps only the footage clip. Its minimum comes from the caption ending at
    // 20, it allows retime proxies, and the square aspect gives 1080 × 1080.
    const BuildRequest player = BuildRequest::player(doc);
    ASSERT_EQ(player.tracks.size(), 1u);  // the image row is dropped, the image of row 1 too
    ASSERT_EQ(player.tracks[0].clips.size(), 1u);
    EXPECT_FALSE(player.tracks[0].clips[0].isImage);
    EXPECT_DOUBLE_EQ(player.minDuration, 20);
    EXPECT_TRUE(player.retimeProxies);
    EXPECT_EQ(player.canvasSize, (CanvasSize{1080, 1080}));
    EXPECT_NEAR(player.loudnessGains.at(doc.tracks[0].clips[1].id), 0.501187, 1e-6);

    // The full request keeps both rows, uses no proxies and carries no loudness gains.
    const BuildRequest full = BuildRequest::full(doc, {});
    EXPECT_EQ(full.tracks.size(), 2u);
    EXPECT_DOUBLE_EQ(full.minDuration, 20);
    EXPECT_FALSE(full.retimeProxies);
    EXPECT_TRUE(full.loudnessGains.empty());

    // Only images: the player keeps them.
    models::Document images;
    // A document of images only keeps its images in the player request.
    images.tracks.push_back(makeRow(TrackKind::video, {imageClip(0, 3)}));
    EXPECT_EQ(BuildRequest::player(images).tracks[0].clips.size(), 1u);
}

}  // namespace
}  // namespace brim::composition
