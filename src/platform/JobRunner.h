#pragma once
// Owned background jobs.
//
// A JobRunner runs jobs on a bounded set of worker threads (started as jobs
// arrive, never more than it was given) and hands their progress and results
// to the main thread through Scheduler::post. Whatever does long work owns a
// runner as a member, so its jobs end with it:
//
//   platform::JobRunner runner(scheduler, "thumbnails", 2);
//   platform::JobHandle job = runner.submit(
//       "thumbnail of a.mov",
//       [path](std::stop_token stop, const platform::ProgressFn& progress) -> Image {
//           // look at stop.stop_requested() (or throwIfStopped(stop)) between
//           // steps, and report progress(fraction) now and then
//           return image;
//       },
//       [this](platform::JobResult<Image> result) {  // on the main thread
//           if (result.succeeded()) show(std::move(result.value()));
//           else if (result.failed()) platform::log(result.errorMessage());
//       },
//       {.onProgress = [this](double p) { shown = p; }, .limiter = &thumbnailLimiter});
//   job.cancel();  // at any time, from any thread
//
// - The work runs on a worker with a stop token of its own. It ends by
//   returning its value (or nothing: a void job), by throwing (the completion
//   gets the error), or by throwing JobCancelled.
// - Each job gets exactly one completion, on the main thread, and never from
//   inside submit() or cancel(): succeeded with the value, failed with the
//   exception, or cancelled. A job whose stop was requested before its
//   completion runs reports cancelled, whatever its work did. A queued job
//   that is cancelled never starts; its completion is posted at once.
// - Progress: reports are clamped to 0…1 (NaN is ignored). At most one
//   delivery per job waits on the main thread at a time, and it carries the
//   latest value when it runs, so a job may report as often as it likes.
//   Nothing is delivered once the job was cancelled or completed.
// - A job with `limiter` set waits for a slot of it (no thread parked) before
//   it queues, holds it while its work runs and gives it back as soon as the
//   work returns or throws, before the result is posted. A job cancelled or
//   drained before it ran gives back its slot, or its place in the line.
// - drain() cancels every job (waiting for a slot, queued or running), waits
//   for the running ones to return and joins the workers. From then on none
//   of this runner's completions or progress runs, not even those already
//   posted, and submit() drops its job (an empty handle; nothing is called).
//   The destructor drains. Call it on the main thread (the one that runs the
//   scheduler's posts), never from a job's work.
// - What the work holds is released on its worker as soon as it ends; what
//   the completion holds, once it ran, or when drain() drops it (a completion
//   already posted goes when the scheduler discards the posted work).
// - The scheduler must outlive the runner, and the work must not keep its
//   ProgressFn beyond its own end.
#include "platform/Limiter.h"
#include "platform/Scheduler.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace brim::platform {

// Reports a job's progress, 0…1, from its worker.
using ProgressFn = std::function<void(double)>;

// Thrown by a job's work to end as cancelled.
class JobCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

inline void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw JobCancelled();
}

// The stop token of the job whose work runs on the calling thread; an empty
// token (never stopped) outside a job. Reads deep below a job (FFmpeg's
// interrupt callback) end with it without every call passing it down.
std::stop_token currentJobStop();

enum class JobStatus { succeeded, failed, cancelled };

// The text of an error: its what(), or "unknown error".
std::string describeError(const std::exception_ptr& error);

// How a job ended, handed to its completion.
template <class T>
class JobResult {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    static JobResult success(std::string name, Value value) {
        JobResult r(std::move(name), JobStatus::succeeded);
        r.value_.emplace(std::move(value));
        return r;
    }
    static JobResult failure(std::string name, std::exception_ptr error) {
        JobResult r(std::move(name), JobStatus::failed);
        r.error_ = std::move(error);
        return r;
    }
    static JobResult cancellation(std::string name) { return JobResult(std::move(name), JobStatus::cancelled); }

    JobStatus status() const { return status_; }
    bool succeeded() const { return status_ == JobStatus::succeeded; }
    bool failed() const { return status_ == JobStatus::failed; }
    bool cancelled() const { return status_ == JobStatus::cancelled; }
    // The name the job was submitted with.
    const std::string& name() const { return name_; }

    // The value of a job that succeeded. Rethrows the error of one that
    // failed; throws JobCancelled for one that was cancelled.
    Value& value() {
        if (status_ == JobStatus::failed) std::rethrow_exception(error_);
        if (status_ == JobStatus::cancelled) throw JobCancelled();
        return *value_;
    }
    // The error of a job that failed, else null.
    std::exception_ptr error() const { return error_; }
    // The error's text; empty unless failed.
    std::string errorMessage() const { return failed() ? describeError(error_) : std::string(); }

private:
    JobResult(std::string name, JobStatus status) : name_(std::move(name)), status_(status) {}

    std::string name_;
    JobStatus status_;
    std::optional<Value> value_;
    std::exception_ptr error_;
};

