// The measurements the media checks share, the fixture pictures and movies
// they write, their rules at the edges and their number formats.
#include "diagnostics/SelfTest.h"
#include "diagnostics/SelfTestSupport.h"
#include "TemporaryFolderScope.h"

#include "media/ImageMedia.h"
#include "media/InputFile.h"
#include "media/testing/Fixtures.h"

#include <gtest/gtest.h>

namespace brim::diagnostics {
namespace {

using SelfTest::Rgb;

// Tests the helpers the media checks share: reading pixels and lumas from a QImage, comparing
// images, decoding first frames, writing and inspecting fixture pictures and movies, the threshold
// rules at their edges, and the number formats of report lines. solid builds a one-colour image,
// in ARGB32 unless another format is asked for, as the input for the pixel and difference tests.
QImage solid(int w, int h, QColor c, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(w, h, format);
    image.fill(c);
    return image;
}

TEST(SelfTestMeasure, PixelReadsPremultipliedTopDownAndZeroOutside) {
    QImage image = solid(4, 3, QColor(10, 20, 30));
    image.setPixelColor(1, 0, QColor(200, 100, 50));                // top row
    image.setPixelColor(2, 2, QColor(200, 100, 50, 0));             // transparent
    image.setPixelColor(3, 1, QColor(200, 100, 50, 128));           // half
    EXPECT_EQ(SelfTest::pixel(image, 1, 0), (Rgb{200, 100, 50}));
    EXPECT_EQ(SelfTest::pixel(image, 0, 0), (Rgb{10, 20, 30}));
    // Reads are premultiplied: a fully transparent pixel reads black whatever its colour.
    EXPECT_EQ(SelfTest::pixel(image, 2, 2), (Rgb{0, 0, 0}));
    // Half alpha (128 of 255) scales red 200 to about 100.
    EXPECT_NEAR(SelfTest::pixel(image, 3, 1).r, 100, 1);
    // Coordinates one step outside on any side read as zero instead of failing.
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, 3}, std::pair{0, -1}})
        EXPECT_EQ(SelfTest::pixel(image, x, y), (Rgb{0, 0, 0}));
    // A grey's luma equals its level.
    EXPECT_EQ(SelfTest::luma({255, 255, 255}), 255);
    EXPECT_EQ(SelfTest::luma({40, 40, 40}), 40);
    EXPECT_EQ(SelfTest::luma({255, 0, 0}), 76);  // 7650 / 100
}

TEST(SelfTestMeasure, MeanAbsDiffScalesToTheSmallerSizeAndIgnoresAlpha) {
    const QImage grey = solid(8, 8, QColor(100, 100, 100));
    // An empty or zero-width image on either side gives 999, a value no real difference reaches.
    EXPECT_EQ(SelfTest::meanAbsDiff(grey, grey), 0);
    EXPECT_EQ(SelfTest::meanAbsDiff(grey, QImage()), 999);
    EXPECT_EQ(SelfTest::meanAbsDiff(QImage(0, 5, QImage::Format_ARGB32), grey), 999);
    // (|30| + |0| + |60|) / 3 = 30 everywhere, whatever the sizes.
    EXPECT_NEAR(SelfTest::meanAbsDiff(grey, solid(32, 16, QColor(130, 100, 40))), 30, 1e-9);
    // Half the pixels differ by 90 in every channel.
    QImage half = grey.copy();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) half.setPixelColor(x, y, QColor(190, 190, 190));
    // Half the pixels differ by 90 and half by 0, so the mean is 45.
    EXPECT_NEAR(SelfTest::meanAbsDiff(grey, half), 45, 1e-9);
}

