/*
 * Runs the editor's media work on two job runners: probe() hands a file to the prober on the
 * probes runner, and flatten() hands it to the flattener on the copies runner. Each job's
 * completion callback is given to the runner, which was built on the scheduler passed in. Failures
 * are logged and turned into a null item or false before the caller's callback sees them. drain()
 * and waitUntilIdle() act on both runners, probes first.
 */
#include "editor/MediaJobs.h"

#include "media/CacheFiles.h"
#include "media/HDRFlattener.h"
#include "media/MediaItem.h"
#include "media/MediaLoader.h"
#include "platform/Log.h"
#include "platform/qt/QtScheduler.h"

namespace brim::editor {

namespace fs = std::filesystem;

// An empty function argument is replaced by its default, so either may be left out on its own.
MediaJobs::MediaJobs(platform::Scheduler& mainThread, Prober prober, Flattener flattener)
    : prober_(prober ? std::move(prober) : Prober(media::MediaLoader::load)),
      flattener_(flattener ? std::move(flattener)
                           : Flattener([](const fs::path& file, const platform::ProgressFn& progress,
                                          std::stop_token stop) {
                                 return media::HDRFlattener::shared().flattened(file, progress, std::move(stop));
                             })),
      // Probes are short; several imports may probe at once.
      probes_(mainThread, "media probes", 2),
      // Copies of different files run side by side; a request for a copy
      // being made waits on its worker for that job.
      copies_(mainThread, "sdr copies", 0) {}

// Draining first means no completion is handed to the scheduler once this object is being torn
// down.
MediaJobs::~MediaJobs() { drain(); }

void MediaJobs::drain() {
    probes_.drain();
    copies_.drain();
}

void MediaJobs::waitUntilIdle() const {
    probes_.waitUntilIdle();
    copies_.waitUntilIdle();
}

MediaJobs& MediaJobs::shared() {
    // A function-local static, built on the first call with the default prober and flattener.
    static MediaJobs jobs(platform::QtScheduler::shared());
    return jobs;
}

void MediaJobs::probe(const fs::path& file, std::function<void(std::shared_ptr<media::MediaItem>)> done) {
    probes_.submit(
        "probe of " + file.filename().string(),
        [prober = prober_, file](std::stop_token stop, const platform::ProgressFn&) {
            // A probe whose stop was already requested ends here, before the file is touched.
            platform::throwIfStopped(stop);
            return prober(file);
        },
        [done = std::move(done)](platform::JobResult<std::shared_ptr<media::MediaItem>> result) {
            if (result.failed()) platform::log("probe failed: " + result.errorMessage());
            // Every import step ends, also a failed or cancelled probe.
            done(result.succeeded() ? std::move(result.value()) : nullptr);
        });
}

bool MediaJobs::hasSDRCopy(const media::FileVersion& file) {
    // Only asks the cache whether the file at HDRFlattener's cache URL for this path stands for
    // this file version; nothing is started.
    return media::CacheFiles::standsFor(media::HDRFlattener::cacheURL(file.path), file);
}

void MediaJobs::flatten(const fs::path& file, std::function<void(double)> progress, std::function<void(bool)> done) {
    copies_.submit(
        "SDR copy of " + file.filename().string(),
        [flattener = flattener_, file](std::stop_token stop, const platform::ProgressFn& report) {
            // Only whether a path came back is kept; the path itself is dropped.
            return flattener(file, report, std::move(stop)).has_value();
        },
        [done = std::move(done)](platform::JobResult<bool> result) {
            if (result.failed()) platform::log("SDR copy failed: " + result.errorMessage());
            // Anything but a success holding true reports false.
            done(result.succeeded() && result.value());
        },
        {.onProgress = std::move(progress)});
}

}  // namespace brim::editor