struct JobOptions {
    // Called on the main thread with the job's latest progress.
    std::function<void(double)> onProgress = {};
    // When set, the job runs only while it holds a slot of this limiter. It
    // must outlive the job's wait for a slot (drain() ends that wait).
    Limiter* limiter = nullptr;
};

namespace detail {
struct RunnerCore;
struct JobRecord;

class JobWork {
public:
    virtual ~JobWork() = default;
    virtual void run(std::stop_token stop, const ProgressFn& progress) noexcept = 0;
};

class JobDelivery {
public:
    virtual ~JobDelivery() = default;
    virtual void deliver(const std::string& name, bool stopRequested) = 0;
};

template <class T>
struct JobOutcome {
    std::optional<typename JobResult<T>::Value> value;
    std::exception_ptr error;
    bool cancelled = false;
};

template <class T, class Work>
class WorkOf final : public JobWork {
public:
    WorkOf(Work work, std::shared_ptr<JobOutcome<T>> outcome)
        : work_(std::move(work)), outcome_(std::move(outcome)) {}
    void run(std::stop_token stop, const ProgressFn& progress) noexcept override {
        try {
            if constexpr (std::is_void_v<T>) {
                std::invoke(work_, std::move(stop), progress);
                outcome_->value.emplace();
            } else {
                outcome_->value.emplace(std::invoke(work_, std::move(stop), progress));
            }
        } catch (const JobCancelled&) {
            outcome_->cancelled = true;
        } catch (...) {
            outcome_->error = std::current_exception();
        }
    }

private:
    Work work_;
    std::shared_ptr<JobOutcome<T>> outcome_;
};

template <class T, class Completion>
class DeliveryOf final : public JobDelivery {
public:
    DeliveryOf(Completion completion, std::shared_ptr<JobOutcome<T>> outcome)
        : completion_(std::move(completion)), outcome_(std::move(outcome)) {}
    void deliver(const std::string& name, bool stopRequested) override {
        JobOutcome<T>& o = *outcome_;
        if (stopRequested || o.cancelled || (!o.value && !o.error))
            completion_(JobResult<T>::cancellation(name));
        else if (o.error)
            completion_(JobResult<T>::failure(name, o.error));
        else
            completion_(JobResult<T>::success(name, std::move(*o.value)));
    }

private:
    Completion completion_;
    std::shared_ptr<JobOutcome<T>> outcome_;
};
}  // namespace detail

// Refers to one submitted job. Copyable; dropping it does not cancel.
class JobHandle {
public:
    JobHandle() = default;
    // Requests the job's stop: a job still waiting for a slot or queued never
    // starts, a running one sees its stop token set. Its completion (if it has
    // not run yet) reports cancelled. Any thread; harmless once it completed.
    void cancel() const;
    // False for an empty handle and for a job a drained runner dropped.
    bool valid() const { return accepted_; }

private:
    friend struct detail::RunnerCore;
    JobHandle(std::weak_ptr<detail::RunnerCore> core, std::weak_ptr<detail::JobRecord> job)
        : core_(std::move(core)), job_(std::move(job)), accepted_(true) {}
    std::weak_ptr<detail::RunnerCore> core_;
    std::weak_ptr<detail::JobRecord> job_;
    bool accepted_ = false;
};

class JobRunner {
public:
    // At most `workers` threads (0: one per available CPU), started as jobs
    // arrive. `name` labels the worker threads (its first 15 characters).
    JobRunner(Scheduler& mainThread, std::string name, unsigned workers = 0);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Queues `work(std::stop_token, const ProgressFn&) -> T` and calls
    // `completion(JobResult<T>)` on the main thread when it has ended. Any
    // thread. `name` says what the job does, for messages.
    template <class Work, class Completion>
    JobHandle submit(std::string name, Work work, Completion completion, JobOptions options = {}) {
        using T = std::invoke_result_t<Work&, std::stop_token, const ProgressFn&>;
        static_assert(!std::is_reference_v<T>, "a job returns a value, not a reference");
        static_assert(std::is_invocable_v<Completion&, JobResult<T>>,
                      "the completion takes the job's JobResult<T>");
        auto outcome = std::make_shared<detail::JobOutcome<T>>();
        return enqueue(std::move(name), std::make_unique<detail::WorkOf<T, Work>>(std::move(work), outcome),
                       std::make_unique<detail::DeliveryOf<T, Completion>>(std::move(completion), outcome),
                       std::move(options));
    }

    // See the top of this file.
    void drain();
    bool isDrained() const;

    // Blocks until no job of this runner waits for a slot, is queued or runs
    // (or it was drained); their completions are posted by then. For tests
    // and headless tools; never on the main thread while a job waits for it.
    void waitUntilIdle() const;

    unsigned workerLimit() const;
    // Worker threads started so far.
    std::size_t workersStarted() const;

private:
    JobHandle enqueue(std::string name, std::unique_ptr<detail::JobWork> work,
                      std::unique_ptr<detail::JobDelivery> delivery, JobOptions options);

    std::shared_ptr<detail::RunnerCore> core_;
};

}  // namespace brim::platform
