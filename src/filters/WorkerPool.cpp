/*
 * Runs a numbered set of parts on a fixed pool in which the caller also works. parallelFor queues
 * a shared Job, wakes the helpers and claims parts itself. Every thread takes the next index from
 * the job's atomic counter, so each part runs once. The caller waits until all parts have
 * finished, then drops the job from the queue and rethrows the first exception.
 */
#include "filters/WorkerPool.h"

#include "platform/Processors.h"

#include <atomic>
#include <exception>

namespace brim::filters {

struct WorkerPool::Job {
    // Borrowed from parallelFor's argument. It is called only for indices below count, and all of
    // those finish before parallelFor returns, so a late helper never reaches it.
    const std::function<void(int)>* body = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::condition_variable done;
    std::exception_ptr error;
};

WorkerPool::WorkerPool(unsigned threads) {
    if (threads == 0) threads = platform::availableCPUs();
    // Zero asks for the CPU count, with a minimum of 1. Only threads_ - 1 helpers start, because
    // the caller of parallelFor is the remaining worker.
    threads_ = threads == 0 ? 1 : threads;
    workers_.reserve(threads_ - 1);
    for (unsigned i = 1; i < threads_; ++i) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a worker between its predicate check and its wait cannot miss the
        // wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool;
    return pool;
}

void WorkerPool::runParts(Job& job) {
    for (int i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
        try {
            (*job.body)(i);
        } catch (...) {
            std::lock_guard lock(job.mutex);
            if (!job.error) job.error = std::current_exception();
        }
        // Counted even when the body threw, so the waiting caller cannot hang. The notify runs
        // under the job's mutex, so it cannot fall between the caller's check and its wait.
        if (job.finished.fetch_add(1) + 1 == job.count) {
            std::lock_guard lock(job.mutex);
            job.done.notify_all();
        }
    }
}

void WorkerPool::workerLoop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = queue_.front();
            // Every part handed out: nobody else needs to find this job.
            if (job->next.load() >= job->count) {
                queue_.pop_front();
                continue;
            }
        }
        runParts(*job);
        std::lock_guard lock(mutex_);
        if (!queue_.empty() && queue_.front() == job) queue_.pop_front();
    }
}

void WorkerPool::parallelFor(int count, const std::function<void(int)>& body) {
    if (count <= 0) return;
    if (threads_ == 1 || count == 1) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    wake_.notify_all();
    runParts(*job);
    {
        std::unique_lock lock(job->mutex);
        job->done.wait(lock, [&] { return job->finished.load() == job->count; });
    }
    {
        // Take the job out of the queue if no helper got to it; helpers hold
        // their own reference, so the job outlives any late look at it.
        std::lock_guard lock(mutex_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (*it == job) {
                queue_.erase(it);
                break;
            }
        }
    }
    if (job->error) std::rethrow_exception(job->error);
}

}  // namespace brim::filters
