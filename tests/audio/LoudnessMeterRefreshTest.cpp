// The meter's measurement of the mix: readings come back on the main thread
// with their mix's fingerprint, never an older one after a newer.
#include "audio/LoudnessMeterRefresh.h"

#include "support/Sync.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace brim::audio {
namespace {

// Builds a one-track, one-clip document in which only the clip's volume varies; the fake
// measurement below turns that volume into the reading, so each document's result can be
// recognised, and the 6 dB level is what the gains check at the end expects.
models::Document documentWith(double clipVolume) {
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath("/media/a.wav");
    clip.duration = 2;
    clip.volume = static_cast<float>(clipVolume);
    models::Track row;
    row.name = "V";
    row.clips = {clip};
    models::Document doc;
    doc.tracks = {row};
    doc.clipLevelDB[clip.id] = 6;
    return doc;
}

TEST(LoudnessMeterRefresh, DeliversReadingsInOrderWithTheirFingerprints) {
    brim::testing::WatchedScheduler main;
    std::vector<std::pair<std::string, std::optional<double>>> readings;
    std::mutex mutex;
    std::condition_variable changed;
    // Each measurement blocks until this count is positive and then takes one, so all four
    // refreshes are queued before any measurement finishes.
    int released = 0;  // measurements allowed to finish
    std::vector<std::map<models::Uuid, float>> gainsSeen;
    LoudnessMeterRefresh refresh(
        main,
        [&](const std::string& fingerprint, std::optional<LoudnessScan> scan) {
            readings.emplace_back(fingerprint, scan ? std::optional(scan->integratedLUFS) : std::nullopt);
        },
        [&](const models::Document& d, const std::map<models::Uuid, float>& gains, std::stop_token) -> std::optional<LoudnessScan> {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released > 0; });
            --released;
            gainsSeen.push_back(gains);
            // The second document (volume 0.25) measures nothing, so no reading should be
            // delivered for it.
            if (d.tracks.at(0).clips.at(0).volume == 0.25f) return std::nullopt;  // nothing measured
            LoudnessScan scan;
            // Volume 0.5 gives 20·log10(0.5) ≈ −6.02, the value the first reading is checked
            // against.
            scan.integratedLUFS = 20 * std::log10(d.tracks.at(0).clips.at(0).volume);
            return scan;
        });
    const auto first = documentWith(0.5), second = documentWith(0.25), third = documentWith(1.0);
    auto silent = documentWith(1.0);
    // A muted track is never measured: three releases are enough for the four refreshes, and this
    // mix is delivered under the silent-mix fingerprint with no level.
    silent.tracks[0].isMuted = true;  // nothing audible
    refresh.refresh(first);
    refresh.refresh(second);
    refresh.refresh(silent);
    refresh.refresh(third);
    {
        std::lock_guard lock(mutex);
        released = 3;
    }
    changed.notify_all();
    // Four tasks are posted to the main scheduler, but only three reach the callback, in refresh
    // order.
    ASSERT_TRUE(main.waitForPosts(4));
    main.runPending();
    ASSERT_EQ(readings.size(), 3u);  // the one that measured nothing delivers nothing
    EXPECT_EQ(readings[0].first, Levelling::audioFingerprint(first));
    EXPECT_NEAR(readings[0].second.value_or(0), -6.02, 0.01);
    EXPECT_EQ(readings[1].first, Levelling::kSilentMix);
    EXPECT_FALSE(readings[1].second) << "nothing audible reads as no level";
    EXPECT_EQ(readings[2].first, Levelling::audioFingerprint(third));
    // Measured with the document's levels as linear gains; the silent mix
    // is not measured at all.
    ASSERT_EQ(gainsSeen.size(), 3u);
    // A 6 dB level reaches the measurement as 10^(6/20) ≈ 1.995.
    EXPECT_NEAR(gainsSeen[0].begin()->second, std::pow(10, 6.0 / 20), 1e-6);
}

TEST(LoudnessMeterRefresh, NothingIsDeliveredAfterDrain) {
    brim::testing::WatchedScheduler main;
    int readings = 0;
    brim::testing::Signal measured;
    LoudnessMeterRefresh refresh(
        main, [&](const std::string&, std::optional<LoudnessScan>) { ++readings; },
        [&](const models::Document&, const std::map<models::Uuid, float>&, std::stop_token) {
            measured.set();
            return std::optional<LoudnessScan>(LoudnessScan{});
        });
    refresh.refresh(documentWith(1));
    // Draining after the measurement has run means its result must still be dropped before
    // delivery.
    ASSERT_TRUE(measured.wait());
    refresh.drain();
    main.runPending();
    EXPECT_EQ(readings, 0);
    refresh.refresh(documentWith(1));  // dropped
    main.runPending();
    EXPECT_EQ(readings, 0);
}

}  // namespace
}  // namespace brim::audio
