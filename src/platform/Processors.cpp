#include "platform/Processors.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brim::platform {

namespace {

pid_t threadID() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The threads that lowered their priority and have not ended yet.
std::mutex& loweredMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<pid_t>& lowered() {
    static auto* threads = new std::vector<pid_t>;
    return *threads;
}

// Notes the thread that made it while the thread lives.
class LoweredNote {
public:
    LoweredNote() : id_(threadID()) {
        std::lock_guard lock(loweredMutex());
        lowered().push_back(id_);
    }
    ~LoweredNote() {
        std::lock_guard lock(loweredMutex());
        auto& threads = lowered();
        threads.erase(std::remove(threads.begin(), threads.end(), id_), threads.end());
    }
    LoweredNote(const LoweredNote&) = delete;
    LoweredNote& operator=(const LoweredNote&) = delete;

private:
    pid_t id_;
};

// Ends the thread it interrupts, nothing else: no unwinding, no locks
// released. Only the end of the process may follow (endProcess).
void endThisThread(int) { ::syscall(SYS_exit, 0); }

bool alive(pid_t process, pid_t thread) { return ::syscall(SYS_tgkill, process, thread, 0) == 0; }

}  // namespace

unsigned availableCPUs() {
    // The mask can be larger than the default cpu_set_t on very large
    // machines: the call fails with EINVAL until the set is big enough.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus), [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set.get());
        if (sched_getaffinity(0, size, set.get()) == 0) {
            const int count = CPU_COUNT_S(size, set.get());
            if (count > 0) return static_cast<unsigned>(count);
            break;
        }
        if (errno != EINVAL) break;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

bool lowerThreadPriority() {
    // On Linux the nice value belongs to the thread named by its id.
    const auto thread = static_cast<id_t>(threadID());
    if (setpriority(PRIO_PROCESS, thread, 19) != 0) return false;
    thread_local LoweredNote note;
    return true;
}

void endLoweredThreads() {
    std::vector<pid_t> threads;
    {
        std::lock_guard lock(loweredMutex());
        threads = lowered();
    }
    const pid_t self = threadID();
    threads.erase(std::remove(threads.begin(), threads.end(), self), threads.end());
    if (threads.empty()) return;
    // A real-time signal nothing else in the process uses.
    const int signal = SIGRTMIN + 7;
    struct sigaction action {};
    action.sa_handler = endThisThread;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal, &action, nullptr) != 0) return;
    const pid_t process = ::getpid();
    for (pid_t thread : threads) ::syscall(SYS_tgkill, process, thread, signal);
    // A thread is gone, its hold on the memory let go, once the system no
    // longer knows its id.
    const timespec pause{0, 1'000'000};
    for (int waited = 0; waited < 2000; ++waited) {
        if (std::none_of(threads.begin(), threads.end(), [&](pid_t t) { return alive(process, t); })) return;
        ::nanosleep(&pause, nullptr);
    }
}

void endProcess(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    endLoweredThreads();
    std::_Exit(status);
}

}  // namespace brim::platform
