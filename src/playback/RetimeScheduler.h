#pragma once
// Retime proxies for sped-up footage: which clips are too fast for the
// preview to decode live, one proxy job per such clip, its progress
// published per clip, jobs that no longer fit the timeline cancelled, and a
// preview rebuild asked for when a proxy is ready (the player composition
// then plays the proxy in place of the source).
//
// The check runs when the editor's retime debounce fires (600 ms after the
// last rebuild request), with the document by value. Main thread only; the
// renders run on this object's job runner.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>

#include "editor/Published.h"
#include "media/RetimeProxy.h"
#include "models/Clip.h"
#include "models/Document.h"
#include "models/Track.h"
#include "models/Uuid.h"
#include "platform/JobRunner.h"
#include "playback/PlaybackHost.h"

namespace brim::playback {

// The derived-media side that makes proxies. Its render call blocks on a
// worker thread, shares one render among requesters of the same file, stops
// when `stop` is set (the render itself only when no other requester waits
// for it) and reports progress 0...1.
class RetimeProxyRenderer {
public:
    virtual ~RetimeProxyRenderer() = default;
    // Removes stale proxies from the cache (main thread, once per run).
    virtual void pruneStale() = 0;
    // The file the proxy of `clip` at `fps` has; nothing when it has none.
    virtual std::optional<std::filesystem::path> proxyFile(const models::Clip& clip, int fps) = 0;
    // Whether that file is there and stands for the clip's file as it is
    // now (made of its bytes); one that does not is made anew.
    virtual bool ready(const models::Clip& clip, const std::filesystem::path& file) {
        (void)clip;
        std::error_code error;
        return std::filesystem::exists(file, error);
    }
    // Makes the proxy (or joins the render making it); the file, or nothing
    // when it could not be made or was stopped.
    virtual std::optional<std::filesystem::path> render(const models::Clip& clip, int fps, std::stop_token stop,
                                                        const platform::ProgressFn& progress) = 0;
};

// The need rule: footage on a video row, faster than 1×, whose pixels per
// second (megapixels, at least 0.5, × speed × frame rate) exceed 250. A
// clip whose media the library does not know counts as 1920 × 1080 at 30
// frames per second; a rate not above 1 counts as 30.
bool needsRetimeProxy(const models::Track& row, const models::Clip& clip, const std::optional<MediaFacts>& media);

class RetimeScheduler {
public:
    static constexpr int kProxyFPS = media::RetimeProxyCache::kPreviewFPS;

    // `renderer` may be null: no proxy is ever made, logged once.
    RetimeScheduler(platform::Scheduler& scheduler, PlaybackHost& host, RetimeProxyRenderer* renderer,
                    unsigned workers = 2);
    ~RetimeScheduler();

    // The check: prune once per run, collect the clips that need a proxy,
    // cancel every job whose clip no longer needs that very file, start a
    // job for each needing clip without a job or a file.
    void check(const models::Document& document);

    // Progress 0...1 of the proxy being made for a clip; an entry exists
    // exactly while the clip has a job.
    editor::Published<std::map<models::Uuid, double>> retimeProgress{nullptr};
    // The file each clip's registered job makes.
    std::map<models::Uuid, std::filesystem::path> taskFiles() const;
    // Cancels every job and joins the workers (at quit).
    void shutdown() { runner_.drain(); }

private:
    struct Task {
        std::filesystem::path file;
        platform::JobHandle job;
    };
    void start(const models::Clip& clip, const std::filesystem::path& file);
    void finished(const models::Uuid& id, const std::filesystem::path& file,
                  std::optional<std::filesystem::path> result);

    platform::Scheduler& scheduler_;
    PlaybackHost& host_;
    RetimeProxyRenderer* renderer_;
    std::map<models::Uuid, Task> tasks_;
    bool pruned_ = false;
    bool loggedNoRenderer_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::JobRunner runner_;  // last: drained first
};

}  // namespace brim::playback