TEST(SelfTestMeasure, FirstFramesReadsLumasAndCountsWhatDecoded) {
    testing::TemporaryFolderScope tmp;
    media::testing::BgraMovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frames = 5;
    spec.fill = 40;
    const auto movie = media::testing::writeBgraMovie(tmp.path() / "grey.mp4", spec);
    // Asking for zero frames returns an empty list without an error.
    EXPECT_TRUE(SelfTest::firstFrames(movie, 0, "wavetest").empty());
    const auto lumas = SelfTest::firstFrames(movie, 5, "wavetest");
    ASSERT_EQ(lumas.size(), 5u);
    for (const auto& entry : lumas)
        for (int l : entry) EXPECT_NEAR(l, 40, 2);
    // Asking for more frames than decode throws code 61. The domain is the name passed as the
    // third argument.
    try {
        SelfTest::firstFrames(movie, 7, "wavetest");
        FAIL() << "seven frames from a five-frame movie";
    } catch (const SelfTest::ModeError& e) {
        EXPECT_EQ(e.domain(), "wavetest");
        EXPECT_EQ(e.code(), 61);
        EXPECT_EQ(e.message(), "only decoded 5 frames");
    }
    // A file with no video track throws code 60 before any decoding.
    const auto sound = media::testing::writeTone(tmp.path() / "tone.m4a", {});
    try {
        SelfTest::firstFrames(sound, 1, "x");
        FAIL() << "frames from a sound file";
    } catch (const SelfTest::ModeError& e) {
        EXPECT_EQ(e.code(), 60);
        EXPECT_EQ(e.message(), "no video track to read frames from");
    }
}

