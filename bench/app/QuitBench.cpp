// Quitting the editor: the time from Ctrl+Q to the end of its process, with
// its CPUs quiet and with four busy loops on each CPU it may use, side by
// side. Each run starts the real editor in a home of its own on a private X
// display, builds the phone demo ("--makephonedemo") from a generated
// 1080 × 1920 clip with sound, plays it for two seconds and pauses (the
// key-picture warm-up then works around the resting playhead), and presses
// Ctrl+Q. The time runs from the moment the key has reached the display to
// the moment the process has ended. The busy loops, when on, start a second
// before the key and each is pinned to one CPU.
//
// Needs Xvfb and xdotool on the PATH. The editor runs on the CPUs this
// process may use, so measure it as the editor ran when it was slow:
//   taskset -c 0,1 build/bench/app/quit_bench [runs per case, default 3]
#include "media/testing/Fixtures.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "quit_bench: %s\n", why.c_str());
    std::exit(2);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `args` with `env` added to this process's environment, its output
// (both streams) in `log`; no shell.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log,
            int extraFd = -1) {
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('='));
        if (std::none_of(env.begin(), env.end(), [&](const std::string& v) { return v.starts_with(key + "="); }))
            environment.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail("cannot start " + args[0]);
    return pid;
}

// Runs `args` to its end; its output.
std::string run(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log) {
    const pid_t pid = spawn(args, env, log);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(args[0] + " failed: " + readText(log));
    return readText(log);
}

// A private X display for the editor; ended with the benchmark.
class Display {
public:
    explicit Display(const fs::path& log) {
        int fds[2];
        if (pipe(fds) != 0) fail("no pipe");
        pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {}, log, fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) fail("Xvfb did not start: " + readText(log));
        name_ = ":" + number;
    }
    ~Display() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

// Four busy loops on each CPU this process may use, each pinned to its CPU,
// while it lives.
class BusyLoops {
public:
    BusyLoops() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            for (int k = 0; k < 4; ++k) {
                threads_.emplace_back([this, cpu] {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(cpu, &one);
                    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                    unsigned long spin = 0;
                    while (!stop_.load(std::memory_order_relaxed)) spin = spin * 3 + 1;
                    sink_.fetch_add(spin, std::memory_order_relaxed);
                });
            }
        }
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    std::size_t count() const { return threads_.size(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> sink_{0};
    std::vector<std::thread> threads_;
};

// One run: the seconds from Ctrl+Q to the end of the editor's process.
double quitOnce(const fs::path& work, const std::string& display, const fs::path& movie, bool loaded) {
    const fs::path home = work / "home";
    fs::remove_all(home);
    for (const char* sub : {"runtime", "config", "data", "cache", "Documents"}) fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const std::vector<std::string> env = {
        "DISPLAY=" + display,
        "HOME=" + home.string(),
        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "QT_QPA_PLATFORM=xcb",
    };
    const fs::path log = work / "editor.log";
    const pid_t editor = spawn({BRIMLOFT_EXECUTABLE, "--makephonedemo", movie.string()}, env, log);
    const auto started = Clock::now();
    while (readText(log).find("built + saved") == std::string::npos) {
        if (seconds(Clock::now() - started) > 120) fail("the phone demo was not built: " + readText(log));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const fs::path toolLog = work / "xdotool.log";
    std::string window = run({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(editor), "--name",
                              "BrimLoft"},
                             env, toolLog);
    window = window.substr(0, window.find('\n'));
    auto key = [&](const char* keys) { run({"xdotool", "key", "--window", window, keys}, env, toolLog); };
    key("space");  // play
    std::this_thread::sleep_for(std::chrono::seconds(2));
    key("space");  // pause: the warm-up starts around the resting playhead
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::unique_ptr<BusyLoops> load;
    if (loaded) {
        load = std::make_unique<BusyLoops>();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    key("ctrl+q");
    const auto asked = Clock::now();
    int status = 0;
    while (waitpid(editor, &status, WNOHANG) == 0) {
        if (seconds(Clock::now() - asked) > 120) {
            kill(editor, SIGKILL);
            waitpid(editor, &status, 0);
            fail("the editor did not end within 120 s of Ctrl+Q");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double took = seconds(Clock::now() - asked);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the editor did not end normally: " + readText(log));
    return took;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path work = fs::temp_directory_path() / ("brimloft-quit-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    Display display(work / "xvfb.log");

    const fs::path movie = work / "phone-case.mp4";
    brim::media::testing::MovieSpec spec;
    spec.width = 1080;
    spec.height = 1920;
    spec.frames = 300;
    spec.gopSize = 30;
    spec.tone = brim::media::testing::Tone{0, 10, 440, 0.3};
    brim::media::testing::writeMovie(movie, spec);

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::printf("quit: Ctrl+Q to the end of the editor's process, after playing the phone demo and pausing\n");
    std::printf("editor on %d CPU(s); load: 4 busy loops pinned to each; %d run(s) per case\n", CPU_COUNT(&allowed),
                runs);
    std::vector<double> quiet, loaded;
    for (int i = 0; i < runs; ++i) {
        quiet.push_back(quitOnce(work, display.name(), movie, false));
        loaded.push_back(quitOnce(work, display.name(), movie, true));
        std::printf("  run %d: quiet %.2f s, under load %.2f s\n", i + 1, quiet.back(), loaded.back());
        std::fflush(stdout);
    }
    const double q = median(quiet), l = median(loaded);
    std::printf("%-12s %10s %10s\n", "", "median", "worst");
    std::printf("%-12s %9.2fs %9.2fs\n", "quiet", q, *std::max_element(quiet.begin(), quiet.end()));
    std::printf("%-12s %9.2fs %9.2fs\n", "under load", l, *std::max_element(loaded.begin(), loaded.end()));
    std::printf("under load / quiet: %.1fx\n", l / q);
    fs::remove_all(work);
    return 0;
}
