#pragma once
// How many bytes the calling thread has read so far, as the kernel counts
// them (rchar of /proc/thread-self/io): what a read of a file cost, measured
// by the thread that reads it (decoders' own threads only decode).
#include <cstdint>
#include <fstream>
#include <string>

namespace brim::testing {

inline int64_t bytesReadByThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace brim::testing
