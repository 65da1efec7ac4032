// Why 64 small image requests do not scale on the pool: the same requests with no queue at all (eight
// threads, eight requests each), and on a pool whose idle workers spin briefly before they sleep, so that
// a burst of pushes wakes few threads. Measurements only; the host does not use this pool.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "core/asset_scheme.h"
#include "fixture.h"
#include "ratio_report.h"

namespace kelvarin::bench {
namespace {

// Serves the same 64 images in two ways that avoid the host's pool: threads with a fixed share of
// the requests, and a pool whose workers spin before they sleep. In the pool case the benchmark
// thread runs the request stage and pushes the worker stage, then waits on a latch; in the
// fixed-share case each thread runs both stages. Both are compared with the serial case that
// pool_bench.cpp registers.
constexpr int kThreads = 8;  // the host pool's size

class SpinningPool {
 public:
  explicit SpinningPool(int threads) {
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
  }
  // Tasks still queued are run before the workers exit, since run() returns only on an empty
  // queue. The flag is set under the mutex so that a worker about to wait cannot miss it.
  ~SpinningPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
  }
  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      // Changed under the mutex together with tasks_, so the count matches the queue length
      // whenever the lock is free. Spinning workers can then watch it without taking the lock.
      queued_.fetch_add(1, std::memory_order_release);
    }
    // Only a sleeping worker needs the (costly) futex wake; spinning ones see the count.
    if (sleepers_.load(std::memory_order_acquire) > 0) wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < spin_until) {
      }
      // A non-zero count is only a hint: if three spinning workers see one task, the first to lock
      // takes it and the others find the queue empty and go to sleep.
      std::unique_lock lock(mutex_);
      if (tasks_.empty()) {
        // Raised while the mutex is held, and wait() releases it only once this worker is waiting.
        // A later push therefore sees the sleeper and wakes it, and an earlier push has already
        // made tasks_ non-empty.
        ++sleepers_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --sleepers_;
      }
      if (tasks_.empty()) return;  // stopping
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      queued_.fetch_sub(1, std::memory_order_release);
      // Running the task under the lock would let only one task run at a time and would block
      // push().
      lock.unlock();
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::atomic<int> queued_ = 0;
  std::atomic<int> sleepers_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

std::vector<std::string> urls_for(std::size_t bytes) {
  ensure_pool_images(bytes);
  std::vector<std::string> urls;
  for (int i = 0; i < kPoolImages; ++i) urls.push_back("/" + pool_image_rel(bytes, i));
  return urls;
}

void serve(AppState& app, const std::string& url) {
  const Response response = asset_worker_stage(app, asset_request_stage(app, url, std::nullopt));
  benchmark::DoNotOptimize(response.body.data());
}

void BM_StaticPartition(benchmark::State& state) {
  const auto urls = urls_for(static_cast<std::size_t>(state.range(0)));
  const auto app = fixture_state();
  for (auto _ : state) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop goes on changing it. Thread 3 serves images 3, 11,
      // 19 and so on up to 59, eight in all. The jthreads join when the vector is destroyed, so
      // starting and joining them is part of the timing.
      threads.emplace_back([&, t] {
        for (int i = t; i < kPoolImages; i += kThreads) serve(*app, urls[i]);
      });
    }
  }
  state.counters["pool_threads"] = kThreads;
}

void BM_SpinningPool(benchmark::State& state) {
  const auto urls = urls_for(static_cast<std::size_t>(state.range(0)));
  const auto app = fixture_state();
  // Created outside the loop, so thread start-up is not timed, and after app and urls, so its
  // workers are joined before those are destroyed.
  SpinningPool pool(kThreads);
  for (auto _ : state) {
    std::latch done(kPoolImages);
    for (const std::string& url : urls) {
      AssetJob job = asset_request_stage(*app, url, std::nullopt);
      // The job is captured by copy because std::function needs a copyable callable; mutable lets
      // the task move its own copy onwards.
      pool.push([&, job]() mutable {
        const Response response = asset_worker_stage(*app, std::move(job));
        benchmark::DoNotOptimize(response.body.data());
        done.count_down();
      });
    }
    done.wait();
  }
  state.counters["pool_threads"] = kThreads;
}

BENCHMARK(BM_StaticPartition)->Name("diag/pool/static_partition")->Arg(256 << 10)->UseRealTime();
BENCHMARK(BM_SpinningPool)->Name("diag/pool/spinning_pool")->Arg(256 << 10)->UseRealTime();

// The /262144 suffix is the Arg value, 256 << 10, which the library appends to the case name.
const bool registered = [] {
  comparisons().push_back({"  diag: 64 x 256 KiB, 8 threads, no queue", "diag/pool/static_partition/262144",
                           "pool/serial/262144", Comparison::Kind::kSpeedupAtLeast, 0.6});
  comparisons().push_back({"  diag: 64 x 256 KiB, pool that spins 50 us before sleeping",
                           "diag/pool/spinning_pool/262144", "pool/serial/262144",
                           Comparison::Kind::kSpeedupAtLeast, 0.6});
  return true;
}();

}  // namespace
}  // namespace kelvarin::bench
