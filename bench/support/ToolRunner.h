#pragma once
// Runs the ffmpeg command-line tool (or any other) the way the benchmarks
// compare against it: an argument list, no shell, its output in a file, its
// wall time, its own "rtime" from -benchmark (start-up left out) and the
// processor time of the whole run. A tool that cannot start or fails ends
// the benchmark: a figure from a failed run would be meaningless.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace brim::bench {

inline double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct ToolTime {
    double wall = 0;
    double rtime = 0;  // the tool's own measure, without start-up
    double cpu = 0;    // processor seconds of the whole run
};

inline ToolTime runTool(const std::vector<std::string>& args, const std::filesystem::path& logFile) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ToolTime t;
    t.wall = seconds(std::chrono::steady_clock::now() - t0);
    t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", argv[0], s.c_str());
        std::exit(2);
    }
    const auto at = s.find("rtime=");
    t.rtime = at == std::string::npos ? t.wall : std::atof(s.c_str() + at + 6);
    return t;
}

// The best of `runs` runs, each figure on its own.
inline ToolTime bestTool(int runs, const std::vector<std::string>& args, const std::filesystem::path& logFile) {
    ToolTime best{1e30, 1e30, 1e30};
    for (int i = 0; i < runs; ++i) {
        const ToolTime t = runTool(args, logFile);
        best.wall = std::min(best.wall, t.wall);
        best.rtime = std::min(best.rtime, t.rtime);
        best.cpu = std::min(best.cpu, t.cpu);
    }
    return best;
}

}  // namespace brim::bench
