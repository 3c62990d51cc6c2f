#pragma once
// The editor's export job: one export at a time, run on a JobRunner worker
// from a copy of the request taken when it starts, with its state published
// on the main thread for the export sheet.
//
//   exporting::ExportJob job(scheduler);
//   job.setErrorSink([&](const std::string& m) { editor.errorMessage.set(m); });
//   job.start(ExportRequest::from(editor.document(), editor.loudnessGains(), settings));
//
// - start() while an export runs is dropped (false), not queued.
// - isExporting() turns true inside start() and false when the job ends,
//   after success, failure or cancellation; progress() is 0 at the start,
//   then what the export reports, and exactly 1.0 after a success. Nothing
//   is applied after the end.
// - A failure's message goes to the error sink before isExporting() turns
//   false, so an observer of the flag finds the message in place; so does a
//   finished export's warning about sources it could not read to the end.
// - cancel() (quitting) stops the export; the partial movie is removed and
//   the user's old file stays as it was. Once the movie has replaced it, a
//   cancel comes too late and the export ends as finished (progress 1.0,
//   its warning shown), so what the user is told matches the disk.
//   Destroying the job cancels and waits for the worker.
#include "export/ExportPlan.h"
#include "export/Exporter.h"
#include "platform/JobRunner.h"
#include "platform/Scheduler.h"

#include <functional>
#include <map>
#include <string>

namespace brim::exporting {

class ExportJob {
public:
    explicit ExportJob(platform::Scheduler& mainThread, ExporterParts parts = {});
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    // The application's job, on the Qt main-thread scheduler; made on first
    // use, never destroyed. stopShared() (quitting) cancels its export and
    // waits for the worker; nothing when it was never made.
    static ExportJob& shared();
    static void stopShared();

    bool start(ExportRequest request);
    void cancel();
    // Cancels and waits for the worker; no completion or progress after.
    void drain() { runner_.drain(); }

    bool isExporting() const { return exporting_; }
    double progress() const { return progress_; }

    void setErrorSink(std::function<void(const std::string&)> sink) { errorSink_ = std::move(sink); }
    // The parts the next export uses (e.g. the SDR-copy maker, once the
    // derived media provide one); a running export keeps its own.
    void setParts(ExporterParts parts) { parts_ = std::move(parts); }

    // Calls `onChange` on the main thread after each change of isExporting()
    // or progress(). Returns a token for unobserve().
    int observe(std::function<void()> onChange);
    void unobserve(int token);

    // The message a failed export shows.
    static std::string messageFor(const std::exception_ptr& error);

private:
    void changed();
    void setProgress(double p);

    ExporterParts parts_;
    std::function<void(const std::string&)> errorSink_;
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 1;
    bool exporting_ = false;
    double progress_ = 0;
    platform::JobHandle handle_;
    platform::JobRunner runner_;  // last: drained first, while the members above still exist
};

}  // namespace brim::exporting
