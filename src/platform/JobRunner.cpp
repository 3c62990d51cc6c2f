#include "platform/JobRunner.h"

#include "platform/Processors.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace brim::platform {

std::string describeError(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

namespace detail {

enum class JobState { waitingForSlot, queued, running, finished };

struct JobRecord {
    std::string name;
    std::stop_source stop;
    // Released on the worker once the work ended, or by whoever drops the job.
    std::unique_ptr<JobWork> work;
    // Main thread only (or whoever drops the job before it ran).
    std::unique_ptr<JobDelivery> delivery;
    std::function<void(double)> onProgress;
    bool wantsProgress = false;
    Limiter* limiter = nullptr;

    // Guarded by the runner's mutex.
    JobState state = JobState::queued;
    Limiter::Ticket ticket = 0;
    Limiter::Slot slot;

    // Progress: written by the worker, delivered on the main thread.
    std::atomic<double> latestProgress{0.0};
    std::atomic<bool> progressPosted{false};
    double deliveredProgress = -1.0;  // main thread
    bool delivered = false;           // main thread
};

// The runner's state. Posted callbacks, limiter continuations and the worker
// threads hold it, so it outlives the JobRunner object when they do; `alive`
// tells them whether the runner still wants their results.
struct RunnerCore : std::enable_shared_from_this<RunnerCore> {
    RunnerCore(Scheduler& s, std::string n, unsigned w) : scheduler(&s), name(std::move(n)), maxWorkers(w) {}

    Scheduler* scheduler;
    const std::string name;
    const unsigned maxWorkers;

    mutable std::mutex mutex;
    std::condition_variable wake;          // a job was queued, or the runner stops
    mutable std::condition_variable idle;  // `unfinished` reached 0, or the runner stops
    bool stopping = false;
    std::atomic<bool> alive{true};  // read by posted callbacks on the main thread
    std::deque<std::shared_ptr<JobRecord>> queue;
    std::vector<std::shared_ptr<JobRecord>> waiting;  // for a limiter slot
    std::vector<std::shared_ptr<JobRecord>> running;
    std::vector<std::thread> threads;
    std::size_t idleWorkers = 0;
    std::size_t unfinished = 0;

    JobHandle accept(std::shared_ptr<JobRecord> job);
    void admit(const std::shared_ptr<JobRecord>& job, Limiter::Slot slot);
    void cancel(const std::shared_ptr<JobRecord>& job);
    void drain();

    void queueLocked(const std::shared_ptr<JobRecord>& job);
    void finishLocked(JobRecord& job);
    void postDelivery(const std::shared_ptr<JobRecord>& job);
    void deliver(JobRecord& job);
    void reportProgress(const std::shared_ptr<JobRecord>& job, double value);
    void deliverProgress(JobRecord& job);
    void workerLoop();
    void execute(const std::shared_ptr<JobRecord>& job, Limiter::Slot slot);
};

namespace {
template <class C>
void eraseJob(C& jobs, const JobRecord& job) {
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.get() == &job; });
    if (it != jobs.end()) jobs.erase(it);
}

// Lets go of what a job that will never run holds. Call without the lock:
// freeing a slot may start the next limited job at once.
void dropUnstarted(JobRecord& job) {
    job.work.reset();
    job.slot.release();
}
}  // namespace

JobHandle RunnerCore::accept(std::shared_ptr<JobRecord> job) {
    bool dropped = false;
    {
        std::lock_guard lock(mutex);
        if (stopping) {
            dropped = true;
        } else {
            ++unfinished;
            if (job->limiter) {
                job->state = JobState::waitingForSlot;
                waiting.push_back(job);
            } else {
                queueLocked(job);
            }
        }
    }
    if (dropped) {
        // Drained: dropped without a word, like every job of a drained runner.
        job->stop.request_stop();
        dropUnstarted(*job);
        return {};
    }
    JobHandle handle(weak_from_this(), job);
    if (job->limiter) {
        const Limiter::Ticket ticket = job->limiter->acquire(
            [self = shared_from_this(), job](Limiter::Slot slot) { self->admit(job, std::move(slot)); });
        if (ticket != 0) {
            std::lock_guard lock(mutex);
            if (job->state == JobState::waitingForSlot) job->ticket = ticket;
        }
    }
    return handle;
}

