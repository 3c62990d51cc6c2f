/*
 * Builds compositions on a job runner of two workers and hands them to the player on completion.
 * rebuildPreview keeps only the newest request. It also drops a result whose project or opened
 * document changed while it was built. Otherwise it swaps the player's item, restores the playhead
 * and resumes playing if it was playing. playerComposition and buildComposition pass each result
 * straight to their callback. The audio recipe of the last preview built is kept so loudness
 * changes can be mixed in live without a rebuild.
 */
#include "playback/PlaybackEngine.h"

#include <algorithm>

#include "platform/Log.h"

namespace brim::playback {

using composition::BuildRequest;
using composition::BuiltComposition;

// Without a factory given, the engine's own factory builds.
PlaybackEngine::PlaybackEngine(platform::Scheduler& scheduler, Player& player, PlaybackHost host,
                               CompositionFactory* compositions, RetimeProxyRenderer* retimeRenderer)
    : scheduler_(scheduler),
      player_(player),
      host_(std::move(host)),
      compositions_(compositions ? compositions : &ownFactory_),
      retime_(scheduler, host_, retimeRenderer),
      runner_(scheduler, "preview build", 2) {}

// Clearing the flag first makes any completion still run after this point return at once.
PlaybackEngine::~PlaybackEngine() {
    *alive_ = false;
    runner_.drain();
}

void PlaybackEngine::rebuildPreview(const models::Document& document) {
    // Each request takes a higher generation; a completion whose generation is no longer the
    // newest is dropped.
    const std::uint64_t generation = ++newestRebuild_;
    // Host state is read now, when the request is made, so the build is applied to the playhead
    // and play state of that moment; a missing hook reads as not playing, time 0, no project and
    // generation 0.
    const bool wasPlaying = host_.isPlaying ? host_.isPlaying() : false;
    const double playhead = host_.playheadTime ? host_.playheadTime() : 0.0;
    const auto project = host_.projectID ? host_.projectID() : std::nullopt;
    const std::uint64_t opened = host_.documentGeneration ? host_.documentGeneration() : 0;
    CompositionFactory* factory = compositions_;
    std::weak_ptr<bool> alive = alive_;
    pendingBuild_.cancel();  // a build that has begun runs on, and is dropped at its end
    pendingBuild_ = runner_.submit(
        "preview build",
        [factory, request = BuildRequest::player(document)](std::stop_token, const platform::ProgressFn&) {
            return std::make_shared<const BuiltComposition>(factory->build(request));
        },
        [this, alive, generation, wasPlaying, playhead, project, opened](
            platform::JobResult<std::shared_ptr<const BuiltComposition>> result) {
            auto living = alive.lock();
            if (!living || !*living) return;
            // A newer request is on its way; its result is the one to show.
            if (generation != newestRebuild_) return;
            // Another document was put in place meanwhile (another project
            // opened or made, or this one opened again): its own rebuild
            // follows, and the one it replaced must not show here, nor
            // move its playhead.
            if (host_.projectID && host_.projectID() != project) return;
            if (host_.documentGeneration && host_.documentGeneration() != opened) return;
            // A cancelled build is dropped silently; only a failure is logged.
            if (!result.succeeded()) {
                if (result.failed()) platform::log("preview build failed: " + result.errorMessage());
                return;
            }
            PlayerItem built = std::move(result.value());
            // A composition with no positive duration clears the player instead of showing an
            // empty item.
            if (built->duration > 0) {
                lastAudioRecipe_ = built->audioRecipe;
                player_.replaceCurrentItem(built);
                // The playhead is clamped to the new length: duration 8 s with the playhead at
                // 12.5 s seeks to 8 s.
                const double at = std::min(built->duration, playhead);
                // The host's seek is used when it has one, so its own playhead follows; otherwise
                // the player seeks directly with an empty completion.
                if (host_.seek)
                    host_.seek(at);
                else
                    player_.seek(at, [] {});
                // Playing resumes only after the seek is issued, so it starts from the restored
                // time.
                if (wasPlaying) player_.play();
            } else {
                player_.replaceCurrentItem(nullptr);
            }
            // The revision rises on every applied result, including one that cleared the player.
            previewRevision.set(previewRevision.get() + 1);
        });
}

void PlaybackEngine::playerComposition(const models::Document& document, std::function<void(PlayerItem)> done) {
    build(BuildRequest::player(document), std::move(done));
}

void PlaybackEngine::buildComposition(const models::Document& document, std::map<models::Uuid, float> gains,
                                      std::function<void(PlayerItem)> done) {
    build(BuildRequest::full(document, std::move(gains)), std::move(done));
}

// No generation check here: every request's callback gets its own result, in completion order.
void PlaybackEngine::build(BuildRequest request, std::function<void(PlayerItem)> done) {
    CompositionFactory* factory = compositions_;
    std::weak_ptr<bool> alive = alive_;
    runner_.submit(
        "composition build",
        [factory, request = std::move(request)](std::stop_token, const platform::ProgressFn&) {
            return std::make_shared<const BuiltComposition>(factory->build(request));
        },
        [alive, done = std::move(done)](platform::JobResult<std::shared_ptr<const BuiltComposition>> result) {
            auto living = alive.lock();
            if (!living || !*living) return;
            if (result.failed()) platform::log("composition build failed: " + result.errorMessage());
            // A build gives a composition, empty when it could not be made.
            done(result.succeeded() ? result.value() : std::make_shared<const BuiltComposition>());
        });
}

// A meter hook runs when set; without one, the skip is logged only the first time.
void PlaybackEngine::refreshLoudnessMeter(const models::Document& document) {
    if (meterRefresh_) {
        meterRefresh_(document);
        return;
    }
    if (loggedNoMeter_) return;
    loggedNoMeter_ = true;
    platform::log("loudness meter refresh skipped: not available in this build");
}

void PlaybackEngine::checkRetimeProxies(const models::Document& document) { retime_.check(document); }

// Copies the recipe and sets each entry's track volume to its row's current gain, looked up by
// clip id; entries whose clip is no longer in any row keep the recipe's volume. emplace keeps the
// first row's gain if a clip id repeats.
std::optional<composition::AudioMix> PlaybackEngine::liveMix(const std::vector<composition::AudioClipMix>& recipe,
                                                             const BuiltComposition& item,
                                                             const models::Document& document) {
    std::map<models::Uuid, float> rowGains;
    for (const auto& row : std::as_const(document.tracks)) {
        const float gain = composition::CompositionBuilder::rowGain(row);
        for (const auto& clip : std::as_const(row.clips)) rowGains.emplace(clip.id, gain);
    }
    auto entries = recipe;
    for (auto& entry : entries) {
        if (auto it = rowGains.find(entry.clipID); it != rowGains.end()) entry.trackVolume = it->second;
    }
    return composition::CompositionBuilder::audioMix(entries, document.loudnessGains(),
                                                     item.composition.trackIDs(composition::MediaType::audio));
}

void PlaybackEngine::applyLoudnessGainLive(const models::Document& document) {
    // Without an item there is nothing to remix; the recipe used is the one saved by the last
    // preview rebuild that had a positive duration.
    const PlayerItem item = player_.currentItem();
    if (!item) return;
    player_.setAudioMix(liveMix(lastAudioRecipe_, *item, document));
}

}  // namespace brim::playback
