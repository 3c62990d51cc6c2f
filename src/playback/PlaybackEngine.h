#pragma once
// The playback service behind the editor: the debounced preview rebuild
// (the editor debounces; this builds the player composition off the main
// thread and puts it in the player), the live swap of the playing item's
// audio mix, the retime-proxy check and the loudness-meter refresh, which it
// forwards to whoever installed one.
//
// Rebuilds carry generation numbers: a build that finishes after a newer
// request was made is dropped, so the player always ends with the newest
// timeline even when an older, slower build finishes last. A build that
// finishes after another document was put in place (another project opened
// or made, or the same one opened again) is dropped too.
//
// Main thread only. Builds run on this object's job runner.
#include <functional>
#include <memory>
#include <vector>

#include "composition/Composition.h"
#include "editor/EditorServices.h"
#include "editor/Published.h"
#include "platform/JobRunner.h"
#include "playback/CompositionFactory.h"
#include "playback/PlaybackHost.h"
#include "playback/Player.h"
#include "playback/RetimeScheduler.h"

namespace brim::playback {

class PlaybackEngine final : public editor::PlaybackService {
public:
    // `compositions` null: the composition builder over real files.
    // `retimeRenderer` null: no retime proxies (logged once).
    PlaybackEngine(platform::Scheduler& scheduler, Player& player, PlaybackHost host,
                   CompositionFactory* compositions = nullptr, RetimeProxyRenderer* retimeRenderer = nullptr);
    ~PlaybackEngine() override;

    // ---- editor::PlaybackService
    // Builds the player composition of `document` and, unless a newer
    // request came meanwhile, replaces the player's item with it: sought to
    // the smaller of the playhead (as it was when the rebuild began) and the
    // new duration, playing again when the editor played. A composition
    // without duration leaves the player without an item. previewRevision
    // rises once per rebuild that reaches the player.
    void rebuildPreview(const models::Document& document) override;
    void refreshLoudnessMeter(const models::Document& document) override;
    void checkRetimeProxies(const models::Document& document) override;
    void applyLoudnessGainLive(const models::Document& document) override;

    // The same as rebuildPreview, for callers that skip the debounce (a
    // project just loaded).
    void rebuildNow(const models::Document& document) { rebuildPreview(document); }

    // The composition the player plays (BuildRequest::player) and the full
    // one of the timeline with `gains` (image clips included, at least as
    // long as the last caption and text overlay, no proxies), built off the
    // main thread; `done` on the main thread. The player is not touched.
    void playerComposition(const models::Document& document, std::function<void(PlayerItem)> done);
    void buildComposition(const models::Document& document, std::map<models::Uuid, float> gains,
                          std::function<void(PlayerItem)> done);

    // Installs the loudness meter's refresh; without one the refresh is
    // skipped and logged once.
    void setLoudnessMeterRefresh(std::function<void(const models::Document&)> refresh) {
        meterRefresh_ = std::move(refresh);
    }

    // Rises once at the end of every rebuild that reached the player (also
    // one that emptied it). The preview view observes it.
    editor::Published<int> previewRevision{nullptr, 0};
    // The audio recipe of the player's current item.
    const std::vector<composition::AudioClipMix>& lastAudioRecipe() const { return lastAudioRecipe_; }

    RetimeScheduler& retime() { return retime_; }
    // Cancels the builds and proxy jobs and joins their workers (at quit).
    void shutdown() {
        runner_.drain();
        retime_.shutdown();
    }
    Player& player() { return player_; }

    // The per-row gains of the recipe's clips as the document has them now,
    // and the mix made from them with the document's levelling gains.
    static std::optional<composition::AudioMix> liveMix(const std::vector<composition::AudioClipMix>& recipe,
                                                        const composition::BuiltComposition& item,
                                                        const models::Document& document);

private:
    void build(composition::BuildRequest request, std::function<void(PlayerItem)> done);

    platform::Scheduler& scheduler_;
    Player& player_;
    PlaybackHost host_;
    BuilderFactory ownFactory_;
    CompositionFactory* compositions_;
    std::function<void(const models::Document&)> meterRefresh_;
    bool loggedNoMeter_ = false;
    std::uint64_t newestRebuild_ = 0;
    platform::JobHandle pendingBuild_;  // the newest; an older one still queued is cancelled
    std::vector<composition::AudioClipMix> lastAudioRecipe_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    RetimeScheduler retime_;
    platform::JobRunner runner_;  // last: drained first
};

}  // namespace brim::playback
