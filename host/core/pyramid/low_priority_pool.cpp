/*
 * Shares the items of one parallel_for call between the worker threads and the caller. The call
 * publishes its work under the mutex and wakes the workers, then everyone takes item numbers from
 * next_ in drain until none are left. With zero threads the caller simply does it all.
 */
#include "core/pyramid/low_priority_pool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kelvarin::pyramid {

void lower_this_thread_priority() {
  // On Linux setpriority with a thread id changes that thread alone; failure only leaves it at 0.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, kBuildNiceness);
}

LowPriorityPool::LowPriorityPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run_worker(); });
}

LowPriorityPool::~LowPriorityPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void LowPriorityPool::parallel_for(std::size_t count, const std::function<void(std::size_t)>& work) {
  {
    std::lock_guard lock(mutex_);
    work_ = &work;
    count_ = count;
    next_ = 0;
    ++generation_;
  }
  wake_.notify_all();
  drain();
  std::unique_lock lock(mutex_);
  // next_ reaches count_ when the last item is taken, not when it is done, so running_ must also
  // be 0 before the caller's function object may go away.
  finished_.wait(lock, [this] { return next_ >= count_ && running_ == 0; });
  work_ = nullptr;
}

// Takes items until none are left; the lock is dropped while an item runs.
void LowPriorityPool::drain() {
  std::unique_lock lock(mutex_);
  while (work_ && next_ < count_) {
    const std::size_t item = next_++;
    const auto* work = work_;
    ++running_;
    lock.unlock();
    (*work)(item);
    lock.lock();
    --running_;
  }
  if (running_ == 0) finished_.notify_all();
}

void LowPriorityPool::run_worker() {
  lower_this_thread_priority();
  std::size_t seen = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    // The generation stops a worker from waking twice for a call it has drained; the test on next_
    // lets one that comes too late sleep on.
    wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && work_ && next_ < count_); });
    if (stopping_) return;
    seen = generation_;
    lock.unlock();
    drain();
    lock.lock();
  }
}

}  // namespace kelvarin::pyramid
