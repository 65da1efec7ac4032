// 64 image requests at once on the host's blocking pool, against the same requests one after another.
// The request stage runs on the calling thread, as it does on the event loop; the worker stage on the pool.
#include <benchmark/benchmark.h>

#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/asset_scheme.h"
#include "fixture.h"
#include "ratio_report.h"
#include "shell/runtime.h"

namespace kelvarin::bench {
namespace {

std::vector<std::string> pool_urls(std::size_t bytes) {
  ensure_pool_images(bytes);
  std::vector<std::string> urls;
  for (int i = 0; i < kPoolImages; ++i) urls.push_back("/" + pool_image_rel(bytes, i));
  return urls;
}

bool answered_whole(const Response& response, std::size_t bytes) {
  return response.status == 200 && response.body.size() == bytes;
}

void BM_PoolConcurrent(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const auto urls = pool_urls(bytes);
  const auto app = fixture_state();
  std::mutex seen_mutex;
  std::set<std::thread::id> seen;  // the worker threads that took part: the pool's effective size
  std::atomic<int> failures = 0;
  std::atomic<std::int64_t> busy_ns = 0;  // time spent inside the worker stage, summed over the workers
  for (auto _ : state) {
    std::latch done(kPoolImages);
    for (const std::string& url : urls) {
      AssetJob job = asset_request_stage(*app, url, std::nullopt);
      shell::spawn_blocking([&, job]() mutable {
        const auto start = std::chrono::steady_clock::now();
        {
          const Response response = asset_worker_stage(*app, std::move(job));
          if (!answered_whole(response, bytes)) ++failures;
        }
        busy_ns +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count();
        {
          std::lock_guard lock(seen_mutex);
          seen.insert(std::this_thread::get_id());
        }
        done.count_down();
      });
    }
    done.wait();
  }
  if (failures > 0) state.SkipWithError("unexpected answer for a pool image");
  state.counters["pool_threads"] = static_cast<double>(seen.size());
  // Mean time of one worker stage on the pool; the serial case's time per request is its time / 64.
  state.counters["worker_us"] =
      static_cast<double>(busy_ns.load()) / 1e3 / static_cast<double>(state.iterations() * kPoolImages);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPoolImages * bytes));
}

void BM_PoolSerial(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const auto urls = pool_urls(bytes);
  const auto app = fixture_state();
  for (auto _ : state) {
    for (const std::string& url : urls) {
      const Response response = asset_worker_stage(*app, asset_request_stage(*app, url, std::nullopt));
      if (!answered_whole(response, bytes)) {
        state.SkipWithError("unexpected answer for a pool image");
        return;
      }
    }
  }

  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPoolImages * bytes));
}

// Sprite-sized and map-sized images.
BENCHMARK(BM_PoolConcurrent)->Name("pool/concurrent")->Arg(256 << 10)->Arg(4 << 20)->UseRealTime();
BENCHMARK(BM_PoolSerial)->Name("pool/serial")->Arg(256 << 10)->Arg(4 << 20)->UseRealTime();

const bool registered = [] {
  comparisons().push_back({"64 image requests of 256 KiB on the pool (speed-up)", "pool/concurrent/262144",
                           "pool/serial/262144", Comparison::Kind::kSpeedupAtLeast, 0.6});
  comparisons().push_back({"64 image requests of 4 MiB on the pool (speed-up)", "pool/concurrent/4194304",
                           "pool/serial/4194304", Comparison::Kind::kSpeedupAtLeast, 0.6});
  return true;
}();

}  // namespace
}  // namespace kelvarin::bench
