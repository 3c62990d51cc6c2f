#pragma once
// For tests that hand a named pipe to code that must never open it: a
// writer end is offered every few milliseconds, so a reader that opens the
// pipe (and would otherwise wait for a writer for ever) is let go at once,
// and readerCame() tells the test that it happened. The verdict rests on
// what the code did, never on how long it took, so a slow or loaded machine
// gives the same answer as a fast one.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace brim::testing {

class PipeUnblocker {
public:
    explicit PipeUnblocker(std::filesystem::path pipe) : pipe_(std::move(pipe)), thread_([this] { run(); }) {}
    ~PipeUnblocker() {
        done_ = true;
        thread_.join();
    }
    PipeUnblocker(const PipeUnblocker&) = delete;
    PipeUnblocker& operator=(const PipeUnblocker&) = delete;

    // Whether anything had the path open for reading while it was watched
    // (always false for a path that is not a pipe).
    bool readerCame() const { return readerCame_; }

private:
    void run() {
        while (!done_) {
            // A pipe's writer end opens without waiting only while a reader
            // holds the other end; otherwise this fails with ENXIO. A folder
            // or a link loop fails too, and nothing is ever created.
            const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                readerCame_ = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::filesystem::path pipe_;
    std::atomic<bool> done_{false};
    std::atomic<bool> readerCame_{false};
    std::thread thread_;
};

}  // namespace brim::testing