TEST(SelfTestMeasure, BgraFixtureCarriesItsColourTagsAndGreyLevel) {
    testing::TemporaryFolderScope tmp;
    media::testing::BgraMovieSpec spec;
    spec.width = 78;  // neither side a multiple of 16
    spec.height = 116;
    // Primaries, transfer and matrix are each read back exactly as written.
    spec.colour = {AVCOL_PRI_SMPTE432, AVCOL_TRC_IEC61966_2_1, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    const auto movie = media::testing::writeBgraMovie(tmp.path() / "p3.mp4", spec);
    media::InputFile input(movie);
    ASSERT_EQ(input.videoTracks().size(), 1u);
    const auto& track = input.videoTracks()[0];
    EXPECT_EQ(track.colour.primaries, AVCOL_PRI_SMPTE432);
    EXPECT_EQ(track.colour.transfer, AVCOL_TRC_IEC61966_2_1);
    EXPECT_EQ(track.colour.matrix, AVCOL_SPC_BT709);
    EXPECT_EQ(track.displayWidth(), 78);
    EXPECT_NEAR(input.duration(), 1.0, 0.05);
    const QImage frame = SelfTest::grabFrame(movie, 0.5);
    EXPECT_NEAR(SelfTest::luma(SelfTest::pixel(frame, 39, 29)), 40, 2);
    const auto summary = SelfTest::inspectMovie(movie);
    EXPECT_EQ(summary.width, 78);
    EXPECT_EQ(summary.height, 116);
    // inspectMovie reports the size and whether a frame decodes, which is what the still and
    // whole-road checks rely on.
    EXPECT_TRUE(summary.decodesAFrame);
}

TEST(SelfTestMeasure, RectPicturesAreTransparentOrOpaqueAsAsked) {
    testing::TemporaryFolderScope tmp;
    using media::testing::RectFill;
    const auto fg = SelfTest::support::writeFixture(
        "alphatest", "fg.png", SelfTest::support::transparent(600, 300, {RectFill{225, 75, 150, 150, 1, 0, 0, 1}}));
    const auto bed = SelfTest::support::writeFixture("alphatest", "bed.png", SelfTest::support::filled(60, 60, 0, 0, 1));
    // writeFixture writes into the current temporary folder, under the check's name and the given
    // file name.
    EXPECT_EQ(fg.parent_path(), tmp.path());
    EXPECT_TRUE(media::ImageMedia::hasAlpha(fg));
    EXPECT_FALSE(media::ImageMedia::hasAlpha(bed));
    const QImage read(QString::fromStdString(fg.string()));
    EXPECT_EQ(SelfTest::pixel(read, 300, 150), (Rgb{255, 0, 0}));
    EXPECT_EQ(SelfTest::pixel(read, 100, 150), (Rgb{0, 0, 0}));
    EXPECT_EQ(qAlpha(read.pixel(100, 150)), 0);
    // The pixel at x 224 is still transparent, so the red rectangle's left edge is at 225.
    EXPECT_EQ(SelfTest::pixel(read, 224, 150), (Rgb{0, 0, 0}));
    EXPECT_EQ(SelfTest::pixel(QImage(QString::fromStdString(bed.string())), 5, 5), (Rgb{0, 0, 255}));
}

TEST(SelfTestMeasure, RulesHoldAtTheirEdges) {
    namespace r = SelfTest::rules;
    // Red must exceed 150: 151 passes and 150 fails, even when green and blue are 0. showsBlue
    // rejects red 90 while blue is 255.
    EXPECT_TRUE(r::showsRed({151, 89, 89}));
    EXPECT_FALSE(r::showsRed({150, 0, 0}));
    EXPECT_TRUE(r::showsBlue({89, 89, 151}));
    EXPECT_FALSE(r::showsBlue({90, 0, 255}));
    EXPECT_TRUE(r::showsBlueAbove({255, 0, 255}));  // red is not tested above
    // Channels 29 apart count as grey and 30 apart do not. Only neighbouring channels are
    // compared.
    EXPECT_TRUE(r::isGrey({60, 60, 89}));
    EXPECT_FALSE(r::isGrey({60, 60, 90}));
    EXPECT_TRUE(r::isGrey({30, 59, 88}));  // red against blue is not compared
    // Channels 44 apart agree and 45 apart do not.
    EXPECT_TRUE(r::agrees({100, 100, 100}, {144, 56, 100}));
    EXPECT_FALSE(r::agrees({100, 100, 100}, {100, 100, 145}));
    EXPECT_TRUE(r::parityHolds(3.96));
    EXPECT_FALSE(r::parityHolds(4.0));
    // 10.9 − 7.0 is just over 3.9 and passes, while 11.0 − 7.0 is exactly 4 and fails: the limit
    // is strictly below 4.
    EXPECT_TRUE(r::parityHolds(10.9 - 7.0));
    EXPECT_FALSE(r::parityHolds(11.0 - 7.0));
    EXPECT_TRUE(r::durationNear(6.05, 6, 0.1));
    EXPECT_FALSE(r::durationNear(6.2, 6, 0.1));
    EXPECT_TRUE(r::durationNear(5.75, 6, 0.3));
    EXPECT_TRUE(r::durationNear(6.25, 6, 0.3));
    EXPECT_FALSE(r::durationNear(6.4, 6, 0.3));
    // NaN is never near.
    EXPECT_FALSE(r::durationNear(std::nan(""), 6, 0.3));
}

TEST(SelfTestMeasure, NumbersAreWrittenAsTheLinesShowThem) {
    // twoDecimals rounds, so 5.999 prints 6.00. shortest keeps at least one decimal, so 6 prints
    // 6.0.
    EXPECT_EQ(SelfTest::twoDecimals(5.999), "6.00");
    EXPECT_EQ(SelfTest::sizeText(1080, 1920), "(1080.0, 1920.0)");
    EXPECT_EQ(SelfTest::shortest(5.5), "5.5");
    EXPECT_EQ(SelfTest::shortest(6), "6.0");
    EXPECT_EQ(SelfTest::shortest(0.05), "0.05");
    EXPECT_EQ(SelfTest::shortest(0.28), "0.28");
    EXPECT_EQ(SelfTest::support::triple({128, 128, 130}), "(128, 128, 130)");
    EXPECT_EQ(SelfTest::support::labelledTriple({12, 34, 200}), "(r: 12, g: 34, b: 200)");
    // printf-style: %-14s pads the 11-letter label with 3 spaces, and %4d right-aligns 398 as "
    // 398".
    EXPECT_EQ(SelfTest::support::format("[fittest] %-14s (%4d,%4d)", "inside left", 398, 960),
              "[fittest] inside left    ( 398, 960)");
}

}  // namespace
}  // namespace brim::diagnostics
