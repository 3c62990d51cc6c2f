#pragma once
// How many CPUs this process may run on.
namespace brim::platform {

// The CPUs in the calling thread's affinity mask (what `taskset` or a
// container's CPU set allows), else the hardware's thread count; at least 1.
// Size thread pools with this, not std::thread::hardware_concurrency(), which
// counts every CPU of the machine.
unsigned availableCPUs();

}  // namespace brim::platform
