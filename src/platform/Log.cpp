/*
 * log() prefixes each message and, under one process-wide mutex, either hands the line to the
 * installed sink or writes it with a newline to standard error. setLogSink() swaps the sink under
 * the same mutex. LogCapture installs a sink that appends into its own locked list and puts the
 * previous sink back when it is destroyed.
 */
#include "platform/Log.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace brim::platform {
namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
LogSink& currentSink() {
    static LogSink sink;
    return sink;
}
}  // namespace

void log(std::string_view message) {
    std::string line = "BrimLoft: ";
    line.append(message);
    // The lock stays held while the sink runs, so a sink must not call log() itself, and
    // setLogSink() waits until a running sink returns.
    std::lock_guard lock(sinkMutex());
    if (auto& sink = currentSink()) {
        sink(line);
        return;
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : state_(new State) {
    State* s = state_;
    previous_ = setLogSink([s](const std::string& line) {
        std::lock_guard lock(s->mutex);
        s->lines.push_back(line);
    });
}

LogCapture::~LogCapture() {
    // The sink is restored before state_ is deleted: once setLogSink() returns, no log() call can
    // still reach the capturing lambda.
    setLogSink(std::move(previous_));
    delete state_;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(std::string_view fragment) const {
    for (const auto& l : lines())
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace brim::platform
