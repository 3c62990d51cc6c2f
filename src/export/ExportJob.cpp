#include "export/ExportJob.h"

#include "platform/Log.h"
#include "platform/qt/QtScheduler.h"

#include <atomic>

namespace brim::exporting {

ExportJob::ExportJob(platform::Scheduler& mainThread, ExporterParts parts)
    : parts_(std::move(parts)), runner_(mainThread, "export", 1) {}

ExportJob::~ExportJob() { runner_.drain(); }

namespace {
std::atomic<ExportJob*> sharedJob{nullptr};
}

ExportJob& ExportJob::shared() {
    static ExportJob* job = [] {
        auto* made = new ExportJob(platform::QtScheduler::shared());
        sharedJob = made;
        return made;
    }();
    return *job;
}

void ExportJob::stopShared() {
    if (ExportJob* job = sharedJob.load()) job->drain();
}

bool ExportJob::start(ExportRequest request) {
    if (exporting_) return false;
    exporting_ = true;
    progress_ = 0;
    changed();
    // The report of an export whose movie went into place. A stop asked for
    // after that comes too late to undo it, and the runner would report such
    // a job cancelled: the job is finished when its movie is in place.
    auto placed = std::make_shared<std::optional<ExportReport>>();
    handle_ = runner_.submit(
        "export " + request.settings.outputURL.filename().string(),
        [request = std::move(request), parts = parts_, placed](std::stop_token stop,
                                                               const platform::ProgressFn& progress) {
            *placed = exportMovie(request, progress, stop, parts);
        },
        [this, placed](platform::JobResult<void> result) {
            if (*placed) {
                progress_ = 1.0;
                // A movie made past a damaged source: the user learns which
                // file and from when, as the export ends.
                if (auto warning = (*placed)->warning(); warning && errorSink_) errorSink_(*warning);
            } else if (result.failed()) {
                const std::string message = messageFor(result.error());
                platform::log("export failed: " + message);
                if (errorSink_) errorSink_(message);
            }
            exporting_ = false;
            changed();
        },
        {.onProgress = [this](double p) { setProgress(p); }});
    if (!handle_.valid()) {  // the runner is draining: nothing will run
        exporting_ = false;
        changed();
        return false;
    }
    return true;
}

void ExportJob::cancel() { handle_.cancel(); }

int ExportJob::observe(std::function<void()> onChange) {
    const int token = nextToken_++;
    observers_.emplace(token, std::move(onChange));
    return token;
}

void ExportJob::unobserve(int token) { observers_.erase(token); }

std::string ExportJob::messageFor(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ExportError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string(ExportError::description(ExportErrorKind::failed)) + " " + e.what();
    } catch (...) {
    }
    return std::string(ExportError::description(ExportErrorKind::failed));
}

void ExportJob::setProgress(double p) {
    if (!exporting_) return;  // a late report after the end changes nothing
    progress_ = p;
    changed();
}

void ExportJob::changed() {
    // A copy: an observer may unobserve while being told.
    const auto observers = observers_;
    for (const auto& [token, fn] : observers) fn();
}

}  // namespace brim::exporting
