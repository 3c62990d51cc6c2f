#pragma once
// The editor's media jobs: probes of imported files and SDR copies, each a
// job of this object's own runners, with results and progress handed to the
// main thread. Copies are made by the process-wide HDRFlattener, which
// shares one job per copy file among all requesters. Nobody cancels a copy:
// it runs to its end, and only drain() at quit stops it (its partial file
// removed, no copy published).
#include "editor/EditorServices.h"
#include "platform/JobRunner.h"
#include "platform/Scheduler.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace brim::editor {

class MediaJobs final : public MediaJobsService {
public:
    using Prober = std::function<std::shared_ptr<media::MediaItem>(const std::filesystem::path&)>;
    using Flattener = std::function<std::optional<std::filesystem::path>(
        const std::filesystem::path&, const platform::ProgressFn&, std::stop_token)>;

    // The scheduler must outlive this object. The defaults are the media
    // layer's probe and the shared HDRFlattener.
    explicit MediaJobs(platform::Scheduler& mainThread, Prober prober = {}, Flattener flattener = {});
    ~MediaJobs() override;  // drains
    MediaJobs(const MediaJobs&) = delete;
    MediaJobs& operator=(const MediaJobs&) = delete;

    void probe(const std::filesystem::path& file, std::function<void(std::shared_ptr<media::MediaItem>)> done) override;
    bool hasSDRCopy(const media::FileVersion& file) override;
    void flatten(const std::filesystem::path& file, std::function<void(double)> progress,
                 std::function<void(bool)> done) override;

    // Stops every job and waits for the running ones; nothing is delivered
    // afterwards. The application calls it on the shared jobs at quit.
    void drain();
    // For tests and headless tools: blocks until no job runs or waits.
    void waitUntilIdle() const;

    // The application's, on QtScheduler::shared(), built on first use.
    static MediaJobs& shared();

private:
    Prober prober_;
    Flattener flattener_;
    platform::JobRunner probes_;
    platform::JobRunner copies_;
};

}  // namespace brim::editor
