// The HDR check's rules at their edges, and its fixture: HLG carried as
// E = v ÷ 12, recognised as HDR, flattened into bands that stay apart.
#include "diagnostics/SelfTest.h"
#include "TemporaryFolderScope.h"

#include "media/HDRFlattener.h"
#include "media/InputFile.h"
#include "media/MediaLoader.h"

#include <gtest/gtest.h>

namespace brim::diagnostics {
namespace {

namespace rules = SelfTest::rules;

// Tests the HDR check's rules at their boundaries, and its fixture. hlgSignal turns scene light
// into a signal where 1 is SDR white and 12 is the top. writeHDRFixture writes a one-second HLG
// movie into the scope's folder. The copy that HDRFlattener transcodes from it must keep four
// sampled bands, each clearly brighter than the one below. The rule functions are pure, so their
// edges are tested with plain numbers.
TEST(HDRCheckRules, EdgesOfEachRule) {
    struct Bands {
        int dimmer, brighter;
        bool apart;
    };
    // The brighter band must be at least 3 above the dimmer. 198→200 fails and 198→201 passes.
    // Equal values and the reverse order also fail.
    for (const Bands c : {Bands{198, 200, false}, Bands{198, 201, true}, Bands{200, 198, false},
                          Bands{243, 243, false}, Bands{0, 3, true}})
        EXPECT_EQ(rules::bandsApart(c.dimmer, c.brighter), c.apart) << c.dimmer << " then " << c.brighter;

    EXPECT_TRUE(rules::stillMatchesExport(7.95));  // its line shows 8.0
    // 8.0 and NaN are both rejected, so the limit is strictly below 8.
    EXPECT_FALSE(rules::stillMatchesExport(8.0));
    EXPECT_FALSE(rules::stillMatchesExport(std::nan("")));

    // Against grey 117, channels 4 away (121 and 113) pass, while channels 5 away (122 or 112)
    // fail.
    EXPECT_TRUE(rules::firstFrameToneMapped({117, 117, 117}, {121, 117, 113}));
    EXPECT_FALSE(rules::firstFrameToneMapped({117, 117, 117}, {122, 117, 117}));
    EXPECT_FALSE(rules::firstFrameToneMapped({117, 117, 117}, {117, 117, 112}));
}

TEST(HDRCheckFixture, SceneLightConvention) {
    EXPECT_NEAR(SelfTest::hlgSignal(1), 0.5, 1e-9);   // SDR white
    EXPECT_NEAR(SelfTest::hlgSignal(12), 1.0, 1e-6);  // the top of the signal
    EXPECT_EQ(SelfTest::hlgSignal(0), 0);
    EXPECT_NEAR(SelfTest::hlgSignal(24), 1.0, 1e-6);  // held at the top
    // Each larger value must raise the signal by more than 0.05 over the previous one.
    double previous = 0;
    for (double v : {0.18, 0.9, 2.0, 4.0, 8.0}) {
        EXPECT_GT(SelfTest::hlgSignal(v), previous + 0.05) << v;
        previous = SelfTest::hlgSignal(v);
    }
}

TEST(HDRCheckFixture, WrittenAsHDRAndFlattenedWithTheBandsApart) {
    testing::TemporaryFolderScope tmp;
    const auto fixture = SelfTest::writeHDRFixture();
    // The fixture lands in the scope's folder under a fixed name.
    EXPECT_EQ(fixture, tmp.path() / "brimloft-hdr-src.mov");
    {
        media::InputFile input(fixture);
        ASSERT_EQ(input.videoTracks().size(), 1u);
        EXPECT_TRUE(media::MediaLoader::isHDR(input.videoTracks()[0].colour));
        EXPECT_EQ(input.videoTracks()[0].displayWidth(), 480);
        EXPECT_EQ(input.videoTracks()[0].displayHeight(), 854);
        EXPECT_TRUE(input.audioTracks().empty());
        EXPECT_NEAR(input.duration(), 1.0, 0.05);
    }
    const auto copy = media::HDRFlattener::transcode(fixture, tmp.path() / "flat.mov", {}, {});
    ASSERT_TRUE(copy);
    const QImage frame = SelfTest::grabFrame(*copy, 0.5);
    std::vector<int> lumas;
    // Centres are fractions of the height from the bottom, mapped as y = (1 − centre) × height.
    // For example, 0.15 on an 854-high frame gives y 725.
    for (double centre : {0.15, 0.38, 0.61, 0.84})
        lumas.push_back(SelfTest::luma(SelfTest::pixel(frame, frame.width() / 2,
                                                       static_cast<int>((1 - centre) * frame.height()))));
    // Below white, then three highlights, each clearly brighter than the last.
    for (std::size_t i = 1; i < lumas.size(); ++i) EXPECT_TRUE(rules::bandsApart(lumas[i - 1], lumas[i])) << i;
    // The brightest band stays below 255, so it is not clipped.
    EXPECT_LT(lumas.back(), 255);
}

}  // namespace
}  // namespace brim::diagnostics
