#pragma once
// What the benchmarks read of their own process and the machine (Linux):
// resident memory now and its peak, and the load average to print beside
// figures taken on a shared machine.
#include <cstdlib>
#include <fstream>
#include <string>

namespace brim::bench {

namespace detail {
// A "Vm…:" line of /proc/self/status, in MiB.
inline double statusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return 0;
}
}  // namespace detail

// Resident memory of this process in MiB (VmRSS).
inline double residentMiB() { return detail::statusMiB("VmRSS"); }
// The process's peak resident size in MiB since the last resetPeak() (VmHWM).
inline double peakMiB() { return detail::statusMiB("VmHWM"); }
// Starts the peak over from the present size (clear_refs 5).
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// "1.23 4.56 7.89": the 1, 5 and 15 minute load averages.
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace brim::bench