void RunnerCore::admit(const std::shared_ptr<JobRecord>& job, Limiter::Slot slot) {
    {
        std::lock_guard lock(mutex);
        if (job->state != JobState::waitingForSlot) return;  // drained meanwhile: the slot goes back
        eraseJob(waiting, *job);
        if (!job->stop.stop_requested()) {
            job->slot = std::move(slot);
            queueLocked(job);
            return;
        }
        // Cancelled while it waited, and the slot came before the withdrawal.
        finishLocked(*job);
    }
    slot.release();
    job->work.reset();
    postDelivery(job);
}

void RunnerCore::queueLocked(const std::shared_ptr<JobRecord>& job) {
    job->state = JobState::queued;
    queue.push_back(job);
    if (queue.size() > idleWorkers && threads.size() < maxWorkers)
        threads.emplace_back([self = shared_from_this()] { self->workerLoop(); });
    wake.notify_one();
}

void RunnerCore::finishLocked(JobRecord& job) {
    job.state = JobState::finished;
    if (--unfinished == 0) idle.notify_all();
}

void RunnerCore::cancel(const std::shared_ptr<JobRecord>& job) {
    job->stop.request_stop();  // stop callbacks run here, outside the lock
    Limiter::Ticket ticket = 0;
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        if (job->state == JobState::queued) {
            eraseJob(queue, *job);
            finishLocked(*job);
        } else if (job->state == JobState::waitingForSlot) {
            ticket = job->ticket;
            // Not yet known (the request is being made): admit() sees the stop.
            if (ticket == 0) return;
        } else {
            return;  // running (its work sees the stop) or already finished
        }
    }
    if (ticket != 0) {
        // A grant that is already on its way wins; admit() then sees the stop.
        if (!job->limiter->withdraw(ticket)) return;
        std::lock_guard lock(mutex);
        if (job->state != JobState::waitingForSlot) return;  // drain took it
        eraseJob(waiting, *job);
        finishLocked(*job);
    }
    dropUnstarted(*job);
    postDelivery(job);
}

void RunnerCore::postDelivery(const std::shared_ptr<JobRecord>& job) {
    scheduler->post([self = shared_from_this(), job] { self->deliver(*job); });
}

void RunnerCore::deliver(JobRecord& job) {
    if (!alive.load() || job.delivered) return;
    job.delivered = true;
    job.onProgress = nullptr;
    const std::unique_ptr<JobDelivery> delivery = std::move(job.delivery);
    if (delivery) delivery->deliver(job.name, job.stop.stop_requested());
}

void RunnerCore::reportProgress(const std::shared_ptr<JobRecord>& job, double value) {
    if (std::isnan(value)) return;
    job->latestProgress.store(std::clamp(value, 0.0, 1.0));
    if (!job->wantsProgress || job->stop.stop_requested()) return;
    // One delivery at a time: one already on its way reads the latest value.
    if (job->progressPosted.exchange(true)) return;
    scheduler->post([self = shared_from_this(), job] { self->deliverProgress(*job); });
}

void RunnerCore::deliverProgress(JobRecord& job) {
    // Cleared before the value is read, so a report made after this point
    // posts again; the comparison below drops a repeat of the same value.
    job.progressPosted.store(false);
    if (!alive.load() || job.delivered || job.stop.stop_requested() || !job.onProgress) return;
    const double value = job.latestProgress.load();
    if (value == job.deliveredProgress) return;
    job.deliveredProgress = value;
    job.onProgress(value);
}

void RunnerCore::workerLoop() {
    const std::string threadName = name.substr(0, 15);
    pthread_setname_np(pthread_self(), threadName.c_str());
    for (;;) {
        std::shared_ptr<JobRecord> job;
        Limiter::Slot slot;
        {
            std::unique_lock lock(mutex);
            ++idleWorkers;
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            --idleWorkers;
            if (stopping) return;
            job = std::move(queue.front());
            queue.pop_front();
            job->state = JobState::running;
            running.push_back(job);
            slot = std::move(job->slot);
        }
        execute(job, std::move(slot));
    }
}

namespace {
thread_local std::stop_token currentStop;

// Makes a job's stop token the calling thread's current one while its work
// runs.
struct CurrentJob {
    explicit CurrentJob(std::stop_token token) { currentStop = std::move(token); }
    ~CurrentJob() { currentStop = {}; }
};
}  // namespace

