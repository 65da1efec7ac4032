/*
 * Runs one callable on the calling thread and on freshly started ones, which can first drop
 * themselves to idle CPU and disk scheduling, and returns once all are joined.
 */
#include "core/world/build_threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace kelvarin::world {

namespace {

// From linux/ioprio.h, which not every libc installs.
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioWhoProcess = 1;

}  // namespace

bool lower_this_thread() {
  sched_param param{};
  param.sched_priority = 0;
  const bool cpu = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
  // For IOPRIO_WHO_PROCESS, id 0 is the calling thread.
  const bool disk =
      ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift) == 0;
  // Both requests have been made by now, even if the first was refused.
  return cpu && disk;
}

void run_on_threads(unsigned threads, bool low_priority, const std::function<void(unsigned worker)>& work) {
  threads = std::max(1u, threads);
  std::vector<std::thread> others;
  for (unsigned worker = 1; worker < threads; ++worker) {
    // `work` can be held by reference because the joins below precede the return; `worker` is
    // copied since the loop changes it.
    others.emplace_back([&work, worker, low_priority] {
      if (low_priority) lower_this_thread();
      work(worker);
    });
  }
  work(0);
  for (std::thread& thread : others) thread.join();
}

// hardware_concurrency() may be 0 when unknown, and 1 / 2 is 0 too, hence the floor of 1.
unsigned default_thread_count() { return std::max(1u, std::thread::hardware_concurrency() / 2); }

}  // namespace kelvarin::world
