// Threads for the pyramid builds, at a lower CPU priority than the asset workers, so a build never
// holds up the images and records the page is waiting for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvarin::pyramid {

// The niceness the pyramid threads run at (the asset workers run at the process's own, 0).
inline constexpr int kBuildNiceness = 10;

// Lowers the calling thread's priority to kBuildNiceness (Linux threads have a niceness of their own).
void lower_this_thread_priority();

class LowPriorityPool {
 public:
  explicit LowPriorityPool(unsigned threads);
  ~LowPriorityPool();
  LowPriorityPool(const LowPriorityPool&) = delete;
  LowPriorityPool& operator=(const LowPriorityPool&) = delete;

  // Runs work(0) .. work(count-1) on the pool's threads and the caller's, returning when all are done.
  // One call at a time.
  void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work);

 private:
  void run_worker();
  void drain();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t generation_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kelvarin::pyramid
