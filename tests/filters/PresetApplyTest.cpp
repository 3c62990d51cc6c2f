// The preset table and the image operations meet here: the chains the
// presets build are the ones the image tests grade with, and grading by
// preset follows the strength rules.
#include "GradeTestSupport.h"
#include "filters/FilterPreset.h"
#include "filters/GradeOperations.h"

#include <gtest/gtest.h>

namespace brim::filters {
namespace {

TEST(PresetApply, PresetsBuildTheChainsTheImageOperationsAreTestedWith) {
    const auto chains = testing::fullStrengthChains();
    ASSERT_EQ(chains.size(), FilterLibrary::presets().size());
    for (const auto& [id, chain] : chains) {
        auto preset = FilterLibrary::preset(id);
        ASSERT_TRUE(preset) << id;
        const FilterChain built = preset->makeFilters(1);
        ASSERT_EQ(built.size(), chain.size()) << id;
        for (std::size_t i = 0; i < built.size(); ++i) {
            EXPECT_EQ(filterName(built[i]), filterName(chain[i])) << id << " step " << i;
            // The tone curve is computed the same way on both sides; allow
            // for the rounding of its arithmetic.
            if (auto* a = std::get_if<ToneCurve>(&built[i])) {
                auto& b = std::get<ToneCurve>(chain[i]);
                for (int p = 0; p < 5; ++p) EXPECT_NEAR(a->points[p].y, b.points[p].y, 1e-12) << id;
            } else {
                EXPECT_EQ(built[i], chain[i]) << id << " step " << i;
            }
        }
    }
}

TEST(PresetApply, StrengthZeroReturnsTheInputAndMonoAppliesInFullAtAnyStrength) {
    const GradeImage input = testing::rowOf({{0.8f, 0.2f, 0.1f, 1}, {0.1f, 0.5f, 0.9f, 0.5f}});
    const auto mono = *FilterLibrary::preset("mono");
    const auto vintage = *FilterLibrary::preset("vintage");
    for (const auto& preset : {mono, vintage}) {
        EXPECT_TRUE(applyPreset(preset, input, 0) == input) << preset.id;
    }
    const GradeImage half = applyPreset(mono, input, 0.5);
    for (int x = 0; x < 2; ++x) {
        const Rgba p = half.pixel(x, 0);
        EXPECT_FLOAT_EQ(p.r, p.g);
        EXPECT_FLOAT_EQ(p.g, p.b);
        EXPECT_FLOAT_EQ(p.a, input.pixel(x, 0).a);
    }
    // Above 1 acts as 1.
    EXPECT_TRUE(applyPreset(vintage, input, 1.7) == applyChain(vintage.makeFilters(1), input));
}

}  // namespace
}  // namespace brim::filters
