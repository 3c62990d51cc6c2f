#pragma once
// One run per key among all callers: the first caller for a key runs the
// work on its own thread; callers that come while it runs wait for it and
// get the same result. Nothing is remembered once the run ended, so a
// failed run (nothing) is tried again by the next caller.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace brim::media {

template <class R>
class SingleFlight {
public:
    struct Outcome {
        std::optional<R> value;
        bool started = false;  // this call ran the work
    };

    // Runs `work()` (returning std::optional<R>) unless a run for `key` is
    // under way; then waits for that run. `joinStop` ends only a joiner's
    // wait (it gets nothing); it never stops the run. Work that throws
    // counts as nothing for the joiners and is rethrown to its starter.
    template <class Work>
    Outcome run(const std::string& key, const std::stop_token& joinStop, Work&& work) {
        std::shared_ptr<Run> mine;
        {
            std::unique_lock lock(mutex_);
            if (auto it = runs_.find(key); it != runs_.end()) {
                std::shared_ptr<Run> theirs = it->second;
                ++theirs->waiters;
                const bool done = cv_.wait(lock, joinStop, [&] { return theirs->done; });
                --theirs->waiters;
                if (!done) return {};
                return {theirs->value, false};
            }
            mine = std::make_shared<Run>();
            runs_.emplace(key, mine);
        }
        std::optional<R> value;
        try {
            value = std::forward<Work>(work)();
        } catch (...) {
            finish(key, mine, std::nullopt);
            throw;
        }
        finish(key, mine, value);
        return {std::move(value), true};
    }

    // Whether a run for `key` is under way.
    bool running(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return runs_.count(key) != 0;
    }
    // Callers waiting for the run of `key`.
    int waiters(const std::string& key) const {
        std::lock_guard lock(mutex_);
        auto it = runs_.find(key);
        return it == runs_.end() ? 0 : it->second->waiters;
    }

private:
    struct Run {
        bool done = false;
        int waiters = 0;
        std::optional<R> value;
    };

    void finish(const std::string& key, const std::shared_ptr<Run>& run, std::optional<R> value) {
        {
            std::lock_guard lock(mutex_);
            run->value = std::move(value);
            run->done = true;
            runs_.erase(key);
        }
        cv_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::map<std::string, std::shared_ptr<Run>> runs_;
};

}  // namespace brim::media
