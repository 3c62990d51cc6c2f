#pragma once
// The system log: one line on standard error per problem the user need not
// see, always prefixed "BrimLoft: ". Tests can capture the lines.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brim::platform {

// Writes "BrimLoft: <message>" as one line. Thread-safe.
void log(std::string_view message);

// Replaces where log lines go (the full line, prefix included, without the
// newline). Pass an empty function to restore standard error. Returns the
// previous sink so a test can put it back.
using LogSink = std::function<void(const std::string&)>;
LogSink setLogSink(LogSink sink);

// RAII helper for tests: collects every line logged while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

private:
    struct State;
    State* state_;
    LogSink previous_;
};

}  // namespace brim::platform
