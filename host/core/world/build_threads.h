// The build's own threads: below every other thread of the host in the scheduler and for the disk.
#pragma once

#include <functional>

namespace kelvarin::world {

// Puts the calling thread under SCHED_IDLE and the idle I/O class. False if the system refused.
bool lower_this_thread();

// Runs work(worker) on `threads` threads (the calling one among them) and waits for all of them.
void run_on_threads(unsigned threads, bool low_priority, const std::function<void(unsigned worker)>& work);

unsigned default_thread_count();

}  // namespace kelvarin::world
