/*
 * Checks how CompositionBuilder plans sound. gainEnvelope turns a clip's gain, span and fades into
 * steps; valueAt samples those steps at one time, and fill samples them per frame. build gives
 * each audible clip an audio track, plus an audioRecipe entry and an audioMix input in the same
 * order. audioMix remakes the inputs from a recipe, loudness gains and audio track ids without a
 * new build.
 */
#include "CompositionSupport.h"

#include <gtest/gtest.h>

namespace brim::composition {
namespace {

using namespace testing;
using Step = GainEnvelope::Step;

MediaTime sec(double seconds) { return MediaTime::fromSeconds(seconds); }

TEST(AudioPlan, GainEnvelopesFadeSilenceAndEndWithoutAClick) {
    // Expected steps as the cases read: a start time, a duration (empty where the gain holds or
    // jumps), and a gain going from one value to another. The first step, at time 0, is silence
    // unless the clip itself starts at 0.
    const struct {
        const char* what;
        double start, end, fadeIn, fadeOut;
        std::vector<Step> steps;
    } cases[] = {
        {"fade-out cut to what the fade-in leaves", 3, 5, 0.5, 10,
         {{{}, {}, 0, 0}, {sec(3), sec(0.5), 0, 0.8f}, {sec(3.5), {}, 0.8f, 0.8f}, {sec(3.5), sec(1.5), 0.8f, 0}}},
        {"no fades: a 4 ms end ramp, no silence step at 0", 0, 10, 0, 0,
         {{{}, {}, 0.8f, 0.8f}, {sec(9.996), {}, 0.8f, 0.8f}, {sec(9.996), sec(0.004), 0.8f, 0}}},
        {"a clip shorter than 4 ms ramps over its whole length", 1, 1.003, 0, 0,
         {{{}, {}, 0, 0}, {sec(1), {}, 0.8f, 0.8f}, {sec(1), {}, 0.8f, 0.8f}, {sec(1), sec(0.003), 0.8f, 0}}},
        {"negative fades count as none", 2, 4, -1, -1,
         {{{}, {}, 0, 0}, {sec(2), {}, 0.8f, 0.8f}, {sec(3.996), {}, 0.8f, 0.8f}, {sec(3.996), sec(0.004), 0.8f, 0}}},
    };
    // With start 3, end 5 and a 0.5 s fade-in, the fade-out of 10 is cut to the 1.5 s left,
    // starting at 3.5. Without fades, the last 4 ms still ramp to 0, from 9.996 to 10.
    for (const auto& c : cases) {
        const GainEnvelope env = CompositionBuilder::gainEnvelope(0.8f, c.start, c.end, c.fadeIn, c.fadeOut);
        EXPECT_EQ(env.steps, c.steps) << c.what;
    }

    // Sampled: silence before, the ramps, silence after.
    const GainEnvelope env = CompositionBuilder::gainEnvelope(0.8f, 3, 5, 0.5, 10);
    // Worked values for the first case: 3.25 is halfway through the 0.5 s fade-in, so 0.8 × 0.5 =
    // 0.4. 4.25 is 0.75 s into the 1.5 s fade-out, which leaves half, again 0.4.
    const struct {
        double t;
        float gain;
    } samples[] = {{0, 0}, {2.999, 0}, {3, 0}, {3.25, 0.4f}, {3.5, 0.8f}, {4.25, 0.4f}, {5, 0}, {60, 0}};
    for (const auto& s : samples) EXPECT_NEAR(env.valueAt(s.t), s.gain, 1e-6) << s.t;
    // Six seconds of per-frame gains at 48 kHz; the 60 s sample lies past the table and is skipped
    // below.
    std::vector<float> table(48000 * 6);
    env.fill(0, static_cast<int>(table.size()), 48000, table.data());
    for (const auto& s : samples) {
        if (s.t >= 6) continue;
        EXPECT_NEAR(table[static_cast<std::size_t>(std::llround(s.t * 48000))], s.gain, 1e-4) << s.t;
    }
    // The table from any start equals the table from 0.
    std::vector<float> part(48000);
    // Filling from frame 144007, off any second boundary, must give exactly what the table holds
    // there, so each frame's gain depends on its frame index alone, not on where filling began.
    env.fill(48000 * 3 + 7, 48000, 48000, part.data());
    for (int i = 0; i < 48000; ++i) ASSERT_FLOAT_EQ(part[i], table[48000 * 3 + 7 + i]) << i;
    // Nothing written: full gain.
    EXPECT_EQ(GainEnvelope{}.valueAt(3), 1);
}

TEST(AudioPlan, AudibleClipsGetATrackEachWithGainAndPitchMode) {
    FakeAssets assets;
    // silent.mov gets an empty audio entry and is missing from the expected names, so such a clip
    // gets no track.
    assets.audio[mediaPath("silent.mov")] = std::nullopt;
    auto clip = [](const std::string& name, auto&& change) {
        Clip c = footageClip(0, 2, name);
        change(c);
        return c;
    };
    Track muted = makeRow(TrackKind::audio, {soundClip(0, 2, "on-muted-row.m4a")});
    muted.isMuted = true;
    muted.volume = 3;
    // Clips take indices 0 to 8 in this order, so clips[7] below is levelled.mov. muted.mov,
    // no-sound.mov, silent.mov and speed32.mov are expected to get no track, while speed 31.9
    // still gets one.
    Track loud = makeRow(TrackKind::video, {
        clip("muted.mov", [](Clip& c) { c.isMuted = true; }),
        clip("no-sound.mov", [](Clip& c) { c.hasAudio = false; }),
        clip("silent.mov", [](Clip&) {}),
        clip("speed32.mov", [](Clip& c) { c.speed = 32; }),
        clip("speed31.9.mov", [](Clip& c) { c.speed = 31.9; }),
        clip("kept.mov", [](Clip& c) { c.speed = 2; }),
        clip("varispeed.mov", [](Clip& c) { c.speed = 2; c.preservesPitch = false; }),
        clip("levelled.mov", [](Clip& c) { c.volume = 0.8f; }),
        clip("merged.mov", [](Clip& c) { c.audioURL = models::Url::fromFilePath("/media/voice.wav"); }),
    });
    loud.volume = 2;
    BuildRequest r = requestOf({muted, loud});
    // A loudness gain of 0.5 for levelled.mov; it multiplies into that clip's input envelope but
    // not into its recipe volume.
    r.loudnessGains[loud.clips[7].id] = 0.5f;
    const BuiltComposition b = CompositionBuilder::build(r, assets);

    std::vector<std::string> names;
    for (const auto& e : b.audioRecipe) {
        for (const auto& row : r.tracks)
            for (const auto& c : row.clips)
                if (c.id == e.clipID) names.push_back(c.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"on-muted-row.m4a", "speed31.9.mov", "kept.mov", "varispeed.mov",
                                               "levelled.mov", "merged.mov"}));
    ASSERT_TRUE(b.audioMix);
    ASSERT_EQ(b.audioMix->inputs.size(), b.audioRecipe.size());
    // Track ids follow the order the tracks were made; each input is its track's.
    for (std::size_t i = 0; i < b.audioRecipe.size(); ++i) {
        EXPECT_EQ(b.audioMix->inputs[i].trackID, b.audioRecipe[i].trackID);
        EXPECT_EQ(b.composition.track(b.audioRecipe[i].trackID)->type, MediaType::audio);
    }
    const auto& mutedRow = b.audioRecipe[0];
    EXPECT_EQ(mutedRow.trackVolume, 0);  // muted rows keep their tracks at gain 0
    EXPECT_EQ(b.audioMix->inputs[0].volume.valueAt(1), 0);
    // speed31.9 and kept keep their pitch spectrally, varispeed lets pitch follow speed, and
    // levelled, at normal speed, needs no pitch algorithm.
    EXPECT_EQ(b.audioMix->inputs[1].pitch, PitchAlgorithm::spectral);
    EXPECT_NEAR(b.composition.track(b.audioRecipe[1].trackID)->segments[0].rate(), 31.9, 1e-3);
    EXPECT_EQ(b.audioMix->inputs[2].pitch, PitchAlgorithm::spectral);
    EXPECT_EQ(b.audioRecipe[3].pitch, PitchAlgorithm::varispeed);
    EXPECT_EQ(b.audioMix->inputs[4].pitch, PitchAlgorithm::none);
    EXPECT_FLOAT_EQ(b.audioMix->inputs[4].volume.valueAt(1), 0.8f);  // 0.5 level × 2 row × 0.8 clip
    // The recipe keeps clip and row volumes apart and leaves out the loudness gain, so audioMix
    // can form the product again when levels change.
    EXPECT_EQ(b.audioRecipe[4].volume, 0.8f);
    EXPECT_EQ(b.audioRecipe[4].trackVolume, 2);
    EXPECT_EQ(b.composition.track(b.audioRecipe[5].trackID)->segments[0].file, fs::path("/media/voice.wav"));
}

TEST(AudioPlan, TheMixRemadeFromTheRecipeKeepsPitchAndFollowsNewLevels) {
    FakeAssets assets;
    Clip kept = footageClip(1, 4, "kept.mov");
    kept.speed = 1.5;
    Clip plain = footageClip(0, 3, "plain.mov");
    Track row = makeRow(TrackKind::video, {kept, plain});
    row.isMuted = true;
    const BuiltComposition b = CompositionBuilder::build(requestOf({row}), assets);
    const std::vector<int> ids = b.composition.trackIDs(MediaType::audio);

    // Unmuting the row is a new trackVolume in the recipe; no new build.
    auto recipe = b.audioRecipe;
    for (auto& e : recipe) e.trackVolume = 0.5f;
    const std::map<models::Uuid, float> gains{{kept.id, 2.0f}};
    const auto mix = CompositionBuilder::audioMix(recipe, gains, ids);
    ASSERT_TRUE(mix);
    ASSERT_EQ(mix->inputs.size(), 2u);
    EXPECT_EQ(mix->inputs[0].pitch, PitchAlgorithm::spectral);  // not dropped by the swap
    EXPECT_EQ(mix->inputs[1].pitch, PitchAlgorithm::none);
    // kept.mov spans 1 to 4 s, so at 3 s its gain is its loudness gain 2 × track volume 0.5 = 1.
    // plain.mov has no loudness gain and shows 0.5 at 1 s.
    EXPECT_FLOAT_EQ(mix->inputs[0].volume.valueAt(3), 1.0f);
    EXPECT_FLOAT_EQ(mix->inputs[1].volume.valueAt(1), 0.5f);
    // Built and remade with the same values, the envelopes agree.
    const auto same = CompositionBuilder::audioMix(b.audioRecipe, {}, ids);
    ASSERT_TRUE(same);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(same->inputs[i].volume.steps, b.audioMix->inputs[i].volume.steps);
        EXPECT_EQ(same->inputs[i].pitch, b.audioMix->inputs[i].pitch);
    }

    // An empty recipe gives no mix, and so do track ids that match none of the recipe's tracks.
    // Given just one of the two ids, only that track's input is made.
    EXPECT_FALSE(CompositionBuilder::audioMix({}, gains, ids));
    EXPECT_FALSE(CompositionBuilder::audioMix(recipe, gains, {99, 100}));  // another composition's tracks
    const auto one = CompositionBuilder::audioMix(recipe, gains, {ids[1]});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->inputs.size(), 1u);
}

}  // namespace
}  // namespace brim::composition
