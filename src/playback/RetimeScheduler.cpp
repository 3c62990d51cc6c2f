/*
 * Decides which clips need a sped-up proxy and keeps one render job per such clip on the runner.
 * check compares the proxy files the document needs with tasks_. It cancels jobs whose clip or
 * file no longer matches and starts jobs for needing clips that have neither a job nor a ready
 * file. Each job's progress and completion come back through retimeProgress and finished. The
 * shared alive_ flag, cleared in the destructor, makes late callbacks return early.
 */
#include "playback/RetimeScheduler.h"

#include <cmath>

#include "platform/Log.h"

namespace brim::playback {

namespace fs = std::filesystem;
using models::Uuid;

bool needsRetimeProxy(const models::Track& row, const models::Clip& clip, const std::optional<MediaFacts>& media) {
    // Written as !(speed > 1) so a speed that is not a number also needs no proxy.
    if (row.kind != models::TrackKind::video || clip.isImage || !(clip.speed > 1)) return false;
    // Worked numbers: with these defaults a clip at 4× gives 4 × 30 × 2.0736 ≈ 248.8, under 250,
    // so it needs no proxy; at 5× it gives ≈ 311 and needs one.
    double pixels = 2.0736;
    double rate = 30;
    if (media) {
        pixels = media->width * media->height / 1'000'000.0;
        if (!(pixels >= 0.5)) pixels = 0.5;  // also when not a number
        rate = static_cast<double>(media->frameRate);
        if (!(rate > 1)) rate = 30;
    }
    return (clip.speed * rate) * pixels > 250;
}

RetimeScheduler::RetimeScheduler(platform::Scheduler& scheduler, PlaybackHost& host, RetimeProxyRenderer* renderer,
                                 unsigned workers)
    : scheduler_(scheduler), host_(host), renderer_(renderer), runner_(scheduler, "retime", workers) {}

RetimeScheduler::~RetimeScheduler() {
    *alive_ = false;
    runner_.drain();
}

std::map<Uuid, fs::path> RetimeScheduler::taskFiles() const {
    std::map<Uuid, fs::path> files;
    for (const auto& [id, task] : tasks_) files[id] = task.file;
    return files;
}

void RetimeScheduler::check(const models::Document& document) {
    if (!renderer_) {
        if (!loggedNoRenderer_) {
            loggedNoRenderer_ = true;
            platform::log("retime proxy rendering skipped: not available in this build");
        }
        return;
    }
    if (!pruned_) {
        pruned_ = true;
        // Pruning happens once per scheduler, on the first check that has a renderer.
        renderer_->pruneStale();
    }
    struct Needed {
        models::Clip clip;
        fs::path file;
    };
    std::map<Uuid, Needed> needed;
    for (const auto& row : std::as_const(document.tracks)) {
        for (const auto& clip : std::as_const(row.clips)) {
            const auto facts = host_.mediaFacts ? host_.mediaFacts(clip.sourceURL) : std::nullopt;
            if (!needsRetimeProxy(row, clip, facts)) continue;
            // A clip the renderer gives no proxy file for stays out of needed, so any job it
            // already has is cancelled below.
            if (auto file = renderer_->proxyFile(clip, kProxyFPS)) needed[clip.id] = {clip, *file};
        }
    }
    // Jobs whose clip went, slowed down, moved or changed its recipe.
    bool progressChanged = false;
    auto progress = retimeProgress.get();
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        auto need = needed.find(it->first);
        if (need != needed.end() && need->second.file == it->second.file) {
            ++it;
            continue;
        }
        it->second.job.cancel();
        // Removal happens on a local copy; the map is published at most once below, so observers
        // see one update per check.
        progressChanged |= progress.erase(it->first) > 0;
        it = tasks_.erase(it);
    }
    std::vector<std::pair<models::Clip, fs::path>> toStart;
    for (const auto& [id, need] : needed) {
        if (tasks_.contains(id)) continue;
        // A file that is already there needs no job and gets no progress entry.
        if (renderer_->ready(need.clip, need.file)) continue;
        progress[id] = 0;
        progressChanged = true;
        toStart.emplace_back(need.clip, need.file);
    }
    if (progressChanged) retimeProgress.set(std::move(progress));
    // Jobs start only after the map holding their 0 entries is published.
    for (const auto& [clip, file] : toStart) start(clip, file);
}

void RetimeScheduler::start(const models::Clip& clip, const fs::path& file) {
    const Uuid id = clip.id;
    std::weak_ptr<bool> alive = alive_;
    RetimeProxyRenderer* renderer = renderer_;
    // Progress from a job that was cancelled or replaced by one for another file is ignored by
    // this check.
    auto stillCurrent = [this, id, file] {
        auto it = tasks_.find(id);
        return it != tasks_.end() && it->second.file == file;
    };
    auto job = runner_.submit(
        "retime proxy of " + clip.name,
        [renderer, clip](std::stop_token stop, const platform::ProgressFn& report) {
            // Runs on a worker with the clip copied in; the renderer pointer is copied so the job
            // does not read the scheduler.
            return renderer->render(clip, kProxyFPS, std::move(stop), report);
        },
        [this, alive, id, file](platform::JobResult<std::optional<fs::path>> result) {
            auto living = alive.lock();
            if (!living || !*living) return;
            std::optional<fs::path> made;
            // A failed or stopped render passes nothing, so finished clears the job without asking
            // for a rebuild.
            if (result.succeeded()) made = result.value();
            finished(id, file, made);
        },
        {.onProgress = [this, alive, id, stillCurrent](double value) {
             auto living = alive.lock();
             if (!living || !*living || !stillCurrent()) return;
             retimeProgress.mutate([&](auto& map) { map[id] = value; });
         }});
    tasks_[id] = Task{file, job};
}

void RetimeScheduler::finished(const Uuid& id, const fs::path& file, std::optional<fs::path> result) {
    auto it = tasks_.find(id);
    // A newer job for this clip took over, or a check cancelled this one.
    if (it == tasks_.end() || it->second.file != file) return;
    tasks_.erase(it);
    retimeProgress.mutate([&](auto& map) { map.erase(id); });
    // A rebuild is asked for only when a proxy file was made.
    if (result && host_.scheduleRebuild) host_.scheduleRebuild();
}

}  // namespace brim::playback
