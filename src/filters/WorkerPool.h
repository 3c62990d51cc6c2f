#pragma once
// A small fixed pool of threads that splits one piece of work (a frame, a
// table) into parts. The calling thread always works on its own job too, so
// a pool of N threads runs N parts at once with N - 1 helper threads, and a
// call made from inside a part cannot deadlock. Several threads may call
// parallelFor at the same time (the preview and an export); their parts are
// served in turn.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brim::filters {

class WorkerPool {
public:
    // `threads` parts run at once; 0 means one per CPU this process may run
    // on (platform::availableCPUs()).
    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threadCount() const { return threads_; }

    // Calls body(i) once for every i in 0...count-1 and returns when all
    // calls have finished. The first exception thrown by a call is rethrown
    // here after the others have finished.
    void parallelFor(int count, const std::function<void(int)>& body);

    // The process-wide pool, one thread per hardware thread.
    static WorkerPool& shared();

private:
    struct Job;
    void workerLoop();
    static void runParts(Job& job);

    unsigned threads_ = 1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace brim::filters
