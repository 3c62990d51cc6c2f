#pragma once
// For tests that hand a named pipe to code that must never wait on it:
// should a read block anyway, a writer appears after a few seconds so the
// test ends (and fails on the time it took) instead of hanging.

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

private:
    void run() {
        const auto start = std::chrono::steady_clock::now();
        while (!done_) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
                const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::filesystem::path pipe_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace brim::testing
