#pragma once
// The preview as the application runs it: one player, the playback service
// behind the editor, the image previews and the still frames, made once
// over the main thread's scheduler and a host over the editor. The
// application installs it (and its player and service into the editor) at
// start-up; views reach it through shared() for the latest frame, the
// preview revision, stills and image previews. Retime proxies come from the
// derived-media cache unless another renderer is given.
#include "playback/CachedRetimeRenderer.h"
#include "playback/CompositionPlayer.h"
#include "playback/ImagePreviews.h"
#include "playback/PlaybackEngine.h"
#include "playback/PlaybackHost.h"
#include "playback/StillFrames.h"

namespace brim::playback {

class Preview {
public:
    Preview(platform::Scheduler& scheduler, PlaybackHost host, CompositionPlayer::Options playerOptions = {},
            RetimeProxyRenderer* retimeRenderer = nullptr)
        : host_(std::move(host)),
          player(scheduler, playerOptions),
          images(scheduler),
          engine(scheduler, player, host_, nullptr, retimeRenderer ? retimeRenderer : &cachedRetime_),
          stills(scheduler, host_, images) {}

    // Cancels every job of the preview and joins its workers (at quit).
    void shutdown() {
        engine.shutdown();
        stills.shutdown();
        images.shutdown();
        player.pause();
    }

    // The application's preview; null until the application installed one
    // (headless runs have none).
    static Preview* shared() { return shared_; }
    static void setShared(Preview* preview) { shared_ = preview; }

private:
    PlaybackHost host_;
    CachedRetimeRenderer cachedRetime_;

public:
    CompositionPlayer player;
    ImagePreviews images;
    PlaybackEngine engine;
    StillFrames stills;

private:
    static inline Preview* shared_ = nullptr;
};

}  // namespace brim::playback
