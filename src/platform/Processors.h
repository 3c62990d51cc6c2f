#pragma once
// How many CPUs this process may run on, how a thread yields them, and how
// the process ends without waiting for the threads that yielded.
namespace brim::platform {

// The CPUs in the calling thread's affinity mask (what `taskset` or a
// container's CPU set allows), else the hardware's thread count; at least 1.
// Size thread pools with this, not std::thread::hardware_concurrency(), which
// counts every CPU of the machine.
unsigned availableCPUs();

// Lowers the calling thread's scheduling priority as far as it goes (nice
// 19), for work that should only use processor time nothing else wants.
// Best effort: false when the system refused. The thread is noted until it
// ends (see endProcess).
bool lowerThreadPriority();

// Ends the process at once with `status`: standard output and error are
// flushed, the threads that lowered their priority are ended (see below),
// and neither destructors nor exit handlers run.
[[noreturn]] void endProcess(int status);

// The first half of endProcess: ends the threads that lowered their
// priority, wherever they are in their work (what they were computing is
// dropped, the locks they hold stay held), and returns once they are gone or
// after two seconds. The reason: the last thread of a process to go takes
// its memory down, and a thread at nice 19 on busy processors gets so little
// time that this took tens of seconds when it was one of them. Nothing but
// the end of the process may follow it.
void endLoweredThreads();

}  // namespace brim::platform
