#pragma once
// How many CPUs this process may run on, and how a thread yields them.
namespace brim::platform {

// The CPUs in the calling thread's affinity mask (what `taskset` or a
// container's CPU set allows), else the hardware's thread count; at least 1.
// Size thread pools with this, not std::thread::hardware_concurrency(), which
// counts every CPU of the machine.
unsigned availableCPUs();

// Lowers the calling thread's scheduling priority as far as it goes (nice
// 19), for work that should only use processor time nothing else wants.
// Best effort: false when the system refused.
bool lowerThreadPriority();

}  // namespace brim::platform