void RunnerCore::execute(const std::shared_ptr<JobRecord>& job, Limiter::Slot slot) {
    std::weak_ptr<JobRecord> weakJob = job;
    const ProgressFn progress = [self = shared_from_this(), weakJob](double value) {
        if (auto j = weakJob.lock()) self->reportProgress(j, value);
    };
    {
        CurrentJob current(job->stop.get_token());
        job->work->run(job->stop.get_token(), progress);
    }
    // What the work held goes now, and the slot goes back before the result
    // is posted, so a job waiting for it can start at once.
    job->work.reset();
    slot.release();
    // Drained meanwhile: the completion is dropped here, after the lock.
    std::unique_ptr<JobDelivery> dropped;
    std::function<void(double)> droppedProgress;
    std::lock_guard lock(mutex);
    eraseJob(running, *job);
    if (stopping) {
        dropped = std::move(job->delivery);
        droppedProgress = std::move(job->onProgress);
    } else {
        postDelivery(job);
    }
    finishLocked(*job);
}

void RunnerCore::drain() {
    std::deque<std::shared_ptr<JobRecord>> queued;
    std::vector<std::shared_ptr<JobRecord>> waitingJobs;
    std::vector<Limiter::Ticket> tickets;
    std::vector<std::shared_ptr<JobRecord>> runningJobs;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        alive.store(false);
        queued.swap(queue);
        waitingJobs.swap(waiting);
        runningJobs = running;
        workers.swap(threads);
        for (auto& job : queued) finishLocked(*job);
        for (auto& job : waitingJobs) {
            tickets.push_back(job->ticket);
            finishLocked(*job);
        }
    }
    wake.notify_all();
    idle.notify_all();
    for (auto& job : runningJobs) job->stop.request_stop();
    for (auto& job : queued) job->stop.request_stop();
    for (std::size_t i = 0; i < waitingJobs.size(); ++i) {
        waitingJobs[i]->stop.request_stop();
        // A grant already on its way finds the job finished and gives the
        // slot straight back.
        if (tickets[i] != 0) waitingJobs[i]->limiter->withdraw(tickets[i]);
    }
    const auto drop = [](auto& jobs) {
        for (auto& job : jobs) {
            dropUnstarted(*job);
            job->delivery.reset();
            job->onProgress = nullptr;
        }
    };
    drop(queued);
    drop(waitingJobs);
    const auto self = std::this_thread::get_id();
    for (auto& worker : workers) {
        if (worker.get_id() == self)
            worker.detach();  // drained from its own work: it ends by itself
        else
            worker.join();
    }
}

}  // namespace detail

void JobHandle::cancel() const {
    auto job = job_.lock();
    if (!job) return;  // already completed and let go
    if (auto core = core_.lock())
        core->cancel(job);
    else
        job->stop.request_stop();
}

JobRunner::JobRunner(Scheduler& mainThread, std::string name, unsigned workers)
    : core_(std::make_shared<detail::RunnerCore>(mainThread, std::move(name),
                                                 workers == 0 ? availableCPUs() : workers)) {}

JobRunner::~JobRunner() {
    drain();
}

JobHandle JobRunner::enqueue(std::string name, std::unique_ptr<detail::JobWork> work,
                             std::unique_ptr<detail::JobDelivery> delivery, JobOptions options) {
    auto job = std::make_shared<detail::JobRecord>();
    job->name = std::move(name);
    job->work = std::move(work);
    job->delivery = std::move(delivery);
    job->wantsProgress = static_cast<bool>(options.onProgress);
    job->onProgress = std::move(options.onProgress);
    job->limiter = options.limiter;
    return core_->accept(std::move(job));
}

void JobRunner::drain() {
    core_->drain();
}

bool JobRunner::isDrained() const {
    std::lock_guard lock(core_->mutex);
    return core_->stopping;
}

void JobRunner::waitUntilIdle() const {
    std::unique_lock lock(core_->mutex);
    core_->idle.wait(lock, [this] { return core_->unfinished == 0 || core_->stopping; });
}

unsigned JobRunner::workerLimit() const {
    return core_->maxWorkers;
}

std::size_t JobRunner::workersStarted() const {
    std::lock_guard lock(core_->mutex);
    return core_->threads.size();
}

std::stop_token currentJobStop() { return detail::currentStop; }

}  // namespace brim::platform
